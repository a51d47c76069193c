/*
 * winspool_ansi_install.cpp - the ANSI forms of the client calls an
 * installer makes for monitors, driver removal, keyed printer data and
 * printer defaults: AddMonitorA, DeleteMonitorA, EnumMonitorsA,
 * EnumPrinterDriversA, DeletePrinterDriverA, DeletePrinterDriverExA,
 * SetPrinterDataExA, SetPrinterA and DocumentPropertiesA.  Each converts its inputs
 * with the profile's ANSI code page and calls the W form; what comes back
 * is narrowed by pl/ansi.h with the A sizes.
 */
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "pack.h"
#include "pl/ansi.h"
#include "pl/codepage.h"
#include "pl/spoolhook.h"
#include "windows.h"
#include "winspool.h"

namespace {

#define PL_TEXT(type, field) pl::AnsiPointer{offsetof(type, field), pl::AnsiField::kText, nullptr, nullptr}
const pl::AnsiPointer kMonitor2[] = {PL_TEXT(MONITOR_INFO_2W, pName), PL_TEXT(MONITOR_INFO_2W, pEnvironment),
                                     PL_TEXT(MONITOR_INFO_2W, pDLLName)};
#undef PL_TEXT
const pl::AnsiRecord kMonitorLayouts[] = {{sizeof(MONITOR_INFO_1W), kMonitor2, 1},
                                          {sizeof(MONITOR_INFO_2W), kMonitor2, 3}};

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

/* Level 2 only, as the W form. */
PLAPI BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
  pl::AnsiArg name(pName);
  if (Level != 2 || !pMonitors) return AddMonitorW(name.data(), Level, nullptr);
  const auto *m = reinterpret_cast<const MONITOR_INFO_2A *>(pMonitors);
  pl::AnsiArg monitor(m->pName), env(m->pEnvironment), dll(m->pDLLName);
  MONITOR_INFO_2W w{monitor.data(), env.data(), dll.data()};
  return AddMonitorW(name.data(), 2, reinterpret_cast<LPBYTE>(&w));
}

PLAPI BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName) {
  pl::AnsiArg name(pName), env(pEnvironment), monitor(pMonitorName);
  return DeleteMonitorW(name.data(), env.data(), monitor.data());
}

PLAPI BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned) {
  pl::AnsiArg name(pName);
  if ((Level != 1 && Level != 2) || !pcbNeeded || !pcReturned) {
    return EnumMonitorsW(name.data(), Level, pMonitor, cbBuf, pcbNeeded, pcReturned);
  }
  *pcReturned = 0;
  DWORD count = 0;
  std::vector<BYTE> wide;
  if (!pl::WideAnswer(size_t(cbBuf) * 2 + 256, &wide, [&](BYTE *b, DWORD room, DWORD *n) {
        return EnumMonitorsW(name.data(), Level, b, room, n, &count);
      })) {
    return FALSE;
  }
  if (!pl::NarrowRecords(kMonitorLayouts[Level - 1], wide.data(), count, pMonitor, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = count;
  return TRUE;
}

/* Levels 1 to 3; an unknown environment gives ERROR_INVALID_ENVIRONMENT
 * as the W form does. */
PLAPI BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  pl::AnsiArg name(pName), env(pEnvironment);
  const pl::AnsiRecord *layout = spool::DriverLayout(Level);
  if (!layout || !pcbNeeded || !pcReturned) {
    return EnumPrinterDriversW(name.data(), env.data(), Level, pDriverInfo, cbBuf, pcbNeeded, pcReturned);
  }
  *pcReturned = 0;
  DWORD count = 0;
  std::vector<BYTE> wide;
  if (!pl::WideAnswer(size_t(cbBuf) * 2 + 256, &wide, [&](BYTE *b, DWORD room, DWORD *n) {
        return EnumPrinterDriversW(name.data(), env.data(), Level, b, room, n, &count);
      })) {
    return FALSE;
  }
  if (!pl::NarrowRecords(*layout, wide.data(), count, pDriverInfo, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = count;
  return TRUE;
}

PLAPI BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterDriverA")) return FALSE;
  pl::AnsiArg name(pName), env(pEnvironment), driver(pDriverName);
  return DeletePrinterDriverW(name.data(), env.data(), driver.data());
}

PLAPI BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                                         DWORD dwVersionFlag) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterDriverExA")) return FALSE;
  pl::AnsiArg name(pName), env(pEnvironment), driver(pDriverName);
  return DeletePrinterDriverExW(name.data(), env.data(), driver.data(), dwDeleteFlag, dwVersionFlag);
}

