/*
 * scroll.cpp - scroll bars: a window's own (WS_VSCROLL, WS_HSCROLL, in its
 * non-client area), the "ScrollBar" control (SB_CTL), the Set/Get calls
 * of both, and ScrollWindowEx.
 *
 * A bar keeps a SCROLLINFO.  Its position stays within nMin ..
 * nMax - max(nPage - 1, 0).  A window's bar that cannot scroll (the range
 * fits in the page) is hidden, its style bit removed, unless the caller
 * passed SIF_DISABLENOSCROLL, which keeps it shown and disabled.  A click
 * on a bar sends WM_VSCROLL or WM_HSCROLL with the code of the part hit
 * (arrows: SB_LINEUP / SB_LINEDOWN; the track beside the thumb:
 * SB_PAGEUP / SB_PAGEDOWN; the thumb: SB_THUMBPOSITION with the
 * position), then SB_ENDSCROLL; the window moves the position itself.
 *
 * ScrollWindowEx moves no pixels: it moves the children (SW_SCROLLCHILDREN)
 * and invalidates the client area, which repaints to the same image.
 */
#include <algorithm>
#include <map>
#include <mutex>

#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

struct Bar {
  SCROLLINFO si{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0}; /* range 0..100 at first */
  bool disabled = false; /* shown disabled (SIF_DISABLENOSCROLL or EnableScrollBar) */
  bool set = false;      /* SetScrollInfo was called                              */
};
struct Bars {
  Bar bar[3]; /* SB_HORZ, SB_VERT, SB_CTL */
};

std::mutex g_mu; /* guards g_bars */
std::map<HWND, Bars> g_bars;

int MaxPos(const SCROLLINFO &s) { return std::max(s.nMin, s.nMax - std::max(int(s.nPage) - 1, 0)); }
bool CanScroll(const SCROLLINFO &s) { return s.nMax - s.nMin + 1 > int(s.nPage) && s.nMax > s.nMin; }

DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }

bool IsControl(HWND h) {
  WCHAR cls[16] = {};
  GetClassNameW(h, cls, 16);
  return std::u16string_view(cls) == u"ScrollBar";
}

