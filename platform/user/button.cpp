/*
 * button.cpp - the "Button" class: push buttons, check boxes (2- and
 * 3-state), radio buttons, group boxes and owner-drawn buttons, in the
 * classic look.
 *
 * A click is a press and a release over the button (or Space down and up
 * while it has the focus, or BM_CLICK): an automatic check box toggles,
 * an automatic 3-state box steps unchecked -> checked -> indeterminate, an
 * automatic radio button checks itself and unchecks the automatic radio
 * buttons of its group; then the parent gets BN_CLICKED.  BM_SETCHECK and
 * BM_SETSTATE change the state without notifying.  Push buttons take
 * their colours from WM_CTLCOLORBTN, the others from WM_CTLCOLORSTATIC; a
 * group box lets clicks through (HTTRANSPARENT).
 */
#include <string>

#include "uidraw.h"
#include "user32.h"
#include "user_internal.h"

namespace {

struct Button {
  UINT check = BST_UNCHECKED; /* BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE */
  bool pushed = false;        /* drawn pressed                                 */
  bool tracking = false;      /* the left button went down on it (captured)    */
  bool spaceDown = false;     /* Space went down while focused                 */
  bool focus = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;     /* BM_SETIMAGE                                   */
};

Button *Of(HWND h) { return reinterpret_cast<Button *>(GetWindowLongPtrW(h, 0)); }
DWORD Style(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
DWORD Type(HWND h) { return Style(h) & BS_TYPEMASK; }

bool IsPush(DWORD t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON || t == BS_PUSHBOX; }
bool IsCheck(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

std::u16string Text(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::u16string t(size_t(n) + 1, u'\0');
  t.resize(size_t(DefWindowProcW(h, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(t.data()))));
  return t;
}

/* Unchecks the other automatic radio buttons of h's group. */
void UncheckGroup(HWND h) {
  HWND parent = GetParent(h);
  if (!parent) return;
  /* The group runs from the WS_GROUP sibling at or before h to the next. */
  HWND first = h;
  for (HWND p = h; p; p = GetWindow(p, GW_HWNDPREV)) {
    first = p;
    if (Style(p) & WS_GROUP) break;
  }
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c != first && (Style(c) & WS_GROUP)) break;
    if (c == h) continue;
    WCHAR cls[16] = {};
    GetClassNameW(c, cls, 16);
    if (std::u16string_view(cls) == u"Button" && Type(c) == BS_AUTORADIOBUTTON) {
      SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
}

void Click(HWND h) {
  Button *b = Of(h);
  switch (Type(h)) {
    case BS_AUTOCHECKBOX:
      SendMessageW(h, BM_SETCHECK, b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      SendMessageW(h, BM_SETCHECK, (b->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      UncheckGroup(h);
      SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
      break;
    default:
      break;
  }
  pl::user::NotifyParent(h, BN_CLICKED);
}

void DrawContent(HWND h, HDC dc, const RECT &r, UINT fmt, bool enabled) {
  Button *b = Of(h);
  const DWORD style = Style(h);
  if ((style & (BS_ICON | BS_BITMAP)) && b->image) {
    if (style & BS_ICON) {
      ICONINFO ii{};
      int w = 32, hh = 32;
      if (GetIconInfo(static_cast<HICON>(b->image), &ii)) {
        BITMAP bm{};
        GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
        w = bm.bmWidth;
        hh = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        DeleteObject(ii.hbmMask);
      }
      DrawIconEx(dc, r.left + (r.right - r.left - w) / 2, r.top + (r.bottom - r.top - hh) / 2,
                 static_cast<HICON>(b->image), w, hh, 0, nullptr, DI_NORMAL);
    } else {
      BITMAP bm{};
      GetObjectW(b->image, sizeof bm, &bm);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, b->image);
      BitBlt(dc, r.left + (r.right - r.left - bm.bmWidth) / 2, r.top + (r.bottom - r.top - bm.bmHeight) / 2,
             bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  const std::u16string t = Text(h);
  if (enabled) {
    pl::user::TextIn(dc, b->font, r, t, fmt, GetTextColor(dc));
  } else {
    pl::user::GrayText(dc, b->font, r, t, fmt);
  }
}

/* The text format of a button's label by its alignment styles. */
UINT TextFormat(DWORD style, UINT horizontalDefault) {
  UINT f = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  switch (style & BS_CENTER) {
    case BS_LEFT: f |= DT_LEFT; break;
    case BS_RIGHT: f |= DT_RIGHT; break;
    case BS_CENTER: f |= DT_CENTER; break;
    default: f |= horizontalDefault; break;
  }
  switch (style & BS_VCENTER) {
    case BS_TOP: f |= DT_TOP; break;
    case BS_BOTTOM: f |= DT_BOTTOM; break;
    default: f |= DT_VCENTER; break;
  }
  return f;
}

void PaintPush(HWND h, HDC dc, const RECT &client) {
  Button *b = Of(h);
  const bool enabled = IsWindowEnabled(h);
  pl::user::ControlColours(h, dc, WM_CTLCOLORBTN);
  RECT r = client;
  /* The default button has a black frame outside its edge. */
  if (Type(h) == BS_DEFPUSHBUTTON) {
    pl::user::FrameColour(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  RECT face = r;
  DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | ((b->pushed || b->check == BST_CHECKED) ? DFCS_PUSHED : 0));
  RECT text = r;
  InflateRect(&text, -4, -3);
  if (b->pushed) OffsetRect(&text, 1, 1);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawContent(h, dc, text, TextFormat(Style(h), DT_CENTER), enabled);
  if (b->focus) {
    RECT f = r;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

void PaintCheck(HWND h, HDC dc, const RECT &client) {
  Button *b = Of(h);
  const DWORD style = Style(h), t = Type(h);
  const bool enabled = IsWindowEnabled(h);
  HBRUSH bg = pl::user::ControlColours(h, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, bg);
  const bool right = style & BS_LEFTTEXT;
  RECT box{right ? client.right - 13 : client.left, client.top, right ? client.right : client.left + 13, client.bottom};
  UINT state = IsRadio(t) ? DFCS_BUTTONRADIO
                          : (t == BS_3STATE || t == BS_AUTO3STATE) && b->check == BST_INDETERMINATE ? DFCS_BUTTON3STATE
                                                                                                  : DFCS_BUTTONCHECK;
  if (b->check != BST_UNCHECKED) state |= DFCS_CHECKED;
  if (!enabled) state |= DFCS_INACTIVE;
  if (b->pushed) state |= DFCS_PUSHED;
  DrawFrameControl(dc, &box, DFC_BUTTON, state);
  RECT text{right ? client.left : client.left + 17, client.top, right ? client.right - 17 : client.right, client.bottom};
  const UINT fmt = TextFormat(style, DT_LEFT);
  DrawContent(h, dc, text, fmt, enabled);
  if (b->focus) {
    RECT f = text;
    HDC m = dc;
    HGDIOBJ old = b->font ? SelectObject(m, b->font) : nullptr;
    const std::u16string s = Text(h);
    RECT calc = text;
    DrawTextW(m, s.c_str(), int(s.size()), &calc, fmt | DT_CALCRECT);
    if (old) SelectObject(m, old);
    const int hgt = calc.bottom - calc.top;
    f = RECT{text.left - 1, text.top + (text.bottom - text.top - hgt) / 2 - 1, calc.right + 1,
             text.top + (text.bottom - text.top - hgt) / 2 + hgt + 1};
    DrawFocusRect(dc, &f);
  }
}

void PaintGroup(HWND h, HDC dc, const RECT &client) {
  Button *b = Of(h);
  HBRUSH bg = pl::user::ControlColours(h, dc, WM_CTLCOLORSTATIC);
  const int lh = pl::user::FontLineHeight(b->font);
  RECT frame{client.left, client.top + lh / 2, client.right, client.bottom};
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  const std::u16string t = Text(h);
  if (t.empty()) return;
  const int w = pl::user::TextWidth(b->font, t);
  RECT tr{client.left + 8, client.top, std::min<LONG>(client.right - 2, client.left + 8 + w + 4), client.top + lh};
  FillRect(dc, &tr, bg);
  tr.left += 2;
  if (IsWindowEnabled(h)) {
    pl::user::TextIn(dc, b->font, tr, t, DT_LEFT | DT_SINGLELINE | DT_TOP, GetTextColor(dc));
  } else {
    pl::user::GrayText(dc, b->font, tr, t, DT_LEFT | DT_SINGLELINE | DT_TOP);
  }
}

void PaintOwner(HWND h, HDC dc, const RECT &client, UINT action) {
  Button *b = Of(h);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = UINT(GetWindowLongPtrW(h, GWLP_ID));
  dis.itemAction = action;
  dis.itemState = (b->pushed ? ODS_SELECTED : 0) | (b->focus ? ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem = client;
  if (HWND p = pl::user::Owner(h)) SendMessageW(p, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void Paint(HWND h, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  HGDIOBJ old = Of(h)->font ? SelectObject(dc, Of(h)->font) : nullptr;
  const DWORD t = Type(h);
  if (t == BS_OWNERDRAW) {
    PaintOwner(h, dc, r, ODA_DRAWENTIRE);
  } else if (t == BS_GROUPBOX) {
    PaintGroup(h, dc, r);
  } else if (IsCheck(t) || IsRadio(t)) {
    if (Style(h) & BS_PUSHLIKE) {
      PaintPush(h, dc, r);
    } else {
      PaintCheck(h, dc, r);
    }
  } else {
    PaintPush(h, dc, r);
  }
  if (old) SelectObject(dc, old);
}

void Repaint(HWND h) { InvalidateRect(h, nullptr, FALSE); }

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Button *b = Of(h);
  if (!b && msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new Button));
      return DefWindowProcW(h, msg, wp, lp);
    case WM_NCDESTROY:
      delete b;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SETFONT:
      b->font = reinterpret_cast<HFONT>(wp);
      if (lp) Repaint(h);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(b->font);
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(h, msg, wp, lp);
      Repaint(h);
      return r;
    }
    case WM_ENABLE:
      Repaint(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return pl::user::PaintControl(h, Paint);
    case WM_NCHITTEST:
      if (Type(h) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE: {
      const DWORD t = Type(h);
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPush(t)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    }
    case WM_LBUTTONDBLCLK:
      if ((Style(h) & BS_NOTIFY) || IsRadio(Type(h)) || Type(h) == BS_OWNERDRAW) {
        pl::user::NotifyParent(h, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (Type(h) == BS_GROUPBOX) return 0;
      SetCapture(h);
      b->tracking = true;
      b->pushed = true;
      if (GetFocus() != h) SetFocus(h);
      Repaint(h);
      return 0;
    case WM_MOUSEMOVE:
      if (b->tracking) {
        RECT r;
        GetClientRect(h, &r);
        const bool inside = PtInRect(&r, POINT{SHORT(LOWORD(lp)), SHORT(HIWORD(lp))});
        if (inside != b->pushed) {
          b->pushed = inside;
          Repaint(h);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (b->tracking) {
        const bool click = b->pushed;
        b->tracking = false;
        b->pushed = false;
        ReleaseCapture();
        Repaint(h);
        if (click) Click(h);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (b->tracking && reinterpret_cast<HWND>(lp) != h) {
        b->tracking = false;
        b->pushed = false;
        Repaint(h);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && !b->spaceDown) {
        b->spaceDown = true;
        b->pushed = true;
        Repaint(h);
        return 0;
      }
      return DefWindowProcW(h, msg, wp, lp);
    case WM_KEYUP:
      if (wp == VK_SPACE && b->spaceDown) {
        b->spaceDown = false;
        b->pushed = false;
        Repaint(h);
        Click(h);
        return 0;
      }
      return DefWindowProcW(h, msg, wp, lp);
    case WM_SETFOCUS:
      b->focus = true;
      Repaint(h);
      if (Style(h) & BS_NOTIFY) pl::user::NotifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      b->focus = false;
      b->spaceDown = false;
      if (b->pushed && !b->tracking) b->pushed = false;
      Repaint(h);
      if (Style(h) & BS_NOTIFY) pl::user::NotifyParent(h, BN_KILLFOCUS);
      return 0;
    case BM_GETCHECK:
      return b->check;
    case BM_SETCHECK: {
      const DWORD t = Type(h);
      UINT v = UINT(wp);
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      if (v > BST_INDETERMINATE) v = BST_CHECKED;
      if (v != b->check) {
        b->check = v;
        Repaint(h);
      }
      /* Checking an automatic radio button makes it the group's tab stop. */
      return 0;
    }
    case BM_GETSTATE:
      return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      if (bool(wp) != b->pushed) {
        b->pushed = wp != 0;
        Repaint(h);
      }
      return 0;
    case BM_SETSTYLE:
      SetWindowLongW(h, GWL_STYLE, LONG((Style(h) & ~BS_TYPEMASK) | (DWORD(wp) & BS_TYPEMASK)));
      if (lp) Repaint(h);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(h)) {
        if (HWND p = GetParent(h); p && GetFocus() != h && IsRadio(Type(h))) SetFocus(h);
        Click(h);
      }
      return 0;
    case BM_SETIMAGE: {
      HANDLE old = b->image;
      b->image = reinterpret_cast<HANDLE>(lp);
      Repaint(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(b->image);
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace pl::user {

WNDPROC ButtonClassProc() { return ButtonProc; }

}  // namespace pl::user
