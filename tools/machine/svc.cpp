/*
 * svc.cpp - `machine svc`: the service control manager of a machine root.
 *
 *   machine svc boot                 start the manager and the automatic
 *                                    services
 *   machine svc shutdown             stop every service, end the manager
 *   machine svc start NAME [ARG]...  start a service with arguments
 *   machine svc stop NAME            send SERVICE_CONTROL_STOP
 *   machine svc query NAME           state, exit codes, check point, wait hint
 *   machine svc list                 every service with its state
 *   machine svc power EVENT          query-suspend | query-suspend-failed |
 *                                    resume, to services accepting power
 *                                    events; prints each handler's answer
 *
 * Exit code 0 on success, 1 with the Win32 error, its text and the next
 * step on stderr otherwise, 2 for bad usage.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "pl/scm.h"
#include "pl/utf.h"
#include "tool_error.h"
#include "windows.h"

namespace {

int SvcUsage() {
  fprintf(stderr,
          "usage: machine svc boot | shutdown | list\n"
          "       machine svc start NAME [ARG]... | stop NAME | query NAME\n"
          "       machine svc power query-suspend | query-suspend-failed | resume\n"
          "exit code: 0 done, 1 a call failed, 2 a usage error\n");
  return tool::kExitUsage;
}

/* Next steps of the service manager's errors (%s: the service). */
const tool::Hint kHints[] = {
    {RPC_S_SERVER_UNAVAILABLE, "the service manager is not running in this root; run machine svc boot"},
    {ERROR_SERVICE_DOES_NOT_EXIST, "no service named %s"},
    {ERROR_SERVICE_ALREADY_RUNNING, "%s runs already"},
    {ERROR_SERVICE_NOT_ACTIVE, "%s is not running"},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "%s is marked for deletion; it goes once it has stopped"},
    {ERROR_DEPENDENT_SERVICES_RUNNING, "stop the services that depend on %s first"},
    {ERROR_SERVICE_DISABLED, "%s is disabled"},
    {ERROR_INVALID_SERVICE_CONTROL, "%s does not accept that control now"},
};

int Failed(const std::string &what, DWORD err, const std::string &service = "") {
  return tool::Fail("machine svc", what, err, kHints, service.empty() ? std::string("the service manager") : service);
}

const char *StateName(DWORD s) {
  static const char *const names[] = {"?", "STOPPED", "START_PENDING", "STOP_PENDING", "RUNNING",
                                      "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return s < sizeof names / sizeof names[0] ? names[s] : "?";
}

void PrintStatus(const std::string &name, const SERVICE_STATUS &st) {
  printf("%s: %s, exit code %u, service exit code %u, check point %u, wait hint %u, accepts 0x%x\n", name.c_str(),
         StateName(st.dwCurrentState), static_cast<unsigned>(st.dwWin32ExitCode),
         static_cast<unsigned>(st.dwServiceSpecificExitCode), static_cast<unsigned>(st.dwCheckPoint),
         static_cast<unsigned>(st.dwWaitHint), static_cast<unsigned>(st.dwControlsAccepted));
}

/* Opens service name with access; NULL after printing the failure. */
SC_HANDLE Open(const std::string &name, DWORD access, SC_HANDLE *manager) {
  *manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!*manager) {
    Failed("cannot reach the service manager", GetLastError());
    return nullptr;
  }
  SC_HANDLE s = OpenServiceA(*manager, name.c_str(), access);
  if (!s) {
    Failed("cannot open " + name, GetLastError(), name);
    CloseServiceHandle(*manager);
  }
  return s;
}

}  // namespace

int SvcCommand(const std::vector<std::string> &args) {
  if (args.size() < 2) {
    return SvcUsage();
  }
  const std::string &c = args[1];
  if (c == "boot" && args.size() == 2) {
    DWORD err = pl::scm::BootMachine();
    return err ? Failed("boot", err) : 0;
  }
  if (c == "shutdown" && args.size() == 2) {
    DWORD err = pl::scm::ShutdownMachine();
    return err ? Failed("shutdown", err) : 0;
  }
  if (c == "list" && args.size() == 2) {
    std::vector<pl::scm::ServiceLine> lines;
    DWORD err = pl::scm::ListAllServices(&lines);
    if (err) {
      return Failed("cannot list the services", err);
    }
    for (const auto &l : lines) {
      printf("%-24s %-14s %s\n", pl::Utf16ToUtf8(l.name).c_str(), StateName(l.status.dwCurrentState),
             pl::Utf16ToUtf8(l.displayName).c_str());
    }
    return 0;
  }
  if (c == "power" && args.size() == 3) {
    const struct {
      const char *word;
      DWORD event;
    } events[] = {{"query-suspend", PBT_APMQUERYSUSPEND},
                  {"query-suspend-failed", PBT_APMQUERYSUSPENDFAILED},
                  {"resume", PBT_APMRESUMESUSPEND}};
    for (const auto &e : events) {
      if (args[2] == e.word) {
        std::vector<std::pair<std::u16string, DWORD>> answers;
        DWORD err = pl::scm::SendPowerEvent(e.event, &answers);
        if (err) {
          return Failed("power", err);
        }
        for (const auto &a : answers) {
          printf("%s: 0x%08X%s\n", pl::Utf16ToUtf8(a.first).c_str(), static_cast<unsigned>(a.second),
                 a.second == BROADCAST_QUERY_DENY ? " (denied)" : "");
        }
        return 0;
      }
    }
    return SvcUsage();
  }
  if ((c == "start" && args.size() >= 3) || ((c == "stop" || c == "query") && args.size() == 3)) {
    DWORD access = c == "start" ? SERVICE_START : c == "stop" ? SERVICE_STOP : SERVICE_QUERY_STATUS;
    SC_HANDLE m = nullptr;
    SC_HANDLE s = Open(args[2], access, &m);
    if (!s) {
      return 1;
    }
    int rc = 0;
    SERVICE_STATUS st{};
    if (c == "start") {
      std::vector<LPCSTR> argv;
      for (size_t i = 3; i < args.size(); ++i) argv.push_back(args[i].c_str());
      if (!StartServiceA(s, static_cast<DWORD>(argv.size()), argv.empty() ? nullptr : argv.data())) {
        rc = Failed("cannot start " + args[2], GetLastError(), args[2]);
      }
    } else if (c == "stop") {
      if (!ControlService(s, SERVICE_CONTROL_STOP, &st)) {
        rc = Failed("cannot stop " + args[2], GetLastError(), args[2]);
      } else {
        PrintStatus(args[2], st);
      }
    } else if (!QueryServiceStatus(s, &st)) {
      rc = Failed("cannot query " + args[2], GetLastError(), args[2]);
    } else {
      PrintStatus(args[2], st);
    }
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    return rc;
  }
  return SvcUsage();
}
