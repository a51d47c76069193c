// Test printers for the driver core: real printers of the layer's
// spooler (driver and printer installed through the winspool API), their
// values reached through the spooler's own table, with an injectable
// failure of the n-th value write (the spooler's failure hook armed just
// before that call).  The values land where the installer and the
// removal library read them: HKLM
// SYSTEM\CurrentControlSet\Control\Print\Printers\<name>\PrinterDriverData.
#ifndef DRVCORE_TEST_PRINTERS_H
#define DRVCORE_TEST_PRINTERS_H

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "advapi32.h"
#include "module_stub.h"
#include "kernel32.h"
#include "pl/spoolhook.h"
#include "printerdata.h"
#include "winspool.h"

struct TestPrinter {
  std::u16string name;  // the printer's name
  int failAtWrite = 0;  // the n-th value write from now fails (0: none)
  int writes = 0;       // value writes so far
  HANDLE handle = nullptr;

  explicit TestPrinter(std::u16string printerName) : name(std::move(printerName)) { Add(); }
  ~TestPrinter() {
    Registry().erase(handle);
    if (handle) {
      DeletePrinter(handle);
      ClosePrinter(handle);
    }
  }
  TestPrinter(const TestPrinter &) = delete;
  TestPrinter &operator=(const TestPrinter &) = delete;

  HANDLE Handle() const { return handle; }
  // Deletes the printer and adds one of the same name again.
  void Recreate() {
    Registry().erase(handle);
    EXPECT_TRUE(DeletePrinter(handle));
    ClosePrinter(handle);
    Add();
  }
  static TestPrinter *Of(HANDLE h) {
    auto it = Registry().find(h);
    return it == Registry().end() ? nullptr : it->second;
  }

  std::u16string Key() const {
    return u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + name + u"\\PrinterDriverData";
  }
  // Number of values stored for the printer.
  DWORD ValueCount() const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
    DWORD n = 0;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return n;
  }
  bool Has(const std::u16string &value) const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    const bool there = RegQueryValueExW(k, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(k);
    return there;
  }

 private:
  static std::map<HANDLE, TestPrinter *> &Registry() {
    static std::map<HANDLE, TestPrinter *> r;
    return r;
  }
  static void InstallDriver() {
    static bool done = false;  // one machine root per test process
    if (done) return;
    BYTE dir[1024];
    DWORD need = 0;
    ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dir, sizeof dir, &need));
    for (const char16_t *f : {u"PDRVGR.DLL", u"QV4200.DDD", u"PDRVUI.DLL"}) {
      const std::u16string path = reinterpret_cast<const WCHAR *>(dir) + std::u16string(u"\\") + f;
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      DWORD done2 = 0;
      const std::string stub = pl::test::ModuleStub(); /* taken as a module */
      WriteFile(h, stub.data(), static_cast<DWORD>(stub.size()), &done2, nullptr);
      CloseHandle(h);
    }
    DRIVER_INFO_3W d{};
    d.cVersion = 3;
    d.pName = const_cast<LPWSTR>(u"QV Test Driver");
    d.pDriverPath = const_cast<LPWSTR>(u"PDRVGR.DLL");
    d.pDataFile = const_cast<LPWSTR>(u"QV4200.DDD");
    d.pConfigFile = const_cast<LPWSTR>(u"PDRVUI.DLL");
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
    done = true;
  }
  void Add() {
    InstallDriver();
    PRINTER_INFO_2W p{};
    p.pPrinterName = const_cast<LPWSTR>(name.c_str());
    p.pPortName = const_cast<LPWSTR>(u"LPT1:");
    p.pDriverName = const_cast<LPWSTR>(u"QV Test Driver");
    p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
    ASSERT_NE(handle, nullptr) << GetLastError();
    Registry()[handle] = this;
  }
};

// The spooler's table with the test printers' write failure in front.
/* The printers of these tests live in the test process's own spooler,
 * not in a spooler service. */
inline const bool kSpoolerInProcess = (pl::SpoolerUseInProcess(), true);

inline DWORD TestGet(HANDLE h, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed) {
  return pdrv::store_SpoolerPrinterDataOps()->get(h, name, type, data, size, needed);
}
inline DWORD TestSet(HANDLE h, const WCHAR *name, DWORD type, const BYTE *data, DWORD size) {
  if (TestPrinter *p = TestPrinter::Of(h); p && p->failAtWrite && ++p->writes == p->failAtWrite)
    pl::SpoolerFailNext("SetPrinterDataW", 1, ERROR_WRITE_FAULT);
  return pdrv::store_SpoolerPrinterDataOps()->set(h, name, type, data, size);
}
inline DWORD TestRemove(HANDLE h, const WCHAR *name) { return pdrv::store_SpoolerPrinterDataOps()->remove(h, name); }
inline BOOL TestName(HANDLE h, WCHAR *buffer, DWORD units) {
  return pdrv::store_SpoolerPrinterDataOps()->name(h, buffer, units);
}

inline const pdrv::PrinterDataOps kTestPrinterOps = {TestGet, TestSet, TestRemove, TestName};

#endif /* DRVCORE_TEST_PRINTERS_H */
