/*
 * doc_sheet.cpp - the document settings sheet's callback (doc_sheet.h).
 *
 * The sheet state is the pages' session (ui_services.h) with the UI
 * document holding the edited settings; it lives from INIT to DESTROY
 * and holds one reference on the resource file for that time.
 */
#include "doc_sheet.h"

#include <string.h>

#include <string>
#include <vector>

#include "advapi32.h"
#include "caller.h"
#include "chunked.h"
#include "devm_merge.h"
#include "devq.h"
#include "entry_items.h"
#include "faxtemp.h"
#include "handover.h"
#include "hostcalls.h"
#include "kernel32.h"
#include "model.h"
#include "paper_table.h"
#include "papername.h"
#include "pathcheck.h"
#include "printer_level.h"
#include "queries.h"
#include "resfile.h"
#include "settings_blocks.h"
#include "sheet_save.h"
#include "ui_forms.h"
#include "userkey.h"
#include "value_helpers.h"
#include "winddiui.h"

namespace pdrv {
namespace {

constexpr WORD kKindDocument = 0x21, kKindUserDefault = 0x11, kKindDevice = 0x12;
constexpr WORD kItemRevision = 8203; /* the PrinterDataBlock's revision */
constexpr DWORD kReadOnlyMode = 0x20;
constexpr int kCustomPapers = 20; /* the user-defined papers */
constexpr WORD kItemTransferPath = 374, kItemStoreKind = 439;

/* The sheet state of one sheet. */
struct DocSheet {
  UiSession session;              /* the pages' session (first: the pages find it) */
  DOCUMENTPROPERTYHEADER *header; /* a document sheet's header, or null            */
  DEVICEPROPERTYHEADER *device;   /* a device sheet's header, or null              */
};

UINT CALLBACK PageCallback(HWND, UINT, PROPSHEETPAGEW *) {
  return 1;
}

void FreeSheet(DocSheet *s) {
  if (!s)
    return;
  UiSession &u = s->session;
  /* the pages added belong to the host, which destroys them with the
   * sheet (or after a failed INIT): only the handle array is ours */
  if (u.pages)
    GlobalFree(u.pages);
  uipage_FreeTabSet(u.tabSet);
  fav_CloseStore(&u, nullptr, nullptr, 0);
  uisess_FreePortName(&u);
  uisess_FreeHelpTips(&u);
  uidoc_Destroy(u.document);
  if (u.context) {
    fdb_Free(u.context);
    dctx_Close(u.context);
  }
  if (u.printerName)
    GlobalFree(u.printerName);
  if (u.holdsResources)
    util_ReleaseResourceModule();
  GlobalFree(s);
}

WCHAR *CopyText(const WCHAR *t) {
  const int n = t ? lstrlenW(t) : 0;
  auto *p = static_cast<WCHAR *>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (p && n)
    memcpy(p, t, n * sizeof(WCHAR));
  return p;
}

/* The size of user-defined paper `i` (0-19) from its form into items
 * 5889 + i and 5909 + i (0.1 mm); A4 when there is no such form. */
void SetCustomPaperSize(HANDLE printer, int i, BYTE *printerData) {
  WCHAR name[64] = {};
  util_FormatCustomPaperName(nullptr, i + 1, name, 64);
  INT32 width = 2100, length = 2970;
  DWORD needed = 0;
  GetFormW(printer, name, 1, nullptr, 0, &needed);
  std::vector<BYTE> form(needed > sizeof(FORM_INFO_1W) ? needed : sizeof(FORM_INFO_1W));
  if (needed && GetFormW(printer, name, 1, form.data(), DWORD(form.size()), &needed)) {
    const auto *f = reinterpret_cast<const FORM_INFO_1W *>(form.data());
    width = INT32(f->Size.cx / 100);
    length = INT32(f->Size.cy / 100);
  }
  entry::SetNum(WORD(5889 + i), nullptr, printerData, width);
  entry::SetNum(WORD(5909 + i), nullptr, printerData, length);
}

/* The sheet state of `printer`, with the DEVMODE of a document sheet's
 * header `h` (null for a device sheet) merged in; null on failure. */
DocSheet *CreateSheet(HANDLE printer, DOCUMENTPROPERTYHEADER *h) {
  auto *s = static_cast<DocSheet *>(GlobalAlloc(GPTR, sizeof(DocSheet)));
  if (!s)
    return nullptr;
  UiSession &u = s->session;
  s->header = h;
  u.printer = printer;
  u.context = dctx_Open(printer);
  BYTE *settings = static_cast<BYTE *>(GlobalAlloc(GPTR, kSettingsBlockSize));
  BYTE *printerData = static_cast<BYTE *>(GlobalAlloc(GPTR, kPrinterDataBlockSize));
  bool ok = u.context && settings && printerData;
  if (ok) {
    INT32 size = INT32(kSettingsBlockSize);
    BOOL got = FALSE;
    PRINTER_INFO_2W *info =
        devq_GetPrinterDefaults(printer, u.context, reinterpret_cast<DEVMODEW *>(settings), &size, &got);
    ok = info && got && (u.printerName = CopyText(info->pPrinterName)) != nullptr &&
         pset_LoadPrinterData(printer, printerData, u.context);
    if (info)
      GlobalFree(info);
  }
  if (ok && h && h->pdmIn && devm_CheckItemValue(u.context, 4, h->pdmIn, printerData, 2))
    ok = devm_Merge(u.context, reinterpret_cast<DEVMODEW *>(settings), h->pdmIn, printerData, printer, 2) != 0;
  if (ok)
    ddi_AddMissingForms(printer, u.context);
  for (int i = 0; ok && i < kCustomPapers; ++i)
    SetCustomPaperSize(printer, i, printerData);
  ok = ok && uisess_LoadPortName(&u) == 0 && fav_CreateStore(&u);
  if (ok) {
    /* the extension settings: the transfer file, else the stored values */
    store_PurgeFaxTempFiles(u.context, nullptr, nullptr);
    const std::u16string root = store_GetRootText(u.context, 1);
    BYTE *ext = settings + kExtensionBlockOffset;
    BYTE *tmb = nullptr;
    DWORD tmbLength = 0;
    DWORD units = 0;
    const WCHAR *path = entry::Text(kItemTransferPath, settings, printerData, &units);
    std::u16string file = path ? std::u16string(path, units) : std::u16string();
    bool loaded = !file.empty() && store_IsSafeSettingsPath(file.c_str(), file.size() + 1) &&
                  store_LoadTransferData(printer, root.c_str(), file.c_str(), 1, nullptr, ext, &tmb, &tmbLength,
                                         &store_GetDefaultExtension);
    if (!loaded) {
      if (!file.empty())
        entry::SetText(kItemTransferPath, settings, printerData, u"");
      const int kind = entry::Num(kItemStoreKind, settings, printerData) == 1 ? 3 : 2;
      loaded = store_LoadTransferData(printer, root.c_str(), nullptr, kind, nullptr, ext, &tmb, &tmbLength,
                                      &store_GetDefaultExtension);
    }
    if (!loaded)
      store_GetDefaultExtension(h->hPrinter, ext);
    const UiSettingsPair pair{settings, printerData, tmbLength, tmb};
    u.document = uidoc_Create(nullptr, &u, &pair, nullptr);
    if (tmb)
      GlobalFree(tmb);
    ok = u.document != nullptr;
  }
  if (settings)
    GlobalFree(settings);
  if (printerData)
    GlobalFree(printerData);
  if (!ok) {
    FreeSheet(s);
    return nullptr;
  }
  return s;
}

LONG Init(PPROPSHEETUI_INFO info, bool device) {
  auto *h = device ? nullptr : reinterpret_cast<DOCUMENTPROPERTYHEADER *>(info->lParamInit);
  auto *d = device ? reinterpret_cast<DEVICEPROPERTYHEADER *>(info->lParamInit) : nullptr;
  auto *s = reinterpret_cast<DocSheet *>(info->UserData);
  if (!s && !(s = CreateSheet(device ? d->hPrinter : h->hPrinter, h)))
    return -1;
  s->device = d;
  UiSession &u = s->session;
  util_AcquireResourceModule();
  u.holdsResources = 1;
  u.hostCallback = info->pfnComPropSheet;
  u.hostHandle = info->hComPropSheet;
  if (device) {
    u.sheetKind = kKindDevice;
    u.editable = (d->Flags & DPS_NOPERMISSION) ? 0 : 1;
  } else {
    u.sheetKind = (h->fMode & DM_USER_DEFAULT) ? kKindUserDefault : kKindDocument;
    u.editable = (h->fMode & kReadOnlyMode) ? 0 : 1;
    if (fdb_Load(h->hPrinter, u.context, u.document->working.printerData) <= 0) {
      FreeSheet(s);
      return -1;
    }
  }
  uisess_LoadCapabilities(&u, u.context);
  uisess_InitMeasureSystem(&u);
  uisess_ClearSavedFlag(&u);
  uisess_CheckComComponent(&u, u.context);
  DWORD count = 0, pageCount = 0;
  BYTE *settings = u.document->working.settings, *printerData = u.document->working.printerData;
  UiTabEntry *entries = uipage_CountTabEntries(settings, printerData, u.sheetKind, &u, &count, 0, 0);
  bool ok = entries && uipage_FillTabEntries(settings, printerData, u.sheetKind, &u, &count, 0, 0, entries);
  PROPSHEETPAGEW *pages = ok ? uipage_BuildSheetPages(entries, &u, count, &pageCount) : nullptr;
  ok = pages && pageCount > 0 &&
       (u.pages = static_cast<HPROPSHEETPAGE *>(GlobalAlloc(GPTR, pageCount * sizeof(HPROPSHEETPAGE)))) != nullptr;
  for (DWORD i = 0; ok && i < pageCount; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].dwFlags |= PSP_USECALLBACK;
    pages[i].pfnCallback = &PageCallback;
    pages[i].hInstance = ui_GetResourceModule();
    pages[i].lParam = reinterpret_cast<LPARAM>(&u);
    u.pages[i] = ui_HostCalls().createPage(&pages[i]);
    u.pageCount = i + 1;
    ok = u.pages[i] && info->pfnComPropSheet &&
         info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(u.pages[i]),
                               0) != 0;
    if (!ok && u.pages[i]) {
      ui_HostCalls().destroyPage(u.pages[i]); /* made, but the host did not take it */
      u.pages[i] = nullptr;
    }
  }
  if (pages)
    GlobalFree(pages);
  if (entries) {
    if (ok) {
      uisess_LoadHelpFile(nullptr, &u);
      ok = (u.tabSet = uipage_CreateTabSet(entries, count)) != nullptr;
    }
    GlobalFree(entries);
  }
  if (!ok) {
    FreeSheet(s);
    info->UserData = 0;
    return -1;
  }
  info->UserData = reinterpret_cast<ULONG_PTR>(s);
  info->Result = 0;
  return 1;
}

