/*
 * user32.h - the window manager of the platform layer: window classes,
 * windows, per-thread message queues, sent and posted messages, timers,
 * atoms, window stations; painting, window DCs, text, icons and system
 * metrics (user/draw.h); the standard controls (user/controls.h), dialogs
 * (user/dialog.h), input, hooks and cursors (user/input.h), the
 * non-client area, coordinates and monitors (user/geometry.h), menus and
 * accelerators (user/menu.h), message boxes (user/msgbox.h).
 *
 * Every top-level window is visible to FindWindow and EnumWindows of every
 * process of the same machine root and desktop; messages to another
 * process's window travel through that process's message listener
 * (docs/ARCHITECTURE.md, "Windows and messages").  Texts are UTF-16
 * inside; the A functions convert through the ANSI code page.
 */
#ifndef PL_USER32_H
#define PL_USER32_H

#include "wintypes.h"
#include "user/msgbox.h"
#include "user/draw.h"
#include "user/controls.h"

/* ---- callbacks ---------------------------------------------------------- */
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK *WNDENUMPROC)(HWND, LPARAM);
typedef void(CALLBACK *SENDASYNCPROC)(HWND, UINT, ULONG_PTR, LRESULT);

/* ---- structures --------------------------------------------------------- */
/* The fields of a window class, in either width of its two texts (STR is
 * LPCSTR or LPCWSTR): the A and W structures differ in nothing else. */
#define PL_WNDCLASS_FIELDS(STR)                                                   \
  UINT style;             /* CS_* bits                                   */     \
  WNDPROC lpfnWndProc;    /* window procedure                            */     \
  int cbClsExtra;         /* extra bytes of the class (0..40)            */     \
  int cbWndExtra;         /* extra bytes of each window (0..40)          */     \
  HINSTANCE hInstance;    /* module that registers the class             */     \
  HICON hIcon;            /* kept as state                               */     \
  HCURSOR hCursor;        /* kept as state                               */     \
  HBRUSH hbrBackground;   /* kept as state                               */     \
  STR lpszMenuName;       /* kept as state                               */     \
  STR lpszClassName;      /* name or MAKEINTATOM                         */
