/*
 * gfx_image_queue.cpp - images queued for the colour engine (gfx_image.h):
 * an image's clip record, its entry on the job's pending-image list, and
 * the drawing of the queued entries in their order when the list is
 * flushed (pending_images.h).
 *
 * A queued image keeps what its drawing needs once the engine's objects
 * are gone: its target, the CLIPOBJ's public part and, for a complex
 * clip, a copy of the clip path; its header; its pixels followed by its
 * palette.  Drawn, it is clipped as it was, drawn under (2, 0xCC) and
 * goes through the same last steps as a direct image (gfx_SendImage).
 */
#include <stddef.h>
#include <string.h>

#include "gfx_image.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "render_ctx.h"

namespace pdrv {

static_assert(sizeof(ClipRecord) == kPendingParamsSize, "the pending image's parameter block");
static_assert(offsetof(ClipRecord, path) == kPendingExtraOffset, "its owning pointer");
static_assert(sizeof(ColourImageParams) == kPendingHeaderSize, "the pending image's header");

int gfx_BuildClipRecord(const RECTL &target, CLIPOBJ *clip, ClipRecord *out) {
  if (!out) return -1;
  *out = ClipRecord{};
  out->target = target;
  if (!clip) {
    out->clip.iDComplexity = DC_TRIVIAL;
    return 0;
  }
  out->clip = *clip;
  if (clip->iDComplexity == DC_TRIVIAL || clip->iDComplexity == DC_RECT) return 0;
  if (clip->iDComplexity != DC_COMPLEX) return -1;
  GfxEngineCalls &e = gfx_EngineCalls();
  PATHOBJ *path = e.clipPath(clip);
  if (!path) return -1;
  DWORD count = 0;
  const DWORD size = gfx_PathBytes(path, &count);
  auto *copy = count && size ? static_cast<GfxPathRecord *>(GlobalAlloc(GPTR, size)) : nullptr;
  const bool copied = copy && gfx_CopyPath(copy, path, size, count);
  e.deletePath(path);
  if (!copied) {
    if (copy) GlobalFree(copy);
    return -1;
  }
  out->path = copy, out->pathBytes = size, out->pathCount = count;
  return 0;
}

void gfx_ClipTargetRect(const CLIPOBJ *clip, RECTL *out, const RECTL &t) {
  if (!out) return;
  if (!clip) {
    *out = t;
    return;
  }
  const RECTL &k = clip->rclBounds;
  *out = RECTL{t.left > k.left ? t.left : k.left, t.top > k.top ? t.top : k.top,
               t.right < k.right ? t.right : k.right, t.bottom < k.bottom ? t.bottom : k.bottom};
}

int gfx_QueueImage(RenderPdev *pdev, CLIPOBJ *clip, const RECTL &target, const ColourImageParams &header,
                   HGLOBAL *pixels) {
  if (!pdev || !pixels || !*pixels) return -1;
  ClipRecord record;
  if (gfx_BuildClipRecord(target, clip, &record) != 0) return -1;
  PendingImage *e = pdev->pendingImages ? icache_Append(pdev->pendingImages) : nullptr;
  if (!e) {
    if (record.path) GlobalFree(record.path);
    return -2;
  }
  ColourImageParams kept = header;
  kept.palette = nullptr; /* the palette follows the pixels */
  if (icache_SetParams(e, &record) != 0 || icache_SetHeader(e, &kept) != 0 ||
      icache_UnlockData(e, nullptr, *pixels) != 0) {
    icache_Remove(pdev->pendingImages, e, 0, 1);
    return -1;
  }
  *pixels = nullptr;
  return 0;
}

/* One queued image drawn (the flush's drawing): 0, or -1. */
int img_DrawPendingImage(RenderPdev *pdev, PendingImage *image) {
  if (!pdev || !pdev->renderContext || !image) return -1;
  ClipRecord record;
  ColourImageParams p;
  if (icache_GetParams(image, &record) != 0 || icache_GetHeader(image, &p) != 0) return -1;
  void *locked = nullptr;
  HGLOBAL handle = nullptr;
  if (icache_LockData(image, &locked, &handle) != 0) return -1;
  BYTE *pixels = static_cast<BYTE *>(locked);
  if (GlobalSize(handle) < SIZE_T(p.pixelLength) + p.paletteBytes) {
    icache_UnlockData(image, locked, handle);
    return -1;
  }
  p.palette = p.paletteBytes ? pixels + p.pixelLength : nullptr;
  int ok = rc_SetRopMode(pdev->renderContext, 2, 0xCC) == 0;
  if (ok) {
    if (record.clip.iDComplexity == DC_COMPLEX)
      ok = gfx_ApplyClipPath(pdev, record.path, record.pathCount, record.pathBytes) == 1;
    else
      ok = gfx_ApplyClip(pdev, &record.clip, &record.target) == 1;
  }
  if (ok) ok = gfx_SendImage(pdev, &p, pixels, nullptr, record.target);
  icache_UnlockData(image, locked, handle);
  return ok ? 0 : -1;
}

int gfx_DrawPendingImages(RenderPdev *pdev) {
  if (!pdev) return 0;
  PendingImageList *list = pdev->pendingImages;
  PendingImage *e = nullptr;
  while (list && icache_GetEnd(list, 1, &e) == 0) {
    const int drawn = img_DrawPendingImage(pdev, e);
    icache_Remove(list, e, 1, 1);
    if (drawn != 0) return 0;
  }
  return 1;
}

}  // namespace pdrv
