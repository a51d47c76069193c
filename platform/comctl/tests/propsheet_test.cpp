/*
 * propsheet_test.cpp - property sheets and wizards: the order of the
 * PSN_ notifications (start, tab change, OK, Apply, Cancel, refusals),
 * the hidden Apply button, PropertySheet's answers, a modal sheet
 * answered by the UI script, and a wizard's steps, jumps and finish.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commctrl.h"
#include "pl/input.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

/* What each page answers (DWLP_MSGRESULT) to a notification. */
struct Answers {
  LRESULT kill = 0, apply = 0, query = 0, next = 0, back = 0, finish = 0;
};
Answers g_ans[3];
std::vector<std::string> g_log;

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    const auto *psp = reinterpret_cast<const PROPSHEETPAGEW *>(l);
    SetWindowLongPtrW(h, DWLP_USER, psp->lParam);
    g_log.push_back(std::to_string(psp->lParam) + ":init");
    return TRUE;
  }
  if (m != WM_NOTIFY) return FALSE;
  const int i = int(GetWindowLongPtrW(h, DWLP_USER));
  const auto *n = reinterpret_cast<const PSHNOTIFY *>(l);
  const Answers &a = g_ans[i];
  LRESULT r = 0;
  std::string what;
  switch (n->hdr.code) {
    case PSN_SETACTIVE: what = "setactive"; break;
    case PSN_KILLACTIVE: what = "kill"; r = a.kill; break;
    case PSN_APPLY: what = "apply" + std::to_string(n->lParam); r = a.apply; break;
    case PSN_RESET: what = "reset"; break;
    case PSN_QUERYCANCEL: what = "querycancel"; r = a.query; break;
    case PSN_WIZNEXT: what = "next"; r = a.next; break;
    case PSN_WIZBACK: what = "back"; r = a.back; break;
    case PSN_WIZFINISH: what = "finish"; r = a.finish; break;
    default: return FALSE;
  }
  g_log.push_back(std::to_string(i) + ":" + what);
  SetWindowLongPtrW(h, DWLP_MSGRESULT, r);
  return TRUE;
}

/* A sheet of the templates ids (lParam: the page's index). */
struct SheetPages {
  std::vector<PROPSHEETPAGEW> pages;
  PROPSHEETHEADERW header{};
  SheetPages(std::initializer_list<int> ids, DWORD flags) {
    int i = 0;
    for (int id : ids) {
      PROPSHEETPAGEW p{};
      p.dwSize = sizeof p;
      p.hInstance = GetModuleHandleW(nullptr);
      p.pszTemplate = MAKEINTRESOURCEW(id);
      p.pfnDlgProc = PageProc;
      p.lParam = i++;
      pages.push_back(p);
    }
    header.dwSize = sizeof header;
    header.dwFlags = flags | PSH_PROPSHEETPAGE;
    header.hInstance = GetModuleHandleW(nullptr);
    header.pszCaption = u"Printer";
    header.nPages = UINT(pages.size());
    header.ppsp = pages.data();
  }
};

void Reset() {
  g_log.clear();
  for (Answers &a : g_ans) a = Answers{};
}

using Log = std::vector<std::string>;

