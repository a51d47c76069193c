/*
 * uidraw.h - the drawing helpers the classic look of user32's frames and
 * controls shares (drawctl.cpp): filling with system colours, one-pixel
 * lines, small glyphs given as pixel rows, text in a rectangle with a
 * control's font.
 *
 * Every helper draws through gdi32 on the DC it is given and leaves the
 * DC's objects as it found them.
 */
#ifndef PL_USER_UIDRAW_H
#define PL_USER_UIDRAW_H

#include <string_view>

#include "user32.h"

namespace pl::user {

/* Fills r with system colour `index` (COLOR_*). */
void FillSys(HDC dc, const RECT &r, int index);
/* Fills r with a colour. */
void FillColour(HDC dc, const RECT &r, COLORREF c);
/* A one-pixel frame of a colour just inside r. */
void FrameColour(HDC dc, const RECT &r, COLORREF c);
/* Pixels of a glyph: rows of characters, '#' drawn in `c`, anything else
 * left alone; (x, y) is the top-left of row 0. */
void Glyph(HDC dc, int x, int y, std::initializer_list<std::string_view> rows, COLORREF c);
/* The font a control draws with: its WM_GETFONT, else the system font. */
HFONT ControlFont(HWND h);
/* Draws text in r with font f (null: the DC's), colour c, DrawText
 * format `fmt`, transparent background. */
void TextIn(HDC dc, HFONT f, const RECT &r, std::u16string_view text, UINT fmt, COLORREF c);
/* The height of one line of font f (tmHeight), measured on the screen DC. */
int FontLineHeight(HFONT f);
/* The width of a text in font f. */
int TextWidth(HFONT f, std::u16string_view text);
/* A control's colours from its parent (msg WM_CTLCOLORxxx, the DC set up
 * by the parent's answer); the default colours and brush when the parent
 * answers none. */
HBRUSH ControlColours(HWND ctl, HDC dc, UINT msg);
/* A control's WM_PAINT: BeginPaint, `paint` over the DC it gives (none:
 * nothing drawn), EndPaint.  Answers 0. */
LRESULT PaintControl(HWND ctl, void (*paint)(HWND, HDC));
/* Notifies a control's parent: WM_COMMAND with the control's id and code. */
void NotifyParent(HWND ctl, WORD code);
/* The control's parent (the window it notifies). */
HWND Owner(HWND ctl);
/* Text drawn as a disabled control draws it: embossed in the 3-D colours. */
void GrayText(HDC dc, HFONT f, const RECT &r, std::u16string_view text, UINT fmt);

}  // namespace pl::user

#endif /* PL_USER_UIDRAW_H */
