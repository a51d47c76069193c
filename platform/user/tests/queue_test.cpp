/*
 * queue_test.cpp - message order, sending across threads (with the
 * re-entrant serve), time-outs and timers on the virtual clock, WM_QUIT,
 * WM_PAINT, thread messages and the refusals of pointer messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pl/clock.h"
#include "pl/msgorigin.h"
#include "windows.h"

namespace {

std::vector<std::string> g_log; /* what TestProc saw (one thread at a time) */
HWND g_peer = nullptr;          /* where TestProc sends back to             */

LRESULT CALLBACK TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_USER + 1:
      g_log.push_back("posted" + std::to_string(w));
      return 0;
    case WM_USER + 2:
      g_log.push_back("sent" + std::to_string(w));
      return static_cast<LRESULT>(w) * 2;
    case WM_USER + 3:
      /* Sends back to the thread that is waiting for this answer. */
      return 100 + SendMessageW(g_peer, WM_USER + 4, InSendMessage(), 0);
    case WM_USER + 4:
      return 10 + static_cast<LRESULT>(w);
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

HWND MakeWindow() {
  static ATOM a = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = u"QueueTest";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(a, 0);
  return CreateWindowExW(0, u"QueueTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

/* Drains the queue (PM_REMOVE + dispatch); answers the messages taken. */
std::vector<UINT> Pump() {
  std::vector<UINT> got;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    DispatchMessageW(&m);
  }
  return got;
}

/* Runs fn once n waits are parked on the virtual clock. */
void WhenParked(size_t n, std::function<void()> fn) {
  std::thread([n, fn] {
    while (pl::ClockWaiterCount() < n) {
      std::this_thread::yield();
    }
    fn();
  }).detach();
}

/* A thread owning a window, pumping until WM_QUIT (or parked when told). */
struct WindowThread {
  std::promise<HWND> ready;
  std::promise<void> release; /* hung mode: set to let it go        */
  std::thread t;
  HWND hwnd = nullptr;
  explicit WindowThread(bool hung = false) {
    auto f = release.get_future().share();
    t = std::thread([this, hung, f] {
      HWND h = MakeWindow();
      ready.set_value(h);
      if (hung) {
        f.wait();
        return;
      }
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
      }
    });
    hwnd = ready.get_future().get();
  }
  void Stop(bool hung = false) {
    if (hung) {
      release.set_value();
    } else {
      PostMessageW(hwnd, WM_QUIT, 0, 0);
    }
    t.join();
  }
};

TEST(UserQueue, SentBeforePostedAndQuitLast) {
  HWND h = MakeWindow();
  g_log.clear();
  ASSERT_TRUE(PostMessageW(h, WM_USER + 1, 1, 0));
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessageW(h, WM_USER + 1, 2, 0));
  /* Another thread sends: it waits until this thread looks at its queue. */
  std::thread sender([h] { EXPECT_EQ(SendMessageW(h, WM_USER + 2, 9, 0), 18); });
  while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) {
    std::this_thread::yield();
  }
  MSG m;
  std::vector<UINT> order;
  BOOL r;
  while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) {
    DispatchMessageW(&m);
  }
  sender.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"sent9", "posted1", "posted2"}));
  DestroyWindow(h);
}

TEST(UserQueue, CrossThreadSendServesTheWaitingSender) {
  g_peer = MakeWindow();
  WindowThread other;
  /* The other thread's procedure sends back to this thread while this
   * thread waits in SendMessage: the layer serves it here. */
  EXPECT_EQ(SendMessageW(other.hwnd, WM_USER + 3, 0, 0), 100 + 10 + 1);
  /* SendMessage within a thread is a call: InSendMessage stays FALSE. */
  EXPECT_EQ(SendMessageW(g_peer, WM_USER + 4, InSendMessage(), 0), 10);
  EXPECT_EQ(pl::CurrentMessageOrigin().crossProcess, false);
  other.Stop();
  DestroyWindow(g_peer);
}

