/*
 * srm_dispatch.cpp - the hand-over between processes that opened only
 * kinds 0, 7 or 9 and the printer's owner (the first watcher handle of
 * the printer): such a process writes its window-message registrations
 * into the list NotifyMsg and its message read requests into the item
 * RequestMsg; the owner's dispatcher thread, woken by their "Updated"
 * events, serves them from its own process.
 *
 * What other processes write is never trusted: the dispatcher serves only
 * read records completed by message (flags 0x10002), ignores every handle
 * and pointer they carry but the target window, takes names only when
 * they are terminated within their fields, only for its own database and
 * an item of its table, and messages only in WM_USER..0xBFFF; everything
 * else is dropped.  Lists are walked within the bytes read.
 *
 * RequestMsg is one slot: the dispatcher empties it when it takes a
 * record, and a hand-over waits (up to 5 s) for it to be empty.  Pulses
 * that come while the dispatcher is busy are not lost: after every pass
 * it looks at both items' last write times and passes again when one has
 * moved.
 *
 * The owner's liveness: its dispatcher thread holds the mutex
 * "QVSVJPSRM:Owner:<database>" while it runs; a process that dies
 * abandons it, so a hand-over to a dead owner answers -49 and the next
 * watcher's open takes the printer over.
 */
#include "srm_dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "srm_async.h"
#include "srm_notify.h"
#include "srm_open.h"
#include "srm_request.h"
#include "user32.h"

