/*
 * status_item.cpp - value, byte form, change detection, composites, times,
 * subscriptions and pulses of one status item.
 */
#include "status_item.h"

#include <string.h>

#include <algorithm>

#include "kernel/time.h"
#include "pl/le.h"
#include "sdb_server.h"
#include "status_database.h"

namespace sdb {

namespace {

/* Suffixes of the item events, by event bit. */
struct EventSuffix {
  uint32_t bit;       /* ItemEventMask bit                              */
  const char *suffix; /* event name suffix                              */
};
constexpr EventSuffix kPulsed[] = {
    {SDB_EVENT_UPDATED, "Updated"},
    {SDB_EVENT_CHANGED, "Changed"},
    {SDB_EVENT_EXPIRED, "Expired"},
};
constexpr const char *kDeserted = "Deserted";

/* Width of the scalar classes (0 for the others). */
size_t ScalarWidth(uint32_t type) {
  switch (type) {
    case SDB_TYPE_BYTE: return 1;
    case SDB_TYPE_WORD: return 2;
    case SDB_TYPE_DWORD: return 4;
    default: return 0;
  }
}

/* Separators of a composite's member list. */
bool IsMemberSeparator(char c) { return c == ' ' || c == ',' || c == ';'; }

}  // namespace

void ExpiryControl::Wake() {
  std::lock_guard<std::mutex> g(m);
  ++generation;
  cv.notify_all();
}

void ExpiryControl::Stop() {
  std::lock_guard<std::mutex> g(m);
  stop = true;
  item = nullptr;
  ++generation;
  cv.notify_all();
}

StatusItem::StatusItem(StatusDatabase &db, std::string name, uint32_t type, uint32_t expiryMs)
    : db_(db), name_(std::move(name)), type_(type), expiryMs_(expiryMs) {}

StatusItem::~StatusItem() { StopExpiry(); }

void StatusItem::StopExpiry() {
  if (expiry_) {
    expiry_->Stop();
    expiry_.reset();
  }
}

bool StatusItem::Store(const uint8_t *data, size_t len) {
  if (size_t w = ScalarWidth(type_)) {
    /* A short write is zero-extended; no byte past len is read. */
    uint8_t raw[4] = {0, 0, 0, 0};
    memcpy(raw, data, std::min(len, w));
    const uint32_t v = pl_get32(raw);
    const bool changed = v != scalar_;
    scalar_ = v;
    return changed;
  }
  switch (type_) {
    case SDB_TYPE_STRING: {
      /* The text ends at its first NUL, or at len without one. */
      const void *nul = len ? memchr(data, 0, len) : nullptr;
      const size_t n = nul ? (size_t)((const uint8_t *)nul - data) : len;
      const bool changed = !hasValue_ || bytes_.size() != n || memcmp(bytes_.data(), data, n) != 0;
      bytes_.assign((const char *)data, n);
      hasValue_ = true;
      return changed;
    }
    case SDB_TYPE_FIXED: {
      const bool changed = !hasValue_ || bytes_.size() != len || memcmp(bytes_.data(), data, len) != 0;
      bytes_.assign((const char *)data, len);
      hasValue_ = true;
      return changed;
    }
    case SDB_TYPE_COUNTED: {
      /* Keep what came: a length word claiming more is rewritten to the
       * bytes that follow it, so the value stays a well-formed block. */
      std::string block(4, '\0');
      if (len >= 4) {
        const uint64_t claimed = (uint64_t)pl_get32(data) + 4;
        const size_t total = (size_t)std::min<uint64_t>(claimed, len);
        block.assign((const char *)data, total);
        pl_put32(block.data(), (uint32_t)(total - 4));
      }
      const bool changed = !hasValue_ || block != bytes_;
      bytes_ = std::move(block);
      hasValue_ = true;
      return changed;
    }
    case SDB_TYPE_COMPOSITE: {
      if (!hasMembers_) {
        const void *nul = len ? memchr(data, 0, len) : nullptr;
        const size_t n = nul ? (size_t)((const uint8_t *)nul - data) : len;
        SetMembers(std::string_view((const char *)data, n));
      } else {
        WriteMembers(data, len);
      }
      return false; /* a member's change arrives as its pending bits */
    }
    default:
      return false; /* codes 7..255 hold no value */
  }
}

void StatusItem::SetMembers(std::string_view text) {
  hasMembers_ = true;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsMemberSeparator(text[i])) {
      ++i;
    }
    size_t j = i;
    while (j < text.size() && !IsMemberSeparator(text[j])) {
      ++j;
    }
    if (j > i) {
      StatusItem *m = db_.FindItem(text.substr(i, j - i));
      /* Unknown names are skipped, and so is a member that holds this
       * composite already: a cycle would make size and reads endless. */
      if (m && !m->Contains(this)) {
        members_.push_back(m);
        if (std::find(m->parents_.begin(), m->parents_.end(), this) == m->parents_.end()) {
          m->parents_.push_back(this);
        }
      }
    }
    i = j;
  }
}

bool StatusItem::Contains(const StatusItem *other) const {
  if (this == other) {
    return true;
  }
  for (const StatusItem *m : members_) {
    if (m->Contains(other)) {
      return true;
    }
  }
  return false;
}

void StatusItem::WriteMembers(const uint8_t *data, size_t len) {
  compositeWrite_ = true;
  size_t offset = 0;
  /* Copy: a member's write never changes this list, but stay safe. */
  const std::vector<StatusItem *> members = members_;
  for (StatusItem *m : members) {
    if (offset >= len) {
      break; /* members with no bytes left are not written */
    }
    const size_t size = m->Size();
    size_t avail = len - offset;
    if (m->type_ == SDB_TYPE_FIXED) {
      avail = std::min(avail, size); /* a fixed member keeps its size */
    }
    m->Write(data + offset, avail);
    offset += size;
  }
  compositeWrite_ = false;
}

