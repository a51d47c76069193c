/*
 * bench_printer.h - a printer of the benchmarks on the test language
 * monitor: stub driver files in the driver folder, a driver naming the
 * monitor "Test LM" (added before) and a bidirectional printer on a port;
 * and the benchmark of a GetPrinterData the spooler routes to that
 * monitor, the reference of the monitor-answer benchmarks.
 */
#ifndef BENCH_PRINTER_H
#define BENCH_PRINTER_H

#include <benchmark/benchmark.h>

#include <string>

#include "module_stub.h"
#include "windows.h"
#include "winspool.h"

/* A row of the layer's USB device table: port USB00<n> (n 1 to 9), its
 * device the socket run/usb00<n>.sock of the machine root, present. */
inline void AddUsbRow(DWORD n) {
  const std::u16string digit(1, char16_t(u'0' + n));
  const std::u16string port = u"USB00" + digit, socket = u"usb00" + digit + u".sock";
  HKEY k = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"SOFTWARE\\PlatformLayer\\UsbPrinters\\" + port).c_str(), 0, nullptr, 0,
                  KEY_WRITE, nullptr, &k, nullptr);
  const DWORD one = 1;
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&n), 4);
  RegSetValueExW(k, u"DevicePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(socket.c_str()),
                 DWORD((socket.size() + 1) * 2));
  RegSetValueExW(k, u"Present", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4);
  RegCloseKey(k);
}

/* Adds driver (its files stubs in the driver folder), naming monitor
 * when given; false when the spooler refuses. */
inline bool AddStubDriver(const char16_t *driver, const char16_t *monitor) {
  BYTE dirBuf[1024];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dirBuf, sizeof dirBuf, &need)) {
    return false;
  }
  const std::u16string dir(reinterpret_cast<const WCHAR *>(dirBuf));
  for (const char16_t *f : {u"TSTDRV.DLL", u"TSTDRV.DAT", u"TSTUI.DLL"}) {
    HANDLE fh = CreateFileW((dir + u"\\" + f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    const std::string stub = pl::test::ModuleStub(); /* taken as a module */
    WriteFile(fh, stub.data(), static_cast<DWORD>(stub.size()), &done, nullptr);
    CloseHandle(fh);
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(driver);
  d.pDriverPath = const_cast<LPWSTR>(u"TSTDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  d.pMonitorName = const_cast<LPWSTR>(monitor);
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d)) != FALSE;
}

/* Adds the test language monitor "Test LM" (tstlm.dll, installed in the
 * system folder before), keeping no call log: the benchmarks measure the
 * spooler.  False when the spooler refuses. */
inline bool AddQuietTestLm() {
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Test LM"), nullptr, const_cast<LPWSTR>(u"tstlm.dll")};
  if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) {
    return false;
  }
  HKEY mk = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test LM", 0,
                      nullptr, 0, KEY_WRITE, nullptr, &mk, nullptr) == ERROR_SUCCESS) {
    const DWORD one = 1;
    RegSetValueExW(mk, u"Quiet", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4);
    RegCloseKey(mk);
  }
  return true;
}

/* Adds driver and printer on port; false when the spooler refuses. */
inline bool AddTestLmPrinter(const char16_t *printer, const char16_t *driver, const char16_t *port) {
  PRINTER_INFO_2W p{};
  p.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  p.pPrinterName = const_cast<LPWSTR>(printer);
  p.pPortName = const_cast<LPWSTR>(port);
  p.pDriverName = const_cast<LPWSTR>(driver);
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  if (!AddStubDriver(driver, u"Test LM")) {
    return false;
  }
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!h) {
    return false;
  }
  ClosePrinter(h);
  return true;
}

/* GetPrinterData of "LM_Answer" on `printer` of the test monitor, routed
 * to its GetPrinterDataFromPort by the spooler, once per iteration. */
inline void RoutedGetPrinterData(benchmark::State &state, HANDLE printer) {
  BYTE buf[16];
  for (auto _ : state) {
    DWORD type = 0, need = 0;
    if (GetPrinterDataW(printer, const_cast<LPWSTR>(u"LM_Answer"), &type, buf, sizeof buf, &need) != 0) {
      state.SkipWithError("routed call failed");
      break;
    }
  }
}

#endif /* BENCH_PRINTER_H */
