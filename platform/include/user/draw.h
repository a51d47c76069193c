/*
 * user/draw.h - what user32 draws and answers about drawing: window DCs
 * and painting, DrawText, rectangles, icons and images, system colours,
 * metrics and parameters.
 *
 * A top-level window has one surface (gdi32 keeps it); a child draws
 * into it at its place, limited to what its ancestors show, so a window
 * DC reads back what was painted under it.  A DC reads only its own
 * top-level window's surface, never another program's window: the screen
 * DC (GetDC(NULL)) shows the desktop alone, blank.  A window with
 * WS_BORDER, WS_DLGFRAME or WS_THICKFRAME has a plain one-pixel frame
 * (COLOR_WINDOWFRAME) that DefWindowProc paints at WM_NCPAINT; the
 * client rectangle is the whole window, and client DCs (GetDC,
 * BeginPaint) leave the frame out.  Windows draw whether shown or not.
 */
#ifndef PL_USER_DRAW_H
#define PL_USER_DRAW_H

#include "../gdi32.h"
#include "../wintypes.h"

/* ---- system colours ------------------------------------------------------------ */
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

/* The colours of the standard scheme at 96 dpi (0 for an unknown index). */
PLAPI DWORD WINAPI GetSysColor(int nIndex);
/* A stock brush of that colour (never deleted, DeleteObject is harmless);
 * NULL for an unknown index.  A class brush or FillRect brush of value
 * COLOR_x + 1 stands for it. */
PLAPI HBRUSH WINAPI GetSysColorBrush(int nIndex);

/* ---- window DCs and painting --------------------------------------------------- */

/* A DC on the client area of a window of this process (GetDC) or on the
 * whole window (GetWindowDC); GetDC(NULL) is the screen DC.  Another
 * process's window: NULL with ERROR_ACCESS_DENIED.  Each call makes a new
 * DC that ReleaseDC frees (1; 0 for a DC that is not a window or screen
 * DC). */
PLAPI HDC WINAPI GetDC(HWND hWnd);
PLAPI HDC WINAPI GetWindowDC(HWND hWnd);
PLAPI int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
/* The window of a window DC; NULL for any other DC. */
PLAPI HWND WINAPI WindowFromDC(HDC hDC);

/* ---- rectangles ---------------------------------------------------------------- */
PLAPI BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
PLAPI BOOL WINAPI SetRectEmpty(LPRECT lprc);
PLAPI BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT *lprcSrc);
PLAPI BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
PLAPI BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
/* FALSE (and an empty result) when the rectangles do not overlap. */
PLAPI BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT *lprcSrc1, const RECT *lprcSrc2);
PLAPI BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT *lprcSrc1, const RECT *lprcSrc2);
PLAPI BOOL WINAPI IsRectEmpty(const RECT *lprc);
PLAPI BOOL WINAPI EqualRect(const RECT *lprc1, const RECT *lprc2);
PLAPI BOOL WINAPI PtInRect(const RECT *lprc, POINT pt);

/* Fills without the right and bottom edges; hbr may be COLOR_x + 1. */
PLAPI int WINAPI FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr);
/* A one-pixel frame inside the rectangle with the brush. */
PLAPI int WINAPI FrameRect(HDC hDC, const RECT *lprc, HBRUSH hbr);
PLAPI BOOL WINAPI InvertRect(HDC hDC, const RECT *lprc);
/* A dotted frame drawn by inverting every other pixel: drawing it twice
 * restores what was there. */
PLAPI BOOL WINAPI DrawFocusRect(HDC hDC, const RECT *lprc);

/* ---- text ------------------------------------------------------------------------ */
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

/* Formatted text in a rectangle with the DC's font, colours and
 * background mode.  Lines end at CR, LF or CR LF unless DT_SINGLELINE;
 * DT_WORDBREAK also breaks after spaces and between Japanese characters
 * (never before closing punctuation or small kana, never after opening
 * brackets); a word longer than the line stays whole.  '&' underlines
 * the next character ("&&" is '&') unless DT_NOPREFIX (DT_HIDEPREFIX:
 * no underline).  DT_END_ELLIPSIS, DT_WORD_ELLIPSIS and DT_PATH_ELLIPSIS
 * end a line that does not fit with "..." (the string is not modified).
 * DT_EXPANDTABS: tab stops every 8 average character widths (DT_TABSTOP:
 * the count in bits 8-15).  DT_CALCRECT draws nothing and sets the
 * rectangle's right edge to the widest line and its bottom to the last
 * line.  DT_VCENTER and DT_BOTTOM apply to DT_SINGLELINE.  Answers the
 * text's height (with DT_VCENTER or DT_BOTTOM: from the rectangle's top
 * to the text's bottom); 0 with ERROR_INVALID_PARAMETER for a null DC,
 * text or rectangle. */
