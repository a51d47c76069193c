/*
 * nonclient.cpp - the non-client area of windows in the classic look:
 * what WM_NCCALCSIZE takes off a window's rectangle, WM_NCHITTEST, and
 * WM_NCPAINT's frame, edges, caption (icon, text, buttons) and scroll
 * bars.
 *
 * The sizes are the system metrics (user/geometry.h lists which style
 * takes what).  The caption shows the window's text in the caption font
 * of the non-client metrics, in COLOR_CAPTIONTEXT on COLOR_ACTIVECAPTION
 * while the window is its thread's active window, else in the inactive
 * colours; its buttons are the close button (WS_SYSMENU), help
 * (WS_EX_CONTEXTHELP) and minimise and maximise (their boxes).
 */
#include <algorithm>
#include <string>

#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace pl::user {

NcInsets ComputeInsets(DWORD style, DWORD ex, bool menu) {
  NcInsets n;
  if (style & WS_THICKFRAME) {
    n.frame = GetSystemMetrics(SM_CXFRAME);
  } else if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) {
    n.frame = GetSystemMetrics(SM_CXDLGFRAME);
  } else if (style & WS_BORDER) {
    n.frame = GetSystemMetrics(SM_CXBORDER);
  }
  if ((style & WS_CAPTION) == WS_CAPTION) {
    n.caption = GetSystemMetrics((ex & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  }
  if (ex & WS_EX_CLIENTEDGE) {
    n.edge = GetSystemMetrics(SM_CXEDGE);
  } else if (ex & WS_EX_STATICEDGE) {
    n.edge = GetSystemMetrics(SM_CXBORDER);
  }
  if (menu) n.menu = GetSystemMetrics(SM_CYMENU);
  if (style & WS_VSCROLL) n.vscroll = GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) n.hscroll = GetSystemMetrics(SM_CYHSCROLL);
  n.left = n.frame + n.edge;
  n.right = n.frame + n.edge + n.vscroll;
  n.top = n.frame + n.caption + n.menu + n.edge;
  n.bottom = n.frame + n.edge + n.hscroll;
  return n;
}

NcInsets WindowInsets(HWND h) {
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE)), ex = DWORD(GetWindowLongW(h, GWL_EXSTYLE));
  const bool menu = !(style & WS_CHILD) && GetMenu(h) != nullptr;
  return ComputeInsets(style, ex, menu);
}

void NcCalcSize(HWND h, RECT *r) {
  const NcInsets n = WindowInsets(h);
  r->left += n.left;
  r->top += n.top;
  r->right -= n.right;
  r->bottom -= n.bottom;
  if (r->right < r->left) r->right = r->left;
  if (r->bottom < r->top) r->bottom = r->top;
}

bool HasNonClient(HWND h) {
  const NcInsets n = WindowInsets(h);
  return n.left || n.top || n.right || n.bottom;
}

/* Caption geometry in window coordinates. */
struct Caption {
  RECT bar{};      /* the whole caption                                  */
  RECT close{};    /* buttons; empty when absent                         */
  RECT help{};
  RECT max{};
  RECT min{};
  RECT icon{};
  RECT text{};
};

Caption CaptionOf(HWND h, const RECT &win) {
  Caption c;
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE)), ex = DWORD(GetWindowLongW(h, GWL_EXSTYLE));
  const NcInsets n = WindowInsets(h);
  if (!n.caption) return c;
  const int w = win.right - win.left;
  c.bar = RECT{n.frame, n.frame, w - n.frame, n.frame + n.caption - 1};
  const int bh = c.bar.bottom - c.bar.top - 4, bw = bh + 2; /* 16 x 14 at the default metrics */
  int right = c.bar.right - 2;
  const bool sys = style & WS_SYSMENU;
  if (sys) {
    c.close = RECT{right - bw, c.bar.top + 2, right, c.bar.top + 2 + bh};
    right = c.close.left - 2;
  }
  if (sys && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) && !(ex & WS_EX_TOOLWINDOW)) {
    c.max = RECT{right - bw, c.close.top, right, c.close.bottom};
    c.min = RECT{c.max.left - bw, c.close.top, c.max.left, c.close.bottom};
    right = c.min.left - 2;
  } else if (sys && (ex & WS_EX_CONTEXTHELP)) {
    c.help = RECT{right - bw, c.close.top, right, c.close.bottom};
    right = c.help.left - 2;
  }
  int left = c.bar.left + 2;
  if (sys && !(ex & (WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW))) {
    const int s = GetSystemMetrics(SM_CXSMICON);
    c.icon = RECT{left, c.bar.top + (c.bar.bottom - c.bar.top - s) / 2, left + s,
                  c.bar.top + (c.bar.bottom - c.bar.top - s) / 2 + s};
    left = c.icon.right + 2;
  }
  c.text = RECT{left, c.bar.top, std::max(left, right), c.bar.bottom};
  return c;
}

