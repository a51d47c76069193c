/*
 * process.cpp - processes: CreateProcess of programs installed in the
 * machine root, waitable process handles and their exit codes,
 * ExitProcess, TerminateProcess of the caller, jobs (none), sessions.
 *
 * A child is started with posix_spawn.  The parent keeps a reaper thread
 * per child that waits for its end, then signals the process handle (and
 * the main-thread handle of PROCESS_INFORMATION).  Linux keeps only 8 bits
 * of an exit status, so a layer child reports its full 32-bit code through
 * a pipe named by PL_EXIT_FD before it exits; a child that dies without
 * reporting gets its status (or 128 + signal number when killed).
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel32.h"
#include "kernel/process.h"
#include "kernel/sync.h"
#include "pl/codepage.h"
#include "pl/environment.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/store.h"
#include "pl/syscalls.h"
#include "pl/thread.h"
#include "pl/utf.h"
#include "pl/waitable.h"

extern char **environ;

namespace {

pl::SysCall g_sys[] = {
    {"posix_spawn", (void *)&::posix_spawn, nullptr},
    {"waitpid", (void *)&::waitpid, nullptr},
    {"pipe2", (void *)&::pipe2, nullptr},
    {"read", (void *)&::read, nullptr},
    {"write", (void *)&::write, nullptr},
    {"close", (void *)&::close, nullptr},
    {"realpath", (void *)&::realpath, nullptr},
    {"open", (void *)&::open, nullptr},
    {"stat", (void *)&::stat, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osPosixSpawn                                                                                   \
  ((int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *, \
            char *const[], char *const[]))g_sys[0].current)
#define osWaitpid ((pid_t(*)(pid_t, int *, int))g_sys[1].current)
#define osPipe2 ((int (*)(int *, int))g_sys[2].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[3].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[4].current)
#define osClose ((int (*)(int))g_sys[5].current)
#define osRealpath ((char *(*)(const char *, char *))g_sys[6].current)
#define osOpen ((int (*)(const char *, int, ...))g_sys[7].current)
#define osStat ((int (*)(const char *, struct stat *))g_sys[8].current)

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

/* The pipe this process reports its exit code on (-1: none), taken from
 * PL_EXIT_FD at load and hidden from our own children. */
