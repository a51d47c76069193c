/*
 * listbox.cpp - the "ListBox" class and the combo box's list ("ComboLBox",
 * a list box that belongs to its combo box): lines of text and item data,
 * sorted or in order, single, multiple and extended selection, tab stops,
 * owner-drawn lines, keys and clicks, the vertical scroll bar.
 *
 * LB_SETCURSEL and the other programmatic changes notify nothing.  A
 * user's change of the selection (a click, an arrow key, a typed first
 * letter) sends LBN_SELCHANGE when LBS_NOTIFY is set, a double click then
 * LBN_DBLCLK.  With LBS_WANTKEYBOARDINPUT every key first goes to the
 * owner as WM_VKEYTOITEM (-2: the owner did it all, -1: the list box's
 * own handling, an index: that handling on that line).  Owner-drawn lines
 * are measured once (WM_MEASUREITEM, fixed height) and drawn with
 * WM_DRAWITEM; deleting one sends WM_DELETEITEM.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dlgtemplate.h"
#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool sel = false;
};

struct List {
  std::vector<Item> items;
  int cur = -1;          /* the selection (single selection)             */
  int caret = -1;        /* the focus line                               */
  int anchor = -1;       /* extended selection's anchor                  */
  int top = 0;           /* first line shown                             */
  int height = 0;        /* line height                                  */
  bool heightSet = false; /* from WM_MEASUREITEM or LB_SETITEMHEIGHT     */
  HFONT font = nullptr;
  bool focus = false;
  bool redraw = true;    /* WM_SETREDRAW                                 */
  bool tracking = false; /* the left button is down on it                */
  std::vector<int> tabs; /* tab stops, dialog units                      */
};

List *Of(HWND h) { return reinterpret_cast<List *>(GetWindowLongPtrW(h, 0)); }
DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
bool OwnerDraw(HWND h) { return Style(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
bool HasStrings(HWND h) { return !OwnerDraw(h) || (Style(h) & LBS_HASSTRINGS); }
bool MultiSel(HWND h) { return Style(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL); }
bool InCombo(HWND h) { return Style(h) & LBS_COMBOBOX; }

int Count(const List &l) { return int(l.items.size()); }

int LineHeight(HWND, List &l) {
  if (!l.heightSet || l.height <= 0) l.height = pl::user::FontLineHeight(l.font);
  return l.height;
}

int Visible(HWND h, List &l) {
  RECT r;
  GetClientRect(h, &r);
  return std::max(1, int(r.bottom / LineHeight(h, l)));
}

char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool Prefix(std::u16string_view p, std::u16string_view s) {
  return p.size() <= s.size() && CompareNoCase(p, s.substr(0, p.size())) == 0;
}

/* The owner a list box reports to: its combo box, else its parent. */
HWND OwnerOf(HWND h) {
  if (InCombo(h)) {
    if (HWND c = static_cast<HWND>(GetPropW(h, u"PL.ComboOf"))) return c;
  }
  return pl::user::Owner(h);
}

void NotifyOwner(HWND h, WORD code) {
  SendMessageW(OwnerOf(h), WM_COMMAND, MAKEWPARAM(WORD(GetWindowLongPtrW(h, GWLP_ID)), code), reinterpret_cast<LPARAM>(h));
}

/* Scroll bar and repaint after a change. */
void Refresh(HWND h, List &l) {
  if (!l.redraw) return;
  if (Style(h) & WS_VSCROLL) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count(l) - 1), UINT(Visible(h, l)), l.top, 0};
    if (Style(h) & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
    SetScrollInfo(h, SB_VERT, &si, TRUE);
  }
  InvalidateRect(h, nullptr, TRUE);
}

void EnsureVisible(HWND h, List &l, int i) {
  if (i < 0) return;
  const int vis = Visible(h, l);
  if (i < l.top) l.top = i;
  if (i >= l.top + vis) l.top = i - vis + 1;
  l.top = std::clamp(l.top, 0, std::max(0, Count(l) - vis));
}

void Notify(HWND h, WORD code) {
  if ((Style(h) & LBS_NOTIFY) || InCombo(h)) NotifyOwner(h, code);
}

