/*
 * names_test.cpp - every service name derives from the prefix, for the
 * clients' build and the other build alike.
 */
#include <gtest/gtest.h>

#include "sdb_build.h"
#include "sdb_names.h"

namespace {

// Checks that the service, display, group, mutex, endpoint and event names follow from one prefix,
// by running DeriveNames and ItemEventName over a table with a row for each of two prefixes. A
// second test pins the build macros to the values of the default build.
struct NameCase {
  const char *prefix, *service, *display, *group, *mutex, *endpoint, *startEvent, *itemEvent;
};

const NameCase kCases[] = {
    {"QVSVJP", "QVSVJPSDB", "QVSVJP Printer Status Database", "QVSVJP Printing Service", "QVSVJPSDB_BASE",
     "QVSVJPSDB_RPC", "Global\\QVSVJPSDB:START_STATUS", "QVSVJP:DB:Item:Changed"},
    {"KDSVJP", "KDSVJPSDB", "KDSVJP Printer Status Database", "KDSVJP Printing Service", "KDSVJPSDB_BASE",
     "KDSVJPSDB_RPC", "Global\\KDSVJPSDB:START_STATUS", "KDSVJP:DB:Item:Changed"},
};

TEST(SdbNames, DerivedFromEitherPrefix) {
  for (const NameCase &c : kCases) {
    SCOPED_TRACE(c.prefix);
    const sdb::SdbNames n = sdb::DeriveNames(c.prefix);
    EXPECT_EQ(n.prefix, c.prefix);
    EXPECT_EQ(n.serviceName, c.service);
    EXPECT_EQ(n.displayName, c.display);
    EXPECT_EQ(n.loadOrderGroup, c.group);
    EXPECT_EQ(n.mutexName, c.mutex);
    EXPECT_EQ(n.endpoint, c.endpoint);
    EXPECT_EQ(n.startEvent, c.startEvent);
    EXPECT_EQ(sdb::ItemEventName(c.prefix, "DB", "Item", "Changed"), c.itemEvent);
  }
  // This name is built from the database name alone and carries no prefix.
  EXPECT_EQ(sdb::InitializedEventName("DB"), "DB:Initialized");
}

TEST(SdbNames, DefaultBuildIsTheClients) {
  // The string macros are compared by content; EXPECT_EQ on two literals would compare their
  // addresses.
  EXPECT_STREQ(SDB_BUILD_PREFIX, "QVSVJP");
  EXPECT_STREQ(SDB_BUILD_INTERFACE_UUID, "c16f80c6-6f35-4e0a-878d-aaba958c2fdc");
  EXPECT_EQ(SDB_BUILD_INTERFACE_VERSION_MAJOR, 1);
  EXPECT_EQ(SDB_BUILD_INTERFACE_VERSION_MINOR, 0);
  EXPECT_STREQ(SDB_BUILD_FILE_NAME, "PSTATDB");
  EXPECT_STREQ(SDB_BUILD_SUITE_KEY, "SOFTWARE\\Orvanex\\Statvane-JP");
}

}  // namespace
