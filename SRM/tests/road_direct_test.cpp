/*
 * road_direct_test.cpp - direct requests against the real server, with
 * the printers in this process's spooler (no monitor on their path): the
 * preconditions in their order, the road through ReadRequest, WriteRequest
 * and RWResult with a responder (the text it is given, the value it
 * finds) and without one (60 s on the virtual clock), the road through
 * the server when the driver's Status Variables give LMFunction 1 (the
 * server answers -38 for ReadRequest and for every printer it cannot
 * reach), the read fallback, and the panel password emptied after its
 * exchange.
 */
#include <atomic>
#include <cstring>

#include "pl/clock.h"
#include "road_support.h"

using namespace srmtest;

namespace {

/* The request mutex of the first printer database, as every process
 * names it. */
constexpr const char *kReqMutex = "Global\\QVSVJPSRM:ReqMutex:QVSVJPSRM_DB1";

/* Holds a named mutex on a thread of its own until released. */
class MutexHolder {
 public:
  explicit MutexHolder(const char *name) {
    t_ = std::thread([this, name] {
      HANDLE m = CreateMutexA(nullptr, FALSE, name);
      WaitForSingleObject(m, INFINITE);
      held_.store(true);
      WaitForSingleObject(release_, INFINITE);
      ReleaseMutex(m);
      CloseHandle(m);
    });
    while (!held_.load()) {
      std::this_thread::yield();
    }
  }
  ~MutexHolder() {
    SetEvent(release_);
    t_.join();
    CloseHandle(release_);
  }

 private:
  HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> held_{false};
  std::thread t_;
};

class Direct : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    MakeSuiteDriver();
    /* A direct item Foo written through its "W" item. */
    SetStatusVariable(kSuiteDriver, "Foo", StatusVariable(4, 0x00030204, {0, 0, 0, 0}));
    SetStatusVariable(kSuiteDriver, "FooW", StatusVariable(4, 0x00010004, {0, 0, 0, 0}));
    if (lmFunction) {
      SetStatusVariable(kSuiteDriver, "LMFunction", StatusVariable(4, 0x00010004, {1, 0, 0, 0}));
    }
    ClosePrinter(AddPrinter("P"));
    h = Open("P");
    /* What the watcher would have written: a ready bidirectional port,
     * the monitor serving it, every right. */
    ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x0C), 0);
    ASSERT_EQ(srm.WriteDword(h, "PrinterExtStatus", 1), 0);
    const std::vector<BYTE> acl = AclOf({{true, 0, 0x1C, "WD"}});
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size())), 0);
  }
  bool lmFunction = false;
  ManagerHandle h = nullptr;
};

class DirectThroughServer : public Direct {
 protected:
  void SetUp() override {
    lmFunction = true;
    Direct::SetUp();
  }
};

TEST_F(Direct, PreconditionsInTheirOrder) {
  /* Each row is the printer's state; the first precondition it breaks
   * decides. */
  struct Case {
    const char *what;
    DWORD extStatus;             /* PrinterExtStatus: bit 0 the monitor serves */
    DWORD portKind;              /* Port's kind                               */
    std::vector<BYTE> acl;       /* AccessControlList                         */
    LONG read;                   /* GetPrinterStatusDirectA of PageCount      */
    LONG write;                  /* SetPrinterStatusDirectA of Foo            */
  };
  const std::vector<BYTE> all = AclOf({{true, 0, 0x1C, "WD"}});
  const Case cases[] = {
      {"no monitor", 0, 8, {0, 0, 0, 0}, -50, -50},
      {"another computer's queue", 1, 8, {0, 0, 0, 0}, -48, -256}, /* writes check rights first */
      {"an empty access list", 1, 1, {0, 0, 0, 0}, -256, -256},
      {"the right to print only", 1, 1, AclOf({{true, 0, 0x08, "WD"}}), 0, -256},
      {"every right", 1, 1, all, 0, 0},
  };
  Responder responder(srm, "P", 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> port(sizeof(PortItemRecordA), 0);
    pl_put32(port.data(), c.portKind);
    ASSERT_EQ(srm.WriteDword(h, "PrinterExtStatus", c.extStatus), 0);
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "Port", port.data(), static_cast<DWORD>(port.size())), 0);
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "AccessControlList", c.acl.data(), static_cast<DWORD>(c.acl.size())), 0);
    const size_t before = responder.Seen().size();
    BYTE buf[64];
    DWORD got = 0;
    EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "PageCount", buf, sizeof buf, &got), c.read);
    const DWORD v = 1;
    EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "Foo", &v, 4), c.write);
    const size_t asked = (c.read == 0) + (c.write == 0);
    EXPECT_TRUE(responder.WaitRequests(before + asked));
    EXPECT_EQ(responder.Seen().size(), before + asked) << "a refused request asks nothing";
  }
}