typedef struct tagWNDCLASSA {
  PL_WNDCLASS_FIELDS(LPCSTR)
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;
typedef struct tagWNDCLASSW {
  PL_WNDCLASS_FIELDS(LPCWSTR)
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;
typedef struct tagWNDCLASSEXA {
  UINT cbSize; /* sizeof(WNDCLASSEXA)                                    */
  PL_WNDCLASS_FIELDS(LPCSTR)
  HICON hIconSm; /* kept as state                                        */
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;
typedef struct tagWNDCLASSEXW {
  UINT cbSize; /* sizeof(WNDCLASSEXW)                                    */
  PL_WNDCLASS_FIELDS(LPCWSTR)
  HICON hIconSm; /* kept as state                                        */
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;
#undef PL_WNDCLASS_FIELDS

typedef struct tagMSG {
  HWND hwnd;     /* target window, NULL for a thread message            */
  UINT message;  /* message number                                       */
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;    /* GetTickCount when posted                             */
  POINT pt;      /* cursor position (always 0,0: no pointer here)        */
} MSG, *PMSG, *LPMSG;

typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams; /* last argument of CreateWindowEx              */
  HINSTANCE hInstance;
  HMENU hMenu;           /* menu, or the child's identifier              */
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

/* WM_COPYDATA: the receiver gets its own copy of cbData bytes. */
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData; /* a value of the sender's choosing                 */
  DWORD cbData;     /* bytes at lpData                                  */
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags; /* SWP_* */
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagPAINTSTRUCT {
  HDC hdc;        /* client DC limited to rcPaint (user/draw.h)          */
  BOOL fErase;    /* the background still needs erasing                  */
  RECT rcPaint;   /* the invalid rectangle                               */
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

#ifdef __cplusplus
static_assert(sizeof(WNDCLASSW) == (sizeof(void *) == 8 ? 72 : 40), "WNDCLASS");
static_assert(sizeof(WNDCLASSEXW) == (sizeof(void *) == 8 ? 80 : 48), "WNDCLASSEX");
static_assert(sizeof(MSG) == (sizeof(void *) == 8 ? 48 : 28), "MSG");
static_assert(sizeof(CREATESTRUCTW) == (sizeof(void *) == 8 ? 80 : 48), "CREATESTRUCT");
static_assert(sizeof(COPYDATASTRUCT) == (sizeof(void *) == 8 ? 24 : 12), "COPYDATASTRUCT");
static_assert(sizeof(WINDOWPOS) == (sizeof(void *) == 8 ? 40 : 28), "WINDOWPOS");
static_assert(sizeof(PAINTSTRUCT) == (sizeof(void *) == 8 ? 72 : 64), "PAINTSTRUCT");
#endif

/* ---- special windows ---------------------------------------------------- */
#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define CW_USEDEFAULT ((int)0x80000000)
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

/* ---- messages ----------------------------------------------------------- */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_WININICHANGE 0x001A
#define WM_SETTINGCHANGE WM_WININICHANGE
#define WM_DEVMODECHANGE 0x001B
#define WM_ACTIVATEAPP 0x001C
#define WM_TIMECHANGE 0x001E
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_NOTIFYFORMAT 0x0055
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_PARENTNOTIFY 0x0210
#define WM_POWERBROADCAST 0x0218
#define WM_DEVICECHANGE 0x0219
#define WM_USER 0x0400
#define WM_APP 0x8000

#define SC_CLOSE 0xF060
#define NFR_ANSI 1
#define NFR_UNICODE 2
#define MA_ACTIVATE 1

/* ---- class styles and indexes ------------------------------------------- */
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCLP_HICONSM (-34)

/* ---- window styles and indexes ------------------------------------------ */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_POPUPWINDOW 0x80880000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOINHERITLAYOUT 0x00100000L
#define WS_EX_LAYOUTRTL 0x00400000L
#define WS_EX_NOACTIVATE 0x08000000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
#define WS_EX_PALETTEWINDOW (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)
#define WS_CHILDWINDOW WS_CHILD
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_USERDATA GWLP_USERDATA

/* GetWindow, GetAncestor */
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

/* ShowWindow, SetWindowPos */
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

/* ---- queues ------------------------------------------------------------- */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define PM_QS_INPUT (QS_INPUT << 16)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_PAINT (QS_PAINT << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008
#define SMTO_ERRORONEXIT 0x0020
#define ISMEX_NOSEND 0x00000000
#define ISMEX_SEND 0x00000001
#define ISMEX_NOTIFY 0x00000002
#define ISMEX_CALLBACK 0x00000004
#define ISMEX_REPLIED 0x00000008

/* ---- window stations and desktops ---------------------------------------- */
#define UOI_FLAGS 1
#define UOI_NAME 2
#define UOI_TYPE 3
#define DESKTOP_READOBJECTS 0x0001L
#define DESKTOP_CREATEWINDOW 0x0002L
#define DESKTOP_ENUMERATE 0x0040L
#define DESKTOP_WRITEOBJECTS 0x0080L
#define DESKTOP_SWITCHDESKTOP 0x0100L

/* ======================================================================== */
/* Classes.  A class belongs to its process; the name is compared without
 * case; RegisterClass answers the class atom (shared with every process of
 * the root), 0 with ERROR_CLASS_ALREADY_EXISTS for a name the module has
 * registered already or ERROR_INVALID_PARAMETER for bad extra-byte counts
 * (negative or above 40) or a missing procedure. */
PLAPI ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass);
PLAPI ATOM WINAPI RegisterClassW(const WNDCLASSW *lpWndClass);
PLAPI ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *lpwcx);
PLAPI ATOM WINAPI RegisterClassExW(const WNDCLASSEXW *lpwcx);
/* FALSE + ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while a
 * window of the class lives. */
PLAPI BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
PLAPI BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
/* The registration as given (names point into the layer's own copy). */
PLAPI BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
PLAPI BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
PLAPI BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx);
PLAPI BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx);
/* Class name of any window of the root (another process's too); the
 * count of characters copied, 0 on error. */
PLAPI int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
PLAPI int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
/* Class values (GCL*_ indexes) and class extra bytes (index >= 0). */
PLAPI ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex);
PLAPI ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex);
PLAPI ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
PLAPI ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
PLAPI WORD WINAPI GetClassWord(HWND hWnd, int nIndex);

