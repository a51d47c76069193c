/*
 * procquery.cpp - another process opened for queries: OpenProcess with
 * PROCESS_QUERY_LIMITED_INFORMATION and QueryFullProcessImageNameW.
 *
 * A query handle names a process by its id; it does not keep the process
 * alive and is not waitable.  The program's path is the caller's own as
 * GetModuleFileName gives it, or for another process the link the system
 * keeps for it (/proc/PID/exe), as the Windows path of the machine root
 * when it lies in the root (a program installed there has its Windows
 * file name), else as the host path.
 */
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kernel32.h"
#include "kernel/process.h"
#include "pl/handles.h"
#include "pl/path.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"readlink", (void *)&::readlink, nullptr},
    {"kill", (void *)&::kill, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osReadlink ((ssize_t(*)(const char *, char *, size_t))g_sys[0].current)
#define osKill ((int (*)(pid_t, int))g_sys[1].current)

/* A query handle: the process id only. */
class QueryProcess : public pl::KObject {
 public:
  explicit QueryProcess(DWORD pid) : pid(pid) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  DWORD pid; /* the process queried */
};

/* The id behind a query handle (or the caller's pseudo-handle). */
bool PidOf(HANDLE h, DWORD *pid) {
  if (h == GetCurrentProcess()) {
    *pid = GetCurrentProcessId();
    return true;
  }
  auto o = pl::HandleObject(h);
  auto q = o ? std::dynamic_pointer_cast<QueryProcess>(o) : nullptr;
  if (!q) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *pid = q->pid;
  return true;
}

}  // namespace

PLAPI HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  if (dwDesiredAccess & ~static_cast<DWORD>(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (dwProcessId == 0 || dwProcessId > static_cast<DWORD>(INT_MAX) ||
      (osKill(static_cast<pid_t>(dwProcessId), 0) != 0 && errno == ESRCH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pl::NewHandle(std::make_shared<QueryProcess>(dwProcessId));
}

PLAPI BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize) {
  DWORD pid = 0;
  if (!lpExeName || !lpdwSize || dwFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PidOf(hProcess, &pid)) {
    return FALSE;
  }
  if (pid == GetCurrentProcessId()) { /* the caller: as GetModuleFileName names it */
    WCHAR own[1024];
    const DWORD n = GetModuleFileNameW(nullptr, own, 1024);
    if (n == 0 || n >= 1024) {
      return FALSE;
    }
    if (n + 1 > *lpdwSize) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::char_traits<char16_t>::copy(lpExeName, own, n);
    lpExeName[n] = 0;
    *lpdwSize = n;
    return TRUE;
  }
  char buf[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = osReadlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const std::string host(buf, static_cast<size_t>(n));
  std::u16string win = pl::HostToWindows(host);
  if (win.empty()) {
    win = pl::Utf8ToUtf16(host);
  }
  if (win.size() + 1 > *lpdwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  win.copy(lpExeName, win.size());
  lpExeName[win.size()] = 0;
  *lpdwSize = static_cast<DWORD>(win.size());
  return TRUE;
}
