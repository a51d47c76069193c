/*
 * tab.cpp - the tab control ("SysTabControl32"): a row of tabs over a
 * body.  A click on another tab: TCN_SELCHANGING to the parent (nonzero
 * refuses), the selection moves, TCN_SELCHANGE; Left and Right do the
 * same from the keyboard.  TCM_SETCURSEL notifies nothing.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "comctl_internal.h"

namespace pl::comctl {
namespace {

struct Item {
  std::u16string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

struct Tab {
  std::vector<Item> items;
  int cur = -1;       /* the selected tab, -1 none                 */
  int focus = -1;     /* the focused tab                           */
  HFONT font = nullptr;
};

constexpr int kPadX = 6, kPadY = 3, kGap = 0, kLift = 2;

int RowHeight(HWND h, const Tab &s) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return tm.tmHeight + 2 * kPadY + kLift;
}

/* Each tab's rectangle (unselected size) in client coordinates. */
std::vector<RECT> Layout(HWND h, const Tab &s) {
  std::vector<RECT> out;
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  const int rh = RowHeight(h, s);
  int x = kLift;
  for (const Item &it : s.items) {
    RECT t{0, 0, 0, 0};
    DrawTextW(dc, it.text.c_str(), int(it.text.size()), &t, DT_CALCRECT | DT_SINGLELINE);
    const int w = t.right + 2 * kPadX;
    out.push_back(RECT{x, kLift, x + w, rh});
    x += w + kGap;
  }
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return out;
}

int HitTest(HWND h, const Tab &s, POINT p) {
  const std::vector<RECT> r = Layout(h, s);
  for (size_t i = 0; i < r.size(); ++i) {
    RECT t = r[i];
    if (int(i) == s.cur) InflateRect(&t, kLift, kLift);
    if (PtInRect(&t, p)) return int(i);
  }
  return -1;
}

/* A user's change of the selection: refusable, then told. */
void Choose(HWND h, Tab &s, int to) {
  if (to < 0 || to >= int(s.items.size()) || to == s.cur) return;
  NMHDR nm{};
  if (Notify(h, TCN_SELCHANGING, &nm)) return;
  s.cur = s.focus = to;
  InvalidateRect(h, nullptr, TRUE);
  NMHDR nm2{};
  Notify(h, TCN_SELCHANGE, &nm2);
}

