/*
 * road_provider_test.cpp - the start of the status provider by
 * interactive opens: the quoted program path with "/S", the kind that
 * waits until the provider is ready, and the cases that start nothing
 * (SYSTEM, a service's window station, a provider window that exists) or
 * fail (no provider program, a DIRPATH holding a double quote).  The
 * interactive clients are unprivileged child processes; the test process
 * itself runs as SYSTEM.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child.h"
#include "fixture.h"
#include "pl/clock.h"
#include "pl/path.h"
#include "pl/root.h"
#include "pl/store.h"
#include "pl/utf.h"
#include "sdb_client.h"

using namespace srmtest;
namespace fs = std::filesystem;

namespace {

/* Opens args[0] with kind args[1] (args[2] "service": in session 0);
 * prints the result and the provider starts seen right after it. */
PL_CHILD_MAIN(interactive_open) {
  if (args.size() > 2 && args[2] == "service") {
    pl::SetProcessSession(0);
  }
  Srm srm;
  if (!srm.Load()) {
    std::printf("load %lu\n", static_cast<unsigned long>(GetLastError()));
    return 99;
  }
  if (args.size() > 2 && args[2] == "pause") { /* the test changes DIRPATH now */
    std::ofstream(pl::RootPath("run/open.loaded")).put('1');
    for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/open.go")); ++i) {
      Sleep(10);
    }
  }
  ManagerHandle h = nullptr;
  LONG rc = srm.OpenManagerExA(args[0].c_str(), nullptr, static_cast<DWORD>(std::stoul(args[1])), &h);
  std::printf("%ld %zu\n", static_cast<long>(rc), ProviderStarts().size());
  if (rc != 0) { /* sessions on the printer's database besides this one */
    ULONG_PTR s = 0;
    SdbDatabaseInfo info{};
    SdbBind(nullptr);
    if (SdbGuarded([&] { return SdbOpenDatabase("QVSVJPSRM_DB1", &s); }) == 0 &&
        SdbGuarded([&] { return SdbGetDatabaseInfo(s, &info); }) == 0) {
      std::printf("others %d\n", info.sessionCount - 1);
    }
  }
  if (h) {
    srm.CloseManager(h);
  }
  return 0;
}

LRESULT CALLBACK WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

/* Opens args[0] with kind 11 on the virtual clock while the provider
 * never gets ready: prints whether the open still waited just before 10 s
 * and its result after them. */
PL_CHILD_MAIN(wait_for_silent_provider) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  pl::ClockSetVirtual(true);
  std::atomic<bool> done{false};
  LONG rc = 1;
  ManagerHandle h = nullptr;
  std::thread t([&] {
    rc = srm.OpenManagerExA(args[0].c_str(), nullptr, 11, &h);
    done = true;
  });
  for (int i = 0; i < 3000 && ProviderStarts().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the provider is another process */
  }
  pl::ClockWaitParked(1);
  pl::ClockAdvance(9999);
  Sleep(0);
  const bool early = done;
  pl::ClockAdvance(1);
  t.join();
  std::printf("%s %ld\n", early ? "early" : "waited", static_cast<long>(rc));
  srm.CloseManager(h);
  return 0;
}

/* Shows a window of the provider's class until run/window.stop exists. */
PL_CHILD_MAIN(provider_window) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.lpszClassName = u"QVSVJPPSPWndClass";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"QVSVJPPSPWndClass", u"Provider", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  std::ofstream(pl::RootPath("run/window.ready")).put('1');
  for (int i = 0; i < 6000 && !fs::exists(pl::RootPath("run/window.stop")); ++i) {
    Sleep(10);
  }
  DestroyWindow(w);
  return w ? 0 : 1;
}

