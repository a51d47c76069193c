/*
 * road_handles_test.cpp - handles and the state shared between
 * processes: foreign and closed handles, the databases going with the
 * last handle, a server restart under open handles, unloading with open
 * handles, the per-bit holders of the shared kind mask, and the bounded
 * waits on the database mutex (a holder thread on the virtual clock, a
 * holder process that exits).
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "child.h"
#include "fixture.h"
#include "pl/clock.h"
#include "road_support.h"
#include "sdb_client.h"

using namespace srmtest;

namespace {

/* The database mutex as every process names it. */
constexpr const char *kDbMutex = "Global\\QVSVJPSRM:Mutex:DabaBase";

/* The shared block as another process sees it: the mask, the holders. */
struct SharedView {
  HANDLE section = nullptr;
  const BYTE *view = nullptr;
  SharedView() {
    section = OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\QVSVJPSRM:SharedState");
    view = section ? static_cast<const BYTE *>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0)) : nullptr;
  }
  ~SharedView() {
    if (view) {
      UnmapViewOfFile(view);
    }
    if (section) {
      CloseHandle(section);
    }
  }
  DWORD Mask() const { return view ? pl_get32(view + 4) : 0xDEAD; }
  LONG Holders(int bitIndex) const { return view ? static_cast<LONG>(pl_get32(view + 8 + 4 * bitIndex)) : -1; }
};

/* Opens printer args[0] with kind args[1], prints the handle's value,
 * closes and unloads. */
PL_CHILD_MAIN(open_print_close) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  ManagerHandle h = nullptr;
  LONG rc = srm.OpenManagerExA(args[0].c_str(), nullptr, static_cast<DWORD>(std::stoul(args[1])), &h);
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
  srm.CloseManager(h);
  srm.Unload();
  return -rc;
}

/* Takes the database mutex and ends without releasing it. */
PL_CHILD_MAIN(abandon_mutex) {
  HANDLE m = CreateMutexA(nullptr, TRUE, kDbMutex);
  return m && WaitForSingleObject(m, 0) != WAIT_TIMEOUT ? 0 : 1;
}

class Handles : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    AddSuitePrinters({"A", "B"});
  }
};

