/*
 * queue.cpp - per-thread message queues: sent and posted messages, WM_QUIT,
 * WM_PAINT and WM_TIMER, timers on the layer clock, the sending wait that
 * keeps serving the waiting thread's own sent messages, and the origin of
 * every message.
 *
 * A thread gets its queue when it first creates a window or calls a
 * message function.  Its lock guards everything in it; a thread waits on
 * its own queue's condition variable (through pl::ClockWait, so time-outs
 * follow the virtual clock of a test).  Retrieval order: sent messages
 * (served at once, never answered to the caller), posted messages in
 * order, WM_QUIT, WM_PAINT, WM_TIMER.  A timer is state, not a queued
 * message: however many periods pass, it yields one WM_TIMER at a time.
 */
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "kernel32.h"
#include "pl/clock.h"
#include "pl/identity.h"
#include "queue_internal.h"
#include "user_internal.h"

namespace pl::user {

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFFu;
/* A thread that has not looked at its queue for this long is hung. */
constexpr uint64_t kHungMs = 5000;
/* Posted messages a queue holds at most (as Windows' default quota). */
constexpr size_t kPostQuota = 10000;
/* Shortest and longest timer period. */
constexpr UINT kTimerMin = 10;
constexpr UINT kTimerMax = 0x7FFFFFFF;
/* Thread-timer identifiers are chosen from here up. */
constexpr UINT_PTR kFirstThreadTimer = 0x7FFF;

struct Registry {
  std::mutex mu;                                  /* guards queues        */
  std::map<DWORD, std::shared_ptr<Queue>> queues; /* by thread id         */
  UINT_PTR nextTimer = kFirstThreadTimer;         /* next thread timer id */
};

Registry &R() {
  static auto *r = new Registry;
  return *r;
}

/* Ends the thread's queue when the thread ends. */
struct QueueHolder {
  std::shared_ptr<Queue> q;
  ~QueueHolder() {
    if (q) {
      EndQueue(q);
    }
  }
};
thread_local QueueHolder t_holder;
/* Sent messages this thread is serving, innermost last. */
thread_local std::vector<SentMsg *> t_serving;
/* Origin and time of the posted message retrieved last. */
thread_local MessageOrigin t_lastOrigin{false, 0, 0};
thread_local DWORD t_lastTime = 0;

MessageOrigin OwnOrigin() { return MessageOrigin{false, GetCurrentProcessId(), pl::ProcessUid()}; }

bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

/* Whether a posted message for hwnd passes the window filter. */
bool PassesFilter(HWND filter, HWND hwnd) {
  if (!filter) {
    return true;
  }
  if (filter == reinterpret_cast<HWND>(-1)) {
    return hwnd == nullptr;
  }
  return hwnd && WindowMatches(filter, hwnd);
}

/* Answers a sent message once (out: bytes back to another process). */
void Reply(SentMsg &m, LRESULT r, bool ok, const std::vector<BYTE> &out = {}) {
  if (m.replied) {
    return;
  }
  m.replied = true;
  if (m.peerReply) {
    m.peerReply(r, ok, out);
    return;
  }
  if (auto s = m.sender) {
    {
      std::lock_guard<std::mutex> lk(s->mu);
      m.result = r;
      m.failed = !ok;
      m.done = true;
    }
    QueueChanged(*s);
  }
}

/* Calls the procedure for a sent message taken from the queue.  A
 * message from another process gets its parameters rebuilt here from the
 * bytes that came with it: no pointer of the sender is ever used. */
void Serve(const std::shared_ptr<SentMsg> &m) {
  t_serving.push_back(m.get());
  LPARAM lp = m->lp;
  WPARAM wp = m->wp;
  COPYDATASTRUCT cds{};
  std::u16string text;
  std::vector<BYTE> out;
  if (m->origin.crossProcess) {
    switch (m->msg) {
      case WM_COPYDATA:
        /* The receiver's own copy of the sender's bytes. */
        cds.dwData = m->copyData;
        cds.cbData = static_cast<DWORD>(m->payload.size());
        cds.lpData = m->payload.empty() ? nullptr : m->payload.data();
        lp = reinterpret_cast<LPARAM>(&cds);
        break;
      case WM_SETTEXT:
      case WM_WININICHANGE:
        text.assign(reinterpret_cast<const char16_t *>(m->payload.data()), m->payload.size() / 2);
        lp = m->copyData ? reinterpret_cast<LPARAM>(text.c_str()) : 0;
        break;
      case WM_GETTEXT:
        text.assign(wp, u'\0');
        lp = wp ? reinterpret_cast<LPARAM>(text.data()) : 0;
        break;
      default:
        break;
    }
  }
  LRESULT r = CallWindow(m->hwnd, m->msg, wp, lp, m->unicode);
  if (m->origin.crossProcess && m->msg == WM_GETTEXT && wp) {
    size_t n = std::min<size_t>(static_cast<size_t>(std::max<LRESULT>(r, 0)), wp - 1);
    out.assign(reinterpret_cast<const BYTE *>(text.data()), reinterpret_cast<const BYTE *>(text.data() + n));
  }
  t_serving.pop_back();
  Reply(*m, r, true, out);
}

/* Lock held: the earliest timer due now that passes the filters. */
Timer *DueTimer(Queue &q, HWND filter, uint64_t now) {
  Timer *best = nullptr;
  for (Timer &t : q.timers) {
    if (t.due <= now && PassesFilter(filter, t.hwnd) && (!best || t.due < best->due)) {
      best = &t;
    }
  }
  return best;
}

/* Lock held: real ms until the next timer is due (kInfinite if none). */
DWORD UntilNextTimer(const Queue &q, uint64_t now) {
  uint64_t next = UINT64_MAX;
  for (const Timer &t : q.timers) {
    next = std::min(next, t.due);
  }
  if (next == UINT64_MAX) {
    return kInfinite;
  }
  return next <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(next - now, kInfinite - 1));
}

