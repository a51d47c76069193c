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

/* Number of waits now pending on virtual time: ClockWait calls and parked
 * threads (Sleep, waits with a time-out); a test advances time once the
 * threads it drives are parked. */
PL_INTERNAL size_t ClockWaiterCount();

/* A callback run after every ClockAdvance (waits of other libraries that
 * do not sleep on a condition variable register one). Returns an id. */
PL_INTERNAL int ClockOnAdvance(std::function<void()> fn);
PL_INTERNAL void ClockRemoveOnAdvance(int id);

/* Parking, for waits that sleep on a futex word (the wait core, Sleep,
 * contended critical sections).  A thread about to sleep on `word` until
 * virtual time deadlineMs (UINT64_MAX: no deadline) parks; once virtual
 * time reaches the deadline (at once if it already has) the clock stores 1
 * in *word and wakes it.  Answers a ticket for ClockUnpark, called when
 * the thread is awake again.  In real mode parking only counts. */
PL_INTERNAL uint64_t ClockPark(uint32_t *word, uint64_t deadlineMs);
PL_INTERNAL void ClockUnpark(uint64_t ticket);
/* Number of threads parked now. */
PL_INTERNAL size_t ClockParkedCount();
/* The calling thread ends (a thread woken by an advance has settled). */
PL_INTERNAL void ClockThreadEnded();

/* Test helpers.  Each gives up after guardMs of real time (a test that
 * never settles fails instead of hanging) and answers false then. */
/* Waits until at least n threads are parked. */
PL_INTERNAL bool ClockWaitParked(size_t n, DWORD guardMs = 10000);
/* Waits until some thread is parked with a deadline at or after
 * atLeastMs (a wait whose bound is the one under test, not a shorter one
 * of another thread or an unbounded one). */
PL_INTERNAL bool ClockWaitParkedUntil(uint64_t atLeastMs, DWORD guardMs = 10000);
/* Advances virtual time to the earliest parked deadline (not past
 * `limitMs` when given), wakes the threads due and waits until each of
 * them has parked again or ended.  False when nothing was due or the
 * threads did not settle. */
PL_INTERNAL bool ClockAdvanceToNextDeadline(uint64_t limitMs = UINT64_MAX, DWORD guardMs = 10000);
/* ClockAdvanceToNextDeadline until virtual time reaches untilMs or no
 * thread is parked with a deadline. Answers false if a step did not settle. */
PL_INTERNAL bool ClockRunUntil(uint64_t untilMs, DWORD guardMs = 10000);

}  // namespace pl

#endif /* PL_CLOCK_H */