/* Where a new line goes (LBS_SORT: its sorted place). */
int SortedPlace(HWND h, List &l, const Item &it) {
  int i = 0;
  for (; i < Count(l); ++i) {
    int c;
    if (HasStrings(h)) {
      c = CompareNoCase(it.text, l.items[size_t(i)].text);
    } else {
      COMPAREITEMSTRUCT ci{};
      ci.CtlType = ODT_LISTBOX;
      ci.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
      ci.hwndItem = h;
      ci.itemID1 = UINT(-1);
      ci.itemData1 = it.data;
      ci.itemID2 = UINT(i);
      ci.itemData2 = l.items[size_t(i)].data;
      c = int(SendMessageW(OwnerOf(h), WM_COMPAREITEM, ci.CtlID, reinterpret_cast<LPARAM>(&ci)));
    }
    if (c < 0) break;
  }
  return i;
}

LRESULT Insert(HWND h, List &l, int at, LPARAM lp, bool sorted) {
  Item it;
  if (HasStrings(h)) {
    it.text = lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
  } else {
    it.data = ULONG_PTR(lp);
  }
  if (sorted) at = SortedPlace(h, l, it);
  if (at < 0 || at > Count(l)) at = Count(l);
  l.items.insert(l.items.begin() + at, std::move(it));
  if (l.cur >= at) ++l.cur;
  if (l.caret >= at) ++l.caret;
  Refresh(h, l);
  return at;
}

