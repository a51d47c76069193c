/*
 * memory_stub.cpp - LocalAlloc/LocalFree over the C heap (see
 * kernel/memory_stub.h).
 */
#include <cstdlib>
#include <cstring>

#include "kernel/base.h"
#include "kernel/memory_stub.h"
#include "winerror.h"

PLAPI HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void *p = std::malloc(uBytes ? uBytes : 1);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (uFlags & LMEM_ZEROINIT) {
    std::memset(p, 0, uBytes);
  }
  return p;
}

PLAPI HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}
