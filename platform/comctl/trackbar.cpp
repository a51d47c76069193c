/*
 * trackbar.cpp - the trackbar ("msctls_trackbar32"): a thumb on a channel
 * between a minimum and a maximum.  Keys and clicks move it and tell the
 * parent WM_HSCROLL (WM_VSCROLL with TBS_VERT): the TB_* code with the
 * new position (in HIWORD for TB_THUMBTRACK and TB_THUMBPOSITION), then
 * TB_ENDTRACK when the key or button is released.  TBM_SETPOS and the
 * range messages notify nothing.
 */
#include <algorithm>

#include "comctl_internal.h"

namespace pl::comctl {
namespace {

struct Trackbar {
  int min = 0, max = 100; /* the range                                  */
  int pos = 0;            /* the thumb's position                       */
  int line = 1;           /* TBM_SETLINESIZE                            */
  int page = 20;          /* TBM_SETPAGESIZE (a fifth of the range)     */
  int ticFreq = 1;        /* TBM_SETTICFREQ                             */
  bool dragging = false;  /* the thumb is held                          */
  bool paging = false;    /* a click on the channel is held             */
};

constexpr int kThumbW = 11, kMargin = 8;

bool Vertical(HWND h) { return GetWindowLongW(h, GWL_STYLE) & TBS_VERT; }

/* The channel's length in pixels and the pixel of a position. */
int Length(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return std::max<int>(1, (Vertical(h) ? r.bottom : r.right) - 2 * kMargin);
}
int PixelOf(HWND h, const Trackbar &s, int pos) {
  const int span = std::max(1, s.max - s.min);
  return kMargin + int(int64_t(pos - s.min) * Length(h) / span);
}
int PosOf(HWND h, const Trackbar &s, int pixel) {
  const int span = std::max(1, s.max - s.min);
  return std::clamp(s.min + int((int64_t(pixel - kMargin) * span + Length(h) / 2) / Length(h)), s.min, s.max);
}

void Tell(HWND h, const Trackbar &s, int code) {
  const WORD hi = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? WORD(s.pos) : 0;
  if (HWND p = GetParent(h)) {
    SendMessageW(p, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, hi), reinterpret_cast<LPARAM>(h));
  }
}

void Move(HWND h, Trackbar &s, int to, int code) {
  s.pos = std::clamp(to, s.min, s.max);
  InvalidateRect(h, nullptr, TRUE);
  Tell(h, s, code);
}

void Paint(HWND h, const Trackbar &s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  HWND parent = GetParent(h);
  HBRUSH bg = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(h)))
                     : nullptr;
  FillRect(dc, &r, bg ? bg : GetSysColorBrush(COLOR_3DFACE));
  const bool v = Vertical(h);
  const int mid = (v ? r.right : r.bottom) / 2;
  RECT ch = v ? RECT{mid - 2, kMargin, mid + 2, r.bottom - kMargin} : RECT{kMargin, mid - 2, r.right - kMargin, mid + 2};
  DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT);
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  if (!(style & TBS_NOTICKS) && s.max > s.min) {
    HBRUSH tick = GetSysColorBrush(COLOR_BTNTEXT);
    const int freq = std::max(1, s.ticFreq);
    for (int p = s.min; p <= s.max; p += freq) {
      const int at = PixelOf(h, s, p);
      RECT t = v ? RECT{mid + 8, at, mid + 11, at + 1} : RECT{at, mid + 8, at + 1, mid + 11};
      FillRect(dc, &t, tick);
      if (!(style & TBS_AUTOTICKS) && p != s.min) break;
    }
  }
  const int at = PixelOf(h, s, s.pos);
  RECT th = v ? RECT{mid - 9, at - kThumbW / 2, mid + 9, at + kThumbW / 2 + 1}
              : RECT{at - kThumbW / 2, mid - 9, at + kThumbW / 2 + 1, mid + 9};
  DrawEdge(dc, &th, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  if (GetFocus() == h) {
    RECT f = r;
    DrawFocusRect(dc, &f);
  }
  EndPaint(h, &ps);
}

LRESULT Proc(HWND h, Trackbar &s, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(h, s);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      int code = -1, to = s.pos;
      switch (w) {
        case VK_LEFT: case VK_UP: code = TB_LINEUP; to -= s.line; break;
        case VK_RIGHT: case VK_DOWN: code = TB_LINEDOWN; to += s.line; break;
        case VK_PRIOR: code = TB_PAGEUP; to -= s.page; break;
        case VK_NEXT: code = TB_PAGEDOWN; to += s.page; break;
        case VK_HOME: code = TB_TOP; to = s.min; break;
        case VK_END: code = TB_BOTTOM; to = s.max; break;
      }
      if (code < 0) break;
      Move(h, s, to, code);
      return 0;
    }
    case WM_KEYUP:
      if (w == VK_LEFT || w == VK_UP || w == VK_RIGHT || w == VK_DOWN || w == VK_PRIOR || w == VK_NEXT ||
          w == VK_HOME || w == VK_END) {
        Tell(h, s, TB_ENDTRACK);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      SetCapture(h);
      const int p = Vertical(h) ? short(HIWORD(l)) : short(LOWORD(l));
      const int at = PixelOf(h, s, s.pos);
      if (std::abs(p - at) <= kThumbW / 2) {
        s.dragging = true;
      } else {
        s.paging = true;
        Move(h, s, p < at ? s.pos - s.page : s.pos + s.page, p < at ? TB_PAGEUP : TB_PAGEDOWN);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s.dragging) {
        const int p = Vertical(h) ? short(HIWORD(l)) : short(LOWORD(l));
        const int to = PosOf(h, s, p);
        if (to != s.pos) Move(h, s, to, TB_THUMBTRACK);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s.dragging || s.paging) {
        if (s.dragging) Tell(h, s, TB_THUMBPOSITION);
        s.dragging = s.paging = false;
        if (GetCapture() == h) ReleaseCapture();
        Tell(h, s, TB_ENDTRACK);
      }
      return 0;
    case TBM_GETPOS:
      return s.pos;
    case TBM_GETRANGEMIN:
      return s.min;
    case TBM_GETRANGEMAX:
      return s.max;
    case TBM_SETPOS:
      s.pos = std::clamp(int(l), s.min, s.max);
      if (w) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETRANGE:
      s.min = short(LOWORD(l));
      s.max = short(HIWORD(l));
      s.pos = std::clamp(s.pos, s.min, s.max);
      if (w) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
      (m == TBM_SETRANGEMIN ? s.min : s.max) = int(l);
      s.pos = std::clamp(s.pos, std::min(s.min, s.max), std::max(s.min, s.max));
      if (w) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETTICFREQ:
      s.ticFreq = std::max(1, int(w));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETPAGESIZE: {
      const int old = s.page;
      s.page = int(l);
      return old;
    }
    case TBM_GETPAGESIZE:
      return s.page;
    case TBM_SETLINESIZE: {
      const int old = s.line;
      s.line = int(l);
      return old;
    }
    case TBM_GETLINESIZE:
      return s.line;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC TrackbarProc() { return StateProc<Trackbar, Proc>; }

}  // namespace pl::comctl
