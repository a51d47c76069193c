/*
 * kernel/memory_stub.h - LocalAlloc and LocalFree until the kernel's
 * memory header lands (the two prototypes only; this file then goes).
 */
#ifndef PL_KERNEL_MEMORY_STUB_H
#define PL_KERNEL_MEMORY_STUB_H

#include "../wintypes.h"

#define LMEM_FIXED 0x0000    /* a fixed block (the pointer is the handle) */
#define LMEM_ZEROINIT 0x0040 /* the block starts zeroed                   */
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

/* A zero-filled block of uBytes bytes (uFlags ignored); NULL with
 * ERROR_NOT_ENOUGH_MEMORY when none is left. */
PLAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
/* Frees a block of LocalAlloc; NULL on success. */
PLAPI HLOCAL WINAPI LocalFree(HLOCAL hMem);

#endif /* PL_KERNEL_MEMORY_STUB_H */
