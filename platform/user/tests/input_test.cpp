/*
 * input_test.cpp - simulated input as the messages Windows makes of it
 * (F1 and WM_HELP, WM_CONTEXTMENU, the wheel, WM_SETCURSOR and
 * WM_MOUSELEAVE, each passed up to the parents as DefWindowProc does),
 * the machine without a hand cursor, and the desktop settings a test
 * changes with their broadcasts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pl/desktop.h"
#include "pl/input.h"
#include "windows.h"

namespace {

struct Seen {
  HWND to;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  HELPINFO help; /* WM_HELP's record, copied */
};

std::vector<Seen> *g_seen;

const UINT kWatched[] = {WM_HELP,         WM_CONTEXTMENU,   WM_MOUSEWHEEL,   WM_SETCURSOR,
                         WM_MOUSELEAVE,   WM_SETTINGCHANGE, WM_DISPLAYCHANGE, WM_SYSCOLORCHANGE};

LRESULT CALLBACK Record(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  for (UINT w : kWatched) {
    if (m == w && g_seen) {
      Seen s{h, m, wp, lp, {}};
      if (m == WM_HELP && lp) s.help = *reinterpret_cast<const HELPINFO *>(lp);
      g_seen->push_back(s);
    }
  }
  return DefWindowProcW(h, m, wp, lp);
}

/* A shown top-level window with one child (id 7, help id 4242) that
 * has the focus; both record what they get. */
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Record;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    wc.lpszClassName = u"InputProbe";
    ASSERT_TRUE(RegisterClassW(&wc));
    top_ = CreateWindowExW(0, u"InputProbe", u"Top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                           nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(top_);
    child_ = CreateWindowExW(0, u"InputProbe", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, top_,
                             reinterpret_cast<HMENU>(7), wc.hInstance, nullptr);
    ASSERT_TRUE(child_);
    SetWindowContextHelpId(child_, 4242);
    SetForegroundWindow(top_);
    SetFocus(child_);
    pl::PumpMessages();
    seen_.clear();
  }
  void TearDown() override {
    DestroyWindow(top_);
    UnregisterClassW(u"InputProbe", GetModuleHandleW(nullptr));
    g_seen = nullptr;
  }
  std::vector<Seen> Of(UINT msg) const {
    std::vector<Seen> r;
    for (const Seen &s : seen_) {
      if (s.msg == msg) r.push_back(s);
    }
    return r;
  }
  HWND top_ = nullptr;
  HWND child_ = nullptr;
  std::vector<Seen> seen_;
};

/* Each user action reaches the child first, then its parent (passed up
 * by DefWindowProc), with the parameters Windows gives. */
TEST_F(Input, ActionsBecomeMessagesPassedUp) {
  POINT screen{20, 25};
  ClientToScreen(child_, &screen);
  struct Case {
    const char *what;
    std::function<void(HWND)> act;
    UINT msg;
    std::function<void(HWND, const Seen &)> check;
  } cases[] = {
      {"F1", [](HWND) { pl::SimKeyPress(VK_F1); }, WM_HELP,
       [](HWND c, const Seen &s) {
         EXPECT_EQ(s.help.cbSize, sizeof(HELPINFO));
         EXPECT_EQ(s.help.iContextType, HELPINFO_WINDOW);
         EXPECT_EQ(s.help.iCtrlId, 7);
         EXPECT_EQ(s.help.hItemHandle, c);
         EXPECT_EQ(s.help.dwContextId, 4242u);
       }},
      {"right click", [](HWND c) { pl::SimClick(c, 20, 25, 1); }, WM_CONTEXTMENU,
       [screen](HWND c, const Seen &s) {
         EXPECT_EQ(reinterpret_cast<HWND>(s.wp), c);
         EXPECT_EQ(SHORT(LOWORD(s.lp)), screen.x);
         EXPECT_EQ(SHORT(HIWORD(s.lp)), screen.y);
       }},
      {"shift+F10", [](HWND) { pl::SimKeyPress(VK_F10, {VK_SHIFT}); }, WM_CONTEXTMENU,
       [](HWND c, const Seen &s) {
         EXPECT_EQ(reinterpret_cast<HWND>(s.wp), c);
         EXPECT_EQ(s.lp, LPARAM(MAKELONG(-1, -1)));
       }},
      {"wheel", [](HWND c) { pl::SimWheel(c, -WHEEL_DELTA); }, WM_MOUSEWHEEL,
       [](HWND, const Seen &s) { EXPECT_EQ(SHORT(HIWORD(s.wp)), -WHEEL_DELTA); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    seen_.clear();
    c.act(child_);
    pl::PumpMessages();
    const std::vector<Seen> got = Of(c.msg);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].to, child_);
    EXPECT_EQ(got[1].to, top_);
    c.check(child_, got[0]);
    c.check(child_, got[1]);
  }
}

