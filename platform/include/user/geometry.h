/*
 * user/geometry.h - where windows are: the non-client area (frames,
 * edges, caption, scroll bars) and the client area inside it, mapping
 * between client and screen coordinates, lookups by point, placement,
 * the monitors of the machine profile's display, and the 3-D edges and
 * frame controls the classic look is drawn with.
 *
 * A window's client area is what WM_NCCALCSIZE leaves of its rectangle:
 * DefWindowProc takes off the frame (WS_THICKFRAME: SM_CXFRAME;
 * WS_DLGFRAME, DS_MODALFRAME or WS_EX_DLGMODALFRAME: SM_CXDLGFRAME;
 * WS_BORDER alone: SM_CXBORDER), the caption (WS_CAPTION: SM_CYCAPTION,
 * WS_EX_TOOLWINDOW: SM_CYSMCAPTION), the edges (WS_EX_CLIENTEDGE:
 * SM_CXEDGE, WS_EX_STATICEDGE: SM_CXBORDER) and the scroll bars
 * (WS_VSCROLL, WS_HSCROLL).  A child's position is in its parent's client
 * coordinates.  There is one monitor, the profile's display; its work
 * area is the screen less the task bar the profile describes
 * ([Display] TaskbarHeight, default 0).
 */
#ifndef PL_USER_GEOMETRY_H
#define PL_USER_GEOMETRY_H

#include "../wintypes.h"

/* WM_SETICON / WM_GETICON */
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2
/* WM_SETTINGCHANGE's wParam when the work area changed. */
#define SPI_SETWORKAREA 0x002F

/* ---- mapping ----------------------------------------------------------------------- */
PLAPI BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
PLAPI BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
/* Points from one window's client coordinates to another's (NULL: the
 * screen); answers the offset (LOWORD dx, HIWORD dy). */
PLAPI int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
/* The window rectangle a client rectangle needs for the styles. */
PLAPI BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
PLAPI BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);

/* ---- lookups by point ---------------------------------------------------------------- */
#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004
/* The visible window of this process under a screen point, its deepest
 * child that does not answer HTTRANSPARENT. */
PLAPI HWND WINAPI WindowFromPoint(POINT Point);
/* The child of hWndParent under a point of its client area (the parent
 * itself when no child is there, NULL outside it). */
PLAPI HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);
PLAPI HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);
PLAPI HWND WINAPI RealChildWindowFromPoint(HWND hwndParent, POINT ptParentClientCoords);

/* ---- placement ---------------------------------------------------------------------- */
#define WPF_SETMINPOSITION 0x0001
typedef struct tagWINDOWPLACEMENT {
  UINT length;            /* sizeof(WINDOWPLACEMENT): 44             */
  UINT flags;
  UINT showCmd;           /* SW_*                                    */
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;  /* in the parent's client coordinates      */
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;
#ifdef __cplusplus
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT");
#endif
PLAPI BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT *lpwndpl);
PLAPI BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT *lpwndpl);
PLAPI BOOL WINAPI IsZoomed(HWND hWnd);
PLAPI BOOL WINAPI BringWindowToTop(HWND hWnd);
/* The most recently active window owned by hWnd (hWnd itself when none). */
PLAPI HWND WINAPI GetLastActivePopup(HWND hWnd);

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800
PLAPI BOOL WINAPI RedrawWindow(HWND hWnd, const RECT *lprcUpdate, HRGN hrgnUpdate, UINT flags);
PLAPI BOOL WINAPI InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);

/* ---- monitors ------------------------------------------------------------------------ */
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
typedef struct tagMONITORINFO {
  DWORD cbSize;      /* 40, or 104 for MONITORINFOEX                    */
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;     /* MONITORINFOF_PRIMARY                            */
} MONITORINFO, *LPMONITORINFO;
typedef struct tagMONITORINFOEXW {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  WCHAR szDevice[32]; /* "\\.\DISPLAY1"                                 */
} MONITORINFOEXW, *LPMONITORINFOEXW;
#ifdef __cplusplus
static_assert(sizeof(MONITORINFO) == 40 && sizeof(MONITORINFOEXW) == 104, "MONITORINFO");
#endif
typedef BOOL(CALLBACK *MONITORENUMPROC)(HMONITOR, HDC, LPRECT, LPARAM);
PLAPI HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags);
PLAPI HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
PLAPI HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags);
PLAPI BOOL WINAPI GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
PLAPI BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi);
PLAPI BOOL WINAPI EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);

/* ---- edges and frame controls -------------------------------------------------------- */
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000
/* Classic 3-D edges: each border one pixel of the 3-D colours; BF_MIDDLE
 * fills the inside with COLOR_BTNFACE; BF_ADJUST shrinks the rectangle by
 * what was drawn. */
PLAPI BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);

#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFCS_CAPTIONCLOSE 0x0000
#define DFCS_CAPTIONMIN 0x0001
#define DFCS_CAPTIONMAX 0x0002
#define DFCS_CAPTIONRESTORE 0x0003
#define DFCS_CAPTIONHELP 0x0004
#define DFCS_MENUARROW 0x0000
#define DFCS_MENUCHECK 0x0001
#define DFCS_MENUBULLET 0x0002
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_SCROLLSIZEGRIP 0x0008
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIOIMAGE 0x0001
#define DFCS_BUTTONRADIOMASK 0x0002
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_TRANSPARENT 0x0800
#define DFCS_HOT 0x1000
#define DFCS_ADJUSTRECT 0x2000
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000
/* The classic frame controls: caption buttons, scroll arrows, check
 * boxes, radio buttons and push-button faces. */
PLAPI BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState);

#endif /* PL_USER_GEOMETRY_H */
