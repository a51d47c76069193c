/*
 * pwd_groups_test.cpp - printer groups over the spooler in this process:
 * group printers of the group print processor with their PDD_ values,
 * the members found and the values rewritten, the ids handed to the
 * group and written into the members' mirror items, one mirror thread per
 * member, the end of the last group, the group editor's change, and a
 * member deleted while the service runs.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "pl/utf.h"
#include "support.h"

namespace pwdtest {
namespace {

using pwd::G;

constexpr const char *kPlainDriver = "Plain Driver"; /* not one of the suite's */

std::vector<BYTE> Multi(std::initializer_list<const char *> names) {
  std::vector<BYTE> v;
  for (const char *n : names) {
    v.insert(v.end(), n, n + std::strlen(n) + 1);
  }
  v.push_back(0);
  return v;
}

std::vector<BYTE> Ids(std::initializer_list<const pwd::PrinterWatch *> watches) {
  std::vector<BYTE> v;
  for (const pwd::PrinterWatch *w : watches) {
    const BYTE *p = reinterpret_cast<const BYTE *>(&w->id);
    v.insert(v.end(), p, p + 8);
  }
  return v;
}

class PwdGroups : public WatcherTest {
 protected:
  void SetUp() override {
    WatcherTest::SetUp();
    /* The group processor, registered for both environments. */
    for (const char *env : {"Windows x64", "Windows NT x86"}) {
      HKEY k = nullptr;
      const std::string key = std::string("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\") + env +
                              "\\Print Processors\\" + pwd::kGroupProcessor;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(k);
    }
    /* The group items, declared by the suite driver (counted lists). */
    const char *lists[] = {"InitGroupPrinter",   "GrpCurrentStatus",    "GrpPortEx",
                           "GrpPrinterQueue",    "GrpPrinterModel",     "GrpPrinterLocation",
                           "GrpPrinterName",     "GrpPrinterBinConfig", "GrpPrinterOptConfig",
                           "GrpPrinterFontInfo", "GrpPrinterMemory"};
    for (const char *item : lists) {
      srmtest::SetStatusVariable(srmtest::kSuiteDriver, item, srmtest::StatusVariable(4, 0x00010010, {0, 0, 0, 0}));
    }
    srmtest::SetStatusVariable(srmtest::kSuiteDriver, "GrpSpoolerLogMax",
                               srmtest::StatusVariable(4, 0x00010004, {50, 0, 0, 0}));
    srmtest::SetStatusVariable(srmtest::kSuiteDriver, "LMFunction",
                               srmtest::StatusVariable(4, 0x00010004, {1, 0, 0, 0}));
  }

  /* A group printer listing members, with priorities and a default. */
  void AddGroup(const std::string &name, std::initializer_list<const char *> members, std::vector<DWORD> prio,
                const char *def) {
    srmtest::InstallDriver();
    std::u16string n = pl::Utf8ToUtf16(name);
    PRINTER_INFO_2W info{};
    info.pPrinterName = n.data();
    info.pPortName = const_cast<LPWSTR>(u"LPT3:");
    info.pDriverName = const_cast<LPWSTR>(u"QV Test Driver");
    info.pPrintProcessor = const_cast<LPWSTR>(u"QVSVJPPDD");
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr) << GetLastError();
    const std::vector<BYTE> names = Multi(members);
    EXPECT_EQ(SetPrinterDataA(h, const_cast<char *>("PDD_PrinterNames"), REG_MULTI_SZ,
                              const_cast<BYTE *>(names.data()), static_cast<DWORD>(names.size())),
              ERROR_SUCCESS);
    SetPrinterDataA(h, const_cast<char *>("PDD_Priority"), REG_BINARY, reinterpret_cast<BYTE *>(prio.data()),
                    static_cast<DWORD>(prio.size() * 4));
    SetPrinterDataA(h, const_cast<char *>("PDD_DefaultPrinter"), REG_SZ,
                    reinterpret_cast<BYTE *>(const_cast<char *>(def)), static_cast<DWORD>(std::strlen(def) + 1));
    ClosePrinter(h);
  }
  /* A printer value of a group (false when missing). */
  static bool Value(const std::string &printer, const char *name, std::vector<BYTE> *out) {
    HANDLE h = OpenSpooler(printer);
    DWORD type = 0, need = 0;
    GetPrinterDataA(h, const_cast<char *>(name), &type, nullptr, 0, &need);
    out->assign(need, 0);
    const bool ok = need && GetPrinterDataA(h, const_cast<char *>(name), &type, out->data(), need, &need) == 0;
    ClosePrinter(h);
    return ok;
  }
  /* Starts the groups the discovery finds (as the service body does). */
  void StartGroups() {
    const std::vector<pwd::PrinterRecord> found = pwd::pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL);
    EnterCriticalSection(&G().lock);
    for (const pwd::PrinterRecord &r : found) {
      if (!r.ordinary) {
        EXPECT_TRUE(pwd::pwd_StartGroupWatch(pwd::pwd_TakeSlot(), r, &found)) << r.printerName;
      }
    }
    LeaveCriticalSection(&G().lock);
  }
  /* The watch named printer (a quiet table). */
  static pwd::PrinterWatch *W(const char *printer) {
    pwd::PrinterWatch *found = nullptr;
    EnterCriticalSection(&G().lock);
    pwd::ForEachWatch([&](size_t, pwd::PrinterWatch *w) {
      if (std::strcmp(w->record.printerName, printer) == 0) {
        found = w;
      }
    });
    LeaveCriticalSection(&G().lock);
    return found;
  }
  /* Until item of printer reads as want (the mirror thread writes it;
   * a guard against a hang). */
  bool WaitItem(const char *printer, const char *item, const std::vector<BYTE> &want) {
    ManagerHandle h = Reader(printer);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<BYTE> v;
    while (std::chrono::steady_clock::now() < end) {
      if (srm.ReadBytes(h, item, &v) == 0 && v == want) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << item << " has " << v.size() << " bytes";
    return false;
  }
};

