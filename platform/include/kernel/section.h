/*
 * kernel/section.h - memory sections: CreateFileMapping without a file
 * (INVALID_HANDLE_VALUE, a size, an optional name), OpenFileMapping,
 * MapViewOfFile and UnmapViewOfFile.
 *
 * Sections share the namespace of events, mutexes and semaphores (see
 * kernel/sync.h); they are zero-filled at creation and live while a handle
 * or a view exists in any process.  A view asking for more access than the
 * handle grants (or write access to a PAGE_READONLY section) fails with
 * ERROR_ACCESS_DENIED; a view offset must be a multiple of 64 KiB
 * (ERROR_MAPPED_ALIGNMENT); a view past the section's end fails with
 * ERROR_ACCESS_DENIED.
 */
#ifndef PL_KERNEL_SECTION_H
#define PL_KERNEL_SECTION_H

#include "../wintypes.h"
#include "file.h" /* PAGE_*, FILE_MAP_*, CreateFileMapping, MapViewOfFile */

#define PAGE_NOACCESS 0x01u
#define PAGE_WRITECOPY 0x08u
#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define SECTION_MAP_EXECUTE 0x0008u
#define SECTION_EXTEND_SIZE 0x0010u
#define SECTION_ALL_ACCESS 0x000F001Fu

PLAPI HANDLE WINAPI OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
PLAPI HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);


#endif /* PL_KERNEL_SECTION_H */
