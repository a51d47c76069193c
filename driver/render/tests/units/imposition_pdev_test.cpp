// The imposition of a PDEV: the current side's cell rectangles, the
// page-mark cell in 0.1 mm, and the N-up cell borders recorded through
// the render context; the back-turn decision on variants of the sample
// model and its effect on the back side's transform.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "dddbuild.h"
#include "driver_context.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "recording_pdev.h"
#include "render_ctx.h"
#include "sample_model.h"
#include "sample_printer.h"

namespace {

using namespace pdrv;

/* The recording PDEV, 4-up in cell order 3. */
class ImpositionPdev : public RecordingPdev {
 protected:
  void SetUp() override {
    RecordingPdev::SetUp();
    ImpositionState &s = pdev_->imposition;
    s.pagesPerSheet = 4;
    s.columns = s.rows = 2;
    s.cellOrder = 3;
  }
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

/* A context over the sample model with a tray-4 source node whose lists
 * pair papers 9, 1, 8, 11 and 13 with back-turn values 2, 0, 3, 5 and 1. */
DriverContext *OpenBackTurnModel() {
  dddb::Model m = qvsample::SampleModel();
  m.Add(17, 499, dddb::LimitsBody(0, 0, 0, 0));
  m.Add(5, 4, dddb::SourceBody(m.format, "Tray 4", 499, 0, {9, 1, 8, 11, 13}, {2, 0, 3, 5, 1}, 1));
  CreateDirectoryW(u"C:\\bt", nullptr);
  EXPECT_TRUE(qvtest::WriteModelPair(m, u"C:\\bt"));
  return dctx_OpenFile(u"C:\\bt\\QV4200.DDD", nullptr);
}

TEST(BackTurn, TrayFourListAndOtherTrays) {
  DriverContext *context = OpenBackTurnModel();
  ASSERT_NE(context, nullptr);
  struct Case {
    SHORT source;
    WORD sheetPaper, pagePaper, item438, item1352;
    BOOL turn;
  } cases[] = {
      {4, 9, 9, 0, 0, TRUE},      /* value 2: yes                          */
      {4, 9, 9, 1, 0, TRUE},      /* value 2 ignores item 438              */
      {4, 1, 1, 0, 0, TRUE},      /* value 0: yes unless item 438 is 1     */
      {4, 1, 1, 1, 0, FALSE},
      {4, 8, 8, 0, 0, TRUE},      /* value 3 as 0                          */
      {4, 8, 8, 1, 0, FALSE},
      {4, 11, 11, 0, 0, FALSE},   /* any other value: no                   */
      {4, 13, 13, 0, 1, FALSE},
      {4, 70, 70, 0, 0, TRUE},    /* no entry: yes unless item 438 is 1    */
      {4, 70, 70, 1, 0, FALSE},
      {4, 267, 11, 0, 0, FALSE},  /* the custom size reads the page's paper */
      {4, 267, 9, 1, 0, TRUE},
      {1, 11, 11, 0, 1, TRUE},    /* other trays: item 1352                */
      {7, 9, 9, 0, 0, FALSE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "tray " << c.source << " paper " << c.sheetPaper << "/" << c.pagePaper
                                    << " items " << c.item438 << ", " << c.item1352);
    ImpositionState s{};
    s.paperSource = c.source;
    s.sheet.paperId = c.sheetPaper;
    s.page.paperId = c.pagePaper;
    BOOL turn = 7;
    ASSERT_EQ(imp_BackTurnOf(context, &s, c.item438, c.item1352, &turn), 0);
    EXPECT_EQ(turn, c.turn);
  }
  dctx_Close(context);
  /* Without a description file tray 4 has no entry. */
  ImpositionState s{};
  s.paperSource = 4;
  BOOL turn = FALSE;
  EXPECT_EQ(imp_BackTurnOf(nullptr, &s, 0, 0, &turn), 0);
  EXPECT_TRUE(turn);
  EXPECT_EQ(imp_BackTurnOf(nullptr, nullptr, 0, 0, &turn), -1);
  EXPECT_EQ(imp_NeedsBackTurn(nullptr, &s, &turn), -1);
}

/* A long-edge back side takes the half turn unless a back turn is needed,
 * a short-edge one only when it is. */
TEST_F(ImpositionPdev, BackTurnDecidesTheBackSidesHalfTurn) {
  ImpositionState &s = pdev_->imposition;
  s.pagesPerSheet = 1;
  s.columns = s.rows = 1;
  s.paperSource = 4; /* no description file: the back turn is needed */
  pdev_->impositionSide = 1;
  struct Case {
    DWORD duplex;
    bool halfTurn;
  } cases[] = {{2, false}, {1, true}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex kind " << c.duplex);
    s.duplexKind = c.duplex;
    Transform2x3 t{};
    ASSERT_EQ(imp_GetCurrentPageTransform(pdev_.get(), &t), 0);
    EXPECT_EQ(t.m[0] < 0, c.halfTurn);
    EXPECT_EQ(t.m[3] < 0, c.halfTurn);
  }
}

}  // namespace
