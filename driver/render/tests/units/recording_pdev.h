// A PDEV whose render context records into its channel's page store, on
// an A4 sheet and page with 5 mm borders at 600 dpi, one page a sheet:
// the fixture of the imposition and image pass-through tests, which look
// at what the records hold.
#ifndef PDRV_RENDER_TESTS_RECORDING_PDEV_H
#define PDRV_RENDER_TESTS_RECORDING_PDEV_H

#include <gtest/gtest.h>

#include <memory>

#include "gfx_image.h"
#include "job.h"
#include "pdev.h"
#include "render_ctx.h"

class RecordingPdev : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_ = std::make_unique<pdrv::RenderPdev>();
    channel_.mode = pdrv::kChannelRecord;
    channel_.backEnd = &state_;
    pdev_->channel = &channel_;
    pdrv::ImpositionState &s = pdev_->imposition;
    const pdrv::PaperArea a4{9, 2100, 2970, 2000, 2870, 50, 50, {0, 0}, 50, 50, 50, 50, 0, 1};
    s.sheet = s.page = a4;
    s.zoomPercent = 100;
    s.pagesPerSheet = 1;
    s.columns = s.rows = 1;
    s.resolutionX = s.resolutionY = 600;
    pdev_->renderContext = pdrv::rc_Create(pdev_.get(), 1);
    ASSERT_NE(pdev_->renderContext, nullptr);
  }
  void TearDown() override {
    pdrv::rc_Destroy(pdev_->renderContext);
    pdrv::gfx_FreeImageScratch(pdev_.get()); /* the image buffers the PDEV keeps */
  }

  std::unique_ptr<pdrv::RenderPdev> pdev_;
  pdrv::OutputChannel channel_;
  pdrv::BackEndState state_{};
};

#endif /* PDRV_RENDER_TESTS_RECORDING_PDEV_H */
