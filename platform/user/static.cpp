/*
 * static.cpp - the "Static" class: texts (SS_LEFT, SS_CENTER, SS_RIGHT,
 * SS_SIMPLE, SS_LEFTNOWORDWRAP), icons and bitmaps (SS_ICON, SS_BITMAP:
 * the creation text names a resource of the control's module, as the
 * dialog manager passes it: {0xFFFF, ordinal} or a name), rectangles,
 * frames and etched lines, and owner-drawn statics.
 *
 * An icon or bitmap static takes its image's size unless
 * SS_REALSIZECONTROL (or SS_CENTERIMAGE, which centres the image in the
 * control as it is).  The background and the text colour come from
 * WM_CTLCOLORSTATIC.  Clicks pass through (HTTRANSPARENT) unless
 * SS_NOTIFY, which makes a click STN_CLICKED and a double click
 * STN_DBLCLK.
 */
#include <string>

#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

struct Static {
  HFONT font = nullptr;
  HANDLE image = nullptr;  /* icon or bitmap                                */
  bool ownImage = false;   /* loaded here from the creation text: freed here */
};

Static *Of(HWND h) { return reinterpret_cast<Static *>(GetWindowLongPtrW(h, 0)); }
DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
DWORD Type(HWND h) { return Style(h) & SS_TYPEMASK; }

