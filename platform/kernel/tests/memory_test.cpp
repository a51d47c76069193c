// Tests of global, local and heap blocks: sizes, zero-fill, resizing that
// keeps the contents, moveable handles and their locks, refusal of values
// that are no blocks, heap destruction and limits, and an injected
// out-of-memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel32.h"
#include "pl/syscalls.h"

namespace {

bool AllZero(const void *p, size_t n) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i) {
    if (b[i]) {
      return false;
    }
  }
  return true;
}

TEST(GlobalMemory, BlocksKnowTheirSizeAndZeroWhenAsked) {
  struct Case {
    UINT flags;
    SIZE_T size;
  } cases[] = {{GMEM_FIXED, 1}, {GPTR, 37}, {GHND, 4096}, {GMEM_MOVEABLE, 100}, {GPTR, 0}, {GPTR, 1 << 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " size " << c.size);
    HGLOBAL h = GlobalAlloc(c.flags, c.size);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), c.size);
    void *p = GlobalLock(h);
    if (c.size > 0) {
      ASSERT_NE(p, nullptr);
      if (c.flags & GMEM_ZEROINIT) {
        EXPECT_TRUE(AllZero(p, c.size));
      }
      std::memset(p, 0xAB, c.size);
      EXPECT_EQ(GlobalHandle(p), h);
    }
    EXPECT_EQ((c.flags & GMEM_MOVEABLE) != 0, p != h);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
}

TEST(GlobalMemory, ReAllocKeepsContentsAndZeroesGrowth) {
  for (UINT kind : {GMEM_FIXED, GMEM_MOVEABLE}) {
    SCOPED_TRACE(kind);
    HGLOBAL h = GlobalAlloc(kind, 16);
    ASSERT_NE(h, nullptr);
    std::memcpy(GlobalLock(h), "0123456789abcdef", 16);
    GlobalUnlock(h);
    HGLOBAL g = GlobalReAlloc(h, 100000, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(g, nullptr);
    if (kind == GMEM_MOVEABLE) {
      EXPECT_EQ(g, h); /* the handle stays, the memory moves */
    }
    EXPECT_EQ(GlobalSize(g), 100000u);
    char *p = static_cast<char *>(GlobalLock(g));
    EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
    EXPECT_TRUE(AllZero(p + 16, 100000 - 16));
    GlobalUnlock(g);
    g = GlobalReAlloc(g, 4, 0); /* shrinking never needs to move */
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GlobalSize(g), 4u);
    EXPECT_EQ(std::memcmp(GlobalLock(g), "0123", 4), 0);
    GlobalUnlock(g);
    EXPECT_EQ(GlobalFree(g), nullptr);
  }
}

TEST(GlobalMemory, FixedBlockGrowsOnlyInPlaceWithoutMoveable) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(h, nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GlobalSize(h), 8u); /* the block is untouched */
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, MoveableLocksCountAndDiscard) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 10);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_DISCARDABLE));
  void *p1 = GlobalLock(h);
  void *p2 = GlobalLock(h);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_TRUE(GlobalUnlock(h)); /* still locked once */
  SetLastError(1234);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  // Discarding keeps the handle; the memory comes back on the next resize.
  EXPECT_EQ(GlobalDiscard(h), h);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_TRUE(GlobalFlags(h) & GMEM_DISCARDED);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
  EXPECT_EQ(GlobalReAlloc(h, 5, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_TRUE(AllZero(GlobalLock(h), 5));
  // A fixed block: lock is its address, unlock answers TRUE.
  HGLOBAL f = GlobalAlloc(GPTR, 3);
  EXPECT_EQ(GlobalLock(f), f);
  EXPECT_TRUE(GlobalUnlock(f));
  EXPECT_EQ(GlobalFlags(f), 0u);
  EXPECT_EQ(GlobalFree(f), nullptr);
  EXPECT_EQ(GlobalFree(h), nullptr); /* locked blocks are freed too */
}

TEST(GlobalMemory, UnknownValuesAreRefused) {
  alignas(16) char onStack[256] = {};
  void *heapBlock = HeapAlloc(GetProcessHeap(), 0, 32);
  std::vector<HGLOBAL> bad = {&onStack[128], &onStack[5], heapBlock, reinterpret_cast<HGLOBAL>(uintptr_t{0x13})};
#ifndef __SANITIZE_ADDRESS__
  // A second free reads the freed header (which the address sanitizer
  // rightly reports); the tag is gone, so it is refused.
  HGLOBAL freed = GlobalAlloc(GMEM_FIXED, 64);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  bad.push_back(freed);
#endif
  for (HGLOBAL h : bad) {
    SCOPED_TRACE(h);
    SetLastError(0);
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GlobalHandle(h), nullptr);
    EXPECT_EQ(LocalFree(h), h);
  }
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(0x8000, 4), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, heapBlock));
}

