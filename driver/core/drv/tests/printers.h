// Test printers for the driver core: printer values kept in the real
// registry of the test's machine root (HKCU, one key per printer), behind
// the core's printer-value table, with an injectable write failure.
#ifndef DRVCORE_TEST_PRINTERS_H
#define DRVCORE_TEST_PRINTERS_H

#include <string>

#include "advapi32.h"
#include "kernel32.h"
#include "printerdata.h"

struct TestPrinter {
  std::u16string name;  // pName
  std::u16string queue; // where its values are kept ("" : by name)
  int failAtWrite = 0;  // the n-th value write from now fails (0: none)
  int writes = 0;       // value writes so far

  std::u16string Key() const {
    return u"Software\\PrinterSet Tests\\Printers\\" + (queue.empty() ? name : queue) + u"\\PrinterDriverData";
  }
  HANDLE Handle() { return reinterpret_cast<HANDLE>(this); }
  static TestPrinter *Of(HANDLE h) { return reinterpret_cast<TestPrinter *>(h); }

  // Number of values stored for the printer.
  DWORD ValueCount() const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Key().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
    DWORD n = 0;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return n;
  }
  bool Has(const std::u16string &value) const {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, Key().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    const bool there = RegQueryValueExW(k, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    RegCloseKey(k);
    return there;
  }
};

inline DWORD TestGet(HANDLE h, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed) {
  HKEY k = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, TestPrinter::Of(h)->Key().c_str(), 0, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  DWORD n = size;
  rc = RegQueryValueExW(k, name, nullptr, type, data, &n);
  RegCloseKey(k);
  if (needed) *needed = n;
  return DWORD(rc);
}

inline DWORD TestSet(HANDLE h, const WCHAR *name, DWORD type, const BYTE *data, DWORD size) {
  TestPrinter *p = TestPrinter::Of(h);
  if (p->failAtWrite && ++p->writes == p->failAtWrite) return ERROR_WRITE_FAULT;
  HKEY k = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, p->Key().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                               nullptr);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  rc = RegSetValueExW(k, name, 0, type, data, size);
  RegCloseKey(k);
  return DWORD(rc);
}

inline DWORD TestRemove(HANDLE h, const WCHAR *name) {
  HKEY k = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, TestPrinter::Of(h)->Key().c_str(), 0, KEY_ALL_ACCESS, &k);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  rc = RegDeleteValueW(k, name);
  RegCloseKey(k);
  return DWORD(rc);
}

inline BOOL TestName(HANDLE h, WCHAR *buffer, DWORD units) {
  const std::u16string &n = TestPrinter::Of(h)->name;
  if (n.size() + 1 > units) return FALSE;
  for (size_t i = 0; i <= n.size(); ++i) buffer[i] = n.c_str()[i];
  return TRUE;
}

inline const pdrv::PrinterDataOps kTestPrinterOps = {TestGet, TestSet, TestRemove, TestName};

#endif /* DRVCORE_TEST_PRINTERS_H */
