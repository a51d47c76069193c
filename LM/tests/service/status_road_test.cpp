// The road of one status change: spoolsv, under the machine's service
// control manager, sends jobs through pdrvlm, which binds PSTATREQ in the
// spooler's process for the printer of the suite's driver on the
// simulated USB printer, and pushes what each job's polls find into the
// real status database server.  A second process subscribed to
// PrinterStatus is woken when the printer's cover opens and reads the new
// values; the spooler shows the open door in the printer's status; the
// cover closed again clears all of it.
//
// The settings road: the watcher stand-in (srmcall's watch) writes the
// watcher's items; a client process (srmcall) sends a DEFAULT as
// JMValue2 through the server and the monitor, then runs the settings
// utility's exchange (start, block, "GetResponse", end) and reads the
// printer's answer in JMValue.
#include <chrono>
#include <cstdio>
#include <thread>

#include "child.h"
#include "lm_road.h"
#include "lm_suite.h"
#include "pl/identity.h"
#include "pl/le.h"
#include "pl/scm.h"
#include "sdb_client.h"
#include "service/service_fixture.h"

using namespace lmtest;

namespace {

/* Set by the subscriber once it waits for the change, and once the
 * change woke it. */
const char kSubscribed[] = "Global\\LMROAD:SUBSCRIBED";
const char kWoken[] = "Global\\LMROAD:WOKEN";

/* The second process: subscribes to PrinterStatus's Changed event of
 * database args[0], waits for it (bounded), then reads PrinterStatus,
 * ErrCoverOpen and FWStatus (this one until it is args[1], bounded: it is
 * written right after PrinterStatus) and prints them. */
PL_CHILD_MAIN(status_subscriber) {
  const std::string db = args[0];
  const DWORD want = DWORD(std::stoul(args[1]));
  SdbBind(nullptr);
  ULONG_PTR s = 0;
  if (SdbGuarded([&] { return SdbOpenDatabase(db.c_str(), &s); }) != 0 ||
      SdbGuarded([&] { return SdbAdviseItem(s, "PrinterStatus", 2); }) != 0) {
    return 10;
  }
  HANDLE changed = CreateEventA(nullptr, TRUE, FALSE, ItemEvent(db, "PrinterStatus", "Changed").c_str());
  HANDLE subscribed = OpenEventA(EVENT_MODIFY_STATE, FALSE, kSubscribed);
  HANDLE woken = OpenEventA(EVENT_MODIFY_STATE, FALSE, kWoken);
  if (!changed || !subscribed || !woken) {
    return 11;
  }
  /* Told once this thread is inside its wait (a pulse reaches only the
   * threads waiting when it comes). */
  std::thread([subscribed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); /* the main thread reaches its wait */
    SetEvent(subscribed);
  }).detach();
  if (WaitForSingleObject(changed, 60000) != WAIT_OBJECT_0) {
    return 12;
  }
  SetEvent(woken);
  auto read = [&](const char *item, LONG size) {
    std::string v(size_t(size), '\0');
    LONG got = 0;
    SdbGuarded([&] { return SdbReadItem(s, item, reinterpret_cast<BYTE *>(v.data()), size, &got); });
    return v;
  };
  std::string fw = read("FWStatus", 4);
  for (int i = 0; i < 6000 && pl_get32(fw.data()) != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the next write of the same push */
    fw = read("FWStatus", 4);
  }
  const std::string st = read("PrinterStatus", 12), cover = read("ErrCoverOpen", 4);
  std::printf("status %08x %08x %08x cover %u fw %u\n", pl_get32(st.data()), pl_get32(st.data() + 4),
              pl_get32(st.data() + 8), pl_get32(cover.data()), pl_get32(fw.data()));
  return 0;
}

/* srmcall's output for one command line against the road's printer. */
pl::test::ChildResult Srmcall(const std::vector<std::string> &args) {
  std::vector<std::string> all{"Lumava"};
  all.insert(all.end(), args.begin(), args.end());
  pl::test::ProgramOptions opt;
  opt.timeoutSeconds = 180;
  return pl::test::RunProgram(pl::test::BinPath("srmcall"), all, opt);
}

