/*
 * shell32.h - the shell: ShellExecuteW and OpenAs_RunDLLW, which record
 * what they are asked and start nothing, and the folder browser.
 *
 * The shell never starts a program or contacts a peer, whatever string it
 * is given: an "open" (or the default verb) of an http:// or https://
 * address answers 42, as a started browser would; any verb on a file
 * that exists in the machine root answers 42 too, a missing file
 * SE_ERR_FNF, any other verb on an address SE_ERR_NOASSOC.  Each call is
 * one line of the machine root's shell.log: verb, file, parameters, show
 * command and the answer, separated by tabs.  Under the UI script (tests)
 * an entry of kind "shell" whose caption matches the verb and whose text
 * matches the file answers instead: its button value is the answer.
 */
#ifndef PL_SHELL32_H
#define PL_SHELL32_H

#include <stddef.h>

#include "user32.h"

/* ShellExecute answers at or below 32 are errors. */
#define SE_ERR_FNF 2          /* file not found                         */
#define SE_ERR_NOASSOC 31     /* nothing is associated with the request */

PLAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                     LPCWSTR lpDirectory, INT nShowCmd);

/* OpenAs_RunDLLW: the "open with" chooser as rundll32 runs it; recorded
 * as one shell.log line ("OpenAs_RunDLL", the command line), nothing
 * shown or started. */
PLAPI void WINAPI OpenAs_RunDLLW(HWND hwnd, HINSTANCE hinst, LPCWSTR lpszCmdLine, int nCmdShow);

/* ---- the notification area ------------------------------------------------------ */
/* Shell_NotifyIcon keeps the icons of every process of the machine root
 * in the root (run/tray/), so another process lists and clicks them
 * (pl/tray.h).  cbSize tells the versions apart: the first (a 64-character
 * tip: NOTIFYICONDATAA_V1_SIZE, NOTIFYICONDATAW_V1_SIZE), the second and
 * third (a 128-character tip, state and balloon) and the whole structure;
 * any other size is refused (FALSE, ERROR_INVALID_PARAMETER), as is a
 * window that does not exist.  NIM_ADD of an icon that is there, and
 * NIM_MODIFY or NIM_DELETE of one that is not, answer FALSE.  A click
 * (pl::ClickTrayIcon) posts the icon's callback message to its window:
 * wParam the icon's id, lParam the mouse message (NOTIFYICON_VERSION_4:
 * lParam LOWORD the message, HIWORD the id).  When the taskbar restarts
 * (pl::RestartTaskbar), every icon is gone and the registered message
 * "TaskbarCreated" is posted to every top-level window. */
typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;           /* the version's size (above)                  */
  HWND hWnd;              /* the window told of clicks                   */
  UINT uID;               /* the icon's id within the window             */
  UINT uFlags;            /* NIF_*: which of the fields below count      */
  UINT uCallbackMessage;  /* NIF_MESSAGE                                 */
  HICON hIcon;            /* NIF_ICON                                    */
  WCHAR szTip[128];       /* NIF_TIP (64 characters in the first version) */
  DWORD dwState;          /* NIF_STATE: NIS_*                            */
  DWORD dwStateMask;
  WCHAR szInfo[256];      /* NIF_INFO: a balloon's text                  */
  union {
    UINT uTimeout;
    UINT uVersion;        /* NIM_SETVERSION                              */
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;
typedef struct _NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  CHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  CHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAA, *PNOTIFYICONDATAA;
#define NOTIFYICONDATAA_V1_SIZE (offsetof(NOTIFYICONDATAA, szTip) + 64)
#define NOTIFYICONDATAW_V1_SIZE (offsetof(NOTIFYICONDATAW, szTip) + 64 * sizeof(WCHAR))
#define NOTIFYICONDATAA_V2_SIZE offsetof(NOTIFYICONDATAA, guidItem)
#define NOTIFYICONDATAW_V2_SIZE offsetof(NOTIFYICONDATAW, guidItem)
#define NOTIFYICONDATAA_V3_SIZE offsetof(NOTIFYICONDATAA, hBalloonIcon)
#define NOTIFYICONDATAW_V3_SIZE offsetof(NOTIFYICONDATAW, hBalloonIcon)
#ifdef __cplusplus
static_assert(NOTIFYICONDATAA_V1_SIZE == (sizeof(void *) == 8 ? 104 : 88), "NOTIFYICONDATAA version 1");
static_assert(NOTIFYICONDATAW_V1_SIZE == (sizeof(void *) == 8 ? 168 : 152), "NOTIFYICONDATAW version 1");
static_assert(sizeof(NOTIFYICONDATAW) == (sizeof(void *) == 8 ? 976 : 956), "NOTIFYICONDATAW");
#endif
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIS_HIDDEN 0x00000001
#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4
PLAPI BOOL WINAPI Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
PLAPI BOOL WINAPI Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData);
#define Shell_NotifyIcon Shell_NotifyIconW
typedef NOTIFYICONDATAW NOTIFYICONDATA;

/* ---- the folder browser ---------------------------------------------------- */
typedef struct _SHITEMID {
  USHORT cb;     /* the item's size, cb included                      */
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
typedef const ITEMIDLIST *LPCITEMIDLIST, *PCIDLIST_ABSOLUTE;
typedef LPITEMIDLIST PIDLIST_ABSOLUTE;
typedef int(CALLBACK *BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
typedef struct _browseinfoW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPWSTR pszDisplayName; /* out: the chosen folder's name (MAX_PATH)  */
  LPCWSTR lpszTitle;     /* the text above the tree                   */
  UINT ulFlags;          /* BIF_*                                      */
  BFFCALLBACK lpfn;      /* told BFFM_INITIALIZED                      */
  LPARAM lParam;
  int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2

/* A modal "#32770" browser, answered in tests by the UI script's path (an
 * existing folder; any other answer keeps it open and the script is asked
 * again); NULL when cancelled or with nobody there.  The list is freed
 * with CoTaskMemFree. */
PLAPI PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW lpbi);
/* The folder of a list SHBrowseForFolderW made, into pszPath (MAX_PATH). */
PLAPI BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
#define SHBrowseForFolder SHBrowseForFolderW
#define SHGetPathFromIDList SHGetPathFromIDListW

#endif /* PL_SHELL32_H */
