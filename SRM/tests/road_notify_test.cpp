/*
 * road_notify_test.cpp - notification registrations through the
 * library loaded by name, against the real server: the list of four
 * whose rows with routines of their own run nested; every write or every
 * change; callback values with and without the valueless flag; a wake
 * from another process; a pulse missed during a callback caught by the
 * common thread's look at the items; the user's job count; Kill and
 * CloseManager ending their threads; a Kill from inside the callback; and
 * a callback that blocks while the library is unloaded.
 */
#include <atomic>
#include <cstring>

#include "pl/clock.h"
#include "road_support.h"

using namespace srmtest;

namespace {

/* Callback calls, as they come. */
struct Call {
  ManagerHandle h;
  DWORD position;
  std::string item;
  std::vector<BYTE> value;
  bool valueless;
};
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Call> g_calls;
HANDLE g_block = nullptr;              /* set: a blocking callback returns   */
std::atomic<int> g_entered{0};         /* blocking callbacks entered         */
Srm *g_srm = nullptr;                  /* for the callback that kills itself */
SrmRegistration g_selfReg = 0;         /* its registration                   */
std::atomic<LONG> g_selfKill{1};       /* what its Kill answered             */

void WINAPI Record(ManagerHandle h, DWORD position, LPCSTR item, LPCVOID value, DWORD length) {
  std::lock_guard<std::mutex> lk(g_mu);
  const BYTE *v = static_cast<const BYTE *>(value);
  g_calls.push_back({h, position, item, v ? std::vector<BYTE>(v, v + length) : std::vector<BYTE>{}, !value});
  g_cv.notify_all();
}

/* Records, then blocks until g_block is set. */
void WINAPI Blocking(ManagerHandle h, DWORD position, LPCSTR item, LPCVOID value, DWORD length) {
  ++g_entered;
  Record(h, position, item, value, length);
  WaitForSingleObject(g_block, INFINITE); /* no deadline on the virtual clock */
}

/* Kills its own registration. */
void WINAPI KillsItself(ManagerHandle h, DWORD position, LPCSTR item, LPCVOID value, DWORD length) {
  g_selfKill = g_srm->KillNotificationCallback(h, g_selfReg);
  Record(h, position, item, value, length);
}

bool WaitCalls(size_t n, DWORD ms = 20000) {
  std::unique_lock<std::mutex> lk(g_mu);
  return g_cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return g_calls.size() >= n; });
}

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_calls;
}

/* Writes a DWORD item of printer args[0] from another process. */
PL_CHILD_MAIN(write_dword) {
  Srm srm;
  if (!srm.Load()) {
    return 99;
  }
  ManagerHandle h = nullptr;
  if (srm.OpenManagerExA(args[0].c_str(), nullptr, SRM_KIND_PROVIDER, &h) != 0) {
    return 98;
  }
  const LONG rc = srm.WriteDword(h, args[1].c_str(), static_cast<DWORD>(std::stoul(args[2])));
  srm.CloseManager(h);
  srm.Unload();
  return -rc;
}

class Notify : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    AddSuitePrinters({"P"});
    h = Open("P");
    g_calls.clear();
    g_block = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_entered = 0;
    g_srm = &srm;
  }
  void TearDown() override {
    SetEvent(g_block);
    SuiteTest::TearDown();
    CloseHandle(g_block);
  }
  ManagerHandle h = nullptr;
};

/* A Port record of kind 1 on port. */
std::vector<BYTE> PortRecord(const char *port) {
  std::vector<BYTE> r(sizeof(PortItemRecordA), 0);
  pl_put32(r.data(), 1);
  std::memcpy(r.data() + 4, port, std::strlen(port));
  return r;
}

