/*
 * commctrl.h - the common controls library (comctl32): its version, the
 * up-down control, the trackbar, the progress bar and the tab control,
 * custom draw, image lists and the list view (comctl/listview.h), the
 * tree view (comctl/treeview.h), and
 * property sheets (prsht.h).
 *
 * The controls draw in the classic look and behave the same whatever
 * version DllGetVersion reports (the profile's [Comctl] Version, "6.0"
 * by default).  A programmatic change (UDM_SETPOS, TBM_SETPOS,
 * PBM_SETPOS, TCM_SETCURSEL) sends nothing.  A user's action notifies in
 * Windows' order:
 *   up-down click    WM_NOTIFY UDN_DELTAPOS (nonzero refuses), the new
 *                    position (the buddy's text with UDS_SETBUDDYINT),
 *                    then WM_VSCROLL / WM_HSCROLL SB_THUMBPOSITION with
 *                    the position (also when the range end held it),
 *                    then SB_ENDSCROLL
 *   trackbar key     WM_HSCROLL / WM_VSCROLL TB_LINEUP .. TB_BOTTOM with
 *                    the new position, then TB_ENDTRACK
 *   tab click        WM_NOTIFY TCN_SELCHANGING (nonzero refuses), the
 *                    selection moves, TCN_SELCHANGE
 * A tooltip shows its tool's text when the pointer has rested over the
 * tool for the initial delay (layer clock: the virtual clock in tests):
 * TTN_GETDISPINFOW to the tool's window for a LPSTR_TEXTCALLBACKW text,
 * then TTN_SHOW; it hides after the auto-pop delay or when the pointer
 * leaves the tool, with TTN_POP.
 */
#ifndef PL_COMMCTRL_H
#define PL_COMMCTRL_H

#include "user32.h"

/* ---- the library ---------------------------------------------------------------- */
typedef struct _DllVersionInfo {
  DWORD cbSize;         /* 20                                           */
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;   /* DLLVER_PLATFORM_WINDOWS / _NT                */
} DLLVERSIONINFO;
#ifdef __cplusplus
static_assert(sizeof(DLLVERSIONINFO) == 20, "DLLVERSIONINFO");
#endif
#define DLLVER_PLATFORM_WINDOWS 0x00000001
#define DLLVER_PLATFORM_NT 0x00000002

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize; /* sizeof(INITCOMMONCONTROLSEX)                        */
  DWORD dwICC;  /* ICC_* classes to register                           */
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000

/* The library's version: cbSize must be 20 (E_INVALIDARG otherwise). */
PLAPI HRESULT WINAPI DllGetVersion(DLLVERSIONINFO *pdvi);
/* Register the common control classes (they are registered when the
 * library loads; these answer TRUE). */
PLAPI void WINAPI InitCommonControls(void);
PLAPI BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *picce);

#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

/* ---- notifications --------------------------------------------------------------- */
#define NM_FIRST (0U - 0U)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)

/* ---- up-down ---------------------------------------------------------------------- */
#define UPDOWN_CLASSW u"msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSW
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
#define UDN_FIRST (0U - 721)
#define UDN_DELTAPOS (UDN_FIRST - 1)
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;   /* the position before the step                           */
  int iDelta; /* the step (+1 up, -1 down); the parent may change it    */
} NMUPDOWN, *LPNMUPDOWN;

/* ---- trackbar ---------------------------------------------------------------------- */
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define TRACKBAR_CLASS TRACKBAR_CLASSW
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_NOTICKS 0x0010
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

/* ---- progress bar ------------------------------------------------------------------ */
#define PROGRESS_CLASSW u"msctls_progress32"
#define PROGRESS_CLASS PROGRESS_CLASSW
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBS_MARQUEE 0x08
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETMARQUEE (WM_USER + 10)
typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

/* ---- tab control -------------------------------------------------------------------- */
#define WC_TABCONTROLW u"SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLW
#define TCS_BUTTONS 0x0100
#define TCS_MULTILINE 0x0200
#define TCS_FOCUSNEVER 0x8000
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
typedef struct tagTCITEMW {
  UINT mask;        /* TCIF_*                                           */
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMW, *LPTCITEMW;
typedef TCITEMW TCITEM;
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW
#define TCN_FIRST (0U - 550)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

/* ---- tooltips ------------------------------------------------------------------------ */
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define TOOLTIPS_CLASS TOOLTIPS_CLASSW
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define LPSTR_TEXTCALLBACKW ((LPWSTR)(intptr_t)-1)
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKW
typedef struct tagTOOLINFOW {
  UINT cbSize;     /* sizeof(TOOLINFOW), or the first version's size     */
  UINT uFlags;     /* TTF_*                                               */
  HWND hwnd;       /* the window that holds the tool (told TTN_GETDISPINFOW) */
  UINT_PTR uId;    /* the tool's id, or its window with TTF_IDISHWND      */
  RECT rect;       /* the tool in hwnd's client area (not TTF_IDISHWND)   */
  HINSTANCE hinst; /* where a resource text lives                         */
  LPWSTR lpszText; /* the text, a string resource id, or LPSTR_TEXTCALLBACKW */
  LPARAM lParam;
} TOOLINFOW, *LPTOOLINFOW, TTTOOLINFOW;
typedef TOOLINFOW TOOLINFO;
#ifdef __cplusplus
static_assert(sizeof(TOOLINFOW) == (sizeof(void *) == 8 ? 64 : 44), "TOOLINFOW");
#endif
/* The size before lParam existed. */
#define TTTOOLINFOW_V1_SIZE (sizeof(void *) == 8 ? 56 : 40)
typedef struct tagNMTTDISPINFOW {
  NMHDR hdr;
  LPWSTR lpszText;   /* the text to show (or szText, or a resource id)   */
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
} NMTTDISPINFOW, *LPNMTTDISPINFOW;
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTM_ADDTOOL TTM_ADDTOOLW
#define TTM_DELTOOL TTM_DELTOOLW
#define TTM_UPDATETIPTEXT TTM_UPDATETIPTEXTW
#define TTN_FIRST (0U - 520U)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_GETDISPINFO TTN_GETDISPINFOW
#define TTN_NEEDTEXTW TTN_GETDISPINFOW

#include "comctl/listview.h"
#include "comctl/treeview.h"
#include "prsht.h"

#endif /* PL_COMMCTRL_H */
