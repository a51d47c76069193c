/*
 * package_view.h - what the driver-package tests read back through the
 * spooler, in process or from the service: the sample model's driver
 * record as texts, whether a monitor is started and the hardware id its
 * registry key keeps.
 */
#ifndef SPOOL_TESTS_PACKAGE_VIEW_H
#define SPOOL_TESTS_PACKAGE_VIEW_H

#include <cstring>
#include <string>
#include <vector>

#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"

namespace packagetest {

/* The sample package's model. */
inline constexpr char16_t kModel[] = u"QV-4200 Office/Duo";

/* The model's DRIVER_INFO_3W fields of `env` as texts: driver, data and
 * configuration files, dependents joined by '|', monitor and datatype
 * (empty when the driver is not there). */
inline std::vector<std::string> DriverInfo(const char16_t *env) {
  DWORD need = 0, n = 0;
  EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(env), 3, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need + 1);
  if (!need || !EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(env), 3, buf.data(), need, &need, &n)) return {};
  const auto *d = reinterpret_cast<const DRIVER_INFO_3W *>(buf.data());
  for (DWORD i = 0; i < n; ++i, ++d) {
    if (std::u16string(d->pName) != kModel) continue;
    auto t = [](LPCWSTR s) { return s ? pl::Utf16ToUtf8(s) : std::string(); };
    std::string deps;
    for (LPCWSTR p = d->pDependentFiles; p && *p; p += pl::U16Len(p) + 1) deps += (deps.empty() ? "" : "|") + t(p);
    return {t(d->pDriverPath), t(d->pDataFile), t(d->pConfigFile), deps, t(d->pMonitorName), t(d->pDefaultDataType)};
  }
  return {};
}

/* What the sample package's install gives for driver folder `dir`
 * (a Windows path ending in '\'), in DriverInfo's form. */
inline std::vector<std::string> SampleDriverInfo(const std::string &dir) {
  return {dir + "pdrvgr.dll", dir + "QV4200.DDD", dir + "pdrvui.dll",
          dir + "QV4200X.DDD|" + dir + "pdrvres.vrs|C:\\Windows\\System32\\spool\\drivers\\color\\QV4200.icm",
          "QV Language Monitor", "RAW"};
}

/* True when the spooler lists monitor `name`. */
inline bool HasMonitor(const char16_t *name) {
  DWORD need = 0, n = 0;
  EnumMonitorsW(nullptr, 1, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need + 1);
  if (!need || !EnumMonitorsW(nullptr, 1, buf.data(), need, &need, &n)) return false;
  const auto *m = reinterpret_cast<const MONITOR_INFO_1W *>(buf.data());
  for (DWORD i = 0; i < n; ++i)
    if (std::u16string(m[i].pName) == name) return true;
  return false;
}

/* The sample INF's first hardware id on the model's line. */
inline constexpr char kSampleHardwareId[] = "USBPRINT\\OrvanexQV-4200_Office/Duo";

/* The "HardwareID" of driver `driver` of `env`, version 3, read as the
 * removal reads it: the key opened under its lower-case "version-3"
 * name, a REG_SZ of 1 to 260 bytes.  "" when the key or the value is
 * not there (or is not such a text). */
inline std::string StoredHardwareId(const std::string &env, const std::string &driver) {
  const std::string path =
      "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + env + "\\Drivers\\version-3\\" + driver;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return {};
  char buf[260] = {};
  DWORD type = 0, size = sizeof(buf);
  const LONG e = RegQueryValueExA(k, "HardwareID", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS || type != REG_SZ || size < 1 || size > sizeof(buf)) return {};
  return std::string(buf, strnlen(buf, size));
}

}  // namespace packagetest

#endif /* SPOOL_TESTS_PACKAGE_VIEW_H */
