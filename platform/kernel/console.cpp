/*
 * console.cpp - console control handlers (kernel/console.h).
 *
 * The first handler installs signal handlers for SIGINT and SIGQUIT that
 * only write the signal's number to a pipe; a watcher thread reads it and
 * runs the handler chain on a new thread for each event, as Windows does.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel32.h"
#include "pl/syscalls.h"

namespace {

pl::SysCall g_sys[] = {
    {"sigaction", (void *)&::sigaction, nullptr},
    {"pipe2", (void *)&::pipe2, nullptr},
    {"read", (void *)&::read, nullptr},
    {"write", (void *)&::write, nullptr},
    {"raise", (void *)&::raise, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSigaction ((int (*)(int, const struct sigaction *, struct sigaction *))g_sys[0].current)
#define osPipe2 ((int (*)(int *, int))g_sys[1].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[2].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[3].current)
#define osRaise ((int (*)(int))g_sys[4].current)

std::mutex g_mu;                          /* guards what follows           */
std::vector<PHANDLER_ROUTINE> g_handlers; /* in the order added            */
bool g_ignoreCtrlC = false;               /* SetConsoleCtrlHandler(NULL, TRUE) */
bool g_installed = false;                 /* signal handlers in place      */
int g_pipe[2] = {-1, -1};                 /* signal numbers, handler->watcher */

void OnSignal(int sig) {
  unsigned char b = static_cast<unsigned char>(sig);
  int saved = errno;
  (void)!osWrite(g_pipe[1], &b, 1);
  errno = saved;
}

/* Runs the chain for one event; the default ends the process. */
void RunChain(int sig) {
  DWORD event = sig == SIGQUIT ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  std::vector<PHANDLER_ROUTINE> chain;
  {
    std::lock_guard<std::mutex> g(g_mu);
    if (event == CTRL_C_EVENT && g_ignoreCtrlC) {
      return;
    }
    chain.assign(g_handlers.rbegin(), g_handlers.rend());
  }
  for (PHANDLER_ROUTINE h : chain) {
    if (h(event)) {
      return;
    }
  }
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  osSigaction(sig, &dfl, nullptr);
  osRaise(sig);
}

void Watch() {
  for (;;) {
    unsigned char b;
    ssize_t n = osRead(g_pipe[0], &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::thread(RunChain, static_cast<int>(b)).detach();
  }
}

/* Installs the signal handlers once; false with the error set. */
bool Install() {
  if (g_installed) return true;
  if (osPipe2(g_pipe, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return false;
  }
  std::thread(Watch).detach();
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  osSigaction(SIGINT, &sa, nullptr);
  osSigaction(SIGQUIT, &sa, nullptr);
  g_installed = true;
  return true;
}

}  // namespace

PLAPI BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  std::lock_guard<std::mutex> g(g_mu);
  if (!HandlerRoutine) {
    g_ignoreCtrlC = Add != FALSE;
    return Install() ? TRUE : FALSE;
  }
  if (Add) {
    g_handlers.push_back(HandlerRoutine);
    return Install() ? TRUE : FALSE;
  }
  auto it = std::find(g_handlers.rbegin(), g_handlers.rend(), HandlerRoutine);
  if (it == g_handlers.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_handlers.erase(std::next(it).base());
  return TRUE;
}
