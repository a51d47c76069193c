/*
 * drawctl.cpp - the classic look's drawing: DrawEdge, DrawFrameControl
 * and the helpers of uidraw.h that the frames and controls share.
 *
 * Edges are one-pixel lines in the 3-D system colours: a raised outer
 * border is COLOR_3DLIGHT above and left, COLOR_3DDKSHADOW below and
 * right; a raised inner border COLOR_3DHIGHLIGHT and COLOR_3DSHADOW (BF_SOFT
 * swaps the two upper-left colours); a sunken outer border COLOR_3DSHADOW
 * and COLOR_3DHIGHLIGHT, a sunken inner one COLOR_3DDKSHADOW and
 * COLOR_3DLIGHT.  The upper and left lines stop one pixel short of the far
 * corner, which the lower and right lines cover.  Glyphs (check marks,
 * arrows, caption symbols) are fixed pixel patterns centred in their
 * rectangle, so every machine draws the same pixels.
 */
#include <algorithm>
#include <string>

#include "kernel32.h"
#include "uidraw.h"
#include "user32.h"

namespace pl::user {

void FillColour(HDC dc, const RECT &r, COLORREF c) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void FillSys(HDC dc, const RECT &r, int index) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  FillRect(dc, &r, GetSysColorBrush(index));
}

void FrameColour(HDC dc, const RECT &r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

void Glyph(HDC dc, int x, int y, std::initializer_list<std::string_view> rows, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  int row = 0;
  for (std::string_view line : rows) {
    /* Runs of '#' become one rectangle each. */
    for (size_t i = 0; i < line.size();) {
      if (line[i] != '#') {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < line.size() && line[j] == '#') ++j;
      RECT r{x + int(i), y + row, x + int(j), y + row + 1};
      FillRect(dc, &r, b);
      i = j;
    }
    ++row;
  }
  DeleteObject(b);
}

HFONT ControlFont(HWND h) {
  HFONT f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  return f ? f : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void TextIn(HDC dc, HFONT f, const RECT &r, std::u16string_view text, UINT fmt, COLORREF c) {
  HGDIOBJ old = f ? SelectObject(dc, f) : nullptr;
  const COLORREF oc = SetTextColor(dc, c);
  const int om = SetBkMode(dc, TRANSPARENT);
  RECT rr = r;
  DrawTextW(dc, text.data(), int(text.size()), &rr, fmt);
  SetBkMode(dc, om);
  SetTextColor(dc, oc);
  if (old) SelectObject(dc, old);
}

int FontLineHeight(HFONT f) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, f ? f : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

int TextWidth(HFONT f, std::u16string_view text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, f ? f : GetStockObject(SYSTEM_FONT));
  SIZE s{};
  GetTextExtentPoint32W(dc, text.data(), int(text.size()), &s);
  SelectObject(dc, old);
  DeleteDC(dc);
  return s.cx;
}

HWND Owner(HWND ctl) {
  HWND p = GetParent(ctl);
  return p ? p : GetWindow(ctl, GW_OWNER);
}

HBRUSH ControlColours(HWND ctl, HDC dc, UINT msg) {
  HWND p = Owner(ctl);
  HBRUSH b = p ? reinterpret_cast<HBRUSH>(SendMessageW(p, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ctl)))
               : nullptr;
  if (b) return b;
  const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
  return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE);
}

LRESULT PaintControl(HWND ctl, void (*paint)(HWND, HDC)) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(ctl, &ps);
  if (dc) paint(ctl, dc);
  EndPaint(ctl, &ps);
  return 0;
}

void NotifyParent(HWND ctl, WORD code) {
  if (HWND p = Owner(ctl)) {
    SendMessageW(p, WM_COMMAND, MAKEWPARAM(WORD(GetWindowLongPtrW(ctl, GWLP_ID)), code), reinterpret_cast<LPARAM>(ctl));
  }
}

void GrayText(HDC dc, HFONT f, const RECT &r, std::u16string_view text, UINT fmt) {
  RECT r1 = r;
  OffsetRect(&r1, 1, 1);
  TextIn(dc, f, r1, text, fmt, GetSysColor(COLOR_3DHIGHLIGHT));
  TextIn(dc, f, r, text, fmt, GetSysColor(COLOR_3DSHADOW));
}

}  // namespace pl::user

