/*
 * paint.cpp - window DCs and painting: GetDC, GetWindowDC, ReleaseDC,
 * BeginPaint's DC, DefWindowProc's erasing and frame, and the rectangle
 * calls (SetRect ... FillRect, FrameRect, InvertRect, DrawFocusRect).
 *
 * Each top-level window of this process has a surface (gdi32, pl/gdi.h)
 * as big as its window rectangle, made when it is first drawn on and
 * kept at its size.  A window DC draws on its top-level window's surface
 * at the window's place, limited to the part that the window and its
 * ancestors show: their client areas (inside a frame), without the
 * children of a WS_CLIPCHILDREN window; a window that is hidden, or has
 * a hidden ancestor below the top level, shows nothing.
 */
#include <algorithm>
#include <vector>

#include "kernel32.h"
#include "pl/gdi.h"
#include "user32.h"
#include "user_internal.h"

namespace {

RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

RECT Meet(const RECT &a, const RECT &b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, 0, 0};
  return r;
}

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

/* The client area of a window inside its rectangle (window coordinates). */
RECT ClientPart(HWND h, int w, int ht) {
  RECT c;
  if (!pl::user::ClientArea(h, &c)) c = RECT{0, 0, w, ht};
  return c;
}

/* Where a window of this process draws on its top-level window's surface. */
struct Place {
  HWND top = nullptr;
  SIZE topSize{};      /* the surface's size                           */
  RECT rect{};         /* the window in surface coordinates            */
  RECT shown{};        /* what its ancestors let it show               */
};

bool Locate(HWND h, Place *p) {
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(h, &pid)) return false; /* ERROR_INVALID_WINDOW_HANDLE */
  if (pid != GetCurrentProcessId()) {
    SetLastError(ERROR_ACCESS_DENIED); /* never another program's window */
    return false;
  }
  p->top = GetAncestor(h, GA_ROOT);
  RECT tr, wr;
  if (!p->top || !GetWindowRect(p->top, &tr) || !GetWindowRect(h, &wr)) return false;
  p->topSize = SIZE{std::max<LONG>(1, tr.right - tr.left), std::max<LONG>(1, tr.bottom - tr.top)};
  p->rect = Offset(wr, -tr.left, -tr.top);
  p->shown = RECT{0, 0, p->topSize.cx, p->topSize.cy};
  for (HWND a = h; a != p->top;) {
    if (!(Style(a) & WS_VISIBLE)) {
      p->shown = RECT{0, 0, 0, 0};
      break;
    }
    a = GetAncestor(a, GA_PARENT);
    RECT ar;
    if (!a || !GetWindowRect(a, &ar)) break;
    const RECT client = ClientPart(a, ar.right - ar.left, ar.bottom - ar.top);
    p->shown = Meet(p->shown, Offset(client, ar.left - tr.left, ar.top - tr.top));
  }
  return true;
}

/* A DC on a window: its client area or the whole window, limited to a
 * part of its client area when `paint` is given. */
HDC MakeDc(HWND h, bool whole, const RECT *paint) {
  Place p;
  if (!Locate(h, &p)) return nullptr;
  if (!pl::SurfaceForWindow(p.top, p.topSize.cx, p.topSize.cy)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const int w = p.rect.right - p.rect.left, ht = p.rect.bottom - p.rect.top;
  /* A client DC's (0, 0) is the client area's top-left corner. */
  const RECT client = Offset(ClientPart(h, w, ht), p.rect.left, p.rect.top);
  const POINT origin = whole ? POINT{p.rect.left, p.rect.top} : POINT{client.left, client.top};
  const SIZE size = whole ? SIZE{w, ht} : SIZE{client.right - client.left, client.bottom - client.top};
  RECT visible = Meet(p.shown, whole ? p.rect : client);
  RECT paintRect;
  if (paint) paintRect = Offset(*paint, origin.x, origin.y);
  std::vector<RECT> exclude;
  if (!whole && (Style(h) & WS_CLIPCHILDREN)) {
    RECT wr;
    GetWindowRect(h, &wr);
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT cr;
      if ((Style(c) & WS_VISIBLE) && GetWindowRect(c, &cr)) {
        exclude.push_back(Offset(cr, p.rect.left - wr.left, p.rect.top - wr.top));
      }
    }
  }
  HDC dc = pl::WindowDc(h, p.top, origin, size, visible, paint ? &paintRect : nullptr, exclude);
  if (!dc) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return dc;
}

}  // namespace