/* Members A, B, C of which B is not a suite printer (and D, a suite
 * printer without a watch, keeps its place): the values become A, C, D
 * with their priorities, the default moves from B to A, the group gets
 * A's and C's ids, and A's mirror item gets the group's. */
TEST_F(PwdGroups, MembersFoundValuesRewrittenIdsMirrored) {
  AddPrinter("A", "LPT1:");
  AddPrinter("C", "LPT2:");
  ClosePrinter(srmtest::AddPrinter("B", kPlainDriver, "LPT1:"));
  StartWatches();
  AddPrinter("D", "LPT2:"); /* discovered; its watch not started */
  AddGroup("G", {"A", "B", "C", "D"}, {1, 2, 3, 4}, "B");
  StartGroups();
  std::vector<BYTE> v;
  ASSERT_TRUE(Value("G", "PDD_PrinterNames", &v));
  EXPECT_EQ(v, Multi({"A", "C", "D"}));
  ASSERT_TRUE(Value("G", "PDD_Priority", &v));
  EXPECT_EQ(v, (std::vector<BYTE>{1, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  ASSERT_TRUE(Value("G", "PDD_DefaultPrinter", &v));
  EXPECT_STREQ(reinterpret_cast<const char *>(v.data()), "A");
  pwd::PrinterWatch *g = W("G"), *a = W("A"), *c = W("C");
  ASSERT_TRUE(g && a && c);
  EXPECT_EQ(Read("G", "InitGroupPrinter"), Ids({a, c}));
  EXPECT_EQ(ReadDword("A", "CompulsivePolling"), 1u) << "forced while in a group";
  /* A change of a member's status reaches its mirror item. */
  ManagerHandle h = Reader("A");
  const DWORD status[3] = {0, 0x800, 0};
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "PrinterStatus", status, sizeof status), 0);
  EXPECT_TRUE(WaitItem("A", "GrpCurrentStatus", Ids({g})));
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "PrinterLocation", "Hall", 5), 0);
  EXPECT_TRUE(WaitItem("A", "GrpPrinterLocation", Ids({g})));
}

/* A printer in two groups has one mirror thread and both ids; the end of
 * the last group stops it and writes CompulsivePolling 0. */
