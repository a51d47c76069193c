// Applying the defaults through the model's rules: a conflict that the
// caller settles between calls (2, then 1) and one that stays (-1 with
// the message box), on small builder models.
#include "../engine/engine_fixture.h"
#include "defaults.h"

namespace {

/* Item 13 (default: option 1) and item 16 (default: option 2, value 2).
 * Option 1 of 13 carries rule 1: while 16 is 2 a kind-2 conflict, with
 * (when `settle`) the action that proposes 16 = 1. */
dddb::Model ApplyModel(bool settle) {
  dddb::Model m;
  m.modelName = "Apply Test";
  m.Add(4, 13, dddb::ItemBody(kFormat, "Source", 3, 1, 0, {1, 2}, {}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("Tray 1", 0, 0, 0, {1}, {}, Num(13, 1), 0));
  m.Add(14, 2, dddb::OptionBody("Tray 2", 0, 0, 0, {}, {}, Num(13, 2), 0));
  m.Add(4, 16, dddb::ItemBody(kFormat, "Duplex", 3, 2, 0, {3, 4}, {}, {}, 0));
  m.Add(14, 3, dddb::OptionBody("Off", 0, 0, 0, {}, {}, Num(16, 1), 0));
  m.Add(14, 4, dddb::OptionBody("On", 0, 0, 0, {}, {}, Num(16, 2), 0));
  std::vector<Cond> actions;
  if (settle) actions.push_back(Cond{16, 0, 0, Num(16, 1), 0});
  m.Add(7, 1, dddb::RuleBody(C(13, 1, 1), 2, "Tray 1 prints one side", {C(16, 1, 2)}, actions));
  return m;
}

struct Apply : ModelFixture {
  bool settle = true;
  ConflictEntry *table = nullptr;
  WORD last = 0;
  dddb::Model MakeModel() override { return ApplyModel(settle); }
  void SetUp() override {
    ModelFixture::SetUp();
    table = devm_NewConflictTable();
    ASSERT_NE(table, nullptr);
    /* The model has no papers, so the public group stops at item 9;
     * the two items take their defaults by hand. */
    devm_BuildDefaults(ctx, dm(), printerData.data(), u"X");
    Set(13, 1);
    Set(16, 2);
  }
  void TearDown() override {
    devm_FreeConflictTable(table);
    ModelFixture::TearDown();
  }
  /* One call; the changed list as a vector. */
  int Call(std::vector<WORD> *changed) {
    WORD *list = nullptr;
    int r = devm_ApplyDefaultsWithRules(nullptr, kPrinter, ctx, dm(), printerData.data(), &list, nullptr, table, &last);
    changed->clear();
    for (WORD *p = list; p && *p; ++p) changed->push_back(*p);
    if (list) GlobalFree(list);
    return r;
  }
  INT32 Get(WORD ddmid) {
    WORD t = 0;
    INT32 s = 0;
    UINT64 v = 0;
    EXPECT_EQ(ddm_GetItem(ddmid, dm(), printerData.data(), &t, &s, &v), 0u);
    return ddm_ValueToInt(t, &v);
  }
};

TEST_F(Apply, SettledConflictAnswersTwoThenOne) {
  ScriptedBoxes boxes;
  std::vector<WORD> changed;
  EXPECT_EQ(Call(&changed), kApplyConflict);
  EXPECT_EQ(last, 13);
  EXPECT_EQ(changed, (std::vector<WORD>{16, 13}));
  /* The caller settles the reported items (16 to one side) and calls
   * again: no conflict remains. */
  Set(16, 1);
  EXPECT_EQ(Call(&changed), kApplyDone);
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(boxes.script.shown, 0);
}

struct ApplyStays : Apply {
  ApplyStays() { settle = false; }
};

TEST_F(ApplyStays, ConflictThatStaysEndsWithTheBox) {
  ScriptedBoxes boxes;
  std::vector<WORD> changed;
  EXPECT_EQ(Call(&changed), kApplyConflict); /* first meeting: 13 noted      */
  EXPECT_EQ(Call(&changed), kApplyConflict); /* again: 13 enters the table   */
  EXPECT_EQ(table[0].ddmid, 13);
  EXPECT_EQ(Call(&changed), kApplyFailed);   /* passed, flagged, reported    */
  EXPECT_EQ(boxes.script.shown, 1);
  EXPECT_EQ(boxes.script.caption, u"Default Set Err");
  EXPECT_EQ(boxes.script.text.rfind(u"DDMID = 0xd", 0), 0u);
  EXPECT_TRUE(boxes.script.style & MB_ICONERROR);
  EXPECT_EQ(Get(16), 2); /* nothing settled it */
}

TEST_F(Apply, BadArguments) {
  WORD *list = (WORD *)1;
  EXPECT_EQ(devm_ApplyDefaultsWithRules(nullptr, kPrinter, ctx, dm(), printerData.data(), &list, nullptr, nullptr, &last),
            kApplyFailed);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(devm_ApplyDefaultsWithRules(nullptr, kPrinter, ctx, nullptr, printerData.data(), &list, nullptr, table, &last),
            kApplyFailed);
}

}  // namespace
