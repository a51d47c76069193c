// Tests of the settings pages' window-free services: the counted list,
// value conversions, text conversions under the machine's code page and
// the text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel32.h"
#include "ui_services.h"

using namespace pdrv;

namespace {

TEST(UiValues, StoredAndShownForms) {
  struct Row {
    int direction;
    WORD ddmid, type;
    INT32 in, out;
    int converted;
  } rows[] = {
      {1, 268, 2, 5, 50, 1},       {2, 268, 2, 55, 5, 1},        {2, 268, 2, -55, -5, 1},
      {1, 1856, 3, 7000, 65535, 1}, {1, 1856, 3, -1, 0, 1},       {1, 1856, 2, 4000, 32767, 1},
      {1, 393, 4, -3, 256, 1},     {1, 393, 4, 0, 2048, 1},      {1, 393, 4, -5, 128, 1},
      {2, 393, 4, 100, -4, 1},     {2, 393, 4, 300, -2, 1},      {2, 393, 4, 512, -2, 1},
      {2, 393, 4, 256, -3, 1},     {1, 394, 4, 40, 2147483647, 1}, /* saturates, no wrap */
      {1, 12, 2, 7, 7, 0},         {2, 12, 4, -70000, -70000, 0},
  };
  for (const auto &r : rows) {
    INT32 out = 0;
    EXPECT_EQ(uik_ConvertItemValue(r.direction, r.ddmid, r.type, &r.in, &out), r.converted) << r.ddmid;
    EXPECT_EQ(out, r.out) << r.ddmid << " " << r.in;
  }
  /* Items other than 392-403 and 1856 are read as 16-bit numbers. */
  INT32 wide = 0x10005, out = 0;
  EXPECT_EQ(uik_ConvertItemValue(1, 268, 4, &wide, &out), 1);
  EXPECT_EQ(out, 50);
  EXPECT_EQ(uik_ConvertItemValue(1, 268, 4, nullptr, &out), 0);
  EXPECT_EQ(uik_ItemValueToInches(1000, 268), 19);
  EXPECT_EQ(uik_ItemValueToInches(-1000, 324), -19);
  EXPECT_EQ(uik_ItemValueToInches(1000, 5889), 394);
}

TEST(UiTexts, AnsiConversions) {
  char *ansi = nullptr;
  INT32 n = 0;
  ASSERT_EQ(uik_WideToAnsi(u"Caf\u00e9", &ansi, &n), 1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(ansi), "Caf\xe9");  // the machine's code page 1252
  WCHAR *wide = nullptr;
  ASSERT_EQ(uik_AnsiToWide(ansi, &wide, &n), 1);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00e9");
  EXPECT_EQ(n, 4);
  GlobalFree(ansi);
  GlobalFree(wide);
  EXPECT_EQ(uik_WideToAnsi(nullptr, &ansi, &n), 0);
  EXPECT_EQ(uik_AnsiToWide("x", nullptr, &n), 0);
}

TEST(UiTexts, ParenthesesAndExtraction) {
  struct Strip {
    const char16_t *in;
    int mode;
    const char16_t *out;
  } strips[] = {
      {u"A4 (210 x 297 mm)", 0, u"A4 "},    {u"A4 (a) (b)", 0, u"A4 (a) "},  {u"A4 (210 x 297) mm", 2, u"A4  mm"},
      {u"A4 (a) (b) c", 2, u"A4 (a)  c"},  {u"A4 ) (", 2, u"A4 ) ("},        {u"Letter", 0, u"Letter"},
      {u"A (b)", 1, u"A (b)"},
  };
  for (const auto &s : strips) {
    std::u16string buf = s.in;
    uik_StripParenthesis(buf.data(), s.mode);
    EXPECT_EQ(std::u16string(buf.c_str()), s.out) << s.mode;
  }
  struct Extract {
    const char16_t *in;
    int ok;
    const char16_t *out;
  } extracts[] = {{u"(abc)", 1, u"abc"}, {u"()", 1, u""}, {u"a(b)c)", 1, u"b)c"}, {u"(", 0, nullptr},
                  {u"abc", 0, nullptr}, {u"(abc", 0, nullptr}, {u")(", 0, nullptr}};
  for (const auto &e : extracts) {
    WCHAR *out = nullptr;
    INT32 n = -1;
    EXPECT_EQ(uik_ExtractBetween(&out, &n, e.in, u'(', u')'), e.ok) << std::u16string(e.in).size();
    if (e.ok) {
      EXPECT_EQ(std::u16string(out), e.out);
      EXPECT_EQ(n, INT32(std::u16string(e.out).size()));
      GlobalFree(out);
    }
  }
}

TEST(UiSessionLookup, NoWindowHasASession) {
  EXPECT_EQ(uik_GetDialogSession(nullptr), nullptr);
  DWORD inch = 5, one = 5;
  EXPECT_EQ(uisess_GetUnitFlags(nullptr, &inch, &one), 0);
  EXPECT_EQ(inch, 5u);
}

}  // namespace