PLAPI int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
PLAPI int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);

/* ---- icons and images ---------------------------------------------------------- */
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_VGACOLOR 0x00000080
#define LR_LOADMAP3DCOLORS 0x00001000
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_SHIELD MAKEINTRESOURCEW(32518)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

/* An image of a module's resources (RT_BITMAP, RT_GROUP_ICON), of a .bmp
 * or .ico file (LR_LOADFROMFILE, lpszName a path), or a system icon
 * (hInst NULL, IDI_*).  Icons come at cx x cy (0: the entry nearest the
 * system icon size at its own size; LR_DEFAULTSIZE: SM_CXICON x
 * SM_CYICON): the entry of the group nearest that size, stretched when
 * it differs.  Bitmaps are device bitmaps of the display's format
 * (LR_MONOCHROME: monochrome), stretched to cx x cy when given
 * (LR_CREATEDIBSECTION gives the same: there are no DIB sections).  Every
 * header is checked and every read bounded by the resource's or the
 * file's size: NULL with ERROR_INVALID_PARAMETER for a bad or short one.
 * LR_SHARED answers the same handle for the same resource and size,
 * never freed.  Cursors (IMAGE_CURSOR): as LoadCursor (user/input.h). */
PLAPI HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR lpszName, UINT uType, int cx, int cy, UINT fuLoad);
PLAPI HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR lpszName, UINT uType, int cx, int cy, UINT fuLoad);
/* LoadImage of a shared icon at SM_CXICON x SM_CYICON. */
PLAPI HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
PLAPI HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
/* LoadImage of a bitmap resource at its own size. */
PLAPI HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
PLAPI HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
/* Draws an icon: its mask with SRCAND, then its image with SRCINVERT
 * (DI_MASK, DI_IMAGE alone: that part with SRCCOPY), stretched to cx x cy
 * (0: the icon's size, or SM_CXICON with DI_DEFAULTSIZE).  DrawIcon is
 * DrawIconEx with DI_NORMAL | DI_DEFAULTSIZE. */
PLAPI BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                             UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);
PLAPI BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);

/* ---- metrics and parameters ---------------------------------------------------- */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXSMSIZE 52
#define SM_CYSMSIZE 53
#define SM_CXMENUSIZE 54
#define SM_CYMENUSIZE 55
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_CXFOCUSBORDER 83
#define SM_CYFOCUSBORDER 84
#define SM_REMOTESESSION 0x1000

/* The standard scheme's sizes at 96 dpi (the screen from the profile's
 * display, one monitor); 0 for an index not listed above. */
PLAPI int WINAPI GetSystemMetrics(int nIndex);

typedef struct tagNONCLIENTMETRICSW {
  UINT cbSize;             /* sizeof(NONCLIENTMETRICSW): 500            */
  int iBorderWidth;        /* sizing border                             */
  int iScrollWidth;        /* vertical scroll bar                       */
  int iScrollHeight;       /* horizontal scroll bar                     */
  int iCaptionWidth;       /* caption button                            */
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;  /* bold user-interface font                  */
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;     /* the user-interface font                   */
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
} NONCLIENTMETRICSW, *PNONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;
#ifdef __cplusplus
static_assert(sizeof(NONCLIENTMETRICSW) == 500, "NONCLIENTMETRICSW");
#endif

#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_SETNONCLIENTMETRICS 0x002A
#define SPI_GETWORKAREA 0x0030
#define SPI_GETFOREGROUNDLOCKTIMEOUT 0x2000
#define SPI_SETFOREGROUNDLOCKTIMEOUT 0x2001
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002

/* SPI_GETNONCLIENTMETRICS (uiParam and cbSize 500, or 504 with a padded
 * border width of 0 after it), SPI_GETICONTITLELOGFONT (a LOGFONTW),
 * SPI_GETWORKAREA (the screen: no task bar), SPI_GET/SETFOREGROUNDLOCKTIMEOUT
 * (kept by the process; the value travels in pvParam for SET).  Fonts
 * are the profile's user-interface font (pl/gdi.h).  Any other action,
 * SPI_SETNONCLIENTMETRICS included, or a wrong size: FALSE with
 * ERROR_INVALID_PARAMETER. */
PLAPI BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

#endif /* PL_USER_DRAW_H */