/* Windows.  CreateWindowEx sends WM_NCCREATE and WM_CREATE (a FALSE or -1
 * answer destroys the window and answers NULL); WS_CHILD needs a parent
 * (ERROR_TLW_WITH_WSCHILD); HWND_MESSAGE as parent makes a message-only
 * window that no enumeration shows.  The parent must be a window of this
 * process. */
PLAPI HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                                  int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                  HINSTANCE hInstance, LPVOID lpParam);
PLAPI HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                  int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                  HINSTANCE hInstance, LPVOID lpParam);
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, l)
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, l)
/* Destroys owned windows, then sends WM_DESTROY to the window and then to
 * its children (parents first), WM_NCDESTROY to the children and then the
 * window (children first).  Only the creating thread may destroy a window
 * (ERROR_ACCESS_DENIED). */
PLAPI BOOL WINAPI DestroyWindow(HWND hWnd);
/* True for a live window of any process of the root and desktop. */
PLAPI BOOL WINAPI IsWindow(HWND hWnd);
PLAPI BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
PLAPI HWND WINAPI GetParent(HWND hWnd);
PLAPI HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
PLAPI HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
PLAPI HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
PLAPI HWND WINAPI GetDesktopWindow(void);
PLAPI HWND WINAPI GetTopWindow(HWND hWnd);
/* Top-level windows of every process of the desktop, newest first; the
 * callback may create or destroy windows. */
PLAPI BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
PLAPI BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
PLAPI BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
/* By class (name or atom) and/or title, without case; NULL matches any.
 * FindWindowEx with a parent searches its children after hWndChildAfter;
 * with HWND_MESSAGE, the message-only windows. */
PLAPI HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
PLAPI HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
PLAPI HWND WINAPI FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow);
PLAPI HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
/* Texts: of this process's windows through WM_SETTEXT / WM_GETTEXT; of
 * another process's window the title it published. */
PLAPI BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
PLAPI BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
PLAPI int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
PLAPI int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
PLAPI int WINAPI GetWindowTextLengthA(HWND hWnd);
PLAPI int WINAPI GetWindowTextLengthW(HWND hWnd);
/* Window values (GWL*_ indexes) and window extra bytes (index >= 0);
 * ERROR_INVALID_INDEX beyond the extra bytes; setting GWLP_WNDPROC
 * subclasses (the old procedure is answered for CallWindowProc). Another
 * process's window answers 0 with ERROR_ACCESS_DENIED on set. */
