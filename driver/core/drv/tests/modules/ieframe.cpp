// Stand-in for the system's ieframe.dll: answers that the process runs in
// protected mode.
#include "kernel/module.h"
#include "wintypes.h"

PLAPI HRESULT WINAPI IEIsProtectedModeProcess(BOOL *flag) {
  if (flag) *flag = TRUE;
  return 0;
}
