// The road of one status change: spoolsv, under the machine's service
// control manager, sends jobs through pdrvlm, which binds PSTATREQ in the
// spooler's process for the printer of the suite's driver on the
// simulated USB printer, and pushes what each job's polls find into the
// real status database server.  A status window (srmcall, kind 3)
// registered on CurrentStatus, which says so through a named event before
// anything changes, is told when the printer's cover opens and reads the
// new PrinterStatus; the items hold the new values; the spooler shows the
// open door in the printer's status; the cover closed again clears all of
// it.
//
// Paper out through the status worker: "Wake Up" sent as the watcher
// sends it starts the monitor's steady polling; a status window (srmcall,
// kind 3) registered on CurrentStatus says so through a named event; the
// printer runs out of paper and the worker's next poll pushes it, so the
// window is told and reads it, and the spooler shows the printer out of
// paper.
//
// A restart of the status database server: the monitor's watcher sees
// the server's start event, drops the node with its dead handle, and the
// next job binds the printer again in the new server, where the status
// arrives once more.
//
// A refresh asked through the server (srmcall's asynchronous write of
// RefreshStatus, SetReqPrinterStatusEventW; the watcher stand-in writing
// the watcher's items)
// reaches the monitor, which asks the printer, and its result comes back.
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

/* Set by the status window once its registration stands. */
const char kRegistered[] = "Global\\LMROAD:REGISTERED";
/* The job event the monitor's printer watcher holds open while it runs
 * (it is the only one holding it here: no watcher service runs). */
const char kWatcherJobEvent[] = "Global\\PWDJOBEVENT:Lumava";
/* The firmware status of a printer out of paper (its tray empty). */
constexpr uint32_t kFirmwarePaperOut = 4098;
/* PrinterStatus word 2: no paper. */
constexpr DWORD kNoPaper = 0x4000000;

/* Whether named event `name` exists now. */
bool EventExists(const char *name) {
  HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (e) {
    CloseHandle(e);
  }
  return e != nullptr;
}

/* Waits (bounded) until named event `name` exists or is gone. */
bool WaitEventExists(const char *name, bool exists, DWORD timeoutMs) {
  for (DWORD waited = 0; waited <= timeoutMs; waited += 20) {
    if (EventExists(name) == exists) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); /* the other process works */
  }
  return false;
}

/* srmcall's output for one command line against the road's printer. */
pl::test::ChildResult Srmcall(const std::vector<std::string> &args) {
  std::vector<std::string> all{"Lumava"};
  all.insert(all.end(), args.begin(), args.end());
  pl::test::ProgramOptions opt;
  opt.timeoutSeconds = 180;
  return pl::test::RunProgram(pl::test::BinPath("srmcall"), all, opt);
}

/* The status window: srmcall's window registered on CurrentStatus, the
 * handshake event kRegistered set once the registration stands, then a
 * wait (bounded) for a CurrentStatus message whose PrinterStatus word 2
 * has a bit of mask.  Runs in the background. */
pl::test::ChildResult StatusWindow(DWORD mask) {
  pl::test::ProgramOptions background;
  background.timeoutSeconds = 180;
  background.wait = false;
  return pl::test::RunProgram(pl::test::BinPath("srmcall"),
                              {"Lumava", "3", "window", "notifymsg", "CurrentStatus", "signal", kRegistered,
                               "awaitstatus", "2", std::to_string(mask), "120000"},
                              background);
}

/* Waits (bounded) until the DWORD at offset `at` of the `size`-byte item
 * of database db, masked with mask, reads want. */
