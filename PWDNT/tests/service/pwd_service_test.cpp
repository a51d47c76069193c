/*
 * pwd_service_test.cpp - PSTATWCH as the service QVSVJPPWD under the
 * machine's service control manager, with the status database service
 * and the Spooler service (spoolsv) in a fresh root: the switches, the
 * registration, the start up to the ready event, the printers' owner,
 * the stop and a restart seen by a client that keeps both events open,
 * a printer added while it runs, what an unprivileged process may do
 * with the watcher's events, and the announcements of printer list
 * changes to the two listeners of a user logon session: the event
 * "Global\QVSVJPPWD:ADD_DEL_PRN_TSE" of the session's responder, or,
 * when it is missing, the posts to the provider's and the printer list's
 * windows (the watcher in debug mode in that session, since a service
 * sees no interactive window).
 */
#include <cstring>
#include <filesystem>

#include "child.h"
#include "fixture.h"
#include "kill.h"
#include "pl/path.h"
#include "pl/scm.h"
#include "pl/utf.h"
#include "service_wait.h"

namespace {

using namespace srmtest;

constexpr const char *kExe = "C:\\Program Files\\Statvane\\PSTATWCH.EXE";
constexpr const char *kReady = "Global\\QVSVJPPWD:INITIALIZED";
constexpr const char *kStop = "Global\\QVSVJPPSP_STOP";
constexpr const char *kChangeGroup = "Global\\QVSVJPPUC:ChangeGroupPrinter";
constexpr const char *kTse = "Global\\QVSVJPPWD:ADD_DEL_PRN_TSE";
/* Handshakes between a test and its listener child (same logon session). */
constexpr const char *kListening = "pwd.test.listening"; /* the child listens     */
constexpr const char *kHeard = "pwd.test.heard";         /* the first news came   */
constexpr UINT kProviderMsg = WM_USER + 3;   /* 1027: to QVSVJPPSPWndClass  */
constexpr UINT kListMsg = WM_USER + 100;     /* 1124: to QVSVJPRPWndClass   */

/* Runs PSTATWCH.EXE with a command line tail; its exit code. */
int Watcher(const std::string &tail) {
  std::string line = std::string("\"") + kExe + "\" " + tail;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(kExe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  DWORD code = static_cast<DWORD>(-2);
  if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

std::string ServiceKey() { return "SYSTEM\\CurrentControlSet\\Services\\QVSVJPPWD"; }

bool Installed() {
  HKEY k = nullptr;
  const bool there = RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey().c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS;
  if (there) {
    RegCloseKey(k);
  }
  return there;
}

std::vector<BYTE> ConfigValue(const char *name, DWORD *type) {
  HKEY k = nullptr;
  std::vector<BYTE> v(1024);
  DWORD len = static_cast<DWORD>(v.size());
  *type = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS ||
      RegQueryValueExA(k, name, nullptr, type, v.data(), &len) != ERROR_SUCCESS) {
    len = 0;
  }
  if (k) {
    RegCloseKey(k);
  }
  v.resize(len);
  return v;
}

/* Sends control to QVSVJPPWD (0: start) and waits for state. */
DWORD Control(DWORD control, DWORD state) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = m ? OpenServiceA(m, "QVSVJPPWD", SERVICE_ALL_ACCESS) : nullptr;
  SERVICE_STATUS st{};
  if (s) {
    if (control) {
      ControlService(s, control, &st);
    } else {
      StartServiceA(s, 0, nullptr);
    }
  }
  const DWORD got = s ? pl::test::WaitServiceState(s, state, 60000).dwCurrentState : 0;
  if (s) {
    CloseServiceHandle(s);
  }
  if (m) {
    CloseServiceHandle(m);
  }
  return got;
}

/* Opens a named event for waiting, once it exists (bounded). */
HANDLE OpenWhenThere(const char *name) {
  for (int i = 0; i < 6000; ++i) {
    if (HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, name)) {
      return e;
    }
    Sleep(10);
  }
  return nullptr;
}

/* Starts PSTATWCH -debug in this logon session; its ready event, set
 * (nullptr when it never became ready). */
HANDLE StartDebugWatcher(pl::test::ChildResult *started) {
  pl::test::ProgramOptions opt;
  opt.wait = false;
  *started = pl::test::RunProgram(pl::test::BinPath("PSTATWCH"), {"-debug"}, opt);
  HANDLE ready = started->pid > 0 ? OpenWhenThere("QVSVJPPWD:INITIALIZED") : nullptr;
  if (ready && WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0) {
    CloseHandle(ready);
    ready = nullptr;
  }
  return ready;
}

/* Installs QVSVJPPWD and starts it; its ready event, set (nullptr when
 * the install, the start or the body failed). */
