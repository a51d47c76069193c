/*
 * wow64.cpp - IsWow64 (wow64.h).
 */
#include "wow64.h"

namespace setupcommon {

BOOL IsWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI *)(HANDLE, PBOOL);
  HMODULE kernel = LoadLibraryA("kernel32");
  if (!kernel) return FALSE;
  BOOL wow64 = FALSE;
  auto fn = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel, "IsWow64Process"));
  if (fn && !fn(GetCurrentProcess(), &wow64)) wow64 = FALSE;
  FreeLibrary(kernel);
  return wow64 ? TRUE : FALSE;
}

}  // namespace setupcommon