bool WaitItem(const std::string &db, const char *item, DWORD want, size_t size = 4, size_t at = 0,
              DWORD mask = 0xFFFFFFFF) {
  for (int i = 0; i < 3000; ++i) {
    if ((pl_get32(ReadItem(db, item, size).data() + at) & mask) == want) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the push's next write */
  }
  return false;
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
    if (ready) {
      CloseHandle(ready);
    }
  }
  /* One job through the spooler; waits until it left the queue and the
   * printer's connection for it closed. */
  void Print() {
    PrintAndCapture(kPrinter, road.usb001.printer, DriverJob(nullptr, RoadPages()));
    ASSERT_TRUE(WaitForConnections(road.usb001.printer, ++jobs, 60000));
  }
  /* Waits (bounded) until the printer's status in the spooler has `bit`
   * (or, with set false, lacks it), woken by the spooler's change
   * notifications. */
  bool WaitSpoolerStatus(DWORD bit, DWORD timeoutMs, bool set = true) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &h, nullptr));
    HANDLE change = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
    EXPECT_NE(change, INVALID_HANDLE_VALUE);
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    bool seen = false;
    while (!(seen = (SpoolerStatus() & bit) == (set ? bit : 0)) && GetTickCount64() < end) {
      if (WaitForSingleObject(change, 1000) == WAIT_OBJECT_0) {
        DWORD flags = 0;
        FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr);
      }
    }
    FindClosePrinterChangeNotification(change);
    ClosePrinter(h);
    return seen;
  }
  /* As the installation declares the driver: its requests go through the
   * monitor (LMFunction 1: size 4, the row's flags, the value). */
  void DeclareLmFunction() {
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
  }
  /* The watcher stand-in (srmcall's watch): writes the watcher's items,
   * then sets its ready event, which this waits for, and keeps its handle
   * while the road runs. */
  pl::test::ChildResult StartWatcherStandIn() {
    ready = CreateEventA(nullptr, TRUE, FALSE, "Global\\QVSVJPPWD:INITIALIZED");
    EXPECT_NE(ready, nullptr);
    pl::test::ProgramOptions background;
    background.timeoutSeconds = 900;
    background.wait = false;
    auto watcher =
        pl::test::RunProgram(pl::test::BinPath("srmcall"), {"Lumava", "6", "watch", "hold", "600000"}, background);
    EXPECT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "the watcher stand-in did not start";
    return watcher;
  }
  /* Waits (bounded) until the printer's closed connections carried text
   * past their first `from` bytes. */
  bool WaitForCapture(const std::string &text, size_t from) {
    for (int i = 0; i < 1000; ++i) {
      if (RawCapture(road.usb001.printer).find(text, from) != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10)); /* the monitor's connection closes */
    }
    return false;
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
  HANDLE ready = nullptr; /* the watcher stand-in's ready event */
};

