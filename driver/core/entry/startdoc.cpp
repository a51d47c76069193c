/*
 * startdoc.cpp - STARTDOC: the job's settings read from the rendering
 * library, completed with the names, the transfer data and the answers
 * of the print-time prompts, and sent back; the job-owner refusal; the
 * annotation texts.
 *
 * Step order (every failing step ends the event with -1 unless said):
 *  1  the record, its job part renewed       9  stale fax temp files purged
 *  2  DRVESC_MARK_UI_EVENTS (1)             10  the transfer data (file, stored
 *  3  DRVESC_GET_SETTINGS                        values or defaults)
 *  4  document name and JobIdentity         11  DRVESC_IS_FAX_JOB, the fax list
 *  5  the PrinterDataBlock                  12  job owner, print-time prompts
 *  6  the user name                         13  job monitoring resolved
 *  7  DRVESC_GET_JOB_STATE                  14  DRVESC_SET_SETTINGS
 *  8  DRVESC_GET_JOB_BLOB (may fail)        15  the annotation texts
 */
#include <string.h>

#include "devq.h"
#include "docevent_internal.h"
#include "entry_items.h"
#include "fax.h"
#include "faxtemp.h"
#include "handover.h"
#include "helpers.h"
#include "hostcalls.h"
#include "kernel32.h"
#include "model.h"
#include "model_class.h"
#include "pl/le.h"
#include "printer_level.h"
#include "printerdata.h"
#include "resfile.h"
#include "ui_forms.h"
#include "user32.h"
#include "userkey.h"
#include "util.h"
#include "winspool.h"

