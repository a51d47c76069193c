/*
 * user/msgbox.h - message boxes.
 *
 * A box is a real "#32770" window (class "#32770", the caption as its
 * title, the buttons by their ID* control ids) with its own modal loop
 * and its owner disabled meanwhile; the focus returns where it was.  It
 * is answered, in this order: by the hook (pl/msgbox.h) before any window
 * is made; outside tests (a process under no UI script) with a terminal
 * on standard input, on the terminal: caption, text and the numbered
 * buttons, answered by a button's number or first letter (Enter: the
 * default button; end of input: the cancel answer); with nobody there (a
 * service's desktop, or a process under no UI script and without a
 * terminal) by its cancel answer at once (IDCANCEL when it has Cancel,
 * IDNO for Yes/No, IDIGNORE for Abort/Retry/Ignore, IDOK for OK alone),
 * after it was saved as <root>/box-<pid>-<n>.png and its caption and text
 * logged; otherwise by the UI script (pl/uiscript.h) from inside its
 * loop, while other threads and processes may find it and close it with
 * a posted WM_COMMAND IDCANCEL (the cancel answer).  Every box is recorded
 * with its answer in <root>/ui.log.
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
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFMASK 0x00000F00L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L       /* text right-aligned          */
#define MB_RTLREADING 0x00100000L  /* right-to-left reading order */

/* Answers: the dialog command ids IDOK .. IDNO (user/dialog.h). */

/* Shows a message box owned by hWnd (null allowed) in the thread's UI
 * language; answers the button pressed (ID*), 0 with the error for a bad
 * style (ERROR_INVALID_MSGBOX_STYLE) or owner (ERROR_INVALID_WINDOW_HANDLE). */
PLAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
/* The same with the buttons' texts in wLanguageId (0: the thread's). */
PLAPI int WINAPI MessageBoxExW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType, WORD wLanguageId);

#endif /* PL_USER_MSGBOX_H */