SIZE ImageSize(HANDLE image, bool icon) {
  SIZE s{0, 0};
  if (!image) return s;
  if (icon) {
    ICONINFO ii{};
    if (!GetIconInfo(static_cast<HICON>(image), &ii)) return s;
    BITMAP bm{};
    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
    s = SIZE{bm.bmWidth, ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
  } else {
    BITMAP bm{};
    if (GetObjectW(image, sizeof bm, &bm)) s = SIZE{bm.bmWidth, bm.bmHeight};
  }
  return s;
}

/* Fits the control to its image (unless SS_REALSIZECONTROL or
 * SS_CENTERIMAGE). */
void FitToImage(HWND h) {
  const DWORD style = Style(h);
  if (style & (SS_REALSIZECONTROL | SS_CENTERIMAGE)) return;
  const SIZE s = ImageSize(Of(h)->image, Type(h) == SS_ICON);
  if (s.cx <= 0 || s.cy <= 0) return;
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  SetWindowPos(h, nullptr, 0, 0, s.cx + (wr.right - wr.left) - cr.right, s.cy + (wr.bottom - wr.top) - cr.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HANDLE LoadFromTitle(const CREATESTRUCTW *cs, bool icon) {
  const WCHAR *t = cs->lpszName;
  if (!t || !*t) return nullptr;
  LPCWSTR name = t[0] == 0xFFFF ? MAKEINTRESOURCEW(t[1]) : t;
  if (icon) return LoadImageW(cs->hInstance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
  return LoadImageW(cs->hInstance, name, IMAGE_BITMAP, 0, 0, 0);
}

std::u16string Text(HWND h) {
  const int n = int(DefWindowProcW(h, WM_GETTEXTLENGTH, 0, 0));
  std::u16string t(size_t(n) + 1, u'\0');
  t.resize(size_t(DefWindowProcW(h, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(t.data()))));
  return t;
}

void Paint(HWND h, HDC dc) {
  Static *s = Of(h);
  RECT r;
  GetClientRect(h, &r);
  const DWORD style = Style(h), type = Type(h);
  if (type == SS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_STATIC;
    dis.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = IsWindowEnabled(h) ? 0 : ODS_DISABLED;
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = r;
    if (HWND p = pl::user::Owner(h)) SendMessageW(p, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  switch (type) {
    case SS_BLACKRECT: pl::user::FillSys(dc, r, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: pl::user::FillSys(dc, r, COLOR_BACKGROUND); return;
    case SS_WHITERECT: pl::user::FillSys(dc, r, COLOR_WINDOW); return;
    case SS_BLACKFRAME: pl::user::FrameColour(dc, r, GetSysColor(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: pl::user::FrameColour(dc, r, GetSysColor(COLOR_BACKGROUND)); return;
    case SS_WHITEFRAME: pl::user::FrameColour(dc, r, GetSysColor(COLOR_WINDOW)); return;
    case SS_ETCHEDHORZ: {
      RECT e{r.left, r.top, r.right, r.top + 2};
      DrawEdge(dc, &e, EDGE_ETCHED, BF_TOP | BF_BOTTOM);
      return;
    }
    case SS_ETCHEDVERT: {
      RECT e{r.left, r.top, r.left + 2, r.bottom};
      DrawEdge(dc, &e, EDGE_ETCHED, BF_LEFT | BF_RIGHT);
      return;
    }
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  HBRUSH bg = pl::user::ControlColours(h, dc, WM_CTLCOLORSTATIC);
  if (type == SS_ICON || type == SS_BITMAP) {
    FillRect(dc, &r, bg);
    if (!s->image) return;
    const SIZE is = ImageSize(s->image, type == SS_ICON);
    int x = 0, y = 0;
    if (style & SS_CENTERIMAGE) {
      x = (r.right - is.cx) / 2;
      y = (r.bottom - is.cy) / 2;
    }
    if (type == SS_ICON) {
      DrawIconEx(dc, x, y, static_cast<HICON>(s->image), is.cx, is.cy, 0, nullptr, DI_NORMAL);
    } else {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, s->image);
      BitBlt(dc, x, y, is.cx, is.cy, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  FillRect(dc, &r, bg);
  UINT fmt = DT_EXPANDTABS;
  switch (type) {
    case SS_CENTER: fmt |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: fmt |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE: fmt |= DT_LEFT | DT_SINGLELINE; break;
    case SS_LEFTNOWORDWRAP: fmt |= DT_LEFT; break;
    default: fmt |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_VCENTER | DT_SINGLELINE;
  switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS: fmt |= DT_END_ELLIPSIS; break;
    case SS_PATHELLIPSIS: fmt |= DT_PATH_ELLIPSIS; break;
    case SS_WORDELLIPSIS: fmt |= DT_WORD_ELLIPSIS; break;
    default: break;
  }
  const std::u16string t = Text(h);
  if (IsWindowEnabled(h)) {
    const int mode = GetBkMode(dc);
    SetBkMode(dc, mode);
    pl::user::TextIn(dc, s->font, r, t, fmt, GetTextColor(dc));
  } else {
    pl::user::TextIn(dc, s->font, r, t, fmt, GetSysColor(COLOR_GRAYTEXT));
  }
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Static *s = Of(h);
  if (!s && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto *st = new Static;
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(st));
      const auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lp);
      const DWORD type = DWORD(cs->style) & SS_TYPEMASK;
      if (type == SS_ICON || type == SS_BITMAP) {
        st->image = LoadFromTitle(cs, type == SS_ICON);
        st->ownImage = type == SS_BITMAP && st->image;
        return TRUE; /* the resource name is not the window's text */
      }
      if (DWORD(cs->style) & SS_SUNKEN) {
        SetWindowLongW(h, GWL_EXSTYLE, GetWindowLongW(h, GWL_EXSTYLE) | WS_EX_STATICEDGE);
      }
      return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_CREATE:
      if (Type(h) == SS_ICON || Type(h) == SS_BITMAP) FitToImage(h);
      return 0;
    case WM_NCDESTROY:
      if (s->ownImage && s->image) DeleteObject(s->image);
      delete s;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return pl::user::PaintControl(h, Paint);
    case WM_NCHITTEST:
      return (Style(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      if (Style(h) & SS_NOTIFY) pl::user::NotifyParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style(h) & SS_NOTIFY) pl::user::NotifyParent(h, STN_DBLCLK);
      return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
      HANDLE old = s->image;
      if (s->ownImage && old) {
        DeleteObject(old);
        old = nullptr;
      }
      s->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wp : WPARAM(lp));
      s->ownImage = false;
      FitToImage(h);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE:
      return reinterpret_cast<LRESULT>(s->image);
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace pl::user {

WNDPROC StaticClassProc() { return StaticProc; }

}  // namespace pl::user
