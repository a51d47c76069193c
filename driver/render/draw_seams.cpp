/*
 * draw_seams.cpp - the least of the job pipeline and the colour engine
 * that the drawing calls need, as weak defaults: the pipeline's and the
 * colour engine's own definitions take their place as they land.
 *
 *   doc_EnsurePage        a page is open when the job's page flag is set
 *   doc_OverlayOnTop, doc_InOverlayDrawing, doc_GetOverlayStyle: no overlay
 *   job_SetTransform      the transform goes straight to the render context
 *   cms_ConvertDrawColors B, G, R in, R, G, B out (kind 4, no conversion)
 *   cms_ConvertPendingImages, img_DrawPendingImage: nothing queues images
 *                         yet; a queue that is not empty cannot be drawn
 *   img_TrackPageColor    nothing tracked
 */
#include "job.h"
#include "pdev.h"
#include "render_ctx.h"

#define PDRV_WEAK __attribute__((weak))

namespace pdrv {

PDRV_WEAK int doc_EnsurePage(RenderPdev *pdev) {
  if (!pdev) return -1;
  if (pdev->jobFlags & kJobPageOpen) return 0;
  pdev->ddiFlags |= kDdiJobFailed;
  return -1;
}

PDRV_WEAK DWORD doc_OverlayOnTop(const RenderPdev *) { return 0; }
PDRV_WEAK DWORD doc_InOverlayDrawing(const RenderPdev *) { return 0; }
PDRV_WEAK WORD doc_GetOverlayStyle(const RenderPdev *) { return 0; }

PDRV_WEAK int job_SetTransform(RenderPdev *pdev, const FLOAT transform[6]) {
  return pdev && pdev->renderContext ? rc_SetAxis(pdev->renderContext, transform) : -1;
}

PDRV_WEAK int cms_ConvertDrawColors(RenderPdev *, const BYTE *in, BYTE *out, int count) {
  if (!in || !out || count < 0) return -1;
  for (int i = 0; i < count; ++i) {
    const BYTE b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
    out[3 * i] = r, out[3 * i + 1] = g, out[3 * i + 2] = b;
  }
  return 1;
}

PDRV_WEAK int cms_ConvertPendingImages(RenderPdev *, PendingImageList *, int) { return 0; }
PDRV_WEAK int img_DrawPendingImage(RenderPdev *, PendingImage *) { return -1; }

PDRV_WEAK int img_TrackPageColor(RenderPdev *, const BYTE *, int, int, const DWORD *, int, int) { return 0; }

}  // namespace pdrv
