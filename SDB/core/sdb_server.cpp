/*
 * sdb_server.cpp - databases, sessions, the write lock, subscriptions and
 * expiry threads of the status database server, under its one lock.
 */
#include "sdb_server.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "kernel/time.h"
#include "sdb_names.h"

namespace sdb {

namespace {

/* Items whose value gives rights over every client: the rights table that
 * every client's rights are computed from, and the switch that ends every
 * client.  Names match exactly, as item names do. */
constexpr std::string_view kProtectedItems[] = {
    "AccessControlList",
    "TerminateManager",
};

/* Longest single wait handed to the host (below kWaitForever). */
constexpr uint64_t kLongestWait = 0xFFFFFFFEu;

}  // namespace

bool IsProtectedItem(std::string_view itemName) {
  return std::find(std::begin(kProtectedItems), std::end(kProtectedItems), itemName) != std::end(kProtectedItems);
}

// Session handles come from a generator seeded anew for each server object, so a handle kept from
// an earlier run is unlikely to match an open session.
SdbServer::SdbServer(SdbHost &host, std::string prefix)
    : host_(host), prefix_(std::move(prefix)), random_(std::random_device{}()) {}

// Shutdown runs first so that lock requests start to leave and StartExpiry starts no new thread.
// The databases are then destroyed under the server lock, and only after that lock is released
// does the wait for both counts begin: waiters and expiry threads need the lock themselves to find
// out that they must end, so waiting while holding it would never finish.
SdbServer::~SdbServer() {
  Shutdown();
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    byHandle_.clear();
    sessions_.clear();
    for (auto &kv : databases_) {
      host_.CloseNamedEvent(kv.second->initializedEvent);
    }
    databases_.clear(); /* the items end their expiry threads */
  }
  std::unique_lock<std::mutex> g(gate_);
  gateCv_.wait(g, [this] { return expiryThreads_ == 0 && lockWaiters_ == 0; });
}

void SdbServer::Shutdown() {
  std::lock_guard<std::mutex> g(gate_);
  stopping_ = true;
  // The bump and the notify are made under gate_, so a waiter that has tested its condition but
  // not yet gone to sleep cannot miss them.
  ++gateGeneration_;
  gateCv_.notify_all();
}

// There is one gate for the whole server, so a wake reaches the waiters of every database. Those
// whose lock is still held go back to sleep for the rest of their time. Callers hold lock_ here,
// which fixes the lock order: lock_ first, then gate_.
void SdbServer::WakeLockWaiters() {
  std::lock_guard<std::mutex> g(gate_);
  ++gateGeneration_;
  gateCv_.notify_all();
}

DbSession *SdbServer::FindSession(uint32_t handle) const {
  auto it = byHandle_.find(handle);
  return it == byHandle_.end() ? nullptr : it->second->get();
}

DbSession *SdbServer::AddSession(StatusDatabase *db, const SdbCaller &caller) {
  auto s = std::make_unique<DbSession>();
  s->db = db;
  s->owner = caller.user;
  s->serial = nextSerial_++;
  do {
    // Zero is skipped because a session value of 0 is what a failed create or open hands back. A
    // handle still in use is drawn again.
    s->handle = (uint32_t)random_();
  } while (s->handle == 0 || byHandle_.count(s->handle));
  DbSession *raw = s.get();
  sessions_.push_front(std::move(s));
  try {
    // The map keeps list iterators, which stay valid while other sessions come and go. If the map
    // cannot grow, the list node is taken out again, so both containers hold the same sessions.
    byHandle_.emplace(raw->handle, sessions_.begin());
  } catch (...) {
    sessions_.pop_front();
    throw;
  }
  // Counted last, so a failed allocation above leaves the database's count as it was.
  ++db->sessionCount;
  return raw;
}

void SdbServer::CloseSession(DbSession *s) {
  auto at = byHandle_.find(s->handle);
  // Ownership moves to a local, so the session outlives its removal from both containers; its
  // subscriptions, database and address are still needed below.
  std::unique_ptr<DbSession> hold = std::move(*at->second);
  sessions_.erase(at->second);
  byHandle_.erase(at);
  for (const Subscription &sub : hold->subscribed) {
    // An item counts each advise separately, so a session that advised it three times owes three
    // Unadvise calls.
    for (uint32_t i = 0; i < sub.count; ++i) {
      sub.item->Unadvise();
    }
  }
  StatusDatabase *db = hold->db;
  // When other sessions remain, the lock is freed only if this session held it. With the last
  // session the database itself goes, so its lockOwner needs no reset.
  if (--db->sessionCount > 0) {
    if (db->lockOwner == hold.get()) {
      db->lockOwner = nullptr;
    }
  } else {
    host_.CloseNamedEvent(db->initializedEvent);
    databases_.erase(databases_.find(std::string_view(db->Name())));
  }
  // Needed in both cases: a waiter may now get the freed lock, and a waiter on the closed session
  // must wake to find its session gone and answer -1.
  WakeLockWaiters();
}

