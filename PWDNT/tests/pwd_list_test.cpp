/*
 * pwd_list_test.cpp - printer list changes over the spooler in this
 * process: the printer list thread armed on the server's notification,
 * printers added, deleted and renamed between two of its handlings (the
 * thread held at a gate meanwhile), the language monitor's DEL_PRN event,
 * the announcements (the sessions' event, else the windows' messages),
 * and a discovery that fails while the spooler does not answer.
 */
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "pl/clock.h"
#include "pl/spoolhook.h"
#include "pl/utf.h"
#include "core.h"
#include "support.h"
#include "user32.h"

namespace pwdtest {
namespace {

using pwd::G;

/* The list thread's handlings, and a gate it waits at after each: the
 * n-th call of the hook goes on once gAllowed reaches n. */
std::mutex gMu;
std::condition_variable gCv;
std::vector<DWORD> gHandlings; /* flags of each handling (0: armed) */
size_t gAllowed = SIZE_MAX;

void OnList(DWORD flags) {
  std::unique_lock<std::mutex> lk(gMu);
  gHandlings.push_back(flags);
  const size_t n = gHandlings.size();
  gCv.notify_all();
  gCv.wait(lk, [n] { return gAllowed >= n; });
}

class PwdList : public WatcherTest {
 protected:
  void SetUp() override {
    WatcherTest::SetUp();
    gHandlings.clear();
    gAllowed = SIZE_MAX;
    pwd::gListHook = OnList;
  }
  void TearDown() override {
    OpenGate();
    if (thread_.joinable()) {
      SetEvent(G().threadsStop);
      thread_.join();
    }
    pwd::gListHook = nullptr;
    for (HWND w : windows_) {
      DestroyWindow(w);
    }
    WatcherTest::TearDown();
  }
  /* Starts the list thread held at its gate once armed. */
  void StartListThread() {
    {
      std::lock_guard<std::mutex> lk(gMu);
      gAllowed = 0;
    }
    thread_ = std::thread([] { pwd::pwd_PrinterListThread(nullptr); });
    WaitHandlings(1);
  }
  /* Opens the gate: the thread goes on to the next handling. */
  void OpenGate() {
    std::lock_guard<std::mutex> lk(gMu);
    gAllowed = SIZE_MAX;
    gCv.notify_all();
  }
  /* Until n handlings were made (a guard against a hang). */
  bool WaitHandlings(size_t n) {
    std::unique_lock<std::mutex> lk(gMu);
    return gCv.wait_for(lk, std::chrono::seconds(60), [&] { return gHandlings.size() >= n; });
  }
  /* Lets the held thread handle what happened meanwhile, then holds it
   * again (after that handling). */
  void HandleOnce() {
    size_t n = 0;
    {
      std::lock_guard<std::mutex> lk(gMu);
      n = gHandlings.size();
      gAllowed = n; /* the held call goes on, the next one is held */
      gCv.notify_all();
    }
    ASSERT_TRUE(WaitHandlings(n + 1));
  }
  /* The names of the watched printers, sorted. */
  static std::vector<std::string> Watched() {
    std::vector<std::string> out;
    EnterCriticalSection(&G().lock);
    pwd::ForEachWatch([&](size_t, pwd::PrinterWatch *w) { out.push_back(w->record.printerName); });
    LeaveCriticalSection(&G().lock);
    std::sort(out.begin(), out.end());
    return out;
  }
  /* A window of class cls in this thread (registered once). */
  HWND Window(const char *cls) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, cls, "listener", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr) << cls;
    windows_.push_back(w);
    return w;
  }
  /* Messages msg waiting for window w (removed). */
  static int Posted(HWND w, UINT msg) {
    int n = 0;
    MSG m;
    while (PeekMessageA(&m, w, msg, msg, PM_REMOVE)) {
      ++n;
    }
    return n;
  }
  static void Delete(const std::string &printer) {
    HANDLE h = OpenSpooler(printer);
    EXPECT_TRUE(DeletePrinter(h)) << printer;
    ClosePrinter(h);
  }
  /* The language monitor's event for printer, as it creates it. */
  static HANDLE DelPrnEvent(const std::string &printer) {
    const std::u16string name = std::u16string(pwd::kDelPrnPrefix) + pl::Utf8ToUtf16(printer);
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_NE(e, nullptr);
    return e;
  }

  std::thread thread_;
  std::vector<HWND> windows_;
};

/* Two printers added between two handlings are both watched, the count
 * is the live watches, and the windows hear of it once. */
TEST_F(PwdList, TwoPrintersAddedMeanwhileAreBothWatched) {
  AddPrinter("P0", "LPT1:");
  StartWatches();
  HWND provider = Window(pwd::kProviderClass);
  HWND list = Window(pwd::kPrinterListClass);
  HWND other = Window("OtherClass");
  StartListThread();
  AddPrinter("A", "LPT2:");
  AddPrinter("B", "LPT3:");
  HandleOnce();
  EXPECT_EQ(Watched(), (std::vector<std::string>{"A", "B", "P0"}));
  EXPECT_EQ(G().watched, 3u);
  EXPECT_EQ(Posted(provider, pwd::kProviderListMsg), 1) << "announced once";
  EXPECT_EQ(Posted(list, pwd::kPrinterListMsg), 1);
  EXPECT_EQ(Posted(other, pwd::kProviderListMsg), 0);
  EXPECT_EQ(ReadDword("B", "SpoolerStatus") & 4, 4u) << "the new watch wrote its items";
}