/* Hex of text, as srmcall prints values. */
std::string Hex(const std::string &text) {
  std::string h;
  char b[3];
  for (unsigned char c : text) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

class LmStatusRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "installing the services needs an administrator";
    }
    for (const char *f : {"spoolsv", "kernel32.so", "advapi32.so", "rpcrt4.so", "spoolcore.so", "spoolsrv.so",
                          "winspool.so", "localspl.so"}) {
      InstallModule(f);
    }
    ASSERT_TRUE(road.Start());
    InstallStatusSuite();
    MakeSuiteDriver();
    ASSERT_EQ(pl::scm::BootMachine(), ERROR_SUCCESS);
    StartStatusServer();
    ASSERT_EQ(svctest::RunInstalled(u"spoolsv -install"), 0);
    ASSERT_TRUE(svctest::Control(0)) << GetLastError();
    ASSERT_EQ(svctest::Settled(SERVICE_RUNNING).dwCurrentState, DWORD(SERVICE_RUNNING));
    road.AddMonitorAndPrinter();
  }
  void TearDown() override {
    SdbUnbind();
    pl::scm::ShutdownMachine();
  }
  /* One job through the spooler; waits until it left the queue and the
   * printer's connection for it closed. */
  void Print() {
    PrintAndCapture(kPrinter, road.usb001.printer, DriverJob(nullptr, RoadPages()));
    ASSERT_TRUE(WaitForConnections(road.usb001.printer, ++jobs, 10000));
  }
  /* The printer's status in the spooler. */
  DWORD SpoolerStatus() {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
    std::vector<BYTE> buf(16384);
    DWORD need = 0;
    EXPECT_TRUE(GetPrinterW(h, 2, buf.data(), DWORD(buf.size()), &need)) << GetLastError();
    ClosePrinter(h);
    return reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->Status;
  }
  Road road;
  size_t jobs = 0;
};

TEST_F(LmStatusRoad, ACoverOpenedReachesTheItemsAClientAndTheSpoolerAndClosingClearsThem) {
  Print();
  const std::string db = DatabaseOf("Lumava");
  ASSERT_FALSE(db.empty()) << "the monitor's handle registered the printer";
  ASSERT_EQ(pl_get32(ReadItem(db, "FWStatus", 4).data()), simp::kFirmwareReady);
  ASSERT_EQ(pl_get32(ReadItem(db, "ErrCoverOpen", 4).data()), 0u);
  EXPECT_EQ(SpoolerStatus() & PRINTER_STATUS_DOOR_OPEN, 0u);

  /* A second process subscribes; the cover opens; the next job's poll. */
  HANDLE subscribed = CreateEventA(nullptr, TRUE, FALSE, kSubscribed);
  HANDLE woken = CreateEventA(nullptr, TRUE, FALSE, kWoken);
  ASSERT_NE(subscribed, nullptr);
  ASSERT_NE(woken, nullptr);
  auto child = pl::test::RunChild("status_subscriber", {db, std::to_string(simp::kFirmwareCoverOpen)},
                                  {.timeoutSeconds = 180, .wait = false});
  ASSERT_EQ(WaitForSingleObject(subscribed, 60000), WAIT_OBJECT_0) << "the subscriber did not start";
  simp::Status open = road.usb001.printer.GetStatus();
  open.firmware = simp::kFirmwareCoverOpen;
  open.cover = 0xFE;
  road.usb001.printer.SetStatus(open);
  /* Every poll pushes PrinterStatus again, so a pulse that came before a
   * slow subscriber reached its wait is followed by another job's. */
  Print();
  for (int again = 0; again < 4 && WaitForSingleObject(woken, 10000) != WAIT_OBJECT_0; ++again) {
    Print();
  }
  auto seen = pl::test::WaitChild(child, 180);
  ASSERT_EQ(seen.exitCode, 0) << seen.output;
  unsigned w0 = 0, w1 = 0, w2 = 0, cover = 0, fw = 0;
  ASSERT_EQ(std::sscanf(seen.output.c_str(), "status %x %x %x cover %u fw %u", &w0, &w1, &w2, &cover, &fw), 5)
      << seen.output;
  EXPECT_EQ(w2 & 0x8000, 0x8000u) << "word 2: the cover";
  EXPECT_EQ(cover, 1u);
  EXPECT_EQ(fw, simp::kFirmwareCoverOpen);
  EXPECT_EQ(SpoolerStatus() & PRINTER_STATUS_DOOR_OPEN, DWORD(PRINTER_STATUS_DOOR_OPEN));
  CloseHandle(subscribed);
  CloseHandle(woken);

  /* Closed again: the next job clears it everywhere. */
  road.usb001.printer.SetStatus(simp::Status{});
  Print();
  EXPECT_EQ(pl_get32(ReadItem(db, "PrinterStatus", 12).data() + 8) & 0x8000, 0u);
  EXPECT_EQ(pl_get32(ReadItem(db, "ErrCoverOpen", 4).data()), 0u);
  EXPECT_EQ(pl_get32(ReadItem(db, "FWStatus", 4).data()), simp::kFirmwareReady);
  EXPECT_EQ(SpoolerStatus() & PRINTER_STATUS_DOOR_OPEN, 0u);
}

