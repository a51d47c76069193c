/*
 * gfx_blt.cpp - the blt core behind DrvCopyBits, DrvStretchBlt,
 * DrvBitBlt and DrvStretchBltROP (gfx_draw.h): masked raster operations
 * go back to the engine after the pending images are flushed; solid and
 * pattern fills become a clipped rectangle; everything else is an image
 * (gfx_BltImage).
 */
#include "gfx_draw.h"
#include "gfx_image.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "render_ctx.h"

namespace pdrv {

namespace {

// Tested after kDdiJobFailed, so a failed job still answers FALSE; with only this flag set a blt
// reports TRUE before any page is opened.
constexpr DWORD kDdiNoOutput = 0x200000;

// Orders each pair of edges, so a mirrored {10, 0, 4, 8} becomes {4, 0, 10, 8}. The mirroring is
// lost here, which is why gfx_BltImage is handed the original target rectangle as well.
RECTL Normalised(const RECTL &r) {
  return RECTL{r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
               r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}

// True for a ROP4 whose two halves are the same ROP3 of pattern and destination alone, with no
// source. 0x0000, 0xFFFF and 0xAAAA have that form too but are absent, because gfx_BltCore handles
// them before it asks.
bool IsPatternRop(ROP4 rop) {
  switch (rop) {
    case 0x0505: case 0x0A0A: case 0x0F0F: case 0x5050: case 0x5555: case 0x5A5A: case 0x5F5F:
    case 0xA0A0: case 0xA5A5: case 0xAFAF: case 0xF0F0: case 0xF5F5: case 0xFAFA:
      return true;
  }
  return false;
}

/* The fill's rectangle, clipped or cut to a single-rectangle clip. */
BOOL FillRectangle(RenderPdev *pdev, CLIPOBJ *clip, RECTL bounds) {
  RenderContext *rc = pdev->renderContext;
  // Only a rectangle clip that the bounds stick out of is cut by arithmetic: bounds {0, 0, 100,
  // 50} under clip {10, 10, 60, 200} become {10, 10, 60, 50}. Bounds already inside it, and other
  // clips, go through gfx_SetClipFromClipObj.
  const bool cut = clip && clip->iDComplexity == DC_RECT &&
                   !(bounds.left >= clip->rclBounds.left && bounds.top >= clip->rclBounds.top &&
                     bounds.right <= clip->rclBounds.right && bounds.bottom <= clip->rclBounds.bottom);
  if (cut) {
    const RECTL k = Normalised(clip->rclBounds);
    bounds.left = bounds.left > k.left ? bounds.left : k.left;
    bounds.top = bounds.top > k.top ? bounds.top : k.top;
    bounds.right = bounds.right < k.right ? bounds.right : k.right;
    bounds.bottom = bounds.bottom < k.bottom ? bounds.bottom : k.bottom;
    // The cut rectangle needs no clip, but one left by an earlier call would still restrict it.
    // The kind is cleared only once the context has really been reset, so the record stays in step
    // with it.
    if (pdev->clip.kind != 0) {
      if (rc_InitClip(rc) != 0) return FALSE;
      pdev->clip.kind = 0;
    }
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) return TRUE; /* cut away */
  } else if (gfx_SetClipFromClipObj(pdev, clip, &bounds) != 1) {
    return FALSE;
  }
  // Colour or brush, fill mode and raster mode must already be set by the caller; only the draw
  // mode is set here.
  const INT32 q[4] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
  return rc_SetDrawMode(rc, 2) == 0 && rc_DrawRectangle(rc, q) == 0;
}

}  // namespace

BOOL gfx_BltCore(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                 COLORADJUSTMENT *ca, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect, POINTL *sourcePoint,
                 POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ULONG mode, ROP4 rop4, int kind) {
  RenderPdev *pdev = pdev_OfSurface(target);
  if (!pdev_IsValid(pdev) || !targetRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL bounds = Normalised(*targetRect);
  if (pdev->ddiFlags & kDdiJobFailed) return FALSE;
  if (pdev->ddiFlags & kDdiNoOutput) return TRUE;
  if (doc_EnsurePage(pdev) != 0 || !pdev->renderContext) return FALSE;
  RenderContext *rc = pdev->renderContext;
  // Just the two ROP3 bytes count: foreground low, background high. Dropping the upper bits lets
  // the comparisons below use 16-bit constants.
  rop4 &= 0xFFFF;
  const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);

  /* Masked operations are the engine's. */
  const bool masked = fg != bg && rop4 != 0xAAF0 && rop4 != 0xCCAA;
  if (masked || (rop4 == 0xAAF0 && mask)) {
    // Images still queued were drawn earlier, so they must go out before the engine paints over
    // them.
    if (gfx_FlushPendingImages(pdev, 0) != 0) return FALSE;
    GfxEngineCalls &e = gfx_EngineCalls();
    // The kind matters only here: a stretch needs the source rectangle, colour adjustment and
    // mode, while bitBlt takes a source point.
    if (kind == kBltStretchRop)
      return e.stretchBltRop(target, source, mask, clip, xlate, ca, halftoneOrigin, targetRect, sourceRect, maskPoint,
                             mode, brush, rop4);
    return e.bitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
  }
  // Black and white ignore source and brush, so they become a solid colour, 0 or 0xFFFFFF, painted
  // with mix 13 (R2_COPYPEN).
  if (rop4 == 0x0000 || rop4 == 0xFFFF) {
    if (gfx_FlushPendingImages(pdev, 0) != 0) return FALSE;
    BYTE bytes[3] = {};
    BYTE colourKind = 0;
    if (!gfx_ConvertColour(pdev, rop4 == 0 ? 0 : 0xFFFFFF, bytes, &colourKind)) return FALSE;
    if (rc_SetSolidColor(rc, 2, colourKind, bytes) != 0 || rc_SetFillMode(rc, 1) != 0 ||
        rc_SetRopMode(rc, 1, 13) != 0)
      return FALSE;
    return FillRectangle(pdev, clip, bounds);
  }
  // The destination stays as it is; the result is only that of the flush.
  if (rop4 == 0xAAAA) return gfx_FlushPendingImages(pdev, 0) == 0;
  if (IsPatternRop(rop4) || rop4 == 0xAAF0) {
    if (gfx_FlushPendingImages(pdev, 0) != 0) return FALSE;
    // Inverting the destination needs no brush, and gfx_ApplyBrush would fail on a null one. The
    // table gives mix 6 for 0x55.
    if (rop4 == 0x5555) {
      if (rc_SetRopMode(rc, 1, gfx_RopToMix(0x55)) != 0) return FALSE;
    } else {
      const POINTL zero{0, 0};
      // Both bytes are passed because gfx_ApplyBrush takes the mix from the low one and the
      // background from the high one. 0xAAF0, here only without a mask, gives mix 13 and a
      // transparent background, since 0xAA maps to 11 (R2_NOP).
      const DWORD rop = rop4;
      if (gfx_ApplyBrush(pdev, 2, brushOrigin ? brushOrigin : &zero, brush, &rop) != 1) return FALSE;
    }
    if (rc_SetFillMode(rc, 1) != 0) return FALSE;
    return FillRectangle(pdev, clip, bounds);
  }
  if (rop4 == 0xCCAA && !mask && brush) return TRUE;

  /* The image branch: the foreground ROP3 with two operands, or the whole
   * ROP4 with three when a mask comes with its point. */
  const bool three = fg != bg && mask && maskPoint;
  // Mask and point are passed on together or not at all. Of the codes that get this far only
  // 0xCCAA has differing halves, so it alone can take three operands; 0xCCCC goes on as two
  // operands with 0xCC.
  if (!three) mask = nullptr, maskPoint = nullptr;
  // Unlike the fills, this path does not flush the pending images first.
  return gfx_BltImage(pdev, clip, source, mask, sourceRect, sourcePoint, maskPoint, targetRect, bounds, xlate, brush,
                      brushOrigin, three ? 3 : 2, three ? DWORD(rop4) : DWORD(fg));
}

BOOL gfx_CopyBits(SURFOBJ *target, SURFOBJ *source, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                  POINTL *sourcePoint) {
  if (!target || !source || !targetRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A source that is not a bitmap has no pixels to read here, so the target rectangle is erased
  // instead, whatever the target's type.
  if (source->iType != STYPE_BITMAP) return gfx_EngineCalls().eraseSurface(target, targetRect, 0xFFFFFFFF);
  if (target->iType == STYPE_DEVICE)
    return gfx_BltCore(target, source, nullptr, clip, xlate, nullptr, nullptr, targetRect, nullptr, sourcePoint,
                       nullptr, nullptr, nullptr, 0, 0xCCCC, kBltCopy);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The target rectangle is not tested here because gfx_BltCore refuses a null one with the same
// error.
BOOL gfx_StretchBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                    COLORADJUSTMENT *ca, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                    POINTL *maskPoint, ULONG mode) {
  if (!target || !sourceRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gfx_BltCore(target, source, mask, clip, xlate, ca, halftoneOrigin, targetRect, sourceRect, nullptr, maskPoint,
                     nullptr, nullptr, mode, 0xCCCC, kBltStretch);
}

// The source may be null, as pattern and solid operations do not use it.
BOOL gfx_BitBlt(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate, RECTL *targetRect,
                POINTL *sourcePoint, POINTL *maskPoint, BRUSHOBJ *brush, POINTL *brushOrigin, ROP4 rop4) {
  if (!target || !targetRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gfx_BltCore(target, source, mask, clip, xlate, nullptr, nullptr, targetRect, nullptr, sourcePoint, maskPoint,
                     brush, brushOrigin, 0, rop4, kBltBlt);
}

// No brush origin is passed, so gfx_BltCore applies a pattern from (0, 0).
BOOL gfx_StretchBltROP(SURFOBJ *target, SURFOBJ *source, SURFOBJ *mask, CLIPOBJ *clip, XLATEOBJ *xlate,
                       COLORADJUSTMENT *ca, POINTL *halftoneOrigin, RECTL *targetRect, RECTL *sourceRect,
                       POINTL *maskPoint, ULONG mode, BRUSHOBJ *brush, ROP4 rop4) {
  if (!target || !sourceRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return gfx_BltCore(target, source, mask, clip, xlate, ca, halftoneOrigin, targetRect, sourceRect, nullptr, maskPoint,
                     brush, nullptr, mode, rop4, kBltStretchRop);
}

}  // namespace pdrv
