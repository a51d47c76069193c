/*
 * listview.cpp - the list view ("SysListView32") in report view: columns,
 * rows of texts with item data and states, check boxes as state images,
 * the selection by click and key with its refusable notifications, and
 * painting with custom draw (comctl/listview.h has the orders).  Other
 * views are drawn as the report view.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "pl/codepage.h"

namespace pl::comctl {
namespace {

// A column holds no cell texts: its position in ListView::cols is the index into each Row::texts,
// so inserting or deleting a column must shift both.
struct Column {
  std::u16string text; /* the heading                    */
  int width = 0;       /* pixels                         */
  int fmt = 0;         /* LVCFMT_*                       */
};

// texts may be shorter than the number of columns; TextAt reads a missing entry as empty and
// SetTextAt adds entries on demand. The state image number sits in bits 12 to 15 of state, next to
// the selected and focused bits.
struct Row {
  std::vector<std::u16string> texts; /* column 0, then the sub-items  */
  UINT state = 0;                    /* LVIS_*                        */
  LPARAM data = 0;                   /* the item data                 */
  int image = -1;                    /* the small image               */
};

// One control's whole state, which Proc hands to the functions below. Those that call Notify let
// the parent run code that can change rows or destroy the window, so an index or reference taken
// before such a call may no longer hold after it.
struct ListView {
  std::vector<Column> cols;
  std::vector<Row> rows;
  DWORD exStyle = 0;                 /* LVS_EX_*                                */
  COLORREF bk = CLR_DEFAULT;         /* LVM_SETBKCOLOR (CLR_DEFAULT: COLOR_WINDOW) */
  COLORREF text = CLR_DEFAULT;       /* LVM_SETTEXTCOLOR                         */
  COLORREF textBk = CLR_DEFAULT;     /* LVM_SETTEXTBKCOLOR                       */
  HIMAGELIST images[3] = {};         /* LVSIL_NORMAL, _SMALL, _STATE             */
  HFONT font = nullptr;              /* WM_SETFONT                               */
  mutable int fontHeight = 0;        /* the font's height, measured once per font */
  int top = 0;                       /* the first row shown                      */
  bool redraw = true;                /* WM_SETREDRAW                             */
  int pressed = -2;                  /* the row a held button went down on (-1: none; -2: no button) */
  int pressedSub = 0;
  POINT pressedAt{};
  UINT pressedNotify = 0;            /* NM_CLICK or NM_RCLICK on release         */
};

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

// CLR_NONE falls back to the system colour just as CLR_DEFAULT does, so painting gets a real
// colour in either case.
COLORREF Colour(COLORREF c, int sys) { return c == CLR_DEFAULT || c == CLR_NONE ? GetSysColor(sys) : c; }

// A cached 0 means not yet measured, and WM_SETFONT sets it back to 0. The result is at least 1,
// so a failed measurement is cached too and RowHeight, a divisor elsewhere, cannot be 0.
int FontHeight(const ListView &s) {
  if (s.fontHeight) return s.fontHeight;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  s.fontHeight = std::max<int>(1, tm.tmHeight);
  return s.fontHeight;
}

// The heading's band is the font height plus 7, so a 16 pixel font gives 23; without a heading it
// is 0 and rows start at the top of the client area.
int HeaderHeight(HWND h, const ListView &s) {
  return (Style(h) & LVS_NOCOLUMNHEADER) ? 0 : FontHeight(s) + 7;
}

/* The state image's size: the state list's, or a check box's. */
SIZE StateSize(const ListView &s) {
  int cx = 0, cy = 0;
  // The state list's own size wins over the check box size. If the list no longer answers, the
  // check box size or 0 by 0 is used, and cx 0 tells callers that there is no state image.
  if (s.images[LVSIL_STATE] && ImageList_GetIconSize(s.images[LVSIL_STATE], &cx, &cy)) return SIZE{cx, cy};
  if (s.exStyle & LVS_EX_CHECKBOXES) return SIZE{13, 13};
  return SIZE{0, 0};
}

// The tallest of text, small image and state image decides, each with its own margin: a 16 pixel
// font gives 18, a 16 pixel image 17 and a 13 pixel check box 15, so rows are 18 high; a 32 pixel
// image would make them 33.
int RowHeight(const ListView &s) {
  int h = FontHeight(s) + 2;
  int cx, cy;
  if (s.images[LVSIL_SMALL] && ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy)) h = std::max(h, cy + 1);
  return std::max<int>(h, StateSize(s).cy + 2);
}

// Counts only rows that fit completely: a client height of 200 less a 23 pixel heading leaves 177,
// which is 9 rows of 18. A window smaller than its heading gives 0, so callers that step by pages
// raise it to 1.
int PerPage(HWND h, const ListView &s) {
  RECT r;
  GetClientRect(h, &r);
  return std::max(0, int((r.bottom - HeaderHeight(h, s)) / RowHeight(s)));
}

int TotalWidth(const ListView &s) {
  int w = 0;
  for (const Column &c : s.cols) w += c.width;
  return w;
}

/* A row's rectangle (all columns) and a cell's. */
RECT RowRect(HWND h, const ListView &s, int i) {
  // Rows above s.top get a y above the heading's lower edge, possibly negative; the result is not
  // clipped to the window.
  const int y = HeaderHeight(h, s) + (i - s.top) * RowHeight(s);
  // At least 1 pixel wide, because IntersectRect in Paint would treat an empty rectangle as not
  // visible and skip the row.
  return RECT{0, y, std::max(TotalWidth(s), 1), y + RowHeight(s)};
}

// Sums the widths of the columns before col. A col past the last gives an empty cell at the right
// end of the row.
RECT CellRect(HWND h, const ListView &s, int i, int col) {
  RECT r = RowRect(h, s, i);
  int x = 0;
  for (int c = 0; c < col && c < int(s.cols.size()); ++c) x += s.cols[size_t(c)].width;
  r.left = x;
  r.right = x + (col < int(s.cols.size()) ? s.cols[size_t(col)].width : 0);
  return r;
}

