/*
 * status_database.h - a named database of status items, and the sessions
 * through which clients reach it.
 *
 * A database lives exactly as long as some session is open on it; the
 * server (sdb_server.h) creates and destroys both, under its lock.
 */
#ifndef SDB_STATUS_DATABASE_H
#define SDB_STATUS_DATABASE_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "status_item.h"

namespace sdb {

class SdbServer;
struct DbSession;

/* Hash of names that also finds a string_view key without a copy. */
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class StatusDatabase {
 public:
  /* An empty database, not initialised, unlocked; the server creates its
   * initialised event and stores the token in initializedEvent. */
  StatusDatabase(SdbServer &server, std::string name);
  /* Destroys every item (links first, so none points at another). */
  ~StatusDatabase();
  StatusDatabase(const StatusDatabase &) = delete;
  StatusDatabase &operator=(const StatusDatabase &) = delete;

  const std::string &Name() const { return name_; }
  SdbServer &Server() const { return server_; }

  /* The item of that exact name, or null. */
  StatusItem *FindItem(std::string_view name) const;
  /* Adds a new item (the caller checked that the name is free). */
  StatusItem *AddItem(std::string_view name, uint32_t type, uint32_t expiryMs);
  /* Unlinks and destroys the item (sessions drop it first). */
  void DeleteItem(StatusItem *item);
  size_t ItemCount() const { return items_.size(); }

  bool initialized = false;       /* SdbSetInitialized was called           */
  DbSession *lockOwner = nullptr; /* the session holding the write lock     */
  uint32_t sessionCount = 0;      /* open sessions on this database         */
  uintptr_t initializedEvent = 0; /* host token of "<name>:Initialized"     */

 private:
  SdbServer &server_; /* the server that owns the database                  */
  std::string name_;  /* exact name                                         */
  std::unordered_map<std::string, std::unique_ptr<StatusItem>, NameHash, std::equal_to<>> items_;
};

/* One session's subscriptions to one item: how many advises it made. */
struct Subscription {
  StatusItem *item; /* the advised item                                     */
  uint32_t count;   /* this session's counted advises of it                 */
};

/* A client's session on one database. */
struct DbSession {
  uint32_t handle = 0;        /* given to the client: non-zero, unique      */
  uint64_t serial = 0;        /* server-wide serial: tells reused handles apart */
  StatusDatabase *db = nullptr; /* the database of the session              */
  std::string owner;          /* identity of the caller that opened it      */
  std::vector<Subscription> subscribed; /* advised items, newest first      */

  /* This session's entry for item, or null. */
  Subscription *FindSubscription(const StatusItem *item);
  /* Removes the entry for item, if any. */
  void DropSubscription(const StatusItem *item);
};

}  // namespace sdb

#endif /* SDB_STATUS_DATABASE_H */
