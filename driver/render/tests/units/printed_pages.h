/*
 * printed_pages.h - test helper for pages printed by the render back-end
 * stand-in: one page drawn straight to the back end and again recorded
 * into the page store and replayed (two pages of the job), and a decoded
 * RGB page's pixel as "rrggbb".
 */
#ifndef PDRV_RENDER_TESTS_PRINTED_PAGES_H
#define PDRV_RENDER_TESTS_PRINTED_PAGES_H

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>

#include "dl_player.h"
#include "gfx_draw.h"
#include "pdev.h"
#include "qvraster.h"
#include "recorder.h"
#include "render_ctx.h"

namespace qvtest {

/* One page on a fresh render context: started, drawn, ended, shown. */
inline void PrintPage(pdrv::RenderPdev *pdev, pdrv::OutputChannel *channel, const std::function<void()> &draw) {
  if (pdev->renderContext) pdrv::rc_Destroy(pdev->renderContext);
  pdev->renderContext = pdrv::rc_Create(pdev, 1);
  pdrv::gfx_ResetClipState(pdev);
  EXPECT_EQ(pdrv::dl_StartPage(channel), 0);
  draw();
  EXPECT_EQ(pdrv::dl_EndPage(channel), 0);
  EXPECT_EQ(pdrv::dl_ShowPage(channel), 0);
}

/* The page drawn straight to the back end, then recorded and replayed. */
inline void DirectThenReplayed(pdrv::RenderPdev *pdev, pdrv::OutputChannel *channel,
                               const std::function<void()> &draw) {
  channel->mode = pdrv::kChannelDirect;
  PrintPage(pdev, channel, draw);
  channel->mode = pdrv::kChannelRecord;
  PrintPage(pdev, channel, draw);
  channel->mode = pdrv::kChannelDirect;
  BYTE buffer[1024];
  EXPECT_EQ(pdrv::dl_Play(channel, sizeof buffer, buffer), 0);
}

/* The pixel at (x, y) of an RGB page. */
inline std::string Rgb(const qvraster::Page &p, int x, int y) {
  const uint8_t *q = &p.pixels[(size_t(y) * p.width + size_t(x)) * 3];
  char b[8];
  snprintf(b, sizeof b, "%02x%02x%02x", q[0], q[1], q[2]);
  return b;
}

}  // namespace qvtest

#endif /* PDRV_RENDER_TESTS_PRINTED_PAGES_H */
