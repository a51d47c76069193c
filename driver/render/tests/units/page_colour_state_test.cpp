// The page colour state of an open side, colour detection over the job's
// page colour record, the colour code a side is set up with (colour
// counting and its limit included) and the record in its stored form.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jobctl.h"
#include "page_colour.h"
#include "pdev.h"
#include "pl/le.h"

namespace {

using namespace pdrv;

class PageColourState : public ::testing::Test {
 protected:
  void SetUp() override {
    pdev_ = std::make_unique<RenderPdev>();
    pdev_->jobRecord = &record_;
    pdev_->jobFlags = kJobOpen | kJobOutputStarted | kJobSheetOpen;
    job_ResetColourRecord(&record_.progress.colour, FALSE, 0, 0);
  }
  void TearDown() override { pdev_->jobRecord = nullptr; }
  JobProgress &Progress() { return record_.progress; }

  JobRecord record_{};
  std::unique_ptr<RenderPdev> pdev_;
};

TEST_F(PageColourState, OnlyAnOpenUndecidedSideIsTestedAndTheSwitchPicksTheTest) {
  /* One pixel (200, 201, 199) as B, G, R: gray within tolerance only. */
  const BYTE pixel[3] = {199, 201, 200};
  struct Case {
    const char *name;
    DWORD flags;
    INT32 mode;         /* the side's page colour mode before    */
    DWORD autoSwitch;   /* item 1289                             */
    INT32 answer, after; /* the test's answer, the mode after    */
  } cases[] = {
      {"exact test while the switch is off", kJobOpen | kJobOutputStarted | kJobSheetOpen, 0, 0, 1, 2},
      {"tolerant test with the switch", kJobOpen | kJobOutputStarted | kJobSheetOpen, 0, 1, 3, 0},
      {"a decided side is not tested", kJobOpen | kJobOutputStarted | kJobSheetOpen, 1, 0, 4, 1},
      {"no side open: nothing to decide", kJobOpen | kJobOutputStarted, 0, 0, 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->jobFlags = c.flags;
    pdev_->job.autoColourSwitch = c.autoSwitch;
    Progress().pageColourMode = c.mode;
    INT32 answer = 0;
    EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), pixel, 1, 1, nullptr, 0, 4, 24), 0);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Progress().pageColourMode, c.after);
  }
}

TEST_F(PageColourState, ImagesThatCannotBeTestedFailOnlyWhenATestIsDue) {
  const BYTE indexes[2] = {0x01, 0x00};
  const BYTE grayPalette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  const BYTE colourPalette[8] = {0, 0, 0, 0, 10, 20, 200, 0};
  INT32 answer = 0;
  EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), indexes, 2, 1, grayPalette, 2, 11, 8), 0);
  EXPECT_EQ(answer, 2) << "an all-gray palette";
  EXPECT_EQ(Progress().pageColourMode, 0);
  EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), indexes, 2, 1, nullptr, 0, 11, 8), -1);
  EXPECT_EQ(answer, 4) << "a palette image without its palette";
  EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), indexes, 1, 1, nullptr, 0, 4, 16), -1);
  EXPECT_EQ(img_TrackPageColor(nullptr, nullptr, pdev_.get(), indexes, 1, 1, nullptr, 0, 4, 24), -1);
  EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), nullptr, 1, 1, nullptr, 0, 4, 24), -1);
  EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), indexes, 2, 1, colourPalette, 2, 11, 8), 0);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(Progress().pageColourMode, 2) << "the side is colour";
  EXPECT_EQ(img_TrackPageColor(&answer, nullptr, pdev_.get(), indexes, 1, 1, nullptr, 0, 4, 16), 0)
      << "decided: nothing is due";
  EXPECT_EQ(job_SetPageColour(pdev_.get()), -1) << "a decided side takes no mark";
}

