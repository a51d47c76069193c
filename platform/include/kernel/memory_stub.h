/*
 * kernel/memory_stub.h - LocalAlloc and LocalFree until the kernel's
 * memory header lands (the two prototypes only; this file then goes).
 */
#ifndef PL_KERNEL_MEMORY_STUB_H
#define PL_KERNEL_MEMORY_STUB_H

#include "../wintypes.h"

/* A zero-filled block of uBytes bytes (uFlags ignored); NULL with
 * ERROR_NOT_ENOUGH_MEMORY when none is left. */
PLAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
/* Frees a block of LocalAlloc; NULL on success. */
PLAPI HLOCAL WINAPI LocalFree(HLOCAL hMem);

#endif /* PL_KERNEL_MEMORY_STUB_H */
