/*
 * sdb_server.h - the status database server's state: databases, sessions
 * and the one re-entrant lock, with the procedures 0..17 of the status
 * database interface as methods.
 *
 * The state knows no transport.  Each procedure takes the caller's
 * identity (SdbCaller) from whoever carries the call; the rights rules
 * (closing other users' sessions, the items that carry rights) are
 * applied here.  Events and threads go through the host (sdb_host.h).
 *
 * Every procedure takes the server lock for its whole run, except
 * LockDatabase, which waits for the write lock without it.  Lengths are
 * counts of bytes the caller really holds: the transport refuses
 * negative ones before a procedure runs.
 */
#ifndef SDB_SERVER_H
#define SDB_SERVER_H

#include <stdint.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sdb_host.h"
#include "sdb_types.h"
#include "status_database.h"

namespace sdb {

/* Who makes a call, as the transport knows it. */
struct SdbCaller {
  std::string user;        /* the caller's account (its SID as text)       */
  bool privileged = false; /* an administrator or the local system account */
};

/* Items whose writes carry rights over every client: only privileged
 * callers may create, write, delete or re-type them. */
bool IsProtectedItem(std::string_view itemName);

class SdbServer {
 public:
  /* A server with no databases, pulsing item events named from prefix. */
  SdbServer(SdbHost &host, std::string prefix);
  /* Shuts down, destroys every database and waits for the expiry threads
   * and the lock requests still on their way out. */
  ~SdbServer();
  SdbServer(const SdbServer &) = delete;
  SdbServer &operator=(const SdbServer &) = delete;

  /* Ends every waiting lock request (-1) and refuses new waits. */
  void Shutdown();

  /* 0: creates database name with a first session.  -2 (session 0) when
   * it exists; 14 when memory runs out, nothing left behind. */
  SdbStatus CreateDatabase(const SdbCaller &caller, std::string_view name, uint32_t *session);
  /* 1: another session on an existing database; -3 (session 0) if none. */
  SdbStatus OpenDatabase(const SdbCaller &caller, std::string_view name, uint32_t *session);
  /* 2: closes the session: its subscriptions end, its lock is released,
   * and the database goes with its last session.  -1 unknown session. */
  SdbStatus CloseDatabase(uint32_t session);
  /* 3: closes every session newest first; a caller that is not privileged
   * closes only the sessions it opened itself. */
  SdbStatus CloseAll(const SdbCaller &caller);
  /* 17: CloseAll, always 0. */
  SdbStatus CloseAllQuiet(const SdbCaller &caller);
  /* 4: session and item counts; info all zero on -1. */
  SdbStatus GetDatabaseInfo(uint32_t session, SdbDatabaseInfo *info);
  /* 5: takes the write lock, waiting up to timeoutMs (negative: no limit).
   * -4 not initialised, -5 timed out; the holder's re-lock answers 0.  A
   * wait ends with -1 when its session closes or the server shuts down. */
  SdbStatus LockDatabase(uint32_t session, int32_t timeoutMs);
  /* 6: -6 not locked, -7 locked by another session. */
  SdbStatus UnlockDatabase(uint32_t session);
  /* 7: marks the database initialised and sets its event. */
  SdbStatus SetInitialized(uint32_t session);
  /* 8: -18 exists, -26 type >= 256 (unsigned), 5 protected item for an
   * unprivileged caller; size > 0 writes initial as the first write. */
  SdbStatus CreateItem(const SdbCaller &caller, uint32_t session, std::string_view item, int32_t type,
                       const uint8_t *initial, size_t size, int32_t expiryMs);
  /* 9: -19 unknown item, -5 locked by another session, 5 protected. */
  SdbStatus WriteItem(const SdbCaller &caller, uint32_t session, std::string_view item, const uint8_t *data,
                      size_t len);
  /* 10: Read into buf (size bytes, the rest beyond the value zeroed);
   * needed as StatusItem::Read. */
  SdbStatus ReadItem(uint32_t session, std::string_view item, uint8_t *buf, size_t size, uint32_t *needed);
  /* 11: removes the item from the database, its composites, every
   * session's subscriptions, and ends its expiry thread. */
  SdbStatus DeleteItem(const SdbCaller &caller, uint32_t session, std::string_view item);
  /* 12: WriteItem with the text up to its NUL. */
  SdbStatus WriteItemString(const SdbCaller &caller, uint32_t session, std::string_view item,
                            std::string_view text);
  /* 13: replaces type and expiry; -5 while any session holds the lock,
   * -26 type >= 256. */
  SdbStatus SetItemInfo(const SdbCaller &caller, uint32_t session, std::string_view item,
                        const SdbItemInfo &info);
  /* 14: the item's information (info zero on failure). */
  SdbStatus GetItemInfo(uint32_t session, std::string_view item, SdbItemInfo *info);
  /* 15: one subscription of this session; mask bits other than 1, 2, 4 are
   * ignored, and a mask without any of them is this session's unadvise. */
  SdbStatus AdviseItem(uint32_t session, std::string_view item, int32_t mask);
  /* 16: ends one of this session's own subscriptions of the item (none:
   * nothing happens); 0 either way. */
  SdbStatus UnadviseItem(uint32_t session, std::string_view item);