namespace srm {
namespace {

/* The owner mutex of a printer database. */
constexpr const char *kOwnerMutexFormat = SDB_BUILD_PREFIX "SRM:Owner:%s";
/* The owner's wake-up event of a printer database (auto reset): set by a
 * client after it wrote RequestMsg or NotifyMsg.  The items' own events
 * are pulsed, and a pulse while the owner is between its last look and
 * its wait would reach nobody; a set event waits for it. */
constexpr const char *kWakeEventFormat = SDB_BUILD_PREFIX "SRM:Dispatch:%s";
/* Bytes of one NotifyMsg entry. */
constexpr DWORD kEntryBytes = sizeof(NotifyMsgEntry);
/* How long a hand-over waits for the RequestMsg slot, and how often it
 * looks. */
constexpr DWORD kSlotWaitMs = 5000;
constexpr DWORD kSlotPollMs = 100;
/* Messages a handed-over entry or record may name. */
constexpr UINT kFirstMessage = WM_USER;
constexpr UINT kLastMessage = 0xBFFF;
/* The one record kind the owner serves: a read completed by message. */
constexpr DWORD kServedFlags = SRM_REQ_READ | SRM_REQ_BY_MESSAGE;
/* Handed-over registrations one owner serves at most. */
constexpr size_t kMaxServed = 1023;

std::string NameOf(const char *format, const char *database) {
  char name[SRM_DATABASE_NAME_BYTES + 64];
  std::snprintf(name, sizeof name, format, database);
  return ObjectName(name);
}

std::string OwnerMutexName(const char *database) {
  return NameOf(kOwnerMutexFormat, database);
}

/* Wakes the owner of database after a write it is to serve (no owner, no
 * event: nothing to do). */
void WakeOwner(const char *database) {
  HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, NameOf(kWakeEventFormat, database).c_str());
  if (e) {
    SetEvent(e);
    CloseHandle(e);
  }
}

HWND AsWindow(ULONGLONG v) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

/* True when a field of n bytes holds its text's terminator. */
bool Terminated(const char *p, size_t n) {
  return strnlen(p, n) < n;
}

/* One row of the owner's table, copied (the handle may go first). */
struct RowCopy {
  std::string name; /* the item name                    */
  ItemRow row;      /* the row; row.name points at name */
};

/* A registration served for a handed-over entry. */
struct Served {
  std::string item;        /* the item      */
  HWND window;             /* the window    */
  UINT message;            /* the message   */
  NotifyRegistration *reg; /* its registration */
};

/* What the dispatcher keeps. */
struct DispatcherState {
  std::vector<std::unique_ptr<RowCopy>> rows; /* the owner's table             */
  DWORD lmFunction = 0;                       /* the owner's LMFunction        */
  HANDLE requestMutex = nullptr;              /* its own handle of the mutex   */
  DWORD *handleFlags = nullptr;               /* the owner handle's flags      */
  std::vector<Served> served;                 /* registrations it made         */
};

const ItemRow *CopiedRow(const DispatcherState &st, const char *name) {
  for (const auto &r : st.rows) {
    if (r->name == name) {
      return &r->row;
    }
  }
  return nullptr;
}

/* Reads NotifyMsg (caller holds the database mutex). */
LONG ReadNotifyMsg(ULONG_PTR session, std::vector<NotifyMsgEntry> *entries) {
  std::vector<BYTE> v;
  const LONG r = ReadCountedPayload(session, kNotifyMsgItem, &v);
  *entries = r == SDB_OK ? ParseNotifyMsg(v) : std::vector<NotifyMsgEntry>{};
  return r;
}

LONG WriteNotifyMsg(ULONG_PTR session, const std::vector<NotifyMsgEntry> &entries) {
  const std::vector<BYTE> payload = NotifyMsgPayload(entries);
  std::vector<BYTE> block(4 + payload.size());
  pl_put32(block.data(), static_cast<DWORD>(payload.size()));
  std::copy(payload.begin(), payload.end(), block.begin() + 4);
  return DbWriteItem(session, kNotifyMsgItem, block.data(), static_cast<LONG>(block.size()));
}

/* Reads NotifyMsg under h's database mutex and writes it back when
 * change(entries) answers true.  0, -33, -38, the read's or the write's
 * code. */
template <class Change>
LONG ChangeNotifyMsg(SrmManager *h, Change change) {
  DbMutexHold hold(h->dbMutex);
  if (hold.rc() != SRM_OK) {
    return hold.rc();
  }
  std::vector<NotifyMsgEntry> entries;
  if (const LONG r = ReadNotifyMsg(h->session, &entries); r != SDB_OK) {
    return r;
  }
  if (!change(entries)) {
    return SRM_OK;
  }
  const LONG r = WriteNotifyMsg(h->session, entries);
  if (r == SDB_OK) {
    WakeOwner(h->database);
  }
  return r;
}

/* Sets the id of every entry of ids to 0, written back when something
 * changed. */
LONG CancelIds(SrmManager *h, const std::vector<DWORD> &ids) {
  return ChangeNotifyMsg(h, [&](std::vector<NotifyMsgEntry> &entries) {
    bool changed = false;
    for (NotifyMsgEntry &e : entries) {
      if (e.id != 0 && std::find(ids.begin(), ids.end(), e.id) != ids.end()) {
        e.id = 0;
        changed = true;
      }
    }
    return changed;
  });
}

/* ---- the dispatcher's passes ---------------------------------------------- */

/* One pass over RequestMsg: a record is taken (the slot emptied under the
 * request mutex), checked and served by a read worker of this process. */
void ServeRequest(NotifyRegistration *reg, DispatcherState &st) {
  MutexHold req(st.requestMutex, kReqMutexTimeoutMs, reg->stop);
  if (req.rc() != SRM_OK) {
    return;
  }
  std::vector<BYTE> slot(sizeof(RequestMsgRecord), 0);
  LONG got = 0;
  if (DbReadItem(reg->session, kRequestMsgItem, slot.data(), static_cast<LONG>(slot.size()), &got) != SDB_OK ||
      pl_get32(slot.data() + offsetof(RequestMsgRecord, flags)) == 0) {
    return; /* empty */
  }
  const std::vector<BYTE> zeros(sizeof(RequestMsgRecord), 0);
  DbWriteItem(reg->session, kRequestMsgItem, zeros.data(), static_cast<LONG>(zeros.size()));
  RequestMsgRecord in{};
  std::memcpy(&in, slot.data(), std::min<size_t>(sizeof in, static_cast<size_t>(std::max<LONG>(got, 0))));
  if (!HandedOverRecordValid(in, reg->database)) {
    return;
  }
  const ItemRow *row = CopiedRow(st, in.item);
  if (!row || (row->flags & (SRM_ITEM_READABLE | SRM_ITEM_DIRECT)) != (SRM_ITEM_READABLE | SRM_ITEM_DIRECT)) {
    return;
  }
  /* Only the window and message are the caller's; the rest is ours. */
  RequestMsgRecord rec{};
  rec.flags = kServedFlags;
  rec.target = in.target;
  rec.message = in.message;
  PutAnsiField(rec.item, sizeof rec.item, row->name);
  PutAnsiField(rec.database, sizeof rec.database, reg->database);
  BYTE name[SRM_PRINTER_NAME_BYTES] = {};
  got = 0;
  DbReadItem(reg->session, kPrinterNameItemName, name, sizeof name, &got);
  PutAnsiField(rec.printer, sizeof rec.printer, FieldText(name, sizeof name));
  rec.lmFunction = st.lmFunction ? 1 : 0;
  rec.session = reg->session;
  RunWorker(rec, std::string(), 0);
}

/* One pass over NotifyMsg: every entry with id 0 ends the registration of
 * its item, window and message and is removed; every other one gets a
 * registration when it has none. */
void ServeNotify(NotifyRegistration *reg, DispatcherState &st) {
  std::vector<NotifyMsgEntry> entries;
  {
    DbMutexHold hold(reg->dbMutex, kDbMutexTimeoutMs, reg->stop);
    if (hold.rc() != SRM_OK || ReadNotifyMsg(reg->session, &entries) != SDB_OK) {
      return;
    }
    std::vector<NotifyMsgEntry> kept;
    for (const NotifyMsgEntry &e : entries) {
      if (e.id != 0) {
        kept.push_back(e);
      }
    }
    if (kept.size() != entries.size()) {
      WriteNotifyMsg(reg->session, kept); /* all gone: {4, 0} */
    }
  }
  auto find = [&](const std::string &item, HWND w, UINT m) {
    return std::find_if(st.served.begin(), st.served.end(),
                        [&](const Served &s) { return s.item == item && s.window == w && s.message == m; });
  };
  for (const NotifyMsgEntry &e : entries) {
    if (Stopping(reg)) {
      return;
    }
    if (!Terminated(e.item, sizeof e.item) || !HandedOverMessageValid(e.message)) {
      continue;
    }
    const ItemRow *row = CopiedRow(st, e.item);
    if (!row) {
      continue;
    }
    const HWND window = AsWindow(e.window);
    auto it = find(row->name, window, e.message);
    if (e.id == 0) {
      if (it != st.served.end()) {
        EndRegistration(it->reg, kKillWaitMs);
        st.served.erase(it);
      }
      continue;
    }
    if (it != st.served.end() || st.served.size() >= kMaxServed) {
      continue;
    }
    NotifyRegistration *r = NewRegistration(reg->handle, reg->session, reg->database, reg->user, RegKind::kMessage);
    if (!r) {
      continue;
    }
    r->forOwner = true;
    NotifyEntry entry = EntryFor(*row, kModeMessage);
    entry.window = window;
    entry.message = e.message;
    r->entries.push_back(entry);
    ThreadHook own = row->hooks.event && row->hooks.event != CommonEventThread ? row->hooks.event : CommonEventThread;
    if (StartRegistration(r, own) != SRM_OK) {
      FreeRegistration(r);
      continue;
    }
    st.served.push_back({row->name, window, e.message, r});
  }
}

/* The last write times of the two items the dispatcher serves. */
struct Marks {
  SYSTEMTIME request{}; /* RequestMsg */
  SYSTEMTIME notify{};  /* NotifyMsg  */
};
Marks TakeMarks(ULONG_PTR session) {
  Marks m;
  ItemLastWrite(session, kRequestMsgItem, &m.request);
  ItemLastWrite(session, kNotifyMsgItem, &m.notify);
  return m;
}
bool SameMarks(const Marks &a, const Marks &b) {
  return CompareTimes(a.request, b.request) == 0 && CompareTimes(a.notify, b.notify) == 0;
}

void EndServed(DispatcherState &st) {
  for (Served &s : st.served) {
    SetEvent(s.reg->stop);
  }
  for (Served &s : st.served) {
    EndRegistration(s.reg, kKillWaitMs);
  }
  st.served.clear();
}

}  // namespace