/* What lies under a client point. */
void HitTest(HWND h, const ListView &s, LVHITTESTINFO *hi) {
  hi->iItem = -1;
  hi->iSubItem = 0;
  const int hh = HeaderHeight(h, s);
  if (hi->pt.y < hh) {
    hi->flags = LVHT_NOWHERE;
    return;
  }
  // With a 23 pixel heading and rows of 18, y = 60 is (60 - 23) / 18 = 2, the third row shown.
  const int i = s.top + (hi->pt.y - hh) / RowHeight(s);
  if (i < 0 || i >= int(s.rows.size()) || hi->pt.x < 0 || hi->pt.x >= TotalWidth(s)) {
    hi->flags = i >= int(s.rows.size()) ? LVHT_NOWHERE : LVHT_NOWHERE;
    return;
  }
  int x = 0, col = 0;
  // The point is already known to lie inside the total width, so the loop stops at a real column.
  // A column of width 0 can never match and is passed over.
  for (; col < int(s.cols.size()); ++col) {
    if (hi->pt.x < x + s.cols[size_t(col)].width) break;
    x += s.cols[size_t(col)].width;
  }
  hi->iItem = i;
  hi->iSubItem = col;
  const SIZE st = StateSize(s);
  // The state image takes the first 2 + cx pixels of column 0, so a 13 pixel check box is hit for
  // x from 0 to 14. This must agree with where DrawStateImage draws it.
  hi->flags = (col == 0 && st.cx && hi->pt.x < 2 + st.cx) ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
}

// Gives back a reference, either into the row or to one shared empty string, so reading a sub-item
// that was never set does not enlarge the row.
const std::u16string &TextAt(const Row &r, int col) {
  static const std::u16string empty;
  return col >= 0 && col < int(r.texts.size()) ? r.texts[size_t(col)] : empty;
}

// A negative index stands for the whole client area. A single row is widened to the client's right
// edge, so the part beyond the last column is repainted as well.
void Invalidate(HWND h, const ListView &s, int i) {
  if (i < 0) {
    InvalidateRect(h, nullptr, TRUE);
    return;
  }
  RECT r = RowRect(h, s, i);
  RECT c;
  GetClientRect(h, &c);
  r.right = std::max(r.right, c.right);
  InvalidateRect(h, &r, TRUE);
}

// Has to run after each change of the row count, the top row or the row height. The range ends at
// the last row's index and the page is the number of full rows, so 20 rows with 9 to a page let
// the thumb reach 11, the same limit WM_VSCROLL clamps to.
void UpdateScroll(HWND h, const ListView &s) {
  if (Style(h) & LVS_NOSCROLL) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = int(s.rows.size()) - 1;
  si.nPage = UINT(PerPage(h, s));
  si.nPos = s.top;
  SetScrollInfo(h, SB_VERT, &si, s.redraw);
}

/* Sets row i's state bits `mask` to `state`, as a change the parent may
 * refuse: LVN_ITEMCHANGING, then the change, then LVN_ITEMCHANGED. */
bool SetState(HWND h, ListView &s, int i, UINT state, UINT mask) {
  if (i < 0 || i >= int(s.rows.size())) return false;
  // Only the bits in mask are taken from state: old 0x1003 with state 0x2000 and mask 0xF000 gives
  // 0x2003, which changes the state image and keeps selection and focus.
  const UINT old = s.rows[size_t(i)].state, now = (old & ~mask) | (state & mask);
  // No change counts as success and sends no notification, so setting the same state twice does
  // not trouble the parent.
  if (now == old) return true;
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.ptAction = POINT{0, 0};
  nm.lParam = s.rows[size_t(i)].data;
  if (Notify(h, LVN_ITEMCHANGING, &nm.hdr)) return false;
  // The parent may have destroyed the window or removed rows while it handled LVN_ITEMCHANGING, so
  // both are checked again before the row is touched.
  if (!IsWindow(h) || i >= int(s.rows.size())) return false;
  /* One focused row; LVS_SINGLESEL one selected row. */
  if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) {
    for (int k = 0; k < int(s.rows.size()); ++k) {
      // The nested call only clears the focus bit, so it cannot come back into this loop. The row
      // losing the focus is notified before the new one is stored.
      if (k != i && (s.rows[size_t(k)].state & LVIS_FOCUSED)) SetState(h, s, k, 0, LVIS_FOCUSED);
    }
  }
  s.rows[size_t(i)].state = now;
  Invalidate(h, s, i);
  nm = NMLISTVIEW{};
  nm.iItem = i;
  nm.uNewState = now;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  // Read from the row again, since the parent may have set other item data while it was being
  // asked.
  nm.lParam = s.rows[size_t(i)].data;
  Notify(h, LVN_ITEMCHANGED, &nm.hdr);
  return true;
}

/* Makes row i the selected and focused one as a click or key does: the
 * others lose their selection first (each change the parent may refuse). */
