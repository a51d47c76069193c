/*
 * srm_records_test.cpp - what the request manager reads from bytes other
 * processes wrote (NotifyMsg, RequestMsg, ReqResult), walked within those
 * bytes; and, against the real server, the two waits that must not lose
 * what another process does while nobody waits: the wait for RWResult
 * (a write whose pulse reached nobody) and a hand-over that finds the
 * RequestMsg slot taken.
 */
#include <atomic>
#include <functional>
#include <thread>

#include "pl/clock.h"
#include "srm_async.h"
#include "srm_dispatch.h"
#include "srm_open.h"
#include "srm_request.h"
#include "unit_support.h"

namespace {

using namespace srm;

std::vector<BYTE> Entry(DWORD id, ULONGLONG window, UINT message, const char *item) {
  std::vector<BYTE> e(sizeof(NotifyMsgEntry), 0);
  pl_put32(e.data(), id);
  pl_put64(e.data() + 16, window);
  pl_put32(e.data() + 24, message);
  std::memcpy(e.data() + 28, item, std::min<size_t>(std::strlen(item), 36));
  return e;
}

TEST(SrmRecords, ListsAreReadWithinTheirBytes) {
  std::vector<BYTE> list = srm::test::Dword(5); /* five said, two there */
  for (const auto &e : {Entry(1, 0x100000002ull, 0x401, "PrinterStatus"), Entry(0, 7, 0x402, "CurrentStatus")}) {
    list.insert(list.end(), e.begin(), e.end());
  }
  list.push_back(0xEE); /* part of a third */
  const std::vector<NotifyMsgEntry> entries = ParseNotifyMsg(list);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, 1u);
  EXPECT_EQ(entries[0].window, 0x100000002ull) << "64 bits on every tree";
  EXPECT_EQ(entries[0].message, 0x401u);
  EXPECT_STREQ(entries[1].item, "CurrentStatus");
  const std::vector<BYTE> again = NotifyMsgPayload(entries);
  EXPECT_EQ(again.size(), 4 + 2 * sizeof(NotifyMsgEntry));
  EXPECT_EQ(pl_get32(again.data()), 2u) << "written back with its true count";
  EXPECT_TRUE(ParseNotifyMsg({1, 0, 0}).empty()) << "no count";
  std::vector<BYTE> results = srm::test::Dword(0x40000000);
  for (DWORD v : {1u, 0xFFFFFFDAu, 2u}) {
    const std::vector<BYTE> b = srm::test::Dword(v);
    results.insert(results.end(), b.begin(), b.end());
  }
  const std::vector<ReqResultPair> pairs = ParseReqResult(results);
  ASSERT_EQ(pairs.size(), 1u) << "one whole pair";
  EXPECT_EQ(pairs[0].requestId, 1u);
  EXPECT_EQ(pairs[0].result, -38);
}

TEST(SrmRecords, OnlyAReadCompletedByMessageForThisDatabaseIsServed) {
  RequestMsgRecord good{};
  good.flags = SRM_REQ_READ | SRM_REQ_BY_MESSAGE;
  good.message = WM_USER + 4;
  std::strcpy(good.item, "PageCount");
  std::strcpy(good.database, "QVSVJPSRM_DB1");
  std::strcpy(good.printer, "P");
  struct Case {
    const char *what;
    void (*spoil)(RequestMsgRecord *);
  };
  const Case cases[] = {
      {"a write", [](RequestMsgRecord *r) { r->flags = SRM_REQ_WRITE | SRM_REQ_BY_MESSAGE; }},
      {"by event", [](RequestMsgRecord *r) { r->flags = SRM_REQ_READ | SRM_REQ_BY_EVENT; }},
      {"more flags", [](RequestMsgRecord *r) { r->flags |= 0x80000000u; }},
      {"an item without its end", [](RequestMsgRecord *r) { std::memset(r->item, 'I', sizeof r->item); }},
      {"a database without its end", [](RequestMsgRecord *r) { std::memset(r->database, 'D', sizeof r->database); }},
      {"a printer without its end", [](RequestMsgRecord *r) { std::memset(r->printer, 'P', sizeof r->printer); }},
      {"another database", [](RequestMsgRecord *r) { std::strcpy(r->database, "QVSVJPSRM_DB10"); }},
      {"a message below WM_USER", [](RequestMsgRecord *r) { r->message = WM_USER - 1; }},
      {"a message above 0xBFFF", [](RequestMsgRecord *r) { r->message = 0xC000; }},
  };
  EXPECT_TRUE(HandedOverRecordValid(good, "QVSVJPSRM_DB1"));
  for (const Case &c : cases) {
    RequestMsgRecord r = good;
    c.spoil(&r);
    EXPECT_FALSE(HandedOverRecordValid(r, "QVSVJPSRM_DB1")) << c.what;
  }
}