TEST_F(LmStatusRoad, ACoverOpenedReachesTheItemsAClientAndTheSpoolerAndClosingClearsThem) {
  Print();
  const std::string db = DatabaseOf("Lumava");
  ASSERT_FALSE(db.empty()) << "the monitor's handle registered the printer";
  ASSERT_EQ(pl_get32(ReadItem(db, "FWStatus", 4).data()), simp::kFirmwareReady);
  ASSERT_EQ(pl_get32(ReadItem(db, "ErrCoverOpen", 4).data()), 0u);
  EXPECT_EQ(SpoolerStatus() & PRINTER_STATUS_DOOR_OPEN, 0u);
  /* Polling, as the watcher asks for it, keeps the status worker running
   * after each job: a worker that ends resets the port's state, which
   * clears the spooler's port status, and the open door would show only
   * until then. */
  auto wake = Srmcall({"2", "verb", "Wake Up"});
  ASSERT_NE(wake.output.find("verb Wake Up: 87 answer 0 size 4"), std::string::npos) << wake.output;

  /* A status window registers; the cover opens; the next job's poll. */
  HANDLE registered = CreateEventA(nullptr, TRUE, FALSE, kRegistered);
  ASSERT_NE(registered, nullptr);
  auto window = StatusWindow(0x8000);
  ASSERT_EQ(WaitForSingleObject(registered, 60000), WAIT_OBJECT_0) << "the status window did not register";
  simp::Status open = road.usb001.printer.GetStatus();
  open.firmware = simp::kFirmwareCoverOpen;
  open.cover = 0xFE;
  road.usb001.printer.SetStatus(open);
  Print();
  auto seen = pl::test::WaitChild(window, 180);
  ASSERT_EQ(seen.exitCode, 0) << seen.output;
  EXPECT_NE(seen.output.find("awaitstatus: seen"), std::string::npos) << "word 2: the cover\n" << seen.output;
  /* The push writes the items and tells the spooler one after another,
   * and may still be under way when the job has left: each is waited for. */
  EXPECT_TRUE(WaitItem(db, "FWStatus", simp::kFirmwareCoverOpen)) << pl_get32(ReadItem(db, "FWStatus", 4).data());
  EXPECT_TRUE(WaitItem(db, "ErrCoverOpen", 1)) << pl_get32(ReadItem(db, "ErrCoverOpen", 4).data());
  EXPECT_TRUE(WaitSpoolerStatus(PRINTER_STATUS_DOOR_OPEN, 30000)) << std::hex << SpoolerStatus();
  CloseHandle(registered);

  /* Closed again: the next job clears it everywhere. */
  road.usb001.printer.SetStatus(simp::Status{});
  Print();
  EXPECT_TRUE(WaitItem(db, "PrinterStatus", 0, 12, 8, 0x8000))
      << std::hex << pl_get32(ReadItem(db, "PrinterStatus", 12).data() + 8);
  EXPECT_TRUE(WaitItem(db, "ErrCoverOpen", 0)) << pl_get32(ReadItem(db, "ErrCoverOpen", 4).data());
  EXPECT_TRUE(WaitItem(db, "FWStatus", simp::kFirmwareReady)) << pl_get32(ReadItem(db, "FWStatus", 4).data());
  EXPECT_TRUE(WaitSpoolerStatus(PRINTER_STATUS_DOOR_OPEN, 30000, false)) << std::hex << SpoolerStatus();
  auto stop = Srmcall({"2", "verb", "Stop Polling"});
  EXPECT_NE(stop.output.find("verb Stop Polling: 87 answer 0 size 4"), std::string::npos) << stop.output;
}

TEST_F(LmStatusRoad, PaperOutPolledByTheWorkerReachesAStatusWindowAndTheSpooler) {
  Print(); /* the monitor's node binds the printer */
  const std::string db = DatabaseOf("Lumava");
  ASSERT_FALSE(db.empty());
  /* The status window: its registration, then the handshake, then its
   * wait for a CurrentStatus message that shows the paper out. */
  HANDLE registered = CreateEventA(nullptr, TRUE, FALSE, kRegistered);
  ASSERT_NE(registered, nullptr);
  auto window = StatusWindow(kNoPaper);
  ASSERT_EQ(WaitForSingleObject(registered, 60000), WAIT_OBJECT_0) << "the status window did not register";
  /* Polling, as the watcher asks for it. */
  auto wake = Srmcall({"2", "verb", "Wake Up"});
  EXPECT_EQ(wake.exitCode, 0) << wake.output;
  EXPECT_NE(wake.output.find("verb Wake Up: 87 answer 0 size 4"), std::string::npos) << wake.output;
  simp::Status out = road.usb001.printer.GetStatus();
  out.firmware = kFirmwarePaperOut;
  out.tray1 = 0x4000; /* tray 1 in place, no paper */
  road.usb001.printer.SetStatus(out);

  auto seen = pl::test::WaitChild(window, 180);
  ASSERT_EQ(seen.exitCode, 0) << seen.output;
  EXPECT_NE(seen.output.find("message CurrentStatus\nCurrentStatus: 0 PrinterStatus 00000000 00000000 04000000"),
            std::string::npos)
      << seen.output;
  EXPECT_NE(seen.output.find("awaitstatus: seen"), std::string::npos) << seen.output;
  EXPECT_EQ(pl_get32(ReadItem(db, "FWStatus", 4).data()), kFirmwarePaperOut);
  EXPECT_TRUE(WaitSpoolerStatus(PRINTER_STATUS_PAPER_OUT, 60000)) << std::hex << SpoolerStatus();
  /* Polling stops when asked; once only. */
  auto stop = Srmcall({"2", "verb", "Stop Polling", "verb", "Stop Polling"});
  EXPECT_NE(stop.output.find("verb Stop Polling: 87 answer 0 size 4\nverb Stop Polling: 87 answer -19 size 4"),
            std::string::npos)
      << stop.output;
  CloseHandle(registered);
}

