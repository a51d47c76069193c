/*
 * msgbox.h - message boxes of the window manager.
 *
 * No box is drawn: a process's message boxes go to a box hook when one is
 * installed (tests script the answers), and fail where no desktop can
 * show them.
 */
#ifndef PL_USER_MSGBOX_H
#define PL_USER_MSGBOX_H

#include "../wintypes.h"

/* Buttons (low 4 bits of the style). */
#define MB_OK 0x00000000L          /* OK                         */
#define MB_OKCANCEL 0x00000001L    /* OK and Cancel              */
#define MB_YESNOCANCEL 0x00000003L /* Yes, No and Cancel         */
#define MB_YESNO 0x00000004L       /* Yes and No                 */
/* Icons. */
#define MB_ICONERROR 0x00000010L       /* stop sign                  */
#define MB_ICONQUESTION 0x00000020L    /* question mark              */
#define MB_ICONWARNING 0x00000030L     /* exclamation mark           */
#define MB_ICONINFORMATION 0x00000040L /* "i"                        */
/* Text layout. */
#define MB_RIGHT 0x00080000L      /* text right-aligned          */
#define MB_RTLREADING 0x00100000L /* right-to-left reading order */
/* Answers. */
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

/* MessageBoxW: shows `lpText` with caption `lpCaption` (null: "Error")
 * owned by hWnd (null or a window) and answers the button pressed.
 * Answers 0 with ERROR_INVALID_WINDOW_HANDLE for an owner that is not a
 * window, and with ERROR_NOT_SUPPORTED when no hook is installed (no box
 * can be shown). */
PLAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

#ifdef __cplusplus
namespace pl {
/* A box hook: gets what the box would show and answers the button. */
using MessageBoxHook = int (*)(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style, void *context);
/* Installs a hook for the process (null: none); answers the previous one. */
PL_INTERNAL MessageBoxHook SetMessageBoxHook(MessageBoxHook hook, void *context);
}  // namespace pl
#endif

#endif /* PL_USER_MSGBOX_H */