/* Shows or hides a window's bar by its style bit. */
void ShowBar(HWND h, int which, bool show) {
  const DWORD bit = which == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  const DWORD s = Style(h);
  if (((s & bit) != 0) == show) return;
  SetWindowLongW(h, GWL_STYLE, LONG(show ? (s | bit) : (s & ~bit)));
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void Redraw(HWND h, int which) {
  if (which == SB_CTL) {
    InvalidateRect(h, nullptr, TRUE);
  } else {
    SendMessageW(h, WM_NCPAINT, 1, 0);
  }
}

/* The geometry of a bar of length len (arrows of size a). */
struct Parts {
  int arrow = 0;       /* each arrow's length                          */
  int thumbStart = 0;  /* thumb start and end, from the bar's start    */
  int thumbEnd = 0;
  bool thumb = false;  /* there is room for a thumb and it can scroll  */
};

Parts Layout(const Bar &b, int len, int breadth) {
  Parts p;
  p.arrow = std::min(breadth, len / 2);
  const int track = len - 2 * p.arrow;
  const SCROLLINFO &s = b.si;
  const int range = s.nMax - s.nMin + 1;
  if (track < 8 || !CanScroll(s) || b.disabled) return p;
  int tl = s.nPage ? int(int64_t(track) * s.nPage / range) : breadth;
  tl = std::max(tl, 8);
  tl = std::min(tl, track);
  const int span = MaxPos(s) - s.nMin;
  const int off = span > 0 ? int(int64_t(track - tl) * (s.nPos - s.nMin) / span) : 0;
  p.thumb = true;
  p.thumbStart = p.arrow + off;
  p.thumbEnd = p.thumbStart + tl;
  return p;
}

void PaintBar(HDC dc, const Bar &b, const RECT &r, bool vert) {
  const int len = vert ? r.bottom - r.top : r.right - r.left;
  const int breadth = vert ? r.right - r.left : r.bottom - r.top;
  const Parts p = Layout(b, len, breadth);
  const bool off = b.disabled || !CanScroll(b.si);
  auto part = [&](int a, int z) { return vert ? RECT{r.left, r.top + a, r.right, r.top + z} : RECT{r.left + a, r.top, r.left + z, r.bottom}; };
  pl::user::FillSys(dc, part(p.arrow, len - p.arrow), COLOR_SCROLLBAR);
  RECT a1 = part(0, p.arrow), a2 = part(len - p.arrow, len);
  DrawFrameControl(dc, &a1, DFC_SCROLL, (vert ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | (off ? DFCS_INACTIVE : 0));
  DrawFrameControl(dc, &a2, DFC_SCROLL, (vert ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | (off ? DFCS_INACTIVE : 0));
  if (p.thumb) {
    RECT t = part(p.thumbStart, p.thumbEnd);
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
  }
}

/* What a click at offset `at` along a bar means. */
int HitCode(const Bar &b, int len, int breadth, int at, int *thumbPos) {
  const Parts p = Layout(b, len, breadth);
  *thumbPos = b.si.nPos;
  if (at < p.arrow) return SB_LINEUP;
  if (at >= len - p.arrow) return SB_LINEDOWN;
  if (!p.thumb) return -1;
  if (at < p.thumbStart) return SB_PAGEUP;
  if (at >= p.thumbEnd) return SB_PAGEDOWN;
  return SB_THUMBPOSITION;
}

/* Sends the scroll messages of one click: the code, then SB_ENDSCROLL. */
void Notify(HWND target, UINT msg, int code, int pos, HWND ctl) {
  if (code < 0) return;
  SendMessageW(target, msg, MAKEWPARAM(code, code == SB_THUMBPOSITION ? pos : 0), reinterpret_cast<LPARAM>(ctl));
  SendMessageW(target, msg, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(ctl));
}

int SetInfo(HWND h, int which, const SCROLLINFO *in, BOOL redraw) {
  bool show = false, hide = false;
  int pos;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    Bar &b = g_bars[h].bar[which];
    SCROLLINFO &s = b.si;
    if (in->fMask & SIF_RANGE) {
      s.nMin = in->nMin;
      s.nMax = in->nMax;
    }
    if (in->fMask & SIF_PAGE) s.nPage = std::min<UINT>(in->nPage, UINT(std::max(0, s.nMax - s.nMin + 1)));
    if (in->fMask & SIF_POS) s.nPos = in->nPos;
    s.nPos = std::clamp(s.nPos, s.nMin, MaxPos(s));
    b.set = true;
    if (which != SB_CTL && (in->fMask & (SIF_RANGE | SIF_PAGE))) {
      if (CanScroll(s)) {
        show = true;
        b.disabled = false;
      } else if (in->fMask & SIF_DISABLENOSCROLL) {
        show = true;
        b.disabled = true;
      } else {
        hide = true;
      }
    }
    pos = s.nPos;
  }
  if (show) ShowBar(h, which, true);
  if (hide) ShowBar(h, which, false);
  if (redraw) Redraw(h, which);
  return pos;
}

/* ---- the "ScrollBar" control ---- */

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      return 0;
    case SBM_SETSCROLLINFO:
      return lp ? SetInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO *>(lp), BOOL(wp)) : 0;
    case SBM_GETSCROLLINFO: {
      auto *out = reinterpret_cast<SCROLLINFO *>(lp);
      if (!out) return FALSE;
      std::lock_guard<std::mutex> lk(g_mu);
      const SCROLLINFO &s = g_bars[h].bar[SB_CTL].si;
      if (out->fMask & SIF_RANGE) {
        out->nMin = s.nMin;
        out->nMax = s.nMax;
      }
      if (out->fMask & SIF_PAGE) out->nPage = s.nPage;
      if (out->fMask & SIF_POS) out->nPos = s.nPos;
      if (out->fMask & SIF_TRACKPOS) out->nTrackPos = s.nPos;
      return TRUE;
    }
    case SBM_SETPOS: {
      SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, int(wp), 0};
      int old;
      {
        std::lock_guard<std::mutex> lk(g_mu);
        old = g_bars[h].bar[SB_CTL].si.nPos;
      }
      SetInfo(h, SB_CTL, &si, BOOL(lp));
      return old;
    }
    case SBM_GETPOS: {
      std::lock_guard<std::mutex> lk(g_mu);
      return g_bars[h].bar[SB_CTL].si.nPos;
    }
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      SCROLLINFO si{sizeof si, SIF_RANGE, int(wp), int(lp), 0, 0, 0};
      SetInfo(h, SB_CTL, &si, msg == SBM_SETRANGEREDRAW);
      return 0;
    }
    case SBM_GETRANGE: {
      std::lock_guard<std::mutex> lk(g_mu);
      const SCROLLINFO &s = g_bars[h].bar[SB_CTL].si;
      if (wp) *reinterpret_cast<int *>(wp) = s.nMin;
      if (lp) *reinterpret_cast<int *>(lp) = s.nMax;
      return 0;
    }
    case SBM_ENABLE_ARROWS: {
      std::lock_guard<std::mutex> lk(g_mu);
      g_bars[h].bar[SB_CTL].disabled = wp == ESB_DISABLE_BOTH;
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      Bar b;
      {
        std::lock_guard<std::mutex> lk(g_mu);
        b = g_bars[h].bar[SB_CTL];
      }
      PaintBar(dc, b, r, Style(h) & SBS_VERT);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(h, &r);
      const bool vert = Style(h) & SBS_VERT;
      Bar b;
      {
        std::lock_guard<std::mutex> lk(g_mu);
        b = g_bars[h].bar[SB_CTL];
      }
      int pos;
      const int code = HitCode(b, vert ? r.bottom : r.right, vert ? r.right : r.bottom,
                               vert ? SHORT(HIWORD(lp)) : SHORT(LOWORD(lp)), &pos);
      if (HWND p = GetParent(h)) Notify(p, vert ? WM_VSCROLL : WM_HSCROLL, code, pos, h);
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      const bool vert = Style(h) & SBS_VERT;
      int code = -1;
      if (wp == (vert ? VK_UP : VK_LEFT)) code = SB_LINEUP;
      if (wp == (vert ? VK_DOWN : VK_RIGHT)) code = SB_LINEDOWN;
      if (wp == VK_PRIOR) code = SB_PAGEUP;
      if (wp == VK_NEXT) code = SB_PAGEDOWN;
      if (wp == VK_HOME) code = SB_TOP;
      if (wp == VK_END) code = SB_BOTTOM;
      if (HWND p = GetParent(h); p && code >= 0) Notify(p, vert ? WM_VSCROLL : WM_HSCROLL, code, 0, h);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace pl::user {

WNDPROC ScrollBarClassProc() { return ScrollBarProc; }

void PaintWindowScrollBars(HWND h, HDC dc) {
  RECT wr, c;
  if (!GetWindowRect(h, &wr) || !ClientArea(h, &c)) return;
  const NcInsets n = WindowInsets(h);
  Bars bars;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    bars = g_bars[h];
  }
  if (n.vscroll) PaintBar(dc, bars.bar[SB_VERT], RECT{c.right, c.top, c.right + n.vscroll, c.bottom}, true);
  if (n.hscroll) PaintBar(dc, bars.bar[SB_HORZ], RECT{c.left, c.bottom, c.right, c.bottom + n.hscroll}, false);
  if (n.vscroll && n.hscroll) FillSys(dc, RECT{c.right, c.bottom, c.right + n.vscroll, c.bottom + n.hscroll}, COLOR_3DFACE);
}

void WindowScrollBarClick(HWND h, int hit, POINT pt) {
  RECT wr, c;
  if (!GetWindowRect(h, &wr) || !ClientArea(h, &c)) return;
  const NcInsets n = WindowInsets(h);
  const bool vert = hit == HTVSCROLL;
  Bar b;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    b = g_bars[h].bar[vert ? SB_VERT : SB_HORZ];
  }
  const int at = vert ? pt.y - wr.top - c.top : pt.x - wr.left - c.left;
  int pos;
  const int code = vert ? HitCode(b, c.bottom - c.top, n.vscroll, at, &pos)
                        : HitCode(b, c.right - c.left, n.hscroll, at, &pos);
  Notify(h, vert ? WM_VSCROLL : WM_HSCROLL, code, pos, nullptr);
}

