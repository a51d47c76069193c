/*
 * ui_forms.cpp - the first forms of the settings pages' services
 * (ui_forms.h): the sheet's document and session parts, the empty
 * favorites record and one blank page (the print-time prompt is
 * ui_prompt.cpp's, beside the stamp drawing).
 */
#include "ui_forms.h"

#include <string.h>

#include "helpers.h"
#include "kernel32.h"
#include "model.h"
#include "printerdata.h"
#include "resfile.h"
#include "settings_blocks.h"
#include "user32.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

namespace {

constexpr DWORD kMeasureCapability = 0x800000; /* the user's measurement system is used */

/* A copy of `bytes` bytes (zeroed when `from` is null); null when out of
 * memory. */
BYTE *Copy(const BYTE *from, DWORD bytes) {
  BYTE *p = static_cast<BYTE *>(GlobalAlloc(GPTR, bytes ? bytes : 1));
  if (p && from)
    memcpy(p, from, bytes);
  return p;
}

void FreeCopy(UiSettingsCopy &c) {
  if (c.settings)
    GlobalFree(c.settings);
  if (c.printerData)
    GlobalFree(c.printerData);
  if (c.extra)
    GlobalFree(c.extra);
  if (c.tmbData)
    GlobalFree(c.tmbData);
  c = UiSettingsCopy{};
}

bool MakeCopy(const UiSettingsPair &pair, UiSettingsCopy *out) {
  *out = UiSettingsCopy{};
  out->settings = Copy(pair.settings, kSettingsBlockSize);
  out->printerData = Copy(pair.printerData, kPrinterDataBlockSize);
  if (pair.tmbData && pair.tmbLength) {
    out->tmbData = Copy(pair.tmbData, pair.tmbLength);
    out->tmbLength = pair.tmbLength;
  }
  if (!out->settings || !out->printerData || (pair.tmbData && pair.tmbLength && !out->tmbData)) {
    FreeCopy(*out);
    return false;
  }
  return true;
}

/* The pair's check: both blocks, the private part of the current layout. */
bool PairValid(const UiSettingsPair *pair) {
  if (!pair || !pair->settings || !pair->printerData)
    return false;
  WORD version = 0;
  memcpy(&version, pair->settings + kPrivVersionOffset, 2);
  return version == kLayoutVersion;
}

/* The blank page's procedure: keeps the sheet's document in DWLP_USER. */
INT_PTR CALLBACK BlankPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG && lParam) {
    const auto *desc = reinterpret_cast<const PROPSHEETPAGEW *>(lParam);
    const auto *session = reinterpret_cast<const UiSession *>(desc->lParam);
    if (session)
      SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(session->document));
    return TRUE;
  }
  return FALSE;
}

/* The tab set of the first form: the entries it was made of. */
struct TabSet {
  DWORD count;         /* entries */
  UiTabEntry *entries; /* a copy  */
};

}  // namespace

UiDocument *uidoc_Create(void *, UiSession *session, const UiSettingsPair *pair, const UiSettingsPair *second) {
  if (!session || !PairValid(pair) || (second && !PairValid(second)))
    return nullptr;
  auto *d = static_cast<UiDocument *>(GlobalAlloc(GPTR, sizeof(UiDocument)));
  if (!d)
    return nullptr;
  d->session = session;
  if (!MakeCopy(*pair, &d->working) || !MakeCopy(second ? *second : *pair, &d->initial)) {
    uidoc_Destroy(d);
    return nullptr;
  }
  return d;
}

void uidoc_Destroy(UiDocument *document) {
  if (!document)
    return;
  FreeCopy(document->working);
  FreeCopy(document->initial);
  GlobalFree(document);
}

BOOL fav_CreateStore(UiSession *session) {
  if (!session)
    return FALSE;
  if (!session->favorites)
    session->favorites = GlobalAlloc(GPTR, sizeof(DWORD));
  return session->favorites != nullptr;
}

void fav_CloseStore(UiSession *session, BYTE *, BYTE *, DWORD) {
  if (!session || !session->favorites)
    return;
  GlobalFree(session->favorites);
  session->favorites = nullptr;
}

int uisess_LoadPortName(UiSession *session) {
  if (!session)
    return 1;
  if (session->portName)
    return 0;
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(util_GetPrinterInfo(session->printer, 2));
  if (!info)
    return 1;
  const WCHAR *port = info->pPortName ? info->pPortName : u"";
  const size_t n = util_WcsNLen(port, 0x7FFF);
  session->portName = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (session->portName)
    memcpy(session->portName, port, n * sizeof(WCHAR));
  GlobalFree(info);
  return session->portName ? 0 : 1;
}

