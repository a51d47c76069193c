/*
 * shell32.h - the least of the shell the system needs so far:
 * ShellExecuteW, whose "open" of a web address is recorded, not carried
 * out.
 *
 * The machine has no browser: an "open" (or the default verb) of an
 * http:// or https:// address answers 42, as a started browser would, and
 * appends one line to the machine root's shell.log; nothing is contacted.
 * Every other request answers SE_ERR_NOASSOC.  Each call, carried out or
 * not, is one line: verb, file, parameters, show command and the answer,
 * separated by tabs.
 */
#ifndef PL_SHELL32_H
#define PL_SHELL32_H

#include "wintypes.h"

/* ShellExecute answers at or below 32 are errors. */
#define SE_ERR_FNF 2          /* file not found                         */
#define SE_ERR_NOASSOC 31     /* nothing is associated with the request */

PLAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                     LPCWSTR lpDirectory, INT nShowCmd);

#endif /* PL_SHELL32_H */