LRESULT NcHitTest(HWND h, POINT pt) {
  RECT wr;
  if (!GetWindowRect(h, &wr) || !PtInRect(&wr, pt)) return HTNOWHERE;
  POINT p{pt.x - wr.left, pt.y - wr.top};
  RECT client;
  if (ClientArea(h, &client) && PtInRect(&client, p)) return HTCLIENT;
  const Caption c = CaptionOf(h, wr);
  if (PtInRect(&c.close, p)) return HTCLOSE;
  if (PtInRect(&c.help, p)) return HTHELP;
  if (PtInRect(&c.min, p)) return HTMINBUTTON;
  if (PtInRect(&c.max, p)) return HTMAXBUTTON;
  if (PtInRect(&c.icon, p)) return HTSYSMENU;
  if (PtInRect(&c.bar, p)) return HTCAPTION;
  const NcInsets n = WindowInsets(h);
  if (n.vscroll && p.x >= client.right && p.x < client.right + n.vscroll && p.y >= client.top && p.y < client.bottom)
    return HTVSCROLL;
  if (n.hscroll && p.y >= client.bottom && p.y < client.bottom + n.hscroll && p.x >= client.left && p.x < client.right)
    return HTHSCROLL;
  return HTBORDER;
}

/* The icon a caption shows: WM_GETICON's small icon, else the class's. */
HICON CaptionIcon(HWND h) {
  HICON i = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, 0 /* ICON_SMALL */, 0));
  if (!i) i = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, 1 /* ICON_BIG */, 0));
  if (!i) i = reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICONSM));
  if (!i) i = reinterpret_cast<HICON>(GetClassLongPtrW(h, GCLP_HICON));
  return i;
}

void PaintCaption(HWND h, HDC dc, const RECT &wr) {
  const Caption c = CaptionOf(h, wr);
  if (c.bar.right <= c.bar.left) return;
  const bool active = GetActiveWindow() == h;
  FillSys(dc, c.bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  FillSys(dc, RECT{c.bar.left, c.bar.bottom, c.bar.right, c.bar.bottom + 1}, COLOR_3DFACE);
  if (c.icon.right > c.icon.left) {
    if (HICON i = CaptionIcon(h)) {
      DrawIconEx(dc, c.icon.left, c.icon.top, i, c.icon.right - c.icon.left, c.icon.bottom - c.icon.top, 0, nullptr,
                 DI_NORMAL);
    }
  }
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
  HFONT f = CreateFontIndirectW(&m.lfCaptionFont);
  const int len = GetWindowTextLengthW(h);
  std::u16string t(size_t(std::max(0, len)) + 1, u'\0');
  t.resize(size_t(GetWindowTextW(h, t.data(), len + 1)));
  TextIn(dc, f, c.text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX,
         GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  DeleteObject(f);
  RECT b = c.close;
  if (b.right > b.left) DrawFrameControl(dc, &b, DFC_CAPTION, DFCS_CAPTIONCLOSE);
  b = c.help;
  if (b.right > b.left) DrawFrameControl(dc, &b, DFC_CAPTION, DFCS_CAPTIONHELP);
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE));
  b = c.max;
  if (b.right > b.left) {
    DrawFrameControl(dc, &b, DFC_CAPTION,
                     (IsZoomed(h) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX) |
                         ((style & WS_MAXIMIZEBOX) ? 0 : DFCS_INACTIVE));
  }
  b = c.min;
  if (b.right > b.left) {
    DrawFrameControl(dc, &b, DFC_CAPTION, DFCS_CAPTIONMIN | ((style & WS_MINIMIZEBOX) ? 0 : DFCS_INACTIVE));
  }
}

void PaintFrame(HWND h) {
  /* A window not on the screen draws nothing: its frame is drawn when it
   * is shown (its first paint sends WM_NCPAINT). */
  if (!HasNonClient(h) || !IsWindowVisible(h)) return;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  RECT wr;
  GetWindowRect(h, &wr);
  RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  const DWORD style = DWORD(GetWindowLongW(h, GWL_STYLE)), ex = DWORD(GetWindowLongW(h, GWL_EXSTYLE));
  const NcInsets n = WindowInsets(h);
  if (n.frame == 1) {
    FrameColour(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  } else if (n.frame > 1) {
    /* A raised edge, then the face (the sizing border's colour for a
     * thick frame) up to the frame's width. */
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    for (int i = 2; i < n.frame; ++i) {
      FrameColour(dc, r, GetSysColor((style & WS_THICKFRAME) ? COLOR_ACTIVEBORDER : COLOR_3DFACE));
      InflateRect(&r, -1, -1);
    }
  }
  if (n.caption) {
    PaintCaption(h, dc, wr);
    r.top += n.caption;
  }
  if (n.menu) {
    PaintMenuBar(h, dc, RECT{r.left, r.top, r.right, r.top + n.menu});
    r.top += n.menu;
  }
  if (n.edge == 2) {
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  } else if (n.edge == 1) {
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  }
  (void)ex;
  if (n.vscroll || n.hscroll) PaintWindowScrollBars(h, dc);
  ReleaseDC(h, dc);
}

}  // namespace pl::user