/* Lock held: the QS_* kinds present now. */
DWORD KindsNow(const Queue &q, uint64_t now) {
  DWORD k = 0;
  if (!q.sent.empty()) k |= QS_SENDMESSAGE;
  if (!q.posted.empty() || q.quit) k |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (q.paint > 0) k |= QS_PAINT;
  for (const Timer &t : q.timers) {
    if (t.due <= now) k |= QS_TIMER;
  }
  return k;
}

/* Lock held: a message arrived.  The owner is woken by QueueChanged once
 * the lock is released, so that it does not wake only to wait for it. */
void Arrived(Queue &q, DWORD kind) {
  q.newBits |= kind;
  ++q.gen;
}

/* The one retrieval loop of GetMessage and PeekMessage.  Answers 1 with
 * *out filled, 0 for nothing (peek) and -1 on a bad filter window. */
int Retrieve(MSG *out, HWND filter, UINT lo, UINT hi, UINT flags, bool wait) {
  if (filter && filter != reinterpret_cast<HWND>(-1)) {
    LocalWnd lw;
    if (!FindLocalWindow(filter, &lw)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
  }
  std::shared_ptr<Queue> q = CurrentQueue();
  bool remove = (flags & PM_REMOVE) != 0;
  DWORD kinds = flags >> 16;
  if (kinds == 0) {
    kinds = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
  }
  std::unique_lock<std::mutex> lk(q->mu);
  for (;;) {
    uint64_t now = pl::ClockNowMs();
    q->lastLook = now;
    if (!q->sent.empty()) {
      auto m = q->sent.front();
      q->sent.pop_front();
      lk.unlock();
      Serve(m);
      lk.lock();
      continue;
    }
    q->newBits = 0;
    if (kinds & QS_POSTMESSAGE) {
      for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (InRange(it->msg.message, lo, hi) && PassesFilter(filter, it->msg.hwnd)) {
          *out = it->msg;
          t_lastOrigin = it->origin;
          t_lastTime = it->msg.time;
          if (remove) {
            q->posted.erase(it);
          }
          return 1;
        }
      }
      /* WM_QUIT passes every filter once the posted messages are taken. */
      if (q->quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {0, 0}};
        t_lastOrigin = OwnOrigin();
        if (remove) {
          q->quit = false;
        }
        return 1;
      }
    }
    if ((kinds & QS_PAINT) && q->paint > 0 && InRange(WM_PAINT, lo, hi)) {
      lk.unlock();
      HWND p = PaintWindow(q->tid, filter == reinterpret_cast<HWND>(-1) ? nullptr : filter);
      lk.lock();
      if (p && filter != reinterpret_cast<HWND>(-1)) {
        *out = MSG{p, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
        t_lastOrigin = OwnOrigin();
        return 1;
      }
    }
    if ((kinds & QS_TIMER) && InRange(WM_TIMER, lo, hi)) {
      if (Timer *t = DueTimer(*q, filter, now)) {
        *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<DWORD>(now), {0, 0}};
        t_lastOrigin = OwnOrigin();
        if (remove) {
          t->due = now + t->elapse;
        }
        return 1;
      }
    }
    if (!wait) {
      return 0;
    }
    uint64_t gen = q->gen;
    q->waiting = true;
    pl::ClockWait(lk, q->cv, UntilNextTimer(*q, now), [&] { return q->gen != gen; });
    q->waiting = false;
  }
}

