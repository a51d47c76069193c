/*
 * srm_notify.cpp - notifications of item changes: registrations by event,
 * window message or callback, one thread each; the common threads that
 * wait on several items and look at their last write times after every
 * notification; the routines of the rows that watch one item their own
 * way; the Set and Kill exports, and the end of a handle's registrations.
 *
 * The server pulses an item's events: a thread that is not waiting at
 * the instant of a pulse misses it.  The common threads therefore keep,
 * per item, the last write time they have answered, and after every
 * notification look at every item's time whenever 200 ms (1,000 ms for
 * callbacks) pass quietly.
 *
 * A registration's thread waits on its stop event and nothing else ends
 * it.  A thread still running when its bound passes (a Kill gives 3 s, a
 * close 12 s) or one that kills its own registration from its callback
 * is left detached: it keeps a reference to the library and frees its own
 * registration when it ends (FreeLibraryAndExitThread), so a callback
 * that blocks never runs on in an unloaded library.
 *
 * Window-message registrations of a process that opened only kinds 0, 7
 * or 9 are handed to the printer's owner through the list NotifyMsg
 * (srm_dispatch); the registration returned is the list's id.
 */
#include "srm_notify.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "srm_async.h"
#include "srm_dispatch.h"
#include "srm_open.h"
#include "srm_request.h"
#include "user32.h"

