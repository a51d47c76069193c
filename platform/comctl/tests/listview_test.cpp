/*
 * listview_test.cpp - the report list view and image lists: items,
 * sub-items and their texts, programmatic and user changes with their
 * refusable notifications (clicks, check boxes, keys), custom draw's
 * stages and colours, and masked images.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "pl/input.h"
#include "windows.h"

namespace {

std::vector<std::string> g_heard; /* what the parent heard, in order */
LRESULT g_refuse;                 /* the answer to LVN_ITEMCHANGING   */
bool g_draw;                      /* answer custom draw (below)        */

std::string Stage(const NMLVCUSTOMDRAW *cd) {
  const DWORD st = cd->nmcd.dwDrawStage;
  std::string s = st == CDDS_PREPAINT ? "pre" : st == CDDS_POSTPAINT ? "post" : (st & CDDS_SUBITEM) ? "sub" : "item";
  if (st & CDDS_ITEM) s += std::to_string(cd->nmcd.dwItemSpec);
  if (st & CDDS_SUBITEM) s += "/" + std::to_string(cd->iSubItem);
  if ((st & CDDS_ITEM) && (st & CDDS_POSTPAINT)) s += " done";
  return s;
}

/* Custom draw as the programs do it: items and sub-items asked for; row
 * 0's column 1 drawn by the parent (red), row 1's background green. */
LRESULT Draw(NMLVCUSTOMDRAW *cd) {
  g_heard.push_back(Stage(cd));
  const DWORD st = cd->nmcd.dwDrawStage;
  if (st == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  if (st == CDDS_ITEMPREPAINT) {
    if (cd->nmcd.dwItemSpec == 1) cd->clrTextBk = RGB(0, 255, 0);
    return CDRF_NOTIFYSUBITEMDRAW | (cd->nmcd.dwItemSpec == 0 ? CDRF_NOTIFYPOSTPAINT : 0);
  }
  if (st == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && cd->nmcd.dwItemSpec == 0 && cd->iSubItem == 1) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(cd->nmcd.hdc, &cd->nmcd.rc, red);
    DeleteObject(red);
    return CDRF_SKIPDEFAULT;
  }
  return CDRF_DODEFAULT;
}

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_NOTIFY) return DefWindowProcW(h, m, w, l);
  const auto *n = reinterpret_cast<const NMHDR *>(l);
  const auto *lv = reinterpret_cast<const NMLISTVIEW *>(l);
  switch (n->code) {
    case LVN_ITEMCHANGING:
      g_heard.push_back("changing " + std::to_string(lv->iItem) + " " + std::to_string(lv->uOldState) + ">" +
                        std::to_string(lv->uNewState));
      return g_refuse;
    case LVN_ITEMCHANGED:
      g_heard.push_back("changed " + std::to_string(lv->iItem));
      return 0;
    case NM_CLICK:
    case NM_DBLCLK: {
      const auto *a = reinterpret_cast<const NMITEMACTIVATE *>(l);
      g_heard.push_back(std::string(n->code == NM_CLICK ? "click " : "dblclk ") + std::to_string(a->iItem) + "/" +
                        std::to_string(a->iSubItem) + " at " + std::to_string(a->ptAction.x) + "," +
                        std::to_string(a->ptAction.y));
      return 0;
    }
    case LVN_KEYDOWN:
      g_heard.push_back("key " + std::to_string(reinterpret_cast<const NMLVKEYDOWN *>(l)->wVKey));
      return 0;
    case NM_CUSTOMDRAW:
      return g_draw ? Draw(reinterpret_cast<NMLVCUSTOMDRAW *>(l)) : CDRF_DODEFAULT;
  }
  return 0;
}

/* A parent with a report list of three rows ("a", "b", "c" with
 * sub-items "a1".. and item data 100..) in two columns of 60 pixels. */
struct Fixture {
  HWND parent, list;
  explicit Fixture(DWORD style, DWORD ex = 0) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"ListParent";
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, u"ListParent", u"p", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                             nullptr, nullptr);
    SetForegroundWindow(parent);
    SetActiveWindow(parent);
    list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, 200, 150, parent,
                           reinterpret_cast<HMENU>(uintptr_t(7)), nullptr, nullptr);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
    for (int c = 0; c < 2; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH;
      col.cx = 60;
      col.pszText = const_cast<LPWSTR>(c ? u"Value" : u"Name");
      SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
    }
    for (int i = 0; i < 3; ++i) {
      std::u16string t(1, char16_t(u'a' + i)), sub = t + u"1";
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = i;
      it.pszText = t.data();
      it.lParam = 100 + i;
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
      it.mask = LVIF_TEXT;
      it.iSubItem = 1;
      it.pszText = sub.data();
      SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    g_heard.clear();
    g_refuse = 0;
    g_draw = false;
  }
  ~Fixture() { DestroyWindow(parent); }
  RECT Cell(int row, int col) const {
    RECT r{};
    r.top = col;
    r.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&r));
    if (col == 0) r.right = r.left + 60;
    return r;
  }
  UINT State(int row) const { return UINT(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(row), ~0)); }
};

