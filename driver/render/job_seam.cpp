/*
 * job_seam.cpp - the least of the job pipeline (job.h) that the PDEV's
 * creation calls: the application escapes' initial state and the
 * registry base of the temp-file records.
 */
#include <string.h>

#include "dmalink.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "util.h"

namespace pdrv {

namespace {
WCHAR g_registryBase[MAX_PATH + 1]; /* the HKLM path of the temp-file records */
}  // namespace

void esc_InitAppState(RenderPdev *pdev) {
  if (pdev) pdev->appEscapes = AppEscapeState{};
}

void spool_SetRegistryBase(const WCHAR *base) {
  SlotGuard g(kSlotJobTempFiles);
  util_CopyWideTextPadded(g_registryBase, base, MAX_PATH + 1);
}

const WCHAR *spool_GetRegistryBase() { return g_registryBase; }

}  // namespace pdrv

namespace pdrv {

int spool_MakeTempName(WCHAR path[260]) {
  WCHAR dir[MAX_PATH] = {};
  const DWORD n = GetTempPathW(MAX_PATH, dir);
  if (n == 0 || n >= MAX_PATH) return -1;
  return GetTempFileNameW(dir, u"QVR", 0, path) ? 0 : -1;
}

}  // namespace pdrv