class Provider : public SuiteTest {
 protected:
  void SetUp() override {
    if (!pl::test::CanRunUnprivileged()) {
      GTEST_SKIP() << "needs unprivileged children";
    }
    SuiteTest::SetUp();
    fs::permissions(HostDir(), fs::perms::all, fs::perm_options::add);
    MakeSuiteDriver();
    ClosePrinter(AddPrinter("P"));
    ASSERT_EQ(srm.OpenManagerExA("P", nullptr, 2, &keep), 0); /* registers P */
    SetWatcherReady();
  }
  void TearDown() override {
    if (keep) {
      srm.CloseManager(keep);
    }
    SuiteTest::TearDown();
  }
  static std::string HostDir() {
    std::string h;
    DWORD err = 0;
    pl::WindowsToHost(pl::Utf8ToUtf16(kSuiteDir), &h, &err);
    return h;
  }
  /* The child's "result starts" line. */
  static std::string Open(DWORD kind, const char *where = "user") {
    auto r = pl::test::RunChild("interactive_open", {"P", std::to_string(kind), where}, {.unprivileged = true});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output.substr(0, r.output.find('\n'));
  }
  /* The provider's log after a start that did not wait for it. */
  static std::vector<std::string> StartsSettled(size_t want) {
    for (int i = 0; i < 500 && ProviderStarts().size() < want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* another process works */
    }
    return ProviderStarts();
  }
  ManagerHandle keep = nullptr;
};

TEST_F(Provider, InteractiveOpensStartItWithTheQuotedPath) {
  Open(8);
  std::vector<std::string> starts = StartsSettled(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], "\"C:\\Program Files\\Statvane\\PSTATPRV.EXE\" /S");
  EXPECT_EQ(Open(11), "0 2") << "kind 11 returns once the provider is ready";
}

TEST_F(Provider, AProviderThatNeverGetsReadyIsWaitedForTenSeconds) {
  SetProviderSilent(true);
  auto r = pl::test::RunChild("wait_for_silent_provider", {"P"}, {.unprivileged = true});
  EXPECT_EQ(r.output, "waited 0\n");
  EXPECT_EQ(ProviderStarts().size(), 1u);
}

TEST_F(Provider, NothingStartsForSystemAServiceStationOrARunningProvider) {
  ManagerHandle h = nullptr;
  EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 8, &h), 0) << "this process runs as SYSTEM";
  EXPECT_EQ(srm.CloseManager(h), 0);
  EXPECT_EQ(Open(8, "service"), "0 0");
  auto window = pl::test::RunChild("provider_window", {}, {.wait = false});
  for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/window.ready")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Open(8), "0 0");
  std::ofstream(pl::RootPath("run/window.stop")).put('1');
  auto w = pl::test::WaitChild(window);
  EXPECT_EQ(w.exitCode, 0) << w.output;
  EXPECT_TRUE(ProviderStarts().empty());
}

TEST_F(Provider, AFailedStartFailsTheOpen) {
  fs::rename(fs::path(HostDir()) / "PSTATPRV.EXE", fs::path(HostDir()) / "ELSEWHERE.EXE");
  auto failed = pl::test::RunChild("interactive_open", {"P", "8", "user"}, {.unprivileged = true});
  EXPECT_EQ(failed.output, "-16 0\nothers 1\n") << "the new handle's session was closed, keep's stays";
  /* DIRPATH changed after the load to a value holding a double quote:
   * in the quoted command line it would end the program name early, so
   * nothing is run. */
  auto child = pl::test::RunChild("interactive_open", {"P", "8", "pause"}, {.unprivileged = true, .wait = false});
  for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/open.loaded")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::rename(fs::path(HostDir()) / "ELSEWHERE.EXE", fs::path(HostDir()) / "PSTATPRV.EXE");
  const std::string quoted = std::string(kSuiteDir) + "\" /S & \"";
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSuiteKey, 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
  RegSetValueExA(k, "DIRPATH", 0, REG_SZ, reinterpret_cast<const BYTE *>(quoted.c_str()),
                 static_cast<DWORD>(quoted.size() + 1));
  RegCloseKey(k);
  std::ofstream(pl::RootPath("run/open.go")).put('1');
  auto r = pl::test::WaitChild(child);
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "-16 0") << r.output;
  EXPECT_TRUE(ProviderStarts().empty());
}

}  // namespace
