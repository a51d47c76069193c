/*
 * kstatdb_test.cpp - the service program as a real process: its command
 * line before and after the service control manager runs, installation
 * and removal with their event-log entries, and the service started and
 * stopped through service control with a client calling it in between.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <future>

#include "child.h"
#include "kill.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/scm.h"
#include "pl/utf.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_names.h"
#include "windows.h"
#include "service_wait.h"

namespace fs = std::filesystem;

namespace {

/* Where the program is installed in the machine root. */
const char16_t kDir[] = u"C:\\Program Files\\Statvane";
const std::u16string kExe = std::u16string(kDir) + u"\\" + pl::Utf8ToUtf16(SDB_BUILD_FILE_NAME) + u".exe";

std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err)) << err;
  return h;
}

fs::path Bin() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/* Runs a shell command in this root; its exit code and output (the
 * shell appends the code after a mark of its own). */
int Shell(const std::string &cmd, std::string *out) {
  static const std::string kMark = "#exit=";
  std::string line = "PL_MACHINE_ROOT='" + pl::MachineRoot() + "' " + cmd + " 2>&1; printf '" + kMark + "%d' $?";
  FILE *f = popen(line.c_str(), "r");
  std::string text;
  char buf[512];
  while (f && fgets(buf, sizeof buf, f)) {
    text += buf;
  }
  if (f) {
    pclose(f);
  }
  const size_t at = text.rfind(kMark);
  *out = text.substr(0, at);
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + kMark.size()));
}

/* The program with args. */
int RunProgram(const std::string &args, std::string *out) { return Shell("'" + Host(kExe) + "' " + args, out); }

/* The service's state once it is `want` (bounded). */
SERVICE_STATUS Settled(DWORD want) {
  return pl::test::WaitServiceState(sdb::DeriveNames(SDB_BUILD_PREFIX).serviceName.c_str(), want, 10000);
}

/* Sends control to the service (start when control is 0). */
bool Control(DWORD control) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE s = m ? OpenServiceA(m, sdb::DeriveNames(SDB_BUILD_PREFIX).serviceName.c_str(), SERVICE_ALL_ACCESS)
                  : nullptr;
  SERVICE_STATUS st{};
  bool ok = s && (control ? ControlService(s, control, &st) : StartServiceA(s, 0, nullptr));
  if (s) {
    CloseServiceHandle(s);
  }
  if (m) {
    CloseServiceHandle(m);
  }
  return ok;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Host(kDir));
    fs::copy_file(Bin() / SDB_BUILD_FILE_NAME, Host(kExe), fs::copy_options::overwrite_existing);
    for (const char *lib : {"kernel32.so", "advapi32.so", "rpcrt4.so", "version.so"}) {
      fs::copy_file(Bin() / lib, fs::path(Host(kDir)) / lib, fs::copy_options::overwrite_existing);
    }
  }
  void TearDown() override {
    SdbUnbind();
    pl::scm::ShutdownMachine();
  }
};

}  // namespace