PLAPI LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
PLAPI LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
PLAPI LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
PLAPI LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
PLAPI LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
PLAPI LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
PLAPI LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
PLAPI LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
/* Properties: names compared without case, or atoms. */
PLAPI BOOL WINAPI SetPropA(HWND hWnd, LPCSTR lpString, HANDLE hData);
PLAPI BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
PLAPI HANDLE WINAPI GetPropA(HWND hWnd, LPCSTR lpString);
PLAPI HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString);
PLAPI HANDLE WINAPI RemovePropA(HWND hWnd, LPCSTR lpString);
PLAPI HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString);
/* Creating thread and process of any window of the root. */
PLAPI DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
/* State only: visibility, enabling, rectangles, focus, activation. */
PLAPI BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
PLAPI BOOL WINAPI IsWindowVisible(HWND hWnd);
PLAPI BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
PLAPI BOOL WINAPI IsWindowEnabled(HWND hWnd);
PLAPI BOOL WINAPI IsIconic(HWND hWnd);
PLAPI BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
PLAPI BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
PLAPI BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
PLAPI BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
PLAPI HWND WINAPI SetFocus(HWND hWnd);
PLAPI HWND WINAPI GetFocus(void);
PLAPI BOOL WINAPI SetForegroundWindow(HWND hWnd);
PLAPI HWND WINAPI GetForegroundWindow(void);
PLAPI HWND WINAPI SetActiveWindow(HWND hWnd);
PLAPI HWND WINAPI GetActiveWindow(void);
/* Painting: WM_PAINT is generated while a window is invalid.  BeginPaint
 * validates, sends WM_NCPAINT to a framed window and WM_ERASEBKGND (wParam
 * the DC) when the invalidation asked to erase, and answers a client DC
 * limited to the update rectangle that EndPaint frees. */
PLAPI BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase);
PLAPI BOOL WINAPI ValidateRect(HWND hWnd, const RECT *lpRect);
PLAPI BOOL WINAPI UpdateWindow(HWND hWnd);
PLAPI BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
PLAPI HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
PLAPI BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint);
/* Default handling: WM_NCCREATE sets the title, WM_SETTEXT / WM_GETTEXT /
 * WM_GETTEXTLENGTH, WM_CLOSE destroys, WM_SYSCOMMAND SC_CLOSE closes,
 * WM_PAINT validates, WM_QUERYENDSESSION answers TRUE, WM_NOTIFYFORMAT the
 * window's character set, WM_ERASEBKGND fills the client area with the
 * class brush (1; 0 without one), WM_NCPAINT paints the plain frame;
 * anything else 0. */
PLAPI LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI BOOL WINAPI IsWindowUnicode(HWND hWnd);

/* Messages.  SendMessage to a window of this thread calls its procedure;
 * of another thread it queues the message and waits, serving messages
 * sent to the waiting thread meanwhile; of another process it goes
 * through that process's listener.  Pointer-carrying system messages other
 * than WM_COPYDATA, WM_SETTEXT, WM_GETTEXT and WM_SETTINGCHANGE are refused
 * across processes (ERROR_INVALID_PARAMETER); posting any of them is
 * refused everywhere (ERROR_MESSAGE_SYNC_ONLY). */
PLAPI LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/* 0 with ERROR_TIMEOUT when the answer does not come within uTimeout ms
 * of the layer clock; SMTO_ABORTIFHUNG gives up at once on a thread that
 * has not looked at its queue for 5 seconds. */
PLAPI LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                         UINT uTimeout, PDWORD_PTR lpdwResult);
PLAPI LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                         UINT uTimeout, PDWORD_PTR lpdwResult);
/* Sends without waiting for the answer (a window of this thread: at once). */
PLAPI BOOL WINAPI SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/* HWND_BROADCAST reaches every top-level window of the desktop; NULL posts
 * a thread message to the calling thread. */
PLAPI BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
/* ERROR_INVALID_THREAD_ID for a thread without a message queue. */
PLAPI BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
/* WM_QUIT comes once the posted messages before it are taken. */
PLAPI void WINAPI PostQuitMessage(int nExitCode);
/* Serves sent messages, then answers the first posted message that passes
 * the filter (hWnd: that window and its children, (HWND)-1 thread
 * messages only; wMsgFilterMin..Max), WM_QUIT, WM_PAINT, WM_TIMER in that
 * order.  GetMessage answers 0 for WM_QUIT, -1 for a bad window. */
PLAPI BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
PLAPI BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
PLAPI BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
PLAPI BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
/* Calls the procedure of msg->hwnd (a window of this thread); a WM_TIMER
 * with a TIMERPROC calls it, when it is a timer procedure of this thread. */
