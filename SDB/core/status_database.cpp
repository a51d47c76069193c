/*
 * status_database.cpp - the item table of a database, and a session's
 * subscription list.
 */
#include "status_database.h"

#include <algorithm>

namespace sdb {

StatusDatabase::StatusDatabase(SdbServer &server, std::string name) : server_(server), name_(std::move(name)) {}

StatusDatabase::~StatusDatabase() {
  /* Unlink all first: no item may point at one already destroyed. */
  for (auto &kv : items_) {
    kv.second->Unlink();
  }
  items_.clear();
}

StatusItem *StatusDatabase::FindItem(std::string_view name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second.get();
}

StatusItem *StatusDatabase::AddItem(std::string_view name, uint32_t type, uint32_t expiryMs) {
  auto item = std::make_unique<StatusItem>(*this, std::string(name), type, expiryMs);
  StatusItem *raw = item.get();
  items_.emplace(std::string(name), std::move(item));
  return raw;
}

void StatusDatabase::DeleteItem(StatusItem *item) {
  item->Unlink();
  auto it = items_.find(std::string_view(item->Name()));
  if (it != items_.end()) {
    items_.erase(it); /* the item's destructor ends its expiry thread */
  }
}

Subscription *DbSession::FindSubscription(const StatusItem *item) {
  for (Subscription &s : subscribed) {
    if (s.item == item) {
      return &s;
    }
  }
  return nullptr;
}

void DbSession::DropSubscription(const StatusItem *item) {
  subscribed.erase(std::remove_if(subscribed.begin(), subscribed.end(),
                                  [item](const Subscription &s) { return s.item == item; }),
                   subscribed.end());
}

}  // namespace sdb