namespace pl::user {

HDC PaintDc(HWND h, PAINTSTRUCT *ps) {
  const bool erase = ps->fErase != FALSE;
  const DWORD style = Style(h);
  if (erase && pl::user::HasNonClient(h)) SendMessageW(h, WM_NCPAINT, 1, 0);
  HDC dc = MakeDc(h, false, &ps->rcPaint);
  if (!dc) return nullptr;
  ps->hdc = dc;
  if (erase) ps->fErase = SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  /* What the window paints over its children (without WS_CLIPCHILDREN)
   * they paint again afterwards. */
  if (!(style & WS_CLIPCHILDREN)) {
    RECT wr;
    GetWindowRect(h, &wr);
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT cr;
      if (!(Style(c) & WS_VISIBLE) || !GetWindowRect(c, &cr)) continue;
      const RECT part = Meet(Offset(cr, -wr.left, -wr.top), ps->rcPaint);
      if (part.right > part.left) {
        InvalidateRect(c, nullptr, erase);
      }
    }
  }
  return dc;
}

BOOL EndPaintDc(HWND, const PAINTSTRUCT *ps) {
  if (!ps) return FALSE;
  if (ps->hdc) pl::ReleaseWindowDc(ps->hdc);
  return TRUE;
}

LRESULT EraseBackground(HWND h, HDC hdc) {
  const auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(h, GCLP_HBRBACKGROUND));
  if (!brush) return 0;
  RECT rc;
  if (hdc && GetClientRect(h, &rc)) FillRect(hdc, &rc, brush);
  return 1;
}

void SurfaceGone(HWND h) { pl::DropWindowSurface(h); }

}  // namespace pl::user

/* ---- window DCs ---------------------------------------------------------------- */

PLAPI HDC WINAPI GetDC(HWND h) {
  /* The desktop window's DC is the screen's, as GetDC(NULL) gives it. */
  if (!h || h == GetDesktopWindow()) return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  return MakeDc(h, false, nullptr);
}

PLAPI HDC WINAPI GetWindowDC(HWND h) {
  if (!h || h == GetDesktopWindow()) return CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  return MakeDc(h, true, nullptr);
}

PLAPI int WINAPI ReleaseDC(HWND, HDC hdc) { return pl::ReleaseWindowDc(hdc) ? 1 : 0; }

PLAPI HWND WINAPI WindowFromDC(HDC hdc) { return pl::WindowOfDc(hdc); }

/* ---- rectangles ---------------------------------------------------------------- */

namespace {

BOOL BadArg() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

bool Empty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

/* hbr, or the system-colour brush a value COLOR_x + 1 stands for. */
HBRUSH BrushOf(HBRUSH hbr) {
  const auto v = reinterpret_cast<uintptr_t>(hbr);
  if (v >= 1 && v <= COLOR_MENUBAR + 1) return GetSysColorBrush(int(v - 1));
  return hbr;
}

/* PatBlt with a brush selected for the call. */
bool BrushBlt(HDC dc, HBRUSH brush, int x, int y, int w, int h) {
  HGDIOBJ old = SelectObject(dc, brush);
  if (!old) return false;
  const bool ok = PatBlt(dc, x, y, w, h, PATCOPY) != FALSE;
  SelectObject(dc, old);
  return ok;
}

}  // namespace

