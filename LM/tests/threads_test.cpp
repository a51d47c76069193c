// The port's status threads and the refresh: the worker started by
// "Wake Up" polling until polling stops (no USTATUSOFF: nothing marked),
// the worker after a job ending with USTATUSOFF when the printer may take
// it and without when it may not, "Suspend" stopping it, the job watcher
// ending at once when only paused jobs wait, a leaving watcher with the
// worker running (no deadlock), a "Wake Up" while the worker ends keeping
// it polling, a port-status write skipped on a busy writers' mutex written
// by the worker's next pass, and "Refresh:" with and without the worker.
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

const std::string kStop = kUel + "@PJL USTATUSOFF\r\n" + kUel;

class LmThreads : public LmBound {
 protected:
  void SetUp() override {
    statusThreadsOff = 0;
    LmBound::SetUp();
    SetBidi(kPrinter, true);
    sim.SetModel("Orvanex", kModel);
    fake.SetDeviceId(sim.DeviceId());
  }
  LONG Cmd(const std::u16string &name) {
    std::u16string n = name;
    LONG v = 0x7FFFFFFF;
    DWORD needed = 0;
    lm->pfnGetPrinterDataFromPort(h, 0, n.data(), nullptr, 0, reinterpret_cast<LPWSTR>(&v), 4, &needed);
    return v;
  }
  /* PrinterExtStatus as last pushed to the queue's client. */
  DWORD PushedExt() {
    DWORD v = 0;
    for (const FakeSrmCall &c : srm->Of("update", "Lumava")) {
      if (c.item == "PrinterExtStatus" && c.bytes.size() == 4) v = pl_get32(c.bytes.data());
    }
    return v;
  }
  simp::Printer sim;
};

TEST_F(LmThreads, WakeUpRunsTheWorkerUntilPollingStops) {
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  EXPECT_TRUE(lm_Has(ctx, kLmStatusThreadStarted));
  EXPECT_TRUE(Eventually([&] { return fake.Count("id") >= 3; })) << "it polls pass after pass";
  EXPECT_EQ(PushedExt() & 0x10, 0x10u) << "PrinterExtStatus says a status thread runs";
  EXPECT_EQ(Cmd(u"Stop Polling"), 0);
  SetEvent(ctx->statusStopEvent);
  WaitStatusThread(ctx);
  EXPECT_FALSE(lm_Has(ctx, kLmStatusThreadStarted | kLmStatusThreadRun));
  EXPECT_EQ(PushedExt() & 0x10, 0u);
  EXPECT_EQ(fake.AllBytes().find("USTATUSOFF"), std::string::npos) << "polling was not marked for it";
  /* "Suspend" stops a running worker and waits for it. */
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  EXPECT_EQ(Cmd(u"Suspend"), 0);
  WaitStatusThread(ctx); /* its wait is bounded; the worker ends on its own */
  EXPECT_FALSE(lm_Has(ctx, kLmStatusThreadStarted));
  EXPECT_EQ(ctx->suspendRequest, 0);
}

TEST_F(LmThreads, AWakeUpWhileTheWorkerEndsKeepsItPolling) {
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  ASSERT_TRUE(Eventually([&] { return fake.Count("id") >= 1; }));
  /* Polling stops; the worker, told so, sees it idle and waits for the
   * port mutex (held here) to clean up. */
  ASSERT_EQ(lm_TakePortMutex(ctx, 60000), kLmMutexHeld);
  EXPECT_EQ(Cmd(u"Stop Polling"), 0);
  SetEvent(ctx->statusStopEvent);
  /* (on the clock: the worker's bounded wait must not pass meanwhile) */
  bool waiting = false; /* seen once: a second read could fall between two waits */
  for (int i = 0; i < 10000 && !(waiting = ctx->portMutex->waiters == 1); ++i) {
    Sleep(1);
  }
  ASSERT_TRUE(waiting) << "the worker waits for the port mutex";
  /* A Wake Up now finds the worker still there and starts none. */
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  lm_GivePortMutex(ctx, kLmMutexHeld);
  /* Polling goes on after the clean-up. */
  const int polls = fake.Count("id");
  EXPECT_TRUE(Eventually([&] { return fake.Count("id") >= polls + 2; })) << "polling went on";
  EXPECT_TRUE(lm_Has(ctx, kLmStatusThreadStarted));
  EXPECT_EQ(Cmd(u"Stop Polling"), 0) << "polling is on";
  SetEvent(ctx->statusStopEvent);
  WaitStatusThread(ctx);
  EXPECT_FALSE(lm_Has(ctx, kLmStatusThreadStarted));
}