TEST_F(Handles, EveryExportRefusesForeignAndClosedHandlesUntouched) {
  auto child = pl::test::RunChild("open_print_close", {"A", "2"});
  ASSERT_EQ(child.exitCode, 0) << child.output;
  auto foreign = reinterpret_cast<ManagerHandle>(static_cast<uintptr_t>(std::stoull(child.output)));
  ManagerHandle live = Open("A");
  if (live == foreign) { /* the other process's heap gave the same address */
    ManagerHandle again = Open("A");
    ASSERT_EQ(srm.CloseManager(live), 0);
    live = again;
  }
  ASSERT_EQ(srm.WriteDword(live, "SpoolerStatus", 5), 0);
  ManagerHandle closed = Open("A");
  ASSERT_EQ(srm.CloseManager(closed), 0);
  /* Every export that takes a handle, A and W side by side; each would
   * change the item or the outputs below if it went on. */
  BYTE buf[8];
  DWORD got = 0;
  SYSTEMTIME st;
  const DWORD v = 0x77;
  LONG result = 0;
  SrmRegistration reg = 0;
  const UINT message = WM_USER;
  const SrmNotifyCallback routine = nullptr;
  const int zero = 0;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  /* A registration of the live handle: no other handle's Kill finds it. */
  SrmRegistration liveReg = 0;
  HANDLE liveEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(srm.SetNotificationEventA(live, "PrinterStatus", liveEvent, &liveReg), 0);
  const struct {
    const char *name;
    bool clearsCount; /* sets the byte count to 0 before anything else */
    std::function<LONG(ManagerHandle)> call;
  } exports[] = {
      {"CloseManager", false, [&](ManagerHandle h) { return srm.CloseManager(h); }},
      {"GetPrinterStatusA", true, [&](ManagerHandle h) { return srm.GetPrinterStatusA(h, "SpoolerStatus", buf, 8, &got); }},
      {"GetPrinterStatusW", true, [&](ManagerHandle h) { return srm.GetPrinterStatusW(h, u"SpoolerStatus", buf, 8, &got); }},
      {"UpdatePrinterStatusA", false, [&](ManagerHandle h) { return srm.UpdatePrinterStatusA(h, "SpoolerStatus", &v, 4); }},
      {"UpdatePrinterStatusW", false, [&](ManagerHandle h) { return srm.UpdatePrinterStatusW(h, u"SpoolerStatus", &v, 4); }},
      {"GetPrinterStatusInfoA", false, [&](ManagerHandle h) { return srm.GetPrinterStatusInfoA(h, "SpoolerStatus", &st); }},
      {"GetPrinterStatusInfoW", false, [&](ManagerHandle h) { return srm.GetPrinterStatusInfoW(h, u"SpoolerStatus", &st); }},
      {"GetPrinterStatusDirectA", true, [&](ManagerHandle h) { return srm.GetPrinterStatusDirectA(h, "PageCount", buf, 8, &got); }},
      {"GetPrinterStatusDirectW", true, [&](ManagerHandle h) { return srm.GetPrinterStatusDirectW(h, u"PageCount", buf, 8, &got); }},
      {"SetPrinterStatusDirectA", false, [&](ManagerHandle h) { return srm.SetPrinterStatusDirectA(h, "SpoolerStatus", &v, 4); }},
      {"SetPrinterStatusDirectW", false, [&](ManagerHandle h) { return srm.SetPrinterStatusDirectW(h, u"SpoolerStatus", &v, 4); }},
      {"GetReqPrinterStatusEventA", false, [&](ManagerHandle h) { return srm.GetReqPrinterStatusEventA(h, "PageCount", event); }},
      {"GetReqPrinterStatusEventW", false, [&](ManagerHandle h) { return srm.GetReqPrinterStatusEventW(h, u"PageCount", event); }},
      {"GetReqPrinterStatusMsgA", false, [&](ManagerHandle h) { return srm.GetReqPrinterStatusMsgA(h, "PageCount", nullptr, WM_USER); }},
      {"GetReqPrinterStatusMsgW", false, [&](ManagerHandle h) { return srm.GetReqPrinterStatusMsgW(h, u"PageCount", nullptr, WM_USER); }},
      {"SetReqPrinterStatusEventA", true, [&](ManagerHandle h) { return srm.SetReqPrinterStatusEventA(h, "SpoolerStatus", &v, 4, event, &got); }},
      {"SetReqPrinterStatusEventW", true, [&](ManagerHandle h) { return srm.SetReqPrinterStatusEventW(h, u"SpoolerStatus", &v, 4, event, &got); }},
      {"SetReqPrinterStatusMsgA", true, [&](ManagerHandle h) { return srm.SetReqPrinterStatusMsgA(h, "SpoolerStatus", &v, 4, nullptr, WM_USER, &got); }},
      {"SetReqPrinterStatusMsgW", true, [&](ManagerHandle h) { return srm.SetReqPrinterStatusMsgW(h, u"SpoolerStatus", &v, 4, nullptr, WM_USER, &got); }},
      {"ResSetPrinterStatus", false, [&](ManagerHandle h) { return srm.ResSetPrinterStatus(h, 1, &result); }},
      {"SetNotificationEventA", false, [&](ManagerHandle h) { return srm.SetNotificationEventA(h, "SpoolerStatus", event, &reg); }},
      {"SetNotificationEventW", false, [&](ManagerHandle h) { return srm.SetNotificationEventW(h, u"SpoolerStatus", event, &reg); }},
      {"SetNotificationEventExA", false, [&](ManagerHandle h) { return srm.SetNotificationEventExA(h, 1, "SpoolerStatus", &event, &reg); }},
      {"SetNotificationEventExW", false, [&](ManagerHandle h) { return srm.SetNotificationEventExW(h, 1, u"SpoolerStatus", &event, &reg); }},
      {"KillNotificationEvent", false, [&](ManagerHandle h) { return srm.KillNotificationEvent(h, liveReg); }},
      {"SetNotificationMsgA", false, [&](ManagerHandle h) { return srm.SetNotificationMsgA(h, "SpoolerStatus", nullptr, WM_USER, &reg); }},
      {"SetNotificationMsgW", false, [&](ManagerHandle h) { return srm.SetNotificationMsgW(h, u"SpoolerStatus", nullptr, WM_USER, &reg); }},
      {"SetNotificationMsgExA", false, [&](ManagerHandle h) { return srm.SetNotificationMsgExA(h, 1, "SpoolerStatus", nullptr, &message, &reg); }},
      {"SetNotificationMsgExW", false, [&](ManagerHandle h) { return srm.SetNotificationMsgExW(h, 1, u"SpoolerStatus", nullptr, &message, &reg); }},
      {"KillNotificationMsg", false, [&](ManagerHandle h) { return srm.KillNotificationMsg(h, liveReg); }},
      {"SetNotificationCallbackA", false, [&](ManagerHandle h) { return srm.SetNotificationCallbackA(h, "SpoolerStatus", nullptr, 0, &reg); }},
      {"SetNotificationCallbackExA", false, [&](ManagerHandle h) { return srm.SetNotificationCallbackExA(h, 1, "SpoolerStatus", &routine, &zero, &reg); }},
      {"KillNotificationCallback", false, [&](ManagerHandle h) { return srm.KillNotificationCallback(h, liveReg); }},
  };
  ASSERT_EQ(std::size(exports), static_cast<size_t>(Srm::kExports - 5)) << "every export but the opens and RegSetValueHKLM";
  for (ManagerHandle h : {foreign, closed, reinterpret_cast<ManagerHandle>(&child)}) {
    for (const auto &e : exports) {
      std::memset(buf, 0xCC, sizeof buf);
      std::memset(&st, 0xCC, sizeof st);
      got = 7;
      result = 7;
      reg = 7;
      EXPECT_EQ(e.call(h), -1) << e.name;
      EXPECT_EQ(std::count(buf, buf + sizeof buf, 0xCC), 8) << e.name;
      EXPECT_EQ(reinterpret_cast<const BYTE *>(&st)[0], 0xCC) << e.name;
      EXPECT_EQ(got, e.clearsCount ? 0u : 7u) << e.name;
      EXPECT_EQ(result, 7) << e.name;
      EXPECT_EQ(reg, 7u) << e.name;
    }
  }
  DWORD now = 0;
  EXPECT_EQ(srm.ReadDword(live, "SpoolerStatus", &now), 0);
  EXPECT_EQ(now, 5u) << "no write went through";
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "nothing was signalled";
  EXPECT_EQ(srm.KillNotificationEvent(live, liveReg), 0) << "the live registration was not touched";
  CloseHandle(event);
  CloseHandle(liveEvent);
  EXPECT_EQ(srm.CloseManager(live), 0);
}

