/*
 * coords.cpp - client and screen coordinates, lookups by point,
 * placement, and redrawing (user/geometry.h).
 *
 * A point maps through the client origins of the window and its parents
 * (GetWindowRect's corner plus the client area's offset).  Lookups see
 * this process's windows only: the z-order of top-level windows is the
 * active window first, then the newest; children are searched from the
 * top of their parent's z-order.
 */
#include <algorithm>
#include <vector>

#include "user32.h"
#include "user_internal.h"

namespace {

BOOL Bad(DWORD e = ERROR_INVALID_PARAMETER) {
  SetLastError(e);
  return FALSE;
}

/* The screen position of a window's client origin. */
bool ClientOrigin(HWND h, POINT *o) {
  if (!h || h == GetDesktopWindow()) {
    *o = POINT{0, 0};
    return true;
  }
  RECT wr, c;
  if (!GetWindowRect(h, &wr) || !pl::user::ClientArea(h, &c)) return false;
  *o = POINT{wr.left + c.left, wr.top + c.top};
  return true;
}

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

/* The child of parent under pt (parent client coordinates) by flags. */
HWND ChildAt(HWND parent, POINT pt, UINT flags, bool skipTransparentHit) {
  POINT o;
  if (!ClientOrigin(parent, &o)) return nullptr;
  const POINT screen{pt.x + o.x, pt.y + o.y};
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r;
    if (!GetWindowRect(c, &r) || !PtInRect(&r, screen)) continue;
    const DWORD s = Style(c);
    if ((flags & CWP_SKIPINVISIBLE) && !(s & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (s & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) continue;
    if (skipTransparentHit &&
        SendMessageW(c, WM_NCHITTEST, 0, MAKELONG(screen.x, screen.y)) == HTTRANSPARENT) {
      continue;
    }
    return c;
  }
  RECT cr;
  GetClientRect(parent, &cr);
  return PtInRect(&cr, pt) ? parent : nullptr;
}

BOOL CALLBACK CollectOwnVisible(HWND h, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(h)) reinterpret_cast<std::vector<HWND> *>(lp)->push_back(h);
  return TRUE;
}

BOOL CALLBACK InvalidateChild(HWND c, LPARAM lp) {
  InvalidateRect(c, nullptr, (UINT(lp) & RDW_ERASE) != 0);
  return TRUE;
}

BOOL CALLBACK UpdateChild(HWND c, LPARAM) {
  UpdateWindow(c);
  return TRUE;
}

/* This process's visible top-level windows, topmost first. */
std::vector<HWND> TopLevels() {
  std::vector<HWND> all;
  EnumWindows(CollectOwnVisible, reinterpret_cast<LPARAM>(&all));
  const HWND active = GetActiveWindow();
  auto it = std::find(all.begin(), all.end(), active);
  if (it != all.end()) std::rotate(all.begin(), it, it + 1);
  return all;
}

}  // namespace

PLAPI BOOL WINAPI ClientToScreen(HWND h, LPPOINT p) {
  POINT o;
  if (!p) return Bad();
  if (!ClientOrigin(h, &o)) return Bad(ERROR_INVALID_WINDOW_HANDLE);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

PLAPI BOOL WINAPI ScreenToClient(HWND h, LPPOINT p) {
  POINT o;
  if (!p) return Bad();
  if (!ClientOrigin(h, &o)) return Bad(ERROR_INVALID_WINDOW_HANDLE);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

PLAPI int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
  POINT a, b;
  if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  SetLastError(0);
  return MAKELONG(WORD(SHORT(dx)), WORD(SHORT(dy)));
}

PLAPI BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD ex) {
  if (!r) return Bad();
  const pl::user::NcInsets n = pl::user::ComputeInsets(style & ~(WS_VSCROLL | WS_HSCROLL), ex, menu != FALSE);
  r->left -= n.left;
  r->top -= n.top;
  r->right += n.right;
  r->bottom += n.bottom;
  return TRUE;
}

PLAPI BOOL WINAPI AdjustWindowRect(LPRECT r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

PLAPI HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
  if (!IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return ChildAt(parent, pt, flags, false);
}

PLAPI HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

PLAPI HWND WINAPI RealChildWindowFromPoint(HWND parent, POINT pt) {
  if (!IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return ChildAt(parent, pt, CWP_SKIPINVISIBLE, true);
}

PLAPI HWND WINAPI WindowFromPoint(POINT pt) {
  for (HWND top : TopLevels()) {
    RECT r;
    if (!GetWindowRect(top, &r) || !PtInRect(&r, pt)) continue;
    HWND h = top;
    for (;;) {
      POINT c = pt;
      ScreenToClient(h, &c);
      HWND k = ChildAt(h, c, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED, true);
      if (!k || k == h) break;
      h = k;
    }
    return h;
  }
  return nullptr;
}

PLAPI BOOL WINAPI GetWindowPlacement(HWND h, WINDOWPLACEMENT *wp) {
  if (!wp) return Bad();
  RECT r;
  if (!GetWindowRect(h, &r)) return FALSE;
  if (HWND p = (Style(h) & WS_CHILD) ? GetAncestor(h, GA_PARENT) : nullptr) {
    MapWindowPoints(nullptr, p, reinterpret_cast<POINT *>(&r), 2);
  }
  wp->flags = 0;
  wp->showCmd = IsIconic(h) ? SW_SHOWMINIMIZED : (Style(h) & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
  wp->ptMinPosition = POINT{-1, -1};
  wp->ptMaxPosition = POINT{-1, -1};
  wp->rcNormalPosition = r;
  return TRUE;
}

PLAPI BOOL WINAPI SetWindowPlacement(HWND h, const WINDOWPLACEMENT *wp) {
  if (!wp) return Bad();
  const RECT &r = wp->rcNormalPosition;
  if (!SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE)) {
    return FALSE;
  }
  ShowWindow(h, int(wp->showCmd));
  return TRUE;
}

PLAPI BOOL WINAPI IsZoomed(HWND h) { return (Style(h) & WS_MAXIMIZE) != 0; }

PLAPI BOOL WINAPI BringWindowToTop(HWND h) {
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

PLAPI HWND WINAPI GetLastActivePopup(HWND h) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const HWND active = GetActiveWindow();
  if (active && active != h && GetWindow(active, GW_OWNER) == h && IsWindowVisible(active)) return active;
  return h;
}

PLAPI BOOL WINAPI RedrawWindow(HWND h, const RECT *rc, HRGN rgn, UINT flags) {
  if (!h) h = GetDesktopWindow();
  if (!IsWindow(h)) return Bad(ERROR_INVALID_WINDOW_HANDLE);
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) != 0) rc = &box;
  if (flags & RDW_INVALIDATE) {
    InvalidateRect(h, rc, (flags & RDW_ERASE) != 0);
    if (flags & RDW_ALLCHILDREN) {
      EnumChildWindows(h, InvalidateChild, LPARAM(flags));
    }
  }
  if (flags & RDW_VALIDATE) ValidateRect(h, rc);
  if (flags & RDW_FRAME) SendMessageW(h, WM_NCPAINT, 1, 0);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    UpdateWindow(h);
    if (flags & RDW_ALLCHILDREN) {
      EnumChildWindows(h, UpdateChild, 0);
    }
  }
  return TRUE;
}

PLAPI BOOL WINAPI InvalidateRgn(HWND h, HRGN rgn, BOOL erase) {
  RECT box;
  if (rgn && GetRgnBox(rgn, &box) != 0) return InvalidateRect(h, &box, erase);
  return InvalidateRect(h, nullptr, erase);
}