void StatusItem::Write(const uint8_t *data, size_t len) {
  if (Store(data, len)) {
    pending_ |= SDB_EVENT_CHANGED;
  }
  pending_ |= SDB_EVENT_UPDATED;
  GetLocalTime(&lastWrite_);
  lastWriteTick_ = GetTickCount();
  ++writeCount_;
  if (pending_ & SDB_EVENT_CHANGED) {
    lastChange_ = lastWrite_;
    lastChangeTick_ = lastWriteTick_;
  }
  const std::vector<StatusItem *> parents = parents_;
  for (StatusItem *p : parents) {
    p->pending_ |= pending_;
    p->lastWrite_ = lastWrite_;
    if (pending_ & SDB_EVENT_CHANGED) {
      p->lastChange_ = lastWrite_;
    }
    p->Pulse();
  }
  Pulse();
  if (expiry_) {
    expiry_->Wake(); /* the period starts again from this write */
  }
}

void StatusItem::Pulse() {
  if (compositeWrite_) {
    return; /* the composite pulses once its members are written */
  }
  if (subscribers_ != 0) {
    for (const EventSuffix &e : kPulsed) {
      if ((pending_ & e.bit) && (mask_ & e.bit)) {
        pending_ &= ~e.bit;
        db_.Server().PulseItemEvent(*this, db_, e.suffix);
      }
    }
  }
  pending_ = 0;
}

size_t StatusItem::Size() const {
  if (size_t w = ScalarWidth(type_)) {
    return w;
  }
  switch (type_) {
    case SDB_TYPE_STRING: return hasValue_ ? bytes_.size() + 1 : 0;
    case SDB_TYPE_FIXED:
    case SDB_TYPE_COUNTED: return bytes_.size();
    case SDB_TYPE_COMPOSITE: {
      size_t sum = 0;
      for (const StatusItem *m : members_) {
        sum += m->Size();
      }
      return sum;
    }
    default: return 0;
  }
}

void StatusItem::Emit(uint8_t *dst) const {
  if (size_t w = ScalarWidth(type_)) {
    uint8_t raw[4];
    pl_put32(raw, scalar_);
    memcpy(dst, raw, w);
    return;
  }
  switch (type_) {
    case SDB_TYPE_STRING:
      if (hasValue_) {
        memcpy(dst, bytes_.data(), bytes_.size());
        dst[bytes_.size()] = 0;
      }
      return;
    case SDB_TYPE_FIXED:
    case SDB_TYPE_COUNTED:
      memcpy(dst, bytes_.data(), bytes_.size());
      return;
    case SDB_TYPE_COMPOSITE:
      for (const StatusItem *m : members_) {
        m->Emit(dst);
        dst += m->Size();
      }
      return;
    default:
      return;
  }
}

size_t StatusItem::Read(uint8_t *buf, size_t size) const {
  const size_t full = Size();
  if (size == 0) {
    return full;
  }
  if (size >= full) {
    Emit(buf);
    return full;
  }
  std::vector<uint8_t> form(full);
  Emit(form.data());
  memcpy(buf, form.data(), size);
  if (type_ == SDB_TYPE_COUNTED && size >= 4) {
    pl_put32(buf, (uint32_t)(size - 4)); /* the cut value stays well formed */
  }
  return size;
}

SdbItemInfo StatusItem::GetInfo() const {
  SdbItemInfo info{};
  info.type = (int32_t)type_;
  info.flags = (int32_t)mask_;
  const uint32_t since = GetTickCount() - lastWriteTick_; /* modulo 2^32 */
  if (since > expiryMs_) {
    info.flags |= SDB_FLAG_EXPIRED_NOW;
  }
  info.expiryMs = (int32_t)expiryMs_;
  info.lastWrite = lastWrite_;
  return info;
}

void StatusItem::DropValue() {
  scalar_ = 0;
  bytes_.clear();
  hasValue_ = false;
  DetachMembers();
  hasMembers_ = false;
}

void StatusItem::DetachMembers() {
  for (StatusItem *m : members_) {
    m->parents_.erase(std::remove(m->parents_.begin(), m->parents_.end(), this), m->parents_.end());
  }
  members_.clear();
}

void StatusItem::SetInfo(uint32_t type, uint32_t expiryMs) {
  if (ValueClass(type) != ValueClass(type_)) {
    DropValue();
  }
  type_ = type;
  expiryMs_ = expiryMs;
  if (expiry_) {
    expiry_->Wake(); /* the period may have changed */
  }
}

bool StatusItem::Advise(uint32_t mask) {
  mask_ |= mask;
  bool counted = false;
  if (subscribers_ < kMaxSubscribers) {
    ++subscribers_;
    counted = true;
  }
  if ((mask_ & SDB_EVENT_EXPIRED) && !expiry_) {
    expiry_ = db_.Server().StartExpiry(*this);
  }
  return counted;
}

void StatusItem::Unadvise() {
  if (subscribers_ > 0) {
    --subscribers_;
  }
  if (subscribers_ == 0 && (mask_ & SDB_EVENT_EXPIRED)) {
    mask_ = 0;
    db_.Server().PulseItemEvent(*this, db_, kDeserted);
    StopExpiry();
  }
}

void StatusItem::Expire() {
  pending_ |= SDB_EVENT_EXPIRED;
  Pulse();
}

void StatusItem::Unlink() {
  for (StatusItem *p : parents_) {
    p->members_.erase(std::remove(p->members_.begin(), p->members_.end(), this), p->members_.end());
  }
  parents_.clear();
  DetachMembers();
}

}  // namespace sdb
