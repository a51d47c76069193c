// The tray of a sheet side: its code and duplex flags read from a
// variant of the sample model's paper sources, output bins and
// manual-feed papers, and the tray decision of each side with first-page
// mode 1 (the first page alone when its tray takes no back side).
#include <gtest/gtest.h>

#include <vector>

#include "dddbuild.h"
#include "driver_context.h"
#include "kernel32.h"
#include "pagesetup.h"
#include "sample_printer.h"
#include "sample_model.h"

namespace {

using namespace pdrv;

/* The sample model with trays 1 (code 0x21, no back side), 2 (code
 * 0x22), 4 (the manual feed, code 0x24) and 7 (automatic, code 0x27) and
 * manual-feed paper 4 without the duplex flag.  The sample's bins: 1 and
 * 2 refuse a back side, 3 takes it. */
DriverContext *OpenTrayModel() {
  dddb::Model m = qvsample::SampleModel();
  m.Add(17, 498, dddb::LimitsBody(0, 0, 0, 0));
  m.Add(5, 1, dddb::SourceBody(m.format, "Tray A", 498, 0x0121, {9, 1}, {1}, 0));
  m.Add(5, 2, dddb::SourceBody(m.format, "Tray B", 498, 0x0022, {9, 1}, {1}, 1));
  m.Add(5, 4, dddb::SourceBody(m.format, "Manual Feed", 498, 0x0024, {9, 1, 262}, {2}, 1));
  m.Add(5, 7, dddb::SourceBody(m.format, "Automatic", 498, 0x0027, {9, 1}, {1}, 0));
  m.Add(19, 4, dddb::NodeBody().text("Film").u8(0).text("Film"));
  CreateDirectoryW(u"C:\\trays", nullptr);
  EXPECT_TRUE(qvtest::WriteModelPair(m, u"C:\\trays"));
  return dctx_OpenFile(u"C:\\trays\\QV4200.DDD", nullptr);
}

TEST(Trays, CodesAndDuplexFlagsComeFromTheModelsLists) {
  DriverContext *context = OpenTrayModel();
  ASSERT_NE(context, nullptr);
  /* The code byte of the tray's entry; a tray without one sends its value. */
  EXPECT_EQ(job_TrayCodeOf(context, 1), 0x21) << "the low byte of the code word";
  EXPECT_EQ(job_TrayCodeOf(context, 2), 0x22);
  EXPECT_EQ(job_TrayCodeOf(context, 13), 0) << "the sample's own trays carry code 0";
  EXPECT_EQ(job_TrayCodeOf(context, 99), 99) << "no entry";
  EXPECT_EQ(job_TrayCodeOf(nullptr, 5), 5);

  struct Flag {
    WORD value, list;
    int flag;
  } flags[] = {
      {1, kListTrays, 0},        {2, kListTrays, 1},         {99, kListTrays, 1}, /* no entry */
      {1, kListBins, 0},         {3, kListBins, 1},          {9, kListBins, 1},
      {1, kListManualPapers, 1}, {4, kListManualPapers, 0},  {8, kListManualPapers, 1},
      {1, 32772, -1},            /* not one of the three lists */
  };
  for (const Flag &f : flags)
    EXPECT_EQ(job_TrayFlagOf(context, f.value, f.list), f.flag) << f.value << " in list " << f.list;

  struct Duplex {
    const char *name;
    SHORT tray;
    BOOL fits;
    WORD manualPaper, bin;
    int allows;
  } cases[] = {
      {"a tray with the flag", 2, FALSE, 0, 3, 1},
      {"a tray without it", 1, TRUE, 0, 3, 0},
      {"a tray the model does not list", 99, FALSE, 0, 3, 1},
      {"into a bin without it", 2, TRUE, 0, 1, 0},
      {"into a bin the model does not list", 2, TRUE, 0, 9, 1},
      /* Automatic: only the page's fit counts (and the bin), not its entry. */
      {"automatic, the page fits", 7, TRUE, 0, 3, 1},
      {"automatic, it does not", 7, FALSE, 0, 3, 0},
      /* Manual feed: the fit and the manual-feed paper's flag. */
      {"manual, a paper with the flag", 4, TRUE, 1, 3, 1},
      {"manual, a paper without it", 4, TRUE, 4, 3, 0},
      {"manual, the page does not fit", 4, FALSE, 1, 3, 0},
      {"manual, a paper the model does not list", 4, TRUE, 8, 3, 1},
      {"manual, into a bin without it", 4, TRUE, 1, 2, 0},
  };
  for (const Duplex &c : cases)
    EXPECT_EQ(job_TrayAllowsDuplexOf(context, c.tray, c.fits, c.manualPaper, c.bin), c.allows) << c.name;
  dctx_Close(context);
}

TEST(Trays, EachSidesTrayAndTheFirstPageAlone) {
  constexpr SHORT kJob = 2, kFirst = 5;
  struct Case {
    const char *name;
    BOOL feature;
    WORD item457;
    SHORT item13, item265;
    SHORT sides;
    BOOL several, booklet, firstTrayDuplex;
    INT32 mode;
    std::vector<SHORT> trays; /* sides 0, 1, ... */
    INT32 modeAfter, alone;
  } cases[] = {
      /* Where the tray comes from. */
      {"feature 16: item 13", TRUE, 0, kJob, 9, 1, FALSE, FALSE, TRUE, 0, {kJob, kJob}, 0, 0},
      {"feature 16: 15 defers to item 265", TRUE, 0, 15, kJob, 1, FALSE, FALSE, TRUE, 0, {kJob}, 0, 0},
      {"feature 16 with item 457 = 2: item 265", TRUE, 2, 9, kJob, 1, FALSE, FALSE, TRUE, 0, {kJob}, 0, 0},
      {"no feature: item 265", FALSE, 0, 9, kJob, 1, FALSE, FALSE, TRUE, 0, {kJob}, 0, 0},
      {"no feature: 258 defers to item 13", FALSE, 0, kJob, 258, 1, FALSE, FALSE, TRUE, 0, {kJob}, 0, 0},
      /* First-page mode 1. */
      {"one-sided: the first side alone", FALSE, 0, 9, kJob, 1, FALSE, FALSE, TRUE, 1, {kFirst, kJob, kJob}, 0, 0},
      {"two-sided: the first sheet", FALSE, 0, 9, kJob, 2, FALSE, FALSE, TRUE, 1, {kFirst, kFirst, kJob, kJob}, 0, 0},
      {"two-sided, the first-page tray takes no back", FALSE, 0, 9, kJob, 2, FALSE, FALSE, FALSE, 1,
       {kFirst, kJob, kJob}, 0, 1},
      {"one-sided, the first-page tray takes no back", FALSE, 0, 9, kJob, 1, FALSE, FALSE, FALSE, 1, {kFirst, kJob},
       0, 1},
      {"the application's tray (item 13) drops the mode", TRUE, 0, kJob, 9, 1, FALSE, FALSE, TRUE, 1, {kJob, kJob},
       0, 0},
      {"258 hands the tray to item 13: dropped too", FALSE, 0, kJob, 258, 2, FALSE, FALSE, TRUE, 1, {kJob, kJob}, 0,
       0},
      {"several pages a sheet", FALSE, 0, 9, kJob, 1, TRUE, FALSE, TRUE, 1, {kFirst, kJob}, 0, 0},
      /* A booklet keeps the job tray; its cover tray is the replay's. */
      {"a booklet", FALSE, 0, 9, kJob, 2, FALSE, TRUE, TRUE, 1, {kJob, kJob, kJob}, 1, 0},
      /* Mode 2 (a blank front cover) leaves the trays alone. */
      {"first-page mode 2", FALSE, 0, 9, kJob, 1, FALSE, FALSE, FALSE, 2, {kJob, kJob}, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TrayDecision d{};
    d.sourceFeature = c.feature;
    d.item457 = c.item457;
    d.item13 = c.item13;
    d.item265 = c.item265;
    d.sides = c.sides;
    d.several = c.several;
    d.booklet = c.booklet;
    d.firstPageTray = kFirst;
    d.firstTrayDuplex = c.firstTrayDuplex;
    d.firstPageMode = c.mode;
    d.jobTray = 77;        /* a previous job's */
    d.firstPageAlone = 1;  /* likewise         */
    std::vector<SHORT> got;
    for (WORD side = 0; side < c.trays.size(); ++side) {
      d.side = side;
      got.push_back(job_DecideTrayOf(&d));
    }
    EXPECT_EQ(got, c.trays);
    EXPECT_EQ(d.firstPageMode, c.modeAfter);
    EXPECT_EQ(d.firstPageAlone, c.alone);
    EXPECT_EQ(d.jobTray, kJob) << "the first side's tray is the job's";
  }
  EXPECT_EQ(job_DecideTrayOf(nullptr), 7);
}

}  // namespace
