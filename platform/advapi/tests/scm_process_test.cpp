// Tests of services as real processes: the manager program booted in the
// test's machine root, the scriptable test service installed under a path
// with a blank and run as the manager's child (dispatcher, handler, status
// reports, arguments, dependencies and groups, a crash, the start
// time-out, a power query), the dispatcher refused from a console, a
// non-administrator child, unquoted image paths with a planted prefix,
// the spooler restart cycle of the installers, and every tool command.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/scm.h"
#include "pl/utf.h"
#include "windows.h"
#include "service_wait.h"

namespace fs = std::filesystem;

namespace {

/* Where the test service is installed (a folder with a blank). */
const char16_t kSvcDir[] = u"C:\\Test Services";
const char16_t kSvcExe[] = u"C:\\Test Services\\testsvc.exe";

std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err)) << err;
  return h;
}

fs::path Bin() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/* Runs a shell command in this root; its exit code and output. */
int Shell(const std::string &cmd, std::string *out = nullptr) {
  std::string line = "PL_MACHINE_ROOT='" + pl::MachineRoot() + "' " + cmd + " 2>&1";
  FILE *f = popen(line.c_str(), "r");
  std::string text;
  char buf[512];
  while (f && fgets(buf, sizeof buf, f)) text += buf;
  int st = f ? pclose(f) : -1;
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Tool(const std::string &args) { return (Bin() / "machine").string() + " " + args; }
std::string Svc(const std::string &args) { return "'" + Host(kSvcExe) + "' " + args; }

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Host(kSvcDir));
    fs::copy_file(Bin() / "testsvc", Host(kSvcExe), fs::copy_options::overwrite_existing);
    for (const char *lib : {"kernel32.so", "advapi32.so"}) {
      fs::copy_file(Bin() / lib, fs::path(Host(kSvcDir)) / lib, fs::copy_options::overwrite_existing);
    }
  }
  void Boot() { ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS); }
  void TearDown() override { pl::scm::ShutdownMachine(); }
  void Install(const std::string &args) {
    std::string out;
    ASSERT_EQ(Shell(Svc("install " + args), &out), 0) << out;
  }
  /* The service's status once it left the pending states, or once it is
   * in state `want` when given (bounded). */
  SERVICE_STATUS Settled(const char *name, DWORD want = 0) { return pl::test::WaitServiceState(name, want, 15000); }
  std::string Log() {
    std::ifstream f(pl::MachineRoot() + "/testsvc.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(Services, WithoutABootedRootTheManagerIsUnavailable) {
  // The service calls are found by name in advapi32, as the watcher looks them up.
  HMODULE advapi = LoadLibraryW(u"advapi32.dll");
  ASSERT_NE(advapi, nullptr) << GetLastError();
  for (const char *name : {"RegisterServiceCtrlHandlerExA", "RegisterServiceCtrlHandlerA", "StartServiceCtrlDispatcherA",
                           "SetServiceStatus", "OpenSCManagerA", "EnumDependentServicesA", "ReportEventA"}) {
    EXPECT_NE(GetProcAddress(advapi, name), nullptr) << name;
  }
  FreeLibrary(advapi);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  // The dispatcher of a program started from a console is refused at once.
  std::string out;
  EXPECT_EQ(Shell(Svc("service Nobody"), &out), 1);
  EXPECT_NE(out.find("dispatcher: error 1063"), std::string::npos) << out;
}

TEST_F(Services, DependenciesStatusReportsAndTheRestartCycle) {
  Boot();
  Install("Spooler --group SpoolerGroup");
  Install("Watch +SpoolerGroup");
  Install("Fax Spooler");
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m, nullptr) << GetLastError();
  SC_HANDLE watch = OpenServiceW(m, u"Watch", SERVICE_ALL_ACCESS);
  SC_HANDLE spooler = OpenServiceW(m, u"Spooler", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(watch && spooler);
  LPCWSTR args[] = {u"hint=700", u"start-pending=150"};
  ASSERT_TRUE(StartServiceW(watch, 2, args)) << GetLastError();
  EXPECT_EQ(Settled("Watch").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Settled("Spooler").dwCurrentState, SERVICE_RUNNING); /* its group came first */
  EXPECT_NE(Log().find("Watch session=0 hint=700 start-pending=150"), std::string::npos) << Log();
  EXPECT_FALSE(StartServiceW(watch, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  SERVICE_STATUS st;
  ASSERT_TRUE(QueryServiceStatus(watch, &st));
  EXPECT_EQ(st.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN |
                                                      SERVICE_ACCEPT_POWEREVENT));
  SC_HANDLE fax = OpenServiceW(m, u"Fax", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(StartServiceW(fax, 0, nullptr));
  EXPECT_EQ(Settled("Fax").dwCurrentState, SERVICE_RUNNING);

  // The dependents: none for Watch; for the spooler a size query, then
  // the list in stop order.
  DWORD needed = 9, count = 9;
  EXPECT_TRUE(EnumDependentServicesW(watch, SERVICE_STATE_ALL, nullptr, 0, &needed, &count)) << GetLastError();
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(EnumDependentServicesW(spooler, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 2 * sizeof(ENUM_SERVICE_STATUSW) + (4 + 4 + 6 + 6) * sizeof(WCHAR));
  std::vector<char> buf(needed);
  auto *deps = reinterpret_cast<ENUM_SERVICE_STATUSW *>(buf.data());
  ASSERT_TRUE(EnumDependentServicesW(spooler, SERVICE_ACTIVE, deps, needed, &needed, &count)) << GetLastError();
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(deps[0].lpServiceName), u"Fax");
  EXPECT_EQ(std::u16string(deps[1].lpServiceName), u"Watch");
  // The A form counts its texts in bytes.
  DWORD neededA = 0;
  EXPECT_FALSE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, nullptr, 0, &neededA, &count));
  EXPECT_EQ(neededA, 2 * sizeof(ENUM_SERVICE_STATUSA) + (4 + 4 + 6 + 6));
  std::vector<char> bufA(neededA);
  auto *depsA = reinterpret_cast<ENUM_SERVICE_STATUSA *>(bufA.data());
  ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, depsA, neededA, &neededA, &count));
  EXPECT_STREQ(depsA[1].lpDisplayName, "Watch");
  EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));

  // The installers' cycle: stop the dependents, the spooler, start again.
  std::vector<std::u16string> names = {deps[0].lpServiceName, deps[1].lpServiceName};
  for (const auto &n : names) {
    SC_HANDLE h = OpenServiceW(m, n.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS);
    ASSERT_TRUE(ControlService(h, SERVICE_CONTROL_STOP, &st)) << GetLastError();
    EXPECT_EQ(Settled(pl::Utf16ToUtf8(n).c_str()).dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(h);
  }
  ASSERT_TRUE(ControlService(spooler, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  EXPECT_EQ(Settled("Spooler").dwCurrentState, SERVICE_STOPPED);
  EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  ASSERT_TRUE(StartServiceW(spooler, 0, nullptr));
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    SC_HANDLE h = OpenServiceW(m, it->c_str(), SERVICE_START);
    EXPECT_TRUE(StartServiceW(h, 0, nullptr)) << GetLastError();
    CloseServiceHandle(h);
  }
  for (const char *n : {"Spooler", "Watch", "Fax"}) {
    EXPECT_EQ(Settled(n).dwCurrentState, SERVICE_RUNNING) << n;
  }
  for (SC_HANDLE h : {watch, spooler, fax}) CloseServiceHandle(h);
  CloseServiceHandle(m);
}

TEST_F(Services, CrashTimeOutAndPowerQuery) {
  // A start time-out of 5 s, read at boot: short enough for the hung
  // service, long enough for the others to start on a loaded machine.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD ms = 5000;
  RegSetValueExW(key, u"ServicesPipeTimeout", 0, REG_DWORD, reinterpret_cast<BYTE *>(&ms), sizeof ms);
  RegCloseKey(key);
  Boot();
  Install("Crashy");
  Install("Hang --hang");
  Install("Power");
  std::string out;
  EXPECT_EQ(Shell(Tool("svc start Crashy crash"), &out), 0) << out;
  SERVICE_STATUS st = Settled("Crashy", SERVICE_STOPPED);
  EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));

  EXPECT_EQ(Shell(Tool("svc start Hang"), &out), 1);
  EXPECT_NE(out.find("error 1053"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool("svc query Hang"), &out), 0);
  EXPECT_NE(out.find("Hang: STOPPED, exit code 1053"), std::string::npos) << out;

  EXPECT_EQ(Shell(Tool("svc start Power deny-suspend"), &out), 0) << out;
  EXPECT_EQ(Settled("Power").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Shell(Tool("svc power query-suspend"), &out), 0) << out;
  EXPECT_NE(out.find("Power: 0x424D5144 (denied)"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool("svc power resume"), &out), 0) << out;
  EXPECT_NE(out.find("Power: 0x00000000"), std::string::npos) << out;
}

