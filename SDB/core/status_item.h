/*
 * status_item.h - one named, typed status item of a database: its value
 * and byte form, change detection, composites, times, subscriptions and
 * event pulses.
 *
 * Every operation runs with the server lock held (sdb_server.h); the item
 * itself takes no lock.  Pulses and expiry threads go through the server,
 * which owns the host (sdb_host.h).
 */
#ifndef SDB_STATUS_ITEM_H
#define SDB_STATUS_ITEM_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdb_types.h"

namespace sdb {

class StatusDatabase;
class StatusItem;

/* The link between an item and its expiry thread.  The thread owns one
 * reference and the item the other, so the thread can learn that its item
 * is gone without touching it: `item` is valid only while `stop` is false,
 * and both are read under the server lock.  `m` and `cv` wake the thread
 * out of its wait; generation counts the wake-ups. */
struct ExpiryControl {
  std::mutex m;               /* guards generation and the wait on cv      */
  std::condition_variable cv; /* notified on every change of generation    */
  uint64_t generation = 0;    /* bumped by Wake and Stop                   */
  bool stop = false;          /* the thread must end (server lock and m)   */
  StatusItem *item = nullptr; /* the item; valid while stop is false       */

  /* Wakes the thread so that it looks at its item again. */
  void Wake();
  /* Tells the thread to end without touching the item again. */
  void Stop();
};

class StatusItem {
 public:
  /* A new item of the database with type and expiry period, no value. */
  StatusItem(StatusDatabase &db, std::string name, uint32_t type, uint32_t expiryMs);
  /* Ends the expiry thread; the database unlinks the item first. */
  ~StatusItem();
  StatusItem(const StatusItem &) = delete;
  StatusItem &operator=(const StatusItem &) = delete;

  const std::string &Name() const { return name_; }
  uint32_t Type() const { return type_; }
  uint32_t ExpiryMs() const { return expiryMs_; }
  /* Tick count of the last write, and how many writes there were. */
  uint32_t LastWriteTick() const { return lastWriteTick_; }
  uint64_t WriteCount() const { return writeCount_; }

  /* Writes len bytes of data (never reads past them): stores them by the
   * item's class, marks the item updated (and changed when the value
   * differs), takes the times, tells its composites and pulses. */
  void Write(const uint8_t *data, size_t len);
  /* Size of the byte form: 1, 2, 4; text + NUL; the block; the members'
   * sum; 0 for a value never written and for codes 7..255. */
  size_t Size() const;
  /* Copies the byte form into buf, at most size bytes, and answers the
   * bytes that the value occupies there: Size() when size is 0 or large
   * enough (nothing copied for 0), else size (the first size bytes, and a
   * counted value's length word rewritten to size - 4 when size >= 4). */
  size_t Read(uint8_t *buf, size_t size) const;
  /* Type, subscription mask (+8 when the time since the last write
   * exceeds expiryMs, tick arithmetic modulo 2^32), expiry, last write. */
  SdbItemInfo GetInfo() const;
  /* Replaces type and expiry period.  A type of another value class drops
   * the value and, for a composite, its member links. */
  void SetInfo(uint32_t type, uint32_t expiryMs);
  /* One subscription with mask (bits 1, 2, 4; the caller strips others,
   * mask is not 0).  Answers false when the count stood at 65535 and the
   * subscription was not counted.  Starts the expiry thread on Expired. */
  bool Advise(uint32_t mask);
  /* Ends one subscription.  The last one ends an Expired subscription:
   * the mask is cleared, "Deserted" pulsed and the expiry thread ended. */
  void Unadvise();
  /* Expiry thread: marks the item expired and pulses. */
  void Expire();
  /* Removes every link to and from other items (members, parents). */
  void Unlink();

 private:
  /* Value classes: SetInfo keeps the value within one class. */
  static uint32_t ValueClass(uint32_t type) { return type <= SDB_TYPE_COMPOSITE ? type : SDB_TYPE_LIMIT; }
  /* Step 1 of Write: stores the value; answers whether it changed. */
  bool Store(const uint8_t *data, size_t len);
  /* Sets a composite's member list from the text of names. */
  void SetMembers(std::string_view text);
  /* The composite data write: each member takes the bytes that remain. */
  void WriteMembers(const uint8_t *data, size_t len);
  /* True when this item is `other` or lists it, directly or deeper. */
  bool Contains(const StatusItem *other) const;
  /* Writes the byte form (Size() bytes) at dst. */
  void Emit(uint8_t *dst) const;
  /* Pulses the pending events that subscribers asked for, then clears. */
  void Pulse();
  /* Drops the value (SetInfo to another class). */
  void DropValue();
  /* Empties a composite's member list and the members' links back. */
  void DetachMembers();
  /* Ends the expiry thread, if one runs. */
  void StopExpiry();

  StatusDatabase &db_;                 /* the database; names the events     */
  std::string name_;                   /* unique in the database, exact      */
  uint32_t type_;                      /* StatusValueType 0..255             */
  uint32_t scalar_ = 0;                /* byte, 16- and 32-bit values        */
  std::string bytes_;                  /* text (no NUL), or the binary block */
  bool hasValue_ = false;              /* a text or block has been stored    */
  bool hasMembers_ = false;            /* a composite's member list is set   */
  std::vector<StatusItem *> members_;  /* a composite's members, in order    */
  std::vector<StatusItem *> parents_;  /* composites listing this item, once */
  uint32_t pending_ = 0;               /* event bits since the last pulse    */
  bool compositeWrite_ = false;        /* holds back pulses while members write */
  uint32_t subscribers_ = 0;           /* subscriptions, at most 65535       */
  uint32_t mask_ = 0;                  /* OR of the subscriptions' masks     */
  uint32_t expiryMs_;                  /* expiry period                      */
  SYSTEMTIME lastWrite_{};             /* local time of the last write       */
  SYSTEMTIME lastChange_{};            /* local time of the last change      */
  uint32_t lastWriteTick_ = 0;         /* tick count of the last write       */
  uint32_t lastChangeTick_ = 0;        /* tick count of the last change      */
  uint64_t writeCount_ = 0;            /* writes so far (the expiry thread)  */
  std::shared_ptr<ExpiryControl> expiry_; /* the expiry thread, or null      */
};

/* Most subscriptions one item counts. */
constexpr uint32_t kMaxSubscribers = 65535;

}  // namespace sdb

#endif /* SDB_STATUS_ITEM_H */