TEST_F(Direct, RefusalsThatTakeNoMutex) {
  MutexHolder busy(kReqMutex);
  const WORD two = 7;
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "TunebayUstatusStart", &two, 2), -36) << "a 2-byte DWORD";
  DWORD v = 0, got = 0;
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "SpoolerStatus", &v, 4, &got), 0) << "not direct-capable: a plain read";
  EXPECT_EQ(v, 0x0Cu);
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "ReadRequest", "x", 2), -19) << "writable, no verb, no setter";
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "SpoolerStatus", &v, 4), -19) << "not writable";
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "AccessControlList", &v, 4, &got), -19) << "not readable";
  /* DeleteJobId: writable without 0x200, its setter runs. */
  const DWORD missing = 4242;
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "DeleteJobId", &missing, 4), -50) << "no such job";
}

TEST_F(Direct, ABusyMutexTimesOutAfterItsBound) {
  MutexHolder busy(kReqMutex);
  pl::ClockSetVirtual(true);
  pl::ClockAdvance(1);
  const uint64_t start = pl::ClockNowMs();
  std::atomic<LONG> rc{1};
  std::thread t([&] {
    DWORD v = 0, got = 0;
    rc = srm.GetPrinterStatusDirectA(h, "PageCount", &v, 4, &got);
  });
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 30000));
  pl::ClockAdvance(30000);
  t.join();
  EXPECT_EQ(rc.load(), -38);
  pl::ClockSetVirtual(false);
}

TEST_F(Direct, TheRoadThroughTheRequestItems) {
  Responder responder(srm, "P", 33);
  struct Case {
    const char *item;
    std::vector<BYTE> data;
    std::string text;           /* what the responder is given            */
    std::vector<BYTE> value;    /* what it finds in the item named        */
  };
  const Case cases[] = {
      {"JMValue", {'A', 'B', 'C', 0, 0, 0}, "write:JMValue", {'A', 'B', 'C'}}, /* trailing zeros dropped */
      {"RefreshStatus", {'P', 'r', 'i', 0, 'x'}, "write:RefreshStatus", {'P', 'r', 'i', 0}},
      {"TunebayUstatusStart", {9, 0, 0, 0}, "write:TunebayUstatusStart", {9, 0, 0, 0}},
      {"Foo", {5, 0, 0, 0}, "write:FooW", {5, 0, 0, 0}}, /* through its "W" item */
  };
  size_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(srm.SetPrinterStatusDirectA(h, c.item, c.data.data(), static_cast<DWORD>(c.data.size())), 33);
    ASSERT_TRUE(responder.WaitRequests(++n));
    EXPECT_EQ(responder.Seen().back(), c.text);
    EXPECT_EQ(responder.LastValue(), c.value);
  }
  /* A read: the item's name in ReadRequest, then the item as it is. */
  ASSERT_EQ(srm.WriteDword(h, "PageCount", 1234), 0);
  DWORD v = 0, got = 0;
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "PageCount", &v, 4, &got), 33) << "the printer's answer is the result";
  ASSERT_TRUE(responder.WaitRequests(++n));
  EXPECT_EQ(responder.Seen().back(), "read:PageCount");
  /* The wide form of the settings utility's exchange. */
  EXPECT_EQ(srm.SetPrinterStatusDirectW(h, u"JMValue", u"XY", 6), 33);
  std::vector<BYTE> jm;
  EXPECT_EQ(srm.ReadBytes(h, "JMValue", &jm), 0);
  EXPECT_EQ(jm, (std::vector<BYTE>{'X', 'Y'}));
}