namespace srm {
namespace {

/* Stack of every registration thread. */
constexpr SIZE_T kThreadStack = 64 * 1024;
/* How long a Set export waits for its thread to watch its items. */
constexpr DWORD kReadyWaitMs = 10000;
/* The first wait of a one-item routine after its subscription or after
 * a firing it answered, before its look at the item. */
constexpr DWORD kFirstSliceMs = 200;
/* Quiet time after which the common threads look at every item. */
constexpr DWORD kEventPollMs = 200;
constexpr DWORD kCallbackPollMs = 1000;
/* The same item event ending more consecutive polls than this is reset
 * by hand (it was left signalled). */
constexpr DWORD kStuckRounds = 100;
/* Firings of one item event counted before the flood check, and the time
 * they must take at least. */
constexpr DWORD kFloodFirings = 101;
constexpr ULONGLONG kFloodMs = 1000;
/* First size of a callback's value buffer. */
constexpr size_t kValueBytes = 16384;

std::atomic<LONG> g_detached{0}; /* detached registration threads still running */

/* The thread of every registration: the routine, then the epilogue. */
DWORD WINAPI RegistrationMain(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  reg->routine(reg);
  MarkReady(reg); /* a routine that gave up early lets its Set go on */
  int expected = kRegRunning;
  if (reg->state.compare_exchange_strong(expected, kRegEnded)) {
    return 0; /* whoever ends it frees it */
  }
  /* Detached: nobody waits for this thread any more. */
  HMODULE ref = reg->libraryRef;
  FreeRegistration(reg);
  g_detached.fetch_sub(1);
  if (ref) {
    FreeLibraryAndExitThread(ref, 0);
  }
  return 0;
}

/* Leaves reg's thread detached (it frees reg); false when it has ended
 * meanwhile (the caller frees reg). */
bool Detach(NotifyRegistration *reg) {
  reg->libraryRef = AddLibraryRef();
  g_detached.fetch_add(1);
  int expected = kRegRunning;
  if (reg->state.compare_exchange_strong(expected, kRegDetached)) {
    return true;
  }
  g_detached.fetch_sub(1);
  if (reg->libraryRef) {
    FreeLibrary(reg->libraryRef);
    reg->libraryRef = nullptr;
  }
  return false;
}

/* The row's own event (or callback) routine, or NULL for the common one. */
ThreadHook OwnRoutine(const ItemRow &row, RegKind kind) {
  const ThreadHook own = kind == RegKind::kCallback ? row.hooks.callback : row.hooks.event;
  const ThreadHook common = kind == RegKind::kCallback ? CommonCallbackThread : CommonEventThread;
  return own && own != common ? own : nullptr;
}

/* ---- the common threads -------------------------------------------------- */

/* The stored value of entry e into buf (grown to the value's size);
 * *len the value's length; false when it cannot be read. */
bool ReadValue(NotifyRegistration *reg, const NotifyEntry &e, std::vector<BYTE> *buf, LONG *len) {
  *len = 0;
  if (buf->empty() && !RetryAlloc(reg, buf, kValueBytes)) {
    return false;
  }
  LONG got = 0;
  LONG r = DbReadItem(reg->session, e.item, buf->data(), static_cast<LONG>(buf->size()), &got);
  if (r == SDB_OK && static_cast<size_t>(got) == buf->size()) {
    /* Perhaps cut: the size, then the whole value. */
    LONG need = 0;
    if (DbReadItem(reg->session, e.item, nullptr, 0, &need) == SDB_OK && static_cast<size_t>(need) > buf->size()) {
      if (!RetryAlloc(reg, buf, static_cast<size_t>(need))) {
        return false;
      }
      r = DbReadItem(reg->session, e.item, buf->data(), static_cast<LONG>(buf->size()), &got);
    }
  }
  if (r != SDB_OK) {
    return false;
  }
  *len = got;
  return true;
}

/* Answers entry i of a common thread: the event or message, or the
 * routine with the value. */
void Answer(NotifyRegistration *reg, size_t i, std::vector<BYTE> *value) {
  const NotifyEntry &e = reg->entries[i];
  if (reg->kind != RegKind::kCallback) {
    SignalEntry(e);
    return;
  }
  if (!e.callback) {
    return;
  }
  if (e.valueless) {
    e.callback(reg->handle, static_cast<DWORD>(i), e.item, nullptr, 0);
    return;
  }
  LONG len = 0;
  if (ReadValue(reg, e, value, &len)) {
    e.callback(reg->handle, static_cast<DWORD>(i), e.item, value->data(), static_cast<DWORD>(len));
  }
}

/* The common thread: every entry that is not nested, one wait. */
DWORD CommonThread(NotifyRegistration *reg, DWORD pollMs) {
  std::vector<size_t> watched;    /* entry index of each watch */
  std::vector<ItemWatch> watches; /* their events              */
  std::vector<SYSTEMTIME> seen;   /* last write answered + 1 ms */
  for (;;) {
    try {
      watched.reserve(reg->entries.size());
      watches.reserve(reg->entries.size());
      seen.reserve(reg->entries.size());
      break;
    } catch (const std::bad_alloc &) {
      if (WaitSet({reg->stop}, kMemoryRetryMs) != WAIT_TIMEOUT) {
        return 0;
      }
    }
  }
  for (size_t i = 0; i < reg->entries.size(); ++i) {
    const NotifyEntry &e = reg->entries[i];
    if (e.mode & kModeNested) {
      continue;
    }
    ItemWatch w;
    if (w.Open(reg->session, reg->database, e.item, (e.mode & kModeUpdated) != 0) != SRM_OK) {
      continue; /* an item that cannot be watched is left out */
    }
    SYSTEMTIME t{};
    ItemLastWrite(reg->session, e.item, &t);
    watched.push_back(i);
    watches.push_back(std::move(w));
    seen.push_back(PlusOneMs(t));
  }
  std::vector<HANDLE> handles{reg->stop};
  for (const ItemWatch &w : watches) {
    handles.push_back(w.event());
  }
  MarkReady(reg);
  std::vector<BYTE> value;
  /* Notes an item's write and answers its entry. */
  auto answer = [&](size_t k) {
    SYSTEMTIME t{};
    ItemLastWrite(reg->session, reg->entries[watched[k]].item, &t);
    seen[k] = PlusOneMs(t);
    Answer(reg, watched[k], &value);
  };
  /* The first round starts with a look at the items: a write between the
   * subscriptions and the first wait reached nobody. */
  bool first = true;
  for (;;) {
    DWORD w = WAIT_TIMEOUT;
    if (!first) {
      w = WaitSet(handles, INFINITE);
      if (w == WAIT_OBJECT_0 || w == WAIT_FAILED || w == WAIT_TIMEOUT) {
        break;
      }
      answer(w - WAIT_OBJECT_0 - 1);
    }
    first = false;
    /* Quiet periods: a pulse may have come while nobody waited. */
    DWORD last = w, rounds = 0;
    bool quiet = false;
    while (!quiet && !Stopping(reg)) {
      w = WaitSet(handles, pollMs);
      if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) {
        return 0;
      }
      if (w != WAIT_TIMEOUT) {
        rounds = w == last ? rounds + 1 : 1;
        last = w;
        if (rounds > kStuckRounds) {
          ResetEvent(handles[w - WAIT_OBJECT_0]);
          rounds = 0;
        }
        answer(w - WAIT_OBJECT_0 - 1);
        continue;
      }
      last = WAIT_TIMEOUT;
      quiet = true;
      for (size_t k = 0; k < watches.size() && quiet; ++k) {
        SYSTEMTIME t{};
        if (ItemLastWrite(reg->session, reg->entries[watched[k]].item, &t) == SDB_OK && CompareTimes(t, seen[k]) >= 0) {
          answer(k);
          quiet = false;
        }
      }
    }
  }
  return 0;
}

}  // namespace

