/*
 * pl/waitable.h - the wait core's interface: what an object must do to be
 * waited on by WaitForSingleObject and WaitForMultipleObjects.
 *
 * Every waitable object changes its state, and every wait looks at states,
 * under one lock (the store lock, pl/store.h), so a wait on several objects
 * sees them all at one instant and "wait all" takes nothing until all are
 * signalled together.  A waiting thread owns a waiter slot of the store; an
 * object whose state changes wakes the waiters registered on it, which look
 * again.  A library adds a waitable kind by deriving from Waitable (or
 * LocalWaitable for objects of one process) without changing the wait code:
 *
 *   class Notification : public pl::LocalWaitable {
 *     bool WaitCheck(const pl::WaitCtx &) override { return fired_; }
 *     bool WaitTake(const pl::WaitCtx &) override { fired_ = false; return false; }
 *     void Fire() { pl::StoreGuard g; fired_ = true; WakeAllLocked(); }
 *   };
 */
#ifndef PL_WAITABLE_H
#define PL_WAITABLE_H

#include <atomic>
#include <vector>

#include "pl/handles.h"
#include "pl/store.h"
#include "wintypes.h"

namespace pl {

/* Who is waiting (passed to every call below). */
struct WaitCtx {
  uint32_t pid;    /* the waiting process                          */
  uint32_t tid;    /* the waiting thread                           */
  uint32_t waiter; /* its waiter slot                              */
};

class PL_INTERNAL Waitable : public KObject {
 public:
  /* Lock held: whether the object is signalled for this waiter now. */
  virtual bool WaitCheck(const WaitCtx &c) = 0;
  /* Lock held, the wait is satisfied: take the object (reset an auto-reset
   * event, own a mutex).  Answers true when a mutex was abandoned. */
  virtual bool WaitTake(const WaitCtx &c) {
    (void)c;
    return false;
  }
  /* Lock held: register or drop a waiter to wake on a change. */
  virtual void WaitAdd(uint32_t waiter) = 0;
  virtual void WaitRemove(uint32_t waiter) = 0;
  /* Lock held: real ms after which an unchanged wait looks again (a
   * mutex owned by another process checks its owner); 0 = never. */
  virtual DWORD WaitPollMs() { return 0; }
  /* Whether this handle may be waited on (it holds SYNCHRONIZE). */
  virtual bool WaitAllowed() const { return true; }
};

/* A waitable object of one process: waiters in a plain list. */
class PL_INTERNAL LocalWaitable : public Waitable {
 public:
  void WaitAdd(uint32_t waiter) override;
  void WaitRemove(uint32_t waiter) override;

 protected:
  /* Lock held: wakes every registered waiter. */
  void WakeAllLocked();

 private:
  std::vector<uint32_t> waiters_; /* registered waiter slots */
};

/* Lock held: wakes waiter slot w (in any process). */
PL_INTERNAL void WakeWaiter(uint32_t w);
/* The wait core: n objects, any or all, a time-out of the process clock
 * (INFINITE = none).  WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT,
 * or WAIT_FAILED with a last error. */
PL_INTERNAL DWORD WaitObjects(DWORD n, Waitable *const *objs, bool all, DWORD timeoutMs);

/* Futex primitives on a word in private or shared memory.  FutexWait
 * sleeps while *word == expected, at most relMs (-1 = no limit). */
PL_INTERNAL int FutexWait(uint32_t *word, uint32_t expected, int64_t relMs);
PL_INTERNAL void FutexWake(uint32_t *word, int n);

/* The object behind a handle a wait was given: the table's object, or the
 * current thread's or process's for the pseudo-handles; nullptr with
 * ERROR_INVALID_HANDLE. */
PL_INTERNAL std::shared_ptr<KObject> ResolveWaitHandle(HANDLE h);

/* Called when a thread of the layer ends (thread.cpp). */
PL_INTERNAL void WaitThreadEnded();

}  // namespace pl

#endif /* PL_WAITABLE_H */
