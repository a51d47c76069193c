// Tests of the texts the settings pages show for settings, the range
// check of numeric controls and the first step of a page's change, on a
// builder model and the test program's own resource strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "item_access.h"
#include "pl/le.h"
#include "rule_checks.h"
#include "rule_messages.h"
#include "settings_blocks.h"

namespace {

// The null name gives the running test program's own module, whose string table supplies the texts
// expected below. The handle is not counted, so nobody frees it.
HMODULE Strings() { return GetModuleHandleW(nullptr); }

/*
 * Item 13 with the sources 7 (user sizes 900-2970 x 1270-4320) and 8
 * (none; its text has a second line); items 12, 263 and 268 with their
 * minimum and maximum as options 1 and 2.
 */
dddb::Model MessageModel() {
  dddb::Model m;
  m.modelName = "Message Test";
  // The list {1, 2} holds the keys of the 14 records below, while the value the setting takes is
  // the second number of Num. So 13 = 7 leads to option 1 and the text "Bypass". A new option
  // needs both its record and its key in the list.
  m.Add(4, 13, dddb::ItemBody(kFormat, "Source", 3, 1, 0, {1, 2}, {}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("Bypass", 5, 7, 0, {}, {}, Num(13, 7), 0));
  m.Add(14, 2, dddb::OptionBody("Cassette\nlower", 5, 8, 0, {}, {}, Num(13, 8), 0));
  m.Add(4, 12, dddb::ItemBody(kFormat, "Copies", 4, 1, 0, {3, 4}, {}, {}, 0));
  // For the numeric items the two options carry the limits as their values. Item 12 thus runs from
  // 1 to 999, which ValueRanges relies on when it tries 0 and 999.
  m.Add(14, 3, dddb::OptionBody("min", 0, 0, 0, {}, {}, Num(12, 1), 0));
  m.Add(14, 4, dddb::OptionBody("max", 0, 0, 0, {}, {}, Num(12, 999), 0));
  m.Add(4, 263, dddb::ItemBody(kFormat, "Overlap", 4, 1, 0, {5, 6}, {}, {}, 0));
  m.Add(14, 5, dddb::OptionBody("min", 0, 0, 0, {}, {}, Num(263, 0), 0));
  m.Add(14, 6, dddb::OptionBody("max", 0, 0, 0, {}, {}, Num(263, 100), 0));
  m.Add(4, 268, dddb::ItemBody(kFormat, "Shift", 4, 1, 0, {7, 8}, {}, {}, 0));
  m.Add(14, 7, dddb::OptionBody("min", 0, 0, 0, {}, {}, Num(268, 0), 0));
  m.Add(14, 8, dddb::OptionBody("max", 0, 0, 0, {}, {}, Num(268, 100), 0));
  m.Add(4, 8201, dddb::ItemBody(kFormat, "Monitor default", 3, 1, 0, {9}, {}, {}, 0));
  m.Add(14, 9, dddb::OptionBody("yes", 0, 0, 0, {}, {}, Num(8201, 1), 0));
  m.Add(4, 1333, dddb::ItemBody(kFormat, "Job monitor", 3, 1, 0, {10, 11}, {}, {}, 0));
  m.Add(14, 10, dddb::OptionBody("On", 0, 0, 0, {}, {}, Num(1333, 1), 0));
  m.Add(14, 11, dddb::OptionBody("Off", 0, 0, 0, {}, {}, Num(1333, 0), 0));
  // The keys 7 and 8 match the option values of item 13. The two 17 records below hold the same
  // numbers, so different limits cannot explain why only source 7 shows a range; the sources
  // themselves differ, with {262} in one list and {1} in the other.
  m.Add(5, 7, dddb::SourceBody(kFormat, "Bypass", 1, 0, {262}, {}, 0));
  m.Add(5, 8, dddb::SourceBody(kFormat, "Cassette", 2, 0, {1}, {}, 0));
  // Both minimums come first, then both maximums, in tenths of a millimetre. The range text pairs
  // them by direction: 900 and 2970 become 90-297, 1270 and 4320 become 127-432.
  m.Add(17, 1, dddb::LimitsBody(900, 1270, 2970, 4320));
  m.Add(17, 2, dddb::LimitsBody(900, 1270, 2970, 4320));
  return m;
}

struct Messages : ModelFixture {
  dddb::Model MakeModel() override { return MessageModel(); }
};

TEST(RuleTexts, Numbers) {
  const WCHAR *text = u"abc";
  // The type decides how the stored bytes are read: -5 survives as type 2 or 4, 65535 stays
  // positive as type 3, and type 5 takes the full unsigned 32 bits. The divisor places the
  // separator, and integer drops the fraction, so 1005 by 100 gives "10". With -5 by 10 the whole
  // part is 0, yet the minus sign must still appear. Divisors 0 and 7 and type 9 are refused.
  struct Row {
    BOOL integer;
    LONG divisor;
    WORD type;
    INT64 value;
    const char16_t *plain;  // rule_FormatNumber; null: refused
    const char16_t *decimal; // rule_FormatDecimal (separator ",")
  } rows[] = {
      {0, 1, 2, -5, u"-5", u"-5"},
      {0, 1, 3, 65535, u"65535", u"65535"},
      {0, 10, 4, -5, u"-0.5", u"-0,5"},
      {0, 100, 4, 1005, u"10.05", u"10,05"},  /* the remainder is padded */
      {0, 100, 4, -1005, u"-10.05", u"-10,05"},
      {1, 100, 4, 1005, u"10", u"10"},
      {0, 10, 3, 1005, u"100.5", u"100,5"},
      {0, 1000, 5, 4294967295LL, u"4294967.295", u"4294967,295"},
      {0, 7, 4, 5, nullptr, nullptr},
      {0, 0, 4, 5, nullptr, nullptr},
      {0, 1, 9, 5, nullptr, nullptr},
  };
  for (const auto &r : rows) {
    BYTE v[8];
    // The cast keeps the low 32 bits, so one buffer serves both negative values and 4294967295.
    // The low bytes come first, which lets a two-byte type read its value from the start of the
    // buffer.
    pl_put32(v, DWORD(r.value));
    WCHAR out[kRuleTextUnits];
    WCHAR *a = rule_FormatNumber(r.integer, out, r.divisor, r.type, v);
    // A refusal is mapped to "(null)" because building a string from a null pointer is undefined.
    // The check comes before the next call, which writes to the same buffer.
    EXPECT_EQ(a ? std::u16string(a) : u"(null)", r.plain ? r.plain : u"(null)") << r.value << "/" << r.divisor;
    WCHAR *b = rule_FormatDecimal(Strings(), r.integer, out, r.divisor, r.type, v);
    EXPECT_EQ(b ? std::u16string(b) : u"(null)", r.decimal ? r.decimal : u"(null)") << r.value << "/" << r.divisor;
  }
  WCHAR out[kRuleTextUnits];
  // For type 6 the value is the characters themselves, not the address of a pointer to them as in
  // the ddm_SetItem calls further down.
  ASSERT_NE(rule_FormatNumber(FALSE, out, 1, 6, text), nullptr);
  EXPECT_EQ(std::u16string(out), u"abc");
  /* Without the separator string a point is used. */
  LONG v = 15;
  ASSERT_NE(rule_FormatDecimal(GetModuleHandleW(u"kernel32.dll"), FALSE, out, 10, 4, &v), nullptr);
  EXPECT_EQ(std::u16string(out), u"1.5");
}

TEST(RuleTexts, FormattedStrings) {
  const WCHAR *three[] = {u"A", u"5", u"B"};
  // A room of 0 sets no limit of its own here. Otherwise room is measured against the string
  // before its inserts are filled in: "A and 5" with its terminator takes 8 units, yet 9 is
  // refused and 10 accepted.
  struct Row {
    UINT id;
    int room, n;
    const char16_t *expected;  // null: refused
  } rows[] = {
      {6000, 0, 3, u"A is 5%, not B"},
      {6000, 0, 2, nullptr},   /* the string names a third insert */
      {6001, 0, 3, nullptr},   /* a printf form other than !s!    */
      {6002, 0, 2, u"A and 5"},
      {6002, 9, 2, nullptr},   /* the string itself needs 10 units */
      {6002, 10, 2, u"A and 5"},
      {6999, 0, 3, nullptr},   /* missing                          */
  };
  for (const auto &r : rows) {
    // The pointer starts as a non-null dummy, so the null expected after a refusal proves that the
    // function itself cleared it.
    WCHAR *out = (WCHAR *)1;
    bool ok = rule_LoadFormattedString(Strings(), &out, r.room, r.id, r.n, three);
    EXPECT_EQ(ok, r.expected != nullptr) << r.id << "/" << r.n;
    if (ok) {
      EXPECT_EQ(std::u16string(out), r.expected);
      // On success the caller owns the text and must release it with GlobalFree.
      GlobalFree(out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

TEST(RuleTexts, AppendUniqueId) {
  // The list ends at its first 0, so it must be zeroed before the first append. The size of 4
  // counts that terminator, leaving room for three ids. A duplicate and a full list both answer 0,
  // so the result alone does not tell them apart.
  WORD list[4] = {0};
  EXPECT_EQ(rule_AppendUniqueId(1, list, 4), 1);
  EXPECT_EQ(rule_AppendUniqueId(2, list, 4), 1);
  EXPECT_EQ(rule_AppendUniqueId(2, list, 4), 0);
  EXPECT_EQ(rule_AppendUniqueId(3, list, 4), 1);
  EXPECT_EQ(rule_AppendUniqueId(4, list, 4), 0);  // only the terminator's place left
  EXPECT_EQ(std::vector<WORD>(list, list + 4), (std::vector<WORD>{1, 2, 3, 0}));
}

TEST_F(Messages, SizesAndRanges) {
  WCHAR t[kRuleTextUnits];
  // Sizes go in as tenths of a millimetre, and an inch is 254 of them. 2100 / 254 = 8.267 is
  // rounded to 8,27 with two decimals, but the one-decimal form shows 8,2 and not 8,3; likewise
  // 11,69 becomes 11,6. The last digit is cut there, not rounded.
  struct Row {
    DWORD units;
    const char16_t *expected;
  } rows[] = {{0, u"(210 x 297 mm)"},
              {kUnitInch, u"(8,27 x 11,69 in, 100%)"},
              {kUnitInch | kUnitOneDecimal, u"(8,2 x 11,6 in, 100%)"}};
  for (const auto &r : rows) {
    ASSERT_TRUE(rule_FormatCustomSize(Strings(), t, 2100, 2970, r.units));
    EXPECT_EQ(std::u16string(t), r.expected);
  }
  ASSERT_TRUE(rule_FormatSourceRange(Strings(), t, ctx, 5, 7, 0));
  // The leading space belongs to the range text, which lets it follow a source name directly, as
  // in "Bypass [90-297 x 127-432]". On a refusal the buffer must hold an empty text, not the
  // previous range.
  EXPECT_EQ(std::u16string(t), u" [90-297 x 127-432]");
  EXPECT_FALSE(rule_FormatSourceRange(Strings(), t, ctx, 5, 8, 0));  // no user sizes
  EXPECT_EQ(std::u16string(t), u"");
}

TEST_F(Messages, ItemAndValueTexts) {
  const WCHAR *empty = u"";
  ASSERT_EQ(ddm_SetItem(5930, dm(), printerData.data(), 6, 20, &empty), 0u);
  const WCHAR *name = u"Own A4";
  // Text items take the address of the pointer. 14 is the size in bytes of "Own A4" with its
  // terminator, seven units of two bytes. This call replaces the empty name set just before, and
  // the last row reads it back.
  ASSERT_EQ(ddm_SetItem(5930, dm(), printerData.data(), 6, 14, &name), 0u);
  // 5890 and 5910 supply the width and height that the row for item 262 shows as "(210 x 297 mm)".
  // The 263 in paper is a value of item 262 there, not the item 263 of the model.
  Set(5890, 2100);
  Set(5910, 2970);
  BYTE on = 1, off = 0;
  WORD src7 = 7, src8 = 8, copies = 5, paper = 263;
  WORD shift = 15;
  RuleContext r = rc();
  // A null value asks for the item's name, any other for the text of that value. Items 1297 and
  // 286 get a text although the model has no record for them, whereas item 16 fails after the
  // loop. Text values are passed as the address of a pointer, numbers as the address of the
  // number.
  struct Row {
    BOOL ranges;
    WORD ddmid;
    const void *value;
    const char16_t *expected;
  } rows[] = {
      {0, 13, nullptr, u"Source"},
      {0, 1297, nullptr, u"Finishing group"},
      {0, 1297, &on, u"On"},
      {0, 1297, &off, u"Off"},
      {0, 286, nullptr, u"Item 286"},
      {1, 13, &src7, u"Bypass [90-297 x 127-432]"},
      {0, 13, &src7, u"Bypass"},
      {1, 13, &src8, u"Cassette"},  /* cut at the line feed; no range to show */
      {0, 12, &copies, u"5"},
      {0, 268, &shift, u"1.5"},
      {0, 5129, &empty, u"(empty)"},
      {0, 5129, &name, u"Own A4"},
      {0, 262, &paper, u"Own A4(210 x 297 mm)"},
  };
  for (const auto &row : rows) {
    WCHAR t[kRuleTextUnits];
    ASSERT_TRUE(rule_FormatItemValue(row.ranges, Strings(), &r, t, row.ddmid, row.value, 0)) << row.ddmid;
    EXPECT_EQ(std::u16string(t), row.expected) << row.ddmid;
  }
  WCHAR t[kRuleTextUnits];
  EXPECT_FALSE(rule_FormatItemValue(FALSE, Strings(), &r, t, 16, nullptr, 0));  // no node
}

TEST_F(Messages, ValueRanges) {
  // Item 263 is checked against its limits only while 1281 is set. With 0 here even 5000 passes;
  // the end of the test sets 1, and then 200 exceeds the maximum of 100.
  Set(1281, 0);
  // Answer 9 means in range, 11 out of range with the message filled in, and 1 that no limits
  // apply. With kUnitPageDefined the limits do not come from the model, so item 12 answers 1
  // despite having some. Both ends are allowed: 50 passes for item 385 and 49 fails. Its limits 50
  // and 240 with divisor 10 read as 5 and 24.
  struct Row {
    WORD ddmid;
    INT32 value;
    DWORD units;
    WORD decimals, unit;
    WORD answer;
    INT32 min, max;
    LONG divisor;
    WORD integer;
    UINT title;
  } rows[] = {
      {385, 49, kUnitPageDefined, 0, 0, 11, 50, 240, 10, 1, 301},
      {385, 50, kUnitPageDefined, 0, 0, 9, 0, 0, 0, 0, 0},
      {309, -901, kUnitPageDefined, 0, 0, 11, -900, 900, 10, 1, 300},
      {309, -900, kUnitPageDefined, 0, 0, 9, 0, 0, 0, 0, 0},
      {310, 900, kUnitPageDefined, 0, 0, 9, 0, 0, 0, 0, 0},
      {12, 5, kUnitPageDefined, 0, 0, 1, 0, 0, 0, 0, 0},  /* not a page-defined item */
      {12, 0, 0, 0, 0, 11, 1, 999, 1, 1, 0},
      {12, 999, 0, 0, 0, 9, 0, 0, 0, 0, 0},
      {263, 5000, 0, 0, 0, 9, 0, 0, 0, 0, 0},              /* always in range while 1281 is 0 */
      {268, 101, kUnitConvert, 1, 0, 11, 0, 10, 10, 0, 0}, /* limits shown converted */
      {268, 101, kUnitInch, 0, 1, 11, 0, 19, 1, 1, 0},     /* in inches, clamped */
      {16, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0},                   /* no node */
  };
  for (const auto &row : rows) {
    // The message is input and output at once: the flags, decimals and unit go in, the limits and
    // their format come out. A fresh zeroed one for each row keeps old results from passing a
    // later check.
    RangeMessage m{};
    m.unitFlags = row.units;
    m.decimals = row.decimals;
    m.unit = row.unit;
    BYTE v[4];
    pl_put32(v, DWORD(row.value));
    ItemChange ch{row.ddmid, TypeOf(row.ddmid), v};
    WORD kind = 1;
    RuleContext r = rc();
    EXPECT_EQ(rule_CheckValueRange(&r, &ch, nullptr, &kind, &m), row.answer) << row.ddmid << " " << row.value;
    if (row.answer == 11) {
      EXPECT_EQ(kind, kDialogRange);
      EXPECT_EQ(std::pair(m.minimum, m.maximum), std::pair(row.min, row.max)) << row.ddmid;
      EXPECT_EQ(m.divisor, row.divisor) << row.ddmid;
      EXPECT_EQ(m.integer, row.integer) << row.ddmid;
      EXPECT_EQ(m.titleId, row.title) << row.ddmid;
      // The limits come back as type 4 whatever the item's own type, so a negative minimum such as
      // -900 can be held.
      EXPECT_EQ(m.type, 4);
    }
  }
  Set(1281, 1);
  WORD big = 200;
  // A change without a value answers 3, even where the item's range applies.
  ItemChange ch{263, TypeOf(263), &big}, none{263, TypeOf(263), nullptr};
  RangeMessage m{};
  WORD kind = 0;
  RuleContext r = rc();
  EXPECT_EQ(rule_CheckValueRange(&r, &ch, nullptr, &kind, &m), 11);
  EXPECT_EQ(m.maximum, 100);
  EXPECT_EQ(rule_CheckValueRange(&r, &none, nullptr, &kind, &m), 3);
}

// The service is a plain function pointer without a context argument, so the count a row wants has
// to reach it through a global.
int g_stamps = 0;
int CountStamps(int *count) {
  *count = g_stamps;
  return 1;
}

TEST_F(Messages, FirstStepByItemFlags) {
  RuleLinkServices services{};
  services.countStamps = CountStamps;
  // The former services are kept and put back at the end, otherwise later tests would run with
  // this test's callback.
  const RuleLinkServices *old = rule_SetLinkServices(&services);
  WORD ok = 5, bad = 0;
  // Flag 4 asks for a dialog (11), of kind 1, or of kind 4 when 64 is added. Flag 8 checks the
  // range, and a bad value gives kind 2. With both, 12 = 8 + 4, the range comes first: copies of 0
  // give kind 2, and only a good value reaches the dialog of kind 1. Flag 16 applies the stamp
  // limit to item 36865: 31 stamps pass with 3, 32 give 11 and kind 3.
  struct Row {
    WORD flags, ddmid;
    const void *value;
    int stamps;
    WORD answer, kind;
  } rows[] = {
      {1, 12, &ok, 0, 3, 1},       {4, 12, &ok, 0, 11, 1},    {36, 12, &ok, 0, 11, 1},   {68, 12, &ok, 0, 11, 4},
      {8, 12, &ok, 0, 9, 1},       {8, 12, &bad, 0, 11, 2},   {12, 12, &ok, 0, 11, 1},   {12, 12, &bad, 0, 11, 2},
      {16, 272, &ok, 0, 9, 1},     {16, 36865, &ok, 31, 3, 1}, {16, 36865, &ok, 32, 11, 3}, {2, 12, &ok, 0, 1, 1},
  };
  for (const auto &row : rows) {
    g_stamps = row.stamps;
    // Items 36865 and 272 are not in the model, so their type is given here directly.
    ItemChange ch{row.ddmid, row.ddmid == 36865 || row.ddmid == 272 ? WORD(3) : TypeOf(row.ddmid), row.value};
    RangeMessage m{};
    // Starting from 0 shows that kind is written even where no dialog follows, since those rows
    // expect 1.
    WORD kind = 0;
    RuleContext r = rc();
    EXPECT_EQ(rule_ApplyDialogChoice(kPrinter, &r, &ch, nullptr, row.flags, &kind, &m), row.answer) << row.flags;
    EXPECT_EQ(kind, row.kind) << row.flags << "/" << row.ddmid;
  }
  /* No printer: the stamp limit cannot be judged. */
  ItemChange stamp{36865, 3, &ok};
  WORD kind = 0;
  RuleContext r = rc();
  EXPECT_EQ(rule_CheckStampLimit(nullptr, &r, &stamp, &kind), 1);
  rule_SetLinkServices(old);
}

TEST_F(Messages, RangeMessageAndItemListBoxes) {
  ScriptedBoxes boxes;
  RuleContext r = rc();
  HWND owner = nullptr;
  // A null title makes the message use the item's name, "Copies". The later call passes "Shift"
  // for the same item, and that text wins; its divisor of 10 turns -5 and 5 into -0,5 and 0,5.
  EXPECT_EQ(rule_ShowConflictMessageCore(Strings(), owner, 0, &r, 1, TRUE, 12, nullptr, 4, 1, 999), 0);
  EXPECT_EQ(boxes.script.text, u"Copies must lie between 1 and 999.");
  EXPECT_EQ(boxes.script.caption, u"Printer settings");
  EXPECT_EQ(boxes.script.style, UINT(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(rule_ShowConflictMessageCore(Strings(), owner, 0, &r, 10, FALSE, 12, u"Shift", 4, -5, 5), 0);
  EXPECT_EQ(boxes.script.text, u"Shift must lie between -0,5 and 0,5.");
  /* The list: each item once, never the items lists leave out. */
  Set(13, 7);
  Set(12, 5);
  // With a count of 0 the list runs to its terminating 0. The list of skipped items below has no
  // terminator and must therefore pass its length, 2.
  WORD ids[] = {13, 12, 13, 346, 0};
  // OK answers 0 and Cancel 8. A message box returns 0 when it could not be shown, and that
  // becomes 1, the same answer as for a text that cannot be built.
  struct Row {
    int answer;
    WORD expected;
  } rows[] = {{IDOK, 0}, {IDCANCEL, 8}, {0, 1}};
  for (const auto &row : rows) {
    boxes.script.answer = row.answer;
    EXPECT_EQ(rule_ShowItemListMessageCore(Strings(), owner, 0, &r, ids, 0), row.expected) << row.answer;
    EXPECT_EQ(boxes.script.text, u"These settings change:\nSource: Bypass\nCopies: 5\n");
    EXPECT_EQ(boxes.script.style, UINT(MB_OKCANCEL | MB_ICONINFORMATION));
  }
  /* Nothing to list: nothing shown. */
  int before = boxes.script.shown;
  WORD skipped[] = {346, 348};
  EXPECT_EQ(rule_ShowItemListMessageCore(Strings(), owner, 0, &r, skipped, 2), 0);
  EXPECT_EQ(boxes.script.shown, before);
  /* A text that cannot be built shows nothing and answers 1. */
  WORD unknown[] = {16, 0};
  EXPECT_EQ(rule_ShowItemListMessageCore(Strings(), owner, 0, &r, unknown, 0), 1);
  EXPECT_EQ(boxes.script.shown, before);
  /* The window-taking calls need the page's session: without one, 1 and no box. */
  EXPECT_EQ(rule_ShowItemListMessage(Strings(), nullptr, ctx, dm(), printerData.data(), ids, 0), 1);
  EXPECT_EQ(rule_ShowConflictMessage(Strings(), nullptr, &r, 1, TRUE, 12, nullptr, 4, 1, 999, 0), 1);
  EXPECT_EQ(boxes.script.shown, before);
}

int g_monitor = 1;
int MonitorAvailable() { return g_monitor; }

TEST_F(Messages, ExclusivePairs) {
  RuleLinkServices services{};
  services.isJobMonitorAvailable = MonitorAvailable;
  const RuleLinkServices *old = rule_SetLinkServices(&services);
  RuleContext r = rc();
  // The answer is 0 for an item of the table even when there is nothing to choose, so only first
  // tells whether a choice exists. The first text shows the partner as it is, the second as the
  // fixes would leave it: turning on 1321 while 1333 is 1 offers "On" or "Off", and the fix sets
  // 1333 to 0.
  struct Row {
    const char16_t *stamp;
    uint32_t partner1321, partner1333;
    int monitor;
    WORD ddmid;
    bool given;
    uint32_t value;
    WORD answer;
    const char16_t *first, *second;  // null: the choice stays untouched
    WORD fixed;
  } rows[] = {
      {u"Draft", 0, 0, 1, 8, true, 308, 0, u"Stamp: Draft\n", u"Stamp: (no stamp)\n", 297},
      {u"", 0, 0, 1, 8, true, 308, 0, nullptr, nullptr, 0},
      {u"Draft", 0, 0, 1, 8, true, 9, 0, nullptr, nullptr, 0},
      {u"Draft", 0, 0, 1, 8, false, 0, 0, nullptr, nullptr, 0},
      {u"Draft", 0, 0, 1, 296, true, 257, 0, u"Stamp: Draft\n", u"Stamp: (no stamp)\n", 297},
      {u"Draft", 0, 0, 1, 321, true, 1, 0, u"Stamp: Draft\n", u"Stamp: (no stamp)\n", 297},
      {u"Draft", 0, 0, 1, 321, true, 2, 0, nullptr, nullptr, 0},
      {u"", 0, 1, 1, 1321, true, 1, 0, u"Job monitor: On\n", u"Job monitor: Off\n", 1333},
      {u"", 1, 0, 1, 1333, true, 1, 0, u"Notification: by the monitor\n", u"Notification: by mail\n", 1321},
      {u"", 0, 0, 1, 1321, true, 1, 0, nullptr, nullptr, 0},  /* partner 0 */
      {u"", 0, 1, 0, 1321, true, 1, 0, nullptr, nullptr, 0},  /* monitor off */
      {u"", 0, 1, 1, 1321, true, 0, 0, nullptr, nullptr, 0},  /* turned off */
      {u"", 0, 0, 1, 12, true, 1, 1, nullptr, nullptr, 0},    /* not an item of the table */
  };
  for (const auto &row : rows) {
    const WCHAR *stamp = row.stamp;
    ASSERT_EQ(ddm_SetItem(297, dm(), printerData.data(), 6, 20, &stamp), 0u);
    // Settings persist from row to row, so each row sets the stamp and both partners, even those
    // it does not use.
    Set(1321, row.partner1321);
    Set(1333, row.partner1333);
    g_monitor = row.monitor;
    BYTE v[4];
    pl_put32(v, row.value);
    ItemChange ch{row.ddmid, TypeOf(row.ddmid), row.given ? v : nullptr};
    // A zeroed choice makes "untouched" visible as a null text and a count of 0.
    DialogChoice choice{};
    EXPECT_EQ(rule_CheckItemSpecialCase(Strings(), &r, &ch, &choice), row.answer) << row.ddmid << "/" << row.value;
    if (!row.first) {
      EXPECT_EQ(choice.first, nullptr) << row.ddmid << "/" << row.value;
      EXPECT_EQ(choice.count, 0) << row.ddmid << "/" << row.value;
      continue;
    }
    ASSERT_NE(choice.first, nullptr) << row.ddmid;
    EXPECT_EQ(std::u16string(choice.first), row.first);
    EXPECT_EQ(std::u16string(choice.second), row.second);
    ASSERT_GE(choice.count, 1);
    EXPECT_EQ(choice.fixes[0].ddmid, row.fixed);
    if (row.fixed == 297) {
      // Clearing the stamp takes two fixes, its text in 297 and then 299.
      ASSERT_EQ(choice.count, 2);
      EXPECT_EQ(choice.fixes[1].ddmid, 299);
      // A text fix holds a pointer to the characters, hence the 8 bytes and the double dereference
      // below. The other pairs hold a plain four-byte 0 of type 1.
      EXPECT_EQ(std::pair(choice.fixes[0].type, choice.fixes[0].size), std::pair(WORD(6), WORD(8)));
      EXPECT_EQ(std::u16string(*(WCHAR **)choice.fixes[0].value), u"");
    } else {
      EXPECT_EQ(std::pair(choice.fixes[0].type, choice.fixes[0].size), std::pair(WORD(1), WORD(4)));
      EXPECT_EQ(*(DWORD *)choice.fixes[0].value, 0u);
    }
    /* A second call replaces the first choice. */
    EXPECT_EQ(rule_CheckItemSpecialCase(Strings(), &r, &ch, &choice), 0);
    // One release is enough after the two calls, and it must also reset first so that the choice
    // does not keep a stale pointer.
    rule_FreeDialogChoice(&choice);
    EXPECT_EQ(choice.first, nullptr);
  }
  rule_SetLinkServices(old);
}

}  // namespace