HANDLE InstallAndStart() {
  if (Watcher("-install") != 0 || Control(0, SERVICE_RUNNING) != static_cast<DWORD>(SERVICE_RUNNING)) {
    return nullptr;
  }
  HANDLE ready = OpenWhenThere(kReady);
  if (ready && WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0) {
    CloseHandle(ready);
    ready = nullptr;
  }
  return ready;
}

class PwdService : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSuite();
    StartServer();
    StartSpoolerService();
    MakeSuiteDriver();
    ClosePrinter(AddPrinter("W1", kSuiteDriver, "LPT1:"));
    ClosePrinter(AddPrinter("W2", kSuiteDriver, "COM1:"));
    PutSuiteProgram("PSTATWCH", "PSTATWCH.EXE");
  }
  void TearDown() override { ShutdownMachine(); }
};

TEST_F(PwdService, SwitchesAndRegistration) {
  EXPECT_EQ(Watcher(""), 0) << "from a console the dispatcher fails; 0";
  EXPECT_EQ(Watcher("something -install"), 0);
  EXPECT_FALSE(Installed()) << "only the first argument counts";
  EXPECT_EQ(Watcher("-INSTALL"), 0);
  ASSERT_TRUE(Installed());
  DWORD type = 0;
  EXPECT_EQ(ConfigValue("Type", &type), (std::vector<BYTE>{0x10, 0, 0, 0})) << "own process, not interactive";
  EXPECT_EQ(ConfigValue("Start", &type), (std::vector<BYTE>{2, 0, 0, 0}));
  const std::vector<BYTE> group = ConfigValue("Group", &type);
  EXPECT_EQ(std::string(group.begin(), group.end()).c_str(), std::string("QVSVJP Printing Service"));
  const std::vector<BYTE> deps = ConfigValue("DependOnService", &type);
  const std::vector<BYTE> groups = ConfigValue("DependOnGroup", &type);
  EXPECT_EQ(std::string(deps.begin(), deps.end()).c_str(), std::string("QVSVJPSDB"));
  EXPECT_EQ(std::string(groups.begin(), groups.end()).c_str(), std::string("SpoolerGroup"));
  const std::vector<BYTE> account = ConfigValue("ObjectName", &type);
  EXPECT_EQ(std::string(account.begin(), account.end()).c_str(), std::string("LocalSystem"));
  EXPECT_EQ(Watcher("/u"), 0);
  EXPECT_FALSE(Installed());
  EXPECT_EQ(Watcher("/i"), 0);
  EXPECT_TRUE(Installed());
  ASSERT_EQ(Control(0, SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(Watcher("-Remove"), 0) << "stops, then deletes";
  EXPECT_FALSE(Installed());
}

TEST_F(PwdService, StartOwnsThePrintersStopSignalsAndRestarts) {
  HANDLE ready = InstallAndStart();
  ASSERT_NE(ready, nullptr);
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, kStop);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
  /* Every printer is owned by the watcher's process. */
  DWORD owner = 0;
  for (const MasterRecord &r : MasterList()) {
    EXPECT_NE(r.owner, 0u) << r.printer;
    EXPECT_NE(r.owner, GetCurrentProcessId()) << r.printer;
    owner = r.owner;
  }
  EXPECT_EQ(MasterList().size(), 2u);
  /* Running: STOP, SHUTDOWN and POWEREVENT accepted; INTERROGATE and
   * the suspend query answered (0: the suspend may go on). */
  {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE svc = m ? OpenServiceA(m, "QVSVJPPWD", SERVICE_ALL_ACCESS) : nullptr;
    ASSERT_NE(svc, nullptr);
    SERVICE_STATUS st{};
    ASSERT_TRUE(QueryServiceStatus(svc, &st));
    EXPECT_EQ(st.dwControlsAccepted, 0x45u);
    EXPECT_EQ(st.dwCheckPoint, 0u);
    EXPECT_TRUE(ControlService(svc, SERVICE_CONTROL_INTERROGATE, &st));
    EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    CloseServiceHandle(svc);
    CloseServiceHandle(m);
    std::vector<std::pair<std::u16string, DWORD>> answers;
    pl::scm::SendPowerEvent(PBT_APMQUERYSUSPEND, &answers);
    bool asked = false;
    for (const auto &[name, answer] : answers) {
      if (name == u"QVSVJPPWD") {
        asked = true;
        EXPECT_EQ(answer, 0u);
      }
    }
    EXPECT_TRUE(asked);
  }
  /* A printer added while the service runs is watched (owned by it). */
  ClosePrinter(AddPrinter("W3", kSuiteDriver, "LPT2:", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  bool added = false;
  for (int i = 0; i < 6000 && !added; ++i) { /* another process works */
    for (const MasterRecord &r : MasterList()) {
      added = added || (r.printer == "W3" && r.owner == owner);
    }
    if (!added) {
      Sleep(10);
    }
  }
  EXPECT_TRUE(added) << "W3 watched by the service";
  /* W3 is bidirectional without the monitor's duty: a suspend would cut
   * its status path, so the query is denied; the failed suspend that
   * follows resumes the ports and the service runs on. */
  {
    std::vector<std::pair<std::u16string, DWORD>> answers;
    pl::scm::SendPowerEvent(PBT_APMQUERYSUSPEND, &answers);
    bool denied = false;
    for (const auto &[name, answer] : answers) {
      denied = denied || (name == u"QVSVJPPWD" && answer == 0x424D5144u);
    }
    EXPECT_TRUE(denied) << "BROADCAST_QUERY_DENY";
    pl::scm::SendPowerEvent(PBT_APMQUERYSUSPENDFAILED, &answers);
    EXPECT_EQ(Control(SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  }
  /* An unprivileged process may wait on the events and set none (the
   * group editor's event needs an administrator too). */
  auto r = pl::test::RunChild("events_as_user", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP, SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0) << "a stop sets QVSVJPPSP_STOP";
  EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT) << "and INITIALIZED is reset";
  /* The client kept both handles: a restart begins with both reset. */
  ASSERT_EQ(Control(0, SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT) << "a new provider is not ended at once";
  for (const MasterRecord &m : MasterList()) {
    EXPECT_NE(m.owner, 0u) << m.printer;
    EXPECT_NE(m.owner, owner) << "the new process owns " << m.printer;
  }
  CloseHandle(ready);
  CloseHandle(stop);
}

TEST_F(PwdService, ARequestManagerWithoutItsExportsEndsTheServiceWithZero) {
  /* Another library in PSTATREQ.DLL's place: it loads, its exports are
   * missing. */
  std::string suite;
  DWORD err = 0;
  ASSERT_TRUE(pl::WindowsToHost(pl::Utf8ToUtf16(kSuiteDir), &suite, &err));
  std::filesystem::remove(std::filesystem::path(suite) / "PSTATREQ.so");
  std::filesystem::copy_file(std::filesystem::path(pl::test::BinPath("mpr.so")),
                             std::filesystem::path(suite) / "PSTATREQ.so");
  ASSERT_EQ(Watcher("-install"), 0);
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE svc = m ? OpenServiceA(m, "QVSVJPPWD", SERVICE_ALL_ACCESS) : nullptr;
  ASSERT_NE(svc, nullptr);
  ASSERT_TRUE(StartServiceA(svc, 0, nullptr));
  const SERVICE_STATUS st = pl::test::WaitServiceState(svc, SERVICE_STOPPED, 60000);
  EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(st.dwWin32ExitCode, 0u);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, kReady), nullptr) << "never ready";
  CloseServiceHandle(svc);
  CloseServiceHandle(m);
}

TEST_F(PwdService, DebugModeRunsTheBodyUntilCtrlC) {
  pl::test::ChildResult started;
  HANDLE ready = StartDebugWatcher(&started);
  ASSERT_NE(ready, nullptr) << "the body ran to its wait";
  for (const MasterRecord &r : MasterList()) {
    EXPECT_EQ(r.owner, static_cast<DWORD>(started.pid)) << r.printer;
  }
  pl::test::InterruptProcess(started.pid); /* Ctrl-C */
  const pl::test::ChildResult r = pl::test::WaitChild(started);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Debugging QVSVJP Printer Status Watcher.\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Stopping QVSVJP Printer Status Watcher.\n"), std::string::npos) << r.output;
  EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT) << "reset at the stop";
  CloseHandle(ready);
}

/* Starts the listener child NAME, adds printer W3 and deletes it again
 * once the child heard the addition (the handshakes); the child's result
 * (exit code -1 when a step failed before it). */
pl::test::ChildResult ListenToAddAndDelete(const char *name) {
  HANDLE listening = CreateEventA(nullptr, TRUE, FALSE, kListening);
  HANDLE heard = CreateEventA(nullptr, TRUE, FALSE, kHeard);
  auto child = pl::test::RunChild(name, {}, {.wait = false});
  bool ok = WaitForSingleObject(listening, 60000) == WAIT_OBJECT_0;
  HANDLE h = ok ? AddPrinter("W3", kSuiteDriver, "LPT2:") : nullptr;
  ok = h && WaitForSingleObject(heard, 60000) == WAIT_OBJECT_0 && DeletePrinter(h);
  if (h) {
    ClosePrinter(h);
  }
  auto r = pl::test::WaitChild(child, 90);
  if (!ok) {
    r.output += "\n(the addition or the deletion failed, or the child never answered)";
    r.exitCode = -1;
  }
  CloseHandle(heard);
  CloseHandle(listening);
  return r;
}

TEST_F(PwdService, ListChangesSetTheSessionsResponderEvent) {
  HANDLE ready = InstallAndStart();
  ASSERT_NE(ready, nullptr);
  const auto r = ListenToAddAndDelete("tse_listener");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(Control(SERVICE_CONTROL_STOP, SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
  CloseHandle(ready);
}

TEST_F(PwdService, WithoutTheEventTheSessionsWindowsGetThePosts) {
  pl::test::ChildResult watcher;
  HANDLE ready = StartDebugWatcher(&watcher);
  ASSERT_NE(ready, nullptr);
  const auto r = ListenToAddAndDelete("window_listener");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  pl::test::InterruptProcess(watcher.pid); /* Ctrl-C */
  EXPECT_EQ(pl::test::WaitChild(watcher).exitCode, 0);
  CloseHandle(ready);
}

/* The listener child: the responder's event; each list change (the
 * addition, then the deletion) sets it once. */
PL_CHILD_MAIN(tse_listener) {
  HANDLE tse = CreateEventA(nullptr, FALSE, FALSE, kTse);
  HANDLE listening = OpenEventA(EVENT_MODIFY_STATE, FALSE, kListening);
  HANDLE heard = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHeard);
  if (!tse || !listening || !heard) {
    std::printf("events: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  SetEvent(listening);
  if (WaitForSingleObject(tse, 60000) != WAIT_OBJECT_0) {
    std::printf("the addition was not announced\n");
    return 2;
  }
  SetEvent(heard);
  if (WaitForSingleObject(tse, 60000) != WAIT_OBJECT_0) {
    std::printf("the deletion was not announced\n");
    return 3;
  }
  return 0;
}

/* What the window listener received: 1027 and 1124 counted per change. */
int g_providerPosts = 0;
int g_listPosts = 0;
HANDLE g_heard = nullptr;

LRESULT CALLBACK ListenerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != kProviderMsg && m != kListMsg) {
    return DefWindowProcA(h, m, w, l);
  }
  char cls[64] = "";
  GetClassNameA(h, cls, sizeof cls);
  if (m == kProviderMsg && std::strcmp(cls, "QVSVJPPSPWndClass") == 0) {
    ++g_providerPosts;
  } else if (m == kListMsg && std::strcmp(cls, "QVSVJPRPWndClass") == 0) {
    ++g_listPosts;
  }
  if (g_providerPosts >= 1 && g_listPosts >= 1) {
    SetEvent(g_heard); /* the addition was announced to both */
  }
  if (g_providerPosts >= 2 && g_listPosts >= 2) {
    PostQuitMessage(0); /* and the deletion */
  }
  return 0;
}

/* The listener child: the provider's and the printer list's windows,
 * without the responder's event. */
PL_CHILD_MAIN(window_listener) {
  HANDLE listening = OpenEventA(EVENT_MODIFY_STATE, FALSE, kListening);
  g_heard = OpenEventA(EVENT_MODIFY_STATE, FALSE, kHeard);
  if (!listening || !g_heard) {
    return 1;
  }
  for (const char *cls : {"QVSVJPPSPWndClass", "QVSVJPRPWndClass"}) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ListenerProc;
    wc.lpszClassName = cls;
    if (!RegisterClassA(&wc) || !CreateWindowExA(0, cls, cls, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {
      return 2;
    }
  }
  SetEvent(listening);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    DispatchMessageA(&m);
  }
  std::printf("posts: %d %d\n", g_providerPosts, g_listPosts);
  return 0;
}

PL_CHILD_MAIN(events_as_user) {
  for (const char *name : {kReady, kStop, kChangeGroup}) {
    HANDLE w = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!w) {
      std::printf("cannot wait on %s: %lu\n", name, static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    CloseHandle(w);
    HANDLE s = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (s) {
      std::printf("may set %s\n", name);
      return 2;
    }
  }
  /* A kind-8 open succeeds once the watcher is ready. */
  Srm srm;
  if (!srm.Load()) {
    std::printf("no request manager: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 3;
  }
  ManagerHandle h = nullptr;
  const LONG rc = srm.OpenManagerExA("W1", nullptr, SRM_KIND_TOOL, &h);
  if (rc != 0) {
    std::printf("kind-8 open: %ld\n", static_cast<long>(rc));
    return 4;
  }
  srm.CloseManager(h);
  srm.Unload();
  return 0;
}

}  // namespace
