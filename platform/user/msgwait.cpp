/*
 * msgwait.cpp - MsgWaitForMultipleObjects(Ex): a wait on kernel objects
 * and the calling thread's message queue together, on the wait core of the
 * kernel (pl/waitable.h) and thus on the layer clock.
 *
 * The queue takes part as one more waitable object: signalled while input
 * of the wake mask is there (new since the thread last looked, or any with
 * MWMO_INPUTAVAILABLE).  Every arrival in the queue wakes its waiters.  A
 * timer is not an arrival: the wait ends by itself at the next timer's
 * due time and looks again.
 */
#include <algorithm>
#include <memory>
#include <vector>

#include "kernel32.h"
#include "kernel/sync.h"
#include "pl/clock.h"
#include "pl/store.h"
#include "pl/waitable.h"
#include "queue_internal.h"
#include "user_internal.h"

namespace {

/* Most kernel objects beside the queue, as on Windows. */
constexpr DWORD kMaxObjects = MAXIMUM_WAIT_OBJECTS - 1;

class QueueWaitable : public pl::LocalWaitable {
 public:
  explicit QueueWaitable(pl::user::Queue *q) : q_(q) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  /* Store lock held; the queue lock is taken inside it, never the other
   * way round. */
  bool WaitCheck(const pl::WaitCtx &) override {
    return (pl::user::QueueKinds(*q_, !anyInput_) & mask_) != 0;
  }
  /* Store lock held: wakes the waiting owner. */
  void Wake() { WakeAllLocked(); }
  DWORD mask_ = 0;        /* QS_* kinds that end the wait (owner only)     */
  bool anyInput_ = false; /* MWMO_INPUTAVAILABLE                           */

 private:
  pl::user::Queue *q_; /* the queue (outlives this: it holds us)         */
};

/* The queue's waitable, made on first use (nullptr when the kernel's
 * object store cannot be attached: its hook takes the store lock). */
QueueWaitable *WaitableOf(pl::user::Queue &q) {
  if (!q.waitable) {
    if (!pl::StoreAttach()) {
      return nullptr;
    }
    auto w = std::make_shared<QueueWaitable>(&q);
    QueueWaitable *raw = w.get();
    std::lock_guard<std::mutex> lk(q.hookMu);
    q.waitable = w;
    q.onChange = [raw] {
      pl::StoreGuard g;
      raw->Wake();
    };
  }
  return static_cast<QueueWaitable *>(q.waitable.get());
}

DWORD MsgWaitCore(DWORD n, const HANDLE *hs, DWORD timeoutMs, DWORD mask, DWORD flags) {
  if (n > kMaxObjects || (n && !hs) || (mask & ~(QS_ALLINPUT | QS_ALLPOSTMESSAGE)) ||
      (flags & ~(MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<pl::KObject>> keep;
  std::vector<pl::Waitable *> objs;
  for (DWORD i = 0; i < n; ++i) {
    std::shared_ptr<pl::KObject> o = pl::ResolveWaitHandle(hs[i]);
    auto *w = dynamic_cast<pl::Waitable *>(o.get());
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (!w->WaitAllowed()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    keep.push_back(std::move(o));
    objs.push_back(w);
  }
  std::shared_ptr<pl::user::Queue> q = pl::user::CurrentQueue();
  QueueWaitable *qw = WaitableOf(*q);
  if (!qw) {
    return WAIT_FAILED;
  }
  qw->mask_ = mask;
  qw->anyInput_ = (flags & MWMO_INPUTAVAILABLE) != 0;
  objs.push_back(qw);
  const bool all = (flags & MWMO_WAITALL) != 0;
  const uint64_t start = pl::ClockNowMs();
  for (;;) {
    DWORD left = INFINITE;
    if (timeoutMs != INFINITE) {
      uint64_t spent = pl::ClockNowMs() - start;
      left = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
    }
    /* Wake up for the next timer when timers end the wait. */
    DWORD slice = left;
    if (mask & QS_TIMER) {
      slice = std::min(slice, pl::user::QueueTimerWait(*q));
    }
    {
      std::lock_guard<std::mutex> lk(q->mu);
      q->waiting = true;
      q->lastLook = pl::ClockNowMs();
    }
    DWORD r = pl::WaitObjects(static_cast<DWORD>(objs.size()), objs.data(), all, slice);
    {
      std::lock_guard<std::mutex> lk(q->mu);
      q->waiting = false;
    }
    if (r != WAIT_TIMEOUT || slice == left) {
      if (all && r == WAIT_OBJECT_0) {
        return WAIT_OBJECT_0;
      }
      return r;
    }
    /* A timer came due (or time moved on): look again. */
  }
}

}  // namespace

PLAPI DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE *pHandles, DWORD dwMilliseconds,
                                               DWORD dwWakeMask, DWORD dwFlags) {
  return MsgWaitCore(nCount, pHandles, dwMilliseconds, dwWakeMask, dwFlags);
}

PLAPI DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                             DWORD dwMilliseconds, DWORD dwWakeMask) {
  return MsgWaitCore(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}