void DeleteItemNotice(HWND h, int i, const Item &it) {
  if (!OwnerDraw(h)) return;
  DELETEITEMSTRUCT d{};
  d.CtlType = InCombo(h) ? ODT_COMBOBOX : ODT_LISTBOX;
  d.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
  d.itemID = UINT(i);
  d.hwndItem = h;
  d.itemData = it.data;
  SendMessageW(OwnerOf(h), WM_DELETEITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
}

/* A user's move of the selection to line i (single selection). */
void UserSelect(HWND h, List &l, int i) {
  if (i < 0 || i >= Count(l)) return;
  l.caret = i;
  EnsureVisible(h, l, i);
  if (!MultiSel(h)) {
    const bool changed = l.cur != i;
    l.cur = i;
    Refresh(h, l);
    if (changed) Notify(h, LBN_SELCHANGE);
    return;
  }
  for (auto &it : l.items) it.sel = false;
  l.items[size_t(i)].sel = true;
  l.anchor = i;
  Refresh(h, l);
  Notify(h, LBN_SELCHANGE);
}

int ItemAt(HWND h, List &l, int y) {
  const int i = l.top + y / LineHeight(h, l);
  return (y >= 0 && i < Count(l)) ? i : -1;
}

RECT ItemRect(HWND h, List &l, int i) {
  RECT r;
  GetClientRect(h, &r);
  const int lh = LineHeight(h, l);
  return RECT{0, (i - l.top) * lh, r.right, (i - l.top + 1) * lh};
}

bool Selected(HWND h, const List &l, int i) { return MultiSel(h) ? l.items[size_t(i)].sel : l.cur == i; }

void DrawTabbed(HDC dc, HFONT f, const RECT &r, std::u16string_view t, const std::vector<int> &tabs, COLORREF c) {
  const SIZE u = pl::user::DialogBaseUnits(f);
  size_t k = 0;
  int x = r.left;
  for (size_t part = 0; k <= t.size(); ++part) {
    size_t tab = t.find(u'\t', k);
    const std::u16string_view piece = t.substr(k, tab == std::u16string_view::npos ? std::u16string_view::npos : tab - k);
    RECT pr{x, r.top, r.right, r.bottom};
    pl::user::TextIn(dc, f, pr, piece, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, c);
    if (tab == std::u16string_view::npos) break;
    const int stop = part < tabs.size() ? tabs[part] : (tabs.empty() ? 32 : tabs.back() * int(part + 1));
    x = r.left + MulDiv(stop, u.cx, 4);
    k = tab + 1;
  }
}

void Paint(HWND h, HDC dc) {
  List &l = *Of(h);
  RECT cr;
  GetClientRect(h, &cr);
  HBRUSH bg = pl::user::ControlColours(h, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &cr, bg);
  const COLORREF fg = GetTextColor(dc);
  const bool enabled = IsWindowEnabled(h);
  const int vis = Visible(h, l) + 1;
  for (int i = l.top; i < Count(l) && i < l.top + vis; ++i) {
    const RECT r = ItemRect(h, l, i);
    const bool sel = Selected(h, l, i);
    if (OwnerDraw(h)) {
      DRAWITEMSTRUCT d{};
      d.CtlType = InCombo(h) ? ODT_COMBOBOX : ODT_LISTBOX;
      d.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
      d.itemID = UINT(i);
      d.itemAction = ODA_DRAWENTIRE;
      d.itemState = (sel ? ODS_SELECTED : 0) | (l.focus && i == l.caret ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      d.hwndItem = h;
      d.hDC = dc;
      d.rcItem = r;
      d.itemData = l.items[size_t(i)].data;
      SendMessageW(OwnerOf(h), WM_DRAWITEM, d.CtlID, reinterpret_cast<LPARAM>(&d));
      continue;
    }
    if (sel) pl::user::FillSys(dc, r, COLOR_HIGHLIGHT);
    RECT tr = r;
    tr.left += 2;
    const COLORREF c = !enabled ? GetSysColor(COLOR_GRAYTEXT) : sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg;
    if (Style(h) & LBS_USETABSTOPS) {
      DrawTabbed(dc, l.font, tr, l.items[size_t(i)].text, l.tabs, c);
    } else {
      pl::user::TextIn(dc, l.font, tr, l.items[size_t(i)].text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, c);
    }
    if (l.focus && i == l.caret) {
      RECT f = r;
      DrawFocusRect(dc, &f);
    }
  }
}

/* Keys: the owner's WM_VKEYTOITEM first, then the list's own handling. */
void KeyDown(HWND h, List &l, WPARAM vk) {
  int target = l.caret < 0 ? 0 : l.caret;
  if (Style(h) & LBS_WANTKEYBOARDINPUT) {
    const LRESULT r = SendMessageW(OwnerOf(h), WM_VKEYTOITEM, MAKEWPARAM(WORD(vk), WORD(std::max(l.caret, 0))),
                                   reinterpret_cast<LPARAM>(h));
    if (r == -2) return;
    if (r >= 0) target = int(r);
  }
  const int vis = Visible(h, l), n = Count(l);
  if (n == 0) return;
  int to;
  switch (vk) {
    case VK_UP: to = target - 1; break;
    case VK_DOWN: to = l.caret < 0 ? 0 : target + 1; break;
    case VK_PRIOR: to = target - vis + 1; break;
    case VK_NEXT: to = target + vis - 1; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if (Style(h) & LBS_MULTIPLESEL) {
        l.items[size_t(target)].sel = !l.items[size_t(target)].sel;
        Refresh(h, l);
        Notify(h, LBN_SELCHANGE);
      }
      return;
    default: return;
  }
  UserSelect(h, l, std::clamp(to, 0, n - 1));
}

LRESULT CALLBACK ListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new List));
    const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lp);
    if ((DWORD(cs->style) & LBS_COMBOBOX) && cs->lpCreateParams) SetPropW(h, u"PL.ComboOf", cs->lpCreateParams);
    return DefWindowProcW(h, msg, wp, lp);
  }
  List *lp0 = Of(h);
  if (!lp0) return DefWindowProcW(h, msg, wp, lp);
  List &l = *lp0;
  switch (msg) {
    case WM_CREATE: {
      if (Style(h) & LBS_OWNERDRAWFIXED) {
        MEASUREITEMSTRUCT mi{};
        mi.CtlType = InCombo(h) ? ODT_COMBOBOX : ODT_LISTBOX;
        mi.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
        mi.itemHeight = UINT(pl::user::FontLineHeight(nullptr));
        SendMessageW(OwnerOf(h), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
        l.height = int(mi.itemHeight);
        l.heightSet = true;
      }
      return 0;
    }
    case WM_NCDESTROY:
      for (int i = 0; i < Count(l); ++i) DeleteItemNotice(h, i, l.items[size_t(i)]);
      delete lp0;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SETFONT:
      l.font = reinterpret_cast<HFONT>(wp);
      if (!(Style(h) & LBS_OWNERDRAWFIXED) && !l.heightSet) l.height = 0;
      /* A list box shows whole lines only (LBS_NOINTEGRALHEIGHT aside). */
      if (!(Style(h) & LBS_NOINTEGRALHEIGHT) && !InCombo(h)) {
        RECT wr, cr;
        GetWindowRect(h, &wr);
        GetClientRect(h, &cr);
        const int lh = LineHeight(h, l), fit = cr.bottom / lh * lh;
        if (fit > 0 && fit != cr.bottom) {
          SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, (wr.bottom - wr.top) - (cr.bottom - fit),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      if (lp) Refresh(h, l);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(l.font);
    case WM_SETREDRAW:
      l.redraw = wp != 0;
      if (l.redraw) Refresh(h, l);
      return 0;
    case WM_SIZE:
      Refresh(h, l);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return pl::user::PaintControl(h, Paint);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      l.focus = true;
      if (l.caret < 0 && Count(l)) l.caret = std::max(l.cur, 0);
      InvalidateRect(h, nullptr, TRUE);
      Notify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l.focus = false;
      InvalidateRect(h, nullptr, TRUE);
      Notify(h, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: {
      if (InCombo(h)) {
        RECT cr;
        GetClientRect(h, &cr);
        if (!PtInRect(&cr, POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))})) {
          pl::user::ComboListCancelled(h);
          return 0;
        }
      }
      if (!InCombo(h) && GetFocus() != h) SetFocus(h);
      const int i = ItemAt(h, l, SHORT(HIWORD(lp)));
      if (i < 0) return 0;
      if (Style(h) & LBS_MULTIPLESEL) {
        l.items[size_t(i)].sel = !l.items[size_t(i)].sel;
        l.caret = i;
        Refresh(h, l);
        Notify(h, LBN_SELCHANGE);
      } else if (Style(h) & LBS_EXTENDEDSEL) {
        if (wp & MK_CONTROL) {
          l.items[size_t(i)].sel = !l.items[size_t(i)].sel;
          l.caret = l.anchor = i;
          Refresh(h, l);
          Notify(h, LBN_SELCHANGE);
        } else if ((wp & MK_SHIFT) && l.anchor >= 0) {
          for (int k = 0; k < Count(l); ++k) {
            l.items[size_t(k)].sel = k >= std::min(i, l.anchor) && k <= std::max(i, l.anchor);
          }
          l.caret = i;
          Refresh(h, l);
          Notify(h, LBN_SELCHANGE);
        } else {
          UserSelect(h, l, i);
        }
      } else {
        UserSelect(h, l, i);
      }
      l.tracking = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (InCombo(h)) {
        /* The open list of a combo box follows the pointer. */
        const int i = ItemAt(h, l, SHORT(HIWORD(lp)));
        if (i >= 0 && i != l.cur) {
          l.cur = l.caret = i;
          InvalidateRect(h, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (l.tracking) {
        l.tracking = false;
        ReleaseCapture();
      }
      if (InCombo(h)) {
        const int i = ItemAt(h, l, SHORT(HIWORD(lp)));
        if (i >= 0) l.cur = l.caret = i;
        /* The combo box ends the pick (it reads the selection). */
        NotifyOwner(h, pl::user::kListPicked);
      }
      return 0;
    case WM_LBUTTONDBLCLK: {
      const int i = ItemAt(h, l, SHORT(HIWORD(lp)));
      if (i >= 0) {
        UserSelect(h, l, i);
        Notify(h, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN:
      KeyDown(h, l, wp);
      return 0;
    case WM_CHAR: {
      if (!HasStrings(h)) {
        if (Style(h) & LBS_WANTKEYBOARDINPUT) {
          const LRESULT r = SendMessageW(OwnerOf(h), WM_CHARTOITEM, MAKEWPARAM(WORD(wp), WORD(std::max(l.caret, 0))),
                                         reinterpret_cast<LPARAM>(h));
          if (r >= 0) UserSelect(h, l, int(r));
        }
        return 0;
      }
      const char16_t c = Fold(char16_t(wp));
      for (int k = 1; k <= Count(l); ++k) {
        const int i = (std::max(l.caret, 0) + k) % Count(l);
        if (!l.items[size_t(i)].text.empty() && Fold(l.items[size_t(i)].text[0]) == c) {
          UserSelect(h, l, i);
          break;
        }
      }
      return 0;
    }
    case WM_VSCROLL: {
      const int vis = Visible(h, l), last = std::max(0, Count(l) - vis);
      switch (LOWORD(wp)) {
        case SB_LINEUP: --l.top; break;
        case SB_LINEDOWN: ++l.top; break;
        case SB_PAGEUP: l.top -= vis; break;
        case SB_PAGEDOWN: l.top += vis; break;
        case SB_TOP: l.top = 0; break;
        case SB_BOTTOM: l.top = last; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: l.top = SHORT(HIWORD(wp)); break;
        default: return 0;
      }
      l.top = std::clamp(l.top, 0, last);
      Refresh(h, l);
      return 0;
    }
    case WM_MOUSEWHEEL:
      SendMessageW(h, WM_VSCROLL, GET_WHEEL_DELTA_WPARAM(wp) > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
      return 0;
    case LB_ADDSTRING:
      return Insert(h, l, -1, lp, (Style(h) & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return Insert(h, l, int(wp), lp, false);
    case LB_DELETESTRING: {
      const int i = int(wp);
      if (i < 0 || i >= Count(l)) return LB_ERR;
      const Item gone = l.items[size_t(i)];
      l.items.erase(l.items.begin() + i);
      if (l.cur == i) l.cur = -1;
      else if (l.cur > i) --l.cur;
      if (l.caret >= Count(l)) l.caret = Count(l) - 1;
      l.top = std::clamp(l.top, 0, std::max(0, Count(l) - Visible(h, l)));
      DeleteItemNotice(h, i, gone);
      Refresh(h, l);
      return Count(l);
    }
    case LB_RESETCONTENT: {
      const std::vector<Item> gone = std::move(l.items);
      l.items.clear();
      l.cur = l.caret = l.anchor = -1;
      l.top = 0;
      for (int i = 0; i < int(gone.size()); ++i) DeleteItemNotice(h, i, gone[size_t(i)]);
      Refresh(h, l);
      return 0;
    }
    case LB_GETCOUNT:
      return Count(l);
    case LB_SETCURSEL: {
      if (MultiSel(h)) return LB_ERR;
      const int i = int(wp);
      if (i < -1 || i >= Count(l)) return LB_ERR;
      l.cur = i;
      if (i >= 0) {
        l.caret = i;
        EnsureVisible(h, l, i);
      }
      Refresh(h, l);
      return i < 0 ? LB_ERR : i;
    }
    case LB_GETCURSEL:
      return MultiSel(h) ? l.caret : l.cur;
    case LB_SETSEL: {
      if (!MultiSel(h)) return LB_ERR;
      const int i = int(lp);
      if (i == -1) {
        for (auto &it : l.items) it.sel = wp != 0;
      } else if (i < 0 || i >= Count(l)) {
        return LB_ERR;
      } else {
        l.items[size_t(i)].sel = wp != 0;
      }
      Refresh(h, l);
      return 0;
    }
    case LB_GETSEL: {
      const int i = int(wp);
      if (i < 0 || i >= Count(l)) return LB_ERR;
      return Selected(h, l, i) ? 1 : 0;
    }
    case LB_GETSELCOUNT: {
      if (!MultiSel(h)) return LB_ERR;
      return std::count_if(l.items.begin(), l.items.end(), [](const Item &it) { return it.sel; });
    }
    case LB_GETSELITEMS: {
      if (!MultiSel(h)) return LB_ERR;
      int n = 0;
      auto *out = reinterpret_cast<int *>(lp);
      for (int i = 0; i < Count(l) && n < int(wp); ++i) {
        if (l.items[size_t(i)].sel) out[n++] = i;
      }
      return n;
    }
    case LB_GETTEXT: {
      const int i = int(wp);
      if (i < 0 || i >= Count(l) || !lp) return LB_ERR;
      if (!HasStrings(h)) {
        std::memcpy(reinterpret_cast<void *>(lp), &l.items[size_t(i)].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      const std::u16string &t = l.items[size_t(i)].text;
      std::memcpy(reinterpret_cast<void *>(lp), t.c_str(), (t.size() + 1) * 2);
      return LRESULT(t.size());
    }
    case LB_GETTEXTLEN: {
      const int i = int(wp);
      if (i < 0 || i >= Count(l)) return LB_ERR;
      return HasStrings(h) ? LRESULT(l.items[size_t(i)].text.size()) : LRESULT(sizeof(ULONG_PTR));
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
      if (!lp || !Count(l)) return LB_ERR;
      const std::u16string_view s(reinterpret_cast<LPCWSTR>(lp));
      const int start = int(wp) < 0 || int(wp) >= Count(l) ? -1 : int(wp);
      for (int k = 1; k <= Count(l); ++k) {
        const int i = (start + k) % Count(l);
        const Item &it = l.items[size_t(i)];
        const bool hit = !HasStrings(h) ? it.data == ULONG_PTR(lp)
                         : msg == LB_FINDSTRINGEXACT ? CompareNoCase(s, it.text) == 0
                                                     : Prefix(s, it.text);
        if (!hit) continue;
        if (msg == LB_SELECTSTRING) {
          if (MultiSel(h)) return LB_ERR;
          l.cur = l.caret = i;
          EnsureVisible(h, l, i);
          Refresh(h, l);
        }
        return i;
      }
      return LB_ERR;
    }
    case LB_GETITEMDATA: {
      const int i = int(wp);
      return i < 0 || i >= Count(l) ? LB_ERR : LRESULT(l.items[size_t(i)].data);
    }
    case LB_SETITEMDATA: {
      const int i = int(wp);
      if (i < 0 || i >= Count(l)) return LB_ERR;
      l.items[size_t(i)].data = ULONG_PTR(lp);
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    }
    case LB_GETTOPINDEX:
      return l.top;
    case LB_SETTOPINDEX: {
      const int i = int(wp);
      if (i < 0 || (i >= Count(l) && Count(l))) return LB_ERR;
      l.top = std::clamp(i, 0, std::max(0, Count(l) - Visible(h, l)));
      Refresh(h, l);
      return 0;
    }
    case LB_SETTABSTOPS:
      l.tabs.clear();
      for (WPARAM i = 0; i < wp && lp; ++i) l.tabs.push_back(reinterpret_cast<const int *>(lp)[i]);
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    case LB_GETITEMRECT: {
      const int i = int(wp);
      if (i < 0 || i >= Count(l) || !lp) return LB_ERR;
      *reinterpret_cast<RECT *>(lp) = ItemRect(h, l, i);
      return 1;
    }
    case LB_GETITEMHEIGHT:
      return LineHeight(h, l);
    case LB_SETITEMHEIGHT:
      if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
      l.height = LOWORD(lp);
      l.heightSet = true;
      Refresh(h, l);
      return 0;
    case LB_ITEMFROMPOINT: {
      const int i = ItemAt(h, l, SHORT(HIWORD(lp)));
      return i < 0 ? MAKELONG(std::max(0, Count(l) - 1), 1) : MAKELONG(i, 0);
    }
    case LB_SETCARETINDEX:
      if (int(wp) < 0 || int(wp) >= Count(l)) return LB_ERR;
      l.caret = int(wp);
      EnsureVisible(h, l, l.caret);
      Refresh(h, l);
      return 0;
    case LB_GETCARETINDEX:
      return l.caret;
    case LB_SETANCHORINDEX:
      l.anchor = int(wp);
      return 0;
    case LB_GETANCHORINDEX:
      return l.anchor;
    case LB_INITSTORAGE:
      l.items.reserve(l.items.size() + wp);
      return LRESULT(l.items.capacity());
    case LB_SETHORIZONTALEXTENT:
    case LB_SETCOLUMNWIDTH:
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace pl::user {

WNDPROC ListBoxClassProc() { return ListProc; }
WNDPROC ComboListClassProc() { return ListProc; }

}  // namespace pl::user
