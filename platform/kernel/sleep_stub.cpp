/*
 * sleep_stub.cpp - Sleep and SleepEx on pl::ClockWait (kernel/sleep_stub.h).
 *
 * Each sleep waits on a condition variable of its own that nothing
 * signals, so it ends when the clock (real or virtual) reaches its end.
 */
#include "kernel/sleep_stub.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "pl/clock.h"

PLAPI DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
  (void)bAlertable;
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return 0;
  }
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  pl::ClockWait(lk, cv, dwMilliseconds, [] { return false; });
  return 0;
}

PLAPI void WINAPI Sleep(DWORD dwMilliseconds) { SleepEx(dwMilliseconds, FALSE); }
