/*
 * road_open_test.cpp - loading the library and opening printers, against
 * the real server: what a load needs, the kinds an open accepts before the
 * watcher is ready, the kind-1 check, registration in the master list,
 * the server gone.
 */
#include <filesystem>
#include <fstream>

#include "child.h"
#include "fixture.h"
#include "pl/root.h"
#include "pl/store.h"
#include "pl/utf.h"
#include "sdb_client.h"

using namespace srmtest;

namespace {

/* Opens printer with kind in a child whose main module is PAUXAN.EXE or
 * the test program; the exit code is the open's result. */
PL_CHILD_MAIN(open_kind) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  ManagerHandle h = nullptr;
  return -srm.OpenManagerExA(args[0].c_str(), nullptr, static_cast<DWORD>(std::stoul(args[1])), &h);
}

TEST(Load, NeedsTheSuiteKeyAndDirPathAndBindsEveryExport) {
  struct Case {
    SuiteOptions opt;  /* the installation           */
    bool loads;        /* LoadLibrary succeeds        */
  };
  const Case cases[] = {
      {{.suiteKey = false, .server = false}, false},
      {{.dirPath = false, .server = false}, false},
      {{.server = false}, true},
  };
  for (const Case &c : cases) {
    InstallSuite(c.opt);
    Srm srm;
    EXPECT_EQ(srm.Load(), c.loads) << c.opt.suiteKey << c.opt.dirPath;
    if (c.loads) {
      EXPECT_EQ(srm.bound, Srm::kExports);
      ManagerHandle h = nullptr;
      EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 2, &h), -16) << "no PSTATDB.EXE";
      EXPECT_EQ(h, nullptr);
    }
    srm.Unload();
  }
  ShutdownMachine();
}

class Opens : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    MakeSuiteDriver();
    ClosePrinter(AddPrinter("P"));
    ClosePrinter(AddPrinter("Other", "Foreign Driver"));
  }
};

TEST_F(Opens, KindsBeforeTheWatcherIsReadyAndTheKindOneCheck) {
  /* A printer key without its driver value. */
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\Bare", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  struct Case {
    const char *printer; /* printer name        */
    DWORD kind;          /* ClientKind          */
    LONG result;         /* the open's result   */
  };
  const Case cases[] = {
      {"P", 0, -16},  {"P", 7, -16},  {"P", 8, -16},      {"P", 9, -16},  {"P", 10, -16},
      {"P", 13, -19}, {"P", 1, 0},    {"Other", 1, -80},  {"Bare", 1, -80}, {"Nowhere", 1, -33},
      {"P", 3, 0},    {"P", 5, 0},    {"P", 11, 0},       {"P", 12, 0},
  };
  for (const Case &c : cases) {
    ManagerHandle h = nullptr;
    EXPECT_EQ(srm.OpenManagerExA(c.printer, nullptr, c.kind, &h), c.result) << c.printer << " kind " << c.kind;
    EXPECT_EQ(h != nullptr, c.result == 0);
    if (c.result == -19 || c.result == -80) {
      EXPECT_TRUE(MasterList().empty()) << c.printer << " kind " << c.kind << " creates nothing";
    }
    if (h) {
      EXPECT_EQ(srm.CloseManager(h), 0);
    }
  }
  /* The installation's programs may open every one of those kinds before
   * the watcher is ready, and register printers the list does not hold
   * yet (the list exists: "Other" stays open). */
  ManagerHandle keep = nullptr;
  ASSERT_EQ(srm.OpenManagerExA("Other", nullptr, 2, &keep), 0);
  for (const char *kind : {"0", "7", "8", "9", "10"}) {
    const std::string printer = std::string("Early") + kind;
    ClosePrinter(AddPrinter(printer));
    EXPECT_EQ(RunChildAs("PAUXAN.EXE", "open_kind", {printer, kind}), 0) << "kind " << kind;
  }
  EXPECT_EQ(MasterList().size(), 6u) << "Other and the five registered by PAUXAN.EXE";
  EXPECT_EQ(RunChildAs("OTHER.EXE", "open_kind", {"P", "8"}), 16);
  EXPECT_EQ(srm.CloseManager(keep), 0);
}

TEST_F(Opens, KindOneFollowsTheSuitesDriverKeys) {
  const std::string drivers = std::string(kSuiteKey) + "\\Printers";
  struct Case {
    const char *what;
    const char *subkey;  /* created under the emptied key (NULL: the key removed) */
    LONG other, suite;   /* kind 1 on "Other" and on "P"                          */
  };
  const Case cases[] = {
      {"no drivers key", nullptr, -80, -80},
      {"no driver subkeys", "", 0, 0},
      {"the driver without Status Variables", "QV TEST DRIVER", -80, -80},
      {"the driver in other case", "qv test driver\\Status Variables", -80, 0},
  };
  for (const Case &c : cases) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, drivers.c_str());
    if (c.subkey) {
      HKEY k = nullptr;
      const std::string key = *c.subkey ? drivers + "\\" + c.subkey : drivers;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(k);
    }
    for (const auto &[printer, want] : {std::pair{"Other", c.other}, std::pair{"P", c.suite}}) {
      ManagerHandle h = nullptr;
      EXPECT_EQ(srm.OpenManagerExA(printer, nullptr, 1, &h), want) << c.what << ": " << printer;
      if (h) {
        srm.CloseManager(h);
      }
    }
  }
  /* Driver keys are compared by names of at most 31 characters. */
  const std::string longDriver = "QV Test Driver With A Longer Name";
  ClosePrinter(AddPrinter("Long", longDriver));
  for (const std::string &driver : {longDriver, std::string(kSuiteDriver)}) {
    MakeSuiteDriver(driver);
  }
  ManagerHandle h = nullptr;
  EXPECT_EQ(srm.OpenManagerExA("Long", nullptr, 1, &h), -80) << longDriver.size() << " characters";
  EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 1, &h), 0);
  EXPECT_EQ(srm.CloseManager(h), 0);
}

