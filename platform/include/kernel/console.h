/*
 * kernel/console.h - console control events: Ctrl+C (SIGINT) and
 * Ctrl+Break (SIGQUIT) handed to the program's handlers.
 */
#ifndef PL_KERNEL_CONSOLE_H
#define PL_KERNEL_CONSOLE_H

#include "../wintypes.h"

/* Control events. */
#define CTRL_C_EVENT 0        /* Ctrl+C: SIGINT                       */
#define CTRL_BREAK_EVENT 1    /* Ctrl+Break: SIGQUIT                  */
#define CTRL_CLOSE_EVENT 2    /* not raised here                      */
#define CTRL_LOGOFF_EVENT 5   /* not raised here                      */
#define CTRL_SHUTDOWN_EVENT 6 /* not raised here                      */

typedef BOOL(WINAPI *PHANDLER_ROUTINE)(DWORD CtrlType);

/* Add TRUE adds HandlerRoutine, FALSE removes it (one not added:
 * ERROR_INVALID_PARAMETER).  On an event the handlers run on a new thread,
 * the last added first, until one answers TRUE; when none does, the
 * process ends as the signal ends it.  HandlerRoutine NULL with Add TRUE
 * makes the process ignore Ctrl+C, with FALSE stops ignoring it. */
PLAPI BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);

#endif /* PL_KERNEL_CONSOLE_H */
