/*
 * pl/thread.h - the thread object behind a thread handle, for the layer's
 * own use (pipes cancel a thread's blocked call through it).
 */
#ifndef PL_THREAD_H
#define PL_THREAD_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kernel/process.h"
#include "pl/waitable.h"

namespace pl {

class PL_INTERNAL ThreadObject : public LocalWaitable {
 public:
  ~ThreadObject() override;
  ObjKind Kind() const override { return ObjKind::Thread; }
  bool WaitCheck(const WaitCtx &c) override;
  /* Store lock held: wakes the waits on this thread. */
  void WakeAll();

  uint32_t tid = 0;                     /* operating-system thread id      */
  bool ended = false;                   /* under the store lock            */
  DWORD exitCode = 0;                   /* valid once ended                */
  int priority = 0;                     /* THREAD_PRIORITY_* as set        */
  LPTHREAD_START_ROUTINE start = nullptr; /* entry and its parameter       */
  void *param = nullptr;
  std::mutex gate;                      /* guards tid and suspendCount     */
  std::condition_variable started;      /* tid known; resumed              */
  DWORD suspendCount = 0;               /* > 0: not started yet            */
  /* Blocking I/O of this thread, for CancelSynchronousIo: the eventfd the
   * call polls beside its socket (-1: none yet), and whether a call is
   * blocked now. */
  std::atomic<int> cancelFd{-1};
  std::atomic<bool> inIo{false};
  std::atomic<bool> cancelPending{false}; /* the eventfd holds a cancel   */
};

/* The calling thread's object (made on first use for threads the layer
 * did not start). */
PL_INTERNAL std::shared_ptr<ThreadObject> CurrentThreadObject();
/* The thread behind a handle (or GetCurrentThread's pseudo-handle);
 * nullptr with ERROR_INVALID_HANDLE. */
PL_INTERNAL std::shared_ptr<ThreadObject> ThreadOfHandle(HANDLE h);
/* What happens when a thread ends: mutexes abandoned, handle signalled. */
PL_INTERNAL void EndCurrentThread(DWORD code);

}  // namespace pl

#endif /* PL_THREAD_H */