PLAPI BOOL WINAPI SetRect(LPRECT r, int l, int t, int rr, int b) {
  if (!r) return BadArg();
  *r = RECT{l, t, rr, b};
  return TRUE;
}

PLAPI BOOL WINAPI SetRectEmpty(LPRECT r) {
  if (!r) return BadArg();
  *r = RECT{0, 0, 0, 0};
  return TRUE;
}

PLAPI BOOL WINAPI CopyRect(LPRECT d, const RECT *s) {
  if (!d || !s) return BadArg();
  *d = *s;
  return TRUE;
}

PLAPI BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return BadArg();
  *r = Offset(*r, dx, dy);
  return TRUE;
}

PLAPI BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return BadArg();
  *r = RECT{r->left - dx, r->top - dy, r->right + dx, r->bottom + dy};
  return TRUE;
}

PLAPI BOOL WINAPI IntersectRect(LPRECT d, const RECT *a, const RECT *b) {
  if (!d || !a || !b) return BadArg();
  if (Empty(*a) || Empty(*b)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = Meet(*a, *b);
  return !Empty(*d);
}

PLAPI BOOL WINAPI UnionRect(LPRECT d, const RECT *a, const RECT *b) {
  if (!d || !a || !b) return BadArg();
  if (Empty(*a)) *d = *b;
  else if (Empty(*b)) *d = *a;
  else *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom)};
  if (Empty(*d)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  return TRUE;
}

PLAPI BOOL WINAPI IsRectEmpty(const RECT *r) { return !r || Empty(*r); }

PLAPI BOOL WINAPI EqualRect(const RECT *a, const RECT *b) {
  if (!a || !b) return FALSE;
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

PLAPI BOOL WINAPI PtInRect(const RECT *r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

PLAPI int WINAPI FillRect(HDC dc, const RECT *r, HBRUSH hbr) {
  if (!dc || !r || !hbr) return BadArg();
  return BrushBlt(dc, BrushOf(hbr), r->left, r->top, r->right - r->left, r->bottom - r->top) ? 1 : 0;
}

PLAPI int WINAPI FrameRect(HDC dc, const RECT *r, HBRUSH hbr) {
  if (!dc || !r || !hbr) return BadArg();
  if (Empty(*r)) return 1;
  HBRUSH b = BrushOf(hbr);
  const int w = r->right - r->left, h = r->bottom - r->top;
  bool ok = BrushBlt(dc, b, r->left, r->top, w, 1);
  ok = BrushBlt(dc, b, r->left, r->bottom - 1, w, 1) && ok;
  ok = BrushBlt(dc, b, r->left, r->top, 1, h) && ok;
  ok = BrushBlt(dc, b, r->right - 1, r->top, 1, h) && ok;
  return ok ? 1 : 0;
}

PLAPI BOOL WINAPI InvertRect(HDC dc, const RECT *r) {
  if (!dc || !r) return BadArg();
  return PatBlt(dc, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

PLAPI BOOL WINAPI DrawFocusRect(HDC dc, const RECT *r) {
  if (!dc || !r) return BadArg();
  if (Empty(*r)) return TRUE;
  /* Every other pixel of the edge, starting at the top-left corner,
   * each pixel once (so a second call restores the first). */
  std::vector<POINT> pts;
  for (int x = r->left; x < r->right; ++x) {
    pts.push_back(POINT{x, r->top});
    if (r->bottom - 1 > r->top) pts.push_back(POINT{x, r->bottom - 1});
  }
  for (int y = r->top + 1; y < r->bottom - 1; ++y) {
    pts.push_back(POINT{r->left, y});
    if (r->right - 1 > r->left) pts.push_back(POINT{r->right - 1, y});
  }
  BOOL ok = TRUE;
  for (const POINT &p : pts) {
    if (((p.x - r->left) + (p.y - r->top)) % 2 == 0 && !PatBlt(dc, p.x, p.y, 1, 1, DSTINVERT)) ok = FALSE;
  }
  return ok;
}
