/*
 * tooltip_test.cpp - a tooltip on the virtual clock: shown after the
 * pointer rested over its tool for the initial delay (the text asked with
 * TTN_GETDISPINFOW, then TTN_SHOW), hidden after the auto-pop delay with
 * TTN_POP, and hidden when the pointer leaves the tool.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "pl/clock.h"
#include "pl/input.h"
#include "windows.h"

namespace {

std::vector<std::string> g_heard;

LRESULT CALLBACK Owner(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) {
    auto *n = reinterpret_cast<NMHDR *>(l);
    if (n->code == TTN_GETDISPINFOW) {
      g_heard.push_back("getdispinfo");
      reinterpret_cast<NMTTDISPINFOW *>(l)->lpszText = const_cast<LPWSTR>(u"Tray 2: A4");
    } else if (n->code == TTN_SHOW) {
      g_heard.push_back("show");
    } else if (n->code == TTN_POP) {
      g_heard.push_back("pop");
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

std::u16string Text(HWND h) {
  WCHAR b[64];
  const int n = GetWindowTextW(h, b, 64);
  return std::u16string(b, size_t(n > 0 ? n : 0));
}

/* Lets the clock run by ms and serves what came due. */
void Advance(int ms) {
  pl::ClockAdvance(uint64_t(ms));
  pl::PumpMessages();
}

TEST(Tooltip, ShownAfterTheInitialDelayAndPopped) {
  pl::ClockSetVirtual(true, 1000);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Owner;
  wc.lpszClassName = u"TipOwner";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND owner = CreateWindowExW(0, u"TipOwner", u"o", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
  HWND tray = CreateWindowExW(0, u"Button", u"Tray", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, owner,
                              reinterpret_cast<HMENU>(5), nullptr, nullptr);
  HWND far = CreateWindowExW(0, u"Button", u"Other", WS_CHILD | WS_VISIBLE, 150, 10, 80, 30, owner,
                             reinterpret_cast<HMENU>(6), nullptr, nullptr);
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, owner,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(tip, nullptr);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(tray);
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);

  pl::SimMouseMove(tray, 20, 10);
  pl::PumpMessages();
  Advance(499);
  EXPECT_FALSE(IsWindowVisible(tip));
  Advance(1);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(Text(tip), u"Tray 2: A4");
  EXPECT_EQ(g_heard, (std::vector<std::string>{"getdispinfo", "show"}));
  Advance(5000);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(g_heard.back(), "pop");

  /* Leaving the tool before the delay: nothing shows. */
  g_heard.clear();
  pl::SimMouseMove(far, 5, 5);
  pl::PumpMessages();
  pl::SimMouseMove(tray, 30, 10);
  pl::PumpMessages();
  Advance(200);
  pl::SimMouseMove(far, 5, 5);
  pl::PumpMessages();
  Advance(1000);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_TRUE(g_heard.empty());
  /* Back over the tool: shown again after the delay. */
  pl::SimMouseMove(tray, 30, 10);
  pl::PumpMessages();
  Advance(500);
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"getdispinfo", "show"}));
  DestroyWindow(tip);
  DestroyWindow(owner);
}

}  // namespace
