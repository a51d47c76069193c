// Validation and fix-up on a printer of the sample model: papers by form
// and by id, the item checks, the page-order items derived again, item
// 334 without a user text, and the whole sequence's answers.
#include <gtest/gtest.h>

#include <vector>

#include "defaults.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "model_fixture.h"
#include "settings_blocks.h"
#include "validation.h"
#include "ddd_query.h"

using namespace pdrv;

namespace {

struct Validation : SamplePrinterContext {
  std::vector<BYTE> block = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize);
  DEVMODEW *dm() { return (DEVMODEW *)block.data(); }
  RuleContext rc() { return RuleContext{context, dm(), pd.data()}; }
  void SetUp() override {
    SamplePrinterContext::SetUp();
    ASSERT_NE(devm_BuildDefaults(context, dm(), pd.data(), printer.name().c_str()), 0);
  }
  INT32 Get(WORD ddmid) {
    WORD t = 0;
    INT32 s = 0;
    UINT64 v = 0;
    EXPECT_EQ(ddm_GetItem(ddmid, dm(), pd.data(), &t, &s, &v), kItemOk) << ddmid;
    return ddm_ValueToInt(t, &v);
  }
  void Set(WORD ddmid, INT32 value) {
    WORD t = 0;
    INT32 s = 0;
    UINT64 v = 0;
    ASSERT_EQ(ddm_GetItem(ddmid, dm(), pd.data(), &t, &s, &v), kItemOk) << ddmid;
    UINT64 n = UINT64(UINT32(value));
    ASSERT_EQ(ddm_SetItem(ddmid, dm(), pd.data(), t, s, &n), kItemOk) << ddmid;
  }
  /* The description file's default paper. */
  INT32 DefaultPaper() {
    UINT64 v = 0;
    WORD type = 0;
    int error = 0;
    EXPECT_EQ(dctx_GetItemDefault(context, 8, &v, &type, &error), 1);
    return INT32(v);
  }
  int FixUp(WCHAR **text, INT32 stringId = 720) {
    FixUpMessage message{stringId, 0};
    return rule_FixUpSettings(TRUE, GetModuleHandleW(nullptr), printer.handle(), context, dm(), pd.data(), &message,
                              text);
  }
};

TEST_F(Validation, PapersByFormAndById) {
  RuleContext r = rc();
  /* A4: a built-in form and a paper of the model: nothing to do. */
  Set(8, 9);
  EXPECT_EQ(rule_FixPaperForForm(printer.handle(), &r), 0);
  EXPECT_EQ(Get(8), 9);
  /* 300: no such paper, no such form: the model's default, recorded. */
  Set(8, 300);
  WORD inl[kRoomChanged] = {}, *changed = inl, count = 0;
  EXPECT_EQ(rule_FixPaper(TRUE, printer.handle(), &r, &changed, &count), 0);
  EXPECT_EQ(Get(8), DefaultPaper());
  ASSERT_EQ(count, 1);
  EXPECT_EQ(changed[0], 8);
  rule_FreeIdList(changed, count, kRoomChanged);
}

TEST_F(Validation, UnknownPaperIsFixedWithAMessage) {
  Set(8, 300);
  WCHAR *text = nullptr;
  EXPECT_EQ(FixUp(&text), kFixUpChanged);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text).rfind(u"These settings were changed:\n", 0), 0u);
  GlobalFree(text);
  EXPECT_EQ(Get(8), DefaultPaper());
  /* Fixed once, nothing is left to change. */
  EXPECT_EQ(FixUp(&text), kFixUpUnchanged);
  EXPECT_EQ(text, nullptr);
}

TEST_F(Validation, PageOrderFollowsItsLayout) {
  Set(7, 1);
  Set(295, 1);
  Set(325, 3);
  Set(267, 3);
  RuleContext r = rc();
  WORD inl[kRoomChanged] = {}, *changed = inl, count = 0;
  const ItemRange none[] = {{kItemAlwaysOne, kItemAlwaysOne}};
  EXPECT_EQ(rule_CheckItemRanges(printer.handle(), &r, &changed, &count, none, 1), 0);
  EXPECT_EQ(Get(267), 1);
  bool recorded = false;
  for (WORD i = 0; i < count; ++i) recorded |= changed[i] == 267;
  EXPECT_TRUE(recorded);
  rule_FreeIdList(changed, count, kRoomChanged);
}

TEST_F(Validation, InstalledOptionThatIsNoOptionStops) {
  /* Item 4097 (duplex unit) takes 0 or 1; 0x9029 and absent items pass. */
  RuleContext r = rc();
  WORD inl[kRoomChanged] = {}, *changed = inl, count = 0;
  const ItemRange list[] = {{kItemAlwaysOne, kItemAlwaysOne}, {4097, 4097}, {4098, 4098}};
  EXPECT_EQ(rule_CheckItemRanges(printer.handle(), &r, &changed, &count, list, 3), 0);
  rule_FreeIdList(changed, count, kRoomChanged);
}

TEST_F(Validation, NullBlocksCheckNothing) {
  WCHAR *text = (WCHAR *)1;
  FixUpMessage message{720, 0};
  EXPECT_EQ(rule_FixUpSettings(TRUE, nullptr, printer.handle(), context, nullptr, pd.data(), &message, &text),
            kFixUpFailed);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(rule_FixUpSettings(TRUE, nullptr, nullptr, context, dm(), pd.data(), &message, &text), kFixUpFailed);
}

TEST_F(Validation, NoOutputCheckWithoutTheFeature) {
  /* The sample's feature word has no bit 40: always valid. */
  Set(266, 77);
  EXPECT_NE(rule_ValidateSettings(printer.handle(), context, dm(), pd.data()), 0);
  EXPECT_EQ(rule_ValidateSettings(printer.handle(), context, nullptr, pd.data()), 0);
}

TEST_F(Validation, UserModeWithoutUserTextIsTurnedOff) {
  /* Feature bit 46 is off in the sample: 334 = 2 with an empty 5129 -> 0. */
  Set(334, 2);
  WCHAR *text = nullptr;
  FixUp(&text, kFixUpBareList);
  EXPECT_EQ(Get(334), 0);
  GlobalFree(text);
}

}  // namespace