DWORD WINAPI CommonEventThread(LPVOID reg) {
  return CommonThread(static_cast<NotifyRegistration *>(reg), kEventPollMs);
}

DWORD WINAPI CommonCallbackThread(LPVOID reg) {
  return CommonThread(static_cast<NotifyRegistration *>(reg), kCallbackPollMs);
}

/* ---- the rows with routines of their own --------------------------------- */

/*
 * WatchEventThread - PrintingJobInfo, PrintingJobInfo2, PrinterQueue,
 * PrinterStatus, PrinterExtStatus: the item's "Changed" event, and every
 * firing signals the target.
 */
DWORD WINAPI WatchEventThread(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  return RelayFirings(reg, reg->entries.front(), reg->entries.front().item);
}

/*
 * WatchCallbackThread - the same rows by callback: every firing calls the
 * routine with the item's value; an item written again while the routine
 * ran calls it again at once.
 */
DWORD WINAPI WatchCallbackThread(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  const NotifyEntry &e = reg->entries.front();
  ItemWaiter watch;
  if (watch.Open(reg, e.item, false) != SRM_OK) {
    return 0;
  }
  MarkReady(reg);
  std::vector<BYTE> value;
  if (e.rowSize && !RetryAlloc(reg, &value, e.rowSize)) {
    return 0;
  }
  bool again = false;
  while (watch.Next(again)) {
    again = WrittenWhile(reg->session, e.item, [&] {
      if (!e.callback) {
        return;
      }
      if (e.valueless) {
        e.callback(reg->handle, reg->position, e.item, nullptr, 0);
      } else if (LONG len = 0; ReadValue(reg, e, &value, &len)) {
        e.callback(reg->handle, reg->position, e.item, value.data(), static_cast<DWORD>(len));
      }
    });
    if (Stopping(reg)) {
      break;
    }
  }
  return 0;
}

/*
 * MyJobsEventThread - PrintingMyJob, SpoolingMyJob: the user's jobs in
 * PrinterQueue or SpoolerQueue, counted again at every change of the
 * list; the target is signalled only when the count changes.
 */
DWORD WINAPI MyJobsEventThread(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  const NotifyEntry &e = reg->entries.front();
  const char *list = MyJobsList(e.item);
  DWORD count = 0;
  CountMyJobs(reg->session, reg->dbMutex, reg->user, list, &count, reg->stop);
  ItemWaiter watch;
  if (watch.Open(reg, list, false) != SRM_OK) {
    return 0;
  }
  MarkReady(reg);
  bool again = false;
  while (watch.Next(again)) {
    /* A list written again while it was counted is counted once more. */
    again = WrittenWhile(reg->session, list, [&] {
      DWORD now = 0;
      if (CountMyJobs(reg->session, reg->dbMutex, reg->user, list, &now, reg->stop) == SRM_OK && now != count) {
        count = now;
        SignalEntry(e);
      }
    });
  }
  return 0;
}

/* ---- the registration's life --------------------------------------------- */

LONG ItemWaiter::Open(NotifyRegistration *reg, const char *item, bool updated) {
  reg_ = reg;
  const LONG r = watch_.Open(reg->session, reg->database, item, updated);
  if (r == SRM_OK) {
    ItemLastWrite(reg->session, item, &noted_);
  }
  return r;
}

