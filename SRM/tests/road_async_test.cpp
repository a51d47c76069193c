/*
 * road_async_test.cpp - asynchronous requests in a process that serves
 * its own (kind 2), against the real server: request ids and their
 * results, completion by event and by message, a window destroyed before
 * its write completed, a write worker that cannot get the request mutex
 * in 5 s (the virtual clock), and reads that complete when nobody
 * answers.
 */
#include <atomic>
#include <cstring>

#include "pl/clock.h"
#include "road_support.h"

using namespace srmtest;

namespace {

constexpr const char *kReqMutex = "Global\\QVSVJPSRM:ReqMutex:QVSVJPSRM_DB1";

class Async : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    AddSuitePrinters({"P"});
    h = Open("P");
    ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x0C), 0);
    ASSERT_EQ(srm.WriteDword(h, "PrinterExtStatus", 1), 0);
    const std::vector<BYTE> acl = AclOf({{true, 0, 0x1C, "WD"}});
    ASSERT_EQ(srm.UpdatePrinterStatusA(h, "AccessControlList", acl.data(), static_cast<DWORD>(acl.size())), 0);
    for (HANDLE &e : events) {
      e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
  }
  void TearDown() override {
    SuiteTest::TearDown();
    for (HANDLE e : events) {
      CloseHandle(e);
    }
  }
  /* SetReqPrinterStatusEventA of RefreshStatus with events[i]; the id. */
  DWORD Refresh(int i, LONG expect = 0) {
    DWORD id = 99;
    const char list[] = "PrinterStatus;PrinterDisplay";
    EXPECT_EQ(srm.SetReqPrinterStatusEventA(h, "RefreshStatus", list, sizeof list, events[i], &id), expect);
    return id;
  }
  LONG Result(DWORD id) {
    LONG r = 12345;
    EXPECT_EQ(srm.ResSetPrinterStatus(h, id, &r), 0);
    return r;
  }
  ManagerHandle h = nullptr;
  HANDLE events[4] = {};
};

