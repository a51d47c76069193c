// The booklet geometry of one stored page from the job's imposition
// state (the position code mirrored across the fold for odd pages, the
// creep, the turn of binding kind 2), and the play entries' refusals of
// a job whose state does not fit.
#include <gtest/gtest.h>

#include "imposed_play.h"
#include "jobctl.h"
#include "pageorder.h"
#include "recording_pdev.h"

namespace {

using namespace pdrv;

TEST(BookletGeometry, PositionsMirrorAcrossTheFoldOnOddPages) {
  struct Case {
    INT32 position;
    DWORD landscape;
    INT32 even, odd;
  } cases[] = {
      {0, 0, 0, 1}, {1, 0, 1, 0}, {2, 0, 2, 3}, {3, 0, 3, 2}, {4, 0, 4, 4},
      {0, 1, 0, 3}, {1, 1, 1, 2}, {2, 1, 2, 1}, {3, 1, 3, 0}, {4, 1, 4, 4},
      {9, 0, 9, 4}, {-1, 1, -1, 4}, /* outside 0-4: 4 on odd pages */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << ", landscape " << c.landscape);
    ImpositionState s{};
    s.position = c.position;
    s.landscape = c.landscape;
    BookletGeometry b{};
    job_BookletCellGeometry(s, 6, 0, &b);
    EXPECT_EQ(b.position, c.even);
    job_BookletCellGeometry(s, 7, 1, &b);
    EXPECT_EQ(b.position, c.odd);
    EXPECT_EQ(b.half, 1u);
  }
}

TEST(BookletGeometry, SheetCreepAndTurnFromTheState) {
  /* An A4 sheet used turned, 600 dpi, 5 mm of creep that shrinks the page,
   * binding kind 2. */
  ImpositionState s{};
  const PaperArea a4{9, 2100, 2970, 2000, 2870, 50, 50, {0, 0}, 50, 50, 50, 50, 0, 1};
  const PaperArea turned{9, 2970, 2100, 2870, 2000, 50, 50, {0, 0}, 50, 50, 50, 50, 0, 1};
  s.sheet = turned; /* held turned with the page */
  s.page = a4;
  s.sheetTurned = 1;
  s.resolutionX = s.resolutionY = 600;
  s.creepOn = 1, s.creepAmount = 50, s.creepKind = 1;
  s.bindingKind = 2;
  BookletGeometry b{};
  job_BookletCellGeometry(s, 0, 0, &b);
  EXPECT_FLOAT_EQ(b.sheetWidth, imp_ToPixels(2100, 600)) << "the sheet as it is fed";
  EXPECT_FLOAT_EQ(b.sheetHeight, imp_ToPixels(2970, 600));
  EXPECT_EQ(b.sheetTurned, 1u);
  EXPECT_FLOAT_EQ(b.creep, imp_ToPixels(50, 600));
  EXPECT_EQ(b.creepShrinks, 1u);
  EXPECT_EQ(b.turnPage, 1u);
  s.creepOn = 0;
  s.bindingKind = 1;
  job_BookletCellGeometry(s, 0, 0, &b);
  EXPECT_EQ(b.creep, 0.0f) << "no creep unless it is on";
  EXPECT_EQ(b.turnPage, 0u);
  Transform2x3 t{};
  EXPECT_EQ(bkl_GetPageTransform(&t, &b), 0);
}

/* The recording PDEV with a job record and its output started. */
class ImposedPlay : public RecordingPdev {
 protected:
  void SetUp() override {
    RecordingPdev::SetUp();
    pdev_->jobRecord = &record_;
    pdev_->jobFlags = kJobOpen | kJobOutputStarted;
    pdev_->job.booklet = 1;
  }
  void TearDown() override {
    pdev_->jobRecord = nullptr;
    RecordingPdev::TearDown();
  }
  JobRecord record_{};
};

TEST_F(ImposedPlay, PlayRefusesAStateThatDoesNotFit) {
  EXPECT_EQ(job_PlayBooklet(pdev_.get()), -1) << "no store open";
  EXPECT_EQ(job_PlayPageRange(pdev_.get(), 3, 2), -1) << "last before first";
  EXPECT_EQ(job_PlayPageRange(pdev_.get(), 0, 3), 0) << "nothing recorded: nothing to play";
  EXPECT_EQ(job_PlayPosterTiles(pdev_.get(), 0), -1) << "no row of that page";
  pdev_->jobFlags = kJobOpen;
  EXPECT_EQ(job_PlayPageRange(pdev_.get(), 0, 3), -1) << "the output not started";
  EXPECT_EQ(job_PlayBooklet(nullptr), -1);
  EXPECT_EQ(job_PlayPageRange(nullptr, 0, 1), -1);
}

TEST_F(ImposedPlay, RecordingChecksTheJobKindAndTheSequence) {
  pdev_->job.booklet = 0;
  EXPECT_EQ(job_BeginImposedSide(pdev_.get()), 0) << "neither booklet nor poster";
  EXPECT_EQ(job_EndImposedSide(pdev_.get()), 0);
  pdev_->job.poster = 1;
  pdev_->imposition.pagesPerSheet = 4;
  EXPECT_EQ(job_BeginImposedSide(pdev_.get()), -1) << "a poster of several pages a side";
  pdev_->job.poster = 0;
  pdev_->job.booklet = 1;
  record_.progress.storeFlags = kStoreOpen;
  record_.progress.storeFirst = 0;
  record_.progress.storeCount = 2;
  record_.progress.sides = 5;
  EXPECT_EQ(job_BeginImposedSide(pdev_.get()), -1) << "a booklet page out of sequence";
  record_.progress.storeFlags = kStoreOpen | kStoreRecording;
  EXPECT_EQ(job_BeginImposedSide(pdev_.get()), -1) << "a page already recording";
  EXPECT_EQ(job_BeginRecording(pdev_.get(), 0x40, 1, nullptr), -1);
}

}  // namespace