TEST(UserQueue, SendTimeoutToAHungThreadOnVirtualTime) {
  pl::ClockSetVirtual(true, 1000);
  WindowThread hung(true);
  DWORD_PTR res = 123;
  WhenParked(1, [] { pl::ClockAdvance(2000); });
  EXPECT_EQ(SendMessageTimeoutW(hung.hwnd, WM_USER + 2, 1, 0, SMTO_NORMAL, 2000, &res), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(res, 0u);
  /* After five seconds without a look at its queue the thread is hung:
   * SMTO_ABORTIFHUNG gives up at once. */
  pl::ClockAdvance(5000);
  EXPECT_EQ(SendMessageTimeoutW(hung.hwnd, WM_USER + 2, 1, 0, SMTO_ABORTIFHUNG, 60000, &res), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  hung.Stop(true);
  /* The thread ended: its window went with it. */
  EXPECT_FALSE(IsWindow(hung.hwnd));
  pl::ClockSetVirtual(false);
}

TEST(UserQueue, TimersFireOnVirtualTimeAndCoalesce) {
  pl::ClockSetVirtual(true, 0);
  HWND h = MakeWindow();
  ASSERT_EQ(SetTimer(h, 7, 100, nullptr), 7u);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  pl::ClockAdvance(100);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 7u);
  /* Three periods pass: still one WM_TIMER. */
  pl::ClockAdvance(350);
  EXPECT_EQ(Pump(), std::vector<UINT>{WM_TIMER});
  /* GetMessage waits for the next period as virtual time advances. */
  WhenParked(1, [] { pl::ClockAdvance(100); });
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_TRUE(KillTimer(h, 7));
  EXPECT_FALSE(KillTimer(h, 7));
  /* A thread timer with a callback, called by DispatchMessage. */
  static int calls = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) CALLBACK { ++calls; });
  ASSERT_NE(id, 0u);
  pl::ClockAdvance(50);
  EXPECT_EQ(Pump(), std::vector<UINT>{WM_TIMER});
  EXPECT_EQ(calls, 1);
  /* A forged WM_TIMER names no timer procedure of this thread: ignored. */
  MSG forged{nullptr, WM_TIMER, 99, reinterpret_cast<LPARAM>(&Pump), 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&forged), 0);
  KillTimer(nullptr, id);
  DestroyWindow(h);
  pl::ClockSetVirtual(false);
}

TEST(UserQueue, PaintAfterPostedAndValidatedByDefault) {
  HWND h = MakeWindow();
  PostMessageW(h, WM_USER + 1, 0, 0);
  InvalidateRect(h, nullptr, TRUE);
  EXPECT_EQ(Pump(), (std::vector<UINT>{WM_USER + 1, WM_PAINT}));
  EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
  DestroyWindow(h);
}

TEST(UserQueue, ThreadMessagesFiltersAndRefusals) {
  HWND h = MakeWindow();
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 1, 2));
  ASSERT_TRUE(PostMessageW(h, WM_USER + 6, 0, 0));
  MSG m;
  /* Window filter: only h's messages; (HWND)-1: only thread messages. */
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 6));
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(m.hwnd, nullptr);
  /* Range filter. */
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_USER + 7, WM_USER + 9, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 6, WM_USER + 6, PM_REMOVE));
  /* Posting a pointer message is refused. */
  EXPECT_FALSE(PostMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  DestroyWindow(h);
}

TEST(UserQueue, ReplyMessageReleasesTheSenderEarly) {
  static std::atomic<bool> replied{false};
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) CALLBACK -> LRESULT {
    if (m == WM_USER) {
      EXPECT_TRUE(InSendMessage());
      EXPECT_TRUE(ReplyMessage(42));
      EXPECT_EQ(InSendMessageEx(nullptr), static_cast<DWORD>(ISMEX_SEND | ISMEX_REPLIED));
      replied = true;
      return 7; /* ignored: the answer was given */
    }
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"Reply";
  ASSERT_NE(RegisterClassW(&wc), 0);
  std::promise<HWND> p;
  std::thread t([&] {
    HWND h = CreateWindowExW(0, u"Reply", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    p.set_value(h);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    }
  });
  HWND h = p.get_future().get();
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 42);
  PostThreadMessageW(GetWindowThreadProcessId(h, nullptr), WM_QUIT, 0, 0);
  t.join();
  EXPECT_TRUE(replied);
}

TEST(UserQueue, BroadcastReachesEveryTopLevelWindow) {
  HWND a = MakeWindow(), b = MakeWindow();
  HWND child = CreateWindowExW(0, u"QueueTest", u"", WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
  HWND hidden = CreateWindowExW(0, u"QueueTest", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  UINT msg = RegisterWindowMessageW(u"BroadcastTest");
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, msg, 0, 0));
  std::vector<HWND> got;
  MSG m;
  while (PeekMessageW(&m, nullptr, msg, msg, PM_REMOVE)) {
    got.push_back(m.hwnd);
  }
  std::sort(got.begin(), got.end());
  std::vector<HWND> want{a, b};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want); /* neither the child nor the message-only window */
  (void)child;
  DestroyWindow(hidden);
  DestroyWindow(a);
  DestroyWindow(b);
}

}  // namespace
