/*
 * compstui_test.cpp - the common property sheet host as a driver's UI
 * module binds it (by name and export): the reasons in order around the
 * sheet, pages added by handle and by description, a child group, the
 * header shaping the sheet, CPSFUNC_SET_RESULT reaching SET_RESULT, the
 * answers and *pResult, and a failed INIT showing nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compstui.h"
#include "pl/uiscript.h"
#include "windows.h"

namespace {

std::vector<std::string> g_log;
bool g_failInit;
LRESULT g_pageResult; /* what the page hands CPSFUNC_SET_RESULT (0: nothing) */
HANDLE g_group;
PFNCOMPROPSHEET g_fn;
LONG_PTR g_pageHandle;

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    g_log.push_back("page init");
    return TRUE;
  }
  if (m == WM_NOTIFY && reinterpret_cast<const NMHDR *>(l)->code == PSN_APPLY) {
    if (g_pageResult) g_fn(g_group, CPSFUNC_SET_RESULT, g_pageHandle, g_pageResult);
    SetWindowLongPtrW(h, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  return FALSE;
}

LONG CALLBACK Child(PPROPSHEETUI_INFO info, LPARAM) {
  g_log.push_back("child " + std::to_string(info->Reason));
  return 1;
}

LONG CALLBACK Sheet(PPROPSHEETUI_INFO info, LPARAM lp) {
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      g_log.push_back("init " + std::to_string(lp));
      EXPECT_EQ(info->cbSize, sizeof(PROPSHEETUI_INFO));
      EXPECT_EQ(info->Flags, PSUIINFO_UNICODE);
      if (g_failInit) return -1;
      g_group = info->hComPropSheet;
      g_fn = info->pfnComPropSheet;
      PROPSHEETPAGEW p{};
      p.dwSize = sizeof p;
      p.hInstance = GetModuleHandleW(nullptr);
      p.pszTemplate = MAKEINTRESOURCEW(100);
      p.pfnDlgProc = PageProc;
      g_pageHandle = g_fn(g_group, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&p), 0);
      EXPECT_NE(g_pageHandle, 0);
      HPROPSHEETPAGE second = CreatePropertySheetPageW(&p);
      EXPECT_EQ(g_fn(g_group, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(second), 0),
                reinterpret_cast<LONG_PTR>(second));
      EXPECT_EQ(g_fn(g_group, CPSFUNC_ADD_HPROPSHEETPAGE, 0, 0), 0);
      EXPECT_NE(g_fn(g_group, CPSFUNC_ADD_PFNPROPSHEETUIW, reinterpret_cast<LPARAM>(Child), 0), 0);
      EXPECT_EQ(g_fn(g_group, CPSFUNC_GET_PAGECOUNT, 0, 0), 2);
      info->UserData = 77;
      return 1;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      g_log.push_back("header");
      EXPECT_EQ(info->UserData, 77u);
      auto *h = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lp);
      h->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      h->pTitle = const_cast<LPWSTR>(u"Office Laser");
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto *r = reinterpret_cast<const SETRESULT_INFO *>(lp);
      g_log.push_back("setresult " + std::to_string(r->Result));
      info->Result = ULONG_PTR(r->Result) + 100;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      g_log.push_back("destroy");
      return 1;
  }
  return 0;
}

TEST(Compstui, ReasonsAroundTheSheetAndItsAnswers) {
  HMODULE m = LoadLibraryW(u"compstui.dll");
  ASSERT_NE(m, nullptr);
  auto run = reinterpret_cast<decltype(&CommonPropertySheetUIW)>(GetProcAddress(m, "CommonPropertySheetUIW"));
  ASSERT_NE(run, nullptr);
  struct Case {
    const char *what;
    bool failInit;
    int button;          /* the script's answer to the sheet            */
    LRESULT pageResult;
    LONG answer;
    DWORD result;        /* *pResult                                    */
    std::vector<std::string> log;
  } cases[] = {
      {"OK", false, IDOK, 0, CPSUI_OK, 101,
       {"init 5", "child 0", "header", "page init", "child 3", "child 2", "setresult 1", "destroy"}},
      {"Cancel", false, IDCANCEL, 0, CPSUI_CANCEL, 100,
       {"init 5", "child 0", "header", "page init", "child 3", "child 2", "setresult 0", "destroy"}},
      {"a page's result", false, IDOK, 42, CPSUI_OK, 142,
       {"init 5", "child 0", "header", "page init", "child 3", "child 2", "setresult 42", "destroy"}},
      {"failed INIT", true, IDOK, 0, ERR_CPSUI_GETLASTERROR, 0, {"init 5", "destroy"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_log.clear();
    g_failInit = c.failInit;
    g_pageResult = c.pageResult;
    pl::SetUiScript({pl::UiEntry{pl::UiKind::Sheet, u"Office Laser Properties", u"*",
                                 pl::UiAnswer{pl::UiAnswer::Act::Button, c.button, {}}, 1}});
    DWORD result = 9999;
    EXPECT_EQ(run(nullptr, Sheet, 5, &result), c.answer);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_log, c.log);
    /* A failed INIT made no window the script answered. */
    EXPECT_EQ(pl::UiRecords().size(), size_t(&c - cases) + (c.failInit ? 0 : 1));
  }
  pl::ClearUiScript();
  EXPECT_EQ(run(nullptr, nullptr, 0, nullptr), ERR_CPSUI_INVALID_PDATA);
}

}  // namespace