TEST_F(LmStatusRoad, ADefaultSentAsJMValue2ReadsBackInAnExchange) {
  /* As the installation declares the driver: its requests go through the
   * monitor (LMFunction 1: size 4, the row's flags, the value). */
  const BYTE lmFunction[12] = {4, 0, 0, 0, 0x04, 0x00, 0x01, 0x00, 1, 0, 0, 0};
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          (u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers\\" + std::u16string(kDriverName) +
                           u"\\Status Variables")
                              .c_str(),
                          0, KEY_SET_VALUE, &k),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(k, u"LMFunction", 0, REG_BINARY, lmFunction, sizeof lmFunction), ERROR_SUCCESS);
  RegCloseKey(k);
  Print(); /* the monitor's node binds the printer */
  /* The watcher stand-in writes the watcher's items, then sets its ready
   * event and keeps its handle while the road runs. */
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "Global\\QVSVJPPWD:INITIALIZED");
  ASSERT_NE(ready, nullptr);
  pl::test::ProgramOptions background;
  background.timeoutSeconds = 900;
  background.wait = false;
  auto watcher =
      pl::test::RunProgram(pl::test::BinPath("srmcall"), {"Lumava", "6", "watch", "hold", "600000"}, background);
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the watcher stand-in did not start";

  auto set = Srmcall({"2", "setdirectw", "JMValue2", kUel + "@PJL DEFAULT QRAAUTOLOG=ON\r\n" + kUel});
  EXPECT_EQ(set.exitCode, 0) << set.output;
  EXPECT_NE(set.output.find("setdirectw JMValue2: 0"), std::string::npos) << set.output;
  EXPECT_NE(RawCapture(road.usb001.printer).find("@PJL DEFAULT QRAAUTOLOG=ON\r\n"), std::string::npos);

  auto ex = Srmcall({"2", "setdirect", "TunebayUstatusStart", "00000000",  //
                     "setdirectw", "TunebayUstatusRead", kUel + "@PJL DINQUIRE QRAAUTOLOG\r\n" + kUel});
  EXPECT_EQ(ex.exitCode, 0) << ex.output;
  /* The utility asks for the response until the printer's answer is in
   * (each ask reads what has arrived so far). */
  const std::string want = "direct JMValue: 0 " + Hex("@PJL DINQUIRE QRAAUTOLOG\r\nON\r\n\f");
  for (int ask = 0; ask < 50; ++ask) {
    ex = Srmcall({"2", "setdirectw", "TunebayUstatusRead", "GetResponse", "direct", "JMValue"});
    ASSERT_EQ(ex.exitCode, 0) << ex.output;
    if (ex.output.find("direct JMValue: 0 00") == std::string::npos) {
      break;
    }
  }
  EXPECT_NE(ex.output.find(want), std::string::npos) << ex.output;
  ex = Srmcall({"2", "setdirect", "TunebayUstatusEnd", "00000000"});
  EXPECT_EQ(ex.exitCode, 0) << ex.output;
  EXPECT_NE(RawCapture(road.usb001.printer).find("@PJL DINQUIRE QRAAUTOLOG\r\n"), std::string::npos);
  /* The exchange ended: the next job prints. */
  Print();
  pl::test::KillChild(watcher);
  CloseHandle(ready);
}

}  // namespace
