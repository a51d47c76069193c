/*
 * htmlhelp.h - the HTML Help control (HHCTRL.OCX): HtmlHelpA (ordinal 14)
 * and HtmlHelpW (ordinal 15).
 *
 * The machine has no help viewer: every call is recorded as one line of
 * <root>/help.log (caller, file, command, data).  HH_DISPLAY_TOPIC and
 * HH_HELP_CONTEXT answer a hidden viewer window ("HH Parent", titled
 * "HTML Help") when the help file (the part before "::" or ">") exists in
 * the machine root, else NULL; HH_CLOSE_ALL closes the viewers.  Nothing
 * is opened or started.
 */
#ifndef PL_HTMLHELP_H
#define PL_HTMLHELP_H

#include "user32.h"

#define HH_DISPLAY_TOPIC 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012
#define HH_INITIALIZE 0x001C
#define HH_UNINITIALIZE 0x001D

PLAPI HWND WINAPI HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
PLAPI HWND WINAPI HtmlHelpA(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData);

#endif /* PL_HTMLHELP_H */