TEST_F(Program, CommandLine) {
  const std::string version = sdb::DeriveNames(SDB_BUILD_PREFIX).displayName + " Version 1, 0, 0, 1\n";
  std::string out;
  /* No service control manager: the query fails, with its error. */
  int rc = RunProgram("-v", &out);
  EXPECT_NE(rc, 0) << out;
  EXPECT_EQ(out.rfind(version + "要求は失敗しました（エラーコード = ", 0), 0u) << out;

  ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
  struct Case {
    const char *args;  /* the command line        */
    int exitCode;      /* its exit code           */
    const char *line;  /* what follows the version line */
  };
  const Case cases[] = {
      {"-v", 0, "サービスは登録されていません。\n"},
      {"-x", 0, ""},
      {"-u", 0, "サービスはすでに削除されています。\n"},
      {"-i", 0, "サービスを登録しました。\n"},
      {"-I", 0, "サービスはすでに登録されています。\n"},
      {"-V", 0, "サービスは登録されています。\n"},
      {"-u", 0, "サービスを削除しました。\n"},
      {"-v", 0, "サービスは登録されていません。\n"},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(RunProgram(k.args, &out), k.exitCode) << k.args << "\n" << out;
    EXPECT_EQ(out, version + k.line) << k.args;
  }
  /* The event-log source and the two reports. */
  HKEY key = nullptr;
  const std::string src = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" +
                          sdb::DeriveNames(SDB_BUILD_PREFIX).serviceName;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, src.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD types = 0, n = sizeof types, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "TypesSupported", nullptr, &type, (BYTE *)&types, &n), ERROR_SUCCESS);
  EXPECT_EQ(types, 7u);
  char file[MAX_PATH] = {};
  n = sizeof file;
  EXPECT_EQ(RegQueryValueExA(key, "EventMessageFile", nullptr, &type, (BYTE *)file, &n), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_EXPAND_SZ);
  EXPECT_EQ(pl::Utf8ToUtf16(file), kExe);
  RegCloseKey(key);
  EXPECT_EQ(Shell((Bin() / "machine").string() + " eventlog", &out), 0) << out;
  const std::string name = sdb::DeriveNames(SDB_BUILD_PREFIX).serviceName;
  EXPECT_NE(out.find(name + " サービスが登録されました。"), std::string::npos) << out;
  EXPECT_NE(out.find(name + " サービスが削除されました。"), std::string::npos) << out;
}

/* Holds the service's endpoint name until run/squatter.stop exists. */
PL_CHILD_MAIN(squatter) {
  RPC_STATUS st = RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 10,
                                         (RPC_CSTR)sdb::DeriveNames(SDB_BUILD_PREFIX).endpoint.c_str(), nullptr);
  std::ofstream(pl::RootPath("run/squatter.ready"));
  for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/squatter.stop")); ++i) {
    Sleep(10);
  }
  return st == RPC_S_OK ? 0 : 1;
}

TEST_F(Program, RefusedEndpointStopsTheServiceWithItsError) {
  auto squatter = pl::test::RunChild("squatter", {}, {.wait = false});
  for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/squatter.ready")); ++i) {
    Sleep(10);
  }
  ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
  std::string out;
  ASSERT_EQ(RunProgram("-i", &out), 0) << out;
  ASSERT_TRUE(Control(0));
  SERVICE_STATUS st = Settled(SERVICE_STOPPED);
  EXPECT_EQ(st.dwCurrentState, (DWORD)SERVICE_STOPPED);
  EXPECT_EQ(st.dwWin32ExitCode, (DWORD)RPC_S_DUPLICATE_ENDPOINT) << "not reported as success";
  std::ofstream(pl::RootPath("run/squatter.stop"));
  EXPECT_EQ(pl::test::WaitChild(squatter, 30).exitCode, 0);
}

TEST_F(Program, ServiceStartedAndStoppedThroughServiceControl) {
  ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
  std::string out;
  ASSERT_EQ(RunProgram("-i", &out), 0) << out;
  ASSERT_TRUE(Control(0));
  EXPECT_EQ(Settled(SERVICE_RUNNING).dwCurrentState, (DWORD)SERVICE_RUNNING);
  SdbBind(nullptr);
  ULONG_PTR s = 0;
  long rc = 0;
  for (int i = 0; i < 500; ++i) { /* running is reported just before it listens */
    rc = SdbGuarded([&] { return SdbCreateDatabase("Printer", &s); });
    if (rc != RPC_S_SERVER_UNAVAILABLE) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(rc, 0);
  EXPECT_NE(s, 0u);
  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
  SERVICE_STATUS st = Settled(SERVICE_STOPPED);
  EXPECT_EQ(st.dwCurrentState, (DWORD)SERVICE_STOPPED);
  EXPECT_EQ(st.dwWin32ExitCode, 0u);
  EXPECT_EQ(SdbGuarded([&] { return SdbCloseDatabase(s); }), RPC_S_SERVER_UNAVAILABLE);
  /* Started again: a fresh server. */
  ASSERT_TRUE(Control(0));
  EXPECT_EQ(Settled(SERVICE_RUNNING).dwCurrentState, (DWORD)SERVICE_RUNNING);
  rc = 0;
  for (int i = 0; i < 500; ++i) {
    rc = SdbGuarded([&] { return SdbCloseDatabase(s); });
    if (rc != RPC_S_SERVER_UNAVAILABLE) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(rc, -1) << "the old handle names nothing";
  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP));
  EXPECT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, (DWORD)SERVICE_STOPPED);
}

