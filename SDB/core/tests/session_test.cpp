/*
 * session_test.cpp - databases, sessions, the write lock, subscriptions
 * and the rights rules of the status database server.
 */
#include <functional>
#include <future>
#include <set>

#include "fixture.h"

namespace sdb::test {
namespace {

// Covers what clients share on the server: databases that live as long as a session is open, the
// write lock, subscriptions and the rights of different callers. The fixture supplies a server, a
// session s on database "DB" and the callers user and admin; tests open further sessions to play a
// second client. Results are read from status codes, from the information calls and from the
// events and pulses the host records. The lock tests run a waiter on a second thread against a
// virtual clock, so they must know that it is parked before they move time or release the lock.
class SessionTest : public SdbTest {};

TEST_F(SessionTest, DatabaseLivesWithItsSessions) {
  ASSERT_EQ(Create("I", SDB_TYPE_DWORD), SDB_OK);
  // Starts nonzero to show that a failed create or open sets the handle to 0.
  uint32_t again = 99, b = 0;
  EXPECT_EQ(server->CreateDatabase(user, "DB", &again), SDB_DATABASE_EXISTS);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(server->OpenDatabase(user, "db", &again), SDB_NO_DATABASE); /* case counts */
  EXPECT_EQ(again, 0u);
  ASSERT_EQ(server->OpenDatabase(user, "DB", &b), SDB_OK);
  // Opening the same database again gives a separate session with a handle of its own.
  EXPECT_NE(b, s);
  SdbDatabaseInfo info;
  ASSERT_EQ(server->GetDatabaseInfo(s, &info), SDB_OK);
  EXPECT_EQ(info.sessionCount, 2);
  EXPECT_EQ(info.itemCount, 1);
  EXPECT_EQ(info.reserved.wYear | info.reserved.wMilliseconds, 0);
  ASSERT_EQ(server->CloseDatabase(s), SDB_OK);
  EXPECT_EQ(server->CloseDatabase(s), SDB_NO_SESSION);
  EXPECT_EQ(server->GetDatabaseInfo(s, &info), SDB_NO_SESSION);
  // info held 2 sessions from the earlier call, so 0 here shows that a failed query clears the
  // structure.
  EXPECT_EQ(info.sessionCount, 0);
  uint32_t n = 0;
  EXPECT_EQ(server->ReadItem(s, "I", nullptr, 0, &n), SDB_NO_SESSION);
  EXPECT_EQ(server->ReadItem(b, "I", nullptr, 0, &n), SDB_OK); /* survives */
  EXPECT_EQ(host.OpenEvents("DB:Initialized"), 1);
  // b was the last session, so this close ends the database together with its items and its
  // Initialized event.
  ASSERT_EQ(server->CloseDatabase(b), SDB_OK);
  EXPECT_EQ(server->OpenDatabase(user, "DB", &again), SDB_NO_DATABASE);
  EXPECT_EQ(host.OpenEvents("DB:Initialized"), 0);
  ASSERT_EQ(server->CreateDatabase(user, "DB", &b), SDB_OK);
  // A database created again under the same name starts empty.
  EXPECT_EQ(server->ReadItem(b, "I", nullptr, 0, &n), SDB_NO_ITEM); /* items went with it */
}

TEST_F(SessionTest, InitializedEventIsSetOnce) {
  bool set = true;
  ASSERT_EQ(host.OpenEvents("DB:Initialized", &set), 1);
  // The event exists as soon as the database does, but stays unset until SetInitialized is called.
  EXPECT_FALSE(set);
  ASSERT_EQ(server->SetInitialized(s), SDB_OK);
  ASSERT_EQ(server->SetInitialized(s), SDB_OK);
  host.OpenEvents("DB:Initialized", &set);
  EXPECT_TRUE(set);
  EXPECT_EQ(server->SetInitialized(0), SDB_NO_SESSION);
}

TEST_F(SessionTest, UnknownSessionGivesMinusOneEverywhere) {
  ASSERT_EQ(Create("I", SDB_TYPE_DWORD), SDB_OK);
  const uint8_t b[4] = {};
  uint8_t buf[4];
  uint32_t n;
  SdbItemInfo info{};
  SdbDatabaseInfo dbi;
  // XOR with a nonzero constant always gives a value other than s, and s is the only session open
  // here.
  const uint32_t bad = s ^ 0x5a5a5a5a;
  // The arguments are otherwise plausible, so the unknown session is what decides. The last entry
  // creates a protected item as an ordinary user and still expects SDB_NO_SESSION, which fixes the
  // order: the session is checked before the caller's rights.
  const std::function<SdbStatus()> calls[] = {
      [&] { return server->CloseDatabase(bad); },
      [&] { return server->GetDatabaseInfo(bad, &dbi); },
      [&] { return server->LockDatabase(bad, 0); },
      [&] { return server->UnlockDatabase(bad); },
      [&] { return server->SetInitialized(bad); },
      [&] { return server->CreateItem(user, bad, "J", 2, b, 4, 0); },
      [&] { return server->WriteItem(user, bad, "I", b, 4); },
      [&] { return server->ReadItem(bad, "I", buf, 4, &n); },
      [&] { return server->DeleteItem(user, bad, "I"); },
      [&] { return server->WriteItemString(user, bad, "I", "x"); },
      [&] { return server->SetItemInfo(user, bad, "I", info); },
      [&] { return server->GetItemInfo(bad, "I", &info); },
      [&] { return server->AdviseItem(bad, "I", 1); },
      [&] { return server->UnadviseItem(bad, "I"); },
      [&] { return server->CreateItem(user, bad, "AccessControlList", 2, b, 4, 0); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i](), SDB_NO_SESSION);
  }
}

TEST_F(SessionTest, ItemCodes) {
  ASSERT_EQ(Create("I", SDB_TYPE_DWORD), SDB_OK);
  EXPECT_EQ(Create("I", SDB_TYPE_STRING), SDB_ITEM_EXISTS);
  // Type codes above 255 are refused and create nothing, so the name J is still free for type 7,
  // which is accepted although it has no value class.
  EXPECT_EQ(Create("J", 0xFFFFFFFFu), SDB_BAD_TYPE);
  EXPECT_EQ(Create("J", 256), SDB_BAD_TYPE);
  EXPECT_EQ(Create("J", 7), SDB_OK);
  EXPECT_EQ(server->DeleteItem(user, s, "Nope"), SDB_NO_ITEM);
  EXPECT_EQ(server->AdviseItem(s, "Nope", 1), SDB_NO_ITEM);
  EXPECT_EQ(server->UnadviseItem(s, "Nope"), SDB_NO_ITEM);
  EXPECT_EQ(Write("Nope", "x"), SDB_NO_ITEM);
  EXPECT_EQ(Write("i", "x"), SDB_NO_ITEM); /* names are exact */
  SdbItemInfo info{};
  EXPECT_EQ(server->GetItemInfo(s, "Nope", &info), SDB_NO_ITEM);
  ASSERT_EQ(server->DeleteItem(user, s, "I"), SDB_OK);
  EXPECT_EQ(server->DeleteItem(user, s, "I"), SDB_NO_ITEM);
}

TEST_F(SessionTest, HandlesAreNonZeroAndUnique) {
  // Seeded with the fixture's own handle, so the new ones are compared with that one too.
  std::set<uint32_t> seen{s};
  for (int i = 0; i < 2000; ++i) {
    uint32_t h = 0;
    ASSERT_EQ(server->OpenDatabase(user, "DB", &h), SDB_OK);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(seen.insert(h).second);
  }
  // These sessions were opened by user; an administrator's close-all ends them as well.
  ASSERT_EQ(server->CloseAll(admin), SDB_OK);
  for (uint32_t h : seen) {
    // An assertion stops at the first handle still alive, so a failure isn't repeated thousands of
    // times.
    ASSERT_EQ(server->CloseDatabase(h), SDB_NO_SESSION);
  }
}

TEST_F(SessionTest, CloseAllByWhoCalls) {
  // An ordinary caller under a different account, so its sessions must survive a close-all made by
  // user.
  const SdbCaller other{"S-1-5-21-1-2-3-1002", false};
  const SdbCaller system{"S-1-5-18", true};
  uint32_t mine = 0, theirs = 0, theirDb = 0;
  ASSERT_EQ(server->OpenDatabase(user, "DB", &mine), SDB_OK);
  ASSERT_EQ(server->OpenDatabase(other, "DB", &theirs), SDB_OK);
  ASSERT_EQ(server->CreateDatabase(other, "THEIRS", &theirDb), SDB_OK);
  /* An ordinary user's close-all closes only its own sessions. */
  EXPECT_EQ(server->CloseAll(user), SDB_OK);
  SdbDatabaseInfo info;
  EXPECT_EQ(server->GetDatabaseInfo(s, &info), SDB_NO_SESSION);
  EXPECT_EQ(server->GetDatabaseInfo(mine, &info), SDB_NO_SESSION);
  ASSERT_EQ(server->GetDatabaseInfo(theirs, &info), SDB_OK);
  // DB lost both of user's sessions but goes on with the one that other holds.
  EXPECT_EQ(info.sessionCount, 1);
  // user has no session left, and closing nothing still counts as success.
  EXPECT_EQ(server->CloseAllQuiet(user), SDB_OK);
  ASSERT_EQ(server->GetDatabaseInfo(theirDb, &info), SDB_OK);
  /* The local system account's close-all closes every client's. */
  EXPECT_EQ(server->CloseAllQuiet(system), SDB_OK);
  EXPECT_EQ(server->GetDatabaseInfo(theirs, &info), SDB_NO_SESSION);
  // With their last sessions closed, both databases are gone, so even an administrator can't open
  // them.
  EXPECT_EQ(server->OpenDatabase(admin, "THEIRS", &mine), SDB_NO_DATABASE);
  EXPECT_EQ(server->OpenDatabase(admin, "DB", &mine), SDB_NO_DATABASE);
}

/* The items that carry rights over every client are changed only by
 * administrators and the local system account. */
TEST_F(SessionTest, ProtectedItemsRefuseOrdinaryCallers) {
  const uint8_t v[4] = {1, 0, 0, 0};
  SdbItemInfo info{};
  info.type = SDB_TYPE_DWORD;
  for (const char *item : {"AccessControlList", "TerminateManager"}) {
    SCOPED_TRACE(item);
    // Each change is a function of the caller, so the loop below can run the same call once as
    // user and once as admin.
    const std::function<SdbStatus(const SdbCaller &)> changes[] = {
        [&](const SdbCaller &c) { return server->WriteItem(c, s, item, v, 4); },
        [&](const SdbCaller &c) { return server->WriteItemString(c, s, item, "x"); },
        [&](const SdbCaller &c) { return server->SetItemInfo(c, s, item, info); },
    };
    EXPECT_EQ(server->CreateItem(user, s, item, SDB_TYPE_DWORD, v, 4, 0), SDB_ACCESS_DENIED);
    // Succeeds only because the refused attempt before it left no item behind.
    ASSERT_EQ(server->CreateItem(admin, s, item, SDB_TYPE_DWORD, v, 4, 0), SDB_OK);
    for (auto &change : changes) {
      EXPECT_EQ(change(user), SDB_ACCESS_DENIED);
      EXPECT_EQ(change(admin), SDB_OK);
    }
    EXPECT_EQ(server->DeleteItem(user, s, item), SDB_ACCESS_DENIED);
    /* Reading and subscribing stay open to every caller. */
    EXPECT_EQ(Size(item), 4u);
    EXPECT_EQ(server->AdviseItem(s, item, SDB_EVENT_CHANGED), SDB_OK);
    EXPECT_EQ(server->DeleteItem(admin, s, item), SDB_OK);
  }
  /* Every other item is open to every caller; the check is exact. */
  EXPECT_EQ(server->CreateItem(user, s, "accesscontrollist", SDB_TYPE_DWORD, v, 4, 0), SDB_OK);
  EXPECT_EQ(server->WriteItem(user, s, "accesscontrollist", v, 4), SDB_OK);
}

TEST_F(SessionTest, LockCodes) {
  uint32_t b = 0;
  ASSERT_EQ(server->OpenDatabase(user, "DB", &b), SDB_OK);
  ASSERT_EQ(Create("I", SDB_TYPE_DWORD), SDB_OK);
  // Locking needs an initialized database; before SetInitialized even a free lock is refused.
  EXPECT_EQ(server->LockDatabase(s, 0), SDB_NOT_INITIALIZED);
  ASSERT_EQ(server->SetInitialized(s), SDB_OK);
  EXPECT_EQ(server->UnlockDatabase(s), SDB_NOT_LOCKED);
  ASSERT_EQ(server->LockDatabase(s, 0), SDB_OK);
  // A repeated lock by the holder succeeds without being counted, so a single unlock further down
  // releases it.
  EXPECT_EQ(server->LockDatabase(s, 0), SDB_OK); /* holder: no nesting */
  EXPECT_EQ(server->LockDatabase(b, 0), SDB_LOCKED);
  EXPECT_EQ(server->UnlockDatabase(b), SDB_LOCKED_BY_OTHER);
  /* Under the lock: the holder writes, others read, nobody re-types. */
  EXPECT_EQ(Write("I", "\1", s), SDB_OK);
  EXPECT_EQ(Write("I", "\2", b), SDB_LOCKED);
  EXPECT_EQ(server->WriteItemString(user, b, "I", "x"), SDB_LOCKED);
  uint8_t buf[4];
  uint32_t n;
  EXPECT_EQ(server->ReadItem(b, "I", buf, 4, &n), SDB_OK);
  // The value is the holder's 1, which also shows that b's refused write of 2 changed nothing.
  EXPECT_EQ(buf[0], 1);
  SdbItemInfo info = Info("I");
  // A change of type is refused even to the holder, unlike a write of the value.
  EXPECT_EQ(server->SetItemInfo(user, s, "I", info), SDB_LOCKED);
  EXPECT_EQ(server->SetItemInfo(user, b, "I", info), SDB_LOCKED);
  // The lock guards existing items against writes; creating a new one remains possible for another
  // session.
  EXPECT_EQ(server->CreateItem(user, b, "J", SDB_TYPE_DWORD, nullptr, 0, 0), SDB_OK);
  /* One unlock frees it; a close of the holder frees it too. */
  ASSERT_EQ(server->UnlockDatabase(s), SDB_OK);
  EXPECT_EQ(server->UnlockDatabase(s), SDB_NOT_LOCKED);
  ASSERT_EQ(server->LockDatabase(s, 0), SDB_OK);
  // s closes while it holds the lock, and b can then take it without waiting.
  ASSERT_EQ(server->CloseDatabase(s), SDB_OK);
  EXPECT_EQ(server->LockDatabase(b, 0), SDB_OK);
}

/* A lock waiter, on a thread of its own, against the virtual clock. */
class LockWaitTest : public SdbTest {
 protected:
  // Order matters: the database must be initialized before it can be locked. Afterwards s holds
  // the lock and b is the session that has to wait for it.
  void SetUp() override {
    ASSERT_EQ(server->SetInitialized(s), SDB_OK);
    ASSERT_EQ(server->OpenDatabase(user, "DB", &b), SDB_OK);
    ASSERT_EQ(server->LockDatabase(s, 0), SDB_OK);
  }
  /* Starts b's lock request and waits until it is parked. */
  std::future<SdbStatus> StartWaiter(int32_t timeoutMs) {
    // Read before the thread starts; taken later, the count could already include the new wait and
    // Settle would look for one more that never comes.
    const int before = host.waitsEntered;
    // The async policy forces a real thread; a deferred call would not run until get(). A future
    // from std::async also blocks in its destructor until the thread returns, so each test has to
    // end the wait before f goes out of scope.
    auto f = std::async(std::launch::async, [this, timeoutMs] { return server->LockDatabase(b, timeoutMs); });
    // Only a parked waiter has fixed its deadline; if the clock were advanced earlier, the timeout
    // would be counted from the later time.
    EXPECT_TRUE(host.Settle(before));
    return f;
  }
  uint32_t b = 0;
};

TEST_F(LockWaitTest, ReleasedByUnlockWhileOthersProceed) {
  // A long timeout and -1, which waits without limit, must behave alike when the lock is released
  // in time.
  for (int32_t timeout : {10000, -1}) {
    SCOPED_TRACE(timeout);
    auto f = StartWaiter(timeout);
    SdbDatabaseInfo info;
    EXPECT_EQ(server->GetDatabaseInfo(s, &info), SDB_OK); /* the server lock is free */
    // Half of the 10000 ms timeout, so neither waiter may give up yet.
    pl::ClockAdvance(5000);
    // A short wait in real time, to give a wrongly woken thread the chance to finish before the
    // check.
    EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(server->UnlockDatabase(s), SDB_OK);
    EXPECT_EQ(f.get(), SDB_OK);
    // Shows that the lock passed to b: the former holder is now told that someone else has it.
    EXPECT_EQ(server->UnlockDatabase(s), SDB_LOCKED_BY_OTHER);
    // Hands the lock back to s, so the second pass starts from the state SetUp left.
    ASSERT_EQ(server->UnlockDatabase(b), SDB_OK);
    ASSERT_EQ(server->LockDatabase(s, 0), SDB_OK);
  }
}

TEST_F(LockWaitTest, TimesOut) {
  auto f = StartWaiter(3000);
  // Reaching the timeout exactly is enough to end the wait.
  pl::ClockAdvance(3000);
  EXPECT_EQ(f.get(), SDB_LOCKED);
  EXPECT_EQ(server->UnlockDatabase(b), SDB_LOCKED_BY_OTHER); /* holder stays */
}

TEST_F(LockWaitTest, EndsWhenItsSessionCloses) {
  auto f = StartWaiter(-1);
  // The waiting session itself is closed, so the waiter must learn that it is gone instead of
  // getting the lock later.
  ASSERT_EQ(server->CloseDatabase(b), SDB_OK);
  EXPECT_EQ(f.get(), SDB_NO_SESSION);
}

TEST_F(LockWaitTest, EndsAtShutdown) {
  auto f = StartWaiter(-1);
  server->Shutdown();
  EXPECT_EQ(f.get(), SDB_NO_SESSION);
  // Asks for an unlimited wait after shutdown; it has to return at once, or the test would hang
  // here.
  EXPECT_EQ(server->LockDatabase(b, -1), SDB_NO_SESSION); /* no new waits */
}

TEST_F(LockWaitTest, EndsWhenTheServerEnds) {
  auto f = StartWaiter(-1);
  // The waiter is parked inside a method of this very object. StartWaiter has returned by now, so
  // the thread no longer needs the pointer that reset clears.
  server.reset(); /* waits for the waiter to leave */
  EXPECT_EQ(f.get(), SDB_NO_SESSION);
}

class AdviseTest : public SdbTest {
 protected:
  // Subscriptions are left to the tests; b is a second client of the same database.
  void SetUp() override {
    ASSERT_EQ(Create("I", SDB_TYPE_DWORD), SDB_OK);
    ASSERT_EQ(server->OpenDatabase(user, "DB", &b), SDB_OK);
  }
  // Writes a value that differs from the one before and returns the Changed pulses so far, not
  // just those of this write. The counter is static and goes on across tests; it starts at 1
  // because a first write of 0 to a fresh dword would be no change. Only its low byte is used, so
  // the 256th call would write 0.
  int Changes() {
    static int v = 0;
    EXPECT_EQ(Write("I", std::string(4, (char)++v)), SDB_OK);
    return host.Count(Ev("I", "Changed"));
  }
  uint32_t b = 0;
};

TEST_F(AdviseTest, NobodySubscribedPulsesNothing) {
  ASSERT_EQ(Write("I", Bytes("\1\0\0\0")), SDB_OK);
  ASSERT_EQ(server->AdviseItem(s, "I", SDB_EVENT_UPDATED | SDB_EVENT_CHANGED), SDB_OK);
  EXPECT_TRUE(host.Pulses().empty()); /* not told of earlier writes */
  ASSERT_EQ(Write("I", Bytes("\1\0\0\0")), SDB_OK);
  // The value equals the one written before subscribing, so only Updated is pulsed.
  EXPECT_EQ(host.Pulses(), std::vector<std::string>{Ev("I", "Updated")});
}

TEST_F(AdviseTest, CountsPerSession) {
  ASSERT_EQ(server->AdviseItem(s, "I", SDB_EVENT_CHANGED), SDB_OK);
  // A second subscription by the same session is counted, but each change still pulses once.
  ASSERT_EQ(server->AdviseItem(s, "I", SDB_EVENT_CHANGED), SDB_OK);
  EXPECT_EQ(Changes(), 1);
  /* A session that never subscribed cannot end another's subscription. */
  EXPECT_EQ(server->UnadviseItem(b, "I"), SDB_OK);
  EXPECT_EQ(server->UnadviseItem(b, "I"), SDB_OK);
  EXPECT_EQ(Changes(), 2);
  // Ends one of the two subscriptions of s, so the next change is still reported.
  EXPECT_EQ(server->UnadviseItem(s, "I"), SDB_OK);
  EXPECT_EQ(Changes(), 3); /* one of two left */
  EXPECT_EQ(Info("I").flags, (int32_t)SDB_EVENT_CHANGED);
  EXPECT_EQ(server->UnadviseItem(s, "I"), SDB_OK);
  // With the second one ended, the write goes through but the count stays at 3.
  EXPECT_EQ(Changes(), 3);
  /* The mask without Expired stays after the last unadvise; no event. */
  EXPECT_EQ(Info("I").flags, (int32_t)SDB_EVENT_CHANGED);
  EXPECT_EQ(host.Count(Ev("I", "Deserted")), 0);
}

TEST_F(AdviseTest, CloseEndsEverySubscriptionOfTheSession) {
  ASSERT_EQ(server->AdviseItem(b, "I", SDB_EVENT_CHANGED), SDB_OK);
  // b subscribes twice, so its close has to drop the full count and not just one.
  ASSERT_EQ(server->AdviseItem(b, "I", SDB_EVENT_CHANGED), SDB_OK);
  // s asks for Updated only. After b has closed and s has unsubscribed, a Changed pulse could come
  // only from a leftover of b.
  ASSERT_EQ(server->AdviseItem(s, "I", SDB_EVENT_UPDATED), SDB_OK);
  ASSERT_EQ(server->CloseDatabase(b), SDB_OK);
  ASSERT_EQ(server->UnadviseItem(s, "I"), SDB_OK);
  EXPECT_EQ(Changes(), 0); /* no subscription is left */
}

TEST_F(AdviseTest, MaskZeroAndUnknownBits) {
  ASSERT_EQ(server->AdviseItem(s, "I", 0x10 | SDB_EVENT_CHANGED), SDB_OK);
  // 0x17 covers the unknown bit 0x10 and the three lowest bits, so the check shows that the
  // unknown bit was dropped and no other low bit was set.
  EXPECT_EQ(Info("I").flags & 0x17, (int32_t)SDB_EVENT_CHANGED);
  EXPECT_EQ(Changes(), 1);
  // A mask of 0 ends one subscription of this session, as the unchanged count on the next line
  // shows.
  ASSERT_EQ(server->AdviseItem(s, "I", 0), SDB_OK); /* this session's unadvise */
  EXPECT_EQ(Changes(), 1);
  ASSERT_EQ(server->AdviseItem(s, "I", SDB_EVENT_CHANGED), SDB_OK);
  // 0x18 leaves no usable bit and so acts like a mask of 0. b has no subscription to end, and the
  // one of s must survive, which the next count of 2 confirms.
  ASSERT_EQ(server->AdviseItem(b, "I", 0x18), SDB_OK); /* no known bit: b has none to end */
  EXPECT_EQ(Changes(), 2);
}

TEST_F(AdviseTest, DeletedItemLeavesNoSubscription) {
  ASSERT_EQ(server->AdviseItem(b, "I", SDB_EVENT_CHANGED), SDB_OK);
  ASSERT_EQ(server->DeleteItem(user, s, "I"), SDB_OK);
  ASSERT_EQ(Create("I", SDB_TYPE_DWORD), SDB_OK);
  // s subscribes to the new item of the same name. If b's old subscription had survived the
  // delete, the unadvise or close of b below could take this one down with it.
  ASSERT_EQ(server->AdviseItem(s, "I", SDB_EVENT_CHANGED), SDB_OK);
  ASSERT_EQ(server->UnadviseItem(b, "I"), SDB_OK); /* b's old one went with the item */
  ASSERT_EQ(server->CloseDatabase(b), SDB_OK);
  // The subscription of s is intact after b has unsubscribed and closed, so this change is
  // reported once.
  EXPECT_EQ(Changes(), 1);
}

}  // namespace
}  // namespace sdb::test