/* Puts a posted message into a queue; false with a last error. */
bool PostTo(const std::shared_ptr<Queue> &q, HWND h, UINT msg, WPARAM wp, LPARAM lp, const MessageOrigin &o) {
  {
    std::lock_guard<std::mutex> lk(q->mu);
    if (q->dead) {
      SetLastError(h ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
      return false;
    }
    if (q->posted.size() >= kPostQuota) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    q->posted.push_back(Posted{MSG{h, msg, wp, lp, GetTickCount(), {0, 0}}, o});
    Arrived(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  }
  QueueChanged(*q);
  return true;
}

/* Sends to the queue of another thread of this process. */
bool SendToThread(const std::shared_ptr<Queue> &target, HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode,
                  UINT flags, DWORD timeout, bool notify, LRESULT *result) {
  auto m = std::make_shared<SentMsg>();
  m->hwnd = h;
  m->msg = msg;
  m->wp = wp;
  m->lp = lp;
  m->unicode = unicode;
  m->origin = OwnOrigin();
  m->notify = notify;
  std::shared_ptr<Queue> me = notify ? nullptr : CurrentQueue();
  m->sender = me;
  {
    std::lock_guard<std::mutex> lk(target->mu);
    if (target->dead) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if ((flags & SMTO_ABORTIFHUNG) && !target->waiting && pl::ClockNowMs() - target->lastLook > kHungMs) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    target->sent.push_back(m);
    Arrived(*target, QS_SENDMESSAGE);
  }
  QueueChanged(*target);
  if (notify) {
    return true;
  }
  if (!WaitServing(me, [&] { return m->done; }, timeout)) {
    return false;
  }
  if (m->failed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *result = m->result;
  return true;
}

/* The core of every Send*: answers success, the result in *result. */
bool SendCore(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool unicode, UINT flags, DWORD timeout, bool notify,
              LRESULT *result) {
  *result = 0;
  if (h == HWND_BROADCAST) {
    auto list = TableList([](const SharedWnd &r) {
      return (r.flags & kWndTopLevel) && !(r.flags & kWndMessageOnly);
    });
    for (const SharedWnd &r : list) {
      LRESULT ignored;
      SendCore(HwndOf(r.hwnd), msg, wp, lp, unicode, flags | SMTO_ABORTIFHUNG, timeout, notify, &ignored);
    }
    return true;
  }
  LocalWnd lw;
  if (FindLocalWindow(h, &lw)) {
    if (lw.tid == GetCurrentThreadId()) {
      *result = CallWindow(h, msg, wp, lp, unicode);
      return true;
    }
    std::shared_ptr<Queue> target = QueueOf(lw.tid);
    if (!target) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    return SendToThread(target, h, msg, wp, lp, unicode, flags, timeout, notify, result);
  }
  SharedWnd rec;
  if (!TableGet(h, &rec, false) || rec.pid == GetCurrentProcessId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  bool marshalled;
  if (PointerMessage(msg, &marshalled) && !marshalled) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return RemoteSend(rec, msg, wp, lp, unicode, timeout, notify, result);
}

bool PostCore(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  bool marshalled;
  if (PointerMessage(msg, &marshalled)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  if (!h) {
    return PostTo(CurrentQueue(), nullptr, msg, wp, lp, OwnOrigin());
  }
  if (h == HWND_BROADCAST) {
    auto list = TableList([](const SharedWnd &r) {
      return (r.flags & kWndTopLevel) && !(r.flags & kWndMessageOnly);
    });
    for (const SharedWnd &r : list) {
      PostCore(HwndOf(r.hwnd), msg, wp, lp);
    }
    return true;
  }
  LocalWnd lw;
  if (FindLocalWindow(h, &lw)) {
    std::shared_ptr<Queue> q = QueueOf(lw.tid);
    if (!q) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    return PostTo(q, h, msg, wp, lp, OwnOrigin());
  }
  SharedWnd rec;
  if (!TableGet(h, &rec, false) || rec.pid == GetCurrentProcessId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return RemotePost(rec, msg, wp, lp);
}

bool PostThreadCore(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
  bool marshalled;
  if (PointerMessage(msg, &marshalled)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return false;
  }
  if (std::shared_ptr<Queue> q = QueueOf(tid)) {
    return PostTo(q, nullptr, msg, wp, lp, OwnOrigin());
  }
  /* A thread of another process is reachable once it owns a window. */
  auto list = TableList([tid](const SharedWnd &r) { return r.tid == tid; });
  if (!list.empty() && list.front().pid != GetCurrentProcessId()) {
    SharedWnd to = list.front();
    to.hwnd = 0;
    return RemotePost(to, msg, wp, lp);
  }
  SetLastError(ERROR_INVALID_THREAD_ID);
  return false;
}

LRESULT SendTimeoutCore(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeout, PDWORD_PTR res,
                        bool unicode) {
  LRESULT r;
  if (!SendCore(h, msg, wp, lp, unicode, flags, (flags & SMTO_NOTIMEOUTIFNOTHUNG) ? kInfinite : timeout, false,
                &r)) {
    if (res) {
      *res = 0;
    }
    return 0;
  }
  if (res) {
    *res = static_cast<DWORD_PTR>(r);
  }
  return 1;
}

LRESULT DispatchCore(const MSG *m, bool unicode) {
  if (!m) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (m->message == WM_TIMER && m->lParam) {
    /* Only a procedure this thread gave SetTimer is called. */
    TIMERPROC proc = nullptr;
    {
      std::shared_ptr<Queue> q = CurrentQueue();
      std::lock_guard<std::mutex> lk(q->mu);
      for (const Timer &t : q->timers) {
        if (t.hwnd == m->hwnd && t.id == m->wParam && reinterpret_cast<LPARAM>(t.proc) == m->lParam) {
          proc = t.proc;
        }
      }
    }
    if (proc) {
      proc(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
    }
    return 0;
  }
  if (!m->hwnd) {
    return 0;
  }
  LocalWnd lw;
  if (!FindLocalWindow(m->hwnd, &lw)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lw.tid != GetCurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  return CallWindow(m->hwnd, m->message, m->wParam, m->lParam, unicode);
}

}  // namespace

/* ---- internal interface -------------------------------------------------- */

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_holder.q) {
    auto q = std::make_shared<Queue>();
    q->tid = GetCurrentThreadId();
    q->lastLook = pl::ClockNowMs();
    {
      std::lock_guard<std::mutex> lk(R().mu);
      R().queues[q->tid] = q;
    }
    t_holder.q = q;
  }
  return t_holder.q;
}

std::shared_ptr<Queue> QueueOf(DWORD tid) {
  std::lock_guard<std::mutex> lk(R().mu);
  auto it = R().queues.find(tid);
  return it == R().queues.end() ? nullptr : it->second;
}

void EndQueue(const std::shared_ptr<Queue> &q) {
  std::deque<std::shared_ptr<SentMsg>> pending;
  {
    std::lock_guard<std::mutex> lk(q->mu);
    q->dead = true;
    pending.swap(q->sent);
    q->posted.clear();
    q->timers.clear();
  }
  for (auto &m : pending) {
    Reply(*m, 0, false);
  }
  {
    std::lock_guard<std::mutex> lk(R().mu);
    auto it = R().queues.find(q->tid);
    if (it != R().queues.end() && it->second == q) {
      R().queues.erase(it);
    }
  }
  DropThreadWindows(q->tid);
}

bool WaitServing(const std::shared_ptr<Queue> &me, const std::function<bool()> &done, DWORD timeoutMs) {
  const uint64_t start = pl::ClockNowMs();
  std::unique_lock<std::mutex> lk(me->mu);
  for (;;) {
    if (done()) {
      return true;
    }
    if (!me->sent.empty()) {
      auto m = me->sent.front();
      me->sent.pop_front();
      lk.unlock();
      Serve(m);
      lk.lock();
      continue;
    }
    DWORD left = kInfinite;
    if (timeoutMs != kInfinite) {
      uint64_t spent = pl::ClockNowMs() - start;
      if (spent >= timeoutMs) {
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
      left = static_cast<DWORD>(timeoutMs - spent);
    }
    me->lastLook = pl::ClockNowMs();
    pl::ClockWait(lk, me->cv, left, [&] { return done() || !me->sent.empty(); });
  }
}

void QueueChanged(Queue &q) {
  q.cv.notify_all();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(q.hookMu);
    hook = q.onChange;
  }
  if (hook) {
    hook();
  }
}

DWORD QueueKinds(Queue &q, bool newOnly) {
  std::lock_guard<std::mutex> lk(q.mu);
  return newOnly ? q.newBits | (KindsNow(q, pl::ClockNowMs()) & QS_TIMER) : KindsNow(q, pl::ClockNowMs());
}

DWORD QueueTimerWait(Queue &q) {
  std::lock_guard<std::mutex> lk(q.mu);
  return UntilNextTimer(q, pl::ClockNowMs());
}

bool DeliverToThread(DWORD tid, HWND h, UINT msg, WPARAM wp, LPARAM lp, const MessageOrigin &origin,
                     std::vector<BYTE> payload, ULONG_PTR copyData, PeerReply reply) {
  if (h) {
    LocalWnd lw;
    if (!FindLocalWindow(h, &lw)) {
      return false;
    }
    tid = lw.tid;
  }
  std::shared_ptr<Queue> q = QueueOf(tid);
  if (!q) {
    return false;
  }
  if (!reply) {
    return PostTo(q, h, msg, wp, lp, origin);
  }
  auto m = std::make_shared<SentMsg>();
  m->hwnd = h;
  m->msg = msg;
  m->wp = wp;
  m->lp = lp;
  m->unicode = true;
  m->origin = origin;
  m->payload = std::move(payload);
  m->copyData = copyData;
  m->peerReply = std::move(reply);
  {
    std::lock_guard<std::mutex> lk(q->mu);
    if (q->dead) {
      return false;
    }
    q->sent.push_back(m);
    Arrived(*q, QS_SENDMESSAGE);
  }
  QueueChanged(*q);
  return true;
}

void PaintCountChanged(DWORD tid, int delta) {
  std::shared_ptr<Queue> q = QueueOf(tid);
  if (!q) {
    return;
  }
  {
    std::lock_guard<std::mutex> lk(q->mu);
    q->paint = std::max(0, q->paint + delta);
    if (delta > 0) {
      Arrived(*q, QS_PAINT);
    }
  }
  if (delta > 0) {
    QueueChanged(*q);
  }
}

void WindowGone(DWORD tid, HWND h) {
  std::shared_ptr<Queue> q = QueueOf(tid);
  if (!q) {
    return;
  }
  std::lock_guard<std::mutex> lk(q->mu);
  auto &t = q->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer &x) { return x.hwnd == h; }), t.end());
  auto &p = q->posted;
  p.erase(std::remove_if(p.begin(), p.end(), [h](const Posted &x) { return x.msg.hwnd == h; }), p.end());
}

bool PointerMessage(UINT msg, bool *marshalled) {
  /* System messages whose parameters point into the sender's memory. */
  static const struct {
    UINT msg;        /* the message                                  */
    bool marshalled; /* copied across processes by the layer         */
  } kTable[] = {
      {WM_CREATE, false},          {WM_SETTEXT, true},           {WM_GETTEXT, true},
      {WM_WININICHANGE, true},     {WM_DEVMODECHANGE, false},    {WM_GETMINMAXINFO, false},
      {WM_DRAWITEM, false},        {WM_MEASUREITEM, false},      {WM_DELETEITEM, false},
      {WM_COMPAREITEM, false},     {WM_WINDOWPOSCHANGING, false}, {WM_WINDOWPOSCHANGED, false},
      {WM_COPYDATA, true},         {WM_NOTIFY, false},           {WM_HELP, false},
      {WM_STYLECHANGING, false},   {WM_STYLECHANGED, false},     {WM_NCCREATE, false},
      {WM_NCCALCSIZE, false},
  };
  for (const auto &e : kTable) {
    if (e.msg == msg) {
      *marshalled = e.marshalled;
      return true;
    }
  }
  *marshalled = false;
  return false;
}

struct PendingReply {
  std::shared_ptr<Queue> q; /* the waiting thread's queue      */
  bool done = false;        /* answered (under q->mu)          */
  LRESULT result = 0;
  DWORD error = 0;          /* 0 = success                     */
};

std::shared_ptr<PendingReply> NewPendingReply() {
  auto p = std::make_shared<PendingReply>();
  p->q = CurrentQueue();
  return p;
}

void CompletePendingReply(const std::shared_ptr<PendingReply> &p, LRESULT result, DWORD error) {
  {
    std::lock_guard<std::mutex> lk(p->q->mu);
    if (p->done) {
      return;
    }
    p->done = true;
    p->result = result;
    p->error = error;
  }
  p->q->cv.notify_all();
}

bool AwaitPendingReply(const std::shared_ptr<PendingReply> &p, DWORD timeoutMs, LRESULT *result) {
  if (!WaitServing(p->q, [&] { return p->done; }, timeoutMs)) {
    return false;
  }
  if (p->error) {
    SetLastError(p->error);
    return false;
  }
  *result = p->result;
  return true;
}

bool ServingFromOtherProcess(HWND h, UINT msg) {
  return !t_serving.empty() && t_serving.back()->origin.crossProcess && t_serving.back()->hwnd == h &&
         t_serving.back()->msg == msg;
}

}  // namespace pl::user

namespace pl {

MessageOrigin CurrentMessageOrigin() {
  if (!user::t_serving.empty()) {
    return user::t_serving.back()->origin;
  }
  if (user::t_lastOrigin.pid != 0) {
    return user::t_lastOrigin;
  }
  return user::OwnOrigin();
}

}  // namespace pl

using namespace pl::user;

/* ---- messages ------------------------------------------------------------ */

PLAPI LRESULT WINAPI SendMessageW(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT r;
  SendCore(h, m, w, l, true, SMTO_NORMAL, 0xFFFFFFFFu, false, &r);
  return r;
}

PLAPI LRESULT WINAPI SendMessageA(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT r;
  SendCore(h, m, w, l, false, SMTO_NORMAL, 0xFFFFFFFFu, false, &r);
  return r;
}

PLAPI LRESULT WINAPI SendMessageTimeoutW(HWND h, UINT m, WPARAM w, LPARAM l, UINT f, UINT t, PDWORD_PTR r) {
  return SendTimeoutCore(h, m, w, l, f, t, r, true);
}

PLAPI LRESULT WINAPI SendMessageTimeoutA(HWND h, UINT m, WPARAM w, LPARAM l, UINT f, UINT t, PDWORD_PTR r) {
  return SendTimeoutCore(h, m, w, l, f, t, r, false);
}

PLAPI BOOL WINAPI SendNotifyMessageW(HWND h, UINT m, WPARAM w, LPARAM l) {
  bool marshalled;
  if (PointerMessage(m, &marshalled)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  LRESULT r;
  return SendCore(h, m, w, l, true, SMTO_NORMAL, 0xFFFFFFFFu, true, &r);
}

PLAPI BOOL WINAPI SendNotifyMessageA(HWND h, UINT m, WPARAM w, LPARAM l) { return SendNotifyMessageW(h, m, w, l); }

PLAPI BOOL WINAPI PostMessageW(HWND h, UINT m, WPARAM w, LPARAM l) { return PostCore(h, m, w, l); }
PLAPI BOOL WINAPI PostMessageA(HWND h, UINT m, WPARAM w, LPARAM l) { return PostCore(h, m, w, l); }
PLAPI BOOL WINAPI PostThreadMessageW(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadCore(t, m, w, l); }
PLAPI BOOL WINAPI PostThreadMessageA(DWORD t, UINT m, WPARAM w, LPARAM l) { return PostThreadCore(t, m, w, l); }

PLAPI void WINAPI PostQuitMessage(int code) {
  std::shared_ptr<Queue> q = CurrentQueue();
  {
    std::lock_guard<std::mutex> lk(q->mu);
    q->quit = true;
    q->quitCode = code;
    Arrived(*q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
  }
  QueueChanged(*q);
}

PLAPI BOOL WINAPI GetMessageW(LPMSG m, HWND h, UINT lo, UINT hi) {
  if (!m) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int r = Retrieve(m, h, lo, hi, PM_REMOVE, true);
  if (r > 0) {
    KeyMessageRetrieved(m);
    RunGetMessageHooks(m, PM_REMOVE);
  }
  return r < 0 ? -1 : m->message != WM_QUIT;
}

PLAPI BOOL WINAPI GetMessageA(LPMSG m, HWND h, UINT lo, UINT hi) { return GetMessageW(m, h, lo, hi); }

PLAPI BOOL WINAPI PeekMessageW(LPMSG m, HWND h, UINT lo, UINT hi, UINT flags) {
  if (!m) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Retrieve(m, h, lo, hi, flags, false) <= 0) {
    return FALSE;
  }
  if (flags & PM_REMOVE) KeyMessageRetrieved(m);
  RunGetMessageHooks(m, flags & PM_REMOVE);
  return TRUE;
}

PLAPI BOOL WINAPI PeekMessageA(LPMSG m, HWND h, UINT lo, UINT hi, UINT flags) {
  return PeekMessageW(m, h, lo, hi, flags);
}

PLAPI LRESULT WINAPI DispatchMessageW(const MSG *m) { return DispatchCore(m, true); }
PLAPI LRESULT WINAPI DispatchMessageA(const MSG *m) { return DispatchCore(m, false); }

PLAPI BOOL WINAPI WaitMessage(void) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::unique_lock<std::mutex> lk(q->mu);
  for (;;) {
    uint64_t now = pl::ClockNowMs();
    q->lastLook = now;
    if (q->newBits != 0 || (KindsNow(*q, now) & (QS_TIMER | QS_SENDMESSAGE))) {
      return TRUE;
    }
    q->waiting = true;
    pl::ClockWait(lk, q->cv, UntilNextTimer(*q, now), [&] { return q->newBits != 0; });
    q->waiting = false;
  }
}

PLAPI BOOL WINAPI InSendMessage(void) {
  return !t_serving.empty() && !t_serving.back()->replied && !t_serving.back()->notify;
}

PLAPI DWORD WINAPI InSendMessageEx(LPVOID reserved) {
  (void)reserved;
  if (t_serving.empty()) {
    return ISMEX_NOSEND;
  }
  const SentMsg &m = *t_serving.back();
  return (m.notify ? ISMEX_NOTIFY : ISMEX_SEND) | (m.replied ? ISMEX_REPLIED : 0);
}

PLAPI BOOL WINAPI ReplyMessage(LRESULT r) {
  if (t_serving.empty() || t_serving.back()->replied || t_serving.back()->notify) {
    return FALSE;
  }
  Reply(*t_serving.back(), r, true);
  return TRUE;
}

PLAPI DWORD WINAPI GetQueueStatus(UINT flags) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> lk(q->mu);
  DWORD now = KindsNow(*q, pl::ClockNowMs()) & flags;
  DWORD added = q->newBits & flags;
  q->newBits &= ~flags;
  return (now << 16) | added;
}

