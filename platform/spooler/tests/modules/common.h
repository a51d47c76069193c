/*
 * common.h - what the two test monitors share: appending to a file of the
 * machine root, and reading a number from the monitor's own key.
 */
#ifndef SPOOL_TEST_MONITOR_COMMON_H
#define SPOOL_TEST_MONITOR_COMMON_H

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

}  // namespace tstmon

#endif /* SPOOL_TEST_MONITOR_COMMON_H */
