/*
 * treeview_test.cpp - the tree view: a tree built level by level as the
 * settings summary builds it, silent TVM_EXPAND, navigation, deletion
 * with its notifications, and the user's clicks (refusable selection,
 * expansion by the button).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commctrl.h"
#include "pl/input.h"
#include "windows.h"

namespace {

std::vector<std::string> g_heard;
LRESULT g_refuse;

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_NOTIFY) return DefWindowProcW(h, m, w, l);
  const auto *tv = reinterpret_cast<const NMTREEVIEWW *>(l);
  const std::string n = std::to_string(tv->itemNew.lParam), o = std::to_string(tv->itemOld.lParam);
  switch (tv->hdr.code) {
    case TVN_SELCHANGINGW: g_heard.push_back("selchanging " + o + ">" + n); return g_refuse;
    case TVN_SELCHANGEDW: g_heard.push_back("selchanged " + n); return 0;
    case TVN_ITEMEXPANDINGW: g_heard.push_back("expanding " + n + " " + std::to_string(tv->action)); return g_refuse;
    case TVN_ITEMEXPANDEDW: g_heard.push_back("expanded " + n); return 0;
    case TVN_DELETEITEMW: g_heard.push_back("delete " + o); return 0;
  }
  return 0;
}

HTREEITEM Add(HWND tree, HTREEITEM parent, const char16_t *text, LPARAM data) {
  TVINSERTSTRUCTW in{};
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_PARAM;
  in.item.pszText = const_cast<LPWSTR>(text);
  in.item.lParam = data;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

HTREEITEM Next(HWND tree, HTREEITEM from, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(from)));
}

std::u16string TextOf(HWND tree, HTREEITEM it) {
  WCHAR buf[32] = {};
  TVITEMW item{};
  item.mask = TVIF_TEXT;
  item.hItem = it;
  item.pszText = buf;
  item.cchTextMax = 32;
  return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) ? std::u16string(buf) : u"?";
}

TEST(TreeView, BuiltExpandedDeletedAndClicked) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = u"TreeParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"TreeParent", u"p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  SetForegroundWindow(parent);
  SetActiveWindow(parent);
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                              200, 150, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  /* Two headings, the first with two lines, the second with one. */
  HTREEITEM paper = Add(tree, TVI_ROOT, u"Paper", 1), a4 = Add(tree, paper, u"* Size : A4", 2);
  Add(tree, paper, u"Source : Auto", 3);
  HTREEITEM finish = Add(tree, TVI_ROOT, u"Finishing", 4), staple = Add(tree, finish, u"Staple : Off", 5);
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(Next(tree, nullptr, TVGN_ROOT), paper);
  EXPECT_EQ(Next(tree, paper, TVGN_NEXT), finish);
  EXPECT_EQ(Next(tree, paper, TVGN_CHILD), a4);
  EXPECT_EQ(Next(tree, a4, TVGN_PARENT), paper);
  EXPECT_EQ(TextOf(tree, Next(tree, a4, TVGN_NEXT)), u"Source : Auto");
  /* Collapsed, the children are not shown; TVM_EXPAND tells nobody. */
  EXPECT_EQ(Next(tree, paper, TVGN_NEXTVISIBLE), finish);
  EXPECT_TRUE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(paper)));
  EXPECT_EQ(Next(tree, paper, TVGN_NEXTVISIBLE), a4);
  EXPECT_TRUE(g_heard.empty());

  /* Deleting a heading deletes its line first. */
  EXPECT_TRUE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(finish)));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"delete 5", "delete 4"}));
  /* Its handles are stale now. */
  EXPECT_EQ(TextOf(tree, staple), u"?");
  EXPECT_FALSE(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(finish)));

  /* Clicks: rows are Paper, Size, Source (Paper expanded). */
  RECT row{};
  std::memcpy(&row, &a4, sizeof a4); /* the item goes in, its rectangle comes out */
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&row)));
  const int rh = row.bottom - row.top;
  struct Case {
    const char *what;
    LRESULT refuse;
    int x, y;
    std::vector<std::string> heard;
    HTREEITEM caret;
  } cases[] = {
      {"select a line", 0, row.left + 4, row.top + 2, {"selchanging 0>2", "selchanged 2"}, a4},
      {"refused", 1, row.left + 4, row.top + rh + 2, {"selchanging 2>3"}, a4},
      /* The heading's button collapses it; its hidden child's selection moves to it. */
      {"the button", 0, 8, 2, {"expanding 1 1", "selchanging 2>1", "selchanged 1", "expanded 1"}, paper},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_heard.clear();
    g_refuse = c.refuse;
    ASSERT_TRUE(pl::SimClick(tree, c.x, c.y));
    pl::PumpMessages();
    EXPECT_EQ(g_heard, c.heard);
    EXPECT_EQ(Next(tree, nullptr, TVGN_CARET), c.caret);
  }
  EXPECT_EQ(Next(tree, paper, TVGN_NEXTVISIBLE), nullptr);
  g_refuse = 0;
  g_heard.clear();
  DestroyWindow(parent);
  /* The rest went with the window. */
  EXPECT_EQ(g_heard, (std::vector<std::string>{"delete 2", "delete 3", "delete 1"}));
}

}  // namespace
