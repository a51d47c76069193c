/*
 * sync_cs.cpp - critical sections: process-local, re-entrant locks.
 *
 * LockCount is the lock word (0 free, 1 held, 2 held with sleepers),
 * OwningThread the owner's thread id and RecursionCount its depth.  The
 * uncontended path is one thread-local load (the caller's id) and one
 * compare-and-swap; a contended one spins SpinCount times, then sleeps on
 * the word.
 */
#include "kernel32.h"
#include "kernel/sync.h"
#include "pl/clock.h"
#include "pl/store.h"
#include "pl/waitable.h"

namespace pl {
/* The calling thread's id as store.cpp caches it: 0 until CurrentTid has
 * fetched it (and again in a child made by fork). */
extern __attribute__((visibility("hidden"), tls_model("initial-exec"))) __thread uint32_t t_tid;
}  // namespace pl

namespace {

/* The caller's thread id: one thread-local load on the fast path, no call
 * across the library. */
inline uintptr_t Me() {
  const uint32_t t = pl::t_tid;
  return __builtin_expect(t != 0, 1) ? t : pl::CurrentTid();
}

uint32_t *Word(LPCRITICAL_SECTION cs) { return reinterpret_cast<uint32_t *>(&cs->LockCount); }

uintptr_t Owner(LPCRITICAL_SECTION cs) {
  return reinterpret_cast<uintptr_t>(__atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED));
}

void Own(LPCRITICAL_SECTION cs, uintptr_t me) {
  __atomic_store_n(&cs->OwningThread, reinterpret_cast<HANDLE>(me), __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
}

}  // namespace

PLAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }

PLAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  cs->DebugInfo = nullptr;
  cs->LockCount = 0;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = dwSpinCount & 0x00FFFFFFu;
  return TRUE;
}

PLAPI BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD dwSpinCount, DWORD Flags) {
  (void)Flags;
  return InitializeCriticalSectionAndSpinCount(cs, dwSpinCount);
}

PLAPI DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD dwSpinCount) {
  DWORD old = static_cast<DWORD>(cs->SpinCount);
  cs->SpinCount = dwSpinCount & 0x00FFFFFFu;
  return old;
}

PLAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  const uintptr_t me = Me();
  if (Owner(cs) == me) {
    ++cs->RecursionCount;
    return TRUE;
  }
  uint32_t expected = 0;
  if (__atomic_compare_exchange_n(Word(cs), &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    Own(cs, me);
    return TRUE;
  }
  return FALSE;
}

namespace {

/* The contended entry, out of line so that the uncontended path stays a
 * few instructions: spins SpinCount times, then sleeps on the word. */
__attribute__((noinline)) void EnterContended(LPCRITICAL_SECTION cs, uintptr_t me) {
  uint32_t *w = Word(cs);
  for (ULONG_PTR spin = cs->SpinCount; spin > 0; --spin) {
    uint32_t expected = 0;
    if (__atomic_load_n(w, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(w, &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
      Own(cs, me);
      return;
    }
    __builtin_ia32_pause();
  }
  while (__atomic_exchange_n(w, 2u, __ATOMIC_ACQUIRE) != 0) {
    uint64_t ticket = pl::ClockPark(w, UINT64_MAX);
    pl::FutexWait(w, 2u, -1);
    pl::ClockUnpark(ticket);
  }
  Own(cs, me);
}

}  // namespace

PLAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  const uintptr_t me = Me();
  if (Owner(cs) == me) {
    ++cs->RecursionCount;
    return;
  }
  uint32_t expected = 0;
  if (__atomic_compare_exchange_n(Word(cs), &expected, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    Own(cs, me);
    return;
  }
  EnterContended(cs, me);
}

PLAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (Owner(cs) != Me() || cs->RecursionCount <= 0) {
    return;  /* not the owner: ignored */
  }
  if (--cs->RecursionCount > 0) {
    return;
  }
  __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELAXED);
  if (__atomic_exchange_n(Word(cs), 0u, __ATOMIC_RELEASE) == 2u) {
    pl::FutexWake(Word(cs), 1);
  }
}

PLAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  cs->LockCount = 0;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
}
