/*
 * dma_files.cpp - the document files named by the settings: the transfer
 * file (item 374) written from and read into the caller's section
 * buffers, and the one-time file (item 375).
 *
 * A path is taken from its item only when it ends within the item, and a
 * file is touched only at a path the settings path check accepts (inside
 * the user's temp folder, no link on the way or at the end); the open
 * itself follows no link at the end.  Every bound of the file's sections
 * is computed in 64 bits, and the caller's buffers are written only after
 * all checks passed.
 */
#include <stdint.h>
#include <string.h>

#include "dma_internal.h"
#include "fields.h"
#include "kernel32.h"
#include "pathcheck.h"
#include "pl/le.h"
#include "transfer.h"

namespace pdrv {
namespace {

constexpr WORD kItemTransferPath = 374; /* the transfer file */
constexpr WORD kItemOneTimePath = 375;  /* the one-time file */
constexpr DWORD kPathUnits = MAX_PATH + 1;

/* The path of item `ddmid` into `path`: 1 with the path (possibly
 * empty), -10 when the item or its block is missing, `refused` when the
 * text does not end within its item. */
int ItemPath(DmaContext *ctx, WORD ddmid, WCHAR *path, int refused) {
  WORD type = 0, location = 0;
  INT32 size = 0;
  BYTE value[8] = {};
  if (pdrv::dma_GetValue(ddmid, ctx->settings, ctx->printerData, &type, &size, value, &location) != kItemOk ||
      type != kTypeText)
    return DMA_E_FAILED;
  ULONG_PTR offset = 0;
  memcpy(&offset, value, sizeof offset);
  const BYTE *text = rec_ItemAddress(location, offset, ctx->settings, ctx->printerData);
  DWORD cap = 0;
  if (!text || ddm_FindItem(ddmid, nullptr, nullptr, nullptr, &cap, ctx->settings, ctx->printerData, nullptr,
                            nullptr, nullptr) != kItemOk)
    return DMA_E_FAILED;
  const DWORD room = cap / 2 < kPathUnits ? cap / 2 : kPathUnits;
  const DWORD n = dma_LoadText(text, room, path);
  if (n == room) return refused; /* no zero within the item */
  path[n] = 0;
  return DMA_OK;
}

/* Creates (or truncates) the file at `path` for writing, following no
 * link; INVALID_HANDLE_VALUE on failure. */
HANDLE CreateOutput(const WCHAR *path) {
  return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool WriteAll(HANDLE h, const BYTE *p, DWORD n) {
  DWORD done = 0;
  return WriteFile(h, p, n, &done, nullptr) && done == n;
}

}  // namespace
}  // namespace pdrv

using namespace pdrv;

PLAPI int WINAPI DMA_ExtractDocProp(DmaContext *ctx, DocPropBuffers buffers) {
  if (!ctx || !buffers.pairs[0].data || !buffers.pairs[1].data) return DMA_E_FAILED;
  WCHAR path[kPathUnits];
  const int rc = ItemPath(ctx, kItemTransferPath, path, DMA_E_TF_OPEN);
  if (rc != DMA_OK) return rc;
  if (!path[0]) return DMA_OK;
  if (!store_IsSafeSettingsPath(path, kPathUnits)) return DMA_E_TF_OPEN;
  HANDLE h = CreateOutput(path);
  if (h == INVALID_HANDLE_VALUE) return DMA_E_TF_OPEN;
  int result = DMA_OK;
  for (int i = 0; i < 3 && result == DMA_OK; ++i) {
    const DmaBuffer &b = buffers.pairs[i];
    if (b.data && b.size && !WriteAll(h, b.data, b.size)) result = DMA_E_TF_WRITE;
  }
  CloseHandle(h);
  return result;
}

PLAPI int WINAPI DMA_ReplaceDocProp(DmaContext *ctx, DocPropBuffers *buffers) {
  if (!ctx || !buffers) return DMA_E_FAILED;
  WCHAR path[kPathUnits];
  int rc = ItemPath(ctx, kItemTransferPath, path, DMA_E_TF_OPEN);
  if (rc != DMA_OK) return rc;
  if (!path[0]) return DMA_OK;
  if (!store_IsSafeSettingsPath(path, kPathUnits)) return DMA_E_TF_OPEN;
  BYTE *file = nullptr;
  DWORD fileSize = 0;
  rc = store_ReadWholeFile(path, &file, &fileSize);
  if (rc != kReadDone) return rc == kReadNoOpen ? DMA_E_TF_OPEN : DMA_E_TF_READ;

  const uint64_t size = fileSize;
  uint64_t dev = 0, tmb = 0, fax = 0, pos = 0;
  int result = DMA_OK;
  if (size >= kDevHeaderSize) {
    if (!rec_TagEquals(file, kDevTag) || pl_get32(file + kSectionVersionOffset) != kDevSectionVersion)
      result = DMA_E_TF_FORMAT;
    dev = kDevHeaderSize + uint64_t(pl_get32(file + kDevLengthOffset));
    if (dev > size) result = DMA_E_TF_FORMAT;
  }
  pos = dev;
  if (result == DMA_OK && size - pos >= kTmbHeaderSize) {
    if (!rec_TagEquals(file + pos, kTmbTag)) result = DMA_E_TF_FORMAT;
    tmb = kTmbHeaderSize + uint64_t(pl_get32(file + pos + kTmbLengthOffset));
    if (tmb > size - pos) result = DMA_E_TF_FORMAT;
  }
  if (result == DMA_OK) pos += tmb;
  if (result == DMA_OK && size - pos >= kFaxListHeaderSize) {
    if (!rec_TagEquals(file + pos, kFaxTag)) result = DMA_E_TF_FORMAT;
    fax = kFaxListHeaderSize + uint64_t(kFaxDestinationSize) * pl_get16(file + pos + kFaxCountOffset);
    if (fax > size - pos) result = DMA_E_TF_FORMAT;
  }
  if (result == DMA_OK) {
    DmaBuffer *p = buffers->pairs;
    if (!p[0].data || p[0].size < dev || !p[1].data || p[1].size < tmb || (fax && (!p[2].data || p[2].size < fax))) {
      p[0].size = DWORD(dev);
      p[1].size = DWORD(tmb);
      p[2].size = DWORD(fax);
      result = DMA_E_MORE_DATA;
    } else {
      memcpy(p[0].data, file, size_t(dev));
      memcpy(p[1].data, file + dev, size_t(tmb));
      if (fax) memcpy(p[2].data, file + dev + tmb, size_t(fax));
    }
  }
  GlobalFree(file);
  return result;
}

PLAPI int WINAPI DMA_ExtractOneTime(DmaContext *ctx, OneTimeData data) {
  if (!ctx || !data.pairs[2].data) return DMA_E_FAILED;
  WCHAR path[kPathUnits];
  const int rc = ItemPath(ctx, kItemOneTimePath, path, DMA_E_OT_CREATE);
  if (rc != DMA_OK) return rc;
  if (!path[0]) return DMA_OK;
  if (!store_IsSafeSettingsPath(path, kPathUnits)) return DMA_E_OT_CREATE;
  HANDLE h = CreateOutput(path);
  if (h == INVALID_HANDLE_VALUE) return DMA_E_OT_CREATE;
  const bool ok = data.pairs[2].size == 0 || WriteAll(h, data.pairs[2].data, data.pairs[2].size);
  CloseHandle(h);
  return ok ? DMA_OK : DMA_E_OT_WRITE;
}
