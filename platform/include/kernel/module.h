/*
 * kernel/module.h - modules: loading by name, exports, module handles.
 *
 * A module is a shared object built by pl_shared_library(NAME) (NAME.so) or
 * a program built by pl_program(NAME).  "NAME.DLL" in any case, with any
 * extension (".dll", ".drv", ".ocx", ...) or none, names NAME.so.  A bare
 * name is looked for, in this order: among the modules already loaded
 * (the layer's own libraries included), then in the program's folder, the
 * system folder (C:\Windows\System32; SysWOW64 for a 32-bit process on a
 * 64-bit machine profile), the Windows folder, the current directory and
 * the folders of PATH (';'-separated Windows paths).  A name with a path
 * loads from that folder only.  In each folder NAME.so is taken first, then
 * the file exactly as named.
 *
 * An HMODULE is the address at which the module's image starts, as on
 * Windows: GetProcAddress and FindResource take it, CloseHandle refuses it.
 * A module opened as data (LOAD_LIBRARY_AS_DATAFILE, _AS_IMAGE_RESOURCE)
 * is only read, never run; its handle has bit 0 (data file) or bit 1
 * (image resource) set, as on Windows.
 *
 * DllMain: a module may export
 *     PLAPI BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);
 * It runs with DLL_PROCESS_ATTACH when LoadLibrary first loads the module
 * (reserved NULL) and with DLL_PROCESS_DETACH when the last FreeLibrary
 * unloads it (reserved NULL) or when the process exits with the module
 * still loaded (reserved not NULL).  FALSE from the attach fails the load
 * with ERROR_DLL_INIT_FAILED after a detach call, as on Windows.  Thread
 * attach/detach notifications are not sent.
 *
 * Ordinals: a module that exports by ordinal declares its table once:
 *     PL_ORDINALS_BEGIN
 *       PL_ORDINAL(15, HtmlHelpW)
 *     PL_ORDINALS_END
 * GetProcAddress(h, MAKEINTRESOURCEA(15)) then answers the export named
 * HtmlHelpW.  The table is the exported array PL_ORDINAL_TABLE_SYMBOL,
 * ended by an entry with ordinal 0.
 *
 * Names: a module whose Windows export name would clash with a symbol of
 * the host's C library ("socket", "select") exports the function under a
 * symbol of its own and maps the Windows name to it; a module may also
 * forward an export to another module, as wsock32 forwards to ws2_32:
 *     PL_EXPORT_NAMES_BEGIN
 *       PL_EXPORT_AS(socket, pl_ws2_socket)
 *       PL_EXPORT_FORWARD(WSAStartup, ws2_32.WSAStartup)
 *     PL_EXPORT_NAMES_END
 * GetProcAddress looks a name up in the module's own symbols first, then
 * in this table (the exported array PL_EXPORT_NAMES_SYMBOL, ended by an
 * entry with a NULL name).  A forward loads its module by name (one
 * reference, kept) and answers that module's export.
 */
#ifndef PL_KERNEL_MODULE_H
#define PL_KERNEL_MODULE_H

#include "../wintypes.h"

/* DllMain reasons. */
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* LoadLibraryEx flags. */
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001    /* load, run no DllMain        */
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002       /* resources only, not run     */
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008  /* dependencies from its folder */
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010   /* accepted, no effect         */
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020 /* resources only, not run     */
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040 /* as AS_DATAFILE          */

/* A module's entry point. */
typedef BOOL(WINAPI *PL_DLLMAIN)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

/* One entry of a module's ordinal table. */
typedef struct PL_ORDINAL_EXPORT {
  WORD ordinal;     /* the ordinal (1..65535); 0 ends the table */
  const char *name; /* the export it stands for                 */
} PL_ORDINAL_EXPORT;
#define PL_ORDINAL_TABLE_SYMBOL "pl_ordinal_table"
#define PL_ORDINALS_BEGIN \
  PL_EXTERN_C __attribute__((visibility("default"))) const PL_ORDINAL_EXPORT pl_ordinal_table[] = {
#define PL_ORDINAL(n, fn) {(WORD)(n), #fn},
#define PL_ORDINALS_END \
  { 0, 0 }              \
  }                     \
  ;

