/*
 * road_rights_test.cpp - the user's rights as GetPrinterStatusA of
 * UserAuthority gives them, from access lists written into
 * AccessControlList as the watcher writes them (this test runs as an
 * administrator: its groups are Administrators, Everyone and others);
 * the kinds 4 and 12; the language monitor's client name; another
 * computer's queue; and the UserAuthority registration that signals only
 * when the rights change.
 */
#include "pl/identity.h"
#include "road_support.h"
#include "winspool.h"

using namespace srmtest;

namespace {

/* Access rights of the spooler's default descriptor. */
constexpr DWORD kPrinterAll = 0x000F000C;
constexpr DWORD kJobAll = 0x000F0030;
constexpr BYTE kInheritOnly = INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE;

class Rights : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "the access list is written with an administrator's rights";
    }
    AddSuitePrinters({"P"});
    h = Open("P");
  }
  void WriteAcl(const std::vector<BYTE> &acl) {
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size())), 0);
  }
  DWORD Authority(ManagerHandle of) {
    DWORD v = 0xDEAD;
    EXPECT_EQ(srm.ReadDword(of, "UserAuthority", &v), 0);
    return v;
  }
  ManagerHandle h = nullptr;
};

TEST_F(Rights, OneTableOfAccessLists) {
  struct Case {
    const char *what;
    std::vector<BYTE> acl;
    DWORD rights;
  };
  const Case cases[] = {
      {"print", AclOf({{true, 0, PRINTER_ACCESS_USE, "WD"}}), 9},
      {"print and manage jobs", AclOf({{true, 0, PRINTER_ACCESS_USE | JOB_ACCESS_ADMINISTER, "WD"}}), 15},
      {"administer, print, manage jobs", AclOf({{true, 0, 0x1C, "WD"}}), 31},
      {"a group's deny beats another's allow",
       AclOf({{false, 0, PRINTER_ACCESS_USE, "BA"}, {true, 0, PRINTER_ACCESS_USE, "WD"}}), 0},
      {"the deny leaves the job rights",
       AclOf({{false, 0, PRINTER_ACCESS_USE, "BA"}, {true, 0, PRINTER_ACCESS_USE | JOB_ACCESS_ADMINISTER, "WD"}}), 14},
      {"GENERIC_ALL alone", AclOf({{true, 0, GENERIC_ALL, "WD"}}), 14},
      {"CREATOR OWNER's job rights", AclOf({{true, kInheritOnly, kJobAll, "CO"}}), 2},
      {"the spooler's default, an administrator",
       AclOf({{true, 0, kPrinterAll, "BA"}, {true, kInheritOnly, kJobAll, "BA"},
              {true, 0, PRINTER_ACCESS_USE | READ_CONTROL, "WD"}, {true, kInheritOnly, kJobAll, "CO"}}),
       31},
      {"the spooler's default for Everyone only",
       AclOf({{true, 0, PRINTER_ACCESS_USE | READ_CONTROL, "WD"}, {true, kInheritOnly, kJobAll, "CO"}}), 11},
      {"the empty list as created", {0, 0, 0, 0}, 0},
      {"a list larger than its bytes", {2, 0, 0xFF, 0x7F, 1, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteAcl(c.acl);
    EXPECT_EQ(Authority(h), c.rights);
  }
}

TEST_F(Rights, TheFixedAnswers) {
  WriteAcl({0, 0, 0, 0});
  EXPECT_EQ(Authority(h), 0u);
  /* The monitor's client name, in the local system account. */
  ManagerHandle monitor = nullptr;
  ASSERT_EQ(srm.OpenManagerExA("P", "\\\\.\\kjlmon", 2, &monitor), 0);
  if (pl::ProcessIsSystem()) {
    EXPECT_EQ(Authority(monitor), 31u);
  }
  /* Another computer's queue: the stored item. */
  std::vector<BYTE> port(sizeof(PortItemRecordA), 0);
  pl_put32(port.data(), 8);
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "Port", port.data(), static_cast<DWORD>(port.size())), 0);
  ASSERT_EQ(srm.WriteDword(h, "UserAuthority", 21), 0);
  EXPECT_EQ(Authority(h), 21u);
  pl_put32(port.data(), 1);
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "Port", port.data(), static_cast<DWORD>(port.size())), 0);
  /* A process holding a kind 12 (or 4) handle: 11 for every handle. */
  ManagerHandle polling = Open("P", 12);
  EXPECT_EQ(Authority(h), 11u);
  EXPECT_EQ(Authority(polling), 11u);
  srm.CloseManager(polling);
  srm.CloseManager(monitor);
}