namespace {

using pl::user::FillSys;
using pl::user::Glyph;

/* One border: upper-left lines in colour a, lower-right lines in b. */
void Border(HDC dc, const RECT &r, int a, int b, UINT sides) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (sides & BF_TOP) FillSys(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, a);
  if (sides & BF_LEFT) FillSys(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, a);
  if (sides & BF_BOTTOM) FillSys(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, b);
  if (sides & BF_RIGHT) FillSys(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, b);
}

RECT Shrink(const RECT &r, UINT sides) {
  RECT o = r;
  if (sides & BF_LEFT) ++o.left;
  if (sides & BF_TOP) ++o.top;
  if (sides & BF_RIGHT) --o.right;
  if (sides & BF_BOTTOM) --o.bottom;
  return o;
}

/* The face of a push-like frame control, raised or pushed. */
void ButtonFace(HDC dc, RECT *r, bool pushed, bool flat) {
  if (flat) {
    pl::user::FrameColour(dc, *r, GetSysColor(COLOR_3DSHADOW));
    *r = Shrink(*r, BF_RECT);
  } else if (pushed) {
    Border(dc, *r, COLOR_3DDKSHADOW, COLOR_3DHIGHLIGHT, BF_RECT);
    *r = Shrink(*r, BF_RECT);
    Border(dc, *r, COLOR_3DSHADOW, COLOR_3DLIGHT, BF_RECT);
    *r = Shrink(*r, BF_RECT);
  } else {
    DrawEdge(dc, r, EDGE_RAISED, BF_RECT | BF_SOFT | BF_ADJUST);
  }
  FillSys(dc, *r, COLOR_BTNFACE);
}

/* A glyph of w x h pixels centred in r (moved one pixel down-right when
 * pushed), drawn once more offset in COLOR_3DHIGHLIGHT when inactive. */
void CentredGlyph(HDC dc, const RECT &r, int w, int h, std::initializer_list<std::string_view> rows, bool pushed,
                  bool inactive, int colour) {
  int x = r.left + (r.right - r.left - w) / 2, y = r.top + (r.bottom - r.top - h) / 2;
  if (pushed) {
    ++x;
    ++y;
  }
  if (inactive) {
    Glyph(dc, x + 1, y + 1, rows, GetSysColor(COLOR_3DHIGHLIGHT));
    Glyph(dc, x, y, rows, GetSysColor(COLOR_3DSHADOW));
  } else {
    Glyph(dc, x, y, rows, GetSysColor(colour));
  }
}