TEST(LocalMemory, SameBlocksAsGlobal) {
  HLOCAL l = LocalAlloc(LPTR, 24);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(AllZero(l, 24));
  EXPECT_EQ(LocalSize(l), 24u);
  EXPECT_EQ(GlobalSize(l), 24u);
  HLOCAL m = LocalAlloc(LHND | LMEM_DISCARDABLE, 8);
  EXPECT_EQ(LocalFlags(m), static_cast<UINT>(LMEM_DISCARDABLE));
  EXPECT_EQ(LocalHandle(LocalLock(m)), m);
  EXPECT_FALSE(LocalUnlock(m));
  m = LocalReAlloc(m, 64, LMEM_MOVEABLE);
  EXPECT_EQ(LocalSize(m), 64u);
  EXPECT_EQ(LocalFree(m), nullptr);
  EXPECT_EQ(GlobalFree(l), nullptr);
}

TEST(Heap, BlocksSizesReAllocAndFree) {
  HANDLE heaps[] = {GetProcessHeap(), HeapCreate(0, 8192, 0)};
  for (HANDLE heap : heaps) {
    ASSERT_NE(heap, nullptr);
    char *p = static_cast<char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 100));
    EXPECT_EQ(HeapSize(heap, 0, p), 100u);
    std::memcpy(p, "heap", 4);
    p = static_cast<char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 50000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "heap", 4), 0);
    EXPECT_TRUE(AllZero(p + 100, 50000 - 100));
    EXPECT_TRUE(HeapValidate(heap, 0, p));
    SetLastError(0);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 24), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, p), 50000u);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  }
  // A block of one heap is not another's.
  void *q = HeapAlloc(heaps[1], 0, 8);
  SetLastError(0);
  EXPECT_FALSE(HeapFree(heaps[0], 0, q));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(HeapSize(heaps[0], 0, q), static_cast<SIZE_T>(-1));
  EXPECT_FALSE(HeapValidate(heaps[0], 0, q));
  EXPECT_TRUE(HeapDestroy(heaps[1]));
}

TEST(Heap, DestroyFreesEveryBlockAndStaleHandlesAreRefused) {
  HANDLE heap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
  ASSERT_NE(heap, nullptr);
  std::vector<void *> blocks;
  for (int i = 0; i < 1000; ++i) {
    blocks.push_back(HeapAlloc(heap, 0, 16 + i));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (int i = 0; i < 1000; i += 3) {
    blocks[i] = HeapReAlloc(heap, 0, blocks[i], 4000); /* moves relink the list */
    ASSERT_NE(blocks[i], nullptr);
  }
  for (int i = 1; i < 1000; i += 3) {
    ASSERT_TRUE(HeapFree(heap, 0, blocks[i]));
  }
  EXPECT_TRUE(HeapDestroy(heap));
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Heap, MaximumSizeBoundsTheHeap) {
  HANDLE heap = HeapCreate(0, 0, 10000); /* rounded up to 12288 */
  ASSERT_NE(heap, nullptr);
  void *a = HeapAlloc(heap, 0, 8000);
  ASSERT_NE(a, nullptr);
  SetLastError(0);
  EXPECT_EQ(HeapAlloc(heap, 0, 8000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(HeapReAlloc(heap, 0, a, 20000), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  EXPECT_NE(HeapAlloc(heap, 0, 12000), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_EQ(HeapCreate(0, 5000, 4000), nullptr);
}

void *FailingMalloc(size_t) { return nullptr; }

TEST(Memory, OutOfMemoryIsReported) {
  ASSERT_TRUE(pl::SetSystemCall("malloc", reinterpret_cast<void *>(&FailingMalloc)));
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GHND, 10), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 10), nullptr);
  pl::SetSystemCall("malloc", nullptr);
  EXPECT_EQ(GlobalAlloc(GPTR, static_cast<SIZE_T>(-1) - 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

}  // namespace