PLAPI LRESULT WINAPI DispatchMessageA(const MSG *lpMsg);
PLAPI LRESULT WINAPI DispatchMessageW(const MSG *lpMsg);
/* Waits until new input arrives in the queue. */
PLAPI BOOL WINAPI WaitMessage(void);
PLAPI BOOL WINAPI InSendMessage(void);
PLAPI DWORD WINAPI InSendMessageEx(LPVOID lpReserved);
PLAPI BOOL WINAPI ReplyMessage(LRESULT lResult);
/* HIWORD: kinds of messages in the queue; LOWORD: kinds added since the
 * last GetQueueStatus / GetMessage / PeekMessage. */
PLAPI DWORD WINAPI GetQueueStatus(UINT flags);
PLAPI LONG WINAPI GetMessageTime(void);
PLAPI LPARAM WINAPI GetMessageExtraInfo(void);
/* Waits on kernel objects and the queue together: WAIT_OBJECT_0 + i for
 * object i, WAIT_OBJECT_0 + nCount for input (dwWakeMask kinds), or
 * WAIT_TIMEOUT on the layer clock. */
PLAPI DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE *pHandles, BOOL fWaitAll,
                                             DWORD dwMilliseconds, DWORD dwWakeMask);
PLAPI DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE *pHandles, DWORD dwMilliseconds,
                                               DWORD dwWakeMask, DWORD dwFlags);

/* Registered messages: 0xC000..0xFFFF, the same number for a name in every
 * process of the root; 0 with ERROR_INVALID_PARAMETER for an empty name. */
PLAPI UINT WINAPI RegisterWindowMessageA(LPCSTR lpString);
PLAPI UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);

/* Timers on the layer clock.  hWnd NULL: a thread timer whose id is
 * chosen and answered.  A timer fires one WM_TIMER at a time however many
 * periods pass while one is pending. */
PLAPI UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
PLAPI BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

/* Global atoms, shared by every process of the root: names of 1..255
 * characters compared without case, or "#nnnn" / MAKEINTATOM integer atoms
 * (1..0xBFFF) answered as they are.  Counted: the last GlobalDeleteAtom of
 * a string atom frees it. */
PLAPI ATOM WINAPI GlobalAddAtomA(LPCSTR lpString);
PLAPI ATOM WINAPI GlobalAddAtomW(LPCWSTR lpString);
PLAPI ATOM WINAPI GlobalFindAtomA(LPCSTR lpString);
PLAPI ATOM WINAPI GlobalFindAtomW(LPCWSTR lpString);
PLAPI UINT WINAPI GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize);
PLAPI UINT WINAPI GlobalGetAtomNameW(ATOM nAtom, LPWSTR lpBuffer, int nSize);
PLAPI ATOM WINAPI GlobalDeleteAtom(ATOM nAtom);

/* Window stations and desktops: "WinSta0" and "Default" for interactive
 * processes, "Service-0x0-3e7$" for a service. */
PLAPI HWINSTA WINAPI GetProcessWindowStation(void);
PLAPI HDESK WINAPI GetThreadDesktop(DWORD dwThreadId);
PLAPI HDESK WINAPI OpenInputDesktop(DWORD dwFlags, BOOL fInherit, ACCESS_MASK dwDesiredAccess);
PLAPI BOOL WINAPI CloseDesktop(HDESK hDesktop);
PLAPI BOOL WINAPI GetUserObjectInformationA(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength,
                                            LPDWORD lpnLengthNeeded);
PLAPI BOOL WINAPI GetUserObjectInformationW(HANDLE hObj, int nIndex, PVOID pvInfo, DWORD nLength,
                                            LPDWORD lpnLengthNeeded);

/* The parts of user32 declared in their own headers (they use MSG). */
#include "user/dialog.h"
#include "user/input.h"
#include "user/geometry.h"
#include "user/menu.h"

#endif /* PL_USER32_H */
