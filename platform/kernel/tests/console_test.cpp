// Tests of console control handlers: Ctrl+C and Ctrl+Break from SIGINT
// and SIGQUIT reach the handlers on a thread of their own, the last added
// first; an event nobody handles ends the process; Ctrl+C can be ignored.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "child.h"
#include "windows.h"

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
std::vector<std::pair<char, DWORD>> g_calls; /* handler, event */
std::thread::id g_thread;                    /* thread of the last call */

BOOL WINAPI Declines(DWORD e) {
  std::lock_guard<std::mutex> g(g_mu);
  g_calls.push_back({'d', e});
  g_cv.notify_all();
  return FALSE;
}

BOOL WINAPI Takes(DWORD e) {
  std::lock_guard<std::mutex> g(g_mu);
  g_calls.push_back({'t', e});
  g_thread = std::this_thread::get_id();
  g_cv.notify_all();
  return TRUE;
}

/* Waits (bounded) until n handler calls were made. */
bool CallsReach(size_t n) {
  std::unique_lock<std::mutex> lk(g_mu);
  return g_cv.wait_for(lk, std::chrono::seconds(10), [n] { return g_calls.size() >= n; });
}

TEST(ConsoleCtrl, HandlersRunLastAddedFirstOnTheirOwnThread) {
  ASSERT_TRUE(SetConsoleCtrlHandler(Declines, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(Takes, TRUE));
  raise(SIGINT);
  ASSERT_TRUE(CallsReach(1));
  raise(SIGQUIT);
  ASSERT_TRUE(CallsReach(2));
  // Takes answers TRUE, so Declines is never asked.
  EXPECT_EQ(g_calls, (std::vector<std::pair<char, DWORD>>{{'t', CTRL_C_EVENT}, {'t', CTRL_BREAK_EVENT}}));
  EXPECT_NE(g_thread, std::this_thread::get_id());
  EXPECT_TRUE(SetConsoleCtrlHandler(Takes, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(Takes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Ignored Ctrl+C reaches nobody; Ctrl+Break still does.
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(Takes, TRUE));
  raise(SIGINT);
  raise(SIGQUIT);
  ASSERT_TRUE(CallsReach(3));
  EXPECT_EQ(g_calls.back(), (std::pair<char, DWORD>{'t', CTRL_BREAK_EVENT}));
}

/* Only a declining handler: Ctrl+C ends the process. */
PL_CHILD_MAIN(ctrl_unhandled) {
  SetConsoleCtrlHandler(Declines, TRUE);
  raise(SIGINT);
  CallsReach(1);
  std::this_thread::sleep_for(std::chrono::seconds(10)); /* ended before this runs out */
  return 0;
}

TEST(ConsoleCtrl, AnUnhandledEventEndsTheProcess) {
  auto r = pl::test::RunChild("ctrl_unhandled");
  EXPECT_EQ(r.exitCode, -SIGINT) << r.output;
}

}  // namespace
