/*
 * pl/section.h - sections without a file (backed by the machine's run
 * folder, shared by name like every kernel object) and the shared data of
 * a module.
 *
 * CreateFileMapping with INVALID_HANDLE_VALUE comes here; with a file
 * handle it is the file library's.  A section lives while a handle or a
 * view of it exists in any process; it is zero-filled at creation.
 */
#ifndef PL_SECTION_H
#define PL_SECTION_H

#include "wintypes.h"

namespace pl {

/* A page-file section of the given size (> 0) and protection (PAGE_READONLY
 * or PAGE_READWRITE), named or not: the contract of CreateFileMappingW with
 * INVALID_HANDLE_VALUE (ERROR_ALREADY_EXISTS for an existing name). */
PL_INTERNAL HANDLE CreatePagefileSection(LPSECURITY_ATTRIBUTES sa, DWORD protect, ULONGLONG size, LPCWSTR name);
/* OpenFileMappingW for page-file sections. */
PL_INTERNAL HANDLE OpenPagefileSection(DWORD access, LPCWSTR name);
/* MapViewOfFile and UnmapViewOfFile for page-file sections; UnmapSectionView
 * answers false (no error set) for an address that is not such a view. */
PL_INTERNAL LPVOID MapSectionView(HANDLE h, DWORD access, ULONGLONG offset, SIZE_T bytes);
PL_INTERNAL bool UnmapSectionView(LPCVOID base);

/* The block of `size` bytes a library shares with every process that loads
 * it, by the module's file name (a path or a bare name; the folder and the
 * case do not matter, so 32- and 64-bit loaders meet): zero at the first
 * attach in the machine, kept while any process holds it, never unmapped
 * before exit.  Use the Interlocked functions on its fields.  nullptr on
 * failure (last error set). */
PL_INTERNAL void *ModuleSharedData(const WCHAR *moduleFileName, size_t size);
template <class T>
T *ModuleShared(const WCHAR *moduleFileName) {
  return static_cast<T *>(ModuleSharedData(moduleFileName, sizeof(T)));
}

}  // namespace pl

#endif /* PL_SECTION_H */
