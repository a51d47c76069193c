/*
 * road_printerdb_test.cpp - the printer databases against the real
 * server: the driver's Status Variables rows merged into the table, the
 * "SRM_" seeds of new databases, kind 4's CompulsivePolling, a master
 * list written by another process with truncated or inflated counts and
 * unterminated names, the rename of a printer, and two processes opening
 * printers at once.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child.h"
#include "fixture.h"
#include "pl/clock.h"
#include "pl/root.h"
#include "sdb_client.h"

using namespace srmtest;
namespace fs = std::filesystem;

namespace {

std::vector<BYTE> Dword(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
std::vector<BYTE> Text(const char *s) { return std::vector<BYTE>(s, s + std::strlen(s)); }

class PrinterDb : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    AddSuitePrinters({"P", "Q", "R"});
  }
};

TEST_F(PrinterDb, StatusVariablesRowsJoinTheTable) {
  const DWORD readable = 0x10000;
  SetStatusVariable(kSuiteDriver, "Short", StatusVariable(3, readable | 0x10, Text("abc"))); /* 11 bytes */
  SetStatusVariable(kSuiteDriver, "Mismatch", StatusVariable(8, readable | 0x04, Dword(1)));
  SetStatusVariable(kSuiteDriver, "Extra", StatusVariable(4, readable | 0x04, Dword(0x12345678)));
  SetStatusVariable(kSuiteDriver, "ExtraText", StatusVariable(4, readable | 0x10, Text("abcd")));
  SetStatusVariable(kSuiteDriver, "Pair", StatusVariable(19, readable | 0x40, Text("Extra;ClientStatus;")));
  SetStatusVariable(kSuiteDriver, "PrinterName", StatusVariable(1040, readable | 0x08, std::vector<BYTE>(1040)));
  /* Queue rows of 8-byte records: 12 bytes exactly, or ignored. */
  SetStatusVariable(kSuiteDriver, "Jobs", StatusVariable(8, readable | 0x90, Dword(0)));
  SetStatusVariable(kSuiteDriver, "JobsLong", StatusVariable(8, readable | 0x90, std::vector<BYTE>(8)));
  ManagerHandle h = Open("P");
  /* A queue row is not created in the database; the item a test creates
   * itself is read as a queue, one record at a time. */
  std::vector<BYTE> none;
  EXPECT_EQ(srm.ReadBytes(h, "Jobs", &none), -19) << "no such item in the server";
  ULONG_PTR s = 0;
  ASSERT_EQ(SdbGuarded([&] { return SdbOpenDatabase(MasterList()[0].database.c_str(), &s); }), 0);
  const BYTE jobs[24] = {20, 0, 0, 0, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
  for (const char *item : {"Jobs", "JobsLong"}) {
    ASSERT_EQ(SdbGuarded([&] { return SdbCreateItem(s, item, 5, sizeof jobs, 0, jobs); }), 0) << item;
  }
  struct Case {
    const char *item;         /* item read                       */
    LONG result;              /* GetPrinterStatusA's result      */
    std::vector<BYTE> value;  /* what it returns                 */
  };
  std::vector<BYTE> pair = Dword(0x12345678);
  pair.resize(8);
  const Case cases[] = {
      {"Short", -19, {}},
      {"Mismatch", -19, {}},
      {"Extra", 0, Dword(0x12345678)},
      {"ExtraText", 0, Text("abcd")},
      {"Pair", 0, pair},
      {"Jobs", 0, std::vector<BYTE>(8, 1)},
      {"Jobs", 0, std::vector<BYTE>(8, 2)},
      {"Jobs", 0, {}},
      {"JobsLong", -19, {}},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> v;
    EXPECT_EQ(srm.ReadBytes(h, c.item, &v), c.result) << c.item;
    EXPECT_EQ(v, c.value) << c.item;
  }
  /* The registry's PrinterName has no rename hook: the write is plain. */
  EXPECT_EQ(srm.UpdatePrinterStatusA(h, "PrinterName", "Elsewhere", 10), 0);
  EXPECT_EQ(MasterList()[0].printer, "P");
  SdbGuarded([&] { return SdbCloseDatabase(s); });
  EXPECT_EQ(srm.CloseManager(h), 0);
}