DWORD ItemWaiter::Wait(DWORD timeoutMs) {
  if (!first_) {
    return WaitSet({reg_->stop, watch_.event()}, timeoutMs);
  }
  first_ = false;
  const DWORD slice = std::min(timeoutMs, kFirstSliceMs);
  DWORD w = WaitSet({reg_->stop, watch_.event()}, slice);
  if (w != WAIT_TIMEOUT) {
    return w;
  }
  SYSTEMTIME now{};
  if (ItemLastWrite(reg_->session, watch_.item().c_str(), &now) == SDB_OK && CompareTimes(now, noted_) != 0) {
    return WAIT_OBJECT_0 + 1;
  }
  if (timeoutMs == slice) {
    return WAIT_TIMEOUT;
  }
  return WaitSet({reg_->stop, watch_.event()}, timeoutMs == INFINITE ? INFINITE : timeoutMs - slice);
}

bool ItemWaiter::Next(bool again) {
  const DWORD w = Wait(again ? 0 : INFINITE);
  if (w == WAIT_OBJECT_0 + 1) {
    guard_.Fired(event());
  } else if (w != WAIT_TIMEOUT) {
    return false;
  }
  /* The caller now answers everything written up to here; a write while
   * it does so may pulse nobody, so the next wait looks again. */
  ItemLastWrite(reg_->session, watch_.item().c_str(), &noted_);
  first_ = true;
  return true;
}

DWORD RelayFirings(NotifyRegistration *reg, const NotifyEntry &e, const char *item) {
  ItemWaiter watch;
  if (watch.Open(reg, item, false) != SRM_OK) {
    return 0;
  }
  MarkReady(reg);
  while (watch.Next(false)) {
    SignalEntry(e);
  }
  return 0;
}

bool Stopping(const NotifyRegistration *reg) {
  return WaitForSingleObject(reg->stop, 0) == WAIT_OBJECT_0;
}

DWORD WaitSet(const std::vector<HANDLE> &handles, DWORD timeoutMs) {
  return WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeoutMs);
}

bool RetryAlloc(NotifyRegistration *reg, std::vector<BYTE> *buf, size_t n) {
  for (int i = 0; i < kMemoryTries; ++i) {
    try {
      buf->assign(n, 0);
      return true;
    } catch (const std::bad_alloc &) {
      if (WaitSet({reg->stop}, kMemoryRetryMs) != WAIT_TIMEOUT) {
        return false;
      }
    }
  }
  return false;
}

bool FloodGuard::Fired(HANDLE event) {
  const ULONGLONG now = GetTickCount64();
  if (count_++ == 0) {
    first_ = now;
  }
  if (count_ < kFloodFirings) {
    return false;
  }
  count_ = 0;
  if (now - first_ < kFloodMs) {
    ResetEvent(event);
    return true;
  }
  return false;
}

bool SignalEntry(const NotifyEntry &e) {
  if (e.mode & kModeMessage) {
    return PostMessageW(e.window, e.message, 0, 0) != FALSE;
  }
  if (e.event) {
    SetEvent(e.event);
  }
  return true;
}

NotifyRegistration *NewRegistration(ManagerHandle handle, ULONG_PTR session, const char *database, const char *user,
                                    RegKind kind) {
  auto *reg = new (std::nothrow) NotifyRegistration;
  if (!reg) {
    return nullptr;
  }
  reg->kind = kind;
  reg->handle = handle;
  reg->session = session;
  PutAnsiField(reg->database, sizeof reg->database, database ? database : "");
  PutAnsiField(reg->user, sizeof reg->user, user ? user : "");
  reg->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  reg->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  /* Its own handle of the database mutex, valid however long it runs. */
  reg->dbMutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ObjectName(kDbMutexName).c_str());
  if (!reg->dbMutex) {
    reg->dbMutex = CreateMutexA(ObjectSecurity(), FALSE, ObjectName(kDbMutexName).c_str());
  }
  if (!reg->stop || !reg->ready || !reg->dbMutex) {
    FreeRegistration(reg);
    return nullptr;
  }
  return reg;
}

NotifyRegistration *NewRegistration(const SrmManager *h, RegKind kind) {
  return NewRegistration(reinterpret_cast<ManagerHandle>(const_cast<SrmManager *>(h)), h->session, h->database, h->user,
                         kind);
}

