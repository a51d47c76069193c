/*
 * job_seam.cpp - the least of the job pipeline (job.h) that the PDEV's
 * creation, the back end and the recorder call: the application
 * escapes' initial state, the registry base of the temp-file records, a
 * temp file name and the channel's write (the page store in memory, or
 * the printer).  The job pipeline replaces it as it lands.
 */
#include <string.h>

#include "dmalink.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "util.h"
#include "winspool.h"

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

namespace pdrv {

int chan_Write(OutputChannel *channel, DWORD n, const BYTE *bytes) {
  if (!channel || channel->mode == kChannelClosed || (n && !bytes)) return -1;
  if (n == 0) return 0;
  if (channel->mode == kChannelDirect) {
    DWORD put = 0;
    return WritePrinter(channel->printer, const_cast<BYTE *>(bytes), n, &put) && put == n ? int(n) : -1;
  }
  channel->store.insert(channel->store.end(), bytes, bytes + n);
  return int(n);
}

int chan_ReadStored(OutputChannel *channel, DWORD n, BYTE *buffer) {
  if (!channel || (n && !buffer)) return -1;
  const size_t have = channel->store.size();
  if (channel->readPosition >= have || n == 0) return 0;
  const size_t take = have - channel->readPosition < n ? have - channel->readPosition : n;
  memcpy(buffer, channel->store.data() + channel->readPosition, take);
  channel->readPosition += DWORD(take);
  return int(take);
}

}  // namespace pdrv