TEST_F(Rights, TheRegistrationSignalsOnlyWhenTheRightsChange) {
  TestWindow window;
  SrmRegistration reg = 0;
  WriteAcl(AclOf({{true, 0, PRINTER_ACCESS_USE, "WD"}})); /* 9 */
  ASSERT_EQ(srm.SetNotificationMsgA(h, "UserAuthority", window.hwnd(), WM_USER + 1, &reg), 0);
  /* Another list, the same rights: nothing; then other rights. */
  WriteAcl(AclOf({{true, 0, PRINTER_ACCESS_USE, "WD"}, {true, 0, PRINTER_ACCESS_USE, "AU"}}));
  WriteAcl(AclOf({{true, 0, 0x1C, "WD"}})); /* 31 */
  ASSERT_TRUE(window.WaitFor(WM_USER + 1));
  WriteAcl(AclOf({{true, 0, GENERIC_ALL, "WD"}})); /* 14 */
  ASSERT_TRUE(window.WaitFor(WM_USER + 1, 2));
  EXPECT_EQ(window.Count(WM_USER + 1), 2u) << "one message per change of the rights";
  EXPECT_EQ(srm.KillNotificationMsg(h, reg), 0);
}

/* The rights of args[1] (a user name) on printer args[0]; with args[2]
 * "limited", from a token that holds Administrators for deny only. */
PL_CHILD_MAIN(rights_of) {
  if (args.size() > 2 && args[2] == "limited") {
    pl::LimitProcessToken();
  }
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  ManagerHandle h = nullptr;
  if (srm.OpenManagerExA(args[0].c_str(), args[1].c_str(), SRM_KIND_PROVIDER, &h) != 0) {
    return 98;
  }
  DWORD v = 0;
  srm.ReadDword(h, "UserAuthority", &v);
  std::printf("rights=%lu\n", static_cast<unsigned long>(v));
  srm.CloseManager(h);
  srm.Unload();
  return 0;
}

TEST_F(Rights, AUserWhoIsNoAdministratorGetsWhatTheListGivesAnyUser) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  WriteAcl(AclOf({{true, 0, 0x1C, "BA"}, {true, 0, PRINTER_ACCESS_USE, "WD"}}));
  auto r = pl::test::RunChild("rights_of", {"P", "\\\\.\\kjlmon"}, {.unprivileged = true});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("rights=9\n"), std::string::npos) << "the monitor's name without the system account: "
                                                              << r.output;
  EXPECT_EQ(Authority(h), 31u) << "an administrator";
}

TEST_F(Rights, AGroupHeldForDenyOnlyMatchesDenyEntriesOnly) {
  struct Case {
    std::vector<BYTE> acl;
    const char *rights;
  };
  const Case cases[] = {
      {AclOf({{true, 0, 0x1C, "BA"}, {true, 0, PRINTER_ACCESS_USE, "WD"}}), "rights=9\n"},
      {AclOf({{false, 0, PRINTER_ACCESS_USE, "BA"}, {true, 0, PRINTER_ACCESS_USE, "WD"}}), "rights=0\n"},
  };
  for (const Case &c : cases) {
    WriteAcl(c.acl);
    auto r = pl::test::RunChild("rights_of", {"P", "someone", "limited"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(c.rights), std::string::npos) << r.output;
  }
}

}  // namespace
