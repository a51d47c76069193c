/*
 * user/input.h - input of user32: keys and the pointer (simulated: there
 * is no keyboard or mouse), the keyboard focus and the capture, hooks,
 * cursors, and help requests.
 *
 * SendInput (and the layer's test calls in pl/input.h) turn simulated
 * input into Windows' messages, posted to the thread that owns the
 * target: keys go to the focus window of the foreground window's thread
 * (the calling thread's focus when there is no foreground window);
 * pointer messages go to the capture window, else to the window under
 * the point, with WM_SETCURSOR sent first (DefWindowProc sets the class
 * cursor in the client area).  TranslateMessage makes WM_CHAR of key
 * presses; an F1 press (no Ctrl or Alt) is followed by WM_KEYF1, which
 * DefWindowProc turns into WM_HELP to the focus (passed up to the
 * parents), a right-button release into WM_CONTEXTMENU, and
 * TrackMouseEvent(TME_LEAVE) gives WM_MOUSELEAVE when the pointer leaves.
 * Hooks: WH_MSGFILTER and WH_SYSMSGFILTER (CallMsgFilter, which the
 * modal loops and IsDialogMessage call first) and WH_GETMESSAGE, of this
 * process; other kinds are refused.
 */
#ifndef PL_USER_INPUT_H
#define PL_USER_INPUT_H

#include "../wintypes.h"

/* ---- virtual keys ---------------------------------------------------------------- */
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

/* ---- messages ---------------------------------------------------------------------- */
#define WM_KEYFIRST 0x0100
#define WM_KEYLAST 0x0109
#define WM_MOUSEFIRST 0x0200
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_CAPTURECHANGED 0x0215
#define WM_KEYF1 0x004D
#define WM_SYSCOLORCHANGE 0x0015
#define WM_DISPLAYCHANGE 0x007E
#define WM_INPUTLANGCHANGE 0x0051
#define WHEEL_DELTA 120

/* WM_MOUSEMOVE / WM_xBUTTONxxx wParam. */
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

/* WM_NCHITTEST answers. */
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20
#define HTHELP 21

/* WM_ACTIVATE */
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

/* ---- SendInput ------------------------------------------------------------------------ */
#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2
#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_UNICODE 0x0004
#define KEYEVENTF_SCANCODE 0x0008
#define MOUSEEVENTF_MOVE 0x0001
#define MOUSEEVENTF_LEFTDOWN 0x0002
#define MOUSEEVENTF_LEFTUP 0x0004
#define MOUSEEVENTF_RIGHTDOWN 0x0008
#define MOUSEEVENTF_RIGHTUP 0x0010
#define MOUSEEVENTF_MIDDLEDOWN 0x0020
#define MOUSEEVENTF_MIDDLEUP 0x0040
#define MOUSEEVENTF_WHEEL 0x0800
#define MOUSEEVENTF_ABSOLUTE 0x8000

typedef struct tagMOUSEINPUT {
  LONG dx;            /* MOUSEEVENTF_ABSOLUTE: 0..65535 across the screen */
  LONG dy;
  DWORD mouseData;    /* wheel delta                                    */
  DWORD dwFlags;      /* MOUSEEVENTF_*                                  */
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MOUSEINPUT;
typedef struct tagKEYBDINPUT {
  WORD wVk;           /* VK_*; 0 with KEYEVENTF_UNICODE                 */
  WORD wScan;         /* the character with KEYEVENTF_UNICODE           */
  DWORD dwFlags;      /* KEYEVENTF_*                                    */
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KEYBDINPUT;
typedef struct tagHARDWAREINPUT {
  DWORD uMsg;
  WORD wParamL;
  WORD wParamH;
} HARDWAREINPUT;
typedef struct tagINPUT {
  DWORD type; /* INPUT_* */
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
    HARDWAREINPUT hi;
  };
} INPUT, *PINPUT, *LPINPUT;
#ifdef __cplusplus
static_assert(sizeof(INPUT) == (sizeof(void *) == 8 ? 40 : 28), "INPUT");
#endif

/* Answers the number of events entered. */
PLAPI UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize);
PLAPI void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
PLAPI void WINAPI mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD dwData, ULONG_PTR dwExtraInfo);
/* High bit: held down; low bit (GetKeyState): toggled. */
PLAPI SHORT WINAPI GetKeyState(int nVirtKey);
PLAPI SHORT WINAPI GetAsyncKeyState(int vKey);
PLAPI BOOL WINAPI GetKeyboardState(PBYTE lpKeyState);
PLAPI UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType);
PLAPI BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
PLAPI BOOL WINAPI SetCursorPos(int X, int Y);
PLAPI DWORD WINAPI GetMessagePos(void);
PLAPI HWND WINAPI SetCapture(HWND hWnd);
PLAPI BOOL WINAPI ReleaseCapture(void);
PLAPI HWND WINAPI GetCapture(void);
PLAPI UINT WINAPI GetDoubleClickTime(void);
PLAPI BOOL WINAPI MessageBeep(UINT uType);
/* The character messages of a key press (WM_CHAR, WM_SYSCHAR), posted
 * before the next message; TRUE when one was made. */
