/*
 * testsvc.cpp - a scriptable service for tests (not a deliverable).
 *
 *   testsvc install NAME [--group G] [--auto] [--unquoted] [--hang] [DEP]...
 *                          CreateService with this program's own path,
 *                          quoted and followed by "service NAME" (and
 *                          "hang" with --hang), or with --unquoted the
 *                          path alone; DEP: a service or "+Group"
 *   testsvc remove NAME    DeleteService
 *   testsvc service NAME [hang]
 *                          run as service NAME (hang: never reach the
 *                          dispatcher); when the dispatcher fails (from a
 *                          console: 1063) prints "dispatcher: error N" and
 *                          exits with 1
 *   testsvc                as `service NAME` for the service the manager
 *                          names in the environment (an ImagePath without
 *                          arguments)
 *
 * Start arguments (StartService) script the service:
 *   start-pending=MS  stay START_PENDING so long (check points rise)
 *   stop-pending=MS   stay STOP_PENDING so long after a stop
 *   hint=MS           the wait hint of pending reports
 *   refuse-stop       never accept SERVICE_CONTROL_STOP
 *   crash             end the process while running, without reporting
 *   deny-suspend      answer PBT_APMQUERYSUSPEND with BROADCAST_QUERY_DENY
 * Each start appends "NAME session=S ARG..." to the file
 * $PL_MACHINE_ROOT/testsvc.log (S: the process's logon session).
 */
#include <stdio.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "pl/utf.h"
#include "windows.h"

namespace {

std::u16string g_name;                 /* the service's name            */
SERVICE_STATUS_HANDLE g_status;        /* its status handle             */
SERVICE_STATUS g_st{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
std::mutex g_mu;                       /* guards g_st and g_stop        */
std::condition_variable g_cv;          /* g_stop set                    */
bool g_stop = false;                   /* a stop was asked              */
bool g_denySuspend = false;            /* deny the suspend query        */
DWORD g_hint = 0;                      /* wait hint of pending reports  */

void Report(DWORD state, DWORD accepts) {
  std::lock_guard<std::mutex> g(g_mu);
  g_st.dwCurrentState = state;
  g_st.dwControlsAccepted = accepts;
  bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  g_st.dwCheckPoint = pending ? g_st.dwCheckPoint + 1 : 0;
  g_st.dwWaitHint = pending ? g_hint : 0;
  SetServiceStatus(g_status, &g_st);
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING, 0);
    std::lock_guard<std::mutex> g(g_mu);
    g_stop = true;
    g_cv.notify_all();
    return NO_ERROR;
  }
  if (control == SERVICE_CONTROL_POWEREVENT && eventType == PBT_APMQUERYSUSPEND) {
    return g_denySuspend ? BROADCAST_QUERY_DENY : NO_ERROR;
  }
  return NO_ERROR;
}

/* The value of "key=MS" among the arguments, or 0. */
DWORD Number(const std::vector<std::string> &args, const std::string &key) {
  for (const auto &a : args) {
    if (a.rfind(key + "=", 0) == 0) return static_cast<DWORD>(std::strtoul(a.c_str() + key.size() + 1, nullptr, 10));
  }
  return 0;
}

bool Has(const std::vector<std::string> &args, const std::string &word) {
  for (const auto &a : args) {
    if (a == word) return true;
  }
  return false;
}

void WINAPI ServiceMain(DWORD argc, LPWSTR *argv) {
  std::vector<std::string> args;
  for (DWORD i = 1; i < argc; ++i) args.push_back(pl::Utf16ToUtf8(pl::U16View(argv[i])));
  if (const char *root = std::getenv("PL_MACHINE_ROOT")) {
    std::ofstream log(std::string(root) + "/testsvc.log", std::ios::app);
    DWORD session = 99;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    log << pl::Utf16ToUtf8(pl::U16View(argv[0])) << " session=" << session;
    for (const auto &a : args) log << " " << a;
    log << "\n";
  }
  g_status = RegisterServiceCtrlHandlerExW(argv[0], Handler, nullptr);
  if (!g_status) {
    return;
  }
  g_hint = Number(args, "hint");
  g_denySuspend = Has(args, "deny-suspend");
  DWORD startPending = Number(args, "start-pending"), stopPending = Number(args, "stop-pending");
  Report(SERVICE_START_PENDING, 0);
  for (DWORD waited = 0; waited < startPending; waited += 50) {
    Sleep(50);
    Report(SERVICE_START_PENDING, 0);
  }
  DWORD accepts = SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT;
  if (!Has(args, "refuse-stop")) accepts |= SERVICE_ACCEPT_STOP;
  Report(SERVICE_RUNNING, accepts);
  if (Has(args, "crash")) {
    std::_Exit(3);
  }
  {
    std::unique_lock<std::mutex> lk(g_mu);
    g_cv.wait(lk, [] { return g_stop; });
  }
  for (DWORD waited = 0; waited < stopPending; waited += 50) {
    Sleep(50);
    Report(SERVICE_STOP_PENDING, 0);
  }
  Report(SERVICE_STOPPED, 0);
}

int Install(const std::vector<std::string> &a) {
  std::string name = a[2], group;
  bool autoStart = false, unquoted = false, hang = false;
  std::u16string deps;
  for (size_t i = 3; i < a.size(); ++i) {
    if (a[i] == "--group" && i + 1 < a.size()) group = a[++i];
    else if (a[i] == "--auto") autoStart = true;
    else if (a[i] == "--unquoted") unquoted = true;
    else if (a[i] == "--hang") hang = true;
    else deps += pl::Utf8ToUtf16(a[i]) + u'\0';
  }
  deps += u'\0';
  WCHAR self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path(self, n);
  std::u16string image = unquoted ? path : u"\"" + path + u"\" service " + pl::Utf8ToUtf16(name) + (hang ? u" hang" : u"");
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!m) return static_cast<int>(GetLastError());
  std::u16string wname = pl::Utf8ToUtf16(name), wgroup = pl::Utf8ToUtf16(group);
  SC_HANDLE s = CreateServiceW(m, wname.c_str(), wname.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               autoStart ? SERVICE_AUTO_START : SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                               image.c_str(), group.empty() ? nullptr : wgroup.c_str(), nullptr, deps.c_str(),
                               nullptr, nullptr);
  DWORD err = s ? 0 : GetLastError();
  if (s) CloseServiceHandle(s);
  CloseServiceHandle(m);
  return static_cast<int>(err);
}

int Remove(const std::string &name) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!m) return static_cast<int>(GetLastError());
  SC_HANDLE s = OpenServiceA(m, name.c_str(), DELETE);
  DWORD err = s && DeleteService(s) ? 0 : GetLastError();
  if (s) CloseServiceHandle(s);
  CloseServiceHandle(m);
  return static_cast<int>(err);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> a(argv, argv + argc);
  WCHAR started[256];
  DWORD n = GetEnvironmentVariableW(u"PL_SCM_SERVICE", started, 256);
  if (a.size() == 1 && n > 0 && n < 256) {
    a = {a[0], "service", pl::Utf16ToUtf8(std::u16string(started, n))};
  }
  if (a.size() >= 3 && a[1] == "install") return Install(a);
  if (a.size() == 3 && a[1] == "remove") return Remove(a[2]);
  if (a.size() >= 3 && a[1] == "service") {
    if (a.size() == 4 && a[3] == "hang") {
      for (;;) Sleep(1000);
    }
    g_name = pl::Utf8ToUtf16(a[2]);
    SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
      printf("dispatcher: error %u\n", static_cast<unsigned>(GetLastError()));
      return 1;
    }
    return 0;
  }
  return 2;
}
