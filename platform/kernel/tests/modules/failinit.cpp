/*
 * failinit.cpp - test module plt_failinit: its DllMain refuses the attach
 * (and notes the detach that follows in $PLT_LOG).
 */
#include <stdio.h>
#include <stdlib.h>

#include "windows.h"

PLAPI BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (const char *path = getenv("PLT_LOG")) {
    if (FILE *f = fopen(path, "a")) {
      fprintf(f, "failinit %s\n", reason == DLL_PROCESS_ATTACH ? "attach" : "detach");
      fclose(f);
    }
  }
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}