PLAPI BOOL WINAPI TranslateMessage(const MSG *lpMsg);

#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF
typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;      /* sizeof(TRACKMOUSEEVENT)                         */
  DWORD dwFlags;     /* TME_*                                           */
  HWND hwndTrack;
  DWORD dwHoverTime; /* ms                                              */
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;
PLAPI BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);

/* ---- cursors ------------------------------------------------------------------------ */
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

/* A system cursor (hInstance NULL, IDC_*: NULL with
 * ERROR_RESOURCE_NAME_NOT_FOUND for one the machine lacks) or a cursor
 * resource of a module (RT_GROUP_CURSOR), shared: never freed. */
PLAPI HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
PLAPI HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
/* Sets the cursor shown (state only; NULL hides it); answers the old. */
PLAPI HCURSOR WINAPI SetCursor(HCURSOR hCursor);
PLAPI HCURSOR WINAPI GetCursor(void);
PLAPI int WINAPI ShowCursor(BOOL bShow);
PLAPI BOOL WINAPI DestroyCursor(HCURSOR hCursor);

/* ---- hooks ---------------------------------------------------------------------------- */
#define WH_MSGFILTER (-1)
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_SYSMSGFILTER 6
#define WH_MOUSE 7
#define WH_CALLWNDPROCRET 12
#define HC_ACTION 0
#define HC_NOREMOVE 3
#define HCBT_MOVESIZE 0
#define HCBT_MINMAX 1
#define HCBT_QS 2
#define HCBT_CREATEWND 3
#define HCBT_DESTROYWND 4
#define HCBT_ACTIVATE 5
#define HCBT_SETFOCUS 9

typedef LRESULT(CALLBACK *HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT, *LPCWPSTRUCT;
typedef struct tagCBTACTIVATESTRUCT {
  BOOL fMouse;
  HWND hWndActive;
} CBTACTIVATESTRUCT, *LPCBTACTIVATESTRUCT;
struct tagCREATESTRUCTW;
typedef struct tagCBT_CREATEWNDW {
  struct tagCREATESTRUCTW *lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;

/* A hook of this process: dwThreadId 0 hooks every thread of the
 * process, else that thread only (hMod is not needed: no hook reaches
 * another process).  NULL with ERROR_INVALID_HOOK_FILTER for a kind other
 * than WH_MSGFILTER, WH_SYSMSGFILTER and WH_GETMESSAGE,
 * ERROR_INVALID_FILTER_PROC for a null procedure. */
PLAPI HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
PLAPI HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
PLAPI BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
PLAPI LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
/* Runs the WH_SYSMSGFILTER and WH_MSGFILTER hooks of the thread with
 * nCode; TRUE when one of them took the message. */
PLAPI BOOL WINAPI CallMsgFilterW(LPMSG lpMsg, int nCode);
PLAPI BOOL WINAPI CallMsgFilterA(LPMSG lpMsg, int nCode);
#define CallMsgFilter CallMsgFilterW

/* ---- help ------------------------------------------------------------------------------ */
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
typedef struct tagHELPINFO {
  UINT cbSize;          /* sizeof(HELPINFO)                             */
  int iContextType;     /* HELPINFO_WINDOW or HELPINFO_MENUITEM         */
  int iCtrlId;          /* the control's identifier                     */
  HANDLE hItemHandle;   /* the control's window                         */
  DWORD_PTR dwContextId; /* SetWindowContextHelpId's value              */
  POINT MousePos;       /* the pointer, screen coordinates              */
} HELPINFO, *LPHELPINFO;
#ifdef __cplusplus
static_assert(sizeof(HELPINFO) == (sizeof(void *) == 8 ? 40 : 28), "HELPINFO");
#endif
PLAPI BOOL WINAPI SetWindowContextHelpId(HWND hwnd, DWORD dwContextHelpId);
PLAPI DWORD WINAPI GetWindowContextHelpId(HWND hwnd);

/* WinHelp: recorded in the machine root's help.log (command, file and
 * data), nothing is shown; TRUE. */
#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L
#define HELP_HELPONHELP 0x0004L
#define HELP_SETINDEX 0x0005L
#define HELP_CONTEXTPOPUP 0x0008L
#define HELP_FORCEFILE 0x0009L
#define HELP_CONTEXTMENU 0x000aL
#define HELP_FINDER 0x000bL
#define HELP_WM_HELP 0x000cL
#define HELP_KEY 0x0101L
PLAPI BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
PLAPI BOOL WINAPI WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);

#endif /* PL_USER_INPUT_H */
