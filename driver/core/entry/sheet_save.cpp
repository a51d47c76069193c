/*
 * sheet_save.cpp - the save of a confirmed document sheet
 * (sheet_save.h).
 */
#include "sheet_save.h"

#include <string.h>

#include "caller.h"
#include "entry_items.h"
#include "faxtemp.h"
#include "handover.h"
#include "kernel32.h"
#include "model.h"
#include "pathcheck.h"
#include "records.h"
#include "settings_blocks.h"
#include "userkey.h"

namespace pdrv {
namespace {

constexpr WORD kItemTransferPath = 374; /* the transfer file                      */
constexpr WORD kItemStoreKind = 439;    /* 1: per user, else the printer's values */

}  // namespace

bool ui_MakeTransferFileName(WCHAR *out) {
  WCHAR dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH)
    return false;
  return GetTempFileNameW(dir, u"QVF", 0, out) != 0 && store_IsSafeSettingsPath(out, MAX_PATH);
}

LONG ui_SaveDocumentResult(DOCUMENTPROPERTYHEADER *h, DriverContext *context, int caller, HWND owner, SheetEdit *e) {
  if (!h || !h->pdmOut || !e || !e->settings || !e->printerData)
    return -1;
  memcpy(h->pdmOut, e->settings, kPrivateDevmodeSize);
  int kind = 3, usiMode = 2;
  WCHAR path[MAX_PATH + 1] = {};
  if (caller == kCallerApplication) {
    kind = 1;
    DWORD units = 0;
    const WCHAR *given = entry::Text(kItemTransferPath, e->settings, e->printerData, &units);
    if (given && units > 0 && units <= MAX_PATH) {
      memcpy(path, given, units * sizeof(WCHAR));
      path[units] = 0;
    }
    /* a path a document carried in from elsewhere is not written to */
    if ((!path[0] || !store_IsSafeSettingsPath(path, MAX_PATH + 1)) && !ui_MakeTransferFileName(path))
      return -1;
    if (!entry::SetText(kItemTransferPath, e->settings, e->printerData, path))
      return -1;
    entry::SetNum(kItemStoreKind, e->settings, e->printerData, 1);
  } else if (caller == kCallerNone) {
    kind = 2;
    usiMode = 3;
    entry::SetNum(kItemStoreKind, e->settings, e->printerData, 0);
  } else {
    entry::SetNum(kItemStoreKind, e->settings, e->printerData, 1);
  }
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(h->pszPrinterName, &printer, kind == 2 ? &all : nullptr))
    return -1;
  const std::u16string root = store_GetRootText(context, 1);
  bool ok = store_SaveTransferData(printer, root.c_str(), kind == 1 ? path : nullptr, kind, e->faxList,
                                   e->faxListLength, e->settings + kExtensionBlockOffset, e->tmbData, e->tmbLength);
  if (ok && kind == 1)
    store_RegisterFaxTempFile(context, owner, path);
  BYTE usi[kUsiSize];
  if (ok)
    ok = store_BuildUserSettingInfo(context, e->printerData, usi) &&
         store_SaveUserSettingInfo(printer, root.c_str(), usi, usiMode);
  ClosePrinter(printer);
  memcpy(h->pdmOut, e->settings, kPrivateDevmodeSize);
  return ok ? 1 : -1;
}

}  // namespace pdrv
