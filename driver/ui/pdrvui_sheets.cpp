/*
 * pdrvui_sheets.cpp - the document- and device-settings exports of the
 * user-interface library: DrvDocumentPropertySheets and
 * DrvDevicePropertySheets (the sheet host's callbacks), PrinterProperties,
 * DrvDocumentProperties and DrvAdvancedDocumentProperties.
 *
 * Without a PROPSHEETUI_INFO the document callback is the query without
 * user interface (queries.h); the prompting calls run the common sheet
 * host (hostcalls.h), which fails visibly (-1) while it cannot be had.
 */
#include "advapi32.h"
#include "doc_sheet.h"
#include "hostcalls.h"
#include "kernel32.h"
#include "log.h"
#include "queries.h"
#include "resfile.h"
#include "winddiui.h"
#include "winspool.h"

PLAPI LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

namespace {

constexpr DWORD kAdvancedMode = DM_COPY | DM_PROMPT | DM_ADVANCED; /* 22 */

struct Call {
  explicit Call(const WCHAR *name) {
    pdrv::log_Enter(name);
    pdrv::util_AcquireResourceModule();
  }
  ~Call() { pdrv::util_ReleaseResourceModule(); }
};

LONG DocumentProperties(HWND owner, HANDLE printer, LPWSTR device, PDEVMODEW out, PDEVMODEW in, DWORD mode,
                        bool prompt) {
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer;
  h.pszPrinterName = device;
  h.pdmIn = in;
  h.pdmOut = out;
  h.cbOut = 1576;
  h.fMode = mode;
  if (!prompt)
    return pdrv::ddi_QueryDocumentProperties(&h);
  DWORD result = 0;
  const LONG r =
      pdrv::ui_RunCommonPropertySheet(owner, &DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h), &result);
  return r < 0 ? r : LONG(result);
}

}  // namespace

/* DrvDocumentPropertySheets: the document sheet's callback; without a
 * PROPSHEETUI_INFO the DEVMODE query of the DOCUMENTPROPERTYHEADER in
 * lParam. */
PLAPI LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  Call call(u"DrvDocumentPropertySheets");
  const LONG r = pdrv::ui_DocumentSheets(pPSUIInfo, lParam);
  pdrv::log_Leave(u"DrvDocumentPropertySheets RetValue = %ld", r);
  return r;
}

/* DrvDevicePropertySheets: the device sheet's callback. */
PLAPI LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) {
  Call call(u"DrvDevicePropertySheets");
  const LONG r = pdrv::ui_DeviceSheets(pPSUIInfo, lParam);
  pdrv::log_Leave(u"DrvDevicePropertySheets RetValue = %ld", r);
  return r;
}

/* PrinterProperties: the device sheet through the host; TRUE when the
 * host answered above 0. */
PLAPI BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter) {
  Call call(u"PrinterProperties");
  DEVICEPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = hPrinter;
  const DWORD one = 1;
  if (SetPrinterDataW(hPrinter, const_cast<LPWSTR>(u"Permission"), REG_DWORD,
                      reinterpret_cast<LPBYTE>(const_cast<DWORD *>(&one)), 4) != ERROR_SUCCESS)
    h.Flags |= DPS_NOPERMISSION;
  DWORD result = 0;
  const BOOL r =
      pdrv::ui_RunCommonPropertySheet(hWnd, &DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&h), &result) > 0;
  pdrv::log_Leave(u"PrinterProperties RetValue = %d", r);
  return r;
}

/* DrvDocumentProperties: 1576 for fMode 0 or no output; else IDOK (1)
 * for a result above 0, IDCANCEL (2) for 0, a negative result as it is. */
PLAPI LONG WINAPI DrvDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                        PDEVMODEW pdmInput, DWORD fMode) {
  Call call(u"DrvDocumentProperties");
  LONG r = 1576;
  if (fMode != 0 && pdmOutput) {
    r = DocumentProperties(hWnd, hPrinter, pDeviceName, pdmOutput, pdmInput, fMode, (fMode & DM_PROMPT) != 0);
    r = r > 0 ? 1 : r == 0 ? 2 : r;
  }
  pdrv::log_Leave(u"DrvDocumentProperties RetValue = %ld", r);
  return r;
}

/* DrvAdvancedDocumentProperties: 1576 without output (answered as 1);
 * else the advanced sheet; 1 when it answered above 0, else 0. */
PLAPI LONG WINAPI DrvAdvancedDocumentProperties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pdmOutput,
                                                PDEVMODEW pdmInput) {
  Call call(u"DrvAdvancedDocumentProperties");
  const LONG value =
      pdmOutput ? DocumentProperties(hWnd, hPrinter, pDeviceName, pdmOutput, pdmInput, kAdvancedMode, true) : 1576;
  const LONG r = value > 0 ? 1 : 0;
  pdrv::log_Leave(u"DrvAdvancedDocumentProperties RetValue = %ld", r);
  return r;
}
