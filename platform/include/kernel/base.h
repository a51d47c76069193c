/*
 * kernel/base.h - last error and handles of the kernel library, and MulDiv.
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
/* a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or
 * the result does not fit 32 bits. */
PLAPI int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

#endif /* PL_KERNEL_BASE_H */