int TakeExitFd() {
  const char *v = getenv("PL_EXIT_FD");
  if (!v) {
    return -1;
  }
  int fd = atoi(v);
  unsetenv("PL_EXIT_FD");
  struct stat st;
  if (fd < 3 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return -1;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}
int g_exitFd = TakeExitFd();

void ReportExitCode(UINT code) {
  if (g_exitFd >= 0) {
    uint32_t c = code;
    (void)!osWrite(g_exitFd, &c, sizeof c);
  }
}

/* A child process started by CreateProcess. */
class ProcessObject : public pl::LocalWaitable {
 public:
  pl::ObjKind Kind() const override { return pl::ObjKind::Process; }
  bool WaitCheck(const pl::WaitCtx &) override { return ended; }
  void WakeAll() { WakeAllLocked(); }
  uint32_t pid = 0;      /* the child's process id          */
  bool ended = false;    /* under the store lock            */
  DWORD exitCode = 0;    /* valid once ended                */
};

/* Waits for the child's end and signals its handles. */
void Reap(std::shared_ptr<ProcessObject> p, std::shared_ptr<pl::ThreadObject> main, int codeFd) {
  int status = 0;
  while (osWaitpid(static_cast<pid_t>(p->pid), &status, 0) < 0 && errno == EINTR) {
  }
  uint32_t code = 0;
  DWORD exitCode;
  if (osRead(codeFd, &code, sizeof code) == static_cast<ssize_t>(sizeof code)) {
    exitCode = code;
  } else if (WIFEXITED(status)) {
    exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else {
    exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
  }
  osClose(codeFd);
  pl::StoreGuard g;
  pl::StoreCollectDead();
  p->exitCode = main->exitCode = exitCode;
  p->ended = main->ended = true;
  p->WakeAll();
  main->WakeAll();
}

/* The first token of a command line: quoted up to the closing quote, else
 * up to the first blank. */
std::u16string FirstToken(std::u16string_view cmd) {
  size_t i = 0;
  while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
  if (i < cmd.size() && cmd[i] == u'"') {
    size_t end = cmd.find(u'"', i + 1);
    return std::u16string(cmd.substr(i + 1, end == std::u16string_view::npos ? std::u16string_view::npos : end - i - 1));
  }
  size_t end = i;
  while (end < cmd.size() && cmd[end] != u' ' && cmd[end] != u'\t') ++end;
  return std::u16string(cmd.substr(i, end - i));
}

bool HasExtension(std::u16string_view name) {
  size_t slash = name.find_last_of(u"\\/:");
  size_t dot = name.rfind(u'.');
  return dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
}

}  // namespace

namespace pl {

bool ProgramFile(const std::u16string &win, std::string *host) {
  /* The path's lookup finds "NAME.exe" in its installed form NAME. */
  std::string h;
  DWORD err;
  struct stat st;
  if (!pl::WindowsToHost(win, &h, &err) || osStat(h.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  if (host) {
    *host = h;
  }
  return true;
}

}  // namespace pl

namespace {

/* Checks that host is a program of the machine root: inside it once links
 * are resolved, and an ELF file (a script would run a host interpreter). */
DWORD CheckInstalled(const std::string &host) {
  char *real = osRealpath(host.c_str(), nullptr);
  char *root = osRealpath(pl::MachineRoot().c_str(), nullptr);
  bool inside = real && root && std::strncmp(real, root, std::strlen(root)) == 0 && real[std::strlen(root)] == '/';
  free(real);
  free(root);
  if (!inside) {
    return ERROR_ACCESS_DENIED;
  }
  int fd = osOpen(host.c_str(), O_RDONLY | O_CLOEXEC);
  char magic[4] = {};
  bool elf = fd >= 0 && osRead(fd, magic, 4) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
  if (fd >= 0) osClose(fd);
  return elf ? 0 : ERROR_BAD_EXE_FORMAT;
}

/* Finds the program named by token (see kernel/process.h). */
DWORD FindProgram(std::u16string token, bool defaultExtension, std::string *host) {
  if (token.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (defaultExtension && !HasExtension(token)) {
    token += u".exe";
  }
  std::vector<std::u16string> candidates;
  bool bare = token.find_first_of(u"\\/:") == std::u16string::npos;
  if (bare) {
    /* The system folder this process sees: SysWOW64 only under WOW64. */
    const bool wow64 = sizeof(void *) == 4 && pl::Profile().system64;
    candidates.push_back(std::u16string(wow64 ? u"C:\\Windows\\SysWOW64\\" : u"C:\\Windows\\System32\\") + token);
    candidates.push_back(u"C:\\Windows\\" + token);
  }
  candidates.push_back(token);  /* relative to the current directory, or full */
  for (const auto &c : candidates) {
    if (pl::ProgramFile(c, host)) {
      return CheckInstalled(*host);
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

/* Splits a command line into arguments by Windows' rules (backslashes
 * before a quote, doubled quotes). */
std::vector<std::string> SplitCommandLine(std::u16string_view cmd) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    while (i < cmd.size() && (cmd[i] == u' ' || cmd[i] == u'\t')) ++i;
    if (i >= cmd.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < cmd.size() && (quoted || (cmd[i] != u' ' && cmd[i] != u'\t'))) {
      size_t bs = 0;
      while (i < cmd.size() && cmd[i] == u'\\') {
        ++bs;
        ++i;
      }
      if (i < cmd.size() && cmd[i] == u'"') {
        arg.append(bs / 2, u'\\');
        if (bs % 2) {
          arg += u'"';
        } else if (quoted && i + 1 < cmd.size() && cmd[i + 1] == u'"') {
          arg += u'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(bs, u'\\');
        if (i < cmd.size() && (quoted || (cmd[i] != u' ' && cmd[i] != u'\t'))) {
          arg += cmd[i++];
        }
      }
    }
    out.push_back(pl::Utf16ToUtf8(arg));
  }
  return out;
}

/* The host environment of a child ("NAME=value" texts): the Windows
 * variables of block (wide or ANSI; NULL: this process's) handed down as
 * environment.cpp hands them, plus the machine root and the session.  A
 * layer setting in the block (PL_SESSION, PL_MACHINE_ROOT: a parent
 * choosing the child's session or machine) is passed as it stands. */
std::vector<std::string> ChildEnvironment(const void *block, bool wide) {
  std::u16string wideBlock;
  if (block && !wide) {
    for (const char *p = static_cast<const char *>(block); *p; p += std::strlen(p) + 1) {
      wideBlock += pl::AnsiToWide(p);
      wideBlock.push_back(u'\0');
    }
    wideBlock.push_back(u'\0');
  }
  const WCHAR *wblock = !block ? nullptr : wide ? static_cast<const WCHAR *>(block) : wideBlock.c_str();
  std::vector<std::string> env = pl::ChildHostEnvironment(wblock);
  for (const WCHAR *p = wblock; p && *p; p += pl::U16Len(p) + 1) {
    std::string entry = pl::Utf16ToUtf8(pl::U16View(p));
    size_t eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (eq == std::string::npos || (name != "PL_SESSION" && name != pl::kRootEnv)) {
      continue;
    }
    std::erase_if(env, [&name](const std::string &e) {
      return e.compare(0, name.size() + 1, name + "=") == 0 || e.compare(0, name.size() + 8, "PL_ENV_" + name + "=") == 0;
    });
    env.push_back(entry);
  }
  auto has = [&env](const std::string &name) {
    for (const auto &e : env) {
      if (e.compare(0, name.size() + 1, name + "=") == 0) return true;
    }
    return false;
  };
  /* The child lives on this machine and, unless told, in our session. */
  if (!has(pl::kRootEnv)) env.push_back(std::string(pl::kRootEnv) + "=" + pl::MachineRoot());
  if (!has("PL_SESSION")) env.push_back("PL_SESSION=" + std::to_string(pl::ProcessSession()));
  /* What CreateProcess sets for each child is never inherited. */
  std::erase_if(env, [](const std::string &e) {
    return e.compare(0, 11, "PL_EXIT_FD=") == 0 || e.compare(0, 16, "PL_COMMAND_LINE=") == 0;
  });
  return env;
}

}  // namespace

PLAPI BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                                 LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation) {
  (void)lpCurrentDirectory;
  if ((!lpApplicationName && !lpCommandLine) || !lpStartupInfo || !lpProcessInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pl::StoreAttach()) {
    return FALSE;
  }
  std::u16string cmd = lpCommandLine ? std::u16string(pl::U16View(lpCommandLine))
                                     : u"\"" + std::u16string(pl::U16View(lpApplicationName)) + u"\"";
  std::u16string program = lpApplicationName ? std::u16string(pl::U16View(lpApplicationName)) : FirstToken(cmd);
  std::string host;
  /* The first token of a command line gets ".exe" when it has no
   * extension; an application name is taken as it stands, as Windows
   * takes it. */
  DWORD err = FindProgram(program, lpApplicationName == nullptr, &host);
  if (err) {
    SetLastError(err);
    return FALSE;
  }
  std::vector<std::string> args = SplitCommandLine(cmd);
  if (args.empty()) {
    args.push_back(pl::Utf16ToUtf8(program));
  }
  std::vector<std::string> env = ChildEnvironment(lpEnvironment, (dwCreationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  env.push_back("PL_COMMAND_LINE=" + pl::Utf16ToUtf8(cmd));
  int fds[2];
  if (osPipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  env.push_back("PL_EXIT_FD=" + std::to_string(fds[1]));
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], fds[1]);  /* kept open across exec */
  pid_t pid = 0;
  int rc = osPosixSpawn(&pid, host.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  osClose(fds[1]);
  if (rc != 0) {
    osClose(fds[0]);
    SetLastError(rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto proc = std::make_shared<ProcessObject>();
  proc->pid = static_cast<uint32_t>(pid);
  auto mainThread = std::make_shared<pl::ThreadObject>();
  mainThread->tid = static_cast<uint32_t>(pid);
  std::thread(Reap, proc, mainThread, fds[0]).detach();
  lpProcessInformation->hProcess = pl::NewHandle(proc);
  lpProcessInformation->hThread = pl::NewHandle(mainThread);
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

PLAPI BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES pa,
                                 LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD dwCreationFlags, LPVOID lpEnvironment,
                                 LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                 LPPROCESS_INFORMATION lpProcessInformation) {
  std::u16string app = pl::AnsiToWide(lpApplicationName), cmd = pl::AnsiToWide(lpCommandLine),
                 dir = pl::AnsiToWide(lpCurrentDirectory);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  if (lpStartupInfo) {
    si.dwFlags = lpStartupInfo->dwFlags;
    si.wShowWindow = lpStartupInfo->wShowWindow;
  }
  return CreateProcessW(lpApplicationName ? app.c_str() : nullptr, lpCommandLine ? cmd.data() : nullptr, pa, ta,
                        inherit, dwCreationFlags, lpEnvironment, lpCurrentDirectory ? dir.c_str() : nullptr,
                        lpStartupInfo ? &si : nullptr, lpProcessInformation);
}

PLAPI BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == kCurrentProcess) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto p = pl::HandleObjectAs<ProcessObject>(hProcess, pl::ObjKind::Process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  pl::StoreGuard g;
  *lpExitCode = p->ended ? p->exitCode : STILL_ACTIVE;
  return TRUE;
}

PLAPI void WINAPI ExitProcess(UINT uExitCode) {
  ReportExitCode(uExitCode);
  exit(static_cast<int>(uExitCode & 0xFF));
}

PLAPI BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess != kCurrentProcess) {
    SetLastError(pl::HandleObjectAs<ProcessObject>(hProcess, pl::ObjKind::Process) ? ERROR_ACCESS_DENIED
                                                                                  : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ReportExitCode(uExitCode);
  _exit(static_cast<int>(uExitCode & 0xFF));
}

PLAPI HANDLE WINAPI OpenJobObjectW(DWORD, BOOL, LPCWSTR lpName) {
  SetLastError(lpName ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
  return nullptr;
}

PLAPI HANDLE WINAPI OpenJobObjectA(DWORD, BOOL, LPCSTR lpName) {
  SetLastError(lpName ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
  return nullptr;
}

PLAPI BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId) {
  if (!pSessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwProcessId == pl::CurrentPid() || dwProcessId == 0) {
    *pSessionId = pl::ProcessSession();
    return TRUE;
  }
  if (!pl::StoreAttach()) {
    return FALSE;
  }
  DWORD s = pl::SessionOfProcess(dwProcessId);
  if (s == 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pSessionId = s;
  return TRUE;
}