NotifyEntry EntryFor(const ItemRow &row, DWORD signalMode) {
  NotifyEntry e;
  e.mode = signalMode | ((row.flags & SRM_ITEM_NOTIFY_EVERY) ? kModeUpdated : kModeChanged);
  PutAnsiField(e.item, sizeof e.item, row.name);
  e.rowFlags = row.flags;
  e.rowSize = row.size;
  return e;
}

LONG StartRegistration(NotifyRegistration *reg, ThreadHook routine) {
  reg->routine = routine;
  reg->thread = CreateThread(nullptr, kThreadStack, RegistrationMain, reg, CREATE_SUSPENDED, &reg->threadId);
  if (!reg->thread) {
    return SRM_E_MEMORY;
  }
  ResumeThread(reg->thread);
  /* Until it watches its items (or has ended): a write right after the
   * Set export returns is then seen. */
  WaitSet({reg->ready, reg->thread}, kReadyWaitMs);
  return SRM_OK;
}

void MarkReady(NotifyRegistration *reg) {
  SetEvent(reg->ready);
}

void FreeRegistration(NotifyRegistration *reg) {
  if (!reg) {
    return;
  }
  if (reg->thread) {
    CloseHandle(reg->thread);
  }
  if (reg->stop) {
    CloseHandle(reg->stop);
  }
  if (reg->ready) {
    CloseHandle(reg->ready);
  }
  if (reg->dbMutex) {
    CloseHandle(reg->dbMutex);
  }
  delete reg;
}

void EndRegistration(NotifyRegistration *reg, DWORD boundMs) {
  for (NotifyEntry &e : reg->entries) {
    if (e.nested) {
      EndRegistration(e.nested, boundMs);
      e.nested = nullptr;
    }
  }
  SetEvent(reg->stop);
  if (!reg->thread) {
    FreeRegistration(reg);
    return;
  }
  if (reg->threadId == GetCurrentThreadId()) {
    /* Killed from its own callback: it ends when the callback returns. */
    if (!Detach(reg)) {
      FreeRegistration(reg);
    }
    return;
  }
  if (WaitForSingleObject(reg->thread, boundMs) != WAIT_OBJECT_0 && Detach(reg)) {
    return;
  }
  /* Ended, or ending (it marked itself ended and touches nothing more). */
  WaitForSingleObject(reg->thread, boundMs);
  FreeRegistration(reg);
}

LONG DetachedThreads() {
  return g_detached.load();
}

