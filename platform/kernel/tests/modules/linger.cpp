/*
 * linger.cpp - test module plt_linger: a thread of its own that holds a
 * reference to the module and ends with FreeLibraryAndExitThread once it
 * is released, the last reference unloading the code it runs in.  The
 * reference is taken when the thread starts, or, with the late flag, by
 * the module's own detach (a module that leaves a thread running as it
 * unloads).  DllMain writes what it is told to the file named by
 * $PLT_LOG.
 */
#include <stdio.h>
#include <stdlib.h>

#include "windows.h"

namespace {

HINSTANCE g_self = nullptr;       /* this module                          */
HANDLE g_release = nullptr;       /* the test's event ending the thread   */
bool g_late = false;              /* the reference comes with the detach  */
HMODULE g_lateRef = nullptr;      /* that reference                       */

void Log(const char *what) {
  const char *path = getenv("PLT_LOG");
  if (!path) {
    return;
  }
  if (FILE *f = fopen(path, "a")) {
    fprintf(f, "linger %s\n", what);
    fclose(f);
  }
}

/* A reference to this module that runs no DllMain (by its file name,
 * which finds it among the loaded modules). */
HMODULE Reference() {
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
  const WCHAR *base = path;
  for (DWORD i = 0; i < n; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') {
      base = path + i + 1;
    }
  }
  return n ? LoadLibraryExW(base, nullptr, DONT_RESOLVE_DLL_REFERENCES) : nullptr;
}

/* An object with a destructor on the thread's frame: the unwinding of
 * the exit runs it while the module is still mapped. */
struct Unwound {
  ~Unwound() { Log("unwound"); }
};

DWORD WINAPI Linger(LPVOID ref) {
  Unwound u;
  WaitForSingleObject(g_release, INFINITE);
  FreeLibraryAndExitThread(g_late ? g_lateRef : static_cast<HMODULE>(ref), 7);
  return 1; /* never reached */
}

}  // namespace

PLAPI BOOL WINAPI DllMain(HINSTANCE h, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = h;
    Log("attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    Log("detach");
    if (g_late) {
      g_lateRef = Reference();
    }
  }
  return TRUE;
}

/* Starts the thread; it ends when release is set.  Answers its handle. */
PLAPI HANDLE WINAPI LingerStart(HANDLE release, BOOL late) {
  g_release = release;
  g_late = late != FALSE;
  return CreateThread(nullptr, 0, Linger, g_late ? nullptr : Reference(), 0, nullptr);
}
