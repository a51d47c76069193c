/*
 * memory.cpp - global and local blocks and heaps (kernel/memory.h).
 *
 * Every block is one allocation of the C library: a Block header, then the
 * caller's bytes.  The header's tag says what the block is (fixed global
 * block, moveable handle entry, moveable data, heap block), so a value the
 * library did not hand out, or one already freed, is refused instead of
 * followed (the C library overwrites the first bytes of a freed chunk, so
 * a stale tag does not survive a free).  A moveable block's handle is the
 * address of a small entry block holding the data's address; the data's
 * header points back at the entry (GlobalHandle).
 *
 * Heaps: the process heap keeps no list (it lives as long as the process)
 * so its path is malloc plus a header.  A private heap links its blocks
 * under its own lock so that HeapDestroy frees them all.  Heap objects are
 * never given back to the C library: a destroyed heap is marked dead and
 * reused by the next HeapCreate, so a stale heap handle reads a dead tag
 * rather than freed memory.
 */
#include "kernel/memory.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "kernel32.h"
#include "pl/syscalls.h"

namespace {

pl::SysCall g_sys[] = {
    {"malloc", (void *)&::malloc, nullptr},
    {"realloc", (void *)&::realloc, nullptr},
    {"free", (void *)&::free, nullptr},
    {"malloc_usable_size", (void *)&::malloc_usable_size, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osMalloc ((void *(*)(size_t))g_sys[0].current)
#define osRealloc ((void *(*)(void *, size_t))g_sys[1].current)
#define osFree ((void (*)(void *))g_sys[2].current)
#define osUsableSize ((size_t(*)(void *))g_sys[3].current)

/* What a block is (the header's tag); any other value is not a block. */
constexpr uint32_t kTagFixed = 0x47464958u;    /* fixed Global/Local block  */
constexpr uint32_t kTagHandle = 0x47484E44u;   /* moveable block's entry    */
constexpr uint32_t kTagMoveData = 0x474D4F56u; /* moveable block's bytes    */
constexpr uint32_t kTagHeap = 0x48424C4Bu;     /* HeapAlloc block           */
constexpr uint32_t kTagDead = 0x44454144u;     /* freed (until reused)      */

/* Bits of a handle entry's flags besides the lock count (low 8 bits). */
constexpr uint32_t kLockMask = 0xFFu;       /* lock count                   */
constexpr uint32_t kDiscardable = 0x100u;   /* GMEM/LMEM_DISCARDABLE given  */

/* Tags of a heap object. */
constexpr uint32_t kHeapLive = 0x48454150u; /* a live heap                  */
constexpr uint32_t kHeapDead = 0x48444544u; /* destroyed, waiting for reuse */

struct Heap;

/* The header in front of every block's bytes. */
struct alignas(16) Block {
  uint32_t tag;  /* kTag*                                                 */
  uint32_t bits; /* handle entry: lock count and kDiscardable             */
  size_t size;   /* the size the caller asked for                         */
  void *owner;   /* heap block: its Heap; moveable data: its entry        */
  Block *prev;   /* private heap's list of blocks                         */
  Block *next;
};

/* A heap: the process heap or one of HeapCreate. */
struct Heap {
  uint32_t tag = kHeapLive; /* kHeapLive / kHeapDead                     */
  bool process = false;     /* the process heap: no list, never destroyed */
  std::mutex lock;          /* guards the fields below (private heaps)    */
  Block *head = nullptr;    /* the heap's blocks                          */
  size_t used = 0;          /* bytes asked for by its live blocks         */
  size_t limit = 0;         /* most bytes it may hold, 0 = no limit       */
  Heap *nextFree = nullptr; /* list of destroyed heaps for reuse          */
};

/* Largest size asked for that cannot overflow the header arithmetic. */
constexpr size_t kMaxBytes = (SIZE_MAX >> 1) - sizeof(Block);

std::mutex g_moveLock;       /* guards every moveable entry and its data  */
std::mutex g_heapsLock;      /* guards g_freeHeaps                         */
Heap *g_freeHeaps = nullptr; /* destroyed heaps, reused by HeapCreate      */

Heap &ProcessHeap() {
  static Heap *h = [] {
    Heap *p = new Heap;
    p->process = true;
    return p;
  }();
  return *h;
}

inline Block *HeaderOf(const void *p) { return const_cast<Block *>(static_cast<const Block *>(p) - 1); }
inline void *BytesOf(Block *b) { return b + 1; }

/* The block at p when its tag is `tag`, else nullptr.  A value that is
 * not 16-aligned is no block of ours and is not read at all. */
Block *BlockOf(const void *p, uint32_t tag) {
  if (!p || (reinterpret_cast<uintptr_t>(p) & 15u) != 0) {
    return nullptr;
  }
  Block *b = HeaderOf(p);
  return b->tag == tag ? b : nullptr;
}

/* One new block of `bytes` (zeroed when asked); nullptr when short. */
Block *NewBlock(uint32_t tag, size_t bytes, bool zero) {
  if (bytes > kMaxBytes) {
    return nullptr;
  }
  Block *b = static_cast<Block *>(osMalloc(sizeof(Block) + bytes));
  if (!b) {
    return nullptr;
  }
  b->tag = tag;
  b->bits = 0;
  b->size = bytes;
  b->owner = nullptr;
  b->prev = b->next = nullptr;
  if (zero) {
    memset(BytesOf(b), 0, bytes);
  }
  return b;
}

void DropBlock(Block *b) {
  b->tag = kTagDead;
  osFree(b);
}

/* Bytes the block can hold where it is. */
size_t Capacity(Block *b) { return osUsableSize(b) - sizeof(Block); }

/* Resizes b to `bytes`: in place when it fits, else moved when `mayMove`.
 * Zeroes the growth when asked.  Answers the block (maybe moved) or
 * nullptr (b untouched) when it cannot. */
Block *ResizeBlock(Block *b, size_t bytes, bool mayMove, bool zero) {
  if (bytes > kMaxBytes) {
    return nullptr;
  }
  size_t old = b->size;
  if (bytes > Capacity(b)) {
    if (!mayMove) {
      return nullptr;
    }
    Block *n = static_cast<Block *>(osRealloc(b, sizeof(Block) + bytes));
    if (!n) {
      return nullptr;
    }
    b = n;
  }
  b->size = bytes;
  if (zero && bytes > old) {
    memset(static_cast<char *>(BytesOf(b)) + old, 0, bytes - old);
  }
  return b;
}

/* The entry's data block (nullptr when discarded). */
inline void *&EntryData(Block *entry) { return *static_cast<void **>(BytesOf(entry)); }

/* ---- the Global/Local core, with the family's discardable flag ------- */

HGLOBAL MemAlloc(UINT flags, SIZE_T bytes, UINT validFlags, UINT discardFlag) {
  if (flags & ~validFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool zero = (flags & GMEM_ZEROINIT) != 0;
  if (!(flags & GMEM_MOVEABLE)) {
    Block *b = NewBlock(kTagFixed, bytes, zero);
    if (!b) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return BytesOf(b);
  }
  Block *entry = NewBlock(kTagHandle, sizeof(void *), false);
  if (!entry) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  entry->bits = (flags & discardFlag) ? kDiscardable : 0;
  EntryData(entry) = nullptr;
  if (bytes > 0) {
    Block *data = NewBlock(kTagMoveData, bytes, zero);
    if (!data) {
      DropBlock(entry);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    data->owner = entry;
    EntryData(entry) = BytesOf(data);
  }
  return BytesOf(entry);
}

HGLOBAL MemReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags, UINT discardFlag) {
  bool zero = (flags & GMEM_ZEROINIT) != 0;
  if (Block *b = BlockOf(h, kTagFixed)) {
    if (flags & GMEM_MODIFY) {
      return h; /* a fixed block has no flags to change */
    }
    Block *n = ResizeBlock(b, bytes, (flags & GMEM_MOVEABLE) != 0, zero);
    if (!n) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return BytesOf(n);
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  Block *entry = BlockOf(h, kTagHandle);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    entry->bits = (entry->bits & ~kDiscardable) | ((flags & discardFlag) ? kDiscardable : 0);
    return h;
  }
  bool locked = (entry->bits & kLockMask) != 0;
  void *&data = EntryData(entry);
  if (bytes == 0 && (flags & GMEM_MOVEABLE)) {
    /* Discard: the handle stays, its memory goes. */
    if (locked) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (data) {
      DropBlock(HeaderOf(data));
      data = nullptr;
    }
    return h;
  }
  if (!data) {
    Block *d = NewBlock(kTagMoveData, bytes, zero);
    if (!d) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    d->owner = entry;
    data = BytesOf(d);
    return h;
  }
  Block *d = ResizeBlock(HeaderOf(data), bytes, !locked || (flags & GMEM_MOVEABLE), zero);
  if (!d) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  data = BytesOf(d);
  return h;
}

HGLOBAL MemFree(HGLOBAL h) {
  if (!h) {
    return nullptr;
  }
  if (Block *b = BlockOf(h, kTagFixed)) {
    DropBlock(b);
    return nullptr;
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  Block *entry = BlockOf(h, kTagHandle);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return h;
  }
  if (void *data = EntryData(entry)) {
    DropBlock(HeaderOf(data));
  }
  DropBlock(entry);
  return nullptr;
}

SIZE_T MemSize(HGLOBAL h) {
  if (Block *b = BlockOf(h, kTagFixed)) {
    return b->size;
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  Block *entry = BlockOf(h, kTagHandle);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  void *data = EntryData(entry);
  return data ? HeaderOf(data)->size : 0;
}

LPVOID MemLock(HGLOBAL h) {
  if (BlockOf(h, kTagFixed)) {
    return h;
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  Block *entry = BlockOf(h, kTagHandle);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void *data = EntryData(entry);
  if (!data || HeaderOf(data)->size == 0) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  if ((entry->bits & kLockMask) < kLockMask) {
    ++entry->bits; /* the count stays at its most, as Windows keeps it */
  }
  return data;
}

BOOL MemUnlock(HGLOBAL h) {
  if (BlockOf(h, kTagFixed)) {
    return TRUE;
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  Block *entry = BlockOf(h, kTagHandle);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((entry->bits & kLockMask) == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --entry->bits;
  if ((entry->bits & kLockMask) == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

HGLOBAL MemHandle(LPCVOID p) {
  if (BlockOf(p, kTagFixed)) {
    return const_cast<void *>(p);
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  if (Block *d = BlockOf(p, kTagMoveData)) {
    return BytesOf(static_cast<Block *>(d->owner));
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

UINT MemFlags(HGLOBAL h, UINT discardFlag) {
  if (BlockOf(h, kTagFixed)) {
    return 0;
  }
  std::lock_guard<std::mutex> lk(g_moveLock);
  Block *entry = BlockOf(h, kTagHandle);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  UINT f = entry->bits & kLockMask;
  if (entry->bits & kDiscardable) {
    f |= discardFlag;
  }
  if (!EntryData(entry)) {
    f |= GMEM_DISCARDED;
  }
  return f;
}

/* ---- heaps ------------------------------------------------------------ */

/* The heap behind h, or nullptr (ERROR_INVALID_HANDLE). */
Heap *HeapOf(HANDLE h) {
  Heap *heap = static_cast<Heap *>(h);
  if (!heap || (reinterpret_cast<uintptr_t>(heap) % alignof(Heap)) != 0 || heap->tag != kHeapLive) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap;
}

/* The heap block at p when it belongs to heap, else nullptr
 * (ERROR_INVALID_PARAMETER). */
Block *HeapBlockOf(Heap *heap, const void *p) {
  Block *b = BlockOf(p, kTagHeap);
  if (!b || b->owner != heap) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return b;
}

void Link(Heap *heap, Block *b) {
  b->prev = nullptr;
  b->next = heap->head;
  if (heap->head) {
    heap->head->prev = b;
  }
  heap->head = b;
}

void Unlink(Heap *heap, Block *b) {
  (b->prev ? b->prev->next : heap->head) = b->next;
  if (b->next) {
    b->next->prev = b->prev;
  }
}

/* After a block moved: its neighbours point at its new place. */
void Relink(Heap *heap, Block *b) {
  (b->prev ? b->prev->next : heap->head) = b;
  if (b->next) {
    b->next->prev = b;
  }
}

}  // namespace

PLAPI HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  return MemAlloc(uFlags, dwBytes, GMEM_VALID_FLAGS, GMEM_DISCARDABLE);
}
PLAPI HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  return MemReAlloc(hMem, dwBytes, uFlags, GMEM_DISCARDABLE);
}
PLAPI HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return MemFree(hMem); }
PLAPI SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return MemSize(hMem); }
PLAPI LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return MemLock(hMem); }
PLAPI BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return MemUnlock(hMem); }
PLAPI HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) { return MemHandle(pMem); }
PLAPI UINT WINAPI GlobalFlags(HGLOBAL hMem) { return MemFlags(hMem, GMEM_DISCARDABLE); }

PLAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  return MemAlloc(uFlags, uBytes, LMEM_VALID_FLAGS, LMEM_DISCARDABLE);
}
PLAPI HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return MemReAlloc(hMem, uBytes, uFlags, LMEM_DISCARDABLE);
}
PLAPI HLOCAL WINAPI LocalFree(HLOCAL hMem) { return MemFree(hMem); }
PLAPI SIZE_T WINAPI LocalSize(HLOCAL hMem) { return MemSize(hMem); }
PLAPI LPVOID WINAPI LocalLock(HLOCAL hMem) { return MemLock(hMem); }
PLAPI BOOL WINAPI LocalUnlock(HLOCAL hMem) { return MemUnlock(hMem); }
PLAPI HLOCAL WINAPI LocalHandle(LPCVOID pMem) { return MemHandle(pMem); }
PLAPI UINT WINAPI LocalFlags(HLOCAL hMem) { return MemFlags(hMem, LMEM_DISCARDABLE); }

PLAPI HANDLE WINAPI GetProcessHeap(void) { return &ProcessHeap(); }

PLAPI HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize) {
  (void)flOptions; /* serialisation is always on; exceptions are not raised */
  if (dwMaximumSize != 0 && dwInitialSize > dwMaximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Heap *heap = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_heapsLock);
    if (g_freeHeaps) {
      heap = g_freeHeaps;
      g_freeHeaps = heap->nextFree;
    }
  }
  if (!heap) {
    heap = new (std::nothrow) Heap;
    if (!heap) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> lk(heap->lock);
  heap->head = nullptr;
  heap->used = 0;
  heap->nextFree = nullptr;
  /* The maximum is kept in whole pages, as Windows rounds it. */
  heap->limit = dwMaximumSize == 0 ? 0 : ((dwMaximumSize + 4095) & ~static_cast<SIZE_T>(4095));
  heap->tag = kHeapLive;
  return heap;
}

PLAPI BOOL WINAPI HeapDestroy(HANDLE hHeap) {
  Heap *heap = HeapOf(hHeap);
  if (!heap) {
    return FALSE;
  }
  if (heap->process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lk(heap->lock);
    if (heap->tag != kHeapLive) { /* destroyed by another thread meanwhile */
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    heap->tag = kHeapDead;
    for (Block *b = heap->head; b;) {
      Block *next = b->next;
      DropBlock(b);
      b = next;
    }
    heap->head = nullptr;
    heap->used = 0;
  }
  std::lock_guard<std::mutex> lk(g_heapsLock);
  heap->nextFree = g_freeHeaps;
  g_freeHeaps = heap;
  return TRUE;
}

PLAPI LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  Heap *heap = HeapOf(hHeap);
  if (!heap) {
    return nullptr;
  }
  bool zero = (dwFlags & HEAP_ZERO_MEMORY) != 0;
  if (heap->process) {
    Block *b = NewBlock(kTagHeap, dwBytes, zero);
    if (!b) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    b->owner = heap;
    return BytesOf(b);
  }
  std::lock_guard<std::mutex> lk(heap->lock);
  Block *b = nullptr;
  if (heap->limit == 0 || dwBytes <= heap->limit - heap->used) {
    b = NewBlock(kTagHeap, dwBytes, zero);
  }
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->owner = heap;
  Link(heap, b);
  heap->used += dwBytes;
  return BytesOf(b);
}

PLAPI LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  Heap *heap = HeapOf(hHeap);
  if (!heap) {
    return nullptr;
  }
  bool zero = (dwFlags & HEAP_ZERO_MEMORY) != 0;
  bool mayMove = (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) == 0;
  if (heap->process) {
    Block *b = HeapBlockOf(heap, lpMem);
    if (!b) {
      return nullptr;
    }
    Block *n = ResizeBlock(b, dwBytes, mayMove, zero);
    if (!n) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return BytesOf(n);
  }
  std::lock_guard<std::mutex> lk(heap->lock);
  Block *b = HeapBlockOf(heap, lpMem);
  if (!b) {
    return nullptr;
  }
  size_t old = b->size;
  Block *n = nullptr;
  if (heap->limit == 0 || dwBytes <= old || dwBytes - old <= heap->limit - heap->used) {
    n = ResizeBlock(b, dwBytes, mayMove, zero);
  }
  if (!n) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (n != b) {
    Relink(heap, n);
  }
  heap->used = heap->used - old + dwBytes;
  return BytesOf(n);
}

PLAPI BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem) {
  (void)dwFlags;
  Heap *heap = HeapOf(hHeap);
  if (!heap) {
    return FALSE;
  }
  if (!lpMem) {
    return TRUE;
  }
  if (heap->process) {
    Block *b = HeapBlockOf(heap, lpMem);
    if (!b) {
      return FALSE;
    }
    DropBlock(b);
    return TRUE;
  }
  std::lock_guard<std::mutex> lk(heap->lock);
  Block *b = HeapBlockOf(heap, lpMem);
  if (!b) {
    return FALSE;
  }
  Unlink(heap, b);
  heap->used -= b->size;
  DropBlock(b);
  return TRUE;
}

PLAPI SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem) {
  (void)dwFlags;
  Heap *heap = HeapOf(hHeap);
  if (!heap) {
    return static_cast<SIZE_T>(-1);
  }
  std::unique_lock<std::mutex> lk(heap->lock, std::defer_lock);
  if (!heap->process) {
    lk.lock();
  }
  Block *b = HeapBlockOf(heap, lpMem);
  return b ? b->size : static_cast<SIZE_T>(-1);
}

PLAPI BOOL WINAPI HeapValidate(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem) {
  (void)dwFlags;
  Heap *heap = HeapOf(hHeap);
  if (!heap) {
    return FALSE;
  }
  if (!lpMem) {
    return TRUE;
  }
  std::unique_lock<std::mutex> lk(heap->lock, std::defer_lock);
  if (!heap->process) {
    lk.lock();
  }
  return HeapBlockOf(heap, lpMem) != nullptr;
}
