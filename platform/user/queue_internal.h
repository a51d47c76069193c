/*
 * queue_internal.h - the message queue of a thread, as queue.cpp keeps it
 * and the waits of msgwait.cpp and transport.cpp look at it.
 */
#ifndef PL_USER_QUEUE_INTERNAL_H
#define PL_USER_QUEUE_INTERNAL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "user_internal.h"

namespace pl::user {

struct Queue;

/* A message sent to a thread and not yet answered. */
struct SentMsg {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  bool unicode = true;           /* the sender's character set             */
  bool notify = false;           /* SendNotifyMessage: nobody waits        */
  std::shared_ptr<Queue> sender; /* the waiting sender's queue (this process) */
  PeerReply peerReply;            /* the answer to another process         */
  std::vector<BYTE> payload;     /* WM_COPYDATA bytes from another process */
  ULONG_PTR copyData = 0;        /* their dwData                           */
  MessageOrigin origin{};        /* who sent it                            */
  bool replied = false;          /* answered (ReplyMessage or return)      */
  bool done = false;             /* the sender saw the answer (sender->mu) */
  bool failed = false;           /* the receiving thread ended instead     */
  LRESULT result = 0;
};

/* A posted message and its origin. */
struct Posted {
  MSG msg;
  MessageOrigin origin;
};

/* A window or thread timer. */
struct Timer {
  HWND hwnd;      /* NULL for a thread timer        */
  UINT_PTR id;
  UINT elapse;    /* period, ms                     */
  uint64_t due;   /* layer-clock ms of the next WM_TIMER */
  TIMERPROC proc; /* callback, or NULL              */
};

struct Queue {
  DWORD tid = 0;                 /* owning thread                          */
  std::mutex mu;                 /* guards all below                       */
  std::condition_variable cv;    /* the owner waits here                   */
  std::deque<std::shared_ptr<SentMsg>> sent;
  std::deque<Posted> posted;
  bool quit = false;             /* PostQuitMessage was called             */
  int quitCode = 0;
  std::vector<Timer> timers;
  int paint = 0;                 /* windows of the thread needing WM_PAINT */
  DWORD newBits = 0;             /* QS_* kinds arrived since the last look */
  uint64_t gen = 0;              /* bumped on every arrival                */
  uint64_t lastLook = 0;         /* layer-clock ms the owner last looked   */
  bool waiting = false;          /* the owner waits for messages now       */
  bool dead = false;             /* the thread ended                       */
  std::mutex hookMu;             /* guards onChange (not mu: the owner,
                                    just woken, takes mu)                  */
  std::function<void()> onChange; /* called (unlocked) after an arrival    */
  std::shared_ptr<void> waitable; /* the queue as a waitable (msgwait.cpp) */
};

/* The calling thread's queue (created on first use). */
std::shared_ptr<Queue> CurrentQueue();
/* The queue of thread tid of this process, or nullptr. */
std::shared_ptr<Queue> QueueOf(DWORD tid);
/* The thread ended: pending senders get a failure, its windows go. */
void EndQueue(const std::shared_ptr<Queue> &q);
/* Waits (lock not held) until done() (checked under me->mu) is true,
 * serving sent messages meanwhile; false with ERROR_TIMEOUT after
 * timeoutMs of the layer clock. */
bool WaitServing(const std::shared_ptr<Queue> &me, const std::function<bool()> &done, DWORD timeoutMs);
/* After an arrival, with q.mu released: wakes the owner and runs q's
 * onChange hook. */
void QueueChanged(Queue &q);
/* QS_* kinds present (newOnly: arrived since the last look, plus due
 * timers). */
DWORD QueueKinds(Queue &q, bool newOnly);
/* Ms of the layer clock until q's next timer is due (0xFFFFFFFF: none). */
DWORD QueueTimerWait(Queue &q);

}  // namespace pl::user

#endif /* PL_USER_QUEUE_INTERNAL_H */