TEST_F(PageColourState, CountedColoursAreCollectedByTheLimitsMode) {
  /* B, G, R pixels: white, black, a gray, red twice, blue. */
  const BYTE pixels[] = {255, 255, 255, 0, 0, 0, 10, 10, 10, 0, 0, 200, 0, 0, 200, 200, 0, 0};
  struct Case {
    const char *name;
    WORD limit;
    INT32 flag;      /* the collection mode                      */
    INT32 collecting; /* after                                   */
    WORD count;
  } cases[] = {
      {"every colour but white", 8, 0, 1, 4},
      {"black left out", 8, 1, 1, 3},
      {"grays as black", 8, 2, 1, 3},
      {"beyond the limit: counting stops", 3, 0, 0, 3},
      {"a limit above 15 holds 15", 200, 0, 1, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PageColorSet &set = Progress().colour;
    job_ResetColourRecord(&set, TRUE, c.limit, c.flag);
    EXPECT_LE(set.capacity, kColourLimitMax);
    Progress().pageColourMode = 0;
    INT32 answer = 0;
    EXPECT_EQ(img_TrackPageColor(&answer, &set, pdev_.get(), pixels, 6, 1, nullptr, 0, 4, 24), 0);
    EXPECT_EQ(set.collecting, c.collecting);
    EXPECT_EQ(set.count, c.count);
    EXPECT_EQ(set.colors[15], INT32(kEmptyColourSlot)) << "slots past the count stay empty";
  }
}

TEST_F(PageColourState, TheSidesColourCodeFollowsTheModeTheSideAndTheCount) {
  struct Case {
    const char *name;
    INT32 colourMode, pageMode;
    BOOL blank, counting;
    INT32 collecting;
    WORD count;
    int result;
    BYTE code;
    INT32 colours;
  } cases[] = {
      {"fixed colour", 2, 2, FALSE, FALSE, 0, 0, 0, 2, 0},
      {"fixed monochrome", 1, 1, FALSE, FALSE, 0, 0, 0, 1, 0},
      {"a blank side of a fixed mode", 2, 2, TRUE, FALSE, 0, 0, 0, 3, 0},
      {"a blank side in automatic mode", 0, 2, TRUE, FALSE, 0, 0, 0, 1, 0},
      {"automatic, undecided", 0, 0, FALSE, FALSE, 0, 0, 0, 1, 0},
      {"automatic, colour", 0, 2, FALSE, FALSE, 0, 0, 0, 2, 0},
      {"automatic, colour, three counted", 0, 2, FALSE, TRUE, 1, 3, 0, 3 * 16 + 2, 3},
      {"automatic, colour, fifteen counted", 0, 2, FALSE, TRUE, 1, 15, 0, 15 * 16 + 2, 15},
      {"automatic, colour, the count overflowed", 0, 2, FALSE, TRUE, 0, 8, 0, 2, 0},
      {"automatic, monochrome, counted", 0, 1, FALSE, TRUE, 1, 1, 0, 1, 0},
      {"automatic, another page colour mode", 0, 3, FALSE, FALSE, 0, 0, -1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->job.colourMode = c.colourMode;
    pdev_->job.colourCounting = c.counting;
    Progress().pageColourMode = c.pageMode;
    Progress().colour.collecting = c.collecting;
    Progress().colour.count = c.count;
    BYTE code = 0;
    INT32 colours = -1;
    ASSERT_EQ(job_SideColourCode(pdev_.get(), c.blank, &code, &colours), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(colours, c.colours);
  }
}

TEST_F(PageColourState, AnApplicationImageMakesTheSideColourAndStopsTheCount) {
  job_ResetColourRecord(&Progress().colour, TRUE, 8, 0);
  Progress().pageColourMode = 0;
  job_TakeApplicationImage(pdev_.get());
  EXPECT_EQ(Progress().pageColourMode, 2);
  EXPECT_EQ(Progress().colour.collecting, 0);
  Progress().pageColourMode = 1;
  job_TakeApplicationImage(pdev_.get());
  EXPECT_EQ(Progress().pageColourMode, 1) << "a decided side stays as it is";
}

TEST(PageColourRecord, IsStoredLittleEndianAtItsOffsetsAndReadBack) {
  PageColorSet set{};
  job_ResetColourRecord(&set, TRUE, 9, 2);
  set.count = 2;
  set.colors[0] = 0x123456;
  set.colors[1] = 0;
  BYTE b[kColourRecordBytes] = {};
  job_StoreColourRecord(set, b);
  EXPECT_EQ(pl_get32(b), 1u) << "collecting at 0";
  EXPECT_EQ(pl_get16(b + 4), 2u) << "count at 4";
  EXPECT_EQ(pl_get16(b + 6), 9u) << "capacity at 6";
  EXPECT_EQ(pl_get32(b + 8), 2u) << "mode at 8";
  EXPECT_EQ(pl_get32(b + 12), 0x123456u) << "slots from 12";
  EXPECT_EQ(pl_get32(b + 12 + 4 * 15), kEmptyColourSlot);
  PageColorSet back{};
  job_LoadColourRecord(b, &back);
  EXPECT_EQ(memcmp(&set, &back, sizeof set), 0);
  /* The stored record is the list the imaging side adds from. */
  PageColorSet merged{};
  job_ResetColourRecord(&merged, TRUE, 9, 0);
  merged.colors[0] = 0x123456;
  merged.count = 1;
  EXPECT_EQ(img_AddColors(&merged, b, kColourRecordBytes), 0);
  EXPECT_EQ(merged.count, 2) << "0x123456 once, and black";
}

}  // namespace