void Paint(HWND h, const Tab &s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  /* WS_CLIPSIBLINGS: the siblings above (a sheet's pages) keep their
   * pixels. */
  if (GetWindowLongW(h, GWL_STYLE) & WS_CLIPSIBLINGS) {
    for (HWND sib = GetWindow(h, GW_HWNDPREV); sib; sib = GetWindow(sib, GW_HWNDPREV)) {
      if (!IsWindowVisible(sib)) continue;
      RECT r;
      GetWindowRect(sib, &r);
      MapWindowPoints(nullptr, h, reinterpret_cast<POINT *>(&r), 2);
      ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
  }
  FillRect(dc, &c, GetSysColorBrush(COLOR_3DFACE));
  const int rh = RowHeight(h, s);
  RECT body{c.left, rh, c.right, c.bottom};
  DrawEdge(dc, &body, EDGE_RAISED, BF_RECT | BF_SOFT);
  HGDIOBJ old = SelectObject(dc, FontOf(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const std::vector<RECT> r = Layout(h, s);
  for (size_t i = 0; i < r.size(); ++i) {
    RECT t = r[i];
    const bool sel = int(i) == s.cur;
    if (sel) {
      InflateRect(&t, kLift, kLift);
      t.bottom = rh + 1;
    }
    FillRect(dc, &t, GetSysColorBrush(COLOR_3DFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
    RECT tx = t;
    DrawTextW(dc, s.items[i].text.c_str(), int(s.items[i].text.size()), &tx, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (sel && GetFocus() == h) {
      RECT f = t;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

bool CopyOut(const Item &it, TCITEMW *o) {
  if (!o) return false;
  if (o->mask & TCIF_TEXT) {
    if (o->pszText && o->cchTextMax > 0) {
      const size_t n = std::min(it.text.size(), size_t(o->cchTextMax - 1));
      std::copy_n(it.text.data(), n, o->pszText);
      o->pszText[n] = 0;
    }
  }
  if (o->mask & TCIF_IMAGE) o->iImage = it.image;
  if (o->mask & TCIF_PARAM) o->lParam = it.param;
  if (o->mask & TCIF_STATE) o->dwState = it.state & o->dwStateMask;
  return true;
}

void CopyIn(Item &it, const TCITEMW &in) {
  if ((in.mask & TCIF_TEXT) && in.pszText) it.text = in.pszText;
  if (in.mask & TCIF_IMAGE) it.image = in.iImage;
  if (in.mask & TCIF_PARAM) it.param = in.lParam;
  if (in.mask & TCIF_STATE) it.state = (it.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

LRESULT Proc(HWND h, Tab &s, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(h, s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s.font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const int i = HitTest(h, s, POINT{short(LOWORD(l)), short(HIWORD(l))});
      if (i >= 0) {
        if (!(GetWindowLongW(h, GWL_STYLE) & TCS_FOCUSNEVER)) SetFocus(h);
        Choose(h, s, i);
        NMHDR nm{};
        Notify(h, NM_CLICK, &nm);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (w == VK_LEFT || w == VK_RIGHT) {
        Choose(h, s, s.cur + (w == VK_RIGHT ? 1 : -1));
        return 0;
      }
      break;
    case TCM_GETITEMCOUNT:
      return LRESULT(s.items.size());
    case TCM_INSERTITEMW: {
      const auto *in = reinterpret_cast<const TCITEMW *>(l);
      if (!in || int(w) < 0) return -1;
      Item it;
      CopyIn(it, *in);
      const size_t at = std::min(size_t(w), s.items.size());
      s.items.insert(s.items.begin() + ptrdiff_t(at), it);
      if (s.cur >= int(at)) ++s.cur;
      if (s.cur < 0) s.cur = 0;
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(at);
    }
    case TCM_SETITEMW: {
      const auto *in = reinterpret_cast<const TCITEMW *>(l);
      if (!in || w >= s.items.size()) return FALSE;
      CopyIn(s.items[w], *in);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETITEMW:
      if (w >= s.items.size()) return FALSE;
      return CopyOut(s.items[w], reinterpret_cast<TCITEMW *>(l));
    case TCM_DELETEITEM:
      if (w >= s.items.size()) return FALSE;
      s.items.erase(s.items.begin() + ptrdiff_t(w));
      if (s.cur >= int(s.items.size()) || s.cur == int(w)) s.cur = s.items.empty() ? -1 : std::min<int>(s.cur, int(s.items.size()) - 1);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_DELETEALLITEMS:
      s.items.clear();
      s.cur = s.focus = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETCURSEL:
      return s.cur;
    case TCM_SETCURSEL: {
      if (w >= s.items.size()) return -1;
      const int old = s.cur;
      s.cur = s.focus = int(w);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETCURFOCUS:
      return s.focus;
    case TCM_SETCURFOCUS:
      if (w < s.items.size()) s.focus = int(w);
      return 0;
    case TCM_GETITEMRECT: {
      const std::vector<RECT> r = Layout(h, s);
      if (w >= r.size() || !l) return FALSE;
      *reinterpret_cast<RECT *>(l) = r[w];
      return TRUE;
    }
    case TCM_ADJUSTRECT: {
      auto *r = reinterpret_cast<RECT *>(l);
      if (!r) return 0;
      const int rh = RowHeight(h, s);
      /* Display area from the window rectangle (FALSE), or back. */
      if (w) {
        r->left -= 2;
        r->right += 2;
        r->top -= rh + 2;
        r->bottom += 2;
      } else {
        r->left += 2;
        r->right -= 2;
        r->top += rh + 2;
        r->bottom -= 2;
      }
      return 0;
    }
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC TabProc() { return StateProc<Tab, Proc>; }

}  // namespace pl::comctl
