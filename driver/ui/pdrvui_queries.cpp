/*
 * pdrvui_queries.cpp - the exports of the user-interface library that
 * the spooler calls without showing anything: DrvConvertDevMode,
 * DevQueryPrintEx, DrvPrinterEvent, DrvUpgradePrinter and
 * DrvQueryColorProfile (queries.h).  Each writes its entry and exit
 * lines and holds one reference on the resource file for the call.
 */
#include <string.h>

#include "conversion.h"
#include "ddd_query.h"
#include "devq.h"
#include "kernel32.h"
#include "log.h"
#include "printer_level.h"
#include "queries.h"
#include "resfile.h"
#include "winddi.h"
#include "winddiui.h"
#include "winerror.h"
#include "winspool.h"

namespace {

constexpr WORD kNameColorProfile = 13; /* name-table string: the colour profile's file */

/* The resource file held and the entry line written for one export. */
struct Call {
  explicit Call(const WCHAR *name) {
    pdrv::log_Enter(name);
    pdrv::util_AcquireResourceModule();
  }
  ~Call() { pdrv::util_ReleaseResourceModule(); }
};

/* The exit line, the thread's last error kept across it. */
void LeaveKeepingError(const WCHAR *format, int value) {
  const DWORD error = GetLastError();
  pdrv::log_Leave(format, value);
  SetLastError(error);
}

HANDLE OpenAll(const WCHAR *name) {
  PRINTER_DEFAULTSW d{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  return name && OpenPrinterW(const_cast<LPWSTR>(name), &h, &d) ? h : nullptr;
}

BOOL ConvertDevMode(LPCWSTR printerName, PDEVMODEW in, PDEVMODEW out, PLONG size, DWORD mode) {
  if (!printerName || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (*size < LONG(1576)) {
    *size = 1576;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pdrv::DriverContext *context = pdrv::dctx_Open(printer);
  ClosePrinter(printer);
  if (!context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  INT32 n = INT32(*size);
  const int r = pdrv::devm_ConvertCore(printerName, context, in, out, &n, int(mode));
  *size = n;
  const DWORD error = GetLastError();
  pdrv::dctx_Close(context);
  SetLastError(error);
  return r != -1 && r != -2;
}

void PrinterEvent(LPWSTR printerName, INT event) {
  if (event != PRINTER_EVENT_ADD_CONNECTION && event != PRINTER_EVENT_INITIALIZE)
    return;
  HANDLE printer = OpenAll(printerName);
  if (!printer)
    return;
  pdrv::pset_SetUserModeDriverValue(printer);
  if (event == PRINTER_EVENT_INITIALIZE) {
    if (pdrv::DriverContext *context = pdrv::dctx_Open(printer)) {
      pdrv::ddi_EnsurePrinterId(printer);
      pdrv::upg_RefreshPrinterValues(printer, context);
      pdrv::ddi_AddMissingForms(printer, context);
      pdrv::dctx_Close(context);
    }
  }
  ClosePrinter(printer);
}

BOOL UpgradePrinter(DWORD level, LPBYTE info) {
  const auto *u = reinterpret_cast<const DRIVER_UPGRADE_INFO_1 *>(info);
  if (level != 1 || !u) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE printer = OpenAll(u->pPrinterName);
  if (!printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL r = FALSE;
  if (pdrv::DriverContext *context = pdrv::dctx_Open(printer)) {
    pdrv::ddi_EnsurePrinterId(printer);
    pdrv::ddi_AddMissingForms(printer, context);
    r = pdrv::upg_RefreshPrinterValues(printer, context);
    pdrv::dctx_Close(context);
  }
  ClosePrinter(printer);
  return r;
}

BOOL QueryColorProfile(HANDLE printer, PDEVMODEW devmode, ULONG mode, VOID *buffer, ULONG *size, FLONG *flags) {
  if (!printer || !devmode || !buffer || !size || !flags || mode != QCP_DEVICEPROFILE)
    return FALSE;
  pdrv::DriverContext *context = pdrv::dctx_Open(printer);
  if (!context)
    return FALSE;
  WCHAR *name = nullptr;
  BOOL r = FALSE;
  if (pdrv::ddd_GetNamedString(&context->primary, kNameColorProfile, &name) == pdrv::kDddOk && name) {
    const ULONG bytes = ULONG((lstrlenW(name) + 1) * sizeof(WCHAR));
    if (*size < bytes) {
      *size = bytes;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
      memcpy(buffer, name, bytes);
      *flags = QCP_PROFILEDISK;
      r = TRUE;
    }
  }
  pdrv::ddd_MemFree(name);
  pdrv::dctx_Close(context);
  return r;
}

}  // namespace

/* DrvConvertDevMode: the conversion core's answer framed for the
 * spooler; the size protocol first. */
PLAPI BOOL WINAPI DrvConvertDevMode(LPCWSTR pPrinterName, PDEVMODEW pdmIn, PDEVMODEW pdmOut, PLONG pcbNeeded,
                                    DWORD fMode) {
  Call call(u"DrvConvertDevMode");
  const BOOL r = ConvertDevMode(pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode);
  LeaveKeepingError(u"DrvConvertDevMode RetValue = %d", r);
  return r;
}

/* DevQueryPrintEx: FALSE with "Invalid DEVMODE structure." for a DEVMODE
 * whose header items fail the check; TRUE otherwise. */
PLAPI BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
  Call call(u"DevQueryPrintEx");
  BOOL r = info != nullptr;
  if (info && info->pDevMode && !pdrv::devq_CheckQueryItems(info->pDevMode)) {
    pdrv::devq_FormatError(pdrv::util_GetResourceModule(), info->pszErrorStr, info->cchErrorStr, &info->cchNeeded,
                           u"Invalid DEVMODE structure.");
    r = FALSE;
  }
  pdrv::log_Leave(u"DevQueryPrintEx RetValue = %d", r);
  return r;
}

/* DrvPrinterEvent: the printer's stored values prepared at INITIALIZE
 * and ADD_CONNECTION; never fails towards the spooler. */
PLAPI BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT DriverEvent, DWORD, LPARAM) {
  Call call(u"DrvPrinterEvent");
  PrinterEvent(pPrinterName, DriverEvent);
  pdrv::log_Leave(u"DrvPrinterEvent");
  return TRUE;
}

/* DrvUpgradePrinter: level 1 only; the printer id, forms and stored
 * values brought up to date. */
PLAPI BOOL WINAPI DrvUpgradePrinter(DWORD Level, LPBYTE pDriverUpgradeInfo) {
  Call call(u"DrvUpgradePrinter");
  const BOOL r = UpgradePrinter(Level, pDriverUpgradeInfo);
  LeaveKeepingError(u"DrvUpgradePrinter RetValue = %d", r);
  return r;
}

/* DrvQueryColorProfile: the model's colour profile file name. */
PLAPI BOOL WINAPI DrvQueryColorProfile(HANDLE hPrinter, PDEVMODEW pdevmode, ULONG ulQueryMode, VOID *pvProfileData,
                                       ULONG *pcbProfileData, FLONG *pflProfileData) {
  Call call(u"DrvQueryColorProfile");
  const BOOL r = QueryColorProfile(hPrinter, pdevmode, ulQueryMode, pvProfileData, pcbProfileData, pflProfileData);
  pdrv::log_Leave(u"DrvQueryColorProfile RetValue = %d", r);
  return r;
}