namespace {

/* ---- the exports' common parts ------------------------------------------- */

/* The rows of an item list: count names (a final ";" allowed), each in
 * h's table.  -19 for a count of 0 or above the limit, too few names or
 * an unknown one. */
LONG ParseList(const SrmManager *h, DWORD count, LPCSTR items, std::vector<const ItemRow *> *rows) {
  rows->clear();
  if (!items || count == 0 || count > kMaxEntries) {
    return SRM_E_ITEM;
  }
  const std::string text = items;
  size_t at = 0;
  while (rows->size() < count) {
    if (at > text.size()) {
      return SRM_E_ITEM; /* fewer names than the count */
    }
    size_t end = text.find(';', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string name = text.substr(at, end - at);
    if (name.empty() && end == text.size()) {
      return SRM_E_ITEM;
    }
    const ItemRow *row = FindRow(h, name.c_str());
    if (!row) {
      return SRM_E_ITEM;
    }
    rows->push_back(row);
    at = end + 1;
  }
  return SRM_OK;
}

/* The wide list converted whole, each name cut to 31 characters. */
std::string ListToAnsi(LPCWSTR items) {
  const std::string all = WideToAnsi(items, SIZE_MAX, SIZE_MAX);
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t end = all.find(';', at);
    const std::string name = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    out += CutAnsi(name.c_str(), SRM_ITEM_NAME_CHARS, 2 * SRM_ITEM_NAME_CHARS + 1);
    if (end == std::string::npos) {
      break;
    }
    out += ';';
    at = end + 1;
  }
  return out;
}

/* A registration of h for rows, each entry filled by fill(entry, i):
 * one entry per row, nested registrations for rows with their own routine
 * when nest is set.  *out gets its value.  0, -33. */
template <class Fill>
LONG Register(SrmManager *h, RegKind kind, const std::vector<const ItemRow *> &rows, bool nest, Fill fill,
              SrmRegistration *out) {
  const DWORD signal = kind == RegKind::kMessage ? kModeMessage : kModeSignal;
  NotifyRegistration *reg = NewRegistration(h, kind);
  if (!reg) {
    return SRM_E_MEMORY;
  }
  ThreadHook routine = kind == RegKind::kCallback ? CommonCallbackThread : CommonEventThread;
  try {
    for (size_t i = 0; i < rows.size(); ++i) {
      NotifyEntry e = EntryFor(*rows[i], signal);
      fill(&e, i);
      reg->entries.push_back(e);
    }
  } catch (const std::bad_alloc &) {
    FreeRegistration(reg);
    return SRM_E_MEMORY;
  }
  if (rows.size() == 1) {
    if (ThreadHook own = OwnRoutine(*rows[0], kind)) {
      routine = own;
    }
  } else if (nest) {
    for (size_t i = 0; i < rows.size(); ++i) {
      ThreadHook own = OwnRoutine(*rows[i], kind);
      if (!own) {
        continue;
      }
      NotifyRegistration *sub = NewRegistration(h, kind);
      LONG r = sub ? SRM_OK : SRM_E_MEMORY;
      if (sub) {
        try {
          sub->entries.push_back(reg->entries[i]);
        } catch (const std::bad_alloc &) {
          r = SRM_E_MEMORY;
        }
        sub->position = static_cast<DWORD>(i);
      }
      if (r == SRM_OK) {
        r = StartRegistration(sub, own);
      }
      if (r != SRM_OK) {
        FreeRegistration(sub);
        EndRegistration(reg, kKillWaitMs);
        return r;
      }
      reg->entries[i].mode |= kModeNested;
      reg->entries[i].nested = sub;
    }
  }
  if (StartRegistration(reg, routine) != SRM_OK) {
    EndRegistration(reg, kKillWaitMs);
    return SRM_E_MEMORY;
  }
  EnterProcessLock();
  try {
    h->registrations.push_back(reg);
  } catch (const std::bad_alloc &) {
    LeaveProcessLock();
    EndRegistration(reg, kKillWaitMs);
    return SRM_E_MEMORY;
  }
  LeaveProcessLock();
  *out = reinterpret_cast<SrmRegistration>(reg);
  return SRM_OK;
}

/* Takes the registration of value r and kind out of h's list; NULL when
 * h holds none such. */
NotifyRegistration *Unlink(SrmManager *h, SrmRegistration r, RegKind kind) {
  EnterProcessLock();
  NotifyRegistration *found = nullptr;
  for (auto it = h->registrations.begin(); it != h->registrations.end(); ++it) {
    if (reinterpret_cast<SrmRegistration>(*it) == r && (*it)->kind == kind) {
      found = *it;
      h->registrations.erase(it);
      break;
    }
  }
  LeaveProcessLock();
  return found;
}

/* The Kill of a registration of this process. */
LONG KillLocal(ManagerHandle handle, SrmRegistration r, RegKind kind) {
  SrmManager *h = FindManager(handle);
  if (!h) {
    return SRM_E_HANDLE;
  }
  NotifyRegistration *reg = Unlink(h, r, kind);
  if (!reg) {
    return SRM_E_HANDLE;
  }
  EndRegistration(reg, kKillWaitMs);
  return SRM_OK;
}

/* A message registration: in this process, or handed to the owner. */
LONG RegisterMessages(SrmManager *h, const std::vector<const ItemRow *> &rows, HWND window, const UINT *messages,
                      bool nest, SrmRegistration *out) {
  if (!ServesMessages()) {
    DWORD id = 0;
    const LONG r = HandOverRegistration(h, rows, window, messages, &id);
    if (r == SRM_OK) {
      *out = id;
    }
    return r;
  }
  return Register(
      h, RegKind::kMessage, rows, nest,
      [&](NotifyEntry *e, size_t i) {
        e->window = window;
        e->message = messages[i];
      },
      out);
}

}  // namespace