TEST_F(Notify, AListOfFourNestsTheRowsWithRoutinesOfTheirOwn) {
  HANDLE e[4];
  for (HANDLE &x : e) {
    x = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationEventExA(h, 4, "Port;PrinterName;TerminateManager;PrinterExtStatus", e, &reg), 0);
  /* The common thread's items. */
  const std::vector<BYTE> port = PortRecord("USB001");
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "Port", port.data(), static_cast<DWORD>(port.size())), 0);
  EXPECT_EQ(WaitForSingleObject(e[0], 20000), WAIT_OBJECT_0) << "Port";
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "PrinterName", "P", 2), 0) << "unchanged: no rename";
  {
    Bare bare;
    ASSERT_EQ(bare.Write("PrinterName", std::vector<BYTE>{'Q', 0}), 0);
  }
  EXPECT_EQ(WaitForSingleObject(e[1], 20000), WAIT_OBJECT_0) << "PrinterName";
  /* PrinterExtStatus runs its own routine: every change. */
  ASSERT_EQ(srm.WriteDword(h, "PrinterExtStatus", 3), 0);
  EXPECT_EQ(WaitForSingleObject(e[3], 20000), WAIT_OBJECT_0) << "PrinterExtStatus";
  /* TerminateManager runs its own routine: the item's writes do not wake
   * it (the common thread would), the termination event does. */
  {
    Bare bare;
    ASSERT_EQ(bare.Write("TerminateManager", Dw(5)), 0);
    ASSERT_EQ(bare.Write("TerminateManager", Dw(0)), 0);
  }
  /* The common thread answers in order: TerminateManager's writes came
   * before this Port change. */
  ResetEvent(e[0]);
  const std::vector<BYTE> port2 = PortRecord("USB002");
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "Port", port2.data(), static_cast<DWORD>(port2.size())), 0);
  ASSERT_EQ(WaitForSingleObject(e[0], 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e[2], 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "item writes do not terminate";
  HANDLE term = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Global\\QVSVJPSRM:TerminateManager");
  ASSERT_NE(term, nullptr) << "the routine made the event";
  SetEvent(term);
  CloseHandle(term);
  EXPECT_EQ(WaitForSingleObject(e[2], 20000), WAIT_OBJECT_0) << "TerminateManager";
  DWORD v = 0;
  EXPECT_EQ(srm.ReadDword(h, "TerminateManager", &v), 0);
  EXPECT_EQ(v, 1u) << "the routine wrote 1";
  EXPECT_EQ(srm.KillNotificationEvent(h, reg), 0);
  EXPECT_EQ(srm.KillNotificationEvent(h, reg), -1) << "gone";
  for (HANDLE x : e) {
    CloseHandle(x);
  }
}

TEST_F(Notify, EveryWriteOrEveryChange) {
  /* RWResult (flag 0x1000) on every write, even of the same value;
   * PrinterStatus (its own routine) only when the value changes.  Each
   * message expected is waited for before the next write; a same-value
   * write that sent one would show before the next change's. */
  struct Case {
    const char *item;
    DWORD size;
    bool everyWrite;
  };
  const Case cases[] = {{"RWResult", 4, true}, {"PrinterStatus", 12, false}};
  TestWindow window;
  UINT message = WM_USER + 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item);
    SrmRegistration reg = 0;
    ASSERT_EQ(srm.SetNotificationMsgA(h, c.item, window.hwnd(), message, &reg), 0);
    size_t expected = 0;
    DWORD last = 0;
    for (DWORD value : {5u, 5u, 6u}) {
      std::vector<BYTE> v(c.size, 0);
      pl_put32(v.data(), value);
      NextMillisecond();
      ASSERT_EQ(srm.UpdatePrinterStatusA(h, c.item, v.data(), c.size), 0);
      if (c.everyWrite || value != last) {
        ASSERT_TRUE(window.WaitFor(message, ++expected)) << value;
      }
      last = value;
    }
    EXPECT_EQ(window.Count(message), expected);
    EXPECT_EQ(srm.KillNotificationMsg(h, reg), 0);
    ++message;
  }
}