TEST_F(LmStatusRoad, AServerRestartDropsTheNodeAndTheNextJobBindsItAgain) {
  Print();
  ASSERT_FALSE(DatabaseOf("Lumava").empty());
  ASSERT_TRUE(WaitEventExists(kWatcherJobEvent, true, 60000)) << "the monitor's watcher runs";
  HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, "Global\\QVSVJPSDB:START_STATUS");
  ASSERT_NE(start, nullptr) << "the server's start event";
  /* The server stops: its start event tells the watcher, which leaves
   * with the node's dead handle and leaves the event set for any other. */
  StopStatusServer();
  ASSERT_TRUE(WaitEventExists(kWatcherJobEvent, false, 60000)) << "the watcher left";
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_OBJECT_0) << "still set";
  ResumeStatusServer();
  EXPECT_EQ(WaitForSingleObject(start, 0), DWORD(WAIT_TIMEOUT)) << "cleared by the server's next start";
  CloseHandle(start);
  /* The next job binds the printer in the new server, and its status
   * arrives there. */
  simp::Status open = road.usb001.printer.GetStatus();
  open.firmware = simp::kFirmwareCoverOpen;
  open.cover = 0xFE;
  road.usb001.printer.SetStatus(open);
  Print();
  const std::string db = DatabaseOf("Lumava");
  ASSERT_FALSE(db.empty()) << "bound again";
  EXPECT_EQ(pl_get32(ReadItem(db, "ErrCoverOpen", 4).data()), 1u);
  EXPECT_EQ(pl_get32(ReadItem(db, "FWStatus", 4).data()), simp::kFirmwareCoverOpen);
  EXPECT_TRUE(WaitEventExists(kWatcherJobEvent, true, 60000)) << "a watcher follows the new handle";
}

TEST_F(LmStatusRoad, ARefreshRequestThroughTheServerCompletesWithItsResult) {
  DeclareLmFunction();
  Print(); /* the monitor's node binds the printer */
  auto watcher = StartWatcherStandIn();
  ASSERT_FALSE(HasFatalFailure());
  const std::string items = "CurrentStatus;PrinterDisplay;DisplayLang;PrinterBinConfig";
  const size_t before = RawCapture(road.usb001.printer).size();
  /* The status worker the job started provides some of these items and
   * runs a few seconds past the job: while it does, the refresh answers
   * -19 and is asked again (bounded). */
  pl::test::ChildResult r;
  for (int ask = 0; ask < 300; ++ask) {
    r = Srmcall({"2", "reqwritew", "RefreshStatus", items, "60000"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    if (r.output.find(" done result -19 (0)") == std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); /* the worker ends */
  }
  EXPECT_NE(r.output.find("reqwritew RefreshStatus: 0 request "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" done result 0 (0)"), std::string::npos) << r.output;
  /* Without the status worker the refresh asked the printer itself. */
  EXPECT_TRUE(WaitForCapture("@PJL DINQUIRE LANG\r\n", before) && WaitForCapture("@PJL INFO STATUS\r\n", before))
      << RawCapture(road.usb001.printer).substr(before);
  pl::test::KillChild(watcher);
}

TEST_F(LmStatusRoad, ADefaultSentAsJMValue2ReadsBackInAnExchange) {
  DeclareLmFunction();
  Print(); /* the monitor's node binds the printer */
  auto watcher = StartWatcherStandIn();
  ASSERT_FALSE(HasFatalFailure());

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
}

}  // namespace
