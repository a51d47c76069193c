/*
 * controls_test.cpp - the standard controls: what programmatic changes
 * notify, what a user's clicks and keys notify and in which order, the
 * edit's text limit, undo and read-only state, the colour messages, and
 * the password edit's rules (nothing drawn, buffers wiped).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pl/input.h"
#include "pl/usertest.h"
#include "windows.h"

namespace {

/* Notifications the parent got, as "id:code" in order. */
std::vector<std::string> g_notes;
HBRUSH g_editBrush; /* WM_CTLCOLOREDIT's answer when set */

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && l) {
    g_notes.push_back(std::to_string(LOWORD(w)) + ":" + std::to_string(HIWORD(w)));
    return 0;
  }
  if (m == WM_CTLCOLOREDIT && g_editBrush) return reinterpret_cast<LRESULT>(g_editBrush);
  return DefWindowProcW(h, m, w, l);
}

/* A shown, active top-level parent with one control of id 7. */
struct Fixture {
  HWND parent = nullptr, ctl = nullptr;
  Fixture(const char16_t *cls, DWORD style, const char16_t *text = u"") {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"CtlParent";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    RegisterClassW(&wc); /* once per process; later calls fail harmlessly */
    parent = CreateWindowExW(0, u"CtlParent", u"p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
    ctl = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 100, parent,
                          reinterpret_cast<HMENU>(7), nullptr, nullptr);
    SetForegroundWindow(parent);
    SetActiveWindow(parent);
    pl::PumpMessages();
    g_notes.clear();
  }
  ~Fixture() { DestroyWindow(parent); }
};

std::u16string Text(HWND h) {
  WCHAR buf[256];
  const int n = GetWindowTextW(h, buf, 256);
  return std::u16string(buf, size_t(n > 0 ? n : 0));
}

std::string Note(WORD code) { return "7:" + std::to_string(code); }

TEST(Controls, ProgrammaticChangesNotifyAsWindowsDoes) {
  struct Case {
    const char *what;
    const char16_t *cls;
    DWORD style;
    std::function<void(HWND)> change;
    std::vector<std::string> notes;
  } cases[] = {
      {"single-line edit text", u"Edit", 0, [](HWND e) { SetWindowTextW(e, u"abc"); },
       {Note(EN_UPDATE), Note(EN_CHANGE)}},
      {"multi-line edit text", u"Edit", ES_MULTILINE, [](HWND e) { SetWindowTextW(e, u"abc"); }, {}},
      {"edit replace", u"Edit", 0, [](HWND e) { SendMessageW(e, EM_REPLACESEL, FALSE, LPARAM(u"x")); },
       {Note(EN_UPDATE), Note(EN_CHANGE)}},
      {"list selection", u"ListBox", LBS_NOTIFY,
       [](HWND l) {
         SendMessageW(l, LB_ADDSTRING, 0, LPARAM(u"a"));
         SendMessageW(l, LB_ADDSTRING, 0, LPARAM(u"b"));
         EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 1, 0), 1);
       },
       {}},
      {"combo selection", u"ComboBox", CBS_DROPDOWNLIST,
       [](HWND c) {
         SendMessageW(c, CB_ADDSTRING, 0, LPARAM(u"a"));
         EXPECT_EQ(SendMessageW(c, CB_SETCURSEL, 0, 0), 0);
         EXPECT_EQ(Text(c), u"a");
       },
       {}},
      {"check box", u"Button", BS_AUTOCHECKBOX,
       [](HWND b) {
         SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
         EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
       },
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.cls, c.style);
    c.change(f.ctl);
    pl::PumpMessages();
    EXPECT_EQ(g_notes, c.notes);
  }
}