BOOL uisess_LoadCapabilities(UiSession *session, DriverContext *model) {
  if (!session || !model)
    return FALSE;
  return util_ReadDeviceFeatures(&model->primary, session->features);
}

void uisess_InitMeasureSystem(UiSession *session) {
  if (!session)
    return;
  session->measureSystem = 0;
  if (!util_TestFeatureBit(session->features, kMeasureCapability))
    return;
  WCHAR text[4] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4) > 0 && text[0] == u'1')
    session->measureSystem = 1;
}

void uisess_ClearSavedFlag(UiSession *session) {
  if (session)
    session->savedFlag = 0;
}

void uisess_CheckComComponent(UiSession *session, DriverContext *) {
  if (!session)
    return;
  BOOL available = FALSE;
  session->comAvailable = util_IsComServerAvailable(session->features, &available) && available ? 1 : 0;
}

void uisess_LoadHelpFile(void *, UiSession *session) {
  if (!session)
    return;
  session->helpFile[0] = 0;
  auto *info = reinterpret_cast<DRIVER_INFO_3W *>(util_GetPrinterDriverInfo(session->printer, 3));
  if (!info)
    return;
  if (info->pHelpFile)
    util_WcsNCat(session->helpFile, 260, info->pHelpFile);
  GlobalFree(info);
}

void uisess_FreeHelpTips(UiSession *) {}
void uisess_FreeTipTexts(UiSession *) {}
void uisess_FreePageTitles(UiSession *) {}
void uisess_FreeExtraBuffer(UiSession *) {}
void prev_FreeBitmapChain(UiSession *) {}
void uik_FreeStringPair(UiSession *) {}

void uisess_FreePortName(UiSession *session) {
  if (!session || !session->portName)
    return;
  GlobalFree(session->portName);
  session->portName = nullptr;
}

HMODULE ui_GetResourceModule() {
  return util_GetResourceModule();
}

UiTabEntry *uipage_CountTabEntries(BYTE *, BYTE *, int, UiSession *session, DWORD *count, int, int) {
  if (!session || !count)
    return nullptr;
  *count = 1;
  return static_cast<UiTabEntry *>(GlobalAlloc(GPTR, sizeof(UiTabEntry)));
}

BOOL uipage_FillTabEntries(BYTE *, BYTE *, int, UiSession *session, DWORD *count, int, int, UiTabEntry *entries) {
  if (!session || !count || !entries)
    return FALSE;
  for (DWORD i = 0; i < *count; ++i)
    entries[i] = UiTabEntry{kBlankPageTemplateId, WORD(i)};
  return TRUE;
}

PROPSHEETPAGEW *uipage_BuildSheetPages(const UiTabEntry *entries, UiSession *session, DWORD count, DWORD *pageCount) {
  if (!entries || !session || !pageCount || count == 0)
    return nullptr;
  auto *pages = static_cast<PROPSHEETPAGEW *>(GlobalAlloc(GPTR, sizeof(PROPSHEETPAGEW) * count));
  if (!pages)
    return nullptr;
  for (DWORD i = 0; i < count; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].pszTemplate = MAKEINTRESOURCEW(entries[i].templateId);
    pages[i].pfnDlgProc = &BlankPageProc;
  }
  *pageCount = count;
  return pages;
}

void *uipage_CreateTabSet(const UiTabEntry *entries, DWORD count) {
  if (!entries || count == 0)
    return nullptr;
  auto *t = static_cast<TabSet *>(GlobalAlloc(GPTR, sizeof(TabSet)));
  if (!t)
    return nullptr;
  t->entries = static_cast<UiTabEntry *>(GlobalAlloc(GPTR, sizeof(UiTabEntry) * count));
  if (!t->entries) {
    GlobalFree(t);
    return nullptr;
  }
  memcpy(t->entries, entries, sizeof(UiTabEntry) * count);
  t->count = count;
  return t;
}

void uipage_FreeTabSet(void *tabSet) {
  auto *t = static_cast<TabSet *>(tabSet);
  if (!t)
    return;
  if (t->entries)
    GlobalFree(t->entries);
  GlobalFree(t);
}

}  // namespace pdrv