std::u16string CellText(HWND list, int row, int col) {
  WCHAR buf[32];
  LVITEMW it{};
  it.iSubItem = col;
  it.pszText = buf;
  it.cchTextMax = 32;
  const LRESULT n = SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&it));
  return std::u16string(buf, size_t(n));
}

TEST(ListView, ItemsColumnsAndLookups) {
  Fixture f(0);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(CellText(f.list, 1, 0), u"b");
  EXPECT_EQ(CellText(f.list, 2, 1), u"c1");
  EXPECT_EQ(CellText(f.list, 2, 5), u"");
  /* The ANSI text, cut to its buffer. */
  char a[2];
  LVITEMA ia{};
  ia.iSubItem = 1;
  ia.pszText = a;
  ia.cchTextMax = 2;
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&ia)), 1);
  EXPECT_STREQ(a, "b");
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = 2;
  ASSERT_TRUE(SendMessageW(f.list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_EQ(it.lParam, 102);
  /* A point in row 1's second column. */
  const RECT c = f.Cell(1, 1);
  LVHITTESTINFO hi{};
  hi.pt = POINT{c.left + 3, c.top + 2};
  EXPECT_EQ(SendMessageW(f.list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hi)), 1);
  EXPECT_EQ(hi.iSubItem, 1);
  hi.pt = POINT{150, c.top + 2}; /* beyond the columns */
  EXPECT_EQ(SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hi)), -1);
  EXPECT_EQ(hi.flags, UINT(LVHT_NOWHERE));
  /* The size for all rows: the columns' width, a heading and three rows. */
  const LRESULT size = SendMessageW(f.list, LVM_APPROXIMATEVIEWRECT, WPARAM(-1), MAKELPARAM(-1, -1));
  EXPECT_EQ(LOWORD(size), 120);
  EXPECT_EQ(HIWORD(size), f.Cell(2, 0).bottom);
  /* Deleting shifts the rows. */
  EXPECT_TRUE(SendMessageW(f.list, LVM_DELETEITEM, 0, 0));
  EXPECT_EQ(CellText(f.list, 0, 1), u"b1");
  EXPECT_EQ(SendMessageW(f.list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), -1);
}