TEST_F(Services, UnquotedImagePathsNeverRunAPlantedPrefix) {
  Boot();
  // Planted where "C:\Test Services\..." read by prefixes would look.
  std::string planted = Host(u"C:\\Test.exe"), marker = pl::MachineRoot() + "/planted-ran";
  {
    std::ofstream f(planted);
    f << "#!/bin/sh\ntouch '" << marker << "'\n";
  }
  fs::permissions(planted, fs::perms::owner_all);
  Install("Whole --unquoted"); /* the path alone: taken whole */
  std::string out;
  EXPECT_EQ(Shell(Tool("svc start Whole"), &out), 0) << out;
  EXPECT_EQ(Settled("Whole").dwCurrentState, SERVICE_RUNNING);
  // With arguments and no quotes: the first blank ends the program.
  Install("Split");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Split", 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  std::u16string image = std::u16string(kSvcExe) + u" service Split";
  RegSetValueExW(key, u"ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(image.c_str()),
                 static_cast<DWORD>((image.size() + 1) * 2));
  RegCloseKey(key);
  EXPECT_EQ(Shell(Tool("svc start Split"), &out), 1);
  EXPECT_NE(out.find("error 2: "), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(marker));
}

/* A non-administrator: may look, may not act. */
PL_CHILD_MAIN(scm_user) {
  SC_HANDLE all = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (all || GetLastError() != ERROR_ACCESS_DENIED) return 10;
  SC_HANDLE m = OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
  if (!m) return 11;
  SC_HANDLE start = OpenServiceW(m, u"Guarded", SERVICE_START);
  if (start || GetLastError() != ERROR_ACCESS_DENIED) return 12;
  SC_HANDLE q = OpenServiceW(m, u"Guarded", SERVICE_QUERY_STATUS | SERVICE_INTERROGATE);
  SERVICE_STATUS st;
  if (!q || !QueryServiceStatus(q, &st) || st.dwCurrentState != SERVICE_RUNNING) return 13;
  if (!ControlService(q, SERVICE_CONTROL_INTERROGATE, &st)) return 14;
  if (ControlService(q, SERVICE_CONTROL_STOP, &st) || GetLastError() != ERROR_ACCESS_DENIED) return 15;
  CloseServiceHandle(q);
  CloseServiceHandle(m);
  return 0;
}

