// Threads (suspended start, exit codes, priorities, the stop-event pattern)
// and waits and sleeps on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel32.h"
#include "pl/clock.h"

namespace {

std::atomic<int> g_ran{0};

DWORD WINAPI Count(LPVOID p) {
  ++g_ran;
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
}

DWORD WINAPI Exits(LPVOID) {
  ExitThread(42);
  return 0;
}

TEST(Threads, SuspendedStartAndExitCodes) {
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 16 * 1024, Count, reinterpret_cast<LPVOID>(5), CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(t), id);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
  EXPECT_EQ(g_ran, 0);
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_ran, 1);
  EXPECT_EQ(ResumeThread(t), 0u);
  // The handle stays valid and signalled after the end.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 5u);
  HANDLE e = CreateThread(nullptr, 0, Exits, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(e, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
  CloseHandle(e);
}

TEST(Threads, PrioritiesAreKeptExactly) {
  HANDLE t = CreateThread(nullptr, 0, Count, nullptr, CREATE_SUSPENDED, nullptr);
  for (int p : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_IDLE, THREAD_PRIORITY_HIGHEST,
                THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL}) {
    EXPECT_TRUE(SetThreadPriority(t, p));
    EXPECT_EQ(GetThreadPriority(t), p);
  }
  SetLastError(0);
  EXPECT_FALSE(SetThreadPriority(t, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  ResumeThread(t);
  WaitForSingleObject(t, 5000);
  CloseHandle(t);
}

struct Worker {
  HANDLE stop;     // the thread's waits include it
  HANDLE work;     // work to do
  HANDLE done;     // set as the thread's last act
  DWORD lingerMs;  // time it takes to wind down after the stop
};

DWORD WINAPI StopAware(LPVOID p) {
  auto *w = static_cast<Worker *>(p);
  HANDLE hs[2] = {w->stop, w->work};
  while (WaitForMultipleObjects(2, hs, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
  }
  Sleep(w->lingerMs);
  SetEvent(w->done);
  return 3;
}

// The supported replacement for forced termination: a stop event the
// thread's waits include, a bounded join, and a late end that harms nobody.
TEST(Threads, StopEventAndBoundedJoin) {
  pl::ClockSetVirtual(true, 0);
  Worker w{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr),
           CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  HANDLE t = CreateThread(nullptr, 0, StopAware, &w, 0, nullptr);
  SetEvent(w.work);
  SetEvent(w.stop);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(t);
  // This one outlives its 1 s join: it is left detached and ends later.
  ResetEvent(w.stop);
  ResetEvent(w.done);
  w.lingerMs = 5000;
  SetEvent(w.stop);  // set first: the thread's only park is its wind-down
  t = CreateThread(nullptr, 0, StopAware, &w, 0, nullptr);
  DWORD joined = WAIT_FAILED;
  std::thread joiner([&] { joined = WaitForSingleObject(t, 1000); });
  ASSERT_TRUE(pl::ClockWaitParked(2));  // the joiner and the lingering thread
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  joiner.join();
  EXPECT_EQ(joined, WAIT_TIMEOUT);
  CloseHandle(t);
  ASSERT_TRUE(pl::ClockRunUntil(10000));
  EXPECT_EQ(WaitForSingleObject(w.done, 0), WAIT_OBJECT_0);  // it ended, its handle long closed
  for (HANDLE h : {w.stop, w.work, w.done}) CloseHandle(h);
  pl::ClockSetVirtual(false);
}

TEST(VirtualClock, SixtySecondWaitWithoutRealSleeping) {
  pl::ClockSetVirtual(true, 1000);
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<uint64_t> endedAt{0};
  std::thread t([&] {
    EXPECT_EQ(WaitForSingleObject(ev, 60000), WAIT_TIMEOUT);
    endedAt = pl::ClockNowMs();
  });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  auto real = std::chrono::steady_clock::now();
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  t.join();
  EXPECT_EQ(endedAt, 61000u);
  EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(30));
  // A signal from another thread still wakes a virtual-clock wait at once.
  std::thread u([&] { EXPECT_EQ(WaitForSingleObject(ev, 60000), WAIT_OBJECT_0); });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  SetEvent(ev);
  u.join();
  EXPECT_EQ(pl::ClockNowMs(), 61000u);
  CloseHandle(ev);
  pl::ClockSetVirtual(false);
}

TEST(VirtualClock, ThreeHundredSleepsInStepAcrossTheTickWrap) {
  const uint64_t start = (1ull << 32) - 10000;  // GetTickCount wraps during the run
  pl::ClockSetVirtual(true, start);
  std::vector<uint64_t> times;
  std::thread t([&] {
    for (int i = 0; i < 300; ++i) {
      Sleep(200);
      times.push_back(pl::ClockNowMs());
    }
  });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  ASSERT_TRUE(pl::ClockRunUntil(start + 60000));
  t.join();
  ASSERT_EQ(times.size(), 300u);
  for (size_t i = 0; i < times.size(); ++i) {
    EXPECT_EQ(times[i], start + 200 * (i + 1));
  }
  EXPECT_LT(static_cast<DWORD>(times.back()), static_cast<DWORD>(start));  // the 32-bit tick wrapped
  pl::ClockSetVirtual(false);
}

TEST(VirtualClock, TwoSleepersAdvanceDeadlineByDeadline) {
  pl::ClockSetVirtual(true, 0);
  std::vector<int> order;
  std::mutex m;
  auto sleeper = [&](int ms, int tag) {
    Sleep(static_cast<DWORD>(ms));
    std::lock_guard<std::mutex> lk(m);
    order.push_back(tag);
  };
  std::thread a(sleeper, 300, 2), b(sleeper, 100, 1);
  ASSERT_TRUE(pl::ClockWaitParked(2));
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  EXPECT_EQ(pl::ClockNowMs(), 100u);
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  EXPECT_EQ(pl::ClockNowMs(), 300u);
  a.join();
  b.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  pl::ClockSetVirtual(false);
}

}  // namespace
