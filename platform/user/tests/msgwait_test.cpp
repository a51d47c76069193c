/*
 * msgwait_test.cpp - waits on kernel objects and the message queue
 * together: woken by an event, by a posted message, by a timer coming due
 * on virtual time, or timing out; "new input" against "any input".
 */
#include <gtest/gtest.h>

#include <thread>

#include "pl/clock.h"
#include "windows.h"

namespace {

HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"WaitTest";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"WaitTest", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

/* Runs fn on another thread once this process has n parked waits. */
std::thread WhenParked(size_t n, std::function<void()> fn) {
  return std::thread([n, fn] {
    while (pl::ClockWaiterCount() < n) {
      std::this_thread::yield();
    }
    fn();
  });
}

class UserMsgWait : public ::testing::Test {
 protected:
  void SetUp() override { pl::ClockSetVirtual(true, 0); }
  void TearDown() override { pl::ClockSetVirtual(false); }
};

TEST_F(UserMsgWait, WokenByAnEventOrAPostedMessage) {
  HWND h = MakeWindow();
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  std::thread t = WhenParked(1, [ev] { SetEvent(ev); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  t.join();
  t = WhenParked(1, [h] { PostMessageW(h, WM_USER, 0, 0); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  t.join();
  /* The message that woke the wait is still there, but not new. */
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &ev, 0, QS_ALLINPUT, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &ev, 0, QS_ALLINPUT, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &ev, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  /* A wake mask without posted messages ignores it. */
  t = WhenParked(1, [] { pl::ClockAdvance(500); });
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &ev, 500, QS_PAINT, MWMO_INPUTAVAILABLE), static_cast<DWORD>(WAIT_TIMEOUT));
  t.join();
  CloseHandle(ev);
  DestroyWindow(h);
}

TEST_F(UserMsgWait, TimerComesDueOnVirtualTime) {
  HWND h = MakeWindow();
  ASSERT_NE(SetTimer(h, 1, 250, nullptr), 0u);
  std::thread t = WhenParked(1, [] { pl::ClockAdvance(250); });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
  t.join();
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(MsgWaitForMultipleObjects(64, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DestroyWindow(h);
}

}  // namespace
