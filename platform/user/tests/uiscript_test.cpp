/*
 * uiscript_test.cpp - the UI script that answers modal windows in tests
 * (its file format, patterns, answers and records), popup menus answered
 * by it, and accelerators.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/input.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

using pl::UiAnswer;
using pl::UiEntry;
using pl::UiKind;

TEST(UiScript, FileFormatAndPatterns) {
  struct Case {
    const char *text;
    bool ok;
    UiKind kind;
    UiAnswer::Act act;
    int value;
    int count;
  } cases[] = {
      {"box\tPrinter*\t*paper*\tbutton RETRY\n", true, UiKind::Box, UiAnswer::Act::Button, IDRETRY, 1},
      {"# a comment\ndialog\tSample\t*\tbutton 1005\t*\n", true, UiKind::Dialog, UiAnswer::Act::Button, 1005, 0},
      {"menu\t*\t*\tmenu 301\t3\n", true, UiKind::Menu, UiAnswer::Act::Menu, 301, 3},
      {"open\t*\t*\tpath C:\\in.prn\n", true, UiKind::Open, UiAnswer::Act::Path, 0, 1},
      {"sheet\t*\t*\tleave\n", true, UiKind::Sheet, UiAnswer::Act::Leave, 0, 1},
      {"window\t*\t*\tcancel\n", false, UiKind::Box, UiAnswer::Act::Cancel, 0, 0},
      {"box\t*\t*\tbutton MAYBE\n", false, UiKind::Box, UiAnswer::Act::Cancel, 0, 0},
      {"box\t*\n", false, UiKind::Box, UiAnswer::Act::Cancel, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<UiEntry> e;
    std::string err;
    ASSERT_EQ(pl::ParseUiScript(c.text, &e, &err), c.ok) << err;
    if (!c.ok) {
      EXPECT_NE(err.find("line"), std::string::npos) << err;
      continue;
    }
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, c.kind);
    EXPECT_EQ(e[0].answer.act, c.act);
    if (c.act == UiAnswer::Act::Button || c.act == UiAnswer::Act::Menu) {
      EXPECT_EQ(e[0].answer.value, c.value);
    }
    if (c.act == UiAnswer::Act::Path) {
      EXPECT_EQ(e[0].answer.path, u"C:\\in.prn");
    }
    EXPECT_EQ(e[0].count, c.count);
  }
  struct Pat {
    const char16_t *p, *t;
    bool match;
  } pats[] = {{u"*", u"", true},           {u"Print*", u"Printer", true}, {u"*er", u"Printer", true},
              {u"P*t*r", u"Printer", true}, {u"Print", u"Printer", false}, {u"*x*", u"Printer", false}};
  for (const Pat &p : pats) {
    EXPECT_EQ(pl::UiPatternMatches(p.p, p.t), p.match);
  }
}

INT_PTR CALLBACK EndOnCommand(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    EndDialog(h, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

std::string RootLog() {
  std::ifstream in(pl::RootPath("ui.log"));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UiScript, AnswersModalDialogsAndRecordsEveryAnswer) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  /* The first entry answers once, then the second (any number). */
  pl::SetUiScript({UiEntry{UiKind::Dialog, u"Sam*", u"*", UiAnswer{UiAnswer::Act::Button, IDOK, {}}, 1},
                   UiEntry{UiKind::Dialog, u"*", u"*", UiAnswer{UiAnswer::Act::Button, 12, {}}, 0}});
  EXPECT_EQ(DialogBoxParamW(self, MAKEINTRESOURCEW(100), nullptr, EndOnCommand, 0), IDOK);
  EXPECT_EQ(DialogBoxParamW(self, MAKEINTRESOURCEW(100), nullptr, EndOnCommand, 0), 12);
  EXPECT_EQ(DialogBoxParamW(self, MAKEINTRESOURCEW(100), nullptr, EndOnCommand, 0), 12);
  /* No entry matches: cancel, recorded as unmatched (which the test main
   * would count as a failure unless acknowledged). */
  pl::SetUiScript({UiEntry{UiKind::Box, u"*", u"*", UiAnswer{UiAnswer::Act::Button, IDOK, {}}, 0}});
  EXPECT_EQ(DialogBoxParamW(self, MAKEINTRESOURCEW(100), nullptr, EndOnCommand, 0), IDCANCEL);
  const auto rec = pl::UiRecords();
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_TRUE(rec[0].matched);
  EXPECT_EQ(rec[0].caption, u"Sample");
  EXPECT_EQ(rec[2].answer.value, 12);
  EXPECT_FALSE(rec[3].matched);
  const std::string log = RootLog();
  EXPECT_NE(log.find("\tUNMATCHED"), std::string::npos) << log;
  pl::AcknowledgeUnmatchedUi();
  pl::ClearUiScript();
}