TEST_F(Handles, DatabasesGoWithTheLastHandleAndIndexesStartAgain) {
  ManagerHandle a = Open("A"), b = Open("B");
  ASSERT_EQ(MasterList().size(), 2u);
  EXPECT_EQ(srm.CloseManager(a), 0);
  EXPECT_EQ(srm.CloseManager(b), 0);
  EXPECT_TRUE(MasterList().empty());
  ULONG_PTR s = 0;
  EXPECT_EQ(SdbGuarded([&] { return SdbOpenDatabase("QVSVJPSRM_DB2", &s); }), SDB_NO_DATABASE);
  b = Open("B");
  std::vector<MasterRecord> list = MasterList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].index, 1u);
  EXPECT_EQ(list[0].printer, "B");
  EXPECT_EQ(srm.CloseManager(b), 0);
}

TEST_F(Handles, AfterAServerRestartOldHandlesGetServerCodesAndNewOpensRebuild) {
  ManagerHandle old = Open("A");
  RestartServer();
  DWORD v = 1;
  EXPECT_EQ(srm.UpdatePrinterStatusA(old, "SpoolerStatus", &v, sizeof v), SDB_NO_SESSION)
      << "the new server does not know the old session";
  ManagerHandle fresh = Open("B");
  std::vector<MasterRecord> list = MasterList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].printer, "B");
  EXPECT_EQ(srm.CloseManager(old), 0);
  EXPECT_EQ(srm.CloseManager(fresh), 0);
}

