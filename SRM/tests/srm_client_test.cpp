/*
 * srm_client_test.cpp - the database client's wrappers against the real
 * server: RPC failures as results, the null-buffer and null-initial rules,
 * whole reads, and RegSetValueHKLM through the server's allow-list.
 */
#include "unit_support.h"

#include "sdb_client.h"

namespace {

using namespace srm;
using srm::test::SrmServerTest;

TEST(SrmClient, NoServerGivesTheRpcStatusAndLeavesOutputs) {
  ClientBind();
  ULONG_PTR session = 0x1234;
  EXPECT_EQ(DbOpenDatabase("QVSVJPSRM_DB", &session), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(session, 0x1234u);
  EXPECT_EQ(DbCreateDatabase("QVSVJPSRM_DB", &session), RPC_S_SERVER_UNAVAILABLE);
  LONG needed = 7;
  EXPECT_EQ(DbReadItem(1, "X", nullptr, 99, &needed), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(needed, 0); /* the size question clears it before the call */
  EXPECT_EQ(RegSetValueHKLM(SDB_BUILD_SUITE_KEY "\\PSP", "PSPAutoRun", REG_DWORD,
                            reinterpret_cast<const BYTE *>("\1\0\0\0"), 4),
            RPC_S_SERVER_UNAVAILABLE);
  ClientUnbind();
}

TEST_F(SrmServerTest, ClientNullBufferAndNullInitial) {
  ULONG_PTR s = 0;
  ASSERT_EQ(DbCreateDatabase("T", &s), SDB_OK);
  ASSERT_EQ(DbSetInitialized(s), SDB_OK);
  /* A null initial value creates the item without one, whatever the size. */
  ASSERT_EQ(DbCreateItem(s, "Blank", SDB_TYPE_FIXED, 8, 0, nullptr), SDB_OK);
  LONG needed = -1;
  EXPECT_EQ(DbReadItem(s, "Blank", nullptr, 8, &needed), SDB_OK);
  EXPECT_EQ(needed, 0);
  /* A null buffer with any size is a size question. */
  const BYTE v[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(DbCreateItem(s, "Twelve", SDB_TYPE_FIXED, 12, 0, v), SDB_OK);
  EXPECT_EQ(DbReadItem(s, "Twelve", nullptr, 3, &needed), SDB_OK);
  EXPECT_EQ(needed, 12);
  std::vector<BYTE> whole;
  EXPECT_EQ(DbReadWhole(s, "Twelve", &whole), SDB_OK);
  EXPECT_EQ(whole, std::vector<BYTE>(v, v + 12));
  EXPECT_EQ(DbReadWhole(s, "Missing", &whole), SDB_NO_ITEM);
  EXPECT_TRUE(whole.empty());
  SdbDatabaseInfo info{};
  EXPECT_EQ(DbGetDatabaseInfo(s, &info), SDB_OK);
  EXPECT_EQ(info.sessionCount, 1);
  EXPECT_EQ(DbCloseDatabase(s), SDB_OK);
}

TEST_F(SrmServerTest, RegSetValueHklmGoesThroughTheServer) {
  const BYTE one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueHKLM(SDB_BUILD_SUITE_KEY "\\PSP", "PSPAutoRun", REG_DWORD, one, 4), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueHKLM("SOFTWARE\\Elsewhere", "X", REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SDB_BUILD_SUITE_KEY "\\PSP", 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
  DWORD v = 0, n = 4;
  EXPECT_EQ(RegQueryValueExA(k, "PSPAutoRun", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &n), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  RegCloseKey(k);
}

}  // namespace
