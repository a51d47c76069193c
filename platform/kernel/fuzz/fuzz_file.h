/*
 * fuzz_file.h - the one helper the kernel's fuzz entries share: an input
 * written whole as a file of the machine root.
 */
#ifndef PL_KERNEL_FUZZ_FILE_H
#define PL_KERNEL_FUZZ_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "windows.h"

/* Writes size bytes to path (replacing it); false when it cannot. */
inline bool FuzzPutFile(const WCHAR *path, const uint8_t *data, size_t size) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = size == 0 || WriteFile(h, data, DWORD(size), &done, nullptr);
  CloseHandle(h);
  return ok && done == size;
}

#endif /* PL_KERNEL_FUZZ_FILE_H */