SdbStatus SdbServer::Resolve(uint32_t session, std::string_view item, DbSession **s, StatusItem **out,
                             const SdbCaller *changer) const {
  *s = FindSession(session);
  if (!*s) {
    return SDB_NO_SESSION;
  }
  // Tested before the lookup, so an unprivileged caller gets 5 whether or not the protected item
  // exists. Reads pass no changer and skip this test.
  if (changer && !changer->privileged && IsProtectedItem(item)) {
    return SDB_ACCESS_DENIED;
  }
  *out = (*s)->db->FindItem(item);
  return *out ? SDB_OK : SDB_NO_ITEM;
}

SdbStatus SdbServer::CreateDatabase(const SdbCaller &caller, std::string_view name, uint32_t *session) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *session = 0;
  if (databases_.find(name) != databases_.end()) {
    return SDB_DATABASE_EXISTS;
  }
  // slot and s record how far the creation got, so the handler undoes just the steps that were
  // done.
  auto slot = databases_.end();
  DbSession *s = nullptr;
  try {
    const std::string eventName = InitializedEventName(name);
    slot = databases_.emplace(std::string(name), std::make_unique<StatusDatabase>(*this, std::string(name))).first;
    s = AddSession(slot->second.get(), caller);
    // Creating the event comes last: when an earlier step runs out of memory there is no event to
    // close.
    slot->second->initializedEvent = host_.CreateNamedEvent(eventName);
  } catch (const std::bad_alloc &) {
    if (s) {
      // The session goes before its database, since it points to it. The session count is not
      // lowered because the database is destroyed next.
      auto at = byHandle_.find(s->handle);
      sessions_.erase(at->second);
      byHandle_.erase(at);
    }
    if (slot != databases_.end()) {
      databases_.erase(slot);
    }
    return SDB_OUT_OF_MEMORY;
  }
  *session = s->handle;
  return SDB_OK;
}

SdbStatus SdbServer::OpenDatabase(const SdbCaller &caller, std::string_view name, uint32_t *session) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *session = 0;
  auto it = databases_.find(name);
  if (it == databases_.end()) {
    return SDB_NO_DATABASE;
  }
  // AddSession undoes its own work when it throws, and the assignment then never happens, so the
  // session value stays 0.
  try {
    *session = AddSession(it->second.get(), caller)->handle;
  } catch (const std::bad_alloc &) {
    return SDB_OUT_OF_MEMORY;
  }
  return SDB_OK;
}

SdbStatus SdbServer::CloseDatabase(uint32_t session) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s = FindSession(session);
  if (!s) {
    return SDB_NO_SESSION;
  }
  CloseSession(s);
  return SDB_OK;
}

SdbStatus SdbServer::CloseSessions(const SdbCaller &caller) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    DbSession *s = it->get();
    ++it; /* closing s removes only its own node */
    // Ownership is equality of the account text stored when the session was opened. A database
    // that other users still have open therefore survives an unprivileged caller's close.
    if (caller.privileged || s->owner == caller.user) {
      CloseSession(s);
    }
  }
  return SDB_OK;
}

SdbStatus SdbServer::CloseAll(const SdbCaller &caller) { return CloseSessions(caller); }

SdbStatus SdbServer::CloseAllQuiet(const SdbCaller &caller) {
  CloseSessions(caller);
  return SDB_OK;
}

SdbStatus SdbServer::GetDatabaseInfo(uint32_t session, SdbDatabaseInfo *info) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *info = SdbDatabaseInfo{};
  DbSession *s = FindSession(session);
  if (!s) {
    return SDB_NO_SESSION;
  }
  info->sessionCount = (int32_t)s->db->sessionCount;
  info->itemCount = (int32_t)s->db->ItemCount();
  return SDB_OK;
}