namespace pdrv {

using namespace entry;

namespace {

constexpr WORD kItemJobType = 334;      /* 1, 2: jobs that need their owner's name   */
constexpr WORD kItemOwnerText = 5129;   /* the printer's job-owner name              */
constexpr WORD kItemTransferPath = 374; /* the transfer file                         */
constexpr WORD kItemStoreKind = 439;    /* 1: per user, else the printer's values    */
constexpr WORD kItemWantsFax = 1339;    /* the transfer fax list is wanted           */
constexpr WORD kItemModelName = 259;    /* the private part's model name             */
constexpr WORD kIdsOwnerMissing = 9328; /* the job-owner refusal                     */
constexpr WORD kIdsCaption = 6;         /* its caption                               */
constexpr WCHAR kPipePrefix[] = u"\\\\.\\pipe\\";

/* Copies at most `max` units of `from` into `to` (room max + 1), ended. */
void CopyName(WCHAR *to, const WCHAR *from, DWORD max) {
  DWORD i = 0;
  for (; from && i < max && from[i]; ++i)
    to[i] = from[i];
  to[i] = 0;
}

/* Writes a UTF-16 text into a record's field of `units` units (the last
 * one always 0). */
void PutText(BYTE *at, DWORD units, const WCHAR *text) {
  memset(at, 0, units * 2);
  for (DWORD i = 0; text && i + 1 < units && text[i]; ++i)
    pl_put16(at + 2 * i, text[i]);
}

bool StartsWithNoCase(const WCHAR *text, const WCHAR *prefix) {
  for (; *prefix; ++text, ++prefix) {
    WCHAR a = *text, b = *prefix;
    if (a >= u'A' && a <= u'Z')
      a = WCHAR(a + 32);
    if (b >= u'A' && b <= u'Z')
      b = WCHAR(b + 32);
    if (a != b)
      return false;
  }
  return true;
}

/* A text through the ANSI code page and back, cut to `max` units. */
std::u16string ThroughAnsi(const WCHAR *text, DWORD max) {
  std::u16string out;
  if (!text || !*text)
    return out;
  char narrow[1024];
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
  if (n <= 0)
    return out;
  WCHAR wide[1024];
  const int w = MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 1024);
  if (w <= 0)
    return out;
  out.assign(wide, size_t(w - 1));
  if (out.size() > max)
    out.resize(max);
  return out;
}

/* Step 10: the ExtensionBlock and the transfer fax list; false when the
 * job's fax list was wanted but cannot be had (the event then fails at
 * its end). */
bool LoadTransferData(DocEventRecord *r, HANDLE printer, bool *fatal) {
  BYTE *ext = r->settings + kExtensionBlockOffset;
  const bool wantFax = r->jobBlob || On(kItemWantsFax, r->settings, r->printerData);
  const std::u16string root = store_GetRootText(r->context, 1);
  BYTE *fax = nullptr;
  DWORD units = 0;
  const WCHAR *path = Text(kItemTransferPath, r->settings, r->printerData, &units);
  std::u16string file = path ? std::u16string(path, units) : std::u16string();
  bool loaded = !file.empty() && !StartsWithNoCase(file.c_str(), kPipePrefix) &&
                store_LoadTransferData(printer, root.c_str(), file.c_str(), 1, wantFax ? &fax : nullptr, ext, nullptr,
                                       nullptr, &store_GetDefaultExtension);
  if (!loaded) {
    const int kind = Num(kItemStoreKind, r->settings, r->printerData) == 1 ? 3 : 2;
    loaded = store_LoadTransferData(printer, root.c_str(), nullptr, kind, wantFax ? &fax : nullptr, ext, nullptr,
                                    nullptr, &store_GetDefaultExtension);
  }
  if (!loaded)
    store_GetDefaultExtension(printer, ext);
  if (!wantFax)
    return true;
  if (!r->context || TextEmpty(kItemModelName, r->settings, r->printerData)) {
    if (fax)
      GlobalFree(fax);
    *fatal = true;
    return false;
  }
  if (fax) {
    r->transferFax = fax;
    r->transferFaxSize = fax_ListBytes(pl_get16(fax + kFaxCountOffset));
    return true;
  }
  if (!r->jobBlob)
    return true;
  r->transferFax = static_cast<BYTE *>(GlobalAlloc(GPTR, r->jobBlobSize));
  if (!r->transferFax)
    return false;
  memcpy(r->transferFax, r->jobBlob, r->jobBlobSize);
  r->transferFaxSize = r->jobBlobSize;
  return true;
}

/* The decision on a fax job's list: a checked copy of the transfer fax
 * list when there is one, else of the printer's FaxSendList; none is
 * kept when neither passes the check. */
void TakeFaxList(DocEventRecord *r, HANDLE printer) {
  WORD count = 0;
  r->faxList = fax_LoadDestinationList(printer, nullptr, r->transferFaxSize, r->transferFax, &count);
  r->faxListSize = r->faxList ? fax_ListBytes(count) : 0;
}

}  // namespace

int ddi_CheckJobOwnerText(const BYTE *settings, const BYTE *printerData) {
  const UINT32 type = Num(kItemJobType, settings, printerData);
  if ((type != 1 && type != 2) || !TextEmpty(kItemOwnerText, settings, printerData))
    return 1;
  WCHAR text[512], caption[128];
  util_LoadResString(kIdsOwnerMissing, text, 512);
  util_LoadResString(kIdsCaption, caption, 128);
  util_MessageBox(nullptr, text, caption, MB_OK | MB_SYSTEMMODAL);
  return -1;
}

