/*
 * kernel/memory.h - the kernel library's memory: global and local blocks
 * (fixed and moveable) and heaps.
 *
 * Every block knows the size it was asked for.  A fixed block's value is
 * its address; a moveable block's value is a handle that GlobalLock turns
 * into an address.  Global and Local blocks are one kind (as on Win32):
 * either family's functions take either's blocks.  Values the library did
 * not hand out are refused with an error rather than followed, as far as a
 * cheap check can tell (a tag in front of every block).
 */
#ifndef PL_KERNEL_MEMORY_H
#define PL_KERNEL_MEMORY_H

#include "../wintypes.h"

/* GlobalAlloc flags. */
#define GMEM_FIXED 0x0000          /* the value is the block's address    */
#define GMEM_MOVEABLE 0x0002       /* the value is a handle (GlobalLock)  */
#define GMEM_NOCOMPACT 0x0010      /* accepted, no effect                 */
#define GMEM_NODISCARD 0x0020      /* accepted, no effect                 */
#define GMEM_ZEROINIT 0x0040       /* new bytes are zero                  */
#define GMEM_MODIFY 0x0080         /* GlobalReAlloc: change flags only    */
#define GMEM_DISCARDABLE 0x0100    /* moveable block that may be discarded */
#define GMEM_NOT_BANKED 0x1000     /* accepted, no effect                 */
#define GMEM_SHARE 0x2000          /* accepted, no effect                 */
#define GMEM_DDESHARE 0x2000       /* accepted, no effect                 */
#define GMEM_NOTIFY 0x4000         /* accepted, no effect                 */
#define GMEM_LOWER GMEM_NOT_BANKED
#define GMEM_VALID_FLAGS 0x7F72    /* every flag GlobalAlloc accepts      */
#define GMEM_INVALID_HANDLE 0x8000 /* GlobalFlags: not a block            */
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
/* GlobalFlags answers. */
#define GMEM_DISCARDED 0x4000      /* the moveable block has no memory    */
#define GMEM_LOCKCOUNT 0x00FF      /* mask of the lock count              */

/* LocalAlloc flags (the same meanings, LMEM_DISCARDABLE differs). */
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_NOCOMPACT 0x0010
#define LMEM_NODISCARD 0x0020
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_DISCARDABLE 0x0F00
#define LMEM_VALID_FLAGS 0x0F72
#define LMEM_INVALID_HANDLE 0x8000
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED
#define LMEM_DISCARDED 0x4000
#define LMEM_LOCKCOUNT 0x00FF

/* Heap flags. */
#define HEAP_NO_SERIALIZE 0x00000001          /* accepted; heaps always lock */
#define HEAP_GROWABLE 0x00000002              /* accepted                    */
#define HEAP_GENERATE_EXCEPTIONS 0x00000004   /* accepted; failures answer NULL */
#define HEAP_ZERO_MEMORY 0x00000008           /* new bytes are zero          */
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010 /* HeapReAlloc never moves     */
#define HEAP_TAIL_CHECKING_ENABLED 0x00000020
#define HEAP_FREE_CHECKING_ENABLED 0x00000040
#define HEAP_DISABLE_COALESCE_ON_FREE 0x00000080
#define HEAP_CREATE_ENABLE_EXECUTE 0x00040000

/* GlobalAlloc(uFlags, dwBytes): a new block of dwBytes (0 is allowed; a
 * moveable block of 0 bytes starts discarded).  NULL with
 * ERROR_INVALID_PARAMETER for flags outside GMEM_VALID_FLAGS, with
 * ERROR_NOT_ENOUGH_MEMORY when memory is short. */
PLAPI HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
/* GlobalReAlloc(hMem, dwBytes, uFlags): resizes (GMEM_ZEROINIT zeroes the
 * growth).  A fixed block moves only with GMEM_MOVEABLE in uFlags, else it
 * must fit where it is (ERROR_NOT_ENOUGH_MEMORY).  A moveable block may
 * move unless it is locked; dwBytes 0 with GMEM_MOVEABLE discards it.
 * GMEM_MODIFY changes only GMEM_DISCARDABLE.  Answers the (possibly new)
 * value, or NULL (ERROR_INVALID_HANDLE for an unknown value). */
PLAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
/* GlobalFree: NULL on success (also for NULL); hMem with
 * ERROR_INVALID_HANDLE for an unknown value.  A locked block is freed too. */
PLAPI HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
/* GlobalSize: the size asked for; 0 for a discarded block, and 0 with
 * ERROR_INVALID_HANDLE for an unknown value. */
PLAPI SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
/* GlobalLock: the block's address (a fixed block's is its value); counts
 * the lock of a moveable block.  NULL for a discarded or zero-byte
 * moveable block (ERROR_DISCARDED) or an unknown value
 * (ERROR_INVALID_HANDLE). */
PLAPI LPVOID WINAPI GlobalLock(HGLOBAL hMem);
/* GlobalUnlock: TRUE while the block stays locked (and always for a fixed
 * block); FALSE with NO_ERROR when it is now unlocked, FALSE with
 * ERROR_NOT_LOCKED when it was not locked, ERROR_INVALID_HANDLE for an
 * unknown value. */
PLAPI BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
/* GlobalHandle: the value of the block at address pMem (from GlobalLock or
 * a fixed block); NULL with ERROR_INVALID_HANDLE otherwise. */
PLAPI HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);
/* GlobalFlags: lock count | GMEM_DISCARDABLE | GMEM_DISCARDED;
 * GMEM_INVALID_HANDLE for an unknown value. */
PLAPI UINT WINAPI GlobalFlags(HGLOBAL hMem);
#define GlobalDiscard(h) GlobalReAlloc((h), 0, GMEM_MOVEABLE)

/* The Local family: the same blocks and contracts with LMEM_* flags. */
PLAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
PLAPI HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
PLAPI HLOCAL WINAPI LocalFree(HLOCAL hMem);
PLAPI SIZE_T WINAPI LocalSize(HLOCAL hMem);
PLAPI LPVOID WINAPI LocalLock(HLOCAL hMem);
PLAPI BOOL WINAPI LocalUnlock(HLOCAL hMem);
PLAPI HLOCAL WINAPI LocalHandle(LPCVOID pMem);
PLAPI UINT WINAPI LocalFlags(HLOCAL hMem);
#define LocalDiscard(h) LocalReAlloc((h), 0, LMEM_MOVEABLE)

/* HeapCreate(flOptions, dwInitialSize, dwMaximumSize): a private heap;
 * dwMaximumSize 0 = it grows without limit, else its blocks together may
 * not pass that size.  NULL (ERROR_NOT_ENOUGH_MEMORY) when memory is
 * short, ERROR_INVALID_PARAMETER when the initial size passes the maximum. */
PLAPI HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
/* HeapDestroy: frees every block of the heap and the heap.  FALSE with
 * ERROR_INVALID_HANDLE for an unknown heap, ERROR_INVALID_PARAMETER for
 * the process heap (which lives as long as the process). */
PLAPI BOOL WINAPI HeapDestroy(HANDLE hHeap);
/* The process's own heap (never NULL). */
PLAPI HANDLE WINAPI GetProcessHeap(void);
/* HeapAlloc: a block of dwBytes (HEAP_ZERO_MEMORY zeroes it); NULL with
 * ERROR_NOT_ENOUGH_MEMORY when memory (or the heap's maximum) is short,
 * ERROR_INVALID_HANDLE for an unknown heap. */
PLAPI LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
/* HeapReAlloc: resizes, keeping the contents (HEAP_ZERO_MEMORY zeroes the
 * growth; HEAP_REALLOC_IN_PLACE_ONLY fails with ERROR_NOT_ENOUGH_MEMORY
 * rather than move).  NULL with ERROR_INVALID_PARAMETER for a block that
 * is not the heap's. */
PLAPI LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
/* HeapFree: TRUE (also for NULL); FALSE with ERROR_INVALID_PARAMETER for
 * a block that is not the heap's. */
PLAPI BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
/* HeapSize: the size asked for; (SIZE_T)-1 with ERROR_INVALID_PARAMETER
 * for a block that is not the heap's. */
PLAPI SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
/* HeapValidate: TRUE when lpMem is a live block of the heap (lpMem NULL:
 * when the heap itself is live). */
PLAPI BOOL WINAPI HeapValidate(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);

#endif /* PL_KERNEL_MEMORY_H */