/* Text data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is converted from the
 * ANSI code page; other data is passed as it is. */
PLAPI DWORD WINAPI SetPrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName, DWORD Type, LPBYTE pData,
                                     DWORD cbData) {
  pl::AnsiArg key(pKeyName), value(pValueName);
  std::vector<BYTE> data(pData, pData + (pData ? cbData : 0));
  if (IsText(Type) && pData) {
    const std::u16string w = pl::AnsiToWide(std::string_view(reinterpret_cast<const char *>(pData), cbData));
    const BYTE *b = reinterpret_cast<const BYTE *>(w.data());
    data.assign(b, b + w.size() * sizeof(WCHAR));
  }
  return SetPrinterDataExW(hPrinter, key.c_str(), value.c_str() ? value.c_str() : u"", Type, data.data(),
                           DWORD(data.size()));
}

/* Contract: SetPrinterW with the A caller's record widened (texts, and
 * DEVMODEA into DEVMODEW); level 0, no record or a level the W form does
 * not know go to it as they are, and it refuses them as it does. */
PLAPI BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  const pl::AnsiRecord *layout = Level == 0 || !pPrinter ? nullptr : spool::PrinterLayout(Level);
  if (!layout) return SetPrinterW(hPrinter, Level, pPrinter, Command);
  pl::WideRecord w(*layout, pPrinter);
  return SetPrinterW(hPrinter, Level, w.data(), Command);
}

/* Contract: DocumentPropertiesW with DEVMODEA in and out.  The W form
 * runs with a DEVMODEW buffer of its own and the answer is narrowed: fMode
 * without DM_OUT_BUFFER answers the DEVMODEA's size, with it the DEVMODEA
 * is copied out and the W form's answer returned; a DEVMODEA too short to
 * read gives -1 with ERROR_INVALID_PARAMETER.  DM_IN_PROMPT goes to the W
 * form, which refuses it. */
PLAPI LONG WINAPI DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPSTR pDeviceName, PDEVMODEA pDevModeOutput,
                                      PDEVMODEA pDevModeInput, DWORD fMode) {
  pl::AnsiArg device(pDeviceName);
  std::vector<BYTE> wideIn;
  if ((fMode & DM_IN_BUFFER) && pDevModeInput) {
    wideIn = spool::DevModeAToW(reinterpret_cast<const BYTE *>(pDevModeInput));
    if (wideIn.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
  }
  PDEVMODEW in = wideIn.empty() ? nullptr : reinterpret_cast<PDEVMODEW>(wideIn.data());
  if (fMode & DM_IN_PROMPT) return DocumentPropertiesW(hWnd, hPrinter, device.data(), nullptr, in, fMode);
  const LONG size = DocumentPropertiesW(hWnd, hPrinter, device.data(), nullptr, nullptr, 0);
  if (size <= 0) return size;
  std::vector<BYTE> wideOut(static_cast<size_t>(size));
  const LONG r = DocumentPropertiesW(hWnd, hPrinter, device.data(), reinterpret_cast<PDEVMODEW>(wideOut.data()), in,
                                     DM_OUT_BUFFER | (fMode & DM_IN_BUFFER));
  if (r < 0) return r;
  const std::vector<BYTE> a = spool::DevModeWToA(wideOut);
  if (a.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  if (!(fMode & DM_OUT_BUFFER)) return static_cast<LONG>(a.size());
  if (!pDevModeOutput) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::memcpy(pDevModeOutput, a.data(), a.size());
  return r;
}