TEST_F(Handles, UnloadingClosesOpenHandles) {
  Open("A");
  Open("B");
  Open("A", 6);
  srm.Unload();
  EXPECT_TRUE(MasterList().empty());
}

TEST_F(Handles, AKindBitStaysWhileAnotherProcessHoldsIt) {
  SharedView shared;
  ManagerHandle w = Open("A", 6);
  EXPECT_EQ(shared.Mask() & 0x20u, 0x20u);
  EXPECT_EQ(shared.Holders(5), 1);
  /* Another watcher process comes and goes. */
  auto child = pl::test::RunChild("open_print_close", {"A", "6"});
  ASSERT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(shared.Mask() & 0x20u, 0x20u) << "this process still holds the bit";
  EXPECT_EQ(shared.Holders(5), 1);
  EXPECT_EQ(srm.CloseManager(w), 0);
  srm.Unload();
  EXPECT_EQ(shared.Mask() & 0x20u, 0u) << "no process holds it any more";
  EXPECT_EQ(shared.Holders(5), 0);
}

/* A thread of this process that holds the database mutex until told. */
class Holder {
 public:
  Holder() {
    t_ = std::thread([this] {
      HANDLE m = CreateMutexA(nullptr, FALSE, kDbMutex);
      WaitForSingleObject(m, INFINITE);
      {
        std::unique_lock<std::mutex> lk(mu_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(lk, [this] { return release_; });
      }
      ReleaseMutex(m);
      CloseHandle(m);
    });
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return held_; });
  }
  ~Holder() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      release_ = true;
      cv_.notify_all();
    }
    if (t_.joinable()) {
      t_.join();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false, release_ = false;
  std::thread t_;
};

/* Runs call on a thread while holder keeps the mutex, driving the
 * virtual clock from deadline to deadline until it returns; answers its
 * result.  It must not return before the mutex's bound has passed since
 * it began (another thread's shorter waits, such as the dispatcher's, may
 * come due on the way). */
LONG UnderHungHolder(const std::function<LONG()> &call) {
  std::atomic<bool> done{false};
  LONG rc = 1;
  pl::ClockAdvance(1);
  const uint64_t start = pl::ClockNowMs();
  std::thread t([&] {
    rc = call();
    done = true;
  });
  EXPECT_TRUE(DriveClock(done, UINT64_MAX)) << "the call ends";
  t.join();
  EXPECT_GE(pl::ClockNowMs(), start + 30000) << "returned before the bound";
  if (!pl::ClockIsVirtual()) {
    pl::ClockSetVirtual(true, pl::ClockNowMs()); /* as it was before a failed drive */
  }
  return rc;
}

TEST_F(Handles, AHungMutexHolderBoundsOpensAndClose) {
  ManagerHandle keep = Open("A"), owner = Open("A", 6);
  pl::ClockSetVirtual(true);
  {
    Holder holder;
    ManagerHandle h = nullptr;
    EXPECT_EQ(UnderHungHolder([&] { return srm.OpenManagerExA("B", nullptr, 2, &h); }), -38);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(MasterList().size(), 1u) << "B not registered";
    EXPECT_EQ(UnderHungHolder([&] { return srm.CloseManager(owner); }), 0) << "close goes on";
  }
  ASSERT_EQ(MasterList().size(), 1u);
  EXPECT_EQ(MasterList()[0].owner, GetCurrentProcessId()) << "ownership was not given up without the mutex";
  pl::ClockSetVirtual(false);
  ManagerHandle b = Open("B");
  EXPECT_EQ(MasterList().size(), 2u);
  EXPECT_EQ(srm.CloseManager(b), 0);
  EXPECT_EQ(srm.CloseManager(keep), 0);
}

TEST_F(Handles, AMutexAbandonedByAnEndedProcessCountsAsObtained) {
  ASSERT_EQ(pl::test::RunChild("abandon_mutex").exitCode, 0);
  ManagerHandle h = Open("A");
  EXPECT_EQ(srm.CloseManager(h), 0);
}

}  // namespace