// Takes the lock at once if it is free, else sleeps on the gate and looks again after each wake.
// Waiters are not queued: whichever gets the server lock first after a release becomes the owner,
// and the others wait on.
SdbStatus SdbServer::LockDatabase(uint32_t session, int32_t timeoutMs) {
  /* Counts this call among the waiters until it has let go of the server
   * lock (declared first, so it ends last): the server's end waits. */
  struct WaiterMark {
    SdbServer *server;
    bool counted = false;
    ~WaiterMark() {
      if (counted) {
        std::lock_guard<std::mutex> g(server->gate_);
        --server->lockWaiters_;
        server->gateCv_.notify_all();
      }
    }
  } mark{this};
  std::unique_lock<std::recursive_mutex> lk(lock_);
  DbSession *s = FindSession(session);
  if (!s) {
    return SDB_NO_SESSION;
  }
  if (!s->db->initialized) {
    return SDB_NOT_INITIALIZED;
  }
  if (s->db->lockOwner == s) {
    return SDB_OK; /* the holder's re-lock does not nest */
  }
  if (!s->db->lockOwner) {
    s->db->lockOwner = s;
    return SDB_OK;
  }
  // A timeout of 0 is a plain try: it never sleeps and is not counted as a waiter.
  if (timeoutMs == 0) {
    return SDB_LOCKED;
  }
  // The session may close during the wait and its random handle may be drawn again for a new one.
  // Serials are not reused, so comparing them tells the two apart.
  const uint64_t serial = s->serial;
  const bool forever = timeoutMs < 0;
  // A fixed deadline keeps early wakes from stretching the wait: with 5000 ms at tick 1000 it is
  // 6000, and a wake at tick 2500 leaves 3500 ms. Without a limit the deadline is not used.
  const uint64_t deadline = GetTickCount64() + (forever ? 0 : (uint64_t)timeoutMs);
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> g(gate_);
      if (stopping_) {
        return SDB_NO_SESSION;
      }
      // Read while the server lock is still held, so an unlock that slips in between lk.unlock()
      // and the wait changes the generation and the wait ends at once.
      generation = gateGeneration_;
      if (!mark.counted) {
        ++lockWaiters_;
        mark.counted = true;
      }
    }
    uint32_t wait = kWaitForever;
    if (!forever) {
      const uint64_t now = GetTickCount64();
      // The time is tested only after the lock was found held, so a lock that comes free just as
      // the wait runs out is still taken.
      if (now >= deadline) {
        return SDB_LOCKED;
      }
      wait = (uint32_t)std::min(deadline - now, kLongestWait);
    }
    /* Wait without the server lock: the holder's unlock must get in. */
    lk.unlock();
    {
      std::unique_lock<std::mutex> g(gate_);
      host_.Wait(g, gateCv_, wait, [&] { return stopping_ || gateGeneration_ != generation; });
    }
    lk.lock();
    // The old pointer may refer to a destroyed session after the wait, so the handle is looked up
    // again before anything is read through it.
    s = FindSession(session);
    if (!s || s->serial != serial) {
      return SDB_NO_SESSION; /* the session (or its database) closed */
    }
    {
      std::lock_guard<std::mutex> g(gate_);
      if (stopping_) {
        return SDB_NO_SESSION;
      }
    }
    if (!s->db->lockOwner) {
      s->db->lockOwner = s;
      return SDB_OK;
    }
  }
}

SdbStatus SdbServer::UnlockDatabase(uint32_t session) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s = FindSession(session);
  if (!s) {
    return SDB_NO_SESSION;
  }
  if (!s->db->lockOwner) {
    return SDB_NOT_LOCKED;
  }
  if (s->db->lockOwner != s) {
    return SDB_LOCKED_BY_OTHER;
  }
  s->db->lockOwner = nullptr;
  // Waiters wake here but get on only when this call has released the server lock.
  WakeLockWaiters();
  return SDB_OK;
}

SdbStatus SdbServer::SetInitialized(uint32_t session) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s = FindSession(session);
  if (!s) {
    return SDB_NO_SESSION;
  }
  // The event is set only on the change to initialised; repeated calls answer 0 and do nothing.
  if (!s->db->initialized) {
    s->db->initialized = true;
    host_.SetNamedEvent(s->db->initializedEvent);
  }
  return SDB_OK;
}