/* ---- menus and accelerators --------------------------------------------------- */

std::vector<std::string> g_seen;
LRESULT CALLBACK MenuOwner(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITMENUPOPUP) g_seen.push_back("initmenupopup");
  if (m == WM_COMMAND) g_seen.push_back("command " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
  return DefWindowProcW(h, m, w, l);
}

TEST(Menus, PopupAnsweredByTheScriptAndAccelerators) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MenuOwner;
  wc.lpszClassName = u"MenuOwner";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND owner = CreateWindowExW(0, u"MenuOwner", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(owner);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 301, u"&Refresh\tF5");
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 302, u"&Delete");
  /* The owner hears WM_INITMENUPOPUP, then the script's choice is the
   * answer; a disabled item dismisses the menu. */
  pl::SetUiScript({UiEntry{UiKind::Menu, u"*", u"*", UiAnswer{UiAnswer::Act::Menu, 301, {}}, 1},
                   UiEntry{UiKind::Menu, u"*", u"*", UiAnswer{UiAnswer::Act::Menu, 302, {}}, 1}});
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 301);
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"initmenupopup", "initmenupopup"}));
  pl::ClearUiScript();

  /* F5 through the accelerator table: WM_COMMAND 301 with HIWORD 1. */
  ACCEL acc[] = {{FVIRTKEY, VK_F5, 301}, {FVIRTKEY | FCONTROL, 'P', 303}};
  HACCEL table = CreateAcceleratorTableW(acc, 2);
  ASSERT_NE(table, nullptr);
  g_seen.clear();
  pl::SimKeyPress(VK_F5);
  pl::SimKeyPress('P', {VK_CONTROL});
  pl::SimKeyPress('P');
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!TranslateAcceleratorW(owner, table, &m)) DispatchMessageW(&m);
  }
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 301 1", "command 303 1"}));
  DestroyAcceleratorTable(table);
  DestroyMenu(menu);
  DestroyWindow(owner);
}

TEST(Menus, CompiledMenuAndAcceleratorsLoad) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  HMENU bar = LoadMenuW(self, MAKEINTRESOURCEW(200));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  WCHAR text[32];
  ASSERT_GT(GetMenuStringW(bar, 1, text, 32, MF_BYPOSITION), 0);
  EXPECT_EQ(std::u16string(text), u"&Help");
  HMENU printer = GetSubMenu(bar, 0);
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(GetMenuItemCount(printer), 4);
  EXPECT_EQ(GetMenuItemID(printer, 0), 301u);
  EXPECT_TRUE(GetMenuState(printer, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(printer, 302, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(printer, 303, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(bar);

  WNDCLASSW wc{};
  wc.lpfnWndProc = MenuOwner;
  wc.lpszClassName = u"AccelOwner";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND owner = CreateWindowExW(0, u"AccelOwner", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(owner);
  HACCEL table = LoadAcceleratorsW(self, MAKEINTRESOURCEW(201));
  ASSERT_NE(table, nullptr);
  g_seen.clear();
  pl::SimKeyPress(VK_F5);
  pl::SimKeyPress('P', {VK_CONTROL, VK_SHIFT});
  pl::SimKeyPress('P', {VK_CONTROL}); /* not Shift as well: nothing */
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!TranslateAcceleratorW(owner, table, &m)) DispatchMessageW(&m);
  }
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 301 1", "command 302 1"}));
  DestroyWindow(owner);
}

}  // namespace