TEST_F(Opens, RegistrationFillsTheMasterList) {
  ClosePrinter(AddPrinter("B"));
  ManagerHandle watcher = nullptr, provider = nullptr, tool = nullptr;
  ASSERT_EQ(srm.OpenManagerExA("P", nullptr, 6, &watcher), 0);
  ASSERT_EQ(srm.OpenManagerExA("B", nullptr, 2, &provider), 0);
  SetWatcherReady();
  EXPECT_EQ(srm.OpenManagerExA("C", nullptr, 8, &tool), -16) << "kind 8 may not register";
  std::vector<MasterRecord> list = MasterList();
  ASSERT_EQ(list.size(), 2u);
  const DWORD pid = GetCurrentProcessId();
  EXPECT_EQ(list[0].index, 1u);
  EXPECT_EQ(list[0].owner, pid);
  EXPECT_EQ(list[0].printer, "P");
  EXPECT_EQ(list[0].database, "QVSVJPSRM_DB1");
  EXPECT_EQ(list[0].driver, kSuiteDriver);
  EXPECT_EQ(list[1].index, 2u);
  EXPECT_EQ(list[1].owner, 0u);
  EXPECT_EQ(list[1].printer, "B");
  EXPECT_EQ(list[1].database, "QVSVJPSRM_DB2");
  /* The owner gives the printer up with its handle. */
  EXPECT_EQ(srm.CloseManager(watcher), 0);
  EXPECT_EQ(MasterList()[0].owner, 0u);
  EXPECT_EQ(srm.CloseManager(provider), 0);
}

/* The watcher, a service, sets its ready event under the name without a
 * prefix in its own session, and keeps it until run/watcher.stop exists. */
PL_CHILD_MAIN(watcher_sets_ready) {
  pl::SetProcessSession(0);
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, "QVSVJPPWD:INITIALIZED");
  std::ofstream(pl::RootPath("run/watcher.ready")).put('1');
  for (int i = 0; i < 6000 && !std::filesystem::exists(pl::RootPath("run/watcher.stop")); ++i) {
    Sleep(10);
  }
  return e ? 0 : 1;
}

TEST_F(Opens, AUserSessionSeesTheWatcherServicesReadyEvent) {
  ManagerHandle keep = nullptr, h = nullptr;
  ASSERT_EQ(srm.OpenManagerExA("P", nullptr, 2, &keep), 0); /* registers P */
  EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 10, &h), -16) << "not ready yet";
  auto watcher = pl::test::RunChild("watcher_sets_ready", {}, {.wait = false});
  for (int i = 0; i < 3000 && !std::filesystem::exists(pl::RootPath("run/watcher.ready")); ++i) {
    Sleep(10); /* another process works */
  }
  EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 10, &h), 0);
  EXPECT_EQ(srm.CloseManager(h), 0);
  std::ofstream(pl::RootPath("run/watcher.stop")).put('1');
  EXPECT_EQ(pl::test::WaitChild(watcher).exitCode, 0);
  EXPECT_EQ(srm.CloseManager(keep), 0);
}

TEST_F(Opens, ServerStoppedGivesMinus16AndTheWrapperOneAttempt) {
  StopServer();
  ManagerHandle h = nullptr;
  EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 2, &h), -16);
  EXPECT_EQ(h, nullptr);
  ULONG_PTR s = 0;
  EXPECT_EQ(SdbGuarded([&] { return SdbCreateDatabase("X", &s); }), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(s, 0u);
}

TEST_F(Opens, WideOpensAndNullArguments) {
  ManagerHandle h = nullptr;
  EXPECT_EQ(srm.OpenManagerExW(u"P", u"someone", 2, &h), 0);
  EXPECT_EQ(srm.CloseManager(h), 0);
  EXPECT_EQ(srm.OpenManagerExA(nullptr, nullptr, 2, &h), -16);
  EXPECT_EQ(srm.OpenManagerExA("P", nullptr, 2, nullptr), -16) << "no place for the handle";
  EXPECT_TRUE(MasterList().empty()) << "the handle was closed again";
  SetWatcherReady();
  ManagerHandle keep = nullptr;
  ASSERT_EQ(srm.OpenManagerExA("P", nullptr, 2, &keep), 0);
  EXPECT_EQ(srm.OpenManagerW(u"P", nullptr, &h), 0);
  EXPECT_EQ(srm.CloseManager(h), 0);
  EXPECT_EQ(srm.CloseManager(keep), 0);
}

}  // namespace
