/*
 * device_page.h - a test fixture's PDEV on an open page whose channel
 * draws to the journaling back end (fake_backend.h): the drawing and
 * brush tests' common ground.  OpenPage in SetUp, ClosePage in TearDown.
 */
#ifndef PDRV_TEST_DEVICE_PAGE_H
#define PDRV_TEST_DEVICE_PAGE_H

#include <gtest/gtest.h>

#include <memory>

#include "fake_backend.h"
#include "gfx_draw.h"
#include "gfx_image.h"
#include "pdev.h"
#include "render_ctx.h"

namespace fakebe {

class DevicePage : public ::testing::Test {
 protected:
  /* A PDEV inside an open page, the device surface on it, the journal
   * empty. */
  void OpenPage() {
    table_ = Table();
    state_.functions = &table_;
    state_.handle = reinterpret_cast<KR_HANDLE>(this);
    channel_.backEnd = &state_;
    pdev_ = std::make_unique<pdrv::RenderPdev>();
    pdev_->signature = pdev_->endSignature = pdrv::kPdevSignature;
    pdev_->channel = &channel_;
    pdev_->jobFlags = pdrv::kJobOpen | pdrv::kJobPageOpen;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    surface_.iType = STYPE_DEVICE;
    J() = Journal{};
  }
  /* The page's render context and clip state freed, and the buffers the
   * PDEV and the back end keep between images (a job's release and the
   * back end's close free them). */
  void ClosePage() {
    if (pdev_->renderContext) pdrv::rc_Destroy(pdev_->renderContext);
    pdrv::gfx_ResetClipState(pdev_.get());
    pdrv::gfx_FreeImageScratch(pdev_.get());
    pdrv::be_FreeCounted(&channel_, nullptr, state_.spareImageData);
    state_.spareImageData = nullptr;
  }

  KrFunctionTable table_{};
  pdrv::BackEndState state_{};
  pdrv::OutputChannel channel_;
  std::unique_ptr<pdrv::RenderPdev> pdev_;
  SURFOBJ surface_{};
};

}  // namespace fakebe

#endif /* PDRV_TEST_DEVICE_PAGE_H */
