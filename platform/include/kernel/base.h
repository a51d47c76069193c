/*
 * kernel/base.h - last error and handles of the kernel library.
 */
#ifndef PL_KERNEL_BASE_H
#define PL_KERNEL_BASE_H

#include "../wintypes.h"

/* The calling thread's last error code (thread-local, Windows codes). */
PLAPI DWORD WINAPI GetLastError(void);
PLAPI void WINAPI SetLastError(DWORD dwErrCode);
/* Closes any handle of the common table; FALSE + ERROR_INVALID_HANDLE for
 * a value that is not open. */
PLAPI BOOL WINAPI CloseHandle(HANDLE hObject);

#endif /* PL_KERNEL_BASE_H */