TEST_F(Notify, CallbacksGetTheStoredValueOrNothing) {
  SrmRegistration list = 0, single = 0;
  const SrmNotifyCallback routines[2] = {Record, Record};
  const int valueless[2] = {0, 1};
  /* SpoolerStatus on the common thread; PrinterQueue nested (its own
   * routine), valueless, at position 1. */
  ASSERT_EQ(srm.SetNotificationCallbackExA(h, 2, "SpoolerStatus;PrinterQueue", routines, valueless, &list), 0);
  ASSERT_EQ(srm.SetNotificationCallbackA(h, "PrinterStatus", Record, 0, &single), 0);
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 0x0C), 0);
  ASSERT_TRUE(WaitCalls(1));
  std::vector<BYTE> queue(4 + 292, 0);
  pl_put32(queue.data(), 1); /* one job */
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "PrinterQueue", queue.data(), static_cast<DWORD>(queue.size())), 0);
  ASSERT_TRUE(WaitCalls(2));
  const BYTE status[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "PrinterStatus", status, 12), 0);
  ASSERT_TRUE(WaitCalls(3));
  const std::vector<Call> calls = Calls();
  struct Expect {
    const char *item;
    DWORD position;
    bool valueless;
    std::vector<BYTE> value;
  };
  const Expect expected[] = {
      {"SpoolerStatus", 0, false, Dw(0x0C)},
      {"PrinterQueue", 1, true, {}},
      {"PrinterStatus", 0, false, std::vector<BYTE>(status, status + 12)},
  };
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].item);
    EXPECT_EQ(calls[i].h, h);
    EXPECT_EQ(calls[i].item, expected[i].item);
    EXPECT_EQ(calls[i].position, expected[i].position);
    EXPECT_EQ(calls[i].valueless, expected[i].valueless);
    EXPECT_EQ(calls[i].value, expected[i].value);
  }
  EXPECT_EQ(srm.KillNotificationCallback(h, list), 0);
  EXPECT_EQ(srm.KillNotificationCallback(h, single), 0);
}

TEST_F(Notify, ACountedValueComesWithItsLengthWord) {
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationCallbackA(h, "PrinterQueue", Record, 0, &reg), 0);
  std::vector<BYTE> queue(4 + 292, 0);
  pl_put32(queue.data(), 1);
  std::memcpy(queue.data() + 4, "doc", 3);
  ASSERT_EQ(srm.UpdatePrinterStatusA(h, "PrinterQueue", queue.data(), static_cast<DWORD>(queue.size())), 0);
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(Calls()[0].value, Counted(queue));
  EXPECT_EQ(srm.KillNotificationCallback(h, reg), 0);
}

TEST_F(Notify, AWriteOfAnotherProcessWakesTheRegistration) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationEventW(h, u"SpoolerStatus", e, &reg), 0);
  auto child = pl::test::RunChild("write_dword", {"P", "SpoolerStatus", "12"});
  ASSERT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(WaitForSingleObject(e, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(srm.KillNotificationEvent(h, reg), 0);
  CloseHandle(e);
}

TEST_F(Notify, APulseMissedDuringACallbackIsFoundByTheLookAtTheItems) {
  const SrmNotifyCallback routines[2] = {Blocking, Blocking};
  const int valueless[2] = {1, 1};
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationCallbackExA(h, 2, "SpoolerStatus;ClientStatus", routines, valueless, &reg), 0);
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 4), 0);
  ASSERT_TRUE(WaitCalls(1));
  /* The thread is in the callback: this pulse reaches nobody. */
  ASSERT_EQ(srm.WriteDword(h, "ClientStatus", 1), 0);
  pl::ClockSetVirtual(true);
  pl::ClockAdvance(1);
  const uint64_t start = pl::ClockNowMs();
  SetEvent(g_block);
  /* The quiet second after the callback, then the look at the items. */
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 1000));
  pl::ClockAdvance(1000);
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(Calls()[1].item, "ClientStatus");
  EXPECT_EQ(Calls()[1].position, 1u);
  pl::ClockSetVirtual(false);
  EXPECT_EQ(srm.KillNotificationCallback(h, reg), 0);
}