void ScrollStateGone(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  g_bars.erase(h);
}

}  // namespace pl::user

PLAPI int WINAPI SetScrollInfo(HWND h, int bar, LPCSCROLLINFO si, BOOL redraw) {
  if (!si || (si->cbSize != sizeof(SCROLLINFO) && si->cbSize != sizeof(SCROLLINFO) - 4) || bar < SB_HORZ ||
      bar > SB_CTL || !IsWindow(h)) {
    SetLastError(IsWindow(h) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (bar == SB_CTL && IsControl(h)) return int(SendMessageW(h, SBM_SETSCROLLINFO, redraw, LPARAM(si)));
  return SetInfo(h, bar, si, redraw);
}

PLAPI BOOL WINAPI GetScrollInfo(HWND h, int bar, LPSCROLLINFO si) {
  if (!si || (si->cbSize != sizeof(SCROLLINFO) && si->cbSize != sizeof(SCROLLINFO) - 4) || bar < SB_HORZ ||
      bar > SB_CTL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bar == SB_CTL && IsControl(h)) return BOOL(SendMessageW(h, SBM_GETSCROLLINFO, 0, LPARAM(si)));
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_bars.find(h);
  const bool present = (bar == SB_VERT && (Style(h) & WS_VSCROLL)) || (bar == SB_HORZ && (Style(h) & WS_HSCROLL));
  if (it == g_bars.end() && !present) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  const SCROLLINFO s = it == g_bars.end() ? Bar().si : it->second.bar[bar].si;
  if (si->fMask & SIF_RANGE) {
    si->nMin = s.nMin;
    si->nMax = s.nMax;
  }
  if (si->fMask & SIF_PAGE) si->nPage = s.nPage;
  if (si->fMask & SIF_POS) si->nPos = s.nPos;
  if ((si->fMask & SIF_TRACKPOS) && si->cbSize == sizeof(SCROLLINFO)) si->nTrackPos = s.nPos;
  return TRUE;
}

PLAPI int WINAPI SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
  SCROLLINFO cur{sizeof cur, SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(h, bar, &cur);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(h, bar, &si, redraw);
  return cur.nPos;
}

PLAPI int WINAPI GetScrollPos(HWND h, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

PLAPI BOOL WINAPI SetScrollRange(HWND h, int bar, int lo, int hi, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, lo, hi, 0, 0, 0};
  SetScrollInfo(h, bar, &si, redraw);
  return TRUE;
}

PLAPI BOOL WINAPI GetScrollRange(HWND h, int bar, LPINT lo, LPINT hi) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  const BOOL ok = GetScrollInfo(h, bar, &si);
  if (lo) *lo = si.nMin;
  if (hi) *hi = si.nMax;
  return ok;
}

PLAPI BOOL WINAPI ShowScrollBar(HWND h, int bar, BOOL show) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (bar == SB_CTL) {
    ShowWindow(h, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  if (bar == SB_VERT || bar == SB_BOTH) ShowBar(h, SB_VERT, show);
  if (bar == SB_HORZ || bar == SB_BOTH) ShowBar(h, SB_HORZ, show);
  return TRUE;
}

PLAPI BOOL WINAPI EnableScrollBar(HWND h, UINT bar, UINT arrows) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lk(g_mu);
    Bars &b = g_bars[h];
    for (int w : {SB_HORZ, SB_VERT, SB_CTL}) {
      if (UINT(w) == bar || (bar == SB_BOTH && w != SB_CTL)) b.bar[w].disabled = arrows == ESB_DISABLE_BOTH;
    }
  }
  Redraw(h, bar == SB_CTL ? SB_CTL : SB_VERT);
  return TRUE;
}