void EndRegistrations(SrmManager *h) {
  EnterProcessLock();
  std::vector<NotifyRegistration *> regs;
  regs.swap(h->registrations);
  std::vector<DWORD> ids;
  ids.swap(h->handedOver);
  LeaveProcessLock();
  /* Every thread is told first, so they end together. */
  for (NotifyRegistration *reg : regs) {
    for (const NotifyEntry &e : reg->entries) {
      if (e.nested) {
        SetEvent(e.nested->stop);
      }
    }
    SetEvent(reg->stop);
  }
  for (NotifyRegistration *reg : regs) {
    EndRegistration(reg, kCloseWaitMs);
  }
  if (!ids.empty()) {
    CancelHandedOver(h, ids);
  }
}

/* body(h, rows) once the ";" list items of handle resolves (-1, or
 * ParseList's answer) and the outputs are given (-36 when not). */
template <class Body>
LONG WithList(ManagerHandle handle, DWORD count, LPCSTR items, bool given, Body body) {
  SrmManager *h = FindManager(handle);
  if (!h) {
    return SRM_E_HANDLE;
  }
  std::vector<const ItemRow *> rows;
  if (const LONG rc = ParseList(h, count, items, &rows); rc != SRM_OK) {
    return rc;
  }
  if (!given) {
    return SRM_E_BUFFER;
  }
  return body(h, rows);
}

}  // namespace srm

/* ---- the exports -----------------------------------------------------------
 * Every Set export answers -1 for a handle not open here, -19 for an
 * unknown item (or a bad list), -33 when memory or a thread is missing,
 * -36 without a place for the registration; the registration is written
 * only on success. */

/* One registration setting event when item changes. */
PLAPI SrmStatus WINAPI SetNotificationEventA(ManagerHandle handle, LPCSTR item, HANDLE event,
                                             SrmRegistration *out) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    if (!out) {
      return SRM_E_BUFFER;
    }
    return srm::Register(
        h, srm::RegKind::kEvent, {&row}, false, [&](srm::NotifyEntry *e, size_t) { e->event = event; }, out);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* One registration for count items of a ";" list, events[i] set when
 * item i changes; rows with a routine of their own get nested ones. */
