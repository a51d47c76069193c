// The context's lifetime: ClosePort while another thread is inside
// ReadPort or GetPrinterDataFromPort on the same handle, a user that
// outlives ClosePort's bound, a port thread's reference; and the bounds
// of the waits on the spooler's job thread.
#include <atomic>
#include <thread>

#include "lm_fake.h"

using namespace lmtest;

namespace {

class LmTeardown : public LmUnit {
 protected:
  void SetUp() override {
    LmUnit::SetUp();
    pl::ClockSetVirtual(true, 1000000);
  }
  void TearDown() override {
    fake.OpenGate();
    LmUnit::TearDown();
    pl::ClockSetVirtual(false);
  }
};

/* A call held inside the port monitor on another thread. */
struct Inside {
  enum Kind { kRead, kDeviceId } kind;
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  std::thread th;
  Inside(Kind k, LPMONITOR2 lm, HANDLE h) : kind(k) {
    th = std::thread([this, lm, h] {
      BYTE buf[256];
      DWORD n = 0;
      ok = kind == kRead ? lm->pfnReadPort(h, buf, sizeof buf, &n)
                         : lm->pfnGetPrinterDataFromPort(h, 0x16000C, nullptr, nullptr, 0,
                                                         reinterpret_cast<LPWSTR>(buf), sizeof buf, &n);
      done = true;
    });
  }
  ~Inside() {
    if (th.joinable()) th.join();
  }
};

TEST_F(LmTeardown, ClosePortWaitsForACallInsideTheSameHandle) {
  for (Inside::Kind kind : {Inside::kRead, Inside::kDeviceId}) {
    SCOPED_TRACE(kind == Inside::kRead ? "ReadPort" : "GetPrinterDataFromPort");
    HANDLE h = Open(kind == Inside::kRead ? u"USB001" : u"USB002");
    const int closes = fake.Count("close");
    fake.CloseGate();
    Inside call(kind, lm, h);
    ASSERT_TRUE(fake.WaitAtGate());
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      EXPECT_TRUE(lm->pfnClosePort(h));
      closed = true;
    });
    ASSERT_TRUE(pl::ClockWaitParked(2)) << "the closer waits (and the call at the gate)";
    EXPECT_FALSE(closed);
    EXPECT_EQ(fake.Count("close"), closes) << "the port underneath stays open under the call";
    fake.OpenGate();
    closer.join();
    call.th.join();
    EXPECT_TRUE(call.done);
    auto calls = fake.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "close") << "closed after the call left it";
  }
}

TEST_F(LmTeardown, ACallThatOutlivesTheBoundKeepsTheContext) {
  HANDLE h = Open();
  fake.CloseGate();
  Inside call(Inside::kRead, lm, h);
  ASSERT_TRUE(fake.WaitAtGate());
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    EXPECT_TRUE(lm->pfnClosePort(h));
    closed = true;
  });
  ASSERT_TRUE(pl::ClockWaitParked(2));
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline()); /* ClosePort's 60-second bound */
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(fake.Count("close"), 0) << "not closed under the call";
  SetLastError(0);
  EXPECT_FALSE(Start(h, 1)) << "the handle is out of the list";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  fake.OpenGate();
  call.th.join();
  EXPECT_EQ(fake.Count("close"), 1) << "the last user closed it and freed the context";
}

/* A port thread that runs until the test lets it end. */
HANDLE g_release = nullptr;
std::atomic<bool> g_threadSawPort{false};
DWORD WINAPI PortBody(LPVOID arg) {
  auto *ctx = static_cast<LmPortContext *>(arg);
  WaitForSingleObject(g_release, INFINITE);
  g_threadSawPort = ctx->portName[0] == u'U'; /* the context is still there */
  return 0;
}

TEST_F(LmTeardown, APortThreadHoldsTheContextUntilItEnds) {
  for (bool endsInTime : {true, false}) {
    SCOPED_TRACE(endsInTime ? "joined" : "outlives the bound");
    g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_threadSawPort = false;
    HANDLE h = Open(endsInTime ? u"USB001" : u"USB002");
    ASSERT_TRUE(lm_StartPortThread(Ctx(h), PortBody, THREAD_PRIORITY_LOWEST));
    std::atomic<bool> closed{false};
    const int closes = fake.Count("close");
    std::thread closer([&] {
      lm->pfnClosePort(h);
      closed = true;
    });
    ASSERT_TRUE(pl::ClockWaitParked(2));
    if (endsInTime) {
      SetEvent(g_release);
      closer.join();
      EXPECT_EQ(fake.Count("close"), closes + 1);
    } else {
      ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
      closer.join();
      EXPECT_EQ(fake.Count("close"), closes) << "the thread still uses the port";
      SetEvent(g_release);
      for (int i = 0; i < 1000 && fake.Count("close") == closes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); /* the thread ends */
      }
      EXPECT_EQ(fake.Count("close"), closes + 1);
    }
    EXPECT_TRUE(g_threadSawPort);
    CloseHandle(g_release);
  }
}

