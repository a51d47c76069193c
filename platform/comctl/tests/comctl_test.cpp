/*
 * comctl_test.cpp - comctl32's version, and its controls as a user and a
 * program change them: the up-down's click sequence (refusable, at the
 * range end too), the trackbar's keys, a refused tab change, and the
 * changes of a program that notify nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "pl/input.h"
#include "pl/root.h"
#include "windows.h"

namespace {

TEST(Comctl, VersionFromTheProfile) {
  DLLVERSIONINFO v{};
  v.cbSize = 12;
  EXPECT_EQ(DllGetVersion(&v), E_INVALIDARG);
  v.cbSize = sizeof v;
  ASSERT_EQ(DllGetVersion(&v), S_OK);
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 0u);
  ASSERT_TRUE(pl::SetProfileValue("Comctl", "Version", "4.71"));
  ASSERT_EQ(DllGetVersion(&v), S_OK);
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 71u);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&icc));
  /* Found by name as the programs load it. */
  HMODULE m = LoadLibraryW(u"comctl32.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(m, "DllGetVersion")), reinterpret_cast<void *>(&DllGetVersion));
}

/* What the parent heard, in order. */
std::vector<std::string> g_heard;
LRESULT g_refuse;  /* WM_NOTIFY's answer to UDN_DELTAPOS and TCN_SELCHANGING */

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_NOTIFY: {
      const auto *n = reinterpret_cast<const NMHDR *>(l);
      if (n->code == UDN_DELTAPOS) {
        const auto *u = reinterpret_cast<const NMUPDOWN *>(l);
        g_heard.push_back("deltapos " + std::to_string(u->iPos) + " " + std::to_string(u->iDelta));
        return g_refuse;
      }
      if (n->code == TCN_SELCHANGING) {
        g_heard.push_back("selchanging");
        return g_refuse;
      }
      if (n->code == TCN_SELCHANGE) g_heard.push_back("selchange");
      return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      g_heard.push_back(std::string(m == WM_VSCROLL ? "v " : "h ") + std::to_string(LOWORD(w)) + " " +
                        std::to_string(HIWORD(w)));
      return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

struct Parent {
  HWND h;
  Parent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"ComctlParent";
    RegisterClassW(&wc);
    h = CreateWindowExW(0, u"ComctlParent", u"p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                        nullptr);
    SetForegroundWindow(h);
    SetActiveWindow(h);
    g_heard.clear();
    g_refuse = 0;
  }
  ~Parent() { DestroyWindow(h); }
  HWND Child(const char16_t *cls, DWORD style, int x, int y, int w, int hgt, int id) const {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, hgt, h,
                           reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
  }
};

std::u16string Text(HWND h) {
  WCHAR b[64];
  const int n = GetWindowTextW(h, b, 64);
  return std::u16string(b, size_t(n > 0 ? n : 0));
}

TEST(Comctl, UpDownClicksAtTheRangeEndAndRefused) {
  Parent p;
  HWND edit = p.Child(u"Edit", 0, 10, 10, 60, 20, 1);
  HWND ud = p.Child(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, 0, 0, 16, 20, 2);
  ASSERT_NE(ud, nullptr);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
  SendMessageW(ud, UDM_SETRANGE32, 0, 3);
  /* A program's change: the buddy shows it, nobody is told. */
  SendMessageW(ud, UDM_SETPOS32, 0, 2);
  pl::PumpMessages();
  EXPECT_EQ(Text(edit), u"2");
  EXPECT_TRUE(g_heard.empty());
  struct Case {
    const char *what;
    LRESULT refuse;
    std::vector<std::string> heard;
    const char16_t *text;
  } cases[] = {
      {"a step up", 0, {"deltapos 2 1", "v 4 3", "v 8 0"}, u"3"},
      /* At the end: the position stays, SB_THUMBPOSITION still comes. */
      {"at the range end", 0, {"deltapos 3 1", "v 4 3", "v 8 0"}, u"3"},
      {"refused", 1, {"deltapos 3 1", "v 8 0"}, u"3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_heard.clear();
    g_refuse = c.refuse;
    ASSERT_TRUE(pl::SimClick(ud, 4, 2)); /* the upper arrow */
    pl::PumpMessages();
    EXPECT_EQ(g_heard, c.heard);
    EXPECT_EQ(Text(edit), c.text);
  }
  /* The lower arrow steps down. */
  g_heard.clear();
  g_refuse = 0;
  ASSERT_TRUE(pl::SimClick(ud, 4, 18));
  pl::PumpMessages();
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 2);
}

TEST(Comctl, TrackbarKeysAndSilentProgrammaticChanges) {
  Parent p;
  HWND tb = p.Child(TRACKBAR_CLASSW, TBS_AUTOTICKS, 10, 10, 200, 30, 3);
  SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendMessageW(tb, TBM_SETPOS, TRUE, 4);
  HWND pb = p.Child(PROGRESS_CLASSW, 0, 10, 50, 200, 16, 4);
  EXPECT_EQ(SendMessageW(pb, PBM_SETPOS, 30, 0), 0);
  EXPECT_EQ(SendMessageW(pb, PBM_STEPIT, 0, 0), 30);
  EXPECT_EQ(SendMessageW(pb, PBM_GETPOS, 0, 0), 40);
  pl::PumpMessages();
  EXPECT_TRUE(g_heard.empty());
  SetFocus(tb);
  pl::SimKeyPress(VK_RIGHT);
  pl::SimKeyPress(VK_END);
  pl::PumpMessages();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"h 1 0", "h 8 0", "h 7 0", "h 8 0"}));
  EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 10);
}

TEST(Comctl, TabChangeRefusedAndAccepted) {
  Parent p;
  HWND tab = p.Child(WC_TABCONTROLW, 0, 0, 0, 280, 150, 5);
  for (const char16_t *t : {u"General", u"Paper"}) {
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<LPWSTR>(t);
    SendMessageW(tab, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  RECT second;
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  g_refuse = TRUE;
  pl::SimClick(tab, second.left + 4, second.top + 4);
  pl::PumpMessages();
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"selchanging"}));
  g_heard.clear();
  g_refuse = FALSE;
  pl::SimClick(tab, second.left + 4, second.top + 4);
  pl::PumpMessages();
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"selchanging", "selchange"}));
  /* TCM_SETCURSEL: silent. */
  g_heard.clear();
  EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 0, 0), 1);
  pl::PumpMessages();
  EXPECT_TRUE(g_heard.empty());
}

}  // namespace
