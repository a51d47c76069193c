/*
 * progress.cpp - the progress bar ("msctls_progress32"): a position in a
 * range drawn as blocks (a smooth bar with PBS_SMOOTH) of the highlight
 * colour or PBM_SETBARCOLOR's; it notifies nothing.
 */
#include <algorithm>

#include "comctl_internal.h"

namespace pl::comctl {
namespace {

struct Progress {
  int low = 0, high = 100; /* the range                               */
  int pos = 0;             /* the position                            */
  int step = 10;           /* PBM_SETSTEP                             */
  COLORREF bar = CLR_DEFAULT; /* PBM_SETBARCOLOR                      */
};

void Set(HWND h, Progress &s, int v) {
  s.pos = std::clamp(v, s.low, std::max(s.low, s.high));
  InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, const Progress &s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
  InflateRect(&r, -1, -1);
  const int span = std::max(1, s.high - s.low);
  const int filled = int(int64_t(s.pos - s.low) * (r.right - r.left) / span);
  HBRUSH b = s.bar == CLR_DEFAULT ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(s.bar);
  if (GetWindowLongW(h, GWL_STYLE) & PBS_SMOOTH) {
    RECT f{r.left, r.top, r.left + filled, r.bottom};
    FillRect(dc, &f, b);
  } else {
    /* Blocks two thirds of the height wide, two pixels apart. */
    const int bw = std::max<int>(2, (r.bottom - r.top) * 2 / 3);
    for (int x = r.left; x < r.left + filled; x += bw + 2) {
      RECT f{x, r.top, std::min<int>(x + bw, r.right), r.bottom};
      FillRect(dc, &f, b);
    }
  }
  if (s.bar != CLR_DEFAULT) DeleteObject(b);
  EndPaint(h, &ps);
}

LRESULT Proc(HWND h, Progress &s, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT:
      Paint(h, s);
      return 0;
    case PBM_SETRANGE: {
      const LRESULT old = MAKELONG(WORD(s.low), WORD(s.high));
      s.low = WORD(LOWORD(l));
      s.high = WORD(HIWORD(l));
      Set(h, s, s.pos);
      return old;
    }
    case PBM_SETRANGE32: {
      const LRESULT old = MAKELONG(WORD(s.low), WORD(s.high));
      s.low = int(w);
      s.high = int(l);
      Set(h, s, s.pos);
      return old;
    }
    case PBM_GETRANGE:
      if (l) *reinterpret_cast<PBRANGE *>(l) = PBRANGE{s.low, s.high};
      return w ? s.low : s.high;
    case PBM_SETPOS: {
      const int old = s.pos;
      Set(h, s, int(w));
      return old;
    }
    case PBM_DELTAPOS: {
      const int old = s.pos;
      Set(h, s, s.pos + int(w));
      return old;
    }
    case PBM_SETSTEP: {
      const int old = s.step;
      s.step = int(w);
      return old;
    }
    case PBM_STEPIT: {
      /* Past the end the bar starts again from the low end. */
      const int old = s.pos;
      int next = s.pos + s.step;
      if (next > s.high) next = s.low + (next - s.high) % std::max(1, s.high - s.low);
      Set(h, s, next);
      return old;
    }
    case PBM_GETPOS:
      return s.pos;
    case PBM_SETBARCOLOR: {
      const COLORREF old = s.bar;
      s.bar = COLORREF(l);
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(old);
    }
    case PBM_SETMARQUEE:
      return TRUE;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

WNDPROC ProgressProc() { return StateProc<Progress, Proc>; }

}  // namespace pl::comctl