TEST_F(LmTeardown, WaitsOnTheJobThreadAreBounded) {
  AutoClock clock;
  HANDLE h = Open();
  LmPortContext *ctx = Ctx(h);
  struct Case {
    const char *what;
    void (*arrange)(LmPortContext *, LmUnit *);
    bool deleteJob;
  } cases[] = {
      /* A status thread that would report the job's end, and never does. */
      {"deleting job", [](LmPortContext *c, LmUnit *) { lm_SetFlags(c, kLmStatusThreadRun); }, true},
      /* A printer whose receive buffer never frees a block. */
      {"free blocks", [](LmPortContext *c, LmUnit *) { c->receiveBufferKnown = 1; c->freeBlocks = 0; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DWORD job = SubmitJob(u"b", true);
    ASSERT_TRUE(Start(h, job));
    ASSERT_EQ(WriteAll(h, DriverJob("B", "x")), DriverJob("B", "x").size());
    if (c.deleteJob) {
      ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE));
    }
    c.arrange(ctx, this);
    const uint64_t t0 = pl::ClockNowMs();
    EXPECT_TRUE(lm->pfnEndDocPort(h));
    const uint64_t took = pl::ClockNowMs() - t0;
    EXPECT_GE(took, 60000u);
    EXPECT_LT(took, 70000u);
    ctx->receiveBufferKnown = 0;
    lm_ClearFlags(ctx, kLmStatusThreadRun);
  }
  /* ClosePort waiting for a status thread that never ends. */
  lm_SetFlags(ctx, kLmStatusThreadStarted);
  ResetEvent(ctx->statusStoppedEvent);
  const uint64_t t0 = pl::ClockNowMs();
  EXPECT_TRUE(lm->pfnClosePort(h));
  EXPECT_GE(pl::ClockNowMs() - t0, 60000u);
  EXPECT_LT(pl::ClockNowMs() - t0, 61000u);
}

TEST_F(LmTeardown, PortMutexIsRecursiveAndItsWaitsEnd) {
  HANDLE h = Open();
  LmPortContext *ctx = Ctx(h);
  ASSERT_EQ(lm_TakePortMutex(ctx, kLmMutexWaitMs), kLmMutexHeld);
  ASSERT_EQ(lm_TakePortMutex(ctx, kLmMutexWaitMs), kLmMutexHeld) << "the holder takes it again";
  LmMutexState other = kLmMutexHeld;
  uint64_t gaveUpAt = 0;
  std::thread t([&] {
    other = lm_TakePortMutex(ctx, kLmMutexWaitMs);
    gaveUpAt = pl::ClockNowMs();
  });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  const uint64_t t0 = pl::ClockNowMs();
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  t.join();
  EXPECT_EQ(other, kLmMutexTimedOut);
  EXPECT_EQ(gaveUpAt - t0, 30000u);
  /* Released once it is still held; released twice another thread gets it. */
  lm_GivePortMutex(ctx, kLmMutexHeld);
  std::thread u([&] { other = lm_TakePortMutex(ctx, kLmMutexWaitMs); if (other == kLmMutexHeld) lm_GivePortMutex(ctx, other); });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  lm_GivePortMutex(ctx, kLmMutexHeld);
  u.join();
  EXPECT_EQ(other, kLmMutexHeld) << "handed over when it became free";
  /* A connection port takes none. */
  HANDLE conn = Open(u"\\\\server\\queue");
  EXPECT_EQ(lm_TakePortMutex(Ctx(conn), 0), kLmMutexNone);
  lm->pfnClosePort(conn);
  lm->pfnClosePort(h);
}

TEST_F(LmTeardown, AStartDocPortThatFindsAJobLeavesItsBusyMark) {
  HANDLE h = Open();
  LmPortContext *ctx = Ctx(h);
  /* Another job start holds the port mutex while this one waits for it. */
  ASSERT_EQ(lm_TakePortMutex(ctx, 0), kLmMutexHeld);
  BOOL ok = TRUE;
  DWORD error = 0;
  DWORD job = SubmitJob();
  std::thread second([&] {
    ok = Start(h, job);
    error = GetLastError();
  });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  lm_SetFlags(ctx, kLmJobActive); /* ... and has begun its job */
  ctx->portBusy = 1;
  lm_GivePortMutex(ctx, kLmMutexHeld);
  second.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, DWORD(ERROR_BUSY));
  EXPECT_EQ(ctx->portBusy, 1) << "the running job's mark stays";
  lm_ClearFlags(ctx, kLmJobActive);
  ctx->portBusy = 0;
  lm->pfnClosePort(h);
}

}  // namespace
