// The imposition of a PDEV: the current side's cell rectangles, the
// page-mark cell in 0.1 mm, and the N-up cell borders recorded through
// the render context.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "job.h"
#include "pdev.h"
#include "render_ctx.h"

namespace {

using namespace pdrv;

class ImpositionPdev : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_ = std::make_unique<RenderPdev>();
    channel_.mode = kChannelRecord;
    channel_.backEnd = &state_;
    pdev_->channel = &channel_;
    ImpositionState &s = pdev_->imposition;
    const PaperArea a4{9, 2100, 2970, 2000, 2870, 50, 50, {0, 0}, 50, 50, 50, 50, 0, 1};
    s.sheet = s.page = a4;
    s.zoomPercent = 100;
    s.pagesPerSheet = 4;
    s.columns = s.rows = 2;
    s.cellOrder = 3;
    s.resolutionX = s.resolutionY = 600;
    pdev_->renderContext = rc_Create(pdev_.get(), 1);
    ASSERT_NE(pdev_->renderContext, nullptr);
  }
  void TearDown() override { rc_Destroy(pdev_->renderContext); }

  std::unique_ptr<RenderPdev> pdev_;
  OutputChannel channel_;
  BackEndState state_{};
};

TEST_F(ImpositionPdev, CellRectanglesAndThePageMarkCell) {
  std::set<std::pair<LONG, LONG>> corners;
  for (int cell = 0; cell < 4; ++cell) {
    RECTL r{};
    ASSERT_EQ(imp_GetCellRect(pdev_.get(), cell, &r), 0);
    EXPECT_LT(r.left, r.right);
    EXPECT_LT(r.top, r.bottom) << "y runs up from the page's bottom";
    corners.insert({r.left, r.top});
  }
  EXPECT_EQ(corners.size(), 4u);
  RECTL r{};
  EXPECT_EQ(imp_GetCellRect(pdev_.get(), 32, &r), -1);
  EXPECT_EQ(imp_GetCellRect(nullptr, 0, &r), -1);

  /* Page 1 of order 3 (not turned) lies in column 0 of the last row. */
  INT32 x0 = 0, y0 = 0, e[4] = {};
  ASSERT_EQ(imp_GetPageMarkCell(pdev_.get(), &x0, &y0, e), 0);
  EXPECT_NEAR(e[0], 50, 1);
  EXPECT_NEAR(e[2], 1050, 1);
  EXPECT_NEAR(e[1], 1485, 1);
  EXPECT_NEAR(e[3], 2920, 1);
  EXPECT_EQ(x0, e[0]);
  EXPECT_EQ(y0, e[1]);
}

TEST_F(ImpositionPdev, CellBordersAreDrawnForEveryCell) {
  channel_.store.clear();
  ASSERT_EQ(mark_DrawCellBorders(pdev_.get(), 4), 0);
  const std::string one(channel_.store.begin(), channel_.store.end());
  EXPECT_FALSE(one.empty());
  channel_.store.clear();
  ASSERT_EQ(mark_DrawCellBorders(pdev_.get(), 1), 0);
  EXPECT_LT(channel_.store.size(), one.size()) << "fewer cells, fewer lines";
  EXPECT_EQ(mark_DrawCellBorders(pdev_.get(), 33), -1) << "a cell past 31";
}

TEST_F(ImpositionPdev, CropMarks) {
  channel_.store.clear();
  ASSERT_EQ(imp_DrawCropMarks(pdev_.get()), 0);
  const std::string marks(channel_.store.begin(), channel_.store.end());
  EXPECT_FALSE(marks.empty());
  /* Without a resolution the pen takes 600 dpi and the marks stay at 0 length. */
  pdev_->imposition.resolutionX = pdev_->imposition.resolutionY = 0;
  channel_.store.clear();
  EXPECT_EQ(imp_DrawCropMarks(pdev_.get()), 0);
  EXPECT_EQ(rc_SetCacheEnabled(pdev_->renderContext, 1), 1u) << "the cache setting restored";
  RenderPdev none{};
  EXPECT_EQ(imp_DrawCropMarks(&none), -1) << "no render context";
}

}  // namespace