TEST_F(Notify, TheUsersJobCountSignalsOnlyWhenItChanges) {
  ManagerHandle alice = nullptr;
  ASSERT_EQ(srm.OpenManagerExA("P", "alice", 2, &alice), 0);
  TestWindow window;
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationMsgA(alice, "PrintingMyJob", window.hwnd(), WM_USER + 7, &reg), 0);
  auto queue = [](std::initializer_list<const char *> users) {
    std::vector<BYTE> v(4 + 292 * users.size(), 0);
    pl_put32(v.data(), static_cast<DWORD>(users.size()));
    size_t i = 0;
    for (const char *u : users) {
      std::memcpy(v.data() + 4 + 292 * i + 256, u, std::strlen(u));
      pl_put32(v.data() + 4 + 292 * i + 288, static_cast<DWORD>(10 + 10 * i));
      ++i;
    }
    return v;
  };
  /* Each step changes the list; the count changes in the steps marked. */
  struct Step {
    std::vector<BYTE> list;
    bool counted;
  };
  const Step steps[] = {
      {queue({"ALICE"}), true},                /* 0 -> 1            */
      {queue({"bob", "alice"}), false},        /* still 1: bob's    */
      {queue({"alice", "bob", "Alice"}), true}, /* 1 -> 2            */
  };
  size_t expected = 0;
  for (const Step &st : steps) {
    /* A write whose pulse reached nobody (the routine was between its
     * last look and its wait) is written again, the same users with
     * other job ids (a change of the list, the count unchanged), each in
     * a later millisecond than the last. */
    expected += st.counted ? 1 : 0;
    bool seen = false;
    std::vector<BYTE> list = st.list;
    for (DWORD i = 0; i < 10 && !seen; ++i) {
      pl_put32(list.data() + 4 + 288, 10 + i);
      NextMillisecond();
      ASSERT_EQ(srm.UpdatePrinterStatusA(alice, "PrinterQueue", list.data(), static_cast<DWORD>(list.size())), 0);
      seen = !st.counted || window.WaitFor(WM_USER + 7, expected, 2000);
    }
    ASSERT_TRUE(seen);
  }
  EXPECT_EQ(window.Count(WM_USER + 7), 2u) << "0 -> 1 and 1 -> 2 only";
  EXPECT_EQ(srm.KillNotificationMsg(alice, reg), 0);
  EXPECT_EQ(srm.CloseManager(alice), 0);
}

TEST_F(Notify, ListsAndKillsThatAreRefused) {
  HANDLE e[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  SrmRegistration reg = 7;
  const std::string many = [] {
    std::string s;
    for (int i = 0; i < 1024; ++i) {
      s += "SpoolerStatus;";
    }
    return s;
  }();
  std::vector<HANDLE> events(1024, e[0]);
  struct Case {
    DWORD count;
    const char *items;
    LONG result;
  };
  const Case cases[] = {
      {0, "SpoolerStatus", -19},                /* no entry */
      {2, "SpoolerStatus", -19},                /* fewer names than the count */
      {2, "SpoolerStatus;;", -19},              /* an empty name */
      {2, "SpoolerStatus;NoSuchItem", -19},     /* unknown */
      {1024, many.c_str(), -19},                /* beyond the wait limit */
      {2, "SpoolerStatus;ClientStatus;", 0},    /* a final ";" */
      {1, "SpoolerStatus;Ignored;Names", 0},    /* names beyond the count are not read */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    reg = 7;
    EXPECT_EQ(srm.SetNotificationEventExA(h, c.count, c.items, events.data(), &reg), c.result);
    if (c.result == 0) {
      EXPECT_EQ(srm.KillNotificationEvent(h, reg), 0);
    } else {
      EXPECT_EQ(reg, 7u) << "written only on success";
    }
  }
  EXPECT_EQ(srm.SetNotificationEventA(h, "SpoolerStatus", e[0], nullptr), -36);
  /* A registration is found in its handle's list, of its own kind. */
  ASSERT_EQ(srm.SetNotificationEventA(h, "SpoolerStatus", e[0], &reg), 0);
  ManagerHandle other = Open("P");
  EXPECT_EQ(srm.KillNotificationEvent(other, reg), -1) << "another handle's";
  EXPECT_EQ(srm.KillNotificationCallback(h, reg), -1) << "not a callback registration";
  EXPECT_EQ(srm.KillNotificationMsg(h, reg), -1) << "not a message registration";
  EXPECT_EQ(srm.KillNotificationEvent(h, reg + 8), -1) << "no such value";
  EXPECT_EQ(srm.KillNotificationEvent(h, reg), 0);
  EXPECT_EQ(srm.CloseManager(other), 0);
  CloseHandle(e[0]);
  CloseHandle(e[1]);
}

TEST_F(Notify, KillAndCloseEndTheThreadsAndNothingIsSignalledAfter) {
  TestWindow window;
  SrmRegistration killed = 0, closed = 0;
  ManagerHandle second = Open("P");
  ASSERT_EQ(srm.SetNotificationMsgA(h, "SpoolerStatus", window.hwnd(), WM_USER + 1, &killed), 0);
  ASSERT_EQ(srm.SetNotificationMsgA(second, "SpoolerStatus", window.hwnd(), WM_USER + 2, &closed), 0);
  const UINT live[1] = {WM_USER + 3};
  SrmRegistration witness = 0;
  ASSERT_EQ(srm.SetNotificationMsgExA(h, 1, "SpoolerStatus", window.hwnd(), live, &witness), 0);
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 1), 0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 1) && window.WaitFor(WM_USER + 2) && window.WaitFor(WM_USER + 3));
  EXPECT_EQ(srm.KillNotificationMsg(h, killed), 0);
  EXPECT_EQ(srm.CloseManager(second), 0);
  NextMillisecond();
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 2), 0);
  ASSERT_TRUE(window.WaitFor(WM_USER + 3, 2)) << "the registration left still answers";
  EXPECT_EQ(window.Count(WM_USER + 1), 1u) << "killed";
  EXPECT_EQ(window.Count(WM_USER + 2), 1u) << "closed with its handle";
  EXPECT_EQ(srm.KillNotificationMsg(h, witness), 0);
}