/* ---- the lists ------------------------------------------------------------- */

std::vector<NotifyMsgEntry> ParseNotifyMsg(const std::vector<BYTE> &payload) {
  std::vector<NotifyMsgEntry> out;
  const DWORD n = ListRecords(payload.data(), payload.size(), kEntryBytes);
  for (DWORD i = 0; i < n; ++i) {
    const BYTE *p = payload.data() + 4 + i * kEntryBytes;
    NotifyMsgEntry e{};
    e.id = pl_get32(p + offsetof(NotifyMsgEntry, id));
    e.window = pl_get64(p + offsetof(NotifyMsgEntry, window));
    e.message = pl_get32(p + offsetof(NotifyMsgEntry, message));
    std::memcpy(e.item, p + offsetof(NotifyMsgEntry, item), sizeof e.item);
    out.push_back(e);
  }
  return out;
}

std::vector<BYTE> NotifyMsgPayload(const std::vector<NotifyMsgEntry> &entries) {
  std::vector<BYTE> v(4 + kEntryBytes * entries.size(), 0);
  pl_put32(v.data(), static_cast<DWORD>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    BYTE *p = v.data() + 4 + i * kEntryBytes;
    pl_put32(p + offsetof(NotifyMsgEntry, id), entries[i].id);
    pl_put64(p + offsetof(NotifyMsgEntry, window), entries[i].window);
    pl_put32(p + offsetof(NotifyMsgEntry, message), entries[i].message);
    std::memcpy(p + offsetof(NotifyMsgEntry, item), entries[i].item, sizeof entries[i].item);
  }
  return v;
}