LONG SetResult(PPROPSHEETUI_INFO info, const SETRESULT_INFO *result) {
  auto *s = reinterpret_cast<DocSheet *>(info->UserData);
  if (!s || !result)
    return -1;
  DOCUMENTPROPERTYHEADER *h = s->header;
  if (result->Result == CPSUI_OK && (h->fMode & (DM_UPDATE | DM_COPY))) {
    if (!h->pdmOut)
      return -1;
    UiSession &u = s->session;
    const int caller = ddi_GetPreferencesCaller(u.owner, u.printerName, u.sheetKind);
    UiSettingsCopy &w = u.document->working;
    SheetEdit edit{w.settings, w.printerData, w.extra, WORD(w.extraSize <= 0xFFFF ? w.extraSize : 0),
                   w.tmbData,  w.tmbLength};
    DOCUMENTPROPERTYHEADER save = *h;
    save.pszPrinterName = u.printerName;
    if (ui_SaveDocumentResult(&save, u.context, caller, u.owner, &edit) != 1)
      return -1;
  }
  info->Result = ULONG_PTR(result->Result);
  return 1;
}

/* The reasons both sheets share; *handled false for SET_RESULT. */
LONG PageSet(PPROPSHEETUI_INFO info, LPARAM lParam, bool device, bool *handled) {
  *handled = true;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
      return Init(info, device);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto *s = reinterpret_cast<DocSheet *>(info->UserData);
      auto *hdr = reinterpret_cast<PROPSHEETUI_INFO_HEADER *>(lParam);
      if (!s || !hdr)
        return -1;
      hdr->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      hdr->hInst = ui_GetResourceModule();
      hdr->IconID = kSheetIconId;
      const WCHAR *given = device ? s->device->pszPrinterName : s->header->pszPrinterName;
      hdr->pTitle = const_cast<LPWSTR>(given ? given : s->session.printerName);
      s->session.owner = hdr->hWndParent;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      FreeSheet(reinterpret_cast<DocSheet *>(info->UserData));
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT:
      *handled = false;
      return 0;
    default:
      return -1;
  }
}

}  // namespace

