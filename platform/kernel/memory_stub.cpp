/*
 * memory_stub.cpp - LocalAlloc and LocalFree until the kernel's memory
 * module lands: calloc and free, the size kept in front of the block.
 */
#include "kernel/memory_stub.h"

#include <cstdlib>

#include "kernel/base.h"
#include "winerror.h"

namespace {
/* Room in front of each block for its size, keeping the block aligned. */
constexpr size_t kHeader = 16;
}  // namespace

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  (void)uFlags;
  if (uBytes > SIZE_MAX - kHeader) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char *p = static_cast<char *>(std::calloc(1, uBytes + kHeader));
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  *reinterpret_cast<SIZE_T *>(p) = uBytes;
  return p + kHeader;
}

HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  if (hMem) {
    std::free(static_cast<char *>(hMem) - kHeader);
  }
  return nullptr;
}
