/*
 * dialog_test.cpp - the dialog manager: templates in both languages, a
 * template's own class, failures with their errors, DefDlgProc's result
 * rule, modal loops (EndDialog in WM_INITDIALOG, nesting, a send from
 * another thread, WM_QUIT), keyboard navigation and a message filter hook.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pl/input.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

/* What the last dialog procedure saw, in order. */
std::vector<std::string> g_seen;

HINSTANCE Self() { return GetModuleHandleW(nullptr); }

std::u16string Text(HWND h) {
  WCHAR buf[256];
  const int n = GetWindowTextW(h, buf, 256);
  return std::u16string(buf, size_t(n > 0 ? n : 0));
}

/* Logs creation and answers TRUE to WM_INITDIALOG (the focus rule). */
INT_PTR CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SETFONT:
      g_seen.push_back("setfont");
      break;
    case WM_INITDIALOG:
      g_seen.push_back("init " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(w))) + " " + std::to_string(l));
      /* The controls are there and have the dialog's font. */
      if (SendDlgItemMessageW(h, 11, WM_GETFONT, 0, 0) == SendMessageW(h, WM_GETFONT, 0, 0)) {
        g_seen.push_back("fonts");
      }
      return TRUE;
    case WM_COMMAND:
      /* The buttons' commands (the edit's notifications are tested with
       * the controls). */
      if (HIWORD(w) == BN_CLICKED) g_seen.push_back("command " + std::to_string(LOWORD(w)));
      return TRUE;
  }
  return FALSE;
}

TEST(Dialog, TemplateInBothLanguages) {
  struct Case {
    LANGID lang;
    const char16_t *caption, *cancel, *check;
  } cases[] = {
      {0x0409, u"Sample", u"Cancel", u"&Duplex"},
      {0x0411, u"サンプル", u"キャンセル", u"両面(&D)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lang);
    SetThreadUILanguage(c.lang);
    g_seen.clear();
    HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(100), nullptr, LogProc, 42);
    ASSERT_NE(d, nullptr);
    WCHAR cls[32];
    GetClassNameW(d, cls, 32);
    EXPECT_EQ(std::u16string(cls), u"#32770");
    EXPECT_EQ(Text(d), c.caption);
    EXPECT_EQ(Text(GetDlgItem(d, IDCANCEL)), c.cancel);
    EXPECT_EQ(Text(GetDlgItem(d, 12)), c.check);
    /* The font first, then WM_INITDIALOG with the first tab stop and the
     * caller's value; its TRUE gave that control the focus. */
    EXPECT_EQ(g_seen, (std::vector<std::string>{"setfont", "init 11 42", "fonts"}));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 11));
    /* The client area is the template's size in dialog units. */
    RECT want{0, 0, 160, 70}, got;
    MapDialogRect(d, &want);
    GetClientRect(d, &got);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
    /* The ICON control holds the module's icon 2. */
    EXPECT_NE(SendDlgItemMessageW(d, 13, STM_GETICON, 0, 0), 0);
    /* Not WS_VISIBLE in the template: hidden until shown. */
    EXPECT_FALSE(IsWindowVisible(d));
    EXPECT_TRUE(DestroyWindow(d));
  }
  SetThreadUILanguage(0);
}

TEST(Dialog, TemplateMayNameItsOwnClass) {
  /* A program registers a copy of the dialog class under its own name;
   * others then find its dialog by that class. */
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(nullptr, WC_DIALOG, &wc));
  EXPECT_EQ(wc.cbWndExtra, DLGWINDOWEXTRA);
  wc.lpszClassName = u"TestDialogClass";
  wc.hInstance = Self();
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(101), nullptr, LogProc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(FindWindowW(u"TestDialogClass", u"Classed"), d);
  g_seen.clear();
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 1"}));
  DestroyWindow(d);
}

TEST(Dialog, FailuresAnswerTheirErrors) {
  struct Case {
    const char *what;
    int id;
    HWND parent;
    DWORD error;
  } cases[] = {
      {"no template", 999, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"bad owner", 100, reinterpret_cast<HWND>(uintptr_t(0x5678)), ERROR_INVALID_WINDOW_HANDLE},
      {"unknown control class", 102, nullptr, ERROR_CANNOT_FIND_WND_CLASS},
      {"template cut short", 103, nullptr, ERROR_INVALID_DATA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(c.id), c.parent, LogProc, 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    const INT_PTR r = DialogBoxParamW(Self(), MAKEINTRESOURCEW(c.id), c.parent, LogProc, 0);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(GetLastError(), c.error);
  }
  /* EndDialog of a window that is no dialog. */
  HWND plain = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(EndDialog(plain, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINDOW_NOT_DIALOG));
  DestroyWindow(plain);
}

/* ---- creation that fails or ends early -------------------------------------- */

/* The counted controls alive: each holds a heap state from WM_NCCREATE to
 * WM_NCDESTROY, as the real controls do. */
int g_live;

LRESULT CALLBACK CountedProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    ++g_live;
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new int(7)));
  }
  if (m == WM_NCDESTROY) {
    --g_live;
    delete reinterpret_cast<int *>(SetWindowLongPtrW(h, 0, 0));
  }
  return DefWindowProcW(h, m, w, l);
}