/* One entry of a module's name table: the Windows name and what it
 * stands for (a symbol of the module, or "MODULE.export"). */
typedef struct PL_NAMED_EXPORT {
  const char *name;   /* the name GetProcAddress is asked; NULL ends the table */
  const char *target; /* own symbol, or module and export joined by '.'      */
  int forward;        /* nonzero: target names another module's export       */
} PL_NAMED_EXPORT;
#define PL_EXPORT_NAMES_SYMBOL "pl_export_names"
#define PL_EXPORT_NAMES_BEGIN \
  PL_EXTERN_C __attribute__((visibility("default"))) const PL_NAMED_EXPORT pl_export_names[] = {
#define PL_EXPORT_AS(name, symbol) {#name, #symbol, 0},
#define PL_EXPORT_FORWARD(name, target) {#name, #target, 1},
#define PL_EXPORT_NAMES_END \
  { 0, 0, 0 }               \
  }                         \
  ;

/* Loads a module (see the file comment) and counts one reference.
 * Answers its handle, or NULL with ERROR_MOD_NOT_FOUND (no such module or
 * a dependency missing), ERROR_BAD_EXE_FORMAT (a file that is not a module
 * of this width), ERROR_DLL_INIT_FAILED (DllMain said FALSE) or
 * ERROR_INVALID_PARAMETER (NULL or empty name). */
PLAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
PLAPI HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
/* As LoadLibrary, with the flags above (others: ERROR_INVALID_PARAMETER);
 * hFile must be NULL.  A module already loaded as an image is answered
 * (one more reference) whatever the flags. */
PLAPI HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
PLAPI HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
/* Drops one reference; the last one runs DllMain(DLL_PROCESS_DETACH) and
 * unloads.  A reference taken during that detach (a thread the module
 * leaves running takes one with DONT_RESOLVE_DLL_REFERENCES) keeps the
 * image mapped, detached, until it is dropped too; a later LoadLibrary
 * attaches it again.  Modules the system loaded with the program (the
 * layer's own libraries, the program itself) stay.  FALSE with
 * ERROR_MOD_NOT_FOUND for a value that is no loaded module. */
PLAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule);
/* Drops one reference to the module and ends the calling thread with
 * dwExitCode, for a thread whose code lies in that module.  On a thread of
 * CreateThread the thread's frames are unwound first and the module is
 * freed after them, just before the thread ends, so the last reference may
 * unload the code the thread was running.  Never returns. */
PLAPI void WINAPI FreeLibraryAndExitThread(HMODULE hLibModule, DWORD dwExitCode);
/* The address of an export, by name or by MAKEINTRESOURCE ordinal; only the
 * module's own exports count.  NULL with ERROR_PROC_NOT_FOUND (no such
 * export, or hidden by pl::HideExport), ERROR_MOD_NOT_FOUND (no such
 * module) or ERROR_INVALID_HANDLE (a module opened as data). */
PLAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
/* The handle of a loaded module (NULL name: the program) without counting
 * a reference; NULL with ERROR_MOD_NOT_FOUND when it is not loaded. */
PLAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
PLAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
/* The Windows path of a module (NULL: the program): its folder inside the
 * machine root and its name with the extension it was loaded by (".dll"
 * when none was given; ".exe" for the program).  A module outside every
 * drive folder is named by its host path.  Answers the characters copied
 * without the NUL; when nSize is too small the path is cut to nSize - 1
 * characters and a NUL, nSize is answered and the last error is
 * ERROR_INSUFFICIENT_BUFFER.  0 with ERROR_MOD_NOT_FOUND for an unknown
 * module or one opened as data. */
PLAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
PLAPI DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
/* Records that the module wants no thread notifications (none are sent
 * anyway).  FALSE with ERROR_MOD_NOT_FOUND for an unknown module. */
PLAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

#endif /* PL_KERNEL_MODULE_H */
