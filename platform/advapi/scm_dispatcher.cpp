/*
 * scm_dispatcher.cpp - the service side: the dispatcher, the control
 * handlers and the status reports (advapi/service.h).
 *
 * The manager starts a service process with the variable PL_SCM_SERVICE
 * naming its service.  StartServiceCtrlDispatcher connects to the manager (which
 * knows the process by its peer credentials), receives the start
 * arguments, runs ServiceMain on a thread of its own and then serves the
 * controls the manager sends over the same connection, one after the
 * other, on the calling thread.  It returns once the service reported
 * SERVICE_STOPPED.  Status reports go over a second connection, so a
 * report made inside a handler never waits for the handler's own reply.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "kernel32.h"
#include "pl/codepage.h"
#include "pl/environment.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "scm_internal.h"
#include "scm_wire.h"

namespace {

pl::SysCall g_sys[] = {
    {"pipe2", (void *)&::pipe2, nullptr},
    {"poll", (void *)&::poll, nullptr},
    {"write", (void *)&::write, nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osPipe2 ((int (*)(int *, int))g_sys[0].current)
#define osPoll ((int (*)(struct pollfd *, nfds_t, int))g_sys[1].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[2].current)
#define osClose ((int (*)(int))g_sys[3].current)

/* The one service of this process. */
struct ServiceState {
  std::mutex mu;                         /* guards what follows             */
  std::u16string name;                   /* the service's name              */
  LPHANDLER_FUNCTION handler = nullptr;  /* RegisterServiceCtrlHandler      */
  LPHANDLER_FUNCTION_EX handlerEx = nullptr; /* ...Ex                       */
  void *context = nullptr;               /* ...Ex's context                 */
  int statusFd = -1;                     /* connection for status reports   */
  int wakeFd[2] = {-1, -1};              /* written when STOPPED reported   */
  std::atomic<bool> stopped{false};      /* SERVICE_STOPPED reported        */
  bool dispatching = false;              /* the dispatcher runs             */
};

ServiceState g_state;

/* The status handle: the one service's state. */
SERVICE_STATUS_HANDLE StatusHandle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(&g_state); }

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

/* Runs the dispatcher for the table's entries, ServiceMain given as
 * calls the entry with the arguments (an A or W main). */
