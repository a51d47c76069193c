/*
 * draw_seams.cpp - the least of the colour engine and the imaging tools
 * that the drawing calls need, as weak defaults: their own definitions
 * take their place as they land.
 *
 *   img_TrackPageColor    nothing tracked
 */
#include "pdev.h"
#include "pending_images.h"

#define PDRV_WEAK __attribute__((weak))

namespace pdrv {

PDRV_WEAK int img_TrackPageColor(RenderPdev *, const BYTE *, int, int, const DWORD *, int, int) { return 0; }

}  // namespace pdrv