TEST_F(Services, NonAdministratorsAreRefused) {
  if (!pl::test::CanRunUnprivileged()) GTEST_SKIP() << "needs root to start an unprivileged child";
  Boot();
  Install("Guarded");
  std::string out;
  ASSERT_EQ(Shell(Tool("svc start Guarded"), &out), 0) << out;
  EXPECT_EQ(Settled("Guarded").dwCurrentState, SERVICE_RUNNING);
  auto r = pl::test::RunChild("scm_user", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(Services, BootStartsAutomaticServicesAndShutdownEndsThem) {
  Boot();
  Install("Base --auto --group BaseGroup");
  Install("Top --auto +BaseGroup");
  Install("Manual Base");
  ASSERT_EQ(pl::scm::ShutdownMachine(), ERROR_SUCCESS);
  // A new boot: the automatic services, what they depend on first.
  std::remove((pl::MachineRoot() + "/testsvc.log").c_str());
  Boot();
  EXPECT_EQ(Settled("Base").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Settled("Top").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Settled("Manual").dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(Log(), "Base session=0\nTop session=0\n"); /* services run in session 0 */
  ASSERT_EQ(pl::scm::ShutdownMachine(), ERROR_SUCCESS);
  // No service process outlives the manager.
  std::string out;
  std::string exe = Host(kSvcExe);
  exe.replace(exe.rfind("testsvc"), 1, "[t]"); /* not matching pgrep's own shell */
  EXPECT_NE(Shell("pgrep -f '" + exe + "'", &out), 0) << out;
}

TEST_F(Services, ADeletedRunningServiceIsStoppedAndGoes) {
  Boot();
  Install("Doomed");
  Install("Lasting");
  std::string out;
  ASSERT_EQ(Shell(Tool("svc start Doomed"), &out), 0) << out;
  ASSERT_EQ(Shell(Tool("svc start Lasting stop-pending=300 hint=2000"), &out), 0) << out;
  EXPECT_EQ(Settled("Doomed").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Settled("Lasting").dwCurrentState, SERVICE_RUNNING);
  ASSERT_EQ(Shell(Svc("remove Doomed"), &out), 0) << out;
  ASSERT_EQ(Shell(Svc("remove Lasting"), &out), 0) << out;
  // Marked for deletion, still there: queried, listed, stopped; then gone.
  EXPECT_EQ(Shell(Tool("svc query Doomed"), &out), 0) << out;
  EXPECT_NE(out.find("Doomed: RUNNING"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool("svc list"), &out), 0) << out;
  EXPECT_NE(out.find("Doomed"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool("svc stop Doomed"), &out), 0) << out;
  for (int i = 0; i < 1500 && Shell(Tool("svc query Doomed"), &out) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the service's process ends */
  }
  EXPECT_NE(out.find("error 1060"), std::string::npos) << out;
  HKEY k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Doomed", 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  // The shutdown stops the one left, within its wait hints, and it goes.
  EXPECT_EQ(Shell(Tool("svc shutdown"), &out), 0) << out;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Lasting", 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Services, ThirtyTwoBitInstallerAndServiceUnderTheSixtyFourBitManager) {
  if (sizeof(void *) != 8) {
    GTEST_SKIP() << "run from the 64-bit tree";
  }
  /* This binary is build/native/bin/advapi_tests; the other tree's beside it. */
  fs::path other = Bin() / "../../m32/bin";
  if (!fs::exists(other / "testsvc") || !fs::exists(other / "machine")) {
    GTEST_SKIP() << "the 32-bit tree is not built";
  }
  std::string dir = Host(u"C:\\Test32");
  fs::create_directories(dir);
  for (const char *f : {"testsvc", "kernel32.so", "advapi32.so"}) {
    fs::copy_file(other / f, fs::path(dir) / (std::string(f) == "testsvc" ? "testsvc.exe" : f),
                  fs::copy_options::overwrite_existing);
  }
  Boot();
  std::string out, exe32 = "'" + dir + "/testsvc.exe' ", tool32 = "'" + fs::canonical(other / "machine").string() + "' ";
  ASSERT_EQ(Shell(exe32 + "install Narrow", &out), 0) << out;
  EXPECT_EQ(Shell(tool32 + "svc start Narrow hint=9", &out), 0) << out;
  EXPECT_EQ(Settled("Narrow").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Shell(tool32 + "svc query Narrow", &out), 0);
  EXPECT_NE(out.find("Narrow: RUNNING"), std::string::npos) << out;
  EXPECT_EQ(Shell(tool32 + "svc stop Narrow", &out), 0) << out;
  EXPECT_EQ(Settled("Narrow").dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(Shell(exe32 + "remove Narrow", &out), 0) << out;
}

TEST_F(Services, EveryToolCommand) {
  std::string out;
  EXPECT_EQ(Shell(Tool("svc list"), &out), 1); /* not booted */
  EXPECT_EQ(Shell(Tool("svc boot"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool("svc boot"), &out), 1); /* runs already */
  Install("Tooled");
  EXPECT_EQ(Shell(Tool("svc start Tooled hint=5"), &out), 0) << out;
  EXPECT_EQ(Settled("Tooled").dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(Shell(Tool("svc query Tooled"), &out), 0);
  EXPECT_NE(out.find("Tooled: RUNNING, exit code 0"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool("svc list"), &out), 0);
  EXPECT_NE(out.find("Tooled"), std::string::npos) << out;
  EXPECT_NE(out.find("RPCSS"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool("svc stop Tooled"), &out), 0) << out;
  EXPECT_EQ(Settled("Tooled").dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(Shell(Tool("svc stop RPCSS"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool("svc start RPCSS"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool("svc start Nobody"), &out), 1);
  EXPECT_NE(out.find("error 1060"), std::string::npos) << out;
  EXPECT_EQ(Shell(Svc("remove Tooled"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool("svc power query-suspend"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool("svc bogus"), &out), 2);
  EXPECT_EQ(Shell(Tool("svc shutdown"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool("svc list"), &out), 1);
}

}  // namespace