BOOL CaptionControl(HDC dc, RECT r, UINT state) {
  const bool pushed = state & DFCS_PUSHED, inactive = state & DFCS_INACTIVE;
  ButtonFace(dc, &r, pushed, state & DFCS_FLAT);
  switch (state & 0xFF) {
    case DFCS_CAPTIONCLOSE:
      CentredGlyph(dc, r, 8, 7,
                   {"##    ##", " ##  ## ", "  ####  ", "   ##   ", "  ####  ", " ##  ## ", "##    ##"}, pushed,
                   inactive, COLOR_BTNTEXT);
      return TRUE;
    case DFCS_CAPTIONMIN:
      CentredGlyph(dc, r, 6, 7, {"", "", "", "", "", "######", "######"}, pushed, inactive, COLOR_BTNTEXT);
      return TRUE;
    case DFCS_CAPTIONMAX:
      CentredGlyph(dc, r, 9, 9,
                   {"#########", "#########", "#       #", "#       #", "#       #", "#       #", "#       #",
                    "#       #", "#########"},
                   pushed, inactive, COLOR_BTNTEXT);
      return TRUE;
    case DFCS_CAPTIONRESTORE:
      CentredGlyph(dc, r, 8, 8,
                   {"  ######", "  ######", "  #    #", "###### #", "###### #", "#    ###", "#    #  ", "######  "},
                   pushed, inactive, COLOR_BTNTEXT);
      return TRUE;
    case DFCS_CAPTIONHELP:
      CentredGlyph(dc, r, 6, 9,
                   {" #### ", "##  ##", "    ##", "   ## ", "  ##  ", "  ##  ", "      ", "  ##  ", "  ##  "},
                   pushed, inactive, COLOR_BTNTEXT);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL ScrollControl(HDC dc, RECT r, UINT state) {
  const bool pushed = state & DFCS_PUSHED, inactive = state & DFCS_INACTIVE;
  if ((state & 0xFF) == DFCS_SCROLLSIZEGRIP) {
    FillSys(dc, r, COLOR_BTNFACE);
    return TRUE;
  }
  ButtonFace(dc, &r, false, pushed || (state & DFCS_FLAT));
  switch (state & 0xFF) {
    case DFCS_SCROLLUP:
      CentredGlyph(dc, r, 7, 4, {"   #   ", "  ###  ", " ##### ", "#######"}, pushed, inactive, COLOR_BTNTEXT);
      return TRUE;
    case DFCS_SCROLLDOWN:
    case DFCS_SCROLLCOMBOBOX:
      CentredGlyph(dc, r, 7, 4, {"#######", " ##### ", "  ###  ", "   #   "}, pushed, inactive, COLOR_BTNTEXT);
      return TRUE;
    case DFCS_SCROLLLEFT:
      CentredGlyph(dc, r, 4, 7, {"   #", "  ##", " ###", "####", " ###", "  ##", "   #"}, pushed, inactive,
                   COLOR_BTNTEXT);
      return TRUE;
    case DFCS_SCROLLRIGHT:
      CentredGlyph(dc, r, 4, 7, {"#   ", "##  ", "### ", "####", "### ", "##  ", "#   "}, pushed, inactive,
                   COLOR_BTNTEXT);
      return TRUE;
    default:
      return FALSE;
  }
}

/* The check mark of check boxes and menus (7 x 7). */
const std::initializer_list<std::string_view> kCheck = {"      #", "     ##", "#   ###", "## ### ",
                                                           "#####  ", " ###   ", "  #    "};

BOOL ButtonControl(HDC dc, RECT r, UINT state) {
  const bool inactive = state & DFCS_INACTIVE, pushed = state & DFCS_PUSHED, checked = state & DFCS_CHECKED;
  const UINT kind = state & 0x1F;
  if (kind & DFCS_BUTTONPUSH) {
    ButtonFace(dc, &r, pushed, state & DFCS_FLAT);
    return TRUE;
  }
  /* Check boxes and radio buttons are 13 x 13, centred vertically. */
  const int size = 13;
  const int x = r.left, y = r.top + (r.bottom - r.top - size) / 2;
  if (kind == DFCS_BUTTONCHECK || kind == DFCS_BUTTON3STATE) {
    RECT box{x, y, x + size, y + size};
    if (state & DFCS_FLAT) {
      pl::user::FrameColour(dc, box, GetSysColor(COLOR_3DSHADOW));
      box = Shrink(box, BF_RECT);
    } else {
      DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    const bool grey = inactive || pushed || (kind == DFCS_BUTTON3STATE && checked);
    FillSys(dc, box, grey ? COLOR_BTNFACE : COLOR_WINDOW);
    if (checked) {
      Glyph(dc, box.left + 1, box.top + 1, kCheck,
            GetSysColor(inactive || kind == DFCS_BUTTON3STATE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    }
    return TRUE;
  }
  if (kind == DFCS_BUTTONRADIO || kind == DFCS_BUTTONRADIOIMAGE || kind == DFCS_BUTTONRADIOMASK) {
    /* The classic 12 x 12 circle: outer ring shadow above-left and
     * highlight below-right, inner ring dark shadow and light. */
    const int ry = r.top + (r.bottom - r.top - 12) / 2;
    Glyph(dc, x, ry, {"    ####    ", "  ##    ##  ", " #          ", " #          ", "#           ",
                      "#           ", "#           ", "#           ", " #          ", " #          "},
          GetSysColor(COLOR_3DSHADOW));
    Glyph(dc, x, ry, {"", "", "          # ", "          # ", "           #", "           #", "           #",
                      "           #", "          # ", "          # ", "  ##    ##  ", "    ####    "},
          GetSysColor(COLOR_3DHIGHLIGHT));
    Glyph(dc, x, ry, {"", "    ####    ", "  ##    ##  ", "  #         ", " #          ", " #          ",
                      " #          ", " #          ", "  #         ", "", "", ""},
          GetSysColor(COLOR_3DDKSHADOW));
    Glyph(dc, x, ry, {"", "", "", "         #  ", "          # ", "          # ", "          # ", "          # ",
                      "         #  ", "  ##    ##  ", "    ####    ", ""},
          GetSysColor(COLOR_3DLIGHT));
    Glyph(dc, x, ry, {"", "", "    ####    ", "   ######   ", "  ########  ", "  ########  ", "  ########  ",
                      "  ########  ", "   ######   ", "    ####    ", "", ""},
          GetSysColor(inactive || pushed ? COLOR_BTNFACE : COLOR_WINDOW));
    if (checked) {
      Glyph(dc, x, ry, {"", "", "", "", "     ##     ", "    ####    ", "    ####    ", "     ##     "},
            GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    }
    return TRUE;
  }
  return FALSE;
}

BOOL MenuControl(HDC dc, const RECT &r, UINT state) {
  const int colour = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_MENUTEXT;
  switch (state & 0xFF) {
    case DFCS_MENUCHECK:
      CentredGlyph(dc, r, 7, 7, kCheck, false, false, colour);
      return TRUE;
    case DFCS_MENUBULLET:
      CentredGlyph(dc, r, 4, 4, {" ## ", "####", "####", " ## "}, false, false, colour);
      return TRUE;
    case DFCS_MENUARROW:
      CentredGlyph(dc, r, 4, 7, {"#   ", "##  ", "### ", "####", "### ", "##  ", "#   "}, false, false, colour);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

PLAPI BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT flags) {
  if (!hdc || !qrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT r = *qrc;
  const UINT sides = flags & BF_RECT;
  if (flags & BF_MONO) {
    if (edge & BDR_OUTER) {
      Border(hdc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME, sides);
      r = Shrink(r, sides);
    }
    if (edge & BDR_INNER) {
      Border(hdc, r, COLOR_WINDOW, COLOR_WINDOW, sides);
      r = Shrink(r, sides);
    }
  } else if (flags & BF_FLAT) {
    if (edge & BDR_OUTER) {
      Border(hdc, r, COLOR_3DSHADOW, COLOR_3DSHADOW, sides);
      r = Shrink(r, sides);
    }
    if (edge & BDR_INNER) {
      Border(hdc, r, COLOR_3DFACE, COLOR_3DFACE, sides);
      r = Shrink(r, sides);
    }
  } else {
    const bool soft = flags & BF_SOFT;
    if (edge & BDR_RAISEDOUTER) {
      Border(hdc, r, soft ? COLOR_3DHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW, sides);
      r = Shrink(r, sides);
    } else if (edge & BDR_SUNKENOUTER) {
      Border(hdc, r, soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW, COLOR_3DHIGHLIGHT, sides);
      r = Shrink(r, sides);
    }
    if (edge & BDR_RAISEDINNER) {
      Border(hdc, r, soft ? COLOR_3DLIGHT : COLOR_3DHIGHLIGHT, COLOR_3DSHADOW, sides);
      r = Shrink(r, sides);
    } else if (edge & BDR_SUNKENINNER) {
      Border(hdc, r, soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT, sides);
      r = Shrink(r, sides);
    }
  }
  if (flags & BF_MIDDLE) FillSys(hdc, r, COLOR_BTNFACE);
  if (flags & BF_ADJUST) *qrc = r;
  return TRUE;
}

PLAPI BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT lprc, UINT type, UINT state) {
  if (!hdc || !lprc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (type) {
    case DFC_CAPTION: return CaptionControl(hdc, *lprc, state);
    case DFC_SCROLL: return ScrollControl(hdc, *lprc, state);
    case DFC_BUTTON: return ButtonControl(hdc, *lprc, state);
    case DFC_MENU: return MenuControl(hdc, *lprc, state);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