TEST_F(Notify, AKillFromItsOwnCallbackEndsTheRegistration) {
  ASSERT_EQ(srm.SetNotificationCallbackA(h, "SpoolerStatus", KillsItself, 0, &g_selfReg), 0);
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 1), 0);
  ASSERT_TRUE(WaitCalls(1));
  EXPECT_EQ(g_selfKill.load(), 0);
  /* No more calls: a witness registration sees the next write. */
  SrmRegistration witness = 0;
  ASSERT_EQ(srm.SetNotificationCallbackA(h, "SpoolerStatus", Record, 0, &witness), 0);
  NextMillisecond();
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 2), 0);
  ASSERT_TRUE(WaitCalls(2));
  EXPECT_EQ(srm.KillNotificationCallback(h, g_selfReg), -1) << "already gone";
  EXPECT_EQ(srm.KillNotificationCallback(h, witness), 0);
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(Notify, ACallbackThatBlocksOutlivesTheUnloadAndEndsTheLibrary) {
  SrmRegistration reg = 0;
  ASSERT_EQ(srm.SetNotificationCallbackA(h, "SpoolerStatus", Blocking, 1, &reg), 0);
  ASSERT_EQ(srm.WriteDword(h, "SpoolerStatus", 1), 0);
  ASSERT_TRUE(WaitCalls(1));
  HMODULE module = srm.module;
  pl::ClockSetVirtual(true);
  pl::ClockAdvance(1);
  const uint64_t start = pl::ClockNowMs();
  std::atomic<bool> unloaded{false};
  std::thread unload([&] {
    srm.Unload(); /* closes the handle: its registration is given 12 s */
    unloaded = true;
  });
  ASSERT_TRUE(pl::ClockWaitParkedUntil(start + 12000));
  pl::ClockAdvance(11999);
  Sleep(0);
  EXPECT_FALSE(unloaded) << "before the bound";
  pl::ClockAdvance(1);
  unload.join();
  pl::ClockSetVirtual(false);
  EXPECT_EQ(GetModuleHandleW(u"PSTATREQ"), module) << "the detached thread keeps the library";
  SetEvent(g_block);
  for (int i = 0; i < 2000 && GetModuleHandleW(u"PSTATREQ"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(GetModuleHandleW(u"PSTATREQ"), nullptr) << "its end dropped the last reference";
  /* Loaded again, it works as new. */
  ASSERT_TRUE(srm.Load());
  ManagerHandle again = Open("P");
  EXPECT_EQ(srm.CloseManager(again), 0);
}

}  // namespace