SdbStatus SdbServer::CreateItem(const SdbCaller &caller, uint32_t session, std::string_view item, int32_t type,
                                const uint8_t *initial, size_t size, int32_t expiryMs) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s = FindSession(session);
  if (!s) {
    return SDB_NO_SESSION;
  }
  if (!caller.privileged && IsProtectedItem(item)) {
    return SDB_ACCESS_DENIED;
  }
  if (s->db->FindItem(item)) {
    return SDB_ITEM_EXISTS;
  }
  // The cast makes negative codes large, so one comparison refuses both ends: -1 becomes
  // 4294967295, which is not below 256.
  if ((uint32_t)type >= SDB_TYPE_LIMIT) {
    return SDB_BAD_TYPE;
  }
  StatusItem *created = nullptr;
  try {
    created = s->db->AddItem(item, (uint32_t)type, (uint32_t)expiryMs);
    // With size 0 nothing is written, so the item starts without a first write.
    if (size != 0) {
      created->Write(initial, size);
    }
  } catch (const std::bad_alloc &) {
    if (created) {
      // The item was added but its first value could not be stored; it is removed so that a failed
      // call leaves no empty item behind.
      s->db->DeleteItem(created);
    }
    return SDB_OUT_OF_MEMORY;
  }
  return SDB_OK;
}

SdbStatus SdbServer::WriteItem(const SdbCaller &caller, uint32_t session, std::string_view item,
                               const uint8_t *data, size_t len) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it, &caller)) {
    return rc;
  }
  // Without an owner any session may write; with one, only the owner.
  if (s->db->lockOwner && s->db->lockOwner != s) {
    return SDB_LOCKED;
  }
  try {
    it->Write(data, len);
  } catch (const std::bad_alloc &) {
    return SDB_OUT_OF_MEMORY;
  }
  return SDB_OK;
}

SdbStatus SdbServer::WriteItemString(const SdbCaller &caller, uint32_t session, std::string_view item,
                                     std::string_view text) {
  // Without a NUL, find returns npos, the largest size_t, and min picks the full size. Five bytes
  // holding "ON", a NUL and two more give 2.
  const size_t n = std::min(text.size(), text.find('\0'));
  return WriteItem(caller, session, item, (const uint8_t *)text.data(), n);
}

SdbStatus SdbServer::ReadItem(uint32_t session, std::string_view item, uint8_t *buf, size_t size,
                              uint32_t *needed) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *needed = 0;
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it)) {
    return rc;
  }
  try {
    const size_t n = it->Read(buf, size);
    // n can exceed size when the buffer is too small, and the test keeps size - n from wrapping. A
    // 4-byte value read into 16 bytes has the last 12 zeroed.
    if (size > n) {
      memset(buf + n, 0, size - n);
    }
    *needed = (uint32_t)n;
  } catch (const std::bad_alloc &) {
    return SDB_OUT_OF_MEMORY;
  }
  return SDB_OK;
}

SdbStatus SdbServer::DeleteItem(const SdbCaller &caller, uint32_t session, std::string_view item) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it, &caller)) {
    return rc;
  }
  // Subscriptions hold plain item pointers, so every session of this database must drop its own
  // before the item is destroyed; otherwise a later CloseSession would call Unadvise on a dead
  // item.
  for (auto &other : sessions_) {
    if (other->db == s->db) {
      other->DropSubscription(it);
    }
  }
  s->db->DeleteItem(it);
  return SDB_OK;
}

SdbStatus SdbServer::SetItemInfo(const SdbCaller &caller, uint32_t session, std::string_view item,
                                 const SdbItemInfo &info) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it, &caller)) {
    return rc;
  }
  if (s->db->lockOwner) {
    return SDB_LOCKED; /* refused for all while locked, the holder too */
  }
  if ((uint32_t)info.type >= SDB_TYPE_LIMIT) {
    return SDB_BAD_TYPE;
  }
  // Only type and expiry are taken from the record; its flags and last write time are ignored.
  it->SetInfo((uint32_t)info.type, (uint32_t)info.expiryMs);
  return SDB_OK;
}

SdbStatus SdbServer::GetItemInfo(uint32_t session, std::string_view item, SdbItemInfo *info) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  *info = SdbItemInfo{};
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it)) {
    return rc;
  }
  *info = it->GetInfo();
  return SDB_OK;
}

SdbStatus SdbServer::AdviseItem(uint32_t session, std::string_view item, int32_t mask) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it)) {
    return rc;
  }
  const uint32_t m = (uint32_t)mask & SDB_EVENT_ALL;
  if (m == 0) {
    // A mask of 8, for instance, leaves no event bit and ends up here. The nested call takes the
    // server lock again, which works because it is recursive.
    return UnadviseItem(session, item);
  }
  Subscription *sub = s->FindSubscription(it);
  try {
    if (!sub) {
      // The entry is added with count 0 before the item is told, so running out of memory leaves
      // the item's own count untouched. Inserting may move the entries, hence the fresh pointer to
      // the front.
      s->subscribed.insert(s->subscribed.begin(), Subscription{it, 0});
      sub = &s->subscribed.front();
    }
  } catch (const std::bad_alloc &) {
    return SDB_OUT_OF_MEMORY;
  }
  // The session's count rises only when the item accepted the advise, so it equals the number of
  // Unadvise calls owed. The answer is 0 either way.
  if (it->Advise(m)) {
    ++sub->count;
  } else if (sub->count == 0) {
    s->DropSubscription(it); /* not counted: the item stood at its limit */
  }
  return SDB_OK;
}