TEST_F(Async, RequestIdsAndTheirResults) {
  Responder responder(srm, "P", 7);
  EXPECT_EQ(Refresh(0), 1u);
  EXPECT_EQ(Refresh(1), 2u);
  for (int i : {0, 1}) {
    EXPECT_EQ(WaitForSingleObject(events[i], 20000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(Result(1), 7);
  EXPECT_EQ(Refresh(2), 3u) << "the highest id present + 1";
  EXPECT_EQ(WaitForSingleObject(events[2], 20000), WAIT_OBJECT_0);
  EXPECT_EQ(Result(99), -19) << "an unknown id";
  EXPECT_EQ(Result(2), 7);
  EXPECT_EQ(Result(2), -19) << "taken";
  EXPECT_EQ(Result(3), 7);
  EXPECT_EQ(Refresh(3), 1u) << "an empty table starts at 1";
  EXPECT_EQ(WaitForSingleObject(events[3], 20000), WAIT_OBJECT_0);
  const std::vector<std::string> seen = responder.Seen();
  EXPECT_EQ(seen.front(), "write:RefreshStatus");
  std::vector<BYTE> text;
  EXPECT_EQ(srm.ReadBytes(h, "RefreshStatus", &text), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(text.data()), "PrinterStatus;PrinterDisplay");
  /* The refusals. */
  DWORD id = 5;
  EXPECT_EQ(srm.SetReqPrinterStatusEventA(h, "SpoolerStatus", "x", 1, events[0], &id), -19) << "not writable";
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(srm.SetReqPrinterStatusEventA(h, "JMValue2", "x", 1, events[0], &id), -19) << "no JMValue2W item";
  EXPECT_EQ(srm.GetReqPrinterStatusEventA(h, "SpoolerStatus", events[0]), -19) << "not direct-capable";
  LONG r = 0;
  EXPECT_EQ(srm.ResSetPrinterStatus(h, 1, nullptr), -36);
  EXPECT_EQ(srm.ResSetPrinterStatus(nullptr, 1, &r), -1);
}

TEST_F(Async, CompletionByMessageAndAWindowGoneFirst) {
  HANDLE gate = CreateEventW(nullptr, TRUE, TRUE, nullptr); /* open at first */
  Responder responder(srm, "P", 9, gate);
  TestWindow window;
  DWORD id = 0;
  ASSERT_EQ(srm.SetReqPrinterStatusMsgA(h, "JMValue", "abc", 3, window.hwnd(), WM_USER + 5, &id), 0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 5));
  EXPECT_EQ(Result(id), 9);
  /* The next one's window goes while the printer is busy with it. */
  ResetEvent(gate);
  TestWindow gone;
  ASSERT_EQ(srm.SetReqPrinterStatusMsgA(h, "JMValue", "def", 3, gone.hwnd(), WM_USER + 6, &id), 0);
  ASSERT_TRUE(responder.WaitRequests(2));
  gone.Destroy();
  SetEvent(gate);
  /* ResSetPrinterStatus waits for the request mutex, which the worker
   * holds until it is done. */
  EXPECT_EQ(Result(id), -19) << "no pair is left";
  EXPECT_EQ(gone.Count(WM_USER + 6), 0u);
  /* A writable row with a setter runs it and posts at once. */
  const DWORD missing = 4242;
  ASSERT_EQ(srm.SetReqPrinterStatusMsgA(h, "DeleteJobId", &missing, 4, window.hwnd(), WM_USER + 7, &id), 0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 7));
  EXPECT_EQ(Result(id), -50) << "the setter's result";
  CloseHandle(gate);
}

TEST_F(Async, AWriteWorkerThatCannotGetTheMutexRecordsMinus38) {
  /* This thread holds the request mutex (it may take it again: mutexes
   * are recursive), so the worker cannot get it after the export let it
   * go. */
  HANDLE m = CreateMutexA(nullptr, FALSE, kReqMutex);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  pl::ClockSetVirtual(true);
  pl::ClockAdvance(1);
  const uint64_t start = pl::ClockNowMs();
  DWORD id = Refresh(0);
  EXPECT_EQ(id, 1u);
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 5000));
  pl::ClockAdvance(5000);
  /* Timed out: it waits for the mutex once more only to record -38. */
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 5000 + 30000));
  EXPECT_EQ(WaitForSingleObject(events[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ReleaseMutex(m);
  pl::ClockSetVirtual(false);
  EXPECT_EQ(WaitForSingleObject(events[0], 20000), WAIT_OBJECT_0) << "it completes";
  EXPECT_EQ(Result(id), -38);
  CloseHandle(m);
}

TEST_F(Async, ReadsCompleteByEventWithOrWithoutAnAnswer) {
  {
    Responder responder(srm, "P", 0);
    ASSERT_EQ(srm.GetReqPrinterStatusEventW(h, u"PageCount", events[0]), 0);
    EXPECT_EQ(WaitForSingleObject(events[0], 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(responder.WaitRequests(1));
    EXPECT_EQ(responder.Seen().back(), "read:PageCount");
  }
  pl::ClockSetVirtual(true);
  const size_t parked = pl::ClockParkedCount();
  ASSERT_EQ(srm.GetReqPrinterStatusEventA(h, "PageCount", events[1]), 0);
  EXPECT_TRUE(pl::ClockWaitParked(parked + 1)) << "the worker waits for the answer";
  std::atomic<bool> done{false};
  std::thread completion([&] {
    WaitForSingleObject(events[1], INFINITE);
    done = true;
  });
  EXPECT_TRUE(DriveClock(done, 120000)) << "a read that timed out completes";
  completion.join();
  EXPECT_GE(pl::ClockNowMs(), 60000u);
  pl::ClockSetVirtual(false);
}

TEST_F(Async, WideFormsConvertTheTextAndTheItem) {
  Responder responder(srm, "P", 3);
  DWORD id = 0;
  ASSERT_EQ(srm.SetReqPrinterStatusEventW(h, u"JMValue", u"XYZ", 8, events[0], &id), 0);
  EXPECT_EQ(WaitForSingleObject(events[0], 20000), WAIT_OBJECT_0);
  EXPECT_EQ(Result(id), 3);
  std::vector<BYTE> jm;
  EXPECT_EQ(srm.ReadBytes(h, "JMValue", &jm), 0);
  EXPECT_EQ(jm, (std::vector<BYTE>{'X', 'Y', 'Z'}));
  TestWindow window;
  ASSERT_EQ(srm.SetReqPrinterStatusMsgW(h, u"RefreshStatus", u"CurrentStatus", 28, window.hwnd(), WM_USER + 1, &id),
            0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 1));
  std::vector<BYTE> refresh;
  EXPECT_EQ(srm.ReadBytes(h, "RefreshStatus", &refresh), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(refresh.data()), "CurrentStatus");
  ASSERT_EQ(srm.GetReqPrinterStatusMsgW(h, u"PageCount", window.hwnd(), WM_USER + 2), 0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 2));
}

}  // namespace
