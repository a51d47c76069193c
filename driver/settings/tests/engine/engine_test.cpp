// Tests of the constraint engine on builder models written as real files
// and real settings blocks read and written through the item core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dddbuild.h"
#include "engine_fixture.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "pl/le.h"
#include "rule_checks.h"
#include "rule_engine.h"
#include "rule_messages.h"
#include "settings_blocks.h"
#include "value_helpers.h"

using namespace pdrv;
using dddb::Cond;
using dddb::Value;

namespace {

/*
 * The engine's model: item 13 with options 1-3 (option 1 carries kind-7
 * rules 1-3, option 2 none, option 3 the kind-8 rule 1); item 16 with
 * options 1-3 and a default of 1; item 8 with paper 256 (default);
 * source 7 accepting user sizes 900-2970 x 1270-4320, source 8 not.
 */
dddb::Model EngineModel() {
  dddb::Model m;
  m.modelName = "Engine Test";
  m.Add(4, 13, dddb::ItemBody(kFormat, "Source", 3, 1, 0, {1, 2, 3}, {4}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("Tray 1", 0, 0, 0, {1, 2, 3}, {}, Num(13, 1), 0));
  m.Add(14, 2, dddb::OptionBody("Tray 2", 0, 0, 0, {}, {}, Num(13, 2), 0));
  m.Add(14, 3, dddb::OptionBody("Tray 3", 0, 0, 0, {}, {1}, Num(13, 3), 0));
  m.Add(4, 16, dddb::ItemBody(kFormat, "Duplex", 3, 1, 0, {4, 5, 6}, {}, {}, 0));
  for (uint16_t k = 0; k < 3; ++k)
    m.Add(14, uint16_t(4 + k), dddb::OptionBody("D", 0, 0, 0, {}, {}, Num(16, k + 1u), 0));
  m.Add(4, 8, dddb::ItemBody(kFormat, "Paper", 3, 1, 0, {7}, {}, {}, 0));
  m.Add(14, 7, dddb::OptionBody("User", 10, 256, 0, {}, {}, Num(8, 256), 0));
  m.Add(5, 7, dddb::SourceBody(kFormat, "Bypass", 1, 0, {262}, {}, 0));
  m.Add(5, 8, dddb::SourceBody(kFormat, "Cassette", 2, 0, {1}, {}, 0));
  m.Add(17, 1, dddb::LimitsBody(900, 1270, 2970, 4320));
  m.Add(17, 2, dddb::LimitsBody(900, 1270, 2970, 4320));
  /* Rule 1: (16 = 2 OR 16 = 3) closes; kind 2. */
  m.Add(7, 1, dddb::RuleBody(C(13, 1, 1), 2, "or", {C(16, 1, 2, 2), C(16, 1, 3, 3)}, {}));
  /* Rule 2: 270 = 2 (any colour) and 16 = 2; kind 9; actions: 16 to its
   * DDD default (0x8000). */
  m.Add(7, 2, dddb::RuleBody(C(13, 1, 1), 9, "and", {C(270, 1, 2, 1), C(16, 1, 2, 3)},
                             {Cond{16, 0, 0, Value::Num16(uint8_t(TypeOf(16)), 0x8000), 0}}));
  /* Rule 3: no targets, kind 4: matches at once, even where its flags
   * would skip it (mode 1). */
  m.Add(7, 3, dddb::RuleBody(C(13, 1, 1), 4 | 0x200, "none", {}, {}));
  /* Rule 4 (on the item node): 13 = 3 with 16 = 2 is a kind-1 conflict. */
  m.Add(7, 4, dddb::RuleBody(C(13, 1, 3), 1, "item", {C(16, 1, 2)}, {}));
  /* Reverse rule 1 (option 3): matches while the current 13 = 3 does NOT
   * hold; kind 7. */
  m.Add(8, 1, dddb::RuleBody(C(13, 1, 3), 7, "rev", {C(16, 1, 1)}, {}));
  return m;
}

/* A fresh context over the engine model, real blocks and a result. */
struct Fixture : ModelFixture {
  RuleResult *result = nullptr;
  dddb::Model MakeModel() override { return EngineModel(); }
  void SetUp() override {
    ModelFixture::SetUp();
    result = rule_NewResult();
    ASSERT_NE(result, nullptr);
  }
  void TearDown() override {
    rule_FreeResult(result);
    ModelFixture::TearDown();
  }
  uint32_t Get(WORD ddmid) {
    UINT32 v = 0;
    RuleContext rc{ctx, dm(), printerData.data()};
    EXPECT_TRUE(rule_ReadNumber(&rc, nullptr, ddmid, &v));
    return v;
  }
  WORD Change(WORD mode, WORD ddmid, const uint32_t *value, WORD **changed = nullptr) {
    BYTE buf[4] = {};
    if (value) pl_put32(buf, *value);
    return rule_ChangeItem(mode, kPrinter, ctx, dm(), printerData.data(), nullptr, ddmid, TypeOf(ddmid),
                           value ? buf : nullptr, result, changed, 0);
  }
  std::vector<WORD> Ids(const WORD *ids, WORD n) { return std::vector<WORD>(ids, ids + n); }
};

TEST(RuleResultLists, KindPriorityTable) {
  struct Row {
    WORD current, offered, expected;
  } rows[] = {{4, 9, 9}, {9, 4, 9}, {0, 4, 4}, {0, 99, 0}, {99, 4, 4}, {6, 1, 6}, {1, 6, 6}, {12, 10, 12}};
  for (const auto &r : rows) {
    WORD k = r.current;
    rule_RankConflictKinds(&k, r.offered);
    EXPECT_EQ(k, r.expected) << r.current << " <- " << r.offered;
  }
}

TEST(RuleResultLists, GrowCopyAndGrowTheCopy) {
  RuleResult *a = rule_NewResult();
  ASSERT_NE(a, nullptr);
  auto &inv = a->itemsInvolved;
  for (WORD id = 1; id <= 23; ++id) ASSERT_EQ(rule_AddIdToList(id, kRoomInvolved, &inv.ids, &inv.count), 0);
  EXPECT_EQ(rule_AddIdToList(5, kRoomInvolved, &inv.ids, &inv.count), 0);  // present: not added
  EXPECT_EQ(inv.count, 23);
  EXPECT_NE(inv.ids, inv.inl);
  RuleResult *b = rule_NewResult();
  ASSERT_EQ(rule_CopyResult(b, a), 0);
  /* The copy's grown list has the original's room (25), so it grows on. */
  auto &cinv = b->itemsInvolved;
  EXPECT_NE(cinv.ids, inv.ids);
  for (WORD id = 100; id < 140; ++id) ASSERT_EQ(rule_AddIdToList(id, kRoomInvolved, &cinv.ids, &cinv.count), 0);
  EXPECT_EQ(cinv.count, 63);
  for (WORD i = 0; i < 23; ++i) EXPECT_EQ(cinv.ids[i], i + 1);
  EXPECT_EQ(cinv.ids[62], 139);
  EXPECT_EQ(inv.count, 23);
  EXPECT_EQ(rule_AddIdToList(1, 20, nullptr, &inv.count), 1);
  rule_FreeResult(a);
  rule_FreeResult(b);
}

TEST(RuleCompare, ValuesByTypeAndOperator) {
  SHORT sm1 = -1, s2 = 2;
  WORD u1 = 0xFFFF, u2 = 2;
  DWORD f1 = 1, f0 = 0;
  const WCHAR *ta = u"abc", *tb = u"abd";
  struct Row {
    BYTE op;
    WORD type;
    const void *r, *i;
    WORD expected;
  } rows[] = {
      {3, 2, &s2, &sm1, 9},    {3, 3, &u2, &u1, 10},    {5, 3, &u2, &u1, 9},  {2, 2, &s2, &sm1, 9},
      {1, 1, &f1, &f1, 9},     {3, 1, &f1, &f0, 11},    {1, 6, ta, ta, 9},    {1, 6, ta, tb, 10},
      {2, 6, ta, tb, 9},       {4, 6, ta, tb, 11},      {13, 3, &u2, &u2, 11}, {1, 9, &u2, &u2, 8},
      {1, 6, nullptr, ta, 6},
  };
  for (const auto &r : rows)
    EXPECT_EQ(rule_CompareValues(r.op, r.type, r.r, r.type, r.i), r.expected) << int(r.op) << "/" << r.type;
  EXPECT_EQ(rule_CompareValues(1, 2, &s2, 3, &u2), 7);
}

TEST_F(Fixture, OrGroupTargets) {
  struct Row {
    uint32_t duplex;
    WORD kind;
  } rows[] = {{2, 4}, {3, 4}, {1, 4}};  // rule 3 (kind 4) always matches in mode 0
  for (const auto &r : rows) {
    Set(16, r.duplex);
    Set(270, 1);
    rule_ResetResult(result);
    uint32_t v = 1;
    ASSERT_EQ(Change(kModePage, 13, &v), 0);
    bool orMatched = r.duplex != 1;
    EXPECT_EQ(result->kind, orMatched ? 2 : 4) << r.duplex;
    std::vector<WORD> fwd = Ids(result->rulesForward.ids, result->rulesForward.count);
    EXPECT_EQ(fwd, (orMatched ? std::vector<WORD>{1, 3} : std::vector<WORD>{3}));
  }
}

TEST_F(Fixture, AndGroupRaisesKindAndReverseRule) {
  Set(16, 2);
  Set(270, 2);
  uint32_t v = 1;
  ASSERT_EQ(Change(kModePage, 13, &v), 0);
  /* Kind 9 (270) does not replace kind 2 (500); rules 1-3 matched. */
  EXPECT_EQ(result->kind, 2);
  EXPECT_EQ(Ids(result->rulesForward.ids, result->rulesForward.count), (std::vector<WORD>{1, 2, 3}));
  /* Involved: the targets of every tried rule, no duplicates. */
  EXPECT_EQ(Ids(result->itemsInvolved.ids, result->itemsInvolved.count), (std::vector<WORD>{16, 270}));
  /* Option 3 carries the reverse rule: the current 13 = 3 does not hold. */
  rule_ResetResult(result);
  v = 3;
  ASSERT_EQ(Change(kModePage, 13, &v), 0);
  EXPECT_EQ(result->kind, 7);
  EXPECT_EQ(Ids(result->rulesReverse.ids, result->rulesReverse.count), (std::vector<WORD>{1}));
  Set(13, 3);
  rule_ResetResult(result);
  ASSERT_EQ(Change(kModePage, 13, &v), 0);
  EXPECT_EQ(result->kind, 0);
}

TEST_F(Fixture, AutoChangeNotice) {
  ScriptedBoxes boxes;
  HMODULE strings = GetModuleHandleW(nullptr);
  Set(16, 2);
  Set(270, 2);
  uint32_t v = 1;
  ASSERT_EQ(Change(kModePage, 13, &v), 0);
  ASSERT_EQ(Ids(result->rulesForward.ids, result->rulesForward.count), (std::vector<WORD>{1, 2, 3}));
  /* Rule 2 (kind 9) sets item 16 to its default, option 1 ("D"). */
  RuleContext rc{ctx, dm(), printerData.data()};
  EXPECT_EQ(rule_NotifyAutoChangeCore(strings, nullptr, 0, &rc, result), 4);
  EXPECT_EQ(boxes.script.text, u"Changed for you:\nDuplex: D\n");
  EXPECT_EQ(boxes.script.style, UINT(MB_OK | MB_ICONWARNING));
  /* The action list: each item once, never the changed item. */
  struct Row {
    WORD changed;
    std::vector<WORD> rules;
    const char16_t *expected;
  } rows[] = {{13, {2}, u"Duplex: D\n"}, {13, {2, 2, 3}, u"Duplex: D\n"}, {16, {2}, u""}, {13, {}, u""}};
  for (const auto &r : rows) {
    WCHAR *text = nullptr;
    ASSERT_TRUE(rule_ListActionItems(strings, &rc, r.changed, r.rules.data(), WORD(r.rules.size()), 0, &text));
    EXPECT_EQ(std::u16string(text), r.expected);
    GlobalFree(text);
  }
  WCHAR *text = nullptr;
  WORD missing = 40;
  EXPECT_FALSE(rule_ListActionItems(strings, &rc, 13, &missing, 1, 0, &text));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(rule_NotifyAutoChange(strings, nullptr, &rc, result), 1);  // no page session
  boxes.script.answer = 0;
  EXPECT_EQ(rule_NotifyAutoChangeCore(strings, nullptr, 0, &rc, result), 1);  // no box
}

TEST_F(Fixture, ReactionsToEachKind) {
  ScriptedBoxes boxes;
  HMODULE strings = GetModuleHandleW(nullptr);
  Set(16, 2);
  RuleContext rc{ctx, dm(), printerData.data()};
  uint32_t v = 1;
  const ItemChange withValue{13, TypeOf(13), &v}, without{13, TypeOf(13), nullptr};
  const HWND owner = reinterpret_cast<HWND>(uintptr_t(0x1234));
  /* Rule 1 matched: its OR group on item 16 takes part; it has no actions. */
  const struct {
    WORD kind;
    int answer;               /* the scripted button           */
    bool value;               /* the change carries a value    */
    WORD expected;            /* the reaction's answer         */
    const char16_t *text;     /* the box's text; null: no box  */
    UINT style;
  } rows[] = {
      {0, IDOK, true, 9, nullptr, 0},
      {4, IDOK, true, 9, nullptr, 0},
      {9, IDOK, true, 9, nullptr, 0},
      {2, IDOK, true, 3, u"Source Tray 1 conflicts with:\nDuplex: D\nFirst", MB_OK | MB_ICONWARNING},
      {2, IDOK, false, 3, u"Source conflicts with:\nDuplex: D\nFirst", MB_OK | MB_ICONWARNING},
      {3, IDOK, true, 9, u"Source Tray 1 conflicts with:\nDuplex: D\nFirstChanges:\nSecond",
       MB_OKCANCEL | MB_ICONINFORMATION},
      {3, IDCANCEL, false, 3, u"Source conflicts with:\nDuplex: D\nFirstChanges:\nSecond",
       MB_OKCANCEL | MB_ICONINFORMATION},
      {8, IDCANCEL, true, 10, u"Source Tray 1 conflicts with:\nDuplex: D\nFirstChanges:\nSecond",
       MB_OKCANCEL | MB_ICONINFORMATION},
      {8, 0, true, 1, u"Source Tray 1 conflicts with:\nDuplex: D\nFirstChanges:\nSecond",
       MB_OKCANCEL | MB_ICONINFORMATION},
      {5, IDOK, true, 9, u"Source Tray 1 needs :\nDuplex: D\n", MB_OKCANCEL | MB_ICONINFORMATION},
      {7, IDOK, true, 10, u"Source cannot be chosen with:\nDuplex: D\n", MB_OK | MB_ICONWARNING},
      {10, IDOK, true, 3, u"Source Tray 1 is noted.", MB_OK | MB_ICONWARNING},
      {13, IDOK, true, 3, u"Source Tray 1 is noted for the job.", MB_OK | MB_ICONWARNING},
      {1, IDOK, true, 1, nullptr, 0},
      {6, IDOK, true, 1, nullptr, 0},
  };
  for (const auto &r : rows) {
    RuleResult *res = rule_NewResult();
    ASSERT_EQ(rule_AddRuleNumber(0, res, 1), 0);
    res->kind = r.kind;
    boxes.script = BoxScript{};
    boxes.script.answer = r.answer;
    EXPECT_EQ(rule_HandleConflictCore(strings, owner, 0, &rc, r.value ? &withValue : &without, u"First", u"Second",
                                      res),
              r.expected)
        << r.kind;
    EXPECT_EQ(boxes.script.shown, r.text ? 1 : 0) << r.kind;
    if (r.text) {
      EXPECT_EQ(boxes.script.text, r.text) << r.kind;
      EXPECT_EQ(boxes.script.caption, u"Printer settings");
      EXPECT_EQ(boxes.script.style, r.style) << r.kind;
      EXPECT_EQ(boxes.script.owner, owner);
    }
    rule_FreeResult(res);
  }
  /* A page window without a session: nothing shown, 1. */
  RuleResult *res = rule_NewResult();
  res->kind = 2;
  boxes.script = BoxScript{};
  EXPECT_EQ(rule_HandleConflict(strings, owner, &rc, &withValue, nullptr, nullptr, res), 1);
  EXPECT_EQ(boxes.script.shown, 0);
  rule_FreeResult(res);
}

TEST_F(Fixture, ResultKeptWithoutNodeResetWithoutRules) {
  result->kind = 5;
  result->detail = 7;
  uint32_t v = 1;
  ASSERT_EQ(Change(kModePage, 265, &v), 0);  // no link, no node
  EXPECT_EQ(result->kind, 5);
  EXPECT_EQ(result->detail, 7);
  v = 2;
  ASSERT_EQ(Change(kModePage, 13, &v), 0);  // option without rule references
  EXPECT_EQ(result->kind, 0);
  EXPECT_EQ(result->detail, 0);
  EXPECT_EQ(Change(kModePage, 13, &v, nullptr), 0);
  EXPECT_EQ(rule_ChangeItem(0, kPrinter, ctx, nullptr, printerData.data(), nullptr, 13, 3, nullptr, result,
                            nullptr, 0),
            1);
}

TEST_F(Fixture, ChangedListEndsWithItemAndZero) {
  Set(16, 2);
  Set(270, 2);
  uint32_t v = 1;
  WORD *changed = nullptr;
  ASSERT_EQ(Change(kModePage, 13, &v, &changed), 0);
  ASSERT_NE(changed, nullptr);
  std::vector<WORD> got;
  for (WORD *p = changed; *p; ++p) got.push_back(*p);
  EXPECT_EQ(got, (std::vector<WORD>{16, 270, 13}));
  GlobalFree(changed);
  /* Nothing recorded: no list. */
  v = 2;
  ASSERT_EQ(Change(kModePage, 13, &v, &changed), 0);
  EXPECT_EQ(changed, nullptr);
}

TEST_F(Fixture, ModeOneProbeAcceptsContradictedDefault) {
  /* Current 13 = 3 with 16 = 2: the item's rule 4 reports kind 1. */
  Set(13, 3);
  Set(16, 2);
  uint32_t v = 1;
  WORD *changed = (WORD *)1;
  ASSERT_EQ(Change(kModeDefaults, 13, &v, &changed), 0);
  EXPECT_EQ(result->kind, 0);
  EXPECT_EQ(changed, nullptr);
  /* Without the contradiction mode 1 runs the change. */
  Set(13, 2);
  rule_ResetResult(result);
  ASSERT_EQ(Change(kModeDefaults, 13, &v, nullptr), 0);
  EXPECT_EQ(Ids(result->rulesForward.ids, result->rulesForward.count), (std::vector<WORD>{1, 3}));
  EXPECT_EQ(result->kind, 2);
}

TEST_F(Fixture, ActionsWriteDddDefault) {
  Set(16, 3);
  RuleContext rc{ctx, dm(), printerData.data()};
  WORD inl[5], *applied = inl, count = 0;
  WORD numbers[] = {2, 3};
  EXPECT_EQ(rule_ApplyRuleNodes(1, &rc, &applied, &count, 2, numbers), kRuleChanged);
  EXPECT_EQ(Get(16), 1u);  // 0x8000: the item's own default (option 1)
  EXPECT_EQ(Ids(applied, count), (std::vector<WORD>{16}));
  WORD none[] = {3};
  count = 0;
  EXPECT_EQ(rule_ApplyRuleNodes(1, &rc, &applied, &count, 1, none), kRuleUnchanged);
  WORD one = 1, two = 2;
  ItemChange same{16, TypeOf(16), &one}, other{16, TypeOf(16), &two};
  EXPECT_EQ(rule_EvaluateCondition(&rc, &same), kRuleHolds);
  EXPECT_EQ(rule_EvaluateCondition(&rc, &other), kRuleNotHolds);
}

}  // namespace

namespace {

TEST(ValueHelpers, SizesNumbersTextsColours) {
  WORD ffff = 0xFFFF;
  EXPECT_EQ(ddm_GetValueSize(u"abc", 6, -1), 8);
  EXPECT_EQ(ddm_GetValueSize(u"abc", 6, 64), 64);
  EXPECT_EQ(ddm_GetValueSize(nullptr, 6, -1), 0);
  EXPECT_EQ(ddm_GetValueSize(nullptr, 9, 0), 92);
  EXPECT_EQ(ddm_ValueToInt(2, &ffff), -1);
  EXPECT_EQ(ddm_ValueToUInt(3, &ffff), 65535u);
  EXPECT_EQ(ddm_ValueToInt(7, &ffff), 0);
  INT32 minus5 = -5;
  WCHAR text[32];
  ASSERT_NE(ddm_FormatValue(4, &minus5, text), nullptr);
  EXPECT_EQ(std::u16string(text), u"-5");
  EXPECT_EQ(ddm_FormatValue(9, &minus5, text), nullptr);
  DWORD colour = 1;
  EXPECT_EQ(ddm_ValueToColorRef(8, &colour, -1), 0);
  EXPECT_EQ(ddm_ValueToColorRef(0, &colour, 6), 1);
  EXPECT_EQ(colour, 0u);
  EXPECT_EQ(ddm_ValueToColorRef(2, &colour, -1), 1);
  EXPECT_EQ(colour, 0x003399FFu);
  ConflictEntry *t = devm_NewConflictTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GlobalSize(t), 800u);
  devm_FreeConflictTable(t);
}

TEST_F(Fixture, UserPaperAgainstSourceLimits) {
  /* A 2000 x 3000 user paper on the bypass (900-2970 x 1270-4320). */
  Set(262, 256);
  Set(1863, 2000);
  Set(1864, 3000);
  Set(265, 7);
  RuleContext rc{ctx, dm(), printerData.data()};
  struct Row {
    BYTE op;
    WORD answer, bits;
  } rows[] = {{10, kRuleNotHolds, 0}, {11, kRuleHolds, 0x0A}, {12, kRuleNotHolds, 0}};
  for (const auto &r : rows) {
    DddElement cond{};
    cond.op = r.op;
    WORD bits = 0xFFFF;
    ItemChange none{13, 3, nullptr};
    EXPECT_EQ(rule_CheckUserPaperFitsSource(&rc, &none, &cond, &bits), r.answer) << int(r.op);
    EXPECT_EQ(bits, r.answer == kRuleHolds ? r.bits : 0) << int(r.op);
  }
  /* A source without a user-size entry never fits; a missing one fails. */
  WORD a = 0;
  EXPECT_EQ(rule_GetSourceSizeLimits(ctx, 5, 8, &a, nullptr, nullptr, nullptr), 7);
  EXPECT_EQ(rule_GetSourceSizeLimits(ctx, 5, 9, &a, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(rule_GetSourceSizeLimits(ctx, 5, 7, &a, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(a, 900);
}

TEST_F(Fixture, BuiltInLinks) {
  RuleContext rc{ctx, dm(), printerData.data()};
  RuleResult *prev = rule_NewResult();
  const WCHAR *stamp = u"Draft";
  ASSERT_EQ(ddm_SetItem(297, dm(), printerData.data(), 6, 12, &stamp), 0u);
  struct Row {
    WORD ddmid;
    uint32_t value;
    bool given;
    WORD code, kind;
    std::vector<WORD> linked;
  } rows[] = {
      {8, 307, true, 0, 3, {297}}, {8, 9, true, 0, 0, {}}, {265, 1, true, 6, 0, {}},
      {1284, 0, false, 0, 6, {}},  {1286, 0, false, 0, 0, {}},
  };
  for (const auto &r : rows) {
    WORD inl[10], *list = inl, count = 0;
    BYTE buf[4];
    pl_put32(buf, r.value);
    ItemChange ch{r.ddmid, TypeOf(r.ddmid), r.given ? buf : nullptr};
    result->kind = 0;
    EXPECT_EQ(rule_GetLinkedItems(kPrinter, &rc, &ch, prev, result, &list, &count), r.code) << r.ddmid;
    EXPECT_EQ(result->kind, r.kind) << r.ddmid;
    EXPECT_EQ(Ids(list, count), r.linked) << r.ddmid;
  }
  /* An empty stamp name: the paper change has no link. */
  const WCHAR *empty = u"";
  ASSERT_EQ(ddm_SetItem(297, dm(), printerData.data(), 6, 2, &empty), 0u);
  WORD inl[10], *list = inl, count = 0;
  WORD paper = 307;
  ItemChange ch{8, TypeOf(8), &paper};
  EXPECT_EQ(rule_GetLinkedItems(kPrinter, &rc, &ch, prev, result, &list, &count), 0);
  EXPECT_EQ(result->kind, 0);
  EXPECT_EQ(count, 0);
  rule_FreeResult(prev);
}

}  // namespace

namespace {

/*
 * The layout model: paper 9 with a printable area of 2016 x 2886; paper
 * 30 with a printable area of 40000 x 40000 (products of 16-bit values
 * past 32 bits); the user size 256 with margins 50 on every side and a
 * printable area between 100 x 100 and 2000 x 3000.
 */
dddb::Model LayoutModel() {
  dddb::Model m;
  m.modelName = "Layout Test";
  m.Add(4, 8, dddb::ItemBody(kFormat, "Paper", 3, 1, 0, {1, 2, 3}, {}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("A4", 10, 9, 0, {}, {}, Num(8, 9), 0));
  m.Add(14, 2, dddb::OptionBody("Banner", 10, 30, 0, {}, {}, Num(8, 30), 0));
  m.Add(14, 3, dddb::OptionBody("User", 10, 256, 0, {}, {}, Num(8, 256), 0));
  m.Add(10, 9, dddb::PaperBody(kFormat, "A4", 0, 1, 2, 3, 0, 0, 0, 0, 0));
  m.Add(10, 30, dddb::PaperBody(kFormat, "Banner", 0, 4, 4, 3, 0, 0, 0, 0, 0));
  m.Add(10, 256, dddb::PaperBody(kFormat, "User", 0, 5, 6, 7, 0, 0, 0, 0, 0));
  m.Add(17, 1, dddb::LimitsBody(2100, 2970, 2100, 2970));
  m.Add(17, 2, dddb::LimitsBody(2016, 2886, 2016, 2886));
  m.Add(17, 3, dddb::LimitsBody(42, 42, 42, 42));
  m.Add(17, 4, dddb::LimitsBody(int16_t(40000), int16_t(40000), int16_t(40000), int16_t(40000)));
  m.Add(17, 5, dddb::LimitsBody(900, 1270, 2970, 4320));
  m.Add(17, 6, dddb::LimitsBody(100, 100, 2000, 3000));
  m.Add(17, 7, dddb::LimitsBody(50, 50, 50, 50));
  /* The items a misfit names, with the texts of their values. */
  m.Add(4, 262, dddb::ItemBody(kFormat, "Second paper", 3, 1, 0, {4}, {}, {}, 0));
  m.Add(14, 4, dddb::OptionBody("Same", 0, 0, 0, {}, {}, Num(262, 267), 0));
  m.Add(4, 296, dddb::ItemBody(kFormat, "Layout", 3, 1, 0, {5, 6}, {}, {}, 0));
  m.Add(14, 5, dddb::OptionBody("1 x 1", 0, 0, 0, {}, {}, Num(296, 0x0101), 0));
  m.Add(14, 6, dddb::OptionBody("1 x 2", 0, 0, 0, {}, {}, Num(296, 258), 0));
  m.Add(4, 1281, dddb::ItemBody(kFormat, "Poster", 3, 1, 0, {7}, {}, {}, 0));
  m.Add(14, 7, dddb::OptionBody("On", 0, 0, 0, {}, {}, Num(1281, 1), 0));
  m.Add(4, 263, dddb::ItemBody(kFormat, "Overlap", 4, 1, 0, {8}, {}, {}, 0));
  m.Add(14, 8, dddb::OptionBody("0", 0, 0, 0, {}, {}, Num(263, 0), 0));
  return m;
}

struct Layout : Fixture {
  dddb::Model MakeModel() override { return LayoutModel(); }
  /* Poster 1 x 1 with overlap 10 on A4 (item 262: the same paper). */
  void SetLayout() {
    Set(296, 0x0101);
    Set(321, 1);
    Set(1281, 1);
    Set(263, 10);
    Set(8, 9);
    Set(262, 267);
  }
};

TEST_F(Layout, PrintableSizes) {
  RuleContext rc{ctx, dm(), printerData.data()};
  struct Row {
    UINT32 paper, userW, userL;
    WORD answer;
    INT32 w, l;
  } rows[] = {
      {9, 0, 0, 0, 2016, 2886},        /* a form: its minimum printable size     */
      {256, 2000, 3000, 0, 1900, 2900}, /* size minus both margins               */
      {256, 2970, 4320, 0, 2000, 3000}, /* clamped to the maximum                */
      {256, 120, 150, 0, 100, 100},     /* clamped to the minimum                */
      {256, 60, 3000, 0, 2000, 2900},   /* below the margins: unsigned, clamped high */
      {99, 0, 0, 1, 0, 0},              /* no paper node                         */
  };
  for (const auto &r : rows) {
    Set(1863, r.userW);
    Set(1864, r.userL);
    INT32 w = 0, l = 0;
    EXPECT_EQ(rule_GetPrintableSize(&rc, r.paper, &w, &l), r.answer) << r.paper << " " << r.userW;
    if (r.answer == 0) {
      EXPECT_EQ(std::pair(w, l), std::pair(r.w, r.l)) << r.paper << " " << r.userW;
    }
  }
  INT32 w;
  EXPECT_EQ(rule_GetPrintableSize(&rc, 9, &w, nullptr), 1);
}

TEST_F(Layout, LayoutFitTable) {
  struct Row {
    uint32_t layout, overlap, on, paper, second;
    WORD answer;
  } rows[] = {
      {0x0101, 0, 1, 9, 267, 14},    /* X and Y reach 100 x the printable size   */
      {0x0101, 10, 1, 9, 267, 0},    /* a small overlap fits                     */
      {0x0101, 200, 1, 9, 267, 13},  /* the overlap exceeds the page             */
      {258, 0, 1, 9, 267, 14},       /* turned: X past 100 x w2                  */
      {258, 100, 1, 9, 267, 0},
      {258, 150, 1, 9, 267, 13},
      {0x0101, 200, 0, 9, 267, 0},   /* item 1281 off: not applicable            */
      {0x0101, 60000, 1, 30, 267, 13}, /* 40000 x 60000 passes 32 bits: still 13 */
      {0x0101, 10, 1, 30, 9, 13},    /* second paper from 262: X = 2016·100 − 40000·10 */
      {0x0101, 10, 1, 99, 267, 1},   /* paper without a node                     */
  };
  for (const auto &r : rows) {
    Set(296, r.layout);
    Set(321, 1);
    Set(1281, r.on);
    Set(263, r.overlap);
    Set(8, r.paper);
    Set(262, r.second);
    RuleContext rc{ctx, dm(), printerData.data()};
    WORD *items = (WORD *)1;
    EXPECT_EQ(rule_CheckLayoutFit(&rc, nullptr, &items), r.answer) << r.layout << "/" << r.overlap << "/" << r.paper;
    if (r.answer == 13 || r.answer == 14) {
      ASSERT_NE(items, nullptr);
      std::vector<WORD> got;
      for (WORD *p = items; *p; ++p) got.push_back(*p);
      EXPECT_EQ(got, (std::vector<WORD>{8, 262, 296, 1281, 263}));
      GlobalFree(items);
    } else {
      EXPECT_EQ(items, nullptr);
    }
  }
}

TEST_F(Layout, LayoutFitTakesTheChangeAndLeavesItOutOfTheList) {
  SetLayout();
  RuleContext rc{ctx, dm(), printerData.data()};
  WORD *items = nullptr;
  WORD overlap = 200;
  ItemChange ch{263, TypeOf(263), &overlap};
  ASSERT_EQ(rule_CheckLayoutFit(&rc, &ch, &items), 13);
  std::vector<WORD> got;
  for (WORD *p = items; *p; ++p) got.push_back(*p);
  EXPECT_EQ(got, (std::vector<WORD>{8, 262, 296, 1281}));
  GlobalFree(items);
  /* The change of item 321 away from 1 makes the check not applicable. */
  WORD two = 2;
  ItemChange off{321, TypeOf(321), &two};
  EXPECT_EQ(rule_CheckLayoutFit(&rc, &off, &items), 0);
  EXPECT_EQ(items, nullptr);
}

TEST_F(Layout, ConfirmationOfALayoutThatDoesNotFit) {
  ScriptedBoxes boxes;
  HMODULE strings = GetModuleHandleW(nullptr);
  SetLayout();
  RuleContext rc{ctx, dm(), printerData.data()};
  WORD fits = 10, tooMuch = 200, none = 0;
  ItemChange fine{263, TypeOf(263), &fits}, over{263, TypeOf(263), &tooMuch}, all{263, TypeOf(263), &none};
  EXPECT_EQ(rule_ConfirmOptionChangeCore(strings, nullptr, 0, &rc, &fine), 9);
  EXPECT_EQ(boxes.script.shown, 0);
  struct Row {
    const ItemChange *change;
    int answer;
    WORD expected;
    const char16_t *text;
  } rows[] = {
      {&over, IDOK, 9, u"Overlap 200 leaves pages uncovered:\nPaper: A4\nSecond paper: Same\nLayout: 1 x 1\nPoster: On\n"},
      {&all, IDOK, 9, u"Overlap 0 prints more than one page:\nPaper: A4\nSecond paper: Same\nLayout: 1 x 1\nPoster: On\n"},
      {&over, 0, 3, nullptr},  /* the box could not be shown */
  };
  for (const auto &row : rows) {
    boxes.script.answer = row.answer;
    EXPECT_EQ(rule_ConfirmOptionChangeCore(strings, nullptr, 0, &rc, row.change), row.expected);
    if (row.text) {
      EXPECT_EQ(boxes.script.text, row.text);
    }
    EXPECT_EQ(boxes.script.style, UINT(MB_OK | MB_ICONWARNING));
  }
  /* No page session: 1 before anything is shown. */
  int before = boxes.script.shown;
  EXPECT_EQ(rule_ConfirmOptionChange(strings, nullptr, &rc, &over), 1);
  EXPECT_EQ(boxes.script.shown, before);
  Set(8, 99);  // a paper without a node: the check fails
  EXPECT_EQ(rule_ConfirmOptionChangeCore(strings, nullptr, 0, &rc, &over), 1);
}

}  // namespace