PLAPI SrmStatus WINAPI SetNotificationEventExA(ManagerHandle handle, DWORD count, LPCSTR items, const HANDLE *events,
                                               SrmRegistration *out) try {
  return srm::WithList(
      handle, count, items, out && events, [&](SrmManager *h, const std::vector<const srm::ItemRow *> &rows) -> LONG {
        return srm::Register(
            h, srm::RegKind::kEvent, rows, true, [&](srm::NotifyEntry *e, size_t i) { e->event = events[i]; }, out);
      });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* Ends an event registration of this process: 0, -1. */
PLAPI SrmStatus WINAPI KillNotificationEvent(ManagerHandle handle, SrmRegistration registration) {
  return srm::KillLocal(handle, registration, srm::RegKind::kEvent);
}

/* One registration posting message to window when item changes; a
 * process that opened only kinds 0, 7 or 9 hands it to the printer's
 * owner (-49 when no owner runs). */
PLAPI SrmStatus WINAPI SetNotificationMsgA(ManagerHandle handle, LPCSTR item, HWND window, UINT message,
                                           SrmRegistration *out) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    if (!out) {
      return SRM_E_BUFFER;
    }
    return srm::RegisterMessages(h, {&row}, window, &message, false, out);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* The same for count items, messages[i] for item i; handed over, every
 * entry carries the one new id. */
PLAPI SrmStatus WINAPI SetNotificationMsgExA(ManagerHandle handle, DWORD count, LPCSTR items, HWND window,
                                             const UINT *messages, SrmRegistration *out) try {
  return srm::WithList(handle, count, items, out && messages,
                       [&](SrmManager *h, const std::vector<const srm::ItemRow *> &rows) -> LONG {
                         return srm::RegisterMessages(h, rows, window, messages, true, out);
                       });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* Ends a message registration: one of this process, or an id this handle
 * handed to the owner (its entries are cancelled; -49 when no owner runs,
 * -33 without memory).  -1 for anything else. */
PLAPI SrmStatus WINAPI KillNotificationMsg(ManagerHandle handle, SrmRegistration registration) try {
  SrmManager *h = srm::FindManager(handle);
  if (!h) {
    return SRM_E_HANDLE;
  }
  if (srm::NotifyRegistration *reg = srm::Unlink(h, registration, srm::RegKind::kMessage)) {
    srm::EndRegistration(reg, srm::kKillWaitMs);
    return SRM_OK;
  }
  srm::EnterProcessLock();
  auto it = std::find(h->handedOver.begin(), h->handedOver.end(), registration);
  const bool mine = it != h->handedOver.end() && registration <= 0xFFFFFFFFu;
  srm::LeaveProcessLock();
  if (!mine) {
    return SRM_E_HANDLE;
  }
  const LONG r = srm::KillHandedOver(h, static_cast<DWORD>(registration));
  if (r == SRM_OK) {
    srm::EnterProcessLock();
    h->handedOver.erase(std::remove(h->handedOver.begin(), h->handedOver.end(), registration), h->handedOver.end());
    srm::LeaveProcessLock();
  }
  return r;
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* One registration calling callback with item's value (NULL and 0 when
 * valueless) when item changes, on the registration's thread. */
PLAPI SrmStatus WINAPI SetNotificationCallbackA(ManagerHandle handle, LPCSTR item, SrmNotifyCallback callback,
                                                int valueless, SrmRegistration *out) try {
  return srm::WithItem(handle, item, [&](SrmManager *h, const srm::ItemRow &row) -> LONG {
    if (!out) {
      return SRM_E_BUFFER;
    }
    return srm::Register(
        h, srm::RegKind::kCallback, {&row}, false,
        [&](srm::NotifyEntry *e, size_t) {
          e->callback = callback;
          e->valueless = valueless;
        },
        out);
  });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* The same for count items, callbacks[i] and valueless[i] for item i;
 * rows with a routine of their own get nested ones carrying the item's
 * position. */
PLAPI SrmStatus WINAPI SetNotificationCallbackExA(ManagerHandle handle, DWORD count, LPCSTR items,
                                                  const SrmNotifyCallback *callbacks, const int *valueless,
                                                  SrmRegistration *out) try {
  return srm::WithList(handle, count, items, out && callbacks && valueless,
                       [&](SrmManager *h, const std::vector<const srm::ItemRow *> &rows) -> LONG {
                         return srm::Register(
                             h, srm::RegKind::kCallback, rows, true,
                             [&](srm::NotifyEntry *e, size_t i) {
                               e->callback = callbacks[i];
                               e->valueless = valueless[i];
                             },
                             out);
                       });
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

/* Ends a callback registration of this process: 0, -1. */
PLAPI SrmStatus WINAPI KillNotificationCallback(ManagerHandle handle, SrmRegistration registration) {
  return srm::KillLocal(handle, registration, srm::RegKind::kCallback);
}

/* The W forms: names converted with the ANSI code page, an item cut to 31
 * characters, a list converted whole and each of its names cut. */
PLAPI SrmStatus WINAPI SetNotificationEventW(ManagerHandle handle, LPCWSTR item, HANDLE event, SrmRegistration *out) {
  const std::string name = srm::ItemNameA(item);
  return SetNotificationEventA(handle, item ? name.c_str() : nullptr, event, out);
}

PLAPI SrmStatus WINAPI SetNotificationEventExW(ManagerHandle handle, DWORD count, LPCWSTR items, const HANDLE *events,
                                               SrmRegistration *out) try {
  const std::string list = items ? srm::ListToAnsi(items) : std::string();
  return SetNotificationEventExA(handle, count, items ? list.c_str() : nullptr, events, out);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}

PLAPI SrmStatus WINAPI SetNotificationMsgW(ManagerHandle handle, LPCWSTR item, HWND window, UINT message,
                                           SrmRegistration *out) {
  const std::string name = srm::ItemNameA(item);
  return SetNotificationMsgA(handle, item ? name.c_str() : nullptr, window, message, out);
}

PLAPI SrmStatus WINAPI SetNotificationMsgExW(ManagerHandle handle, DWORD count, LPCWSTR items, HWND window,
                                             const UINT *messages, SrmRegistration *out) try {
  const std::string list = items ? srm::ListToAnsi(items) : std::string();
  return SetNotificationMsgExA(handle, count, items ? list.c_str() : nullptr, window, messages, out);
} catch (const std::bad_alloc &) {
  return SRM_E_MEMORY;
}