TEST(Controls, UserActionsNotifyInOrder) {
  {
    /* A click on an auto check box: checked first, then BN_CLICKED. */
    Fixture f(u"Button", BS_AUTOCHECKBOX, u"box");
    ASSERT_TRUE(pl::SimClick(f.ctl, 5, 5));
    pl::PumpMessages();
    EXPECT_EQ(SendMessageW(f.ctl, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(g_notes, (std::vector<std::string>{Note(BN_CLICKED)}));
    /* A press released outside the button clicks nothing. */
    g_notes.clear();
    ASSERT_TRUE(pl::SimButton(f.ctl, 5, 5, true));
    ASSERT_TRUE(pl::SimButton(f.parent, 250, 150, false));
    pl::PumpMessages();
    EXPECT_EQ(SendMessageW(f.ctl, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(g_notes, std::vector<std::string>{});
  }
  {
    /* A list box click moves the selection, then LBN_SELCHANGE; a
     * double click adds LBN_DBLCLK. */
    Fixture f(u"ListBox", LBS_NOTIFY);
    for (const char16_t *s : {u"one", u"two", u"three"}) SendMessageW(f.ctl, LB_ADDSTRING, 0, LPARAM(s));
    const int line = int(SendMessageW(f.ctl, LB_GETITEMHEIGHT, 0, 0));
    pl::PumpMessages();
    g_notes.clear();
    ASSERT_TRUE(pl::SimClick(f.ctl, 5, line + line / 2));
    pl::PumpMessages();
    EXPECT_EQ(SendMessageW(f.ctl, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(g_notes, (std::vector<std::string>{Note(LBN_SETFOCUS), Note(LBN_SELCHANGE)}));
    g_notes.clear();
    ASSERT_TRUE(pl::SimClick(f.ctl, 5, 2 * line + line / 2, 0, true));
    pl::PumpMessages();
    EXPECT_EQ(SendMessageW(f.ctl, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(g_notes, (std::vector<std::string>{Note(LBN_SELCHANGE), Note(LBN_DBLCLK)}));
  }
}

TEST(Controls, EditLimitUndoReadOnlyAndFocus) {
  Fixture f(u"Edit", 0);
  SetFocus(f.ctl);
  pl::PumpMessages();
  EXPECT_EQ(g_notes, (std::vector<std::string>{Note(EN_SETFOCUS)}));
  /* The limit holds for typing only: the fourth character is refused. */
  SendMessageW(f.ctl, EM_LIMITTEXT, 3, 0);
  g_notes.clear();
  pl::SimType(u"abcd");
  pl::PumpMessages();
  EXPECT_EQ(Text(f.ctl), u"abc");
  EXPECT_EQ(g_notes, (std::vector<std::string>{Note(EN_UPDATE), Note(EN_CHANGE), Note(EN_UPDATE), Note(EN_CHANGE),
                                               Note(EN_UPDATE), Note(EN_CHANGE), Note(EN_MAXTEXT)}));
  SetWindowTextW(f.ctl, u"abcdef");
  EXPECT_EQ(Text(f.ctl), u"abcdef");
  /* One step of undo: the text before the last change, and back. */
  SendMessageW(f.ctl, EM_SETSEL, 6, 6);
  SendMessageW(f.ctl, EM_REPLACESEL, TRUE, LPARAM(u"X"));
  EXPECT_EQ(Text(f.ctl), u"abcdefX");
  ASSERT_TRUE(SendMessageW(f.ctl, EM_CANUNDO, 0, 0));
  SendMessageW(f.ctl, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(f.ctl), u"abcdef");
  SendMessageW(f.ctl, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(f.ctl), u"abcdefX");
  /* Read-only: typing changes nothing, the program still may. */
  SendMessageW(f.ctl, EM_SETREADONLY, TRUE, 0);
  SendMessageW(f.ctl, EM_LIMITTEXT, 0, 0);
  pl::SimType(u"z");
  pl::PumpMessages();
  EXPECT_EQ(Text(f.ctl), u"abcdefX");
  SetWindowTextW(f.ctl, u"set");
  EXPECT_EQ(Text(f.ctl), u"set");
  /* Focus loss: EN_KILLFOCUS. */
  g_notes.clear();
  SetFocus(f.parent);
  pl::PumpMessages();
  EXPECT_EQ(g_notes, (std::vector<std::string>{Note(EN_KILLFOCUS)}));
}

COLORREF Pixel(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

TEST(Controls, ColourMessageBrushPaintsTheEdit) {
  g_editBrush = CreateSolidBrush(RGB(0, 200, 0));
  Fixture f(u"Edit", 0);
  InvalidateRect(f.ctl, nullptr, TRUE);
  UpdateWindow(f.ctl);
  EXPECT_EQ(Pixel(f.ctl, 150, 50), RGB(0, 200, 0));
  DestroyWindow(f.parent);
  f.parent = nullptr;
  DeleteObject(g_editBrush);
  g_editBrush = nullptr;
}

/* Buffers the edit freed, checked to be all zero when freed. */
int g_freed, g_dirty;
void WatchFree(const void *p, size_t n) {
  ++g_freed;
  const auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i]) {
      ++g_dirty;
      return;
    }
  }
}

/* The edit's client pixels as one string (to compare two drawings). */
std::string Pixels(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  std::string s;
  HDC dc = GetDC(h);
  for (int y = 0; y < r.bottom; ++y) {
    for (int x = 0; x < r.right; ++x) s += std::to_string(GetPixel(dc, x, y)) + ",";
  }
  ReleaseDC(h, dc);
  return s;
}

TEST(Controls, PasswordEditNeverShowsAndWipesItsText) {
  g_freed = g_dirty = 0;
  pl::WatchEditFrees(WatchFree);
  {
    Fixture f(u"Edit", ES_PASSWORD);
    EXPECT_EQ(SendMessageW(f.ctl, EM_GETPASSWORDCHAR, 0, 0), u'*');
    /* Two secrets of one length draw alike: only the mask shows. */
    SetWindowTextW(f.ctl, u"secret");
    UpdateWindow(f.ctl);
    const std::string first = Pixels(f.ctl);
    SetWindowTextW(f.ctl, u"zzzzzz");
    UpdateWindow(f.ctl);
    EXPECT_EQ(Pixels(f.ctl), first);
    /* The owning process still reads the text. */
    EXPECT_EQ(Text(f.ctl), u"zzzzzz");
    const char16_t *data;
    size_t n;
    ASSERT_TRUE(pl::EditBuffer(f.ctl, &data, &n));
    EXPECT_EQ(std::u16string(data, n), u"zzzzzz");
  }
  pl::WatchEditFrees(nullptr);
  /* The replaced buffer and the last one were wiped before being freed. */
  EXPECT_GE(g_freed, 1);
  EXPECT_EQ(g_dirty, 0);
}

}  // namespace
