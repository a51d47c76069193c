/*
 * draw_seams.cpp - the least of the colour engine and the imaging tools
 * that the drawing calls need, as weak defaults: their own definitions
 * take their place as they land.
 *
 *   cms_ConvertPendingImages  the queued images are not converted yet
 */
#include "pdev.h"
#include "pending_images.h"

#define PDRV_WEAK __attribute__((weak))

namespace pdrv {

PDRV_WEAK int cms_ConvertPendingImages(RenderPdev *, PendingImageList *, int) { return 0; }

}  // namespace pdrv