TEST_F(PrinterDb, SeedsOfTheDriverDataComeBeforeTheInitialValues) {
  SetStatusVariable(kSuiteDriver, "Fix", StatusVariable(4, 0x10120, Dword(0)));
  /* P: seeds of every size; Q: none (the initial hook and value). */
  SetDriverData("P", "PrinterBinConfig", REG_BINARY, {1, 0, 0, 0, 7, 0, 7, 0, 9, 0, 1, 0, 0, 0, 0, 0});
  SetDriverData("P", "Fix", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  SetDriverData("Q", "Fix", REG_BINARY, {0xAA, 0xBB});
  SetDriverData("R", "Fix", REG_BINARY, std::vector<BYTE>(1024, 0xCC));
  ManagerHandle p = Open("P"), q = Open("Q"), r = Open("R");
  std::vector<BYTE> v;
  EXPECT_EQ(srm.ReadBytes(p, "PrinterBinConfig", &v), 0);
  EXPECT_EQ(v, (std::vector<BYTE>{1, 0, 0, 0, 7, 0, 7, 0, 9, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(srm.ReadBytes(q, "PrinterBinConfig", &v), 0);
  ASSERT_EQ(v.size(), 64u) << "{count, five entries} of the initial hook";
  EXPECT_EQ(pl_get32(v.data()), 5u);
  struct Case {
    ManagerHandle h;          /* the printer's handle */
    std::vector<BYTE> value;  /* Fix as created       */
  };
  const Case cases[] = {{p, {1, 2, 3, 4}}, {q, {0xAA, 0xBB, 0, 0}}, {r, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    EXPECT_EQ(srm.ReadBytes(c.h, "Fix", &v), 0);
    EXPECT_EQ(v, c.value);
  }
  for (ManagerHandle h : {p, q, r}) {
    EXPECT_EQ(srm.CloseManager(h), 0);
  }
}

TEST_F(PrinterDb, ANewPrinterDatabaseHoldsEveryItemWithItsInitialValue) {
  ManagerHandle h = Open("P");
  ULONG_PTR s = 0;
  ASSERT_EQ(SdbGuarded([&] { return SdbOpenDatabase("QVSVJPSRM_DB1", &s); }), 0) << "created and initialised";
  /* As stored: counted values with their length word, strings up to
   * their terminator. */
  const struct {
    const char *item;
    std::vector<BYTE> stored;
  } cases[] = {
      {"NotifyMsg", {4, 0, 0, 0, 0, 0, 0, 0}},
      {"RequestMsg", std::vector<BYTE>(1176, 0)},
      {"ReqResult", {4, 0, 0, 0, 0, 0, 0, 0}},
      {"AccessControlList", {4, 0, 0, 0, 0, 0, 0, 0}},
      {"ServerOS", std::vector<BYTE>(12, 0xFF)},
      {"UserAuthority", Dword(1)},
      {"CRURemain", Dword(0xFFFFFFFF)},
      {"PrinterFontInfo", {8, 0, 0, 0, 1, 0, 0, 0, 0xD5, 0x0A, 0, 0}},
      {"PrinterName", {'P', 0}},
      {"ErrNoPaper2", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    LONG need = 0;
    SdbGuarded([&] { return SdbReadItem(s, c.item, nullptr, 0, &need); });
    std::vector<BYTE> v(need > 0 ? static_cast<size_t>(need) : 0);
    LONG got = 0;
    EXPECT_EQ(SdbGuarded([&] { return SdbReadItem(s, c.item, v.data(), need, &got); }), 0) << c.item;
    EXPECT_EQ(v, c.stored) << c.item;
  }
  SdbGuarded([&] { return SdbCloseDatabase(s); });
  EXPECT_EQ(srm.CloseManager(h), 0);
}

TEST_F(PrinterDb, KindFourSetsCompulsivePolling) {
  ManagerHandle plain = Open("P"), polling = Open("Q", 4);
  DWORD v = 7;
  EXPECT_EQ(srm.ReadDword(plain, "CompulsivePolling", &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(srm.ReadDword(polling, "CompulsivePolling", &v), 0);
  EXPECT_EQ(v, 1u);
  srm.CloseManager(plain);
  srm.CloseManager(polling);
}

TEST_F(PrinterDb, CompositesOfANewDatabaseReadTheirMembers) {
  ManagerHandle h = Open("P");
  const BYTE status[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(srm.UpdatePrinterStatusA(h, "PrinterStatus", status, sizeof status), 0);
  EXPECT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x0C), 0);
  CurrentStatus cs{};
  DWORD got = 0;
  EXPECT_EQ(srm.GetPrinterStatusW(h, u"CurrentStatus", &cs, sizeof cs, &got), 0);
  EXPECT_EQ(got, sizeof cs);
  EXPECT_EQ(cs.printerStatus[0], 1u);
  EXPECT_EQ(cs.printerStatus[2], 3u);
  EXPECT_EQ(cs.spoolerStatus, 0x0Cu);
  srm.CloseManager(h);
}

/* A master list as another process might have written it. */
std::vector<BYTE> CraftedList(DWORD lengthWord, DWORD count, size_t records, bool unterminated) {
  std::vector<BYTE> v(8 + 1340 * records, 0);
  pl_put32(v.data(), lengthWord);
  pl_put32(v.data() + 4, count);
  for (size_t i = 0; i < records; ++i) {
    BYTE *r = v.data() + 8 + 1340 * i;
    pl_put32(r, static_cast<DWORD>(7 + i));
    std::memset(r + 8, 'X' + static_cast<int>(i), unterminated ? 1040 : 1);
    std::memcpy(r + 1048, "QVSVJPSRM_DB7", 13);
  }
  return v;
}

TEST_F(PrinterDb, AMasterListWithWrongCountsOrUnterminatedNamesIsWalkedWithinItsBytes) {
  struct Case {
    const char *what;
    std::vector<BYTE> list;  /* the list before the open          */
    DWORD index;             /* the index P gets                   */
    size_t records;          /* records in the list after the open */
  };
  const Case cases[] = {
      {"inflated count", CraftedList(4 + 1340, 1000, 1, false), 8, 2},
      {"short length word", CraftedList(4 + 1340, 2, 2, false), 8, 2},
      {"count 0", CraftedList(4 + 2 * 1340, 0, 2, false), 1, 1},
      {"unterminated names", CraftedList(4 + 2 * 1340, 2, 2, true), 9, 3},
  };
  for (const Case &c : cases) {
    ULONG_PTR s = 0;
    ASSERT_EQ(SdbGuarded([&] { return SdbCreateDatabase("QVSVJPSRM_DB", &s); }), 0) << c.what;
    BYTE empty[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    SdbGuarded([&] { return SdbCreateItem(s, "PrinterDatabase", 5, 8, 0, empty); });
    ASSERT_EQ(SdbGuarded([&] { return SdbWriteItem(s, "PrinterDatabase", c.list.data(), (LONG)c.list.size()); }), 0);
    SdbGuarded([&] { return SdbSetInitialized(s); });
    ManagerHandle h = Open("P");
    std::vector<MasterRecord> list = MasterList();
    ASSERT_EQ(list.size(), c.records) << c.what;
    EXPECT_EQ(list.back().printer, "P") << c.what;
    EXPECT_EQ(list.back().index, c.index) << c.what;
    if (c.records == 3) {
      EXPECT_EQ(list[0].printer, std::string(1039, 'X')) << "cut at the field's end, written back terminated";
    }
    srm.CloseManager(h);
    SdbGuarded([&] { return SdbCloseDatabase(s); });
  }
}

TEST_F(PrinterDb, RenameUpdatesTheMasterRecordUnderTheMutex) {
  ManagerHandle other = Open("Q"), h = Open("P");
  EXPECT_EQ(srm.UpdatePrinterStatusA(h, "PrinterName", "P", 2), 0) << "same name";
  EXPECT_EQ(srm.UpdatePrinterStatusA(h, "PrinterName", "Renamed", 8), 0);
  std::vector<MasterRecord> list = MasterList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].printer, "Q");
  EXPECT_EQ(list[1].printer, "Renamed");
  std::vector<BYTE> v;
  EXPECT_EQ(srm.ReadBytes(h, "PrinterName", &v), 0);
  EXPECT_EQ(std::string(v.begin(), v.end()), std::string("Renamed", 8));
  /* Another process holds the mutex and hangs: the rename gives up. */
  pl::ClockSetVirtual(true);
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    HANDLE m = CreateMutexA(nullptr, FALSE, "Global\\QVSVJPSRM:Mutex:DabaBase");
    WaitForSingleObject(m, INFINITE);
    held = true;
    while (!release) {
      std::this_thread::yield();
    }
    ReleaseMutex(m);
    CloseHandle(m);
  });
  while (!held) {
    std::this_thread::yield();
  }
  LONG rc = 1;
  std::thread renamer([&] { rc = srm.UpdatePrinterStatusA(h, "PrinterName", "Again", 6); });
  EXPECT_TRUE(pl::ClockWaitParked(1));
  pl::ClockAdvance(30000);
  renamer.join();
  release = true;
  holder.join();
  pl::ClockSetVirtual(false);
  EXPECT_EQ(rc, -38);
  EXPECT_EQ(MasterList()[1].printer, "Renamed");
  /* With the server gone the rename reports the failure. */
  StopServer();
  EXPECT_EQ(srm.UpdatePrinterStatusA(h, "PrinterName", "Lost", 5), RPC_S_SERVER_UNAVAILABLE);
  srm.CloseManager(h);
  srm.CloseManager(other);
}

/* Opens A and B (in the order args[0]) once run/go exists, prints the
 * databases, holds them until run/stop exists. */
PL_CHILD_MAIN(open_both) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  for (int i = 0; i < 3000 && !fs::exists(pl::RootPath("run/go")); ++i) {
    Sleep(1);
  }
  const char *order[2] = {"A", "B"};
  if (args[0] == "BA") {
    std::swap(order[0], order[1]);
  }
  ManagerHandle h[2] = {};
  for (int i = 0; i < 2; ++i) {
    LONG rc = srm.OpenManagerExA(order[i], nullptr, 2, &h[i]);
    char db[64] = {};
    DWORD got = 0;
    srm.GetPrinterStatusA(h[i], "PrinterName", db, sizeof db, &got);
    std::printf("%s %ld %s\n", order[i], static_cast<long>(rc), db);
  }
  std::fflush(stdout);
  std::ofstream(pl::RootPath("run/opened." + args[0])).put('1');
  for (int i = 0; i < 6000 && !fs::exists(pl::RootPath("run/stop")); ++i) {
    Sleep(1);
  }
  for (ManagerHandle x : h) {
    srm.CloseManager(x);
  }
  return 0;
}

TEST_F(PrinterDb, TwoProcessesOpeningAtOnceShareOneDatabaseAndOneList) {
  for (const char *p : {"A", "B"}) {
    ClosePrinter(AddPrinter(p));
  }
  auto ab = pl::test::RunChild("open_both", {"AB"}, {.wait = false});
  auto ba = pl::test::RunChild("open_both", {"BA"}, {.wait = false});
  std::ofstream(pl::RootPath("run/go")).put('1');
  for (int i = 0; i < 6000 && !(fs::exists(pl::RootPath("run/opened.AB")) && fs::exists(pl::RootPath("run/opened.BA")));
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); /* other processes work */
  }
  std::vector<MasterRecord> list = MasterList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].printer, list[1].printer);
  EXPECT_EQ(list[0].index + list[1].index, 3u) << "indexes 1 and 2";
  std::ofstream(pl::RootPath("run/stop")).put('1');
  auto r1 = pl::test::WaitChild(ab), r2 = pl::test::WaitChild(ba);
  EXPECT_EQ(r1.exitCode, 0) << r1.output;
  EXPECT_EQ(r2.exitCode, 0) << r2.output;
  for (const std::string &out : {r1.output, r2.output}) {
    EXPECT_NE(out.find("A 0 A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("B 0 B\n"), std::string::npos) << out;
  }
}

}  // namespace