TEST(PropSheet, NotificationOrder) {
  const Log start = {"0:init", "0:setactive"};
  auto with = [&](Log more) {
    Log l = start;
    l.insert(l.end(), more.begin(), more.end());
    return l;
  };
  struct Case {
    const char *what;
    std::function<void()> answers;                /* sets g_ans              */
    std::function<void(HWND)> act;               /* what the user does      */
    Log log;
    LRESULT result;                              /* PSM_GETRESULT (-1: open) */
    int page;                                    /* the current page after  */
  } cases[] = {
      {"start", [] {}, [](HWND) {}, start, -1, 0},
      {"tab change", [] {}, [](HWND s) { SendMessageW(s, PSM_SETCURSEL, 1, 0); },
       with({"0:kill", "1:init", "1:setactive"}), -1, 1},
      {"tab change refused", [] { g_ans[0].kill = TRUE; }, [](HWND s) { SendMessageW(s, PSM_SETCURSEL, 1, 0); },
       with({"0:kill"}), -1, 0},
      {"OK: a page never shown gets nothing", [] {}, [](HWND s) { SendMessageW(s, PSM_PRESSBUTTON, PSBTN_OK, 0); },
       with({"0:kill", "0:apply1"}), 1, -1},
      {"OK after both pages",
       [] {},
       [](HWND s) {
         SendMessageW(s, PSM_SETCURSEL, 1, 0);
         SendMessageW(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
       },
       with({"0:kill", "1:init", "1:setactive", "1:kill", "0:apply1", "1:apply1"}), 1, -1},
      {"Apply refused: the refusing page shows",
       [] { g_ans[0].apply = PSNRET_INVALID; },
       [](HWND s) {
         SendMessageW(s, PSM_SETCURSEL, 1, 0);
         PropSheet_Changed(s, PropSheet_GetCurrentPageHwnd(s));
         SendMessageW(s, PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);
       },
       with({"0:kill", "1:init", "1:setactive", "1:kill", "0:apply0", "0:setactive"}), -1, 0},
      {"OK refused, the page kept",
       [] { g_ans[0].apply = PSNRET_INVALID_NOCHANGEPAGE; },
       [](HWND s) {
         SendMessageW(s, PSM_SETCURSEL, 1, 0);
         SendMessageW(s, PSM_PRESSBUTTON, PSBTN_OK, 0);
       },
       with({"0:kill", "1:init", "1:setactive", "1:kill", "0:apply1"}), -1, 1},
      {"Cancel resets the pages made",
       [] {},
       [](HWND s) {
         SendMessageW(s, PSM_SETCURSEL, 1, 0);
         SendMessageW(s, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
       },
       with({"0:kill", "1:init", "1:setactive", "1:querycancel", "0:reset", "1:reset"}), 0, -1},
      {"Cancel refused", [] { g_ans[0].query = TRUE; },
       [](HWND s) { SendMessageW(s, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }, with({"0:querycancel"}), -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    c.answers();
    SheetPages sp({200, 201}, PSH_MODELESS);
    HWND s = reinterpret_cast<HWND>(PropertySheetW(&sp.header));
    ASSERT_NE(s, nullptr);
    c.act(s);
    pl::PumpMessages();
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(SendMessageW(s, PSM_GETRESULT, 0, 0), c.result);
    if (c.page >= 0) {
      EXPECT_EQ(SendMessageW(s, PSM_HWNDTOINDEX, WPARAM(PropSheet_GetCurrentPageHwnd(s)), 0), c.page);
    }
    DestroyWindow(s);
  }
}

TEST(PropSheet, ApplyHiddenNotAbsentAndEnabledByAChange) {
  for (DWORD flags : {DWORD(0), DWORD(PSH_NOAPPLYNOW)}) {
    Reset();
    SheetPages sp({200, 201}, PSH_MODELESS | flags);
    HWND s = reinterpret_cast<HWND>(PropertySheetW(&sp.header));
    ASSERT_NE(s, nullptr);
    HWND apply = GetDlgItem(s, IDC_PS_APPLYNOW);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(IsWindowVisible(apply) != 0, flags == 0);
    EXPECT_FALSE(IsWindowEnabled(apply));
    PropSheet_Changed(s, PropSheet_GetCurrentPageHwnd(s));
    EXPECT_TRUE(IsWindowEnabled(apply));
    HWND tab = PropSheet_GetTabControl(s);
    EXPECT_EQ(GetDlgCtrlID(tab), IDC_PS_TAB);
    EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    DestroyWindow(s);
  }
}

TEST(PropSheet, ModalAnsweredByTheScriptAndFailures) {
  struct Case {
    int button;
    INT_PTR result;
  } cases[] = {{IDOK, 1}, {IDCANCEL, 0}};
  for (const Case &c : cases) {
    Reset();
    pl::SetUiScript({pl::UiEntry{pl::UiKind::Sheet, u"Printer*", u"*",
                                 pl::UiAnswer{pl::UiAnswer::Act::Button, c.button, {}}, 1}});
    SheetPages sp({200, 201}, PSH_PROPTITLE);
    EXPECT_EQ(PropertySheetW(&sp.header), c.result);
    EXPECT_EQ(pl::UiRecords().back().caption, u"Printer Properties");
  }
  pl::ClearUiScript();
  /* No pages, a page whose template is missing: -1, nothing shown. */
  SheetPages none({}, 0);
  EXPECT_EQ(PropertySheetW(&none.header), -1);
  SheetPages missing({999}, 0);
  EXPECT_EQ(PropertySheetW(&missing.header), -1);
  PROPSHEETPAGEW small{};
  small.dwSize = 8;
  EXPECT_EQ(CreatePropertySheetPageW(&small), nullptr);
}

TEST(PropSheet, WizardStepsJumpsAndFinish) {
  Reset();
  g_ans[1].next = -1; /* the second step keeps the user once */
  SheetPages sp({300, 301, 302}, PSH_WIZARD | PSH_MODELESS);
  HWND s = reinterpret_cast<HWND>(PropertySheetW(&sp.header));
  ASSERT_NE(s, nullptr);
  for (int id : {IDC_PS_BACK, IDC_PS_NEXT, IDC_PS_FINISH, IDCANCEL}) EXPECT_NE(GetDlgItem(s, id), nullptr) << id;
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(s, IDC_PS_FINISH)));
  SendMessageW(s, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  SendMessageW(s, PSM_PRESSBUTTON, PSBTN_NEXT, 0); /* refused: -1 */
  g_ans[1].next = 302;                             /* a jump by template id */
  SendMessageW(s, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
  /* The last step asks for Finish (posted, as pages do). */
  PropSheet_SetWizButtons(s, PSWIZB_BACK | PSWIZB_FINISH);
  pl::PumpMessages();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(s, IDC_PS_FINISH)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(s, IDC_PS_NEXT)));
  g_ans[2].finish = TRUE; /* refused once */
  SendMessageW(s, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
  EXPECT_EQ(SendMessageW(s, PSM_GETRESULT, 0, 0), -1);
  g_ans[2].finish = FALSE;
  SendMessageW(s, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
  EXPECT_EQ(SendMessageW(s, PSM_GETRESULT, 0, 0), 1);
  EXPECT_EQ(g_log, (Log{"0:init", "0:setactive", "0:next", "1:init", "1:setactive", "1:next", "1:next", "2:init",
                        "2:setactive", "2:finish", "2:finish"}));
  DestroyWindow(s);
}

}  // namespace