BOOL ds_PublishCapabilities(HANDLE printer, const BYTE *printerData) {
  if (!printer || !printerData)
    return FALSE;
  auto byteValue = [&](const WCHAR *name, BYTE value) {
    return SetPrinterDataExW(printer, u"DsDriver", name, REG_BINARY, &value, 1) == ERROR_SUCCESS;
  };
  const bool duplex = byteValue(u"printDuplexSupported", entry::Num(4103, nullptr, printerData) != 0 ? 1 : 0);
  UINT32 finisher = 0;
  if (!ddm_ReadItemNumber(4359, nullptr, printerData, &finisher))
    return FALSE;
  const bool staple = (entry::On(4101, nullptr, printerData) || entry::On(4116, nullptr, printerData) || finisher) &&
                      entry::Num(5134, nullptr, printerData) == 1;
  return byteValue(u"printStaplingSupported", staple ? 1 : 0) && duplex;
}

bool ui_SaveDeviceSettings(UiSession *u) {
  if (!u || !u->document)
    return false;
  BYTE *edited = u->document->working.printerData;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE opened = nullptr;
  if (!u->printerName || !OpenPrinterW(u->printerName, &opened, &all))
    opened = nullptr;
  HANDLE printer = opened ? opened : u->printer;
  std::vector<BYTE> stored(kPrinterDataBlockSize);
  DWORD size = DWORD(stored.size());
  const bool newer = store_ReadChunkedKind(printer, kKindPrinterData, stored.data(), &size) &&
                     size == kPrinterDataBlockSize &&
                     entry::Num(kItemRevision, nullptr, stored.data()) > entry::Num(kItemRevision, nullptr, edited);
  if (!newer) {
    BYTE usi[kUsiSize];
    const std::u16string root = store_GetRootText(u->context, 1);
    if (store_BuildUserSettingInfo(u->context, edited, usi))
      store_SaveUserSettingInfo(printer, root.c_str(), usi, 1);
    pset_InitializePrinterData(printer, edited, u->context, u->editable ? TRUE : FALSE);
    ds_PublishCapabilities(u->printer, edited);
  }
  if (opened)
    ClosePrinter(opened);
  return true;
}

LONG ui_DocumentSheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info)
    return lParam ? ddi_QueryDocumentProperties(reinterpret_cast<DOCUMENTPROPERTYHEADER *>(lParam)) : -1;
  if (!info->lParamInit)
    return -1;
  bool handled = false;
  const LONG r = PageSet(info, lParam, false, &handled);
  if (handled)
    return r;
  return SetResult(info, reinterpret_cast<const SETRESULT_INFO *>(lParam));
}

LONG ui_DeviceSheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info || !info->lParamInit)
    return -1;
  bool handled = false;
  const LONG r = PageSet(info, lParam, true, &handled);
  if (handled)
    return r;
  auto *s = reinterpret_cast<DocSheet *>(info->UserData);
  const auto *result = reinterpret_cast<const SETRESULT_INFO *>(lParam);
  if (!s || !result || !ui_SaveDeviceSettings(&s->session))
    return -1;
  info->Result = ULONG_PTR(result->Result);
  return 1;
}

}  // namespace pdrv