/* lParam 1 destroys the dialog in WM_INITDIALOG, 2 ends it there. */
INT_PTR CALLBACK EarlyProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m != WM_INITDIALOG) return FALSE;
  if (l == 1) DestroyWindow(h);
  if (l == 2) EndDialog(h, 4);
  return TRUE;
}

TEST(Dialog, CreationThatFailsOrEndsEarlyLeavesNoControl) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CountedProc;
  wc.cbWndExtra = sizeof(void *);
  wc.hInstance = Self();
  wc.lpszClassName = u"CountedControl";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  struct Case {
    const char *what;
    int id;
    LPARAM mode;
    bool made;      /* CreateDialogParamW answers a live dialog     */
    int controls;   /* its counted controls while it lives           */
    DWORD error;    /* the error of a failed creation                */
  } cases[] = {
      {"whole", 104, 0, true, 2, 0},
      {"destroyed in WM_INITDIALOG", 104, 1, false, 0, 0},
      {"ended in WM_INITDIALOG (modeless: stays)", 104, 2, true, 2, 0},
      {"third control fails", 105, 0, false, 0, ERROR_CANNOT_FIND_WND_CLASS},
      {"third control fails, DS_NOFAILCREATE", 106, 0, true, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_live = 0;
    SetLastError(0);
    HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(c.id), nullptr, EarlyProc, c.mode);
    EXPECT_EQ(d != nullptr, c.made);
    EXPECT_EQ(g_live, c.controls);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (d) {
      EXPECT_TRUE(IsWindow(d));
      EXPECT_NE(GetDlgItem(d, 6), nullptr);
      EXPECT_TRUE(DestroyWindow(d));
      EXPECT_FALSE(IsWindow(d));
    }
    EXPECT_EQ(g_live, 0);
    /* Modal: the same creation answers -1 when no dialog survives it. */
    g_live = 0;
    if (!c.made) {
      EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(c.id), nullptr, EarlyProc, c.mode), -1);
    }
    EXPECT_EQ(g_live, 0);
  }
  /* Many rounds: every dialog lives until destroyed, none is left over
   * (the window table's slots and generations turn over). */
  g_live = 0;
  for (int i = 0; i < 600; ++i) {
    HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(104), nullptr, EarlyProc, 0);
    ASSERT_TRUE(d && IsWindow(d)) << i;
    ASSERT_TRUE(DestroyWindow(d)) << i;
  }
  EXPECT_EQ(g_live, 0);
  UnregisterClassW(u"CountedControl", Self());
}

/* The result rule: WM_APP sets DWLP_MSGRESULT 77 and answers what lParam
 * says; WM_CTLCOLORDLG and WM_QUERYDRAGICON answer their own values. */
INT_PTR CALLBACK RuleProc(HWND h, UINT m, WPARAM, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_APP:
    case WM_GETTEXTLENGTH:
      SetWindowLongPtrW(h, DWLP_MSGRESULT, 77);
      return l;
    case WM_CTLCOLORDLG:
      return 0x1234;
    case WM_QUERYDRAGICON:
      return 0x99;
  }
  return FALSE;
}

TEST(Dialog, DefDlgProcResultRule) {
  HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(100), nullptr, RuleProc, 0);
  ASSERT_NE(d, nullptr);
  /* FALSE from WM_INITDIALOG: nobody got the focus from it. */
  EXPECT_NE(GetFocus(), GetDlgItem(d, 11));
  struct Case {
    UINT msg;
    LPARAM lp;
    LRESULT want;
  } cases[] = {
      {WM_APP, TRUE, 77},             /* TRUE: DWLP_MSGRESULT is the answer       */
      {WM_APP, FALSE, 0},             /* FALSE: the default's answer, not 77       */
      {WM_GETTEXTLENGTH, FALSE, 6},   /* the default runs: "Sample"               */
      {WM_CTLCOLORDLG, 0, 0x1234},    /* the procedure's own value                 */
      {WM_QUERYDRAGICON, 0, 0x99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(SendMessageW(d, c.msg, 0, c.lp), c.want);
  }
  EXPECT_EQ(GetWindowLongPtrW(d, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(RuleProc));
  SetWindowLongPtrW(d, DWLP_USER, 5);
  EXPECT_EQ(GetWindowLongPtrW(d, DWLP_USER), 5);
  DestroyWindow(d);
}

/* ---- modal loops ------------------------------------------------------------ */

HWND g_owner;
int g_shown;

/* lParam picks the behaviour: 1 ends in WM_INITDIALOG; 2 runs a nested
 * dialog (mode 3) from a posted message; 3 ends from a posted message; 4
 * posts WM_QUIT; 5 waits for WM_APP + 1 sent from another thread. */
INT_PTR CALLBACK ModalProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(h, DWLP_USER, l);
      if (l == 1) EndDialog(h, 5);
      if (l == 2 || l == 3) PostMessageW(h, WM_APP, 0, 0);
      if (l == 4) PostQuitMessage(9);
      return TRUE;
    case WM_SHOWWINDOW:
      if (w) ++g_shown;
      break;
    case WM_APP:
      if (GetWindowLongPtrW(h, DWLP_USER) == 3) {
        EndDialog(h, IsWindowEnabled(g_owner) ? 100 : 3);
      } else {
        /* The inner dialog's owner is this one: disabled while it runs. */
        const INT_PTR inner = DialogBoxParamW(Self(), MAKEINTRESOURCEW(100), h, ModalProc, 3);
        EndDialog(h, inner * 10 + (IsWindowEnabled(h) ? 1 : 0));
      }
      return TRUE;
    case WM_APP + 1:
      EndDialog(h, 8);
      SetWindowLongPtrW(h, DWLP_MSGRESULT, 55);
      return TRUE;
  }
  return FALSE;
}

