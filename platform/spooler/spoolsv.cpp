/*
 * spoolsv.cpp - the spooler service program ("Spooler").
 *
 * Without arguments it is the service: it connects to the service control
 * manager, binds this process's spooler client straight to the core (the
 * monitors and drivers it loads call back into the API here), starts the
 * RPC server and reports RUNNING once the endpoint listens.  On stop (or
 * shutdown) it reports STOP_PENDING with its wait hint and stops the
 * server within it (service.h); when a call had to be abandoned at the
 * deadline, the process ends at once after reporting STOPPED.
 *
 *   spoolsv -install   registers the service (auto-start, LocalSystem, group SpoolerGroup)
 *   spoolsv -remove    deletes it (a running service goes once it stops)
 *
 * Each command says in one line what it did or why it failed.  Started
 * without arguments from a console (no service manager started it), it
 * says so in one line.  Exit code: 0 done (or already so), 1 failed (an
 * exit code holds 8 bits, too few for the Win32 error, which is printed),
 * 2 a usage error; run by the service manager, the service's Win32 exit
 * code.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "advapi/service.h"
#include "kernel32.h"
#include "pl/spoolhook.h"
#include "service.h"
#include "tool_error.h"
#include "winerror.h"

namespace {

/* The service's name and display name. */
constexpr const char16_t *kServiceName = u"Spooler";
constexpr const char16_t *kDisplayName = u"Print Spooler";
/* Where the program is installed. */
constexpr const char16_t *kImagePath = u"C:\\Windows\\System32\\spoolsv.exe";
/* Wait hints: starting (loading monitors) and stopping (ms). */
constexpr DWORD kStartHintMs = 10000;
constexpr DWORD kStopHintMs = 20000;
/* Part of the stop hint kept back for the last report. */
constexpr DWORD kStopMarginMs = 1000;

SERVICE_STATUS_HANDLE g_statusHandle = nullptr; /* from the handler registration */
SERVICE_STATUS g_status{};                      /* what the manager was told     */
HANDLE g_stopEvent = nullptr;                   /* set by the control handler    */

void Report(DWORD state, DWORD exitCode, DWORD waitHint) {
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwWin32ExitCode = exitCode;
  g_status.dwWaitHint = waitHint;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  g_status.dwCheckPoint = (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
                              ? g_status.dwCheckPoint + 1
                              : 0;
  if (g_statusHandle) {
    SetServiceStatus(g_statusHandle, &g_status);
  }
}

void WINAPI Handler(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (g_status.dwCurrentState == SERVICE_RUNNING) {
        Report(SERVICE_STOP_PENDING, ERROR_SUCCESS, kStopHintMs);
        SetEvent(g_stopEvent);
      }
      break;
    case SERVICE_CONTROL_INTERROGATE:
      Report(g_status.dwCurrentState, g_status.dwWin32ExitCode, g_status.dwWaitHint);
      break;
    default:
      break;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR *) {
  g_statusHandle = RegisterServiceCtrlHandlerW(kServiceName, &Handler);
  if (!g_statusHandle) {
    return;
  }
  g_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_START_PENDING, ERROR_SUCCESS, kStartHintMs);
  pl::SpoolerUseInProcess();
  DWORD e = g_stopEvent ? spool::StartSpoolServer() : GetLastError();
  if (e != ERROR_SUCCESS) {
    Report(SERVICE_STOPPED, e, 0);
    return;
  }
  Report(SERVICE_RUNNING, ERROR_SUCCESS, 0);
  WaitForSingleObject(g_stopEvent, INFINITE);
  const bool clean = spool::StopSpoolServer(kStopHintMs - kStopMarginMs);
  Report(SERVICE_STOPPED, ERROR_SUCCESS, 0);
  if (!clean) {
    /* A call abandoned at the deadline may still be inside a module: the
     * process ends here, without running anything more of its own. */
    TerminateProcess(GetCurrentProcess(), 0);
  }
}

/* Next steps of the commands' errors. */
const tool::Hint kHints[] = {
    {RPC_S_SERVER_UNAVAILABLE, "the service manager is not running in this root; run machine svc boot"},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
     "it runs as the service Spooler: install it with spoolsv -install and start it with machine svc start Spooler"},
};

/* -install / -remove. */
int Command(const char *arg) {
  const bool install = std::strcmp(arg, "-install") == 0, remove = std::strcmp(arg, "-remove") == 0;
  if (!install && !remove) {
    std::fprintf(stderr,
                 "usage: spoolsv [-install | -remove]\n"
                 "exit code: 0 done, 1 failed, 2 a usage error\n");
    return tool::kExitUsage;
  }
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) {
    return tool::Fail("spoolsv", install ? "cannot install the Spooler service" : "cannot remove the Spooler service",
                      GetLastError(), kHints);
  }
  DWORD e = ERROR_SUCCESS;
  if (install) {
    SC_HANDLE s = CreateServiceW(scm, kServiceName, kDisplayName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, kImagePath, u"SpoolerGroup", nullptr,
                                 nullptr, u"LocalSystem", nullptr);
    e = s ? ERROR_SUCCESS : GetLastError();
    if (s) {
      CloseServiceHandle(s);
    }
  } else {
    SC_HANDLE s = OpenServiceW(scm, kServiceName, DELETE);
    e = s && DeleteService(s) ? ERROR_SUCCESS : GetLastError();
    if (s) {
      CloseServiceHandle(s);
    }
  }
  CloseServiceHandle(scm);
  if (e == ERROR_SUCCESS) {
    std::printf("spoolsv: the Spooler service is %s\n", install ? "installed" : "removed");
    return tool::kExitOk;
  }
  if ((install && e == ERROR_SERVICE_EXISTS) || (remove && e == ERROR_SERVICE_DOES_NOT_EXIST)) {
    std::printf("spoolsv: the Spooler service is %s already\n", install ? "installed" : "removed");
    return tool::kExitOk;
  }
  if (remove && e == ERROR_SERVICE_MARKED_FOR_DELETE) {
    std::printf("spoolsv: the Spooler service is marked for deletion already; it goes once it has stopped\n");
    return tool::kExitOk;
  }
  return tool::Fail("spoolsv", install ? "cannot install the Spooler service" : "cannot remove the Spooler service",
                    e, kHints);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) {
    return Command(argc == 2 ? argv[1] : "");
  }
  SERVICE_TABLE_ENTRYW table[2] = {{const_cast<LPWSTR>(kServiceName), &ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    return tool::Fail("spoolsv", "not started by the service manager", GetLastError(), kHints);
  }
  return static_cast<int>(g_status.dwWin32ExitCode);
}
