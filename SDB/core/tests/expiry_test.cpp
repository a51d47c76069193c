/*
 * expiry_test.cpp - the expiry thread of an item: Expired only after a
 * period without a write and again each further period, woken by writes,
 * ended by desertion, deletion and the end of its database.
 */
#include <chrono>
#include <thread>

#include "fixture.h"

namespace sdb::test {
namespace {

class ExpiryTest : public SdbTest {
 protected:
  /* Waits (real time, bounded) until n expiry threads run. */
  bool ThreadsAre(size_t n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (server->ExpiryThreadCount() == n) {
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }
  /* Runs step and waits until the expiry thread waits again. */
  template <typename F>
  void ThenSettle(F step) {
    const int before = host.waitsEntered;
    step();
    ASSERT_TRUE(host.Settle(before));
  }
  int Expired() { return host.Count(Ev("E", "Expired")); }
};

TEST_F(ExpiryTest, OnlyAfterAPeriodWithoutAWrite) {
  ASSERT_EQ(Create("E", SDB_TYPE_DWORD, "", 5000), SDB_OK);
  ThenSettle([&] { ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_EXPIRED), SDB_OK); });
  pl::ClockAdvance(4000);
  ThenSettle([&] { ASSERT_EQ(Write("E", Bytes("\1\0\0\0")), SDB_OK); });
  pl::ClockAdvance(4000); /* 4 s after the write */
  EXPECT_EQ(Expired(), 0);
  ThenSettle([&] { pl::ClockAdvance(1000); });
  EXPECT_TRUE(host.WaitCount(Ev("E", "Expired"), 1));
  ThenSettle([&] { pl::ClockAdvance(5000); }); /* each further period */
  EXPECT_TRUE(host.WaitCount(Ev("E", "Expired"), 2));
  pl::ClockAdvance(2000);
  ThenSettle([&] { ASSERT_EQ(Write("E", Bytes("\2\0\0\0")), SDB_OK); });
  pl::ClockAdvance(4999);
  EXPECT_EQ(Expired(), 2);
  EXPECT_EQ(host.Count(Ev("E", "Updated")), 0); /* the mask holds only Expired */
}

TEST_F(ExpiryTest, NewPeriodTakesEffect) {
  ASSERT_EQ(Create("E", SDB_TYPE_DWORD, "", 0), SDB_OK);
  ThenSettle([&] { ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_EXPIRED), SDB_OK); });
  pl::ClockAdvance(100000);
  EXPECT_EQ(Expired(), 0); /* period 0: no Expired events */
  SdbItemInfo info{};
  info.type = SDB_TYPE_DWORD;
  info.expiryMs = 1000;
  ThenSettle([&] { ASSERT_EQ(server->SetItemInfo(user, s, "E", info), SDB_OK); });
  EXPECT_TRUE(host.WaitCount(Ev("E", "Expired"), 1)); /* long since the advise */
}

/* Every way an item's last Expired subscription or the item itself ends
 * also ends its thread, whether or not the thread was waiting. */
TEST_F(ExpiryTest, ThreadEndsWithItsSubscriptionOrItem) {
  uint32_t other = 0;
  ASSERT_EQ(server->OpenDatabase(user, "DB", &other), SDB_OK);
  const struct {
    const char *what;
    std::function<void()> end;
    int deserted;
  } cases[] = {
      {"unadvise", [&] { ASSERT_EQ(server->UnadviseItem(s, "E"), SDB_OK); }, 1},
      {"advise with mask 0", [&] { ASSERT_EQ(server->AdviseItem(s, "E", 0), SDB_OK); }, 1},
      {"close of the session", [&] {
         ASSERT_EQ(server->CloseDatabase(s), SDB_OK);
         ASSERT_EQ(server->OpenDatabase(user, "DB", &s), SDB_OK);
       }, 1},
      {"deletion of the item", [&] { ASSERT_EQ(server->DeleteItem(user, s, "E"), SDB_OK); }, 0},
      {"end of the database", [&] {
         ASSERT_EQ(server->CloseDatabase(other), SDB_OK);
         ASSERT_EQ(server->CloseDatabase(s), SDB_OK);
         ASSERT_EQ(server->CreateDatabase(user, "DB", &s), SDB_OK);
         ASSERT_EQ(server->OpenDatabase(user, "DB", &other), SDB_OK);
       }, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    server->DeleteItem(user, s, "E");
    ASSERT_EQ(Create("E", SDB_TYPE_DWORD, "", 5000), SDB_OK);
    ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_EXPIRED), SDB_OK);
    ASSERT_TRUE(ThreadsAre(1));
    c.end();
    EXPECT_TRUE(ThreadsAre(0));
    EXPECT_EQ(host.Count(Ev("E", "Deserted")), c.deserted);
    pl::ClockAdvance(10000);
    EXPECT_EQ(Expired(), 0);
  }
  /* A later Expired advise starts a new thread. */
  ASSERT_EQ(Create("E", SDB_TYPE_DWORD, "", 5000), SDB_OK);
  ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_EXPIRED | SDB_EVENT_UPDATED), SDB_OK);
  EXPECT_TRUE(ThreadsAre(1));
  EXPECT_EQ(host.threadsStarted, 6);
}

TEST_F(ExpiryTest, DesertionOnlyWithTheLastSubscription) {
  uint32_t b = 0;
  ASSERT_EQ(server->OpenDatabase(user, "DB", &b), SDB_OK);
  ASSERT_EQ(Create("E", SDB_TYPE_DWORD, "", 5000), SDB_OK);
  ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_EXPIRED), SDB_OK);
  ASSERT_EQ(server->AdviseItem(b, "E", SDB_EVENT_CHANGED), SDB_OK);
  ASSERT_EQ(server->UnadviseItem(s, "E"), SDB_OK);
  EXPECT_EQ(host.Count(Ev("E", "Deserted")), 0);
  EXPECT_EQ(server->ExpiryThreadCount(), 1u);
  ASSERT_EQ(server->UnadviseItem(b, "E"), SDB_OK);
  EXPECT_EQ(host.Count(Ev("E", "Deserted")), 1);
  EXPECT_TRUE(ThreadsAre(0));
  EXPECT_EQ(Info("E").flags & SDB_EVENT_ALL, 0); /* the mask is cleared */
}

TEST_F(ExpiryTest, ServerEndWaitsForTheThreads) {
  ASSERT_EQ(Create("E", SDB_TYPE_DWORD, "", 5000), SDB_OK);
  ASSERT_EQ(server->AdviseItem(s, "E", SDB_EVENT_EXPIRED), SDB_OK);
  ASSERT_TRUE(ThreadsAre(1));
  server.reset(); /* returns only once the thread has ended */
  EXPECT_EQ(host.Count(Ev("E", "Deserted")), 0);
}

}  // namespace
}  // namespace sdb::test