/* Moving over the child sends WM_SETCURSOR (client hit) and shows its
 * class cursor; leaving it after TME_LEAVE posts WM_MOUSELEAVE once. */
TEST_F(Input, CursorAndLeave) {
  ASSERT_TRUE(pl::SimMouseMove(child_, 5, 5));
  pl::PumpMessages();
  std::vector<Seen> set = Of(WM_SETCURSOR);
  ASSERT_FALSE(set.empty());
  EXPECT_EQ(set[0].to, child_);
  EXPECT_EQ(SHORT(LOWORD(set[0].lp)), HTCLIENT);
  EXPECT_EQ(HIWORD(set[0].lp), WM_MOUSEMOVE);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));

  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, child_, 0};
  ASSERT_TRUE(TrackMouseEvent(&t));
  ASSERT_TRUE(pl::SimMouseMove(child_, 6, 6));
  pl::PumpMessages();
  EXPECT_TRUE(Of(WM_MOUSELEAVE).empty());
  ASSERT_TRUE(pl::SimMouseMove(top_, 200, 150));
  ASSERT_TRUE(pl::SimMouseMove(top_, 201, 150));
  pl::PumpMessages();
  std::vector<Seen> leave = Of(WM_MOUSELEAVE);
  ASSERT_EQ(leave.size(), 1u);
  EXPECT_EQ(leave[0].to, child_);
}

/* A machine whose profile removes the hand cursor fails to load it as
 * older systems do; the others load it. */
TEST(Cursors, HandCanBeRemoved) {
  EXPECT_TRUE(LoadCursorW(nullptr, IDC_HAND));
  ASSERT_TRUE(pl::ChangeDesktopSetting("Cursors", "Hand", "none"));
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_TRUE(LoadCursorW(nullptr, IDC_ARROW));
}

/* Each desktop setting changed by a test is answered at once and
 * broadcast to the top-level windows with Windows' message. */
TEST_F(Input, SettingsChangeWithTheirBroadcasts) {
  struct Case {
    const char *section, *key, *value;
    UINT msg;
    WPARAM wp; /* checked for WM_SETTINGCHANGE */
    std::function<void()> check;
  } cases[] = {
      {"Display", "Dpi", "120", WM_DISPLAYCHANGE, 0,
       [] {
         HDC dc = GetDC(nullptr);
         EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
         EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
         ReleaseDC(nullptr, dc);
       }},
      {"Display", "TaskbarSize", "40", WM_SETTINGCHANGE, SPI_SETWORKAREA,
       [] {
         RECT r{};
         ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0));
         EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN) - 40);
         EXPECT_EQ(r.top, 0);
       }},
      {"Metrics", "SM_CYCAPTION", "30", WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS,
       [] {
         EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 30);
       }},
      {"Colors", "ButtonFace", "1 2 3", WM_SYSCOLORCHANGE, 0,
       [] { EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    seen_.clear();
    ASSERT_TRUE(pl::ChangeDesktopSetting(c.section, c.key, c.value));
    const std::vector<Seen> got = Of(c.msg);
    ASSERT_EQ(got.size(), 1u); /* sent: answered before the call returns */
    EXPECT_EQ(got[0].to, top_);
    if (c.msg == WM_SETTINGCHANGE) {
      EXPECT_EQ(got[0].wp, c.wp);
    }
    c.check();
  }
}

}  // namespace
