/*
 * winspool_ansi_install.cpp - the ANSI forms of the client calls an
 * installer makes for monitors, driver removal and keyed printer data:
 * AddMonitorA, DeleteMonitorA, EnumMonitorsA, EnumPrinterDriversA,
 * DeletePrinterDriverA, DeletePrinterDriverExA and SetPrinterDataExA.  Each converts its inputs
 * with the profile's ANSI code page and calls the W form; what comes back
 * is narrowed by pl/ansi.h with the A sizes.
 */
#include <cstddef>
#include <string>
#include <vector>

#include "pack.h"
#include "pl/ansi.h"
#include "pl/codepage.h"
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
  pl::AnsiArg name(pName), env(pEnvironment), driver(pDriverName);
  return DeletePrinterDriverW(name.data(), env.data(), driver.data());
}

PLAPI BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                                         DWORD dwVersionFlag) {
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