namespace {
/* Runs f (answering a long) on a thread of its own, left running if it
 * never ends; its answer comes through the future. */
template <typename F>
std::future<long> Detached(F f) {
  auto p = std::make_shared<std::promise<long>>();
  std::future<long> r = p->get_future();
  std::thread([p, f] { p->set_value(f()); }).detach();
  return r;
}
/* Runs f against the service until it no longer answers "unavailable"
 * (the service reports running just before it listens). */
template <typename F>
long Once(F f) {
  long rc = RPC_S_SERVER_UNAVAILABLE;
  for (int i = 0; i < 500 && rc == RPC_S_SERVER_UNAVAILABLE; ++i) {
    rc = SdbGuarded(f);
    if (rc == RPC_S_SERVER_UNAVAILABLE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return rc;
}
}  // namespace

/* The service killed (SIGKILL) at a random point of a seeded schedule
 * (kill.h) while one client writes in a loop and another waits on the
 * database lock: both get RPC_S_SERVER_UNAVAILABLE or RPC_S_CALL_FAILED
 * within a bounded time, and once the service is started again a fresh
 * open works. */
TEST_F(Program, KilledServiceFailsItsClientsAndStartsAgain) {
  ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
  std::string out;
  ASSERT_EQ(RunProgram("-i", &out), 0) << out;
  SdbBind(nullptr);
  pl::test::KillSchedule schedule(4);
  for (int round = 0; round < schedule.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(schedule.seed));
    ASSERT_TRUE(Control(0));
    ASSERT_EQ(Settled(SERVICE_RUNNING).dwCurrentState, (DWORD)SERVICE_RUNNING);
    ULONG_PTR writer = 0, holder = 0, waiter = 0;
    ASSERT_EQ(Once([&] { return SdbCreateDatabase("Printer", &writer); }), 0) << "a fresh open after the restart";
    ASSERT_EQ(Once([&] { return SdbOpenDatabase("Printer", &holder); }), 0);
    ASSERT_EQ(Once([&] { return SdbOpenDatabase("Printer", &waiter); }), 0);
    SdbGuarded([&] { return SdbCreateItem(writer, "Item", 1, 4, 0, nullptr); });
    SdbGuarded([&] { return SdbSetInitialized(writer); });
    ASSERT_EQ(SdbGuarded([&] { return SdbLockDatabase(holder, 1000); }), 0);
    int pid = pl::test::ProcessOfProgram(Host(kExe));
    ASSERT_NE(pid, 0);
    /* Detached: a client that blocked would fail the test, not hang it. */
    auto loop = Detached([writer] {
      for (;;) {
        BYTE v[4] = {1, 2, 3, 4};
        long rc = SdbGuarded([&] { return SdbWriteItem(writer, "Item", v, 4); });
        if (rc == RPC_S_SERVER_UNAVAILABLE || rc == RPC_S_CALL_FAILED) return rc;
      }
    });
    auto blocked = Detached([waiter] { return SdbGuarded([&] { return SdbLockDatabase(waiter, 600000); }); });
    schedule.Sleep(5, 80);
    pl::test::KillProcess(pid);
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a writer blocked";
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a lock waiter blocked";
    const long w = loop.get(), b = blocked.get();
    EXPECT_TRUE(w == RPC_S_SERVER_UNAVAILABLE || w == RPC_S_CALL_FAILED) << w;
    EXPECT_TRUE(b == RPC_S_SERVER_UNAVAILABLE || b == RPC_S_CALL_FAILED) << b;
    EXPECT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, (DWORD)SERVICE_STOPPED);
    if (HasFailure()) break;
  }
}
