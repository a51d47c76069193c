/*
 * job_seam.cpp - the application escapes' initial state, which the
 * PDEV's creation sets before any job exists.
 */
#include "job.h"
#include "pdev.h"

namespace pdrv {

void esc_InitAppState(RenderPdev *pdev) {
  if (pdev) pdev->appEscapes = AppEscapeState{};
}

}  // namespace pdrv
