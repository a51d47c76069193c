// The texts validation hands back, on a builder model of a poster layout
// written as a real file: the fix-up notice (with a string, bare, empty),
// the layout confirmation by form, and the conflict text of a poster
// that does not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dddbuild.h"
#include "engine_fixture.h"
#include "kernel32.h"
#include "rule_texts.h"

namespace {

/* A4 (printable 2016 x 2886) as paper and second paper, the poster
 * layout items with the texts of their values. */
dddb::Model PosterModel() {
  // The third argument of each option's Num is the stored value it stands for, so a test must set
  // exactly these values for the option's text to appear.
  dddb::Model m;
  m.modelName = "Poster Test";
  m.Add(4, 8, dddb::ItemBody(kFormat, "Paper", 3, 1, 0, {1}, {}, {}, 0));
  m.Add(14, 1, dddb::OptionBody("A4", 10, 9, 0, {}, {}, Num(8, 9), 0));
  m.Add(10, 9, dddb::PaperBody(kFormat, "A4", 0, 1, 2, 3, 0, 0, 0, 0, 0));
  m.Add(17, 1, dddb::LimitsBody(2100, 2970, 2100, 2970));
  m.Add(17, 2, dddb::LimitsBody(2016, 2886, 2016, 2886));
  // The three limits agree: 2100 - 2 x 42 = 2016 and 2970 - 2 x 42 = 2886. Change them together.
  m.Add(17, 3, dddb::LimitsBody(42, 42, 42, 42));
  m.Add(4, 262, dddb::ItemBody(kFormat, "Second paper", 3, 1, 0, {2}, {}, {}, 0));
  m.Add(14, 2, dddb::OptionBody("Same", 0, 0, 0, {}, {}, Num(262, 267), 0));
  m.Add(4, 296, dddb::ItemBody(kFormat, "Layout", 3, 1, 0, {3}, {}, {}, 0));
  m.Add(14, 3, dddb::OptionBody("1 x 1", 0, 0, 0, {}, {}, Num(296, 0x0101), 0));
  m.Add(4, 1281, dddb::ItemBody(kFormat, "Poster", 3, 1, 0, {4}, {}, {}, 0));
  m.Add(14, 4, dddb::OptionBody("On", 0, 0, 0, {}, {}, Num(1281, 1), 0));
  // Two overlap options, because the conflict test needs one value for each of its two messages.
  m.Add(4, 263, dddb::ItemBody(kFormat, "Overlap", 4, 1, 0, {5, 6}, {}, {}, 0));
  m.Add(14, 5, dddb::OptionBody("0", 0, 0, 0, {}, {}, Num(263, 0), 0));
  m.Add(14, 6, dddb::OptionBody("200", 0, 0, 0, {}, {}, Num(263, 200), 0));
  return m;
}

// The strings come from the test program's own module, so the messages these tests expect must be
// linked into it as resources.
struct Texts : ModelFixture {
  dddb::Model MakeModel() override { return PosterModel(); }
  HMODULE strings = GetModuleHandleW(nullptr);
  /* A poster of 1 x 1 on A4 with the given overlap. */
  void SetPoster(UINT32 overlap) {
    Set(296, 0x0101);
    // Item 321 has no node in the model, and the expected conflict texts have no line for it.
    Set(321, 1);
    Set(1281, 1);
    Set(263, overlap);
    Set(8, 9);
    Set(262, 267);
  }
  // Takes over the block: the text is copied and the memory released, so the pointer must not be
  // used afterwards. A null pointer reads as an empty string.
  static std::u16string Take(WCHAR *text) {
    std::u16string s = text ? text : u"";
    GlobalFree(text);
    return s;
  }
};

// The result is 1 for a text, 0 for nothing to say and -1 for a failure; rule_FixUpSettings builds
// its own answer from these.
TEST_F(Texts, FixUpNotice) {
  Set(8, 9);
  const RuleContext r = rc();
  const WORD ids[] = {8, 0};
  WCHAR *text = nullptr;
  // With a count of 0 the list is read up to its closing zero, so item 8 is still listed.
  ASSERT_EQ(rule_FormatFixUpText(strings, &r, nullptr, ids, 0, &text), 1);
  EXPECT_EQ(Take(text), u"Paper: A4\n");
  FixUpMessage withString{720, 0}, bareList{kFixUpBareList, 0};
  ASSERT_EQ(rule_FormatFixUpText(strings, &r, &withString, ids, 1, &text), 1);
  EXPECT_EQ(Take(text), u"These settings were changed:\nPaper: A4\n");
  ASSERT_EQ(rule_FormatFixUpText(strings, &r, &bareList, ids, 1, &text), 1);
  EXPECT_EQ(Take(text), u"Paper: A4\n");
  /* No items: an empty text, nothing handed back. */
  const WORD none[] = {0};
  // A marker that is never dereferenced or freed: it only shows that the call leaves the pointer
  // unwritten.
  text = (WCHAR *)1;
  EXPECT_EQ(rule_FormatFixUpText(strings, &r, &withString, none, 0, &text), 0);
  EXPECT_EQ(text, (WCHAR *)1);
  /* A string the module does not have. */
  FixUpMessage missing{9999, 0};
  EXPECT_EQ(rule_FormatFixUpText(strings, &r, &missing, ids, 1, &text), -1);
}

// The low digit of the flags picks the form: 3 and 2 have fixed sentences, while 1 inserts the
// changed item's name and value. The other items follow as lines in list order.
TEST_F(Texts, ConfirmationByForm) {
  SetPoster(200);
  const RuleContext r = rc();
  const WORD others[] = {8, 1281, 0};
  const std::u16string lines = u"Paper: A4\nPoster: On\n";
  WCHAR *text = nullptr;
  ASSERT_TRUE(rule_FormatConfirmText(strings, &r, 0x13, nullptr, others, 0, 0, &text));
  EXPECT_EQ(Take(text), u"The poster pages do not cover the paper:\n" + lines);
  ASSERT_TRUE(rule_FormatConfirmText(strings, &r, 0x12, nullptr, others, 0, 0, &text));
  EXPECT_EQ(Take(text), u"The poster pages overlap:\n" + lines);
  /* Form 1 names the change and its value. */
  UINT32 overlap = 200;
  // The change only points at the value, so overlap must outlive the calls that use it.
  const ItemChange change{263, TypeOf(263), &overlap};
  ASSERT_TRUE(rule_FormatConfirmText(strings, &r, 0x11, &change, others, 0, 0, &text));
  EXPECT_EQ(Take(text), u"Overlap 200 leaves pages uncovered:\n" + lines);
  // A room of 0 does not mean zero units, since the calls above pass it and get whole texts; 8 is
  // a real limit the sentence cannot meet.
  const struct {
    const char *name;
    WORD flags;
    const ItemChange *change;
    int room;
  } refused[] = {
      {"form 1 without a change", 1, nullptr, 0},
      {"form 0 without its string", 0, &change, 0},
      {"form 4", 4, &change, 0},
      {"a room too small", 3, nullptr, 8},
  };
  for (const auto &k : refused) {
    // Cleared each round so that a pointer left by one case cannot hide or cause a failure in the
    // next.
    text = nullptr;
    EXPECT_FALSE(rule_FormatConfirmText(strings, &r, k.flags, k.change, others, 0, k.room, &text)) << k.name;
    EXPECT_EQ(text, nullptr) << k.name;
  }
}

// Only the overlap differs between the two misfits, so it alone decides the message: 200 leaves
// paper uncovered, 0 makes the pages overlap.
TEST_F(Texts, ConflictTextOfAPosterThatDoesNotFit) {
  WCHAR *text = nullptr;
  /* Not a poster: no conflict. */
  EXPECT_EQ(rule_GetConflictText(strings, kPrinter, ctx, dm(), printerData.data(), nullptr, &text),
            kConflictTextNone);
  EXPECT_EQ(text, nullptr);
  const struct {
    UINT32 overlap;
    const char16_t *text;
  } misfits[] = {
      {200, u"The poster pages do not cover the paper:\n"
            u"Paper: A4\nSecond paper: Same\nLayout: 1 x 1\nPoster: On\nOverlap: 200\n"},
      {0, u"The poster pages overlap:\nPaper: A4\nSecond paper: Same\nLayout: 1 x 1\nPoster: On\nOverlap: 0\n"},
  };
  for (const auto &k : misfits) {
    SetPoster(k.overlap);
    ASSERT_EQ(rule_GetConflictText(strings, kPrinter, ctx, dm(), printerData.data(), nullptr, &text),
              kConflictTextFound)
        << k.overlap;
    ASSERT_NE(text, nullptr);
    // The block has a fixed size whatever the length of the text, and the caller frees it.
    EXPECT_EQ(GlobalSize(text), kConflictTextBytes);
    EXPECT_EQ(std::u16string(text), k.text);
    GlobalFree(text);
    // Reset so the final check proves that the two error calls hand nothing back.
    text = nullptr;
  }
  EXPECT_EQ(rule_GetConflictText(strings, kPrinter, ctx, nullptr, printerData.data(), nullptr, &text),
            kConflictTextError);
  EXPECT_EQ(rule_GetConflictText(strings, kPrinter, nullptr, dm(), printerData.data(), nullptr, &text),
            kConflictTextError);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