bool HandedOverMessageValid(UINT message) {
  return message >= kFirstMessage && message <= kLastMessage;
}

bool HandedOverRecordValid(const RequestMsgRecord &rec, const char *database) {
  return rec.flags == kServedFlags && Terminated(rec.item, sizeof rec.item) &&
         Terminated(rec.database, sizeof rec.database) && Terminated(rec.printer, sizeof rec.printer) &&
         std::strcmp(rec.database, database) == 0 && HandedOverMessageValid(rec.message);
}

/* ---- the processes that hand over ------------------------------------------ */

bool OwnerAlive(const char *database) {
  HANDLE m = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, OwnerMutexName(database).c_str());
  if (!m) {
    return false;
  }
  const DWORD w = WaitForSingleObject(m, 0);
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
    ReleaseMutex(m); /* nobody held it: no owner runs */
  }
  CloseHandle(m);
  return w == WAIT_TIMEOUT;
}

LONG OwnerReachable(const SrmManager *h) {
  return WatcherPresent() && OwnerAlive(h->database) ? SRM_OK : SRM_E_NO_SERVICE;
}

LONG HandOverRegistration(SrmManager *h, const std::vector<const ItemRow *> &rows, HWND window, const UINT *messages,
                          DWORD *id) {
  if (OwnerReachable(h) != SRM_OK) {
    return SRM_E_NO_SERVICE;
  }
  DWORD newId = 0;
  const LONG r = ChangeNotifyMsg(h, [&](std::vector<NotifyMsgEntry> &entries) {
    for (const NotifyMsgEntry &e : entries) {
      newId = std::max(newId, e.id);
    }
    ++newId;
    for (size_t i = 0; i < rows.size(); ++i) {
      NotifyMsgEntry e{};
      e.id = newId;
      e.window = static_cast<ULONGLONG>(reinterpret_cast<uintptr_t>(window));
      e.message = messages[i];
      PutAnsiField(e.item, sizeof e.item, rows[i]->name);
      entries.push_back(e);
    }
    return true;
  });
  if (r != SDB_OK) {
    return r;
  }
  EnterProcessLock();
  try {
    h->handedOver.push_back(newId);
  } catch (const std::bad_alloc &) {
    LeaveProcessLock();
    throw;
  }
  LeaveProcessLock();
  *id = newId;
  return SRM_OK;
}

LONG KillHandedOver(SrmManager *h, DWORD id) {
  if (!WatcherPresent()) {
    return SRM_E_NO_SERVICE;
  }
  return CancelIds(h, {id});
}

void CancelHandedOver(SrmManager *h, const std::vector<DWORD> &ids) {
  try {
    CancelIds(h, ids);
  } catch (const std::bad_alloc &) {
    /* the owner drops them with its handle */
  }
}

LONG HandOverRequest(SrmManager *h, const RequestMsgRecord &rec, MutexHold *req) {
  if (OwnerReachable(h) != SRM_OK) {
    return SRM_E_NO_SERVICE;
  }
  RequestMsgRecord out = rec;
  out.doneEvent = out.requestMutex = out.session = out.text = 0; /* nothing of this process */
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    BYTE flags[sizeof(RequestMsgRecord)] = {};
    if (ReadFixed(h, kRequestMsgItem, flags, sizeof flags) == SDB_OK &&
        pl_get32(flags + offsetof(RequestMsgRecord, flags)) == 0) {
      const LONG r = DbWriteItem(h->session, kRequestMsgItem, reinterpret_cast<const BYTE *>(&out), sizeof out);
      if (r == SDB_OK) {
        WakeOwner(h->database);
      }
      return r;
    }
    const ULONGLONG spent = GetTickCount64() - start;
    if (spent >= kSlotWaitMs) {
      return SRM_E_TIMEOUT;
    }
    /* Let the owner in to take the waiting record. */
    req->Release();
    Sleep(kSlotPollMs);
    if (req->Take(kSlotWaitMs - static_cast<DWORD>(std::min<ULONGLONG>(spent, kSlotWaitMs))) != SRM_OK) {
      return SRM_E_TIMEOUT;
    }
  }
}

