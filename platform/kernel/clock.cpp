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
  return g_waiters.size();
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
}

bool ClockIsVirtual() {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_virtual;
}

void ClockAdvance(uint64_t ms) {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    g_virtualNow += ms;
    for (auto *cv : g_waiters) {
      cv->notify_all();
    }
    for (auto &h : g_onAdvance) {
      hooks.push_back(h.second);
    }
  }
  for (auto &h : hooks) {
    h();
  }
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
