/*
 * kernel/memory_stub.h - the least of LocalAlloc/LocalFree that the
 * identity calls need for the texts and SIDs they hand out; the kernel's
 * memory functions replace it.
 */
#ifndef PL_KERNEL_MEMORY_STUB_H
#define PL_KERNEL_MEMORY_STUB_H

#include "../wintypes.h"

#define LMEM_FIXED 0x0000    /* a fixed block (the pointer is the handle) */
#define LMEM_ZEROINIT 0x0040 /* the block starts zeroed                   */
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

/* A fixed block of uBytes (zeroed with LMEM_ZEROINIT); NULL with
 * ERROR_NOT_ENOUGH_MEMORY when there is no memory. */
PLAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
/* Frees a block of LocalAlloc; NULL on success (and for NULL). */
PLAPI HLOCAL WINAPI LocalFree(HLOCAL hMem);

#endif /* PL_KERNEL_MEMORY_STUB_H */