/* ---- the owner --------------------------------------------------------------- */

/*
 * DispatcherThread - the owner's dispatcher: takes the owner mutex,
 * makes its wake-up event, subscribes RequestMsg and NotifyMsg, and
 * serves both until its stop event, woken by their events or by its own;
 * any failure to start ends it.  At the end the registrations it
 * made end too and the handle's dispatcher flag is cleared.
 */
DWORD WINAPI DispatcherThread(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  DispatcherState &st = *static_cast<DispatcherState *>(reg->context);
  HANDLE owner = CreateMutexA(ObjectSecurity(), FALSE, OwnerMutexName(reg->database).c_str());
  HANDLE wake = nullptr;
  bool held = false;
  if (owner) {
    const DWORD w = WaitSet({reg->stop, owner}, INFINITE);
    held = w == WAIT_OBJECT_0 + 1 || w == WAIT_ABANDONED_0 + 1; /* a dead owner abandoned it */
  }
  if (held) {
    wake = CreateEventA(ObjectSecurity(), FALSE, FALSE, NameOf(kWakeEventFormat, reg->database).c_str());
  }
  ItemWatch notify, request;
  bool running = held && wake && notify.Open(reg->session, reg->database, kNotifyMsgItem, true) == SRM_OK &&
                 request.Open(reg->session, reg->database, kRequestMsgItem, true) == SRM_OK;
  MarkReady(reg); /* the open goes on */
  Marks marks = TakeMarks(reg->session);
  bool pass = running;
  while (running) {
    /* Until a pass finds both items as the last one left them: our own
     * writes and others' during a pass move their times. */
    while (pass && !Stopping(reg)) {
      ServeRequest(reg, st);
      ServeNotify(reg, st);
      const Marks now = TakeMarks(reg->session);
      pass = !SameMarks(now, marks);
      marks = now;
    }
    const DWORD w = WaitSet({reg->stop, notify.event(), request.event(), wake}, INFINITE);
    if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) {
      break;
    }
    pass = true;
  }
  EndServed(st);
  notify.Close();
  request.Close();
  if (wake) {
    CloseHandle(wake);
  }
  if (held) {
    ReleaseMutex(owner);
  }
  if (owner) {
    CloseHandle(owner);
  }
  if (!Stopping(reg) && st.handleFlags) {
    /* Ended on a failure while the handle stays open. */
    EnterProcessLock();
    *st.handleFlags &= ~kHandleDispatcher;
    LeaveProcessLock();
  }
  if (st.requestMutex) {
    CloseHandle(st.requestMutex);
  }
  delete &st;
  reg->context = nullptr;
  return 0;
}

LONG StartDispatcher(SrmManager *h) {
  auto *st = new (std::nothrow) DispatcherState;
  NotifyRegistration *reg = st ? NewRegistration(h, RegKind::kDispatcher) : nullptr;
  if (!reg) {
    delete st;
    return SRM_E_MEMORY;
  }
  try {
    st->rows.reserve(h->rows.size());
    for (const ItemRow *r : h->rows) {
      auto c = std::make_unique<RowCopy>();
      c->name = r->name;
      c->row = *r;
      c->row.name = c->name.c_str();
      st->rows.push_back(std::move(c));
    }
    reg->entries.push_back(NotifyEntry{});
  } catch (const std::bad_alloc &) {
    FreeRegistration(reg);
    delete st;
    return SRM_E_MEMORY;
  }
  PutAnsiField(reg->entries[0].item, sizeof reg->entries[0].item, kNotifyMsgItem);
  st->lmFunction = h->lmFunction;
  st->handleFlags = &h->flags;
  char name[SRM_DATABASE_NAME_BYTES + 64];
  std::snprintf(name, sizeof name, kReqMutexFormat, h->database);
  st->requestMutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ObjectName(name).c_str());
  reg->context = st;
  if (!st->requestMutex || StartRegistration(reg, DispatcherThread) != SRM_OK) {
    if (st->requestMutex) {
      CloseHandle(st->requestMutex);
    }
    delete st;
    FreeRegistration(reg);
    return SRM_E_MEMORY;
  }
  EnterProcessLock();
  h->registrations.push_back(reg);
  if (WaitForSingleObject(reg->thread, 0) != WAIT_OBJECT_0) {
    h->flags |= kHandleDispatcher;
  }
  LeaveProcessLock();
  return SRM_OK;
}

}  // namespace srm