PLAPI LONG WINAPI GetMessageTime(void) { return static_cast<LONG>(t_lastTime); }
PLAPI LPARAM WINAPI GetMessageExtraInfo(void) { return 0; }

/* ---- timers -------------------------------------------------------------- */

PLAPI UINT_PTR WINAPI SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (h) {
    LocalWnd lw;
    if (!FindLocalWindow(h, &lw)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (lw.tid != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  q = CurrentQueue();
  elapse = std::clamp(elapse, kTimerMin, kTimerMax);
  uint64_t due = pl::ClockNowMs() + elapse;
  {
    std::lock_guard<std::mutex> lk(q->mu);
    for (Timer &t : q->timers) {
      if (t.hwnd == h && t.id == id && (h || id != 0)) {
        t.elapse = elapse;
        t.due = due;
        t.proc = proc;
        return h ? (id ? id : 1) : id;
      }
    }
    if (!h) {
      std::lock_guard<std::mutex> rk(R().mu);
      id = R().nextTimer++;
    }
    q->timers.push_back(Timer{h, id, elapse, due, proc});
    ++q->gen;
  }
  QueueChanged(*q);
  return h ? (id ? id : 1) : id;
}

PLAPI BOOL WINAPI KillTimer(HWND h, UINT_PTR id) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> lk(q->mu);
  auto &t = q->timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const Timer &x) { return x.hwnd == h && x.id == id; });
  if (it == t.end()) {
    SetLastError(h && !IsWindow(h) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.erase(it);
  return TRUE;
}