TEST_F(Direct, AnAnswerOfZeroGivesTheValue) {
  Responder responder(srm, "P", 0);
  ASSERT_EQ(srm.WriteDword(h, "PageCount", 77), 0);
  DWORD v = 0, got = 0;
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "PageCount", nullptr, 0, &got), -36);
  EXPECT_EQ(got, 4u) << "the size, without asking";
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "PageCount", &v, 4, &got), 0);
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(got, 4u);
}

TEST_F(Direct, ThePanelPasswordIsEmptiedAfterItsExchange) {
  Responder responder(srm, "P", 0);
  const char secret[] = "scrambled";
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "TunebayUstatusRead", secret, sizeof secret - 1), 0);
  ASSERT_TRUE(responder.WaitRequests(1));
  EXPECT_EQ(responder.LastValue(), std::vector<BYTE>(secret, secret + sizeof secret - 1)) << "the monitor read it";
  std::vector<BYTE> left;
  EXPECT_EQ(srm.ReadBytes(h, "TunebayUstatusRead", &left), -36) << "nothing left to read";
  EXPECT_TRUE(left.empty());
}

TEST_F(Direct, NobodyAnsweringGivesUpAfterSixtySeconds) {
  pl::ClockSetVirtual(true);
  const size_t parked = pl::ClockParkedCount();
  std::atomic<LONG> rc{1};
  std::atomic<bool> done{false};
  std::thread t([&] {
    const DWORD v = 1;
    rc = srm.SetPrinterStatusDirectA(h, "TunebayUstatusEnd", &v, 4);
    done = true;
  });
  EXPECT_TRUE(pl::ClockWaitParked(parked + 1)) << "the request waits for the answer";
  EXPECT_TRUE(DriveClock(done, 120000));
  t.join();
  EXPECT_EQ(rc.load(), -38);
  EXPECT_GE(pl::ClockNowMs(), 60000u);
  pl::ClockSetVirtual(false);
  /* The mutex was released: the next request runs. */
  Responder responder(srm, "P", 5);
  const DWORD v = 2;
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "TunebayUstatusEnd", &v, 4), 5);
}

TEST_F(DirectThroughServer, TheServerAnswersAndReadsFallBackToTheStoredValue) {
  /* No monitor serves this printer: every verb comes back "not obtained"
   * (-38), which reads take as "read what is stored". */
  ASSERT_EQ(srm.WriteDword(h, "PageCount", 1234), 0);
  DWORD v = 0, got = 0;
  EXPECT_EQ(srm.GetPrinterStatusDirectA(h, "PageCount", &v, 4, &got), 0);
  EXPECT_EQ(v, 1234u);
  DWORD rw = 0;
  EXPECT_EQ(srm.ReadDword(h, "RWResult", &rw), 0);
  EXPECT_EQ(static_cast<LONG>(rw), -38) << "the answer goes to RWResult";
  char name[32] = {};
  EXPECT_EQ(srm.GetPrinterStatusA(h, "ReadRequest", name, sizeof name, &got), 0);
  EXPECT_STREQ(name, "PageCount");
  /* Writes give the server's answer (kinds 0, 1) or RWResult (2 to 8). */
  ASSERT_EQ(srm.WriteDword(h, "RWResult", 77), 0);
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "JMValue", "abc", 3), 77) << "RWResult as the monitor left it";
  EXPECT_EQ(srm.SetPrinterStatusDirectA(h, "RefreshStatus", "x", 2), -38) << "the server's answer";
  EXPECT_EQ(srm.ReadDword(h, "RWResult", &rw), 0);
  EXPECT_EQ(static_cast<LONG>(rw), -38);
}

TEST_F(DirectThroughServer, APortNotReadyIsReadThreeTimes) {
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x08), 0); /* bidirectional, busy */
  pl::ClockSetVirtual(true);
  std::atomic<LONG> rc{1};
  std::atomic<bool> done{false};
  std::thread t([&] {
    DWORD v = 0, got = 0;
    rc = srm.GetPrinterStatusDirectA(h, "PageCount", &v, 4, &got);
    done = true;
  });
  EXPECT_TRUE(DriveClock(done, 1000));
  t.join();
  EXPECT_EQ(rc.load(), -48);
  EXPECT_EQ(pl::ClockNowMs(), 40u) << "two pauses of 20 ms between three reads";
  pl::ClockSetVirtual(false);
}

}  // namespace
