// Matching wanted papers against the forms and the model's papers, and
// the DME colour and media adjustments.
#include <gtest/gtest.h>

#include "devm_fixture.h"
#include "devm_merge.h"
#include "paper_match.h"
#include "paper_table.h"

using namespace pdrv;
using namespace devmtest;

namespace {

PaperChoice Choice(WORD id, WORD w, WORD l, const WCHAR *name) {
  PaperChoice c{id, w, l, {}};
  ddm_SetChoiceName(&c, name);
  return c;
}

}  // namespace

TEST(PaperMatch, CustomPaperNames) {
  SettingsBlock sb{};
  PrinterDataBlock pd{};
  for (WORD i = 0; i < 20; ++i) {
    const std::u16string n = u"Slot" + std::u16string(1, char16_t(u'A' + i));
    ASSERT_TRUE(devm::PutText(WORD(5929 + i), &sb.dm.pub, pd.bytes, n.c_str(), 31));
  }
  EXPECT_EQ(ddm_IsCustomPaperName(&sb.dm.pub, pd.bytes, u"SlotC (210 x 297)"), 1);
  EXPECT_EQ(ddm_IsCustomPaperName(&sb.dm.pub, pd.bytes, u"Slot"), 0);
  EXPECT_EQ(ddm_IsCustomPaperName(&sb.dm.pub, pd.bytes, u"A4"), 0);
  // An empty stored name starts every name.
  ASSERT_TRUE(devm::PutText(5932, &sb.dm.pub, pd.bytes, u"", 31));
  EXPECT_EQ(ddm_IsCustomPaperName(&sb.dm.pub, pd.bytes, u"A4"), 1);
  EXPECT_EQ(ddm_IsCustomPaperName(&sb.dm.pub, nullptr, u"A4"), 0);
}

struct Match : ::testing::Test {
  SamplePrinter p;
  SettingsBlock sb{};
  PrinterDataBlock pd{};
  DEVMODEW *dm() { return &sb.dm.pub; }
  /* User paper names as the defaults give them (an empty one would make
   * every name a user paper's). */
  void SetUp() override {
    for (WORD i = 0; i < 20; ++i) ASSERT_TRUE(devm::PutText(WORD(5929 + i), dm(), pd.bytes, u"User Defined", 31));
  }
};

TEST_F(Match, FormCandidatesAndResolution) {
  p.Install();
  SystemForms forms(p.printer);
  ASSERT_TRUE(forms.ok());
  const DWORD a4Sized[] = {9, 8};  // "A4 Small" (10) then "A4" (9), 0-based
  PaperChoice out{};
  PaperChoice byName = Choice(0, 0, 0, u"A4");
  EXPECT_EQ(ddm_MatchFormByName(p.context, dm(), pd.bytes, forms.list, a4Sized, 2, kMatchByName, &byName, &out), 1);
  EXPECT_EQ(out.paperId, 9);
  EXPECT_EQ(out.width, 2100);
  // Mode 4 stops at its first accepted form: "A4 Small" is no model paper.
  PaperChoice byNumber = Choice(10, 0, 0, nullptr);
  EXPECT_EQ(ddm_MatchFormByName(p.context, dm(), pd.bytes, forms.list, a4Sized, 2, kMatchByNumber, &byNumber, &out),
            0);
  byNumber.paperId = 9;
  EXPECT_EQ(ddm_MatchFormByName(p.context, dm(), pd.bytes, forms.list, a4Sized, 2, kMatchByNumber, &byNumber, &out),
            1);

  struct Case {
    PaperChoice wanted;
    int result;
    WORD paperId;
  } cases[] = {
      {Choice(9, 0, 0, nullptr), 1, 9},             // a built-in form
      {Choice(0, 0, 0, u"Legal"), 1, 0},            // a model paper by name
      {Choice(0, 1480, 2100, u"Mine"), 1, 11},      // settled on the form of the model's A5
      {Choice(0, 1000, 1000, u"Mine"), 0, 0},       // no model paper of that size
  };
  for (Case &c : cases) {
    EXPECT_EQ(ddm_ResolvePaper(p.context, dm(), pd.bytes, p.printer, &c.wanted), c.result);
    if (c.result) {
      EXPECT_EQ(c.wanted.paperId, c.paperId);
    }
  }
}

TEST_F(Match, DmeColourAndMedia) {
  p.Install(qvsample::SampleModel(), "[DME,1]\r\ncolor.mode=1\r\nmedia.merge=1\r\n");
  struct Case {
    SHORT colour;
    INT32 item270;
  } modeOne[] = {{2, 2}, {1, 1}};
  for (const Case &c : modeOne) {
    SettingsBlock in{};
    in.dm.pub.dmColor = c.colour;
    ASSERT_EQ(ddm_SyncColorFromDme(p.context, dm(), &in.dm.pub, pd.bytes), 1);
    EXPECT_EQ(GetNum(270, dm(), pd.bytes), c.item270);
  }
  dm()->dmMediaType = 0x10003;
  ASSERT_EQ(ddm_SyncMediaTypeFromDme(p.context, dm(), pd.bytes), 1);
  EXPECT_EQ(GetNum(388, dm(), pd.bytes), 3);
  EXPECT_EQ(GetNum(453, dm(), pd.bytes), 3);

  dme_Free((DmeDefaults *)p.context->dme);
  WriteText(u"C:\\drv\\two.cfg", "[DME,1]\r\ncolor.mode=2\r\nmedia.merge=0\r\n");
  p.context->dme = dme_Load(u"C:\\drv\\two.cfg", 1);
  SettingsBlock in{};
  in.dm.pub.dmColor = 2;
  ASSERT_EQ(ddm_SyncColorFromDme(p.context, dm(), &in.dm.pub, pd.bytes), 1);
  EXPECT_EQ(GetNum(270, dm(), pd.bytes), 0);
  dm()->dmMediaType = 5;
  ASSERT_EQ(ddm_SyncMediaTypeFromDme(p.context, dm(), pd.bytes), 1);
  EXPECT_EQ(GetNum(388, dm(), pd.bytes), 3);  // merge 0: left alone
  // Without DME rules the adjustments fail.
  dme_Free((DmeDefaults *)p.context->dme);
  p.context->dme = nullptr;
  EXPECT_EQ(ddm_SyncColorFromDme(p.context, dm(), &in.dm.pub, pd.bytes), 0);
}
