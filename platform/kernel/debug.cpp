/*
 * debug.cpp - the debugger output (OutputDebugString): lines appended to
 * the machine root's debug.log, and the appending of whole records to a
 * file of the root that other libraries' recorders use.
 *
 * Each text goes out in one write(2) on a descriptor opened with O_APPEND,
 * so that the lines of several processes land whole, one after another.
 * The log is created readable by all and writable by its owner only; a
 * process that may not write it loses its lines (as output nobody listens
 * to is lost on Windows).
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},
    {"write", (void *)&::write, nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[1].current)
#define osClose ((int (*)(int))g_sys[2].current)

void AppendLine(std::string line) {
  if (line.empty() || line.back() != '\n') {
    line += '\n';
  }
  pl::AppendToRootFile("debug.log", line);
}

}  // namespace

namespace pl {

bool AppendToRootFile(std::string_view rel, const std::string &bytes) {
  /* A failure here leaves the caller's last error as it was. */
  DWORD saved = GetLastError();
  int fd = osOpen(RootPath(rel).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  size_t done = 0;
  if (fd >= 0) {
    while (done < bytes.size()) {
      ssize_t n = osWrite(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<size_t>(n);
    }
    osClose(fd);
  }
  SetLastError(saved);
  return fd >= 0 && done == bytes.size();
}

}  // namespace pl

PLAPI void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString) {
    AppendLine(pl::Utf16ToUtf8(pl::U16View(lpOutputString)));
  }
}

PLAPI void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString) {
    AppendLine(pl::Utf16ToUtf8(pl::AnsiToWide(lpOutputString)));
  }
}