template <class Entry, class Run>
BOOL Dispatch(const Entry *table, Run runMain) {
  if (!table || !table[0].lpServiceName) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::u16string started;
  if (!pl::EnvironmentValue(pl::scm::kServiceVariable, &started) || started.empty()) {
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  {
    std::lock_guard<std::mutex> g(g_state.mu);
    if (g_state.dispatching) {
      return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
    g_state.dispatching = true;
  }
  DWORD err = 0;
  int fd = pl::scm::ConnectManager(&err);
  if (fd < 0) {
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  pl::scm::Reader r("");
  err = pl::scm::Call(fd, pl::scm::Writer().U32(pl::scm::kConnect), &r);
  std::u16string name = r.Text();
  std::vector<std::u16string> args = r.List();
  if (err || !r.Done()) {
    pl::scm::CloseSocket(fd);
    return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  const Entry *entry = nullptr;
  for (const Entry *e = table; e->lpServiceName; ++e) {
    std::u16string n;
    if constexpr (sizeof(*e->lpServiceName) == 1) {
      n = pl::AnsiToWide(e->lpServiceName);
    } else {
      n = pl::U16View(e->lpServiceName);
    }
    if (pl::scm::NameKey(n) == pl::scm::NameKey(name)) {
      entry = e;
    }
  }
  if (!entry || !entry->lpServiceProc) {
    pl::scm::CloseSocket(fd);
    return Fail(ERROR_SERVICE_NOT_IN_EXE);
  }
  {
    std::lock_guard<std::mutex> g(g_state.mu);
    g_state.name = name;
    g_state.statusFd = pl::scm::ConnectManager(&err);
    osPipe2(g_state.wakeFd, O_CLOEXEC);
  }
  args.insert(args.begin(), name);
  std::thread(runMain, entry->lpServiceProc, args).detach();
  /* Controls, one at a time, until the service has stopped. */
  while (!g_state.stopped) {
    struct pollfd pf[2] = {{fd, POLLIN, 0}, {g_state.wakeFd[0], POLLIN, 0}};
    int n = osPoll(pf, 2, -1);
    if (n < 0) {
      continue;
    }
    if (pf[1].revents || g_state.stopped) {
      break;
    }
    std::string body;
    if (!pl::scm::ReceiveFrame(fd, &body)) {
      break; /* the manager went away */
    }
    pl::scm::Reader c(body);
    DWORD control = c.U32(), eventType = c.U32();
    c.Text();
    DWORD result = 0;
    LPHANDLER_FUNCTION h;
    LPHANDLER_FUNCTION_EX hx;
    void *ctx;
    {
      std::lock_guard<std::mutex> g(g_state.mu);
      h = g_state.handler;
      hx = g_state.handlerEx;
      ctx = g_state.context;
    }
    if (hx) {
      result = hx(control, eventType, nullptr, ctx);
    } else if (h) {
      h(control);
    } else {
      result = ERROR_CALL_NOT_IMPLEMENTED;
    }
    if (!pl::scm::SendFrame(fd, pl::scm::Writer().U32(result).b)) {
      break;
    }
  }
  pl::scm::CloseSocket(fd);
  return g_state.stopped ? TRUE : Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

/* Registers a handler for the service being dispatched. */
SERVICE_STATUS_HANDLE Register(const std::u16string &name, LPHANDLER_FUNCTION h, LPHANDLER_FUNCTION_EX hx,
                               void *ctx) {
  if (!h && !hx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(g_state.mu);
  if (!g_state.dispatching || g_state.name.empty() || pl::scm::NameKey(name) != pl::scm::NameKey(g_state.name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  g_state.handler = h;
  g_state.handlerEx = hx;
  g_state.context = ctx;
  return StatusHandle();
}

std::u16string W(LPCSTR s) { return s ? pl::AnsiToWide(s) : std::u16string(); }
std::u16string W(LPCWSTR s) { return s ? std::u16string(pl::U16View(s)) : std::u16string(); }

}  // namespace

PLAPI BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *lpServiceStartTable) {
  return Dispatch(lpServiceStartTable, [](LPSERVICE_MAIN_FUNCTIONW main, std::vector<std::u16string> args) {
    std::vector<LPWSTR> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    main(static_cast<DWORD>(args.size()), argv.data());
  });
}

PLAPI BOOL WINAPI StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA *lpServiceStartTable) {
  return Dispatch(lpServiceStartTable, [](LPSERVICE_MAIN_FUNCTIONA main, std::vector<std::u16string> args) {
    std::vector<std::string> a8;
    for (auto &a : args) a8.push_back(pl::WideToAnsi(a));
    std::vector<LPSTR> argv;
    for (auto &a : a8) argv.push_back(a.data());
    argv.push_back(nullptr);
    main(static_cast<DWORD>(a8.size()), argv.data());
  });
}

PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerW(LPCWSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc) {
  return Register(W(lpServiceName), lpHandlerProc, nullptr, nullptr);
}

PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerA(LPCSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc) {
  return Register(W(lpServiceName), lpHandlerProc, nullptr, nullptr);
}

PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName,
                                                                 LPHANDLER_FUNCTION_EX lpHandlerProc, LPVOID lpContext) {
  return Register(W(lpServiceName), nullptr, lpHandlerProc, lpContext);
}

PLAPI SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExA(LPCSTR lpServiceName, LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                                 LPVOID lpContext) {
  return Register(W(lpServiceName), nullptr, lpHandlerProc, lpContext);
}

PLAPI BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  if (hServiceStatus != StatusHandle()) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  if (!lpServiceStatus) {
    return Fail(ERROR_INVALID_ADDRESS);
  }
  std::lock_guard<std::mutex> g(g_state.mu);
  if (g_state.statusFd < 0) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  pl::scm::Reader r("");
  DWORD err = pl::scm::Call(g_state.statusFd,
                            pl::scm::Writer().U32(pl::scm::kSetStatus).Text(g_state.name).Status(*lpServiceStatus), &r);
  if (err) {
    return Fail(err);
  }
  if (lpServiceStatus->dwCurrentState == SERVICE_STOPPED && !g_state.stopped) {
    g_state.stopped = true;
    char one = 1;
    osWrite(g_state.wakeFd[1], &one, 1);
  }
  return TRUE;
}