int ddi_RunPrintTimeDialogs(HANDLE printer, BYTE *settings, BYTE *printerData, DriverContext *context) {
  const HWND owner = GetActiveWindow();
  const HMODULE resources = ui_GetResourceModule();
  if (!resources)
    return -1;
  if (!On(5203, settings, printerData))
    return 1;
  const WORD prompt = Num(5163, settings, printerData) == 0 ? 5164 : 5165;
  if (On(5186, settings, printerData)) {
    DWORD features[3] = {};
    if (context)
      util_ReadDeviceFeatures(&context->primary, features);
    BOOL available = FALSE;
    if (!util_IsComServerAvailable(features, &available))
      return -1;
    if (available) {
      const int r = ddi_RunAccountPrompt(owner, printerData, context);
      if (r != 1)
        return r;
      return SetNum(prompt, settings, printerData, 1) && SetNum(5183, settings, printerData, 0) ? 1 : -1;
    }
  }
  if (Num(prompt, settings, printerData) != 1)
    return 1;
  BYTE *copy = static_cast<BYTE *>(GlobalAlloc(GPTR, kSettingsBlockSize));
  if (!copy)
    return -1;
  memcpy(copy, settings, kSettingsBlockSize);
  PromptRecord record{printer,
                      copy,
                      printerData,
                      context,
                      ddm_IsClass2Mode(context, Dm(settings)) && Num(381, settings, printerData) != 1 ? 1u : 0u,
                      prompt == 5164 ? 1u : 0u,
                      0};
  const INT_PTR answer = ui_HostCalls().dialogBox(resources, MAKEINTRESOURCEW(kPromptTemplateId), owner,
                                                  &uiprompt_DlgProc, reinterpret_cast<LPARAM>(&record));
  int result = -1;
  if (answer == IDOK) {
    memcpy(settings, copy, kSettingsBlockSize);
    const std::u16string root = store_GetRootText(context, 1);
    if (util_IsProtectedModeProcess()) {
      store_DeleteUserSettingInfo(printer, root.c_str());
    } else {
      BYTE usi[kUsiSize];
      if (store_BuildUserSettingInfo(context, printerData, usi))
        store_SaveUserSettingInfo(printer, root.c_str(), usi, 0);
    }
    result = 1;
  }
  GlobalFree(copy);
  return result;
}

int ddi_BuildAnnotationData(BYTE *a, HANDLE, const BYTE *settings, const BYTE *printerData, const WCHAR *documentName,
                            const WCHAR *userName, DriverContext *context) {
  memset(a, 0, kAnnotationDataSize);
  WCHAR user[257] = {};
  if (userName && *userName)
    CopyName(user, userName, 256);
  auto takeUser = [&] {
    if (!user[0])
      util_GetUserName(user, 257);
  };
  bool any = false;
  for (WORD item = 1296; item <= 1301; ++item)
    any = any || On(item, settings, printerData);
  pl_put32(a, any ? 1 : 0);
  if (On(1296, settings, printerData)) {
    takeUser();
    PutText(a + offsetof(AnnotationData, userName), 64, ThroughAnsi(user, 63).c_str());
  }
  if (On(1297, settings, printerData)) {
    takeUser();
    std::u16string text = user;
    DWORD features[3] = {};
    if (context)
      util_ReadDeviceFeatures(&context->primary, features);
    if (!util_TestFeatureBit(features, 0x2000000)) {
      WCHAR host[MAX_COMPUTERNAME_LENGTH + 32] = {};
      DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
      text += u"\\";
      text += GetComputerNameW(host, &n) ? host : u"UnknownHost";
    }
    PutText(a + offsetof(AnnotationData, userAndHost), 32, ThroughAnsi(text.c_str(), 31).c_str());
  }
  if (On(1298, settings, printerData))
    PutText(a + offsetof(AnnotationData, documentName), 261, documentName);
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (On(1300, settings, printerData)) {
    WCHAR order[8] = {};
    int idate = 2;
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, order, 8) > 0 && order[0] >= u'0' && order[0] <= u'2' &&
        order[1] == 0)
      idate = order[0] - u'0';
    WCHAR format[64], month[8], day[8], date[kAnnotationDateUnits] = {};
    util_LoadResString(UINT(5179 + idate), format, 64);
    wsprintfW(month, u"%02d", now.wMonth);
    wsprintfW(day, u"%02d", now.wDay);
    util_FormatMessage(date, int(kAnnotationDateUnits), format, int(now.wYear), month, day);
    PutText(a + offsetof(AnnotationData, date), kAnnotationDateUnits, date);
  }
  if (On(1301, settings, printerData)) {
    WCHAR format[64], time[64] = {};
    util_LoadResString(5178, format, 64);
    wsprintfW(time, format, now.wHour, now.wMinute);
    time[5] = 0;
    PutText(a + offsetof(AnnotationData, time), kAnnotationTimeUnits, time);
  }
  return 1;
}