TEST_F(PwdGroups, TwoGroupsOneMirrorThenTheLastGroupEnds) {
  AddPrinter("A", "LPT1:");
  StartWatches();
  AddGroup("G1", {"A"}, {1}, "A");
  AddGroup("G2", {"A"}, {1}, "A");
  StartGroups();
  pwd::PrinterWatch *a = W("A"), *g1 = W("G1"), *g2 = W("G2");
  ASSERT_TRUE(a && g1 && g2);
  EXPECT_EQ(a->groupCount, 2u);
  EXPECT_NE(a->mirror, nullptr);
  const DWORD status[3] = {0, 0x100, 0};
  ASSERT_EQ(srm.UpdatePrinterStatusA(Reader("A"), "PrinterStatus", status, sizeof status), 0);
  EXPECT_TRUE(WaitItem("A", "GrpCurrentStatus", Ids({g1, g2})));
  size_t s1 = 0, s2 = 0;
  pwd::ForEachWatch([&](size_t s, pwd::PrinterWatch *w) {
    s1 = w == g1 ? s : s1;
    s2 = w == g2 ? s : s2;
  });
  pwd::pwd_StopGroupWatch(s1);
  EXPECT_EQ(a->groupCount, 1u);
  EXPECT_NE(a->mirror, nullptr);
  EXPECT_EQ(ReadDword("A", "CompulsivePolling"), 1u);
  ClearWrites();
  pwd::pwd_StopGroupWatch(s2);
  EXPECT_EQ(a->groupCount, 0u);
  EXPECT_EQ(a->mirror, nullptr);
  EXPECT_EQ(a->mirrorReg, 0u);
  EXPECT_EQ(ReadDword("A", "CompulsivePolling"), 0u);
  EXPECT_FALSE(WritesOf("CompulsivePolling").empty());
}

/* A group whose members are all gone loses its values and gets an empty
 * list; a change of PDD_SpoolerLogMax alone rebuilds a group on the
 * editor's event, an unchanged one is left alone. */
TEST_F(PwdGroups, NoMembersAndTheEditorsChange) {
  AddPrinter("A", "LPT1:");
  StartWatches();
  AddGroup("Empty", {"Nobody"}, {1}, "Nobody");
  AddGroup("G", {"A"}, {1}, "A");
  StartGroups();
  std::vector<BYTE> v;
  EXPECT_FALSE(Value("Empty", "PDD_PrinterNames", &v));
  EXPECT_FALSE(Value("Empty", "PDD_DefaultPrinter", &v));
  bool emptyWritten = false;
  for (const Write &w : WritesOf("InitGroupPrinter")) {
    emptyWritten = emptyWritten || w.value.empty();
  }
  EXPECT_TRUE(emptyWritten) << "no members: no data";
  pwd::PrinterWatch *before = W("G");
  ASSERT_NE(before, nullptr);
  const uint64_t beforeId = before->id;
  pwd::pwd_HandleGroupChange();
  EXPECT_EQ(W("G")->id, beforeId) << "unchanged";
  HANDLE h = OpenSpooler("G");
  DWORD logMax = 60;
  ASSERT_EQ(SetPrinterDataA(h, const_cast<char *>("PDD_SpoolerLogMax"), REG_DWORD, reinterpret_cast<BYTE *>(&logMax),
                            4),
            ERROR_SUCCESS);
  ClosePrinter(h);
  pwd::pwd_HandleGroupChange();
  pwd::PrinterWatch *after = W("G");
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->id, beforeId) << "rebuilt";
  EXPECT_EQ(Read("G", "InitGroupPrinter"), Ids({W("A")}));
}

/* A member deleted while its watch thread waits for the lock: DEL_PRN is
 * set, the group is rebuilt without it, nothing is left detached. */
TEST_F(PwdGroups, ADeletedMemberLeavesItsGroup) {
  AddPrinter("A", "LPT1:");
  AddPrinter("C", "LPT2:");
  StartWatches();
  AddGroup("G", {"A", "C"}, {1, 2}, "A");
  StartGroups();
  const std::u16string delName = std::u16string(pwd::kDelPrnPrefix) + u"A";
  HANDLE del = CreateEventW(nullptr, TRUE, FALSE, delName.c_str());
  EnterCriticalSection(&G().lock);
  HANDLE h = OpenSpooler("A");
  ASSERT_TRUE(DeletePrinter(h));
  ClosePrinter(h);
  std::thread list([] { EXPECT_TRUE(pwd::pwd_HandlePrinterListChange()); });
  LeaveCriticalSection(&G().lock);
  list.join();
  EXPECT_EQ(WaitForSingleObject(del, 0), WAIT_OBJECT_0);
  std::vector<BYTE> v;
  ASSERT_TRUE(Value("G", "PDD_PrinterNames", &v));
  EXPECT_EQ(v, Multi({"C"}));
  ASSERT_TRUE(Value("G", "PDD_DefaultPrinter", &v));
  EXPECT_STREQ(reinterpret_cast<const char *>(v.data()), "C");
  EXPECT_EQ(Read("G", "InitGroupPrinter"), Ids({W("C")}));
  EXPECT_EQ(W("A"), nullptr);
  EXPECT_EQ(G().watched, 2u);
  EXPECT_EQ(pwd::pwd_DetachedWatches(), 0);
  CloseHandle(del);
}

}  // namespace
}  // namespace pwdtest
