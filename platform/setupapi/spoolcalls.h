/*
 * spoolcalls.h - the spooler's public calls setupapi.dll uses (the
 * package bodies, which run in the spooler; the device installer's class
 * installer, which asks the spooler to install from a package), bound by
 * name from winspool.drv for one call: setupapi does not link the
 * spooler's client, which itself calls setupapi by name.
 */
#ifndef PL_SETUPAPI_SPOOLCALLS_H
#define PL_SETUPAPI_SPOOLCALLS_H

#include "kernel32.h"
#include "winspool.h"

namespace setupspool {

/* The calls, loaded while the object lives; ok() when all were found. */
class Spooler {
 public:
  Spooler() : mod_(LoadLibraryW(u"winspool.drv")) {
    if (!mod_) return;
    driverDirectory = Get<decltype(driverDirectory)>("GetPrinterDriverDirectoryW");
    enumMonitors = Get<decltype(enumMonitors)>("EnumMonitorsW");
    addMonitor = Get<decltype(addMonitor)>("AddMonitorW");
    addDriver = Get<decltype(addDriver)>("AddPrinterDriverW");
    addPrinter = Get<decltype(addPrinter)>("AddPrinterW");
    closePrinter = Get<decltype(closePrinter)>("ClosePrinter");
    installFromPackage = Get<decltype(installFromPackage)>("InstallPrinterDriverFromPackageW");
  }
  ~Spooler() {
    if (mod_) FreeLibrary(mod_);
  }
  Spooler(const Spooler &) = delete;
  Spooler &operator=(const Spooler &) = delete;
  bool ok() const {
    return driverDirectory && enumMonitors && addMonitor && addDriver && addPrinter && closePrinter &&
           installFromPackage;
  }
  BOOL(WINAPI *driverDirectory)(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD) = nullptr; /* GetPrinterDriverDirectoryW */
  BOOL(WINAPI *enumMonitors)(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) = nullptr;   /* EnumMonitorsW */
  BOOL(WINAPI *addMonitor)(LPWSTR, DWORD, LPBYTE) = nullptr;                              /* AddMonitorW */
  BOOL(WINAPI *addDriver)(LPWSTR, DWORD, LPBYTE) = nullptr;                               /* AddPrinterDriverW */
  HANDLE(WINAPI *addPrinter)(LPWSTR, DWORD, LPBYTE) = nullptr;                            /* AddPrinterW */
  BOOL(WINAPI *closePrinter)(HANDLE) = nullptr;                                           /* ClosePrinter */
  HRESULT(WINAPI *installFromPackage)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, DWORD) = nullptr; /* InstallPrinterDriverFromPackageW */

 private:
  template <typename F>
  F Get(const char *name) {
    return reinterpret_cast<F>(GetProcAddress(mod_, name));
  }
  HMODULE mod_; /* winspool.drv */
};

}  // namespace setupspool

#endif /* PL_SETUPAPI_SPOOLCALLS_H */