int ddi_OnStartDoc(HANDLE printer, HDC dc, const DOCINFOW *docInfo) {
  DocEventRecord *r = ddi_FindDocEventRecord(printer);
  if (!r || !r->context || !dc)
    return -1;
  ddi_FreeDocEventJobData(r);
  ddi_ResetDocEventRecord(r);
  r->uiEventsWord = 1;
  if (!esc_Send(dc, DRVESC_MARK_UI_EVENTS, kEscFlagSize, &r->uiEventsWord, 0, nullptr))
    return -1;
  if (!esc_Send(dc, DRVESC_GET_SETTINGS, 0, nullptr, kSettingsBlockSize, r->settings))
    return -1;
  if (docInfo) {
    CopyName(r->documentName, docInfo->lpszDocName, 260);
    WCHAR computer[kIdentityComputerUnits] = {};
    DWORD units = kIdentityComputerUnits;
    if (!GetComputerNameW(computer, &units))
      return -1;
    WCHAR user[257] = {};
    util_GetUserName(user, 257);
    auto *info = reinterpret_cast<PRINTER_INFO_2W *>(util_GetPrinterInfo(printer, 2));
    if (!info)
      return -1;
    PutText(r->identity + offsetof(JobIdentity, computer), kIdentityComputerUnits, computer);
    PutText(r->identity + offsetof(JobIdentity, document), kIdentityNameUnits, r->documentName);
    PutText(r->identity + offsetof(JobIdentity, user), kIdentityUserUnits, user);
    PutText(r->identity + offsetof(JobIdentity, printer), kIdentityNameUnits, info->pPrinterName);
    GlobalFree(info);
  }
  if (!pset_LoadPrinterData(printer, r->printerData, r->context))
    return -1;
  util_GetUserName(r->userName, 257);
  if (!esc_Send(dc, DRVESC_GET_JOB_STATE, 0, nullptr, kJobStateSize, r->jobState))
    return -1;
  /* Step 8: the job blob, when the rendering library keeps one. */
  DWORD blobSize = 0;
  const WORD query = kBlobSizeQuery, fetch = kBlobFetch;
  if (esc_Send(dc, DRVESC_GET_JOB_BLOB, kEscSelectorSize, &query, kEscFlagSize, &blobSize) && blobSize) {
    BYTE *blob = static_cast<BYTE *>(GlobalAlloc(GPTR, blobSize));
    if (blob && esc_Send(dc, DRVESC_GET_JOB_BLOB, kEscSelectorSize, &fetch, blobSize, blob)) {
      r->jobBlob = blob;
      r->jobBlobSize = blobSize;
    } else if (blob) {
      GlobalFree(blob);
    }
  }
  store_PurgeFaxTempFiles(r->context, nullptr, nullptr);
  bool fatal = false;
  const bool copied = LoadTransferData(r, printer, &fatal);
  if (fatal)
    return -1;
  DWORD fax = 0;
  if (!esc_Send(dc, DRVESC_IS_FAX_JOB, 0, nullptr, kEscFlagSize, &fax))
    return -1;
  r->faxJob = fax;
  if (r->faxJob)
    TakeFaxList(r, printer);
  int result = copied ? 1 : -1;
  if (copied) {
    result = ddi_CheckJobOwnerText(r->settings, r->printerData);
    if (result == 1 && ddi_RunPrintTimeDialogs(printer, r->settings, r->printerData, r->context) == -1)
      result = -1;
  }
  ddi_ResolveJobMonitoring(r->context, Dm(r->settings), r->printerData);
  if (!esc_Send(dc, DRVESC_SET_SETTINGS, kSettingsBlockSize, r->settings, 0, nullptr))
    result = -1;
  if (ddi_BuildAnnotationData(r->annotation, printer, r->settings, r->printerData, r->documentName, r->userName,
                              r->context) == -1)
    result = -1;
  return result;
}

}  // namespace pdrv
