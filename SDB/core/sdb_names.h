/*
 * sdb_names.h - every name of the status database service, derived from
 * its object-name prefix.
 *
 * One build of the server differs from another only by its prefix (and
 * the interface identity and file name, sdb_build.h); the service, its
 * mutex, endpoint and events are all named from the prefix here and
 * nowhere else.
 */
#ifndef SDB_NAMES_H
#define SDB_NAMES_H

#include <string>
#include <string_view>

namespace sdb {

/* The names of one build. */
struct SdbNames {
  std::string prefix;         /* the object-name prefix itself              */
  std::string serviceName;    /* prefix + "SDB"                             */
  std::string displayName;    /* prefix + " Printer Status Database"        */
  std::string loadOrderGroup; /* prefix + " Printing Service"               */
  std::string mutexName;      /* prefix + "SDB_BASE": single instance       */
  std::string endpoint;       /* prefix + "SDB_RPC": ncalrpc endpoint       */
  std::string startEvent;     /* "Global\" + prefix + "SDB:START_STATUS"    */
};

/* Derives every name from prefix (any text, used as given). */
SdbNames DeriveNames(std::string_view prefix);

/* The name of an item's event: prefix ":" database ":" item ":" suffix,
 * suffix being "Updated", "Changed", "Expired" or "Deserted". */
std::string ItemEventName(std::string_view prefix, std::string_view database, std::string_view item,
                          std::string_view suffix);

/* The database's initialised event: database + ":Initialized" (no prefix). */
std::string InitializedEventName(std::string_view database);

}  // namespace sdb

#endif /* SDB_NAMES_H */
