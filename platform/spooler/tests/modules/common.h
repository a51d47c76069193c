/*
 * common.h - what the test modules share: appending to a file of the
 * machine root, reading a number from a monitor's own key, and the test
 * driver's script (numbers under HKLM\SOFTWARE\PlatformLayer\TestDriver)
 * and record (C:\tstdrv.log).
 */
#ifndef SPOOL_TEST_MONITOR_COMMON_H
#define SPOOL_TEST_MONITOR_COMMON_H

#include <cstdio>
#include <string>

#include "windows.h"
#include "winsplp.h"

namespace tstmon {

/* Appends bytes to a file (created when missing). */
inline void Append(const std::u16string &file, const void *data, DWORD n) {
  HANDLE f = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD done = 0;
  WriteFile(f, data, n, &done, nullptr);
  CloseHandle(f);
}

/* Appends one line of text (ASCII) to a log file. */
inline void Log(const std::u16string &file, const std::string &line) {
  std::string l = line + "\n";
  Append(file, l.data(), static_cast<DWORD>(l.size()));
}

inline std::string Narrow(const WCHAR *s) {
  std::string out;
  for (; s && *s; ++s) {
    out += static_cast<char>(*s < 128 ? *s : '?');
  }
  return out;
}

/* The monitor's key and its registry calls. */
struct Reg {
  MONITORINIT init{}; /* what the spooler started the monitor with */
  DWORD Number(const WCHAR *name) const {
    DWORD v = 0, type = 0, cb = sizeof v;
    if (init.pMonitorReg->fpQueryValue(init.hckRegistryRoot, name, &type, reinterpret_cast<BYTE *>(&v), &cb,
                                       init.hSpooler) != ERROR_SUCCESS) {
      return 0;
    }
    return v;
  }
  void SetNumber(const WCHAR *name, DWORD v) const {
    init.pMonitorReg->fpSetValue(init.hckRegistryRoot, name, REG_DWORD, reinterpret_cast<const BYTE *>(&v), 4,
                                 init.hSpooler);
  }
  /* Takes one from a counter; true when it was above 0. */
  bool Take(const WCHAR *name) const {
    DWORD v = Number(name);
    if (!v) {
      return false;
    }
    SetNumber(name, v - 1);
    return true;
  }
};

/* The record of the test driver's two modules: one line per document
 * event ("ui ...") and DDI call ("gr ..."), in order. */
inline const std::u16string kDriverRecord = u"C:\\tstdrv.log";

/* A number of the test driver's script; `def` when it is not set. */
inline DWORD Script(const std::u16string &name, DWORD def) {
  DWORD v = 0, type = 0, cb = sizeof v;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\TestDriver", 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return def;
  }
  const LONG r = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&v), &cb);
  RegCloseKey(k);
  return r == ERROR_SUCCESS && type == REG_DWORD ? v : def;
}

/* A binary value of the test driver's script; empty when it is not set. */
inline std::string ScriptBytes(const std::u16string &name) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\TestDriver", 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0, cb = 0;
  std::string out;
  if (RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, &cb) == ERROR_SUCCESS && type == REG_BINARY) {
    out.resize(cb);
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(out.data()), &cb) != ERROR_SUCCESS)
      out.clear();
    out.resize(cb);
  }
  RegCloseKey(k);
  return out;
}

/* 64-bit FNV-1a of bytes, as hexadecimal text. */
inline std::string Hash(const void *p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char *>(p)[i]) * 0x100000001B3ull;
  char buf[20];
  snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace tstmon

#endif /* SPOOL_TEST_MONITOR_COMMON_H */
