/*
 * alpha.cpp - test module plt_alpha: a DllMain that writes what it is told
 * to the file named by $PLT_LOG, two exports and an ordinal table.
 */
#include <stdio.h>
#include <stdlib.h>

#include "windows.h"

namespace {

void Log(const char *what, HINSTANCE h) {
  const char *path = getenv("PLT_LOG");
  if (!path) {
    return;
  }
  if (FILE *f = fopen(path, "a")) {
    fprintf(f, "alpha %s %p\n", what, static_cast<void *>(h));
    fclose(f);
  }
}

}  // namespace

PLAPI BOOL WINAPI DllMain(HINSTANCE h, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    Log("attach", h);
  } else if (reason == DLL_PROCESS_DETACH) {
    Log(reserved ? "detach-exit" : "detach", h);
  }
  return TRUE;
}

PLAPI int WINAPI AlphaAnswer(void) { return 42; }
PLAPI int WINAPI AlphaSecond(void) { return 7; }

PL_ORDINALS_BEGIN
PL_ORDINAL(1, AlphaAnswer)
PL_ORDINAL(2, AlphaSecond)
PL_ORDINAL(3, AlphaNotThere)
PL_ORDINALS_END