TEST(DialogModal, LoopsEndNestAndServeOthers) {
  /* The dialogs end themselves: the UI script leaves them to the test. */
  pl::SetUiScript({pl::UiEntry{pl::UiKind::Dialog, u"*", u"*", pl::UiAnswer{pl::UiAnswer::Act::Leave, 0, {}}, 0}});
  g_owner = CreateWindowExW(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                            nullptr);
  /* EndDialog in WM_INITDIALOG: the result, the dialog never shown. */
  g_shown = 0;
  EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(100), g_owner, ModalProc, 1), 5);
  EXPECT_EQ(g_shown, 0);
  /* The owner is disabled while it runs, enabled again after. */
  EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(100), g_owner, ModalProc, 3), 3);
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  /* Nested: the inner ends with 3, the outer is enabled again after it. */
  EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(100), g_owner, ModalProc, 2), 31);
  EXPECT_TRUE(IsWindowEnabled(g_owner));

  /* A WM_QUIT ends the loop and is posted again for the caller's loop. */
  EXPECT_NE(DialogBoxParamW(Self(), MAKEINTRESOURCEW(100), g_owner, ModalProc, 4), -1);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 9u);

  /* Another thread's send is served by the loop; it gets DWLP_MSGRESULT. */
  LRESULT answered = 0;
  std::thread other([&] {
    HWND d = nullptr;
    while (!(d = FindWindowW(u"#32770", u"Sample"))) std::this_thread::yield();
    answered = SendMessageW(d, WM_APP + 1, 0, 0);
  });
  EXPECT_EQ(DialogBoxParamW(Self(), MAKEINTRESOURCEW(100), g_owner, ModalProc, 5), 8);
  other.join();
  EXPECT_EQ(answered, 55);
  EXPECT_EQ(FindWindowW(u"#32770", u"Sample"), nullptr);
  DestroyWindow(g_owner);
}

/* ---- navigation and the message filter ------------------------------------- */

int g_swallowed;
LRESULT CALLBACK SwallowEscape(int code, WPARAM w, LPARAM l) {
  const MSG *m = reinterpret_cast<const MSG *>(l);
  if (code == MSGF_DIALOGBOX && m->message == WM_KEYDOWN && m->wParam == VK_ESCAPE) {
    ++g_swallowed;
    return TRUE;
  }
  return CallNextHookEx(nullptr, code, w, l);
}

TEST(Dialog, NavigationAndAMessageFilterHook) {
  HWND d = CreateDialogParamW(Self(), MAKEINTRESOURCEW(100), nullptr, LogProc, 0);
  ASSERT_NE(d, nullptr);
  ShowWindow(d, SW_SHOW);
  SetForegroundWindow(d);
  SetActiveWindow(d);
  pl::PumpMessages();
  ASSERT_EQ(GetFocus(), GetDlgItem(d, 11));
  /* Tab moves to the next tab stop, Shift+Tab back. */
  pl::SimKeyPress(VK_TAB);
  pl::PumpMessages();
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 12));
  pl::SimKeyPress(VK_TAB, {VK_SHIFT});
  pl::PumpMessages();
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 11));

  /* A WH_MSGFILTER hook sees the key first and swallows it. */
  HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, SwallowEscape, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  g_seen.clear();
  pl::SimKeyPress(VK_ESCAPE);
  pl::PumpMessages();
  EXPECT_EQ(g_swallowed, 1);
  EXPECT_TRUE(g_seen.empty());
  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  /* Without it, Esc is IDCANCEL and Enter the default button. */
  pl::SimKeyPress(VK_ESCAPE);
  pl::SimKeyPress(VK_RETURN);
  pl::PumpMessages();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 2", "command 1"}));
  DestroyWindow(d);
}

}  // namespace