class SrmWaits : public srm::test::SrmServerTest {};

/* An owner that runs, as a client sees it: a watcher in the shared
 * kinds, the owner mutex of QVSVJPSRM_DB1 held by another thread until
 * Leave. */
class RunningOwner {
 public:
  RunningOwner() {
    AddSharedBits(KindBit(SRM_KIND_WATCHER));
    thread_ = std::thread([this] {
      HANDLE mutex = CreateMutexA(nullptr, TRUE, ObjectName("QVSVJPSRM:Owner:QVSVJPSRM_DB1").c_str());
      held_ = true;
      WaitForSingleObject(release_, INFINITE);
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    while (!held_) {
      std::this_thread::yield();
    }
  }
  void Leave() {
    if (thread_.joinable()) {
      SetEvent(release_);
      thread_.join();
    }
  }
  ~RunningOwner() {
    Leave();
    CloseHandle(release_);
  }

 private:
  HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> held_{false};
  std::thread thread_;
};

TEST_F(SrmWaits, AResultWrittenWhileNobodyWaitedIsFound) {
  SrmManager *m = Open();
  RwResultWait wait;
  ASSERT_EQ(wait.Begin(m->session, m->database), 0);
  /* Its pulse reaches nobody: this thread is not waiting yet. */
  ASSERT_EQ(WriteDwordItem(m->session, kRwResultItem, 17), SDB_OK);
  LONG result = 0;
  EXPECT_TRUE(wait.Wait(kRwResultTimeoutMs, &result));
  EXPECT_EQ(result, 17);
}

TEST_F(SrmWaits, AResultThatNeverComesEndsTheWaitAtItsBound) {
  SrmManager *m = Open();
  pl::ClockSetVirtual(true);
  std::atomic<bool> done{false};
  bool written = true;
  std::thread t([&] {
    RwResultWait wait;
    LONG result = 0;
    written = wait.Begin(m->session, m->database) == 0 && wait.Wait(kRwResultTimeoutMs, &result);
    done = true;
  });
  while (!done) {
    if (!pl::ClockAdvanceToNextDeadline()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  t.join();
  EXPECT_FALSE(written);
  EXPECT_GE(pl::ClockNowMs(), kRwResultTimeoutMs);
  pl::ClockSetVirtual(false);
}

TEST_F(SrmWaits, AHandOverWaitsForTheSlotAndGivesUpAfterFiveSeconds) {
  SrmManager *m = Open();
  m->reqMutex = CreateMutexA(nullptr, FALSE, nullptr);
  RunningOwner owner;
  ASSERT_TRUE(OwnerAlive("QVSVJPSRM_DB1"));
  RequestMsgRecord waiting{};
  waiting.flags = SRM_REQ_READ | SRM_REQ_BY_MESSAGE;
  ASSERT_EQ(DbWriteItem(m->session, kRequestMsgItem, reinterpret_cast<const BYTE *>(&waiting), sizeof waiting), SDB_OK);
  RequestMsgRecord mine = waiting;
  std::strcpy(mine.item, "PageCount");
  mine.session = 0x77;
  mine.doneEvent = 0x99;
  auto handOver = [&](bool emptyOnTheWay) {
    pl::ClockSetVirtual(true);
    std::atomic<bool> done{false};
    LONG rc = 1;
    std::thread t([&] {
      MutexHold req(m->reqMutex, kReqMutexTimeoutMs);
      rc = HandOverRequest(m, mine, &req);
      done = true;
    });
    bool emptied = false;
    while (!done) {
      if (emptyOnTheWay && !emptied && pl::ClockWaitParkedUntil(pl::ClockNowMs() + 100, 0)) {
        /* The owner takes the waiting record while the hand-over waits. */
        const std::vector<BYTE> zeros(sizeof(RequestMsgRecord), 0);
        DbWriteItem(m->session, kRequestMsgItem, zeros.data(), static_cast<LONG>(zeros.size()));
        emptied = true;
      }
      if (!pl::ClockAdvanceToNextDeadline()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    t.join();
    const uint64_t spent = pl::ClockNowMs();
    pl::ClockSetVirtual(false);
    return std::make_pair(rc, spent);
  };
  const auto [full, spentFull] = handOver(false);
  EXPECT_EQ(full, -38) << "the slot never came free";
  EXPECT_GE(spentFull, 5000u);
  const auto [freed, spentFreed] = handOver(true);
  EXPECT_EQ(freed, 0);
  EXPECT_LT(spentFreed, 5000u);
  BYTE stored[sizeof(RequestMsgRecord)] = {};
  LONG got = 0;
  ASSERT_EQ(DbReadItem(m->session, kRequestMsgItem, stored, sizeof stored, &got), SDB_OK);
  const auto *r = reinterpret_cast<const RequestMsgRecord *>(stored);
  EXPECT_STREQ(r->item, "PageCount");
  EXPECT_EQ(r->session, 0u) << "nothing of this process is handed over";
  EXPECT_EQ(r->doneEvent, 0u);
  owner.Leave();
  EXPECT_FALSE(OwnerAlive("QVSVJPSRM_DB1")) << "the owner is gone";
  EXPECT_EQ(HandOverRequest(m, mine, nullptr), -49);
  CloseHandle(m->reqMutex);
  m->reqMutex = nullptr;
}

TEST_F(SrmWaits, EveryHandOverWakesTheOwnerThoughNobodyWaitsThen) {
  /* The items' events are pulsed: a hand-over written while the owner is
   * between its last look and its wait would reach nobody.  The owner's
   * own event (auto reset) stays set until the owner waits. */
  SrmManager *m = Open();
  m->reqMutex = CreateMutexA(nullptr, FALSE, nullptr);
  RunningOwner owner;
  HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, ObjectName("QVSVJPSRM:Dispatch:QVSVJPSRM_DB1").c_str());
  ASSERT_NE(wake, nullptr);
  DWORD id = 0;
  const UINT message = WM_USER + 1;
  RequestMsgRecord read{};
  read.flags = SRM_REQ_READ | SRM_REQ_BY_MESSAGE;
  std::strcpy(read.item, "PageCount");
  struct Case {
    const char *what;
    std::function<LONG()> write;
  };
  const Case cases[] = {
      {"a message read",
       [&] {
         MutexHold req(m->reqMutex, kReqMutexTimeoutMs);
         return HandOverRequest(m, read, &req);
       }},
      {"a message registration", [&] { return HandOverRegistration(m, {m->rows.front()}, nullptr, &message, &id); }},
      {"its end", [&] { return KillHandedOver(m, id); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(WaitForSingleObject(wake, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(c.write(), 0);
    EXPECT_EQ(WaitForSingleObject(wake, 0), WAIT_OBJECT_0);
  }
  CloseHandle(wake);
  CloseHandle(m->reqMutex);
  m->reqMutex = nullptr;
}

}  // namespace