  /* The host and the event prefix (items pulse through them). */
  SdbHost &Host() const { return host_; }
  const std::string &Prefix() const { return prefix_; }
  /* Pulses the item's event with suffix ("Updated", ...). */
  void PulseItemEvent(const StatusItem &item, const StatusDatabase &db, const char *suffix);
  /* Starts the expiry thread of item; null when none could be started. */
  std::shared_ptr<ExpiryControl> StartExpiry(StatusItem &item);
  /* Number of expiry threads still running (tests). */
  size_t ExpiryThreadCount();

 private:
  using SessionList = std::list<std::unique_ptr<DbSession>>;

  /* The open session with that handle, or null (lock held). */
  DbSession *FindSession(uint32_t handle) const;
  /* Opens a new session on db at the head of the list (lock held). */
  DbSession *AddSession(StatusDatabase *db, const SdbCaller &caller);
  /* The close cascade of one session (lock held). */
  void CloseSession(DbSession *s);
  /* Closes sessions newest first (all, or the caller's own). */
  SdbStatus CloseSessions(const SdbCaller &caller);
  /* Session lookup, then item lookup: -1 / -19, else 0 and *out set.
   * With a changer, an unprivileged caller's change of a protected item
   * is refused with 5 before the item is looked up. */
  SdbStatus Resolve(uint32_t session, std::string_view item, DbSession **s, StatusItem **out,
                    const SdbCaller *changer = nullptr) const;
  /* Wakes every lock waiter so that it looks again. */
  void WakeLockWaiters();
  /* Body of an expiry thread. */
  void ExpiryLoop(std::shared_ptr<ExpiryControl> ec);

  SdbHost &host_;             /* events, threads and waits                  */
  std::string prefix_;        /* object-name prefix of the item events      */
  mutable std::recursive_mutex lock_; /* the server lock                    */
  std::unordered_map<std::string, std::unique_ptr<StatusDatabase>, NameHash, std::equal_to<>> databases_;
  SessionList sessions_;      /* open sessions, newest first                */
  std::unordered_map<uint32_t, SessionList::iterator> byHandle_; /* lookup  */
  std::mt19937 random_;       /* session handles                            */
  uint64_t nextSerial_ = 1;   /* serial of the next session                 */

  std::mutex gate_;           /* guards the fields below                    */
  std::condition_variable gateCv_; /* lock waiters and the thread count     */
  uint64_t gateGeneration_ = 0; /* bumped when a lock may have come free    */
  bool stopping_ = false;     /* Shutdown was called                        */
  size_t expiryThreads_ = 0;  /* expiry threads running                     */
  size_t lockWaiters_ = 0;    /* lock requests that have waited, not yet out */
};

}  // namespace sdb

#endif /* SDB_SERVER_H */
