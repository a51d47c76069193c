/*
 * pl/clock.h - the process's one clock source.
 *
 * Every time the layer reports (GetTickCount, GetSystemTime, ...) and every
 * time-out it honours (Sleep, waits, timers) comes from this clock.  A test
 * switches it to virtual mode: time then stands still until the test
 * advances it, and a wait with a time-out ends when virtual time reaches
 * its deadline, so no unit test sleeps through a 30-second wait.
 */
#ifndef PL_CLOCK_H
#define PL_CLOCK_H

#include <condition_variable>
#include <functional>
#include <mutex>

#include "wintypes.h"

namespace pl {

/* Milliseconds since an arbitrary start (monotonic; virtual when on). */
PL_INTERNAL uint64_t ClockNowMs();
/* The same clock in 100-nanosecond units (QueryPerformanceCounter): the
 * real monotonic clock at its resolution, or the virtual time * 10000. */
PL_INTERNAL uint64_t ClockNow100ns();
/* Wall-clock time as FILETIME ticks (100 ns since 1601, UTC).  In virtual
 * mode: the wall time at the switch plus the virtual time since. */
PL_INTERNAL uint64_t ClockWallTicks();
/* Virtual mode on or off.  On: time stands at `startMs` until advanced. */
PL_INTERNAL void ClockSetVirtual(bool on, uint64_t startMs = 0);
PL_INTERNAL bool ClockIsVirtual();
/* Moves virtual time forward and wakes every wait whose deadline passed. */
PL_INTERNAL void ClockAdvance(uint64_t ms);

/* Waits on cv (lk held) until pred() is true or timeoutMs of this clock
 * have passed (0xFFFFFFFF = no limit).  Answers pred(). */
PL_INTERNAL bool ClockWait(std::unique_lock<std::mutex> &lk, std::condition_variable &cv,
                           DWORD timeoutMs, const std::function<bool()> &pred);

/* Number of ClockWait calls now waiting in virtual mode (a test advances
 * time once the threads it drives are parked). */
PL_INTERNAL size_t ClockWaiterCount();

/* A callback run after every ClockAdvance (waits of other libraries that
 * do not sleep on a condition variable register one). Returns an id. */
PL_INTERNAL int ClockOnAdvance(std::function<void()> fn);
PL_INTERNAL void ClockRemoveOnAdvance(int id);

}  // namespace pl

#endif /* PL_CLOCK_H */