/* A deletion and an addition between two handlings: the deleted
 * printer's watch ends (DEL_PRN set), the new one is watched; with the
 * sessions' event present it is set and no window is posted to. */
TEST_F(PwdList, DeleteAndAddMeanwhile) {
  AddPrinter("Old", "LPT1:");
  AddPrinter("Keep", "LPT2:");
  StartWatches();
  HANDLE del = DelPrnEvent("Old");
  HANDLE keepDel = DelPrnEvent("Keep");
  HANDLE tse = CreateEventA(nullptr, TRUE, FALSE, pwd::kAddDelTseEvent);
  HANDLE addDel = CreateEventA(nullptr, TRUE, FALSE, pwd::kAddDelEvent);
  HWND provider = Window(pwd::kProviderClass);
  StartListThread();
  /* The deleted printer's thread is held on the lock meanwhile. */
  EnterCriticalSection(&G().lock);
  Delete("Old");
  AddPrinter("New", "LPT3:");
  LeaveCriticalSection(&G().lock);
  HandleOnce();
  EXPECT_EQ(Watched(), (std::vector<std::string>{"Keep", "New"}));
  EXPECT_EQ(G().watched, 2u);
  EXPECT_EQ(WaitForSingleObject(del, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(keepDel, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(tse, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(addDel, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Posted(provider, pwd::kProviderListMsg), 0) << "the sessions' event carries it";
  EXPECT_EQ(pwd::pwd_DetachedWatches(), 0);
  for (HANDLE h : {del, keepDel, tse, addDel}) {
    CloseHandle(h);
  }
}

/* A rename (one printer, a new name) leaves the list as it is: the same
 * watch, no DEL_PRN, no announcement. */
TEST_F(PwdList, RenameLeavesTheListAlone) {
  AddPrinter("R", "LPT1:");
  StartWatches();
  pwd::PrinterWatch *before = G().table[0];
  HANDLE del = DelPrnEvent("R");
  HWND provider = Window(pwd::kProviderClass);
  StartListThread();
  HANDLE h = OpenSpooler("R");
  DWORD need = 0;
  GetPrinterW(h, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), need, &need));
  reinterpret_cast<PRINTER_INFO_2W *>(buf.data())->pPrinterName = const_cast<LPWSTR>(u"Renamed");
  ASSERT_TRUE(SetPrinterW(h, 2, buf.data(), 0));
  ClosePrinter(h);
  HandleOnce();
  EXPECT_EQ(G().table[0], before);
  EXPECT_EQ(G().watched, 1u);
  EXPECT_EQ(WaitForSingleObject(del, 0), WAIT_TIMEOUT);
  EXPECT_EQ(Posted(provider, pwd::kProviderListMsg), 0);
  CloseHandle(del);
}

/* The spooler does not answer during a notification's discovery (all 21
 * tries fail): every watch stays, nothing is signalled or announced. */
TEST_F(PwdList, AFailedDiscoveryChangesNothing) {
  pl::ClockSetVirtual(true, pl::ClockNowMs());
  AddPrinter("S1", "LPT1:");
  AddPrinter("S2", "LPT2:");
  StartWatches();
  HANDLE del = DelPrnEvent("S1");
  HWND provider = Window(pwd::kProviderClass);
  pl::SpoolerFailNext("EnumPrintersA", 21, RPC_S_SERVER_UNAVAILABLE);
  bool changed = true;
  bool done = false;
  std::thread t([&] {
    changed = pwd::pwd_HandlePrinterListChange();
    std::lock_guard<std::mutex> lk(gMu);
    done = true;
  });
  /* The 20 pauses between the tries, 500 ms each on the virtual clock. */
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(gMu);
      if (done) {
        break;
      }
    }
    if (!pl::ClockAdvanceToNextDeadline(pl::ClockNowMs() + 500)) {
      std::this_thread::yield();
    }
  }
  t.join();
  pl::SpoolerFailNext("EnumPrintersA", 0, 0);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Watched(), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(G().watched, 2u);
  EXPECT_EQ(WaitForSingleObject(del, 0), WAIT_TIMEOUT);
  EXPECT_EQ(Posted(provider, pwd::kProviderListMsg), 0);
  CloseHandle(del);
  StopWatches();
  pl::ClockSetVirtual(false);
}

/* After a spooler restart the server's notification fails: the list
 * thread opens the server again, looks at the whole list, and follows
 * the printers added after it. */
TEST_F(PwdList, SpoolerRestartRearmsTheList) {
  AddPrinter("P0", "LPT1:");
  StartWatches();
  StartListThread();
  spool::RestartCore();
  HandleOnce(); /* the failed notification: re-armed, the list looked at */
  {
    std::lock_guard<std::mutex> lk(gMu);
    EXPECT_EQ(gHandlings.back(), pwd::kListFilter) << "a full look after the re-arm";
  }
  EXPECT_EQ(Watched(), std::vector<std::string>{"P0"});
  AddPrinter("Late", "LPT2:");
  HandleOnce();
  EXPECT_EQ(Watched(), (std::vector<std::string>{"Late", "P0"}));
}

}  // namespace
}  // namespace pwdtest