PLAPI int WINAPI ScrollWindowEx(HWND h, int dx, int dy, const RECT *scroll, const RECT *clip, HRGN rgn, LPRECT update,
                                UINT flags) {
  (void)clip;
  RECT cr;
  if (!GetClientRect(h, &cr)) return ERROR;
  if (flags & SW_SCROLLCHILDREN) {
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(c, &r);
      MapWindowPoints(nullptr, h, reinterpret_cast<POINT *>(&r), 2);
      RECT meet;
      if (scroll && !IntersectRect(&meet, &r, scroll)) continue;
      SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  const RECT area = scroll ? *scroll : cr;
  if (update) *update = area;
  if (rgn) SetRectRgn(rgn, area.left, area.top, area.right, area.bottom);
  if (flags & (SW_INVALIDATE | SW_ERASE)) {
    InvalidateRect(h, &area, (flags & SW_ERASE) != 0);
    if (flags & SW_SCROLLCHILDREN) {
      for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) InvalidateRect(c, nullptr, TRUE);
    }
  }
  return SIMPLEREGION;
}

PLAPI BOOL WINAPI ScrollWindow(HWND h, int dx, int dy, const RECT *r, const RECT *clip) {
  return ScrollWindowEx(h, dx, dy, r, clip, nullptr, nullptr, SW_INVALIDATE | SW_ERASE | (r ? 0 : SW_SCROLLCHILDREN)) !=
         ERROR;
}