TEST_F(LmThreads, APortStatusWriteSkippedWhileTheWritersMutexIsBusyIsWrittenByTheNextPass) {
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  ASSERT_TRUE(Eventually([&] { return fake.Count("id") >= 1; }));
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, HoldWritersMutex, events, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(events[0], 10000), WAIT_OBJECT_0);
  /* The door opens while another writer holds the mutex: the worker's
   * poll finds it, and its write is skipped. */
  simp::Status open = sim.GetStatus();
  open.firmware = simp::kFirmwareCoverOpen;
  open.cover = 0xFE;
  sim.SetStatus(open);
  fake.SetDeviceId(sim.DeviceId());
  ASSERT_TRUE(Eventually([&] {
    LmPrinterStatus st{};
    return lm_GetPrinterStatus(ctx, &st) && (st.word[2] & 0x8000);
  }));
  const int polls = fake.Count("id");
  ASSERT_TRUE(Eventually([&] { return fake.Count("id") > polls; })) << "a whole pass with the door open";
  HANDLE p = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, nullptr));
  auto status = [&] {
    BYTE buf[8192];
    DWORD need = 0;
    return GetPrinterW(p, 2, buf, sizeof buf, &need) ? reinterpret_cast<PRINTER_INFO_2W *>(buf)->Status : 0;
  };
  EXPECT_EQ(status() & PRINTER_STATUS_DOOR_OPEN, 0u) << "skipped";
  SetEvent(events[1]);
  WaitForSingleObject(t, 10000);
  for (HANDLE x : {t, events[0], events[1]}) CloseHandle(x);
  /* Nothing changes any more; the worker's next pass writes it. */
  EXPECT_TRUE(Eventually([&] { return (status() & PRINTER_STATUS_DOOR_OPEN) != 0; })) << std::hex << status();
  ClosePrinter(p);
  EXPECT_EQ(Cmd(u"Stop Polling"), 0);
  SetEvent(ctx->statusStopEvent);
  WaitStatusThread(ctx);
}

TEST_F(LmThreads, AfterJobsTheWorkerStopsThePrintersStatusWhenItMay) {
  struct Case {
    const char *what;
    DWORD firmware;
    bool stopSent;
  } cases[] = {
      {"ready", simp::kFirmwareReady, true},
      {"busy (word 2 bit 0x1000)", 4352, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    simp::Status st;
    st.firmware = c.firmware;
    sim.SetStatus(st);
    fake.SetDeviceId(sim.DeviceId());
    const size_t before = fake.AllBytes().size();
    ctx->statusWorkWanted = 1; /* a job's start asked for the worker */
    ASSERT_TRUE(lm_StartStatusWorker(ctx));
    WaitStatusThread(ctx);
    EXPECT_EQ(fake.AllBytes().find(kStop, before) != std::string::npos, c.stopSent);
    EXPECT_EQ(ctx->ustatusOffMark, 0);
  }
}

TEST_F(LmThreads, TheJobWatcherEndsAtOnceWhenOnlyPausedJobsWait) {
  const DWORD job = SubmitJob();
  ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_PAUSE));
  ctx->jobWatcherStarted = 1;
  ASSERT_TRUE(lm_StartJobWatcher(ctx));
  WaitStatusThread(ctx);
  EXPECT_EQ(ctx->jobWatcherStarted, 0);
  EXPECT_EQ(fake.Count("id"), 0) << "no poll for a paused job";
  /* A job that waits keeps it polling. */
  ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_RESUME));
  ASSERT_TRUE(lm_StartJobWatcher(ctx));
  EXPECT_TRUE(Eventually([&] { return fake.Count("id") >= 2; }));
  ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_PAUSE));
  WaitStatusThread(ctx);
}

TEST_F(LmThreads, AWatcherLeavesWhileTheWorkerPushes) {
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  ASSERT_TRUE(Eventually([&] { return fake.Count("id") >= 1; }));
  /* The queue is deleted, and the watcher told so. */
  HANDLE p = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &p, &all));
  ASSERT_TRUE(DeletePrinter(p));
  ClosePrinter(p);
  HANDLE del = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"QVSVJPPWD:DEL_PRN:Lumava");
  ASSERT_NE(del, nullptr);
  SetEvent(del);
  CloseHandle(del);
  /* The watcher stops the worker before it takes the port's lock, which
   * the worker's last pushes need: both end (whichever removes the node). */
  JoinPortThreads(ctx);
  EXPECT_EQ(ctx->nodes, nullptr);
  EXPECT_FALSE(lm_Has(ctx, kLmStatusThreadStarted));
}

TEST_F(LmThreads, RefreshWithAndWithoutTheWorker) {
  auto refreshOf = [&](const std::string &items) { srm->Set("Lumava", "RefreshStatus", items + '\0'); };
  refreshOf("CurrentStatus;PrinterDisplay;DisplayLang;PrinterBinConfig");
  fake.AnswerWrite("INFO STATUS", {"@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\n\f"});
  EXPECT_EQ(Cmd(u"Refresh:Lumava"), 0);
  const std::string sent = fake.AllBytes();
  EXPECT_NE(sent.find(kUel + "@PJL DINQUIRE LANG\r\n@PJL INFO STATUS\r\n" + kUel), std::string::npos)
      << "the requests asked for, in their order, in one query";
  EXPECT_EQ(sent.find("SERVICETAG"), std::string::npos);
  EXPECT_EQ(Cmd(u"Refresh:NoSuchPrinter"), -19);
  /* With the worker running it provides the state: -19. */
  EXPECT_EQ(Cmd(u"Wake Up"), 0);
  EXPECT_EQ(Cmd(u"Refresh:Lumava"), -19);
  refreshOf("PrinterStatus");
  EXPECT_EQ(Cmd(u"Refresh:Lumava"), -19);
  EXPECT_EQ(Cmd(u"Suspend"), 0);
  WaitStatusThread(ctx);
  /* An open exchange. */
  ctx->exchangeOpen = 1;
  refreshOf("PrinterDisplay");
  EXPECT_EQ(Cmd(u"Refresh:Lumava"), -38) << "the command steps back for an exchange";
  EXPECT_EQ(lm_Refresh(kPrinter, ctx), -19) << "and so does the refresh";
  ctx->exchangeOpen = 0;
}

}  // namespace
