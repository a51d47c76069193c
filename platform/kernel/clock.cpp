/*
 * clock.cpp - the process's clock: real (CLOCK_MONOTONIC / CLOCK_REALTIME)
 * or virtual (standing still until a test advances it).
 *
 * Waits in virtual mode sleep on their own condition variable, registered
 * here so that ClockAdvance can wake them; they also look at the virtual
 * time every few real milliseconds, so a wake-up lost between a waiter's
 * check and its sleep costs at most that long.
 */
#include "pl/clock.h"

#include <time.h>

#include <chrono>
#include <map>
#include <set>

#include "pl/syscalls.h"
#include "pl/store.h"
#include "pl/waitable.h"

namespace {

pl::SysCall g_sys[] = {
    {"clock_gettime", (void *)&::clock_gettime, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osClockGettime ((int (*)(clockid_t, struct timespec *))g_sys[0].current)

/* Ticks between 1601-01-01 and 1970-01-01 (100 ns units). */
constexpr uint64_t kEpochDelta = 116444736000000000ull;
/* How often a virtual-mode waiter looks at the clock by itself (real ms). */
constexpr int kVirtualPollMs = 5;

std::mutex g_lock;                               /* guards all below       */
bool g_virtual = false;                          /* virtual mode on        */
uint64_t g_virtualNow = 0;                       /* virtual ms             */
uint64_t g_virtualBase = 0;                      /* virtual ms at the switch */
uint64_t g_wallAtSwitch = 0;                     /* wall ticks at the switch */
std::multiset<std::condition_variable *> g_waiters; /* virtual-mode waits   */
std::map<int, std::function<void()>> g_onAdvance; /* ClockOnAdvance hooks   */
int g_nextHook = 1;                              /* next hook id           */

/* A parked thread (ClockPark). */
struct Parked {
  uint32_t *word;     /* futex word to set and wake                    */
  uint64_t deadline;  /* virtual ms; UINT64_MAX = none                 */
  uint32_t tid;       /* the thread                                    */
};
std::map<uint64_t, Parked> g_parked;             /* by ticket              */
uint64_t g_nextTicket = 1;                       /* next ticket            */
std::multiset<uint32_t> g_pending;               /* woken by an advance,
                                                    not parked again yet   */
std::condition_variable g_parkCv;                /* parks and thread ends  */

/* g_lock held: wakes every parked thread whose deadline has passed. */
void WakeDueLocked(bool all) {
  for (auto it = g_parked.begin(); it != g_parked.end();) {
    if (all || it->second.deadline <= g_virtualNow) {
      __atomic_store_n(it->second.word, 1u, __ATOMIC_RELEASE);
      pl::FutexWake(it->second.word, 1 << 30);
      g_pending.insert(it->second.tid);
      it = g_parked.erase(it);
    } else {
      ++it;
    }
  }
}

/* Marks the end of a thread that ever parked. */
struct ParkThreadEnd {
  bool used = false;
  ~ParkThreadEnd() {
    if (used) {
      pl::ClockThreadEnded();
    }
  }
};
thread_local ParkThreadEnd t_parkEnd;

/* Sets virtual time to `to` (never backwards), wakes what is due and runs
 * the advance hooks. */
void MoveTo(uint64_t to) {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    if (to > g_virtualNow) {
      g_virtualNow = to;
    }
    for (auto *cv : g_waiters) {
      cv->notify_all();
    }
    WakeDueLocked(false);
    for (auto &h : g_onAdvance) {
      hooks.push_back(h.second);
    }
  }
  for (auto &h : hooks) {
    h();
  }
}

uint64_t Real100ns() {
  struct timespec ts;
  osClockGettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

uint64_t RealMs() { return Real100ns() / 10000u; }

uint64_t RealWallTicks() {
  struct timespec ts;
  osClockGettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u + kEpochDelta;
}

}  // namespace

namespace pl {

uint64_t ClockNowMs() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_virtual ? g_virtualNow : RealMs();
}

uint64_t ClockNow100ns() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_virtual ? g_virtualNow * 10000u : Real100ns();
}

size_t ClockWaiterCount() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_waiters.size() + g_parked.size();
}

uint64_t ClockWallTicks() {
  std::lock_guard<std::mutex> lk(g_lock);
  if (!g_virtual) {
    return RealWallTicks();
  }
  return g_wallAtSwitch + (g_virtualNow - g_virtualBase) * 10000u;
}

void ClockSetVirtual(bool on, uint64_t startMs) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_virtual = on;
  g_virtualNow = g_virtualBase = startMs;
  g_wallAtSwitch = RealWallTicks();
  for (auto *cv : g_waiters) {
    cv->notify_all();
  }
  WakeDueLocked(true);
  g_pending.clear();
}