SdbStatus SdbServer::UnadviseItem(uint32_t session, std::string_view item) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  DbSession *s;
  StatusItem *it;
  if (SdbStatus rc = Resolve(session, item, &s, &it)) {
    return rc;
  }
  Subscription *sub = s->FindSubscription(it);
  if (!sub) {
    return SDB_OK; /* another session's subscriptions are not this one's */
  }
  if (--sub->count == 0) {
    // sub is no longer valid after this, so the call below goes through the item pointer.
    s->DropSubscription(it);
  }
  it->Unadvise();
  return SDB_OK;
}

void SdbServer::PulseItemEvent(const StatusItem &item, const StatusDatabase &db, const char *suffix) {
  host_.PulseNamedEvent(ItemEventName(prefix_, db.Name(), item.Name(), suffix));
}

// The control block is shared between the item's side and the thread, so it stays valid for
// whichever of them finishes last.
std::shared_ptr<ExpiryControl> SdbServer::StartExpiry(StatusItem &item) {
  auto ec = std::make_shared<ExpiryControl>();
  ec->item = &item;
  {
    std::lock_guard<std::mutex> g(gate_);
    if (stopping_) {
      return nullptr;
    }
    // Counted before the thread exists: a thread that ends quickly finds its own count to take
    // back, and the destructor cannot overlook one that is just starting.
    ++expiryThreads_;
  }
  if (!host_.StartThread([this, ec] { ExpiryLoop(ec); }, kExpiryThreadStack)) {
    std::lock_guard<std::mutex> g(gate_);
    --expiryThreads_;
    gateCv_.notify_all();
    return nullptr;
  }
  return ec;
}

size_t SdbServer::ExpiryThreadCount() {
  std::lock_guard<std::mutex> g(gate_);
  return expiryThreads_;
}

// Each round works out, under both locks, whether the period has run out and how long to sleep,
// then sleeps with only the control block's mutex held. The item is touched only while the server
// lock is held and stop is not set, as it may be destroyed during the sleep.
void SdbServer::ExpiryLoop(std::shared_ptr<ExpiryControl> ec) {
  bool started = false;
  uint32_t anchor = 0; /* tick from which the current period runs */
  uint64_t seen = 0;   /* the item's write count at the anchor    */
  for (;;) {
    uint32_t timeout = kWaitForever;
    uint64_t generation;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      std::lock_guard<std::mutex> em(ec->m);
      if (ec->stop) {
        break;
      }
      StatusItem *item = ec->item;
      const uint32_t now = GetTickCount();
      // A changed write count means the item was written since the last round, so the period
      // starts over from that write.
      if (!started || item->WriteCount() != seen) {
        /* The period runs from the last write, or from now if none. */
        anchor = item->WriteCount() ? item->LastWriteTick() : now;
        seen = item->WriteCount();
        started = true;
      }
      const uint32_t period = item->ExpiryMs();
      if (period != 0) {
        // Unsigned subtraction stays right when the 32-bit tick wraps: from 0xFFFFFFF0 to 0x10
        // gives 32.
        uint32_t elapsed = now - anchor;
        // Several missed periods expire the item once. With period 1000, anchor 5000 and now 7300,
        // 2300 ms have passed; the anchor moves to 7000 and the sleep is 700 ms, so later expiries
        // keep to the same rhythm.
        if (elapsed >= period) {
          item->Expire();
          anchor += (elapsed / period) * period; /* the next period */
          elapsed = now - anchor;
        }
        // With a period of 0 this is skipped and the thread sleeps until it is stopped or the
        // generation changes.
        timeout = period - elapsed;
      }
      // Noted under the control block's mutex, so a change made before the wait below begins is
      // seen by its condition.
      generation = ec->generation;
    }
    std::unique_lock<std::mutex> em(ec->m);
    host_.Wait(em, ec->cv, timeout, [&] { return ec->stop || ec->generation != generation; });
  }
  // The notify is made with gate_ held, so the destructor cannot finish and destroy gateCv_ while
  // it is still in use. This is the thread's last use of the server.
  std::lock_guard<std::mutex> g(gate_);
  --expiryThreads_;
  gateCv_.notify_all();
}

}  // namespace sdb
