/*
 * wait.cpp - the wait core (pl/waitable.h): WaitForSingleObject,
 * WaitForMultipleObjects, Sleep and SleepEx, all on the process clock.
 *
 * A wait looks at its objects under the store lock.  When it must sleep it
 * registers its waiter slot with each object, clears the slot's futex word
 * and sleeps on it outside the lock; any change of one of its objects (in
 * this or another process) sets the word and wakes it, and it looks again.
 * Time-outs count on the process clock: in virtual mode the thread parks
 * with its deadline and the clock wakes it when a test advances past it.
 */
#include <errno.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kernel32.h"
#include "kernel/sync.h"
#include "pl/clock.h"
#include "pl/store.h"
#include "pl/syscalls.h"
#include "pl/waitable.h"

namespace {

pl::SysCall g_sys[] = {
    {"nanosleep", (void *)&::nanosleep, nullptr},
    {"sched_yield", (void *)&::sched_yield, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osNanosleep ((int (*)(const struct timespec *, struct timespec *))g_sys[0].current)
#define osSchedYield ((int (*)())g_sys[1].current)

/* The calling thread's waiter slot, taken at its first sleeping wait and
 * given back when the thread ends. */
struct ThreadWaiter {
  uint32_t slot = pl::kStoreNone;
  ~ThreadWaiter() { Release(); }
  void Release() {
    if (slot != pl::kStoreNone) {
      pl::StoreGuard g;
      pl::StoreFreeWaiter(slot);
      slot = pl::kStoreNone;
    }
  }
};
thread_local ThreadWaiter t_waiter;

/* Sleeps on *word (expected 0) until woken, the clock's deadline or pollMs
 * of real time (0 = no poll) pass. */
void SleepOnWord(uint32_t *word, uint64_t deadline, DWORD pollMs) {
  const bool virt = pl::ClockIsVirtual();
  int64_t rel = -1;
  if (!virt && deadline != UINT64_MAX) {
    uint64_t now = pl::ClockNowMs();
    rel = deadline > now ? static_cast<int64_t>(deadline - now) : 0;
  }
  if (pollMs && (rel < 0 || rel > pollMs)) {
    rel = pollMs;
  }
  uint64_t ticket = pl::ClockPark(word, deadline);
  pl::FutexWait(word, 0, rel);
  pl::ClockUnpark(ticket);
}

}  // namespace

namespace pl {

void LocalWaitable::WaitAdd(uint32_t waiter) { waiters_.push_back(waiter); }

void LocalWaitable::WaitRemove(uint32_t waiter) {
  auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
  if (it != waiters_.end()) {
    waiters_.erase(it);
  }
}

void LocalWaitable::WakeAllLocked() {
  for (uint32_t w : waiters_) {
    WakeWaiter(w);
  }
}

void WakeWaiter(uint32_t w) {
  StoreWaiter *r = StoreWaiterAt(w);
  if (r && r->inUse) {
    __atomic_store_n(&r->futex, 1u, __ATOMIC_RELEASE);
    FutexWake(&r->futex, 1);
  }
}

void WaitThreadEnded() { t_waiter.Release(); }

DWORD WaitObjects(DWORD n, Waitable *const *objs, bool all, DWORD timeoutMs) {
  if (!StoreAttach()) {
    return WAIT_FAILED;
  }
  const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : ClockNowMs() + timeoutMs;
  WaitCtx ctx{CurrentPid(), CurrentTid(), kStoreNone};
  StoreGuard g;
  bool registered = false;
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (!all) {
      DWORD i = 0;
      while (i < n && !objs[i]->WaitCheck(ctx)) {
        ++i;
      }
      if (i < n) {
        result = (objs[i]->WaitTake(ctx) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        break;
      }
    } else {
      DWORD i = 0;
      while (i < n && objs[i]->WaitCheck(ctx)) {
        ++i;
      }
      if (i == n) {
        result = WAIT_OBJECT_0;
        for (DWORD j = 0; j < n; ++j) {
          if (objs[j]->WaitTake(ctx) && result == WAIT_OBJECT_0) {
            result = WAIT_ABANDONED_0 + j;
          }
        }
        break;
      }
    }
    if (deadline != UINT64_MAX && ClockNowMs() >= deadline) {
      result = WAIT_TIMEOUT;
      break;
    }
    if (!registered) {
      if (t_waiter.slot == kStoreNone) {
        t_waiter.slot = StoreNewWaiter();
        if (t_waiter.slot == kStoreNone) {
          SetLastError(ERROR_NOT_ENOUGH_MEMORY);
          return WAIT_FAILED;
        }
      }
      ctx.waiter = t_waiter.slot;
      for (DWORD j = 0; j < n; ++j) {
        objs[j]->WaitAdd(ctx.waiter);
      }
      registered = true;
      continue;  /* look once more as a registered waiter */
    }
    DWORD poll = 0;
    for (DWORD j = 0; j < n; ++j) {
      DWORD p = objs[j]->WaitPollMs();
      if (p && (!poll || p < poll)) {
        poll = p;
      }
    }
    StoreWaiter *w = StoreWaiterAt(ctx.waiter);
    __atomic_store_n(&w->futex, 0u, __ATOMIC_RELAXED);
    StoreUnlock();
    SleepOnWord(&w->futex, deadline, poll);
    StoreLock();
  }
  if (registered) {
    for (DWORD j = 0; j < n; ++j) {
      objs[j]->WaitRemove(ctx.waiter);
    }
    StoreWaiterAt(ctx.waiter)->npulsed = 0;
  }
  return result;
}

}  // namespace pl

namespace {

/* The waitable behind each handle, or WAIT_FAILED's error. */
DWORD Collect(DWORD n, const HANDLE *hs, std::vector<std::shared_ptr<pl::KObject>> *keep,
              std::vector<pl::Waitable *> *objs) {
  if (n == 0 || n > PL_MAXIMUM_WAIT_OBJECTS || !hs) {
    return ERROR_INVALID_PARAMETER;
  }
  keep->reserve(n);
  objs->reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    std::shared_ptr<pl::KObject> o = pl::ResolveWaitHandle(hs[i]);
    auto *w = dynamic_cast<pl::Waitable *>(o.get());
    if (!w) {
      return ERROR_INVALID_HANDLE;
    }
    if (!w->WaitAllowed()) {
      return ERROR_ACCESS_DENIED;
    }
    keep->push_back(std::move(o));
    objs->push_back(w);
  }
  return 0;
}

}  // namespace

PLAPI DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  std::vector<std::shared_ptr<pl::KObject>> keep;
  std::vector<pl::Waitable *> objs;
  DWORD err = Collect(nCount, lpHandles, &keep, &objs);
  if (err) {
    SetLastError(err);
    return WAIT_FAILED;
  }
  return pl::WaitObjects(nCount, objs.data(), bWaitAll != FALSE, dwMilliseconds);
}

PLAPI DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll,
                                           DWORD dwMilliseconds, BOOL bAlertable) {
  (void)bAlertable;
  return WaitForMultipleObjects(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

PLAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

PLAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable) {
  (void)bAlertable;
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

PLAPI DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable) {
  (void)bAlertable;
  if (dwMilliseconds == 0) {
    osSchedYield();
    return 0;
  }
  const uint64_t deadline = dwMilliseconds == INFINITE ? UINT64_MAX : pl::ClockNowMs() + dwMilliseconds;
  uint32_t word = 0;
  for (;;) {
    uint64_t now = pl::ClockNowMs();
    if (now >= deadline) {
      return 0;
    }
    if (pl::ClockIsVirtual()) {
      word = 0;
      SleepOnWord(&word, deadline, 0);
      continue;
    }
    uint64_t left = std::min<uint64_t>(deadline - now, 1000);
    struct timespec ts = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    osNanosleep(&ts, nullptr);
  }
}

PLAPI void WINAPI Sleep(DWORD dwMilliseconds) { SleepEx(dwMilliseconds, FALSE); }