bool ClockIsVirtual() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_virtual;
}

void ClockAdvance(uint64_t ms) {
  uint64_t to;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    to = g_virtualNow + ms;
  }
  MoveTo(to);
}

int ClockOnAdvance(std::function<void()> fn) {
  std::lock_guard<std::mutex> lk(g_lock);
  int id = g_nextHook++;
  g_onAdvance[id] = std::move(fn);
  return id;
}

void ClockRemoveOnAdvance(int id) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_onAdvance.erase(id);
}

uint64_t ClockPark(uint32_t *word, uint64_t deadlineMs) {
  t_parkEnd.used = true;
  const uint32_t tid = CurrentTid();
  std::lock_guard<std::mutex> lk(g_lock);
  auto p = g_pending.find(tid);
  if (p != g_pending.end()) {
    g_pending.erase(p);
  }
  if (g_virtual && deadlineMs != UINT64_MAX && deadlineMs <= g_virtualNow) {
    __atomic_store_n(word, 1u, __ATOMIC_RELEASE);
  }
  uint64_t t = g_nextTicket++;
  g_parked[t] = {word, g_virtual ? deadlineMs : UINT64_MAX, tid};
  g_parkCv.notify_all();
  return t;
}

void ClockUnpark(uint64_t ticket) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_parked.erase(ticket);
}

size_t ClockParkedCount() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_parked.size();
}

void ClockThreadEnded() {
  const uint32_t tid = CurrentTid();
  std::lock_guard<std::mutex> lk(g_lock);
  g_pending.erase(tid);
  g_parkCv.notify_all();
}

bool ClockWaitParked(size_t n, DWORD guardMs) {
  std::unique_lock<std::mutex> lk(g_lock);
  return g_parkCv.wait_for(lk, std::chrono::milliseconds(guardMs), [n] { return g_parked.size() >= n; });
}

bool ClockWaitParkedUntil(uint64_t atLeastMs, DWORD guardMs) {
  std::unique_lock<std::mutex> lk(g_lock);
  return g_parkCv.wait_for(lk, std::chrono::milliseconds(guardMs), [atLeastMs] {
    for (auto &e : g_parked) {
      if (e.second.deadline != UINT64_MAX && e.second.deadline >= atLeastMs) {
        return true;
      }
    }
    return false;
  });
}

bool ClockAdvanceToNextDeadline(uint64_t limitMs, DWORD guardMs) {
  uint64_t next = UINT64_MAX;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    for (auto &e : g_parked) {
      next = std::min(next, e.second.deadline);
    }
    if (next == UINT64_MAX || !g_virtual) {
      return false;
    }
  }
  MoveTo(std::min(next, limitMs));
  std::unique_lock<std::mutex> lk(g_lock);
  return g_parkCv.wait_for(lk, std::chrono::milliseconds(guardMs), [] { return g_pending.empty(); });
}

bool ClockRunUntil(uint64_t untilMs, DWORD guardMs) {
  for (;;) {
    if (ClockNowMs() >= untilMs) {
      return true;
    }
    {
      std::lock_guard<std::mutex> lk(g_lock);
      bool any = false;
      for (auto &e : g_parked) {
        any = any || e.second.deadline != UINT64_MAX;
      }
      if (!any) {
        return true;
      }
    }
    if (!ClockAdvanceToNextDeadline(untilMs, guardMs)) {
      return false;
    }
  }
}

bool ClockWait(std::unique_lock<std::mutex> &lk, std::condition_variable &cv, DWORD timeoutMs,
               const std::function<bool()> &pred) {
  constexpr DWORD kInfinite = 0xFFFFFFFFu;
  if (!ClockIsVirtual()) {
    if (timeoutMs == kInfinite) {
      cv.wait(lk, pred);
      return true;
    }
    return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), pred);
  }
  const uint64_t deadline = ClockNowMs() + timeoutMs;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_waiters.insert(&cv);
  }
  bool result;
  for (;;) {
    if (pred()) {
      result = true;
      break;
    }
    if (timeoutMs != kInfinite && ClockIsVirtual() && ClockNowMs() >= deadline) {
      result = false;
      break;
    }
    if (!ClockIsVirtual()) {
      /* Switched back to real time while waiting: wait again for real. */
      result = timeoutMs == kInfinite ? (cv.wait(lk, pred), true)
                                      : cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), pred);
      break;
    }
    cv.wait_for(lk, std::chrono::milliseconds(kVirtualPollMs));
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_waiters.erase(g_waiters.find(&cv));
  }
  return result;
}

}  // namespace pl