void SelectOnly(HWND h, ListView &s, int i) {
  // Rows are cleared one at a time and the first refusal ends the whole operation: the new row is
  // not selected, while rows already cleared stay cleared.
  for (int k = 0; k < int(s.rows.size()); ++k) {
    if (k != i && (s.rows[size_t(k)].state & LVIS_SELECTED)) {
      if (!SetState(h, s, k, 0, LVIS_SELECTED)) return;
    }
  }
  if (i >= 0) SetState(h, s, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void EnsureVisible(HWND h, ListView &s, int i) {
  // A page of at least 1 keeps the formula right in a very small window: with 0 it would scroll to
  // i + 1 and push the row out of view.
  const int page = std::max(1, PerPage(h, s));
  // Scrolls as little as possible. With 9 rows to a page and top at 0, row 12 moves top to 12 - 9
  // + 1 = 4, so it becomes the last full row; a row above top becomes the first one.
  const int top = i < s.top ? i : i >= s.top + page ? i - page + 1 : s.top;
  if (top != s.top) {
    s.top = std::max(0, top);
    UpdateScroll(h, s);
    InvalidateRect(h, nullptr, TRUE);
  }
}

// The caller must pass a valid row, as the index is used before SetState checks it. State image 1
// is unchecked and 2 is checked; any other value, 0 included, turns into 2. The change goes
// through SetState, so the parent can refuse it.
void ToggleCheck(HWND h, ListView &s, int i) {
  const UINT img = (s.rows[size_t(i)].state & LVIS_STATEIMAGEMASK) >> 12;
  SetState(h, s, i, INDEXTOSTATEIMAGEMASK(img == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
}

/* ---- painting ---------------------------------------------------------------------- */

LRESULT CustomDraw(HWND h, NMLVCUSTOMDRAW *cd, DWORD stage) {
  cd->nmcd.dwDrawStage = stage;
  return Notify(h, NM_CUSTOMDRAW, &cd->nmcd.hdr);
}

void DrawStateImage(HDC dc, const ListView &s, UINT state, const RECT &cell) {
  const UINT img = (state & LVIS_STATEIMAGEMASK) >> 12;
  const SIZE st = StateSize(s);
  // State image 0 means that the row has none.
  if (!st.cx || !img) return;
  const int y = cell.top + (cell.bottom - cell.top - st.cy) / 2;
  if (s.images[LVSIL_STATE]) {
    // State images are numbered from 1 but the list's images from 0, hence the minus 1.
    ImageList_Draw(s.images[LVSIL_STATE], int(img) - 1, dc, cell.left + 2, y, ILD_NORMAL);
  } else {
    RECT b{cell.left + 2, y, cell.left + 2 + st.cx, y + st.cy};
    DrawFrameControl(dc, &b, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (img == 2 ? DFCS_CHECKED : 0));
  }
}

/* The default drawing of one cell in the colours the custom draw left. */
void DrawCell(HDC dc, HWND h, const ListView &s, int i, int col, const RECT &cell, const NMLVCUSTOMDRAW &cd,
              bool highlight) {
  (void)h;
  const Row &row = s.rows[size_t(i)];
  RECT r = cell;
  if (col == 0) {
    DrawStateImage(dc, s, row.state, cell);
    const SIZE st = StateSize(s);
    // Moving r.left past the state image, and below past the small image, keeps the highlight and
    // the text clear of both.
    if (st.cx) r.left += st.cx + 2;
    int cx, cy;
    if (s.images[LVSIL_SMALL] && row.image >= 0 && ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy)) {
      ImageList_Draw(s.images[LVSIL_SMALL], row.image, dc, r.left + 1, r.top + (r.bottom - r.top - cy) / 2,
                     ILD_TRANSPARENT);
      r.left += cx + 1;
    }
  }
  const COLORREF bk = highlight ? GetSysColor(COLOR_HIGHLIGHT) : cd.clrTextBk;
  const COLORREF fg = highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : cd.clrText;
  // Paint has already filled the update area with the control's background, so a cell is filled
  // only when its own colour differs or it is highlighted.
  if (highlight || bk != Colour(s.bk, COLOR_WINDOW)) {
    HBRUSH b = CreateSolidBrush(bk);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  SetTextColor(dc, fg);
  // The low two bits of the format hold the alignment; the rest are flags that do not matter here.
  // A cell without a column is drawn left aligned.
  const int fmt = col < int(s.cols.size()) ? s.cols[size_t(col)].fmt & 3 : 0;
  RECT t{r.left + (col == 0 ? 2 : 6), r.top, r.right - 6, r.bottom};
  const std::u16string &text = TextAt(row, col);
  DrawTextW(dc, text.c_str(), int(text.size()), &t,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                (fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT));
}

void PaintHeader(HDC dc, HWND h, const ListView &s) {
  const int hh = HeaderHeight(h, s);
  // LVS_NOCOLUMNHEADER makes the height 0, and then nothing is drawn.
  if (!hh) return;
  RECT c;
  GetClientRect(h, &c);
  RECT band{0, 0, c.right, hh};
  FillRect(dc, &band, GetSysColorBrush(COLOR_3DFACE));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  int x = 0;
  for (const Column &col : s.cols) {
    RECT r{x, 0, x + col.width, hh};
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_SOFT);
    RECT t{r.left + 6, r.top, r.right - 6, r.bottom};
    DrawTextW(dc, col.text.c_str(), int(col.text.size()), &t,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                  ((col.fmt & 3) == LVCFMT_RIGHT ? DT_RIGHT : (col.fmt & 3) == LVCFMT_CENTER ? DT_CENTER : DT_LEFT));
    x += col.width;
  }
  // Draws one more raised edge over the space right of the last column, so the heading reaches
  // across the window.
  if (x < c.right) {
    RECT r{x, 0, c.right, hh};
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_SOFT);
  }
}

void Paint(HWND h, ListView &s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  // Even with redrawing off, BeginPaint and EndPaint must run: they validate the update region,
  // without which WM_PAINT would keep coming.
  if (!s.redraw) {
    EndPaint(h, &ps);
    return;
  }
  RECT client;
  GetClientRect(h, &client);
  HBRUSH bg = CreateSolidBrush(Colour(s.bk, COLOR_WINDOW));
  // The background is erased here, as WM_ERASEBKGND only claims to have done it.
  FillRect(dc, &ps.rcPaint, bg);
  DeleteObject(bg);
  HFONT font = FontOf(s.font);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  PaintHeader(dc, h, s);

  NMLVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = client;
  // The answer to this first stage steers all later ones: rows are announced only with
  // CDRF_NOTIFYITEMDRAW, and the final stage only with CDRF_NOTIFYPOSTPAINT.
  const LRESULT pre = CustomDraw(h, &cd, CDDS_PREPAINT);
  if (!(pre & CDRF_SKIPDEFAULT)) {
    // Without the focus the selection is hidden unless LVS_SHOWSELALWAYS is set.
    const bool focused = GetFocus() == h, showSel = focused || (Style(h) & LVS_SHOWSELALWAYS);
    // One row more than the full ones, for the row cut off at the bottom: top 0 and 9 full rows
    // give the rows 0 to 9.
    const int last = std::min<int>(int(s.rows.size()), s.top + PerPage(h, s) + 1);
    for (int i = s.top; i < last; ++i) {
      const RECT rr = RowRect(h, s, i);
      RECT isect;
      // Rows outside the area to be repainted are skipped before the parent is asked about them.
      if (!IntersectRect(&isect, &rr, &ps.rcPaint)) continue;
      const Row &row = s.rows[size_t(i)];
      const bool selected = (row.state & LVIS_SELECTED) && showSel;
      cd.nmcd.rc = rr;
      cd.nmcd.dwItemSpec = DWORD_PTR(i);
      cd.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | ((row.state & LVIS_FOCUSED) && focused ? CDIS_FOCUS : 0);
      cd.nmcd.lItemlParam = row.data;
      cd.iSubItem = 0;
      // Set afresh for each row, so colours the parent chose for one row do not carry over to the
      // next.
      cd.clrText = Colour(s.text, COLOR_WINDOWTEXT);
      // The text background falls back in two steps: to the control's background, then to
      // COLOR_WINDOW.
      cd.clrTextBk = Colour(s.textBk == CLR_DEFAULT ? s.bk : s.textBk, COLOR_WINDOW);
      LRESULT item = CDRF_DODEFAULT;
      if (pre & CDRF_NOTIFYITEMDRAW) item = CustomDraw(h, &cd, CDDS_ITEMPREPAINT);
      if (!IsWindow(h)) return;
      // Selects the control's font again unless the parent reported, with CDRF_NEWFONT, that it
      // chose another for this row.
      if (!(item & CDRF_NEWFONT)) SelectObject(dc, font);
      if (!(item & CDRF_SKIPDEFAULT)) {
        // Colours set at the row stage are the starting point of each cell; they are kept because
        // the parent can overwrite cd at a sub-item stage.
        const COLORREF rowText = cd.clrText, rowBk = cd.clrTextBk;
        /* The parent may have cleared CDIS_SELECTED to draw the row plain. */
        const bool highlight = selected && (cd.nmcd.uItemState & CDIS_SELECTED);
        // Runs once even without columns, so the first cell's stages still take place.
        for (int col = 0; col < std::max<int>(1, int(s.cols.size())); ++col) {
          const RECT cell = CellRect(h, s, i, col);
          cd.nmcd.rc = cell;
          cd.iSubItem = col;
          cd.clrText = rowText;
          cd.clrTextBk = rowBk;
          LRESULT sub = CDRF_DODEFAULT;
          if (item & CDRF_NOTIFYSUBITEMDRAW) {
            sub = CustomDraw(h, &cd, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
            if (!IsWindow(h)) return;
            // A font chosen for one cell must not reach the next, but one chosen for the whole row
            // stays.
            if (!(sub & CDRF_NEWFONT) && !(item & CDRF_NEWFONT)) SelectObject(dc, font);
          }
          if (!(sub & CDRF_SKIPDEFAULT)) {
            DrawCell(dc, h, s, i, col, cell, cd,
                     highlight && (col == 0 || (s.exStyle & LVS_EX_FULLROWSELECT)));
          }
          if (sub & CDRF_NOTIFYPOSTPAINT) CustomDraw(h, &cd, CDDS_ITEMPOSTPAINT | CDDS_SUBITEM);
        }
        if ((row.state & LVIS_FOCUSED) && focused) {
          RECT f = rr;
          if (!(s.exStyle & LVS_EX_FULLROWSELECT)) f = CellRect(h, s, i, 0);
          DrawFocusRect(dc, &f);
        }
      }
      if (item & CDRF_NOTIFYPOSTPAINT) {
        cd.nmcd.rc = rr;
        cd.iSubItem = 0;
        CustomDraw(h, &cd, CDDS_ITEMPOSTPAINT);
      }
      // Ends the effect of a font the parent selected for this row.
      SelectObject(dc, font);
    }
    if (s.exStyle & LVS_EX_GRIDLINES) {
      HBRUSH line = GetSysColorBrush(COLOR_3DFACE);
      // Each line lies just above a row, so the loop runs one past the last row to draw the line
      // beneath it.
      for (int i = s.top; i <= last; ++i) {
        const RECT rr = RowRect(h, s, i);
        RECT l{0, rr.top - 1, TotalWidth(s), rr.top};
        FillRect(dc, &l, line);
      }
    }
  }
  if (pre & CDRF_NOTIFYPOSTPAINT) {
    cd.nmcd.rc = client;
    CustomDraw(h, &cd, CDDS_POSTPAINT);
  }
  // The control's font must leave the DC before EndPaint gives the DC back.
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

/* ---- items and columns ------------------------------------------------------------- */

/* Copies a text into an item's buffer: the characters that fit. */
int CopyText(const std::u16string &t, LPWSTR buf, int cap) {
  if (!buf || cap <= 0) return 0;
  const int n = std::min<int>(int(t.size()), cap - 1);
  std::copy_n(t.data(), size_t(n), buf);
  buf[n] = 0;
  return n;
}

std::u16string TextArg(LPCWSTR p) {
  // LPSTR_TEXTCALLBACKW is a marker value and not a readable pointer, so it must be caught before
  // a string is built from it; the text is then stored as empty.
  if (!p || p == LPSTR_TEXTCALLBACKW) return std::u16string();
  return std::u16string(p);
}

void SetTextAt(Row &r, int col, std::u16string t) {
  if (col < 0) return;
  // Setting column 3 of a row that has one text makes four entries, with 1 and 2 left empty.
  if (int(r.texts.size()) <= col) r.texts.resize(size_t(col) + 1);
  r.texts[size_t(col)] = std::move(t);
}

/* LVM_SETITEM: text, image, item data, then the state (notified). */
BOOL SetItem(HWND h, ListView &s, const LVITEMW &it) {
  if (it.iItem < 0 || it.iItem >= int(s.rows.size()) || it.iSubItem < 0) return FALSE;
  Row &r = s.rows[size_t(it.iItem)];
  if (it.mask & LVIF_TEXT) SetTextAt(r, it.iSubItem, TextArg(it.pszText));
  // Image, item data and state belong to the whole row, so for a sub-item only the text is taken.
  if (it.iSubItem == 0) {
    if (it.mask & LVIF_IMAGE) r.image = it.iImage;
    if (it.mask & LVIF_PARAM) r.data = it.lParam;
  }
  Invalidate(h, s, it.iItem);
  // The state comes last because SetState notifies the parent, after which r may no longer be
  // valid. FALSE can thus mean a refused state although text, image and data are already stored.
  if ((it.mask & LVIF_STATE) && it.iSubItem == 0) return SetState(h, s, it.iItem, it.state, it.stateMask);
  return TRUE;
}

int InsertItem(HWND h, ListView &s, const LVITEMW &it) {
  // A row is inserted as a whole, so a sub-item index is refused.
  if (it.iSubItem != 0 || it.iItem < 0) return -1;
  Row r;
  r.texts.push_back((it.mask & LVIF_TEXT) ? TextArg(it.pszText) : std::u16string());
  if (it.mask & LVIF_IMAGE) r.image = it.iImage;
  if (it.mask & LVIF_PARAM) r.data = it.lParam;
  // The starting state is stored directly, without LVN_ITEMCHANGING or LVN_ITEMCHANGED.
  if (it.mask & LVIF_STATE) r.state = it.state & it.stateMask;
  // With check boxes on, a new row starts unchecked unless the caller gave it a state image.
  if ((s.exStyle & LVS_EX_CHECKBOXES) && !(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
  // An index past the end appends, so callers can pass a very large number; the index really used
  // is returned.
  int at = std::min<int>(it.iItem, int(s.rows.size()));
  const DWORD style = Style(h);
  if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    const bool asc = style & LVS_SORTASCENDING;
    at = 0;
    // A sorted list ignores the index asked for. Equal texts are passed over, so a new "b" among
    // "a", "b", "c" lands at 2, after the older "b". The comparison is by character code, which
    // puts "Z" before "a". With both sort styles set, ascending wins.
    while (at < int(s.rows.size()) && (asc ? TextAt(s.rows[size_t(at)], 0) <= r.texts[0]
                                           : TextAt(s.rows[size_t(at)], 0) >= r.texts[0])) {
      ++at;
    }
  }
  s.rows.insert(s.rows.begin() + at, std::move(r));
  // The row is in place before the scroll bar is updated and the parent is told, so the parent can
  // query it during LVN_INSERTITEM.
  UpdateScroll(h, s);
  Invalidate(h, s, -1);
  NMLISTVIEW nm{};
  nm.iItem = at;
  nm.lParam = s.rows[size_t(at)].data;
  Notify(h, LVN_INSERTITEM, &nm.hdr);
  return at;
}

BOOL DeleteItem(HWND h, ListView &s, int i) {
  if (i < 0 || i >= int(s.rows.size())) return FALSE;
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.lParam = s.rows[size_t(i)].data;
  // Sent while the row still exists, so the parent can read it and release what its item data
  // refers to.
  Notify(h, LVN_DELETEITEM, &nm.hdr);
  // The parent may have removed rows during the notification, so the index is checked once more
  // before erasing.
  if (i >= int(s.rows.size())) return FALSE;
  s.rows.erase(s.rows.begin() + i);
  // Keeps top on an existing row: if it was 5 and only 5 rows remain, it becomes 4; an empty list
  // gives 0.
  s.top = std::max(0, std::min(s.top, int(s.rows.size()) - 1));
  UpdateScroll(h, s);
  Invalidate(h, s, -1);
  return TRUE;
}

// The search leaves out start itself, so passing each result back in walks through all matches; -1
// begins at the first row, or at the last with LVNI_ABOVE. A row must have all the wanted bits,
// and with none wanted the neighbouring row is returned. No match gives -1.
int NextItem(const ListView &s, int start, UINT flags) {
  const int n = int(s.rows.size());
  const UINT want = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
  const int step = (flags & LVNI_ABOVE) ? -1 : 1;
  for (int i = start < 0 ? (step > 0 ? 0 : n - 1) : start + step; i >= 0 && i < n; i += step) {
    if ((s.rows[size_t(i)].state & want) == want) return i;
  }
  return -1;
}

int ColumnWidthFor(HWND h, const ListView &s, int col, int cx) {
  // Anything but the two automatic codes is already a width in pixels and is returned as it is.
  if (cx != LVSCW_AUTOSIZE && cx != LVSCW_AUTOSIZE_USEHEADER) return cx;
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  int w = 0;
  auto widen = [&](const std::u16string &t) {
    SIZE sz{};
    GetTextExtentPoint32W(dc, t.c_str(), int(t.size()), &sz);
    // The 12 extra pixels allow for the 6 pixel margins DrawCell leaves on each side of a
    // sub-item's text.
    w = std::max<int>(w, sz.cx + 12);
  };
  // Measures every row's text, so the cost grows with the list.
  for (const Row &r : s.rows) widen(TextAt(r, col));
  if (cx == LVSCW_AUTOSIZE_USEHEADER && col < int(s.cols.size())) widen(s.cols[size_t(col)].text);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  if (col == 0) w += StateSize(s).cx + 2;
  return w;
}

/* The button went down on a row: a check box toggles, else the row is
 * selected; NM_CLICK follows on release. */
void ButtonDown(HWND h, ListView &s, LPARAM l, UINT notify) {
  // Taking the focus notifies the parent at once, so the hit test comes afterwards and sees the
  // rows as they are then.
  SetFocus(h);
  LVHITTESTINFO hi{};
  // The casts to short keep the sign of the coordinates, which can be negative.
  hi.pt = POINT{short(LOWORD(l)), short(HIWORD(l))};
  HitTest(h, s, &hi);
  if (hi.iItem >= 0) {
    if (notify == NM_CLICK && (hi.flags & LVHT_ONITEMSTATEICON) && (s.exStyle & LVS_EX_CHECKBOXES)) {
      ToggleCheck(h, s, hi.iItem);
    } else if (!(s.rows[size_t(hi.iItem)].state & LVIS_SELECTED) || notify == NM_CLICK) {
      SelectOnly(h, s, hi.iItem);
    }
  } else if (notify == NM_CLICK && !(Style(h) & LVS_SINGLESEL)) {
    SelectOnly(h, s, -1);
  }
  // The press is remembered so that the notification on release names the row and point where the
  // button went down, wherever the mouse is by then.
  s.pressed = hi.iItem;
  s.pressedSub = hi.iSubItem;
  s.pressedAt = hi.pt;
  s.pressedNotify = notify;
  // With the capture, the release reaches this window even outside its area.
  SetCapture(h);
}

void ButtonUp(HWND h, ListView &s) {
  // A release without a press seen by this control is ignored.
  if (s.pressed == -2) return;
  if (GetCapture() == h) ReleaseCapture();
  NMITEMACTIVATE nm{};
  nm.iItem = s.pressed;
  nm.iSubItem = s.pressedSub;
  nm.ptAction = s.pressedAt;
  const UINT code = s.pressedNotify;
  // Cleared before notifying, so a release that arrives while the parent handles the click finds
  // no button held; the code was copied out beforehand. A press on empty space is still reported,
  // with row -1.
  s.pressed = -2;
  Notify(h, code, &nm.hdr);
}

// Reports a double click with the row under it, or -1, and changes nothing itself.
void Activate(HWND h, ListView &s, LPARAM l, UINT code) {
  LVHITTESTINFO hi{};
  hi.pt = POINT{short(LOWORD(l)), short(HIWORD(l))};
  HitTest(h, s, &hi);
  NMITEMACTIVATE nm{};
  nm.iItem = hi.iItem;
  nm.iSubItem = hi.iSubItem;
  nm.ptAction = hi.pt;
  Notify(h, code, &nm.hdr);
}

void Key(HWND h, ListView &s, WPARAM vk) {
  NMLVKEYDOWN kd{};
  kd.wVKey = WORD(vk);
  Notify(h, LVN_KEYDOWN, &kd.hdr);
  // The parent sees the key first and may have destroyed the window or emptied the list by now.
  if (!IsWindow(h) || s.rows.empty()) return;
  // cur is -1 when no row has the focus; the cases below then start from the first row.
  const int n = int(s.rows.size()), cur = NextItem(s, -1, LVNI_FOCUSED);
  int to = -1;
  switch (vk) {
    case VK_UP: to = std::max(0, cur - 1); break;
    case VK_DOWN: to = cur < 0 ? 0 : std::min(n - 1, cur + 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    // A page step is one row less than a page, so one row stays in sight: with 9 to a page, Page
    // Down goes from row 5 to row 13.
    case VK_PRIOR: to = std::max(0, cur - std::max(1, PerPage(h, s) - 1)); break;
    case VK_NEXT: to = std::min(n - 1, std::max(0, cur) + std::max(1, PerPage(h, s) - 1)); break;
    case VK_SPACE:
      if ((s.exStyle & LVS_EX_CHECKBOXES) && cur >= 0) ToggleCheck(h, s, cur);
      // Space never moves the focus, so it leaves before the selection code.
      return;
    default:
      return;
  }
  SelectOnly(h, s, to);
  EnsureVisible(h, s, to);
}

// Switches on the message, and each handled one returns its own result. Messages with a pointer in
// l check it for null first, and row numbers in w are read as int so that -1 can be recognised.
LRESULT Proc(HWND h, ListView &s, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(h, s);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, since Paint fills it; a separate erase would only add
      // flicker.
      return 1;
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(w);
      // Drops the cached height so that the next layout measures the new font.
      s.fontHeight = 0;
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s.font);
    case WM_SETREDRAW:
      s.redraw = w != 0;
      if (s.redraw) {
        // Makes up for what was held back while redrawing was off: the scroll bar's display and
        // the painting.
        UpdateScroll(h, s);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_SIZE:
      UpdateScroll(h, s);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      NMHDR nm{};
      Notify(h, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS, &nm);
      // Selection colour and focus rectangle depend on the focus, so the rows must be repainted.
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_GETDLGCODE:
      // Asks a dialog to leave the arrow keys to the control, which Key needs.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      Key(h, s, w);
      return 0;
    case WM_LBUTTONDOWN:
      ButtonDown(h, s, l, NM_CLICK);
      return 0;
    case WM_RBUTTONDOWN:
      ButtonDown(h, s, l, NM_RCLICK);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      ButtonUp(h, s);
      return 0;
    case WM_LBUTTONDBLCLK:
      Activate(h, s, l, NM_DBLCLK);
      return 0;
    case WM_VSCROLL: {
      const int page = std::max(1, PerPage(h, s)), n = int(s.rows.size());
      int top = s.top;
      switch (LOWORD(w)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: top = HIWORD(w); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = n; break;
      }
      // The cases above may leave the range and are all brought back here: 20 rows with 9 to a
      // page allow a top of 0 to 11, and a list shorter than a page stays at 0.
      top = std::clamp(top, 0, std::max(0, n - page));
      if (top != s.top) {
        s.top = top;
        UpdateScroll(h, s);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      // Scrolls one row per wheel message; only the sign of the distance counts.
      SendMessageW(h, WM_VSCROLL, short(HIWORD(w)) > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      return 0;
    case WM_SYSCOLORCHANGE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;

    case LVM_GETBKCOLOR:
      // Returns the colour in effect, so a stored CLR_DEFAULT is reported as the system colour.
      return LRESULT(Colour(s.bk, COLOR_WINDOW));
    case LVM_SETBKCOLOR:
      s.bk = COLORREF(l);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return LRESULT(Colour(s.text, COLOR_WINDOWTEXT));
    case LVM_SETTEXTCOLOR:
      s.text = COLORREF(l);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return LRESULT(Colour(s.textBk == CLR_DEFAULT ? s.bk : s.textBk, COLOR_WINDOW));
    case LVM_SETTEXTBKCOLOR:
      s.textBk = COLORREF(l);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETIMAGELIST:
      return w <= LVSIL_STATE ? reinterpret_cast<LRESULT>(s.images[w]) : 0;
    case LVM_SETIMAGELIST: {
      if (w > LVSIL_STATE) return 0;
      HIMAGELIST old = s.images[w];
      s.images[w] = reinterpret_cast<HIMAGELIST>(l);
      UpdateScroll(h, s);
      InvalidateRect(h, nullptr, TRUE);
      // The previous list goes back to the caller; the control does not destroy it.
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT:
      return LRESULT(s.rows.size());
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s.rows.begin(), s.rows.end(), [](const Row &r) { return r.state & LVIS_SELECTED; });
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return LRESULT(s.exStyle);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A mask of 0 means all styles are replaced. Otherwise only masked bits change: old 0x21
      // with mask 4 and value 4 gives 0x25.
      const DWORD old = s.exStyle, mask = w ? DWORD(w) : ~DWORD(0);
      s.exStyle = (old & ~mask) | (DWORD(l) & mask);
      // When check boxes are switched on, rows without a state image become unchecked; this is
      // stored directly, without notifications.
      if ((s.exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES)) {
        for (Row &r : s.rows) {
          if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
        }
      }
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(old);
    }
    case LVM_INSERTCOLUMNW: {
      const auto *c = reinterpret_cast<const LVCOLUMNW *>(l);
      if (!c) return -1;
      Column col;
      if (c->mask & LVCF_TEXT) col.text = TextArg(c->pszText);
      if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      // The position is brought into range, and the one really used is returned.
      const int at = std::clamp(int(w), 0, int(s.cols.size()));
      s.cols.insert(s.cols.begin() + at, col);
      /* The rows' texts keep their columns: a sub-item slot for the new one. */
      if (at < int(s.cols.size()) - 1) {
        for (Row &r : s.rows) {
          // Rows too short to have a text at this position need no shift, as the missing entries
          // read as empty.
          if (int(r.texts.size()) > at) r.texts.insert(r.texts.begin() + at, std::u16string());
        }
      }
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case LVM_SETCOLUMNW:
    case LVM_GETCOLUMNW: {
      auto *c = reinterpret_cast<LVCOLUMNW *>(l);
      if (!c || w >= s.cols.size()) return FALSE;
      Column &col = s.cols[w];
      if (m == LVM_GETCOLUMNW) {
        if (c->mask & LVCF_TEXT) CopyText(col.text, c->pszText, c->cchTextMax);
        if (c->mask & LVCF_WIDTH) c->cx = col.width;
        if (c->mask & LVCF_FMT) c->fmt = col.fmt;
        if (c->mask & LVCF_SUBITEM) c->iSubItem = int(w);
        return TRUE;
      }
      if (c->mask & LVCF_TEXT) col.text = TextArg(c->pszText);
      if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (w >= s.cols.size()) return FALSE;
      s.cols.erase(s.cols.begin() + long(w));
      for (Row &r : s.rows) {
        // Removes the matching text so that later columns keep theirs; shorter rows have nothing
        // to remove.
        if (r.texts.size() > w) r.texts.erase(r.texts.begin() + long(w));
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return w < s.cols.size() ? s.cols[w].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (w >= s.cols.size()) return FALSE;
      // The cast to short restores the sign, so 0xFFFF arrives as -1, LVSCW_AUTOSIZE. Other
      // negative widths end up as 0.
      s.cols[w].width = std::max(0, ColumnWidthFor(h, s, int(w), short(LOWORD(l))));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETHEADER:
      // The heading is painted by the control itself and there is no header window to return.
      return 0;
    case LVM_INSERTITEMW:
      return l ? InsertItem(h, s, *reinterpret_cast<const LVITEMW *>(l)) : -1;
    case LVM_SETITEMW:
      return l ? SetItem(h, s, *reinterpret_cast<const LVITEMW *>(l)) : FALSE;
    case LVM_GETITEMW: {
      auto *it = reinterpret_cast<LVITEMW *>(l);
      if (!it || it->iItem < 0 || it->iItem >= int(s.rows.size())) return FALSE;
      const Row &r = s.rows[size_t(it->iItem)];
      if (it->mask & LVIF_TEXT) CopyText(TextAt(r, it->iSubItem), it->pszText, it->cchTextMax);
      if (it->mask & LVIF_IMAGE) it->iImage = r.image;
      if (it->mask & LVIF_PARAM) it->lParam = r.data;
      if (it->mask & LVIF_STATE) it->state = r.state & it->stateMask;
      return TRUE;
    }
    case LVM_SETITEMTEXTW: {
      auto *it = reinterpret_cast<const LVITEMW *>(l);
      if (!it || int(w) < 0 || int(w) >= int(s.rows.size()) || it->iSubItem < 0) return FALSE;
      SetTextAt(s.rows[w], it->iSubItem, TextArg(it->pszText));
      Invalidate(h, s, int(w));
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      auto *it = reinterpret_cast<LVITEMW *>(l);
      if (!it || int(w) < 0 || int(w) >= int(s.rows.size())) return 0;
      return CopyText(TextAt(s.rows[w], it->iSubItem), it->pszText, it->cchTextMax);
    }
    case LVM_GETITEMTEXTA: {
      auto *it = reinterpret_cast<LVITEMA *>(l);
      if (!it || int(w) < 0 || int(w) >= int(s.rows.size()) || !it->pszText || it->cchTextMax <= 0) return 0;
      const std::string a = pl::WideToAnsi(TextAt(s.rows[w], it->iSubItem));
      // Here cchTextMax counts bytes of the converted text, the terminating zero included.
      const int n = std::min<int>(int(a.size()), it->cchTextMax - 1);
      std::copy_n(a.data(), size_t(n), it->pszText);
      it->pszText[n] = 0;
      return n;
    }
    case LVM_SETITEMSTATE: {
      auto *it = reinterpret_cast<const LVITEMW *>(l);
      if (!it) return FALSE;
      // Row -1 means every row. A refusal does not stop the loop, but makes the result FALSE.
      if (int(w) == -1) {
        BOOL all = TRUE;
        for (int i = 0; i < int(s.rows.size()); ++i) all &= SetState(h, s, i, it->state, it->stateMask) ? 1 : 0;
        return all;
      }
      return SetState(h, s, int(w), it->state, it->stateMask);
    }
    case LVM_GETITEMSTATE:
      return int(w) >= 0 && int(w) < int(s.rows.size()) ? LRESULT(s.rows[w].state & UINT(l)) : 0;
    case LVM_GETNEXTITEM:
      return NextItem(s, int(w), UINT(LOWORD(l)));
    case LVM_DELETEITEM:
      return DeleteItem(h, s, int(w));
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      nm.iItem = -1;
      // A nonzero answer spares the parent one LVN_DELETEITEM per row; the rows are deleted either
      // way.
      const bool quiet = Notify(h, LVN_DELETEALLITEMS, &nm.hdr) != 0;
      if (!quiet) {
        for (int i = 0; i < int(s.rows.size()); ++i) {
          NMLISTVIEW d{};
          d.iItem = i;
          d.lParam = s.rows[size_t(i)].data;
          Notify(h, LVN_DELETEITEM, &d.hdr);
        }
      }
      // Cleared only after the notifications, so the parent can still read each row while it is
      // told about it.
      s.rows.clear();
      s.top = 0;
      UpdateScroll(h, s);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto *r = reinterpret_cast<RECT *>(l);
      if (!r || int(w) < 0 || int(w) >= int(s.rows.size())) return FALSE;
      // The rectangle is input as well as output: left holds the part asked for and top the
      // column, so they are read before the result overwrites them.
      const int code = r->left;
      // Column 0 does not take this path; it is answered like LVM_GETITEMRECT, by the code in
      // left.
      if (m == LVM_GETSUBITEMRECT && r->top > 0) {
        if (r->top >= int(s.cols.size())) return FALSE;
        *r = CellRect(h, s, int(w), r->top);
        return TRUE;
      }
      *r = code == LVIR_LABEL ? CellRect(h, s, int(w), 0) : RowRect(h, s, int(w));
      if (code == LVIR_ICON) {
        // The icon part is the state image's width plus 2, so 15 pixels for a check box.
        r->right = r->left + std::max<int>(StateSize(s).cx + 2, 0);
      }
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto *hi = reinterpret_cast<LVHITTESTINFO *>(l);
      if (!hi) return -1;
      HitTest(h, s, hi);
      // Only LVM_SUBITEMHITTEST reports the column.
      if (m == LVM_HITTEST) hi->iSubItem = 0;
      return hi->iItem;
    }
    case LVM_ENSUREVISIBLE:
      if (int(w) < 0 || int(w) >= int(s.rows.size())) return FALSE;
      EnsureVisible(h, s, int(w));
      return TRUE;
    case LVM_REDRAWITEMS:
      // Both ends are included, and the range is cut to the rows that exist.
      for (int i = std::max(0, int(w)); i <= int(l) && i < int(s.rows.size()); ++i) Invalidate(h, s, i);
      return TRUE;
    case LVM_GETTOPINDEX:
      return s.top;
    case LVM_GETCOUNTPERPAGE:
      return PerPage(h, s);
    case LVM_APPROXIMATEVIEWRECT: {
      /* The size the control needs for `count` rows: the columns' width
       * and the rows' height, with the window's frame. */
      const int count = int(w) < 0 ? int(s.rows.size()) : int(w);
      RECT r{0, 0, TotalWidth(s), HeaderHeight(h, s) + count * RowHeight(s)};
      RECT wr, cr;
      GetWindowRect(h, &wr);
      GetClientRect(h, &cr);
      // The frame is the window's size less the client's, so a visible scroll bar counts as part
      // of it.
      const int fx = (wr.right - wr.left) - cr.right, fy = (wr.bottom - wr.top) - cr.bottom;
      return MAKELONG(WORD(r.right + fx), WORD(r.bottom + fy));
    }
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC ListViewProc() { return StateProc<ListView, Proc>; }

}  // namespace pl::comctl
