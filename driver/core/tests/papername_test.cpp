// Names of user-defined papers: trailing digits of the base dropped, the
// built-in base, the 31-unit limit, and a buffer that only just holds
// (or cannot hold) the name.
#include <gtest/gtest.h>

#include <string>

#include "papername.h"

using namespace pdrv;

TEST(PaperName, Table) {
  struct Case {
    const char16_t *base;     // resource text (null: none)
    int number;               // number shown
    size_t cch;               // buffer units
    const char16_t *want;     // result
  } const cases[] = {
      {u"Custom12", 5, 64, u"Custom5"},
      {u"Custom 3", 20, 64, u"Custom 20"},
      {u"123", 1, 64, u"1"},
      {nullptr, 1, 64, u"ユーザー定義1"},
      {u"", 2, 64, u"ユーザー定義2"},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh", 7, 64, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde7"},
      {u"Custom", 12, 9, u"Custom12"},
      {u"Custom", 12, 8, u"Custo12"},
      {u"Custom", 12, 3, u"12"},
      {u"Custom", -4, 64, u"Custom-4"},
  };
  for (const Case &c : cases) {
    WCHAR out[64];
    const int n = util_FormatCustomPaperName(c.base, c.number, out, c.cch);
    EXPECT_EQ(std::u16string(out), std::u16string(c.want)) << int(c.cch);
    EXPECT_EQ(n, int(std::u16string(c.want).size()));
  }
}

TEST(PaperName, NoRoomForTheNumber) {
  WCHAR out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(util_FormatCustomPaperName(u"Custom", 123, out, 3), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(util_FormatCustomPaperName(u"Custom", 1, nullptr, 3), 0);
}
