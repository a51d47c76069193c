/*
 * tstui.cpp - a test driver configuration module.  It logs its calls to
 * C:\tstui.log, answers a small DEVMODE (A4, its own 4 private bytes),
 * writes printer data and adds a form while the printer is initialised
 * (calls back into the spooler), merges dmCopies in the document call,
 * answers two capabilities, and refuses in DevQueryPrintEx a DEVMODE of
 * 99 copies ("Too many copies.").
 */
#include <cstring>

#include "common.h"

namespace {

using namespace tstmon;

const std::u16string kLog = u"C:\\tstui.log";
constexpr DWORD kSize = sizeof(DEVMODEW) + 4; /* public part and 4 private bytes */

void Default(const WCHAR *printer, DEVMODEW *dm) {
  std::memset(dm, 0, kSize);
  for (int i = 0; printer && printer[i] && i < CCHDEVICENAME - 1; ++i) {
    dm->dmDeviceName[i] = printer[i];
  }
  dm->dmSpecVersion = 0x401;
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = 4;
  dm->dmFields = 0x2 | 0x100; /* DM_PAPERSIZE | DM_COPIES */
  dm->dmPaperSize = 9;
  dm->dmCopies = 1;
  std::memcpy(reinterpret_cast<BYTE *>(dm) + sizeof(DEVMODEW), "TUI!", 4);
}

}  // namespace

PLAPI BOOL WINAPI DrvConvertDevMode(LPWSTR printer, PDEVMODEW in, PDEVMODEW out, PLONG needed, DWORD mode) {
  (void)in;
  Log(kLog, "convert " + std::to_string(mode));
  if (!out || *needed < static_cast<LONG>(kSize)) {
    *needed = kSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Default(printer, out);
  *needed = kSize;
  return TRUE;
}

PLAPI BOOL WINAPI DrvPrinterEvent(LPWSTR printer, INT event, DWORD flags, LPARAM) {
  Log(kLog, "event " + std::to_string(event) + " " + Narrow(printer) + " " + std::to_string(flags));
  if (event == 3) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(printer, &h, &all)) {
      DWORD one = 1;
      SetPrinterDataW(h, const_cast<LPWSTR>(u"InitDone"), REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
      FORM_INFO_1W f{FORM_PRINTER, const_cast<LPWSTR>(u"Driver Form"), {100000, 150000}, {0, 0, 100000, 150000}};
      AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f));
      ClosePrinter(h);
    }
  }
  return TRUE;
}

PLAPI BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE info) {
  auto **names = reinterpret_cast<LPWSTR *>(info);
  Log(kLog, "upgrade " + std::to_string(level) + " " + Narrow(names[0]));
  return TRUE;
}

PLAPI LONG WINAPI DrvDocumentPropertySheets(void *info, LPARAM param) {
  auto *hdr = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(param);
  Log(kLog, std::string("sheets ") + (info ? "ui" : "none") + " " + std::to_string(hdr->fMode));
  if (info) {
    return -1;
  }
  if (!hdr->fMode || !hdr->pdmOut) {
    hdr->cbOut = kSize;
    return 1;
  }
  if (hdr->cbOut < kSize) {
    return -1;
  }
  Default(hdr->pszPrinterName, hdr->pdmOut);
  if (hdr->pdmIn && (hdr->pdmIn->dmFields & 0x100)) {
    hdr->pdmOut->dmCopies = hdr->pdmIn->dmCopies;
  }
  return 1;
}

PLAPI DWORD WINAPI DrvDeviceCapabilities(HANDLE, PWSTR device, WORD cap, void *out, PDEVMODEW) {
  Log(kLog, "caps " + std::to_string(cap) + " " + Narrow(device));
  if (cap == 2) { /* DC_PAPERS */
    if (out) {
      WORD papers[2] = {1, 9};
      std::memcpy(out, papers, sizeof papers);
    }
    return 2;
  }
  if (cap == 18) { /* DC_COPIES */
    return 99;
  }
  return static_cast<DWORD>(-1);
}

PLAPI BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
  if (!info) {
    return FALSE;
  }
  int copies = info->pDevMode ? info->pDevMode->dmCopies : 0;
  Log(kLog, "devq " + std::to_string(copies));
  if (copies != 99) {
    return TRUE;
  }
  static const char16_t kWhy[] = u"Too many copies.";
  constexpr DWORD kChars = sizeof kWhy / sizeof kWhy[0];
  info->cchNeeded = kChars;
  for (DWORD i = 0; info->pszErrorStr && i < info->cchErrorStr; ++i) {
    info->pszErrorStr[i] = i + 1 < info->cchErrorStr && i < kChars ? kWhy[i] : 0;
  }
  return FALSE;
}
