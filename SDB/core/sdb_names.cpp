/*
 * sdb_names.cpp - derivation of the service's names from its prefix.
 */
#include "sdb_names.h"

namespace sdb {

// Builds each name by joining the prefix to fixed text, so a client and a server given the same
// prefix arrive at the same endpoint.
SdbNames DeriveNames(std::string_view prefix) {
  std::string p(prefix);
  SdbNames n;
  n.prefix = p;
  n.serviceName = p + "SDB";
  n.displayName = p + " Printer Status Database";
  n.loadOrderGroup = p + " Printing Service";
  n.mutexName = p + "SDB_BASE";
  n.endpoint = p + "SDB_RPC";
  // "Global\\" makes the event visible across Windows sessions.
  n.startEvent = "Global\\" + p + "SDB:START_STATUS";
  return n;
}

std::string ItemEventName(std::string_view prefix, std::string_view database, std::string_view item,
                          std::string_view suffix) {
  std::string s;
  // The 3 is for the colons: "AB", "D", "I", "S" give "AB:D:I:S", 5 + 3 characters.
  s.reserve(prefix.size() + database.size() + item.size() + suffix.size() + 3);
  s.append(prefix).append(1, ':').append(database).append(1, ':').append(item).append(1, ':').append(suffix);
  return s;
}

// Unlike ItemEventName, this adds no prefix: "D" gives "D:Initialized".
std::string InitializedEventName(std::string_view database) {
  return std::string(database) + ":Initialized";
}

}  // namespace sdb
