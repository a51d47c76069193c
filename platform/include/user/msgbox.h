/*
 * user/msgbox.h - message boxes.
 *
 * The layer draws no window, so a message box shows nothing: it answers
 * what the box's hook says (pl/msgbox.h; tests script the answer and see
 * owner, text, caption and style).  Without a hook MessageBoxW answers 0
 * with ERROR_NOT_SUPPORTED, the answer of a box that could not be shown.
 */
#ifndef PL_USER_MSGBOX_H
#define PL_USER_MSGBOX_H

#include "../wintypes.h"

/* Buttons (style & 0xF). */
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
/* Icons. */
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
/* Default button, modality and layout. */
#define MB_DEFBUTTON2 0x00000100L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L       /* text right-aligned          */
#define MB_RTLREADING 0x00100000L  /* right-to-left reading order */

/* Answers. */
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

/* Shows a message box owned by hWnd (null allowed); answers the button
 * pressed (ID*), 0 when no box can be shown. */
PLAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

#endif /* PL_USER_MSGBOX_H */