TEST(ListView, ChangesNotifyAndMayBeRefused) {
  Fixture f(LVS_SINGLESEL | LVS_SHOWSELALWAYS, LVS_EX_CHECKBOXES);
  const UINT clear = INDEXTOSTATEIMAGEMASK(1), sel = LVIS_SELECTED | LVIS_FOCUSED;
  const std::string c = std::to_string(clear), cs = std::to_string(clear | sel);
  LVITEMW st{};
  st.state = sel;
  st.stateMask = sel;
  /* A program's change notifies as a user's does; refused, nothing moves. */
  g_refuse = 1;
  EXPECT_FALSE(SendMessageW(f.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st)));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"changing 0 " + c + ">" + cs}));
  EXPECT_EQ(f.State(0), clear);
  g_refuse = 0;
  g_heard.clear();
  EXPECT_TRUE(SendMessageW(f.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&st)));
  EXPECT_EQ(g_heard, (std::vector<std::string>{"changing 0 " + c + ">" + cs, "changed 0"}));

  const RECT r2 = f.Cell(2, 1), r1 = f.Cell(1, 0);
  struct Case {
    const char *what;
    LRESULT refuse;
    int x, y;
    std::vector<std::string> heard;
    int selected; /* LVNI_SELECTED after */
  } cases[] = {
      /* The old row loses selection and focus, the new one gets both. */
      {"a click on a cell", 0, r2.left + 5, r2.top + 3,
       {"changing 0 " + cs + ">" + std::to_string(clear | LVIS_FOCUSED), "changed 0",
        "changing 2 " + c + ">" + cs, "changing 0 " + std::to_string(clear | LVIS_FOCUSED) + ">" + c, "changed 0",
        "changed 2", "click 2/1 at " + std::to_string(r2.left + 5) + "," + std::to_string(r2.top + 3)},
       2},
      {"refused", 1, r1.left + 30, r1.top + 3,
       {"changing 2 " + cs + ">" + std::to_string(clear | LVIS_FOCUSED),
        "click 1/0 at " + std::to_string(r1.left + 30) + "," + std::to_string(r1.top + 3)},
       2},
      /* The check box toggles the state image; the selection stays. */
      {"a check box", 0, r1.left + 6, r1.top + (r1.bottom - r1.top) / 2,
       {"changing 1 " + c + ">" + std::to_string(INDEXTOSTATEIMAGEMASK(2)), "changed 1",
        "click 1/0 at " + std::to_string(r1.left + 6) + "," + std::to_string(r1.top + (r1.bottom - r1.top) / 2)},
       2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    g_heard.clear();
    g_refuse = k.refuse;
    ASSERT_TRUE(pl::SimClick(f.list, k.x, k.y));
    pl::PumpMessages();
    EXPECT_EQ(g_heard, k.heard);
    EXPECT_EQ(SendMessageW(f.list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), k.selected);
  }
  EXPECT_EQ(f.State(1) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
  /* Keys: LVN_KEYDOWN first, then the key's move; Space toggles a check. */
  g_refuse = 0;
  g_heard.clear();
  SetFocus(f.list);
  pl::SimKeyPress(VK_UP);
  pl::SimKeyPress(VK_SPACE);
  pl::PumpMessages();
  ASSERT_GE(g_heard.size(), 2u);
  EXPECT_EQ(g_heard.front(), "key " + std::to_string(VK_UP));
  EXPECT_EQ(SendMessageW(f.list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(f.State(1) & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(g_heard.end()[-3], "key " + std::to_string(VK_SPACE));
}

TEST(ListView, CustomDrawStagesAndColours) {
  Fixture f(0);
  SendMessageW(f.list, LVM_DELETEITEM, 2, 0);
  g_draw = true;
  g_heard.clear();
  InvalidateRect(f.list, nullptr, TRUE);
  UpdateWindow(f.list);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"pre", "item0", "sub0/0", "sub0/1", "item0 done", "item1", "sub1/0",
                                               "sub1/1", "post"}));
  HDC dc = GetDC(f.list);
  const RECT own = f.Cell(0, 1), green = f.Cell(1, 1), plain = f.Cell(0, 0);
  /* The parent's own cell, the colour it set and the default. */
  EXPECT_EQ(GetPixel(dc, own.right - 2, own.top + 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, green.right - 2, green.top + 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, plain.right - 2, plain.top + 1), GetSysColor(COLOR_WINDOW));
  ReleaseDC(f.list, dc);
}

TEST(ImageList, MaskedImagesDrawOverTheBackground) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 39, 13);
  HGDIOBJ old = SelectObject(mem, strip);
  RECT all{0, 0, 39, 13}, dot{15, 5, 18, 8};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(mem, &all, magenta);
  FillRect(mem, &dot, blue); /* a dot in the middle of image 1 */
  SelectObject(mem, old);
  HIMAGELIST il = ImageList_Create(13, 13, 0, 0, 3);
  ASSERT_NE(il, nullptr);
  EXPECT_EQ(ImageList_AddMasked(il, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(il), 3);
  EXPECT_EQ(ImageList_Create(0, 13, 0, 0, 1), nullptr);
  /* Transparent: the target keeps its pixels around the dot. */
  HBITMAP target = CreateCompatibleBitmap(screen, 20, 20);
  old = SelectObject(mem, target);
  RECT t{0, 0, 20, 20};
  FillRect(mem, &t, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(ImageList_Draw(il, 1, mem, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(mem, 3, 6), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255));
  /* With a background colour, the transparent pixels show it. */
  ImageList_SetBkColor(il, RGB(0, 128, 0));
  ASSERT_TRUE(ImageList_Draw(il, 1, mem, 0, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 128, 0));
  EXPECT_FALSE(ImageList_Draw(il, 3, mem, 0, 0, ILD_NORMAL));
  SelectObject(mem, old);
  EXPECT_TRUE(ImageList_Destroy(il));
  EXPECT_FALSE(ImageList_Destroy(il));
  DeleteObject(target);
  DeleteObject(strip);
  DeleteObject(magenta);
  DeleteObject(blue);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

}  // namespace
