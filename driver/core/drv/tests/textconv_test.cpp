// Text conversions of the settings data: code page resolution, sized
// conversions both ways in 1252, 932 and UTF-8, counts by character, the
// capacity rules, and a surrogate pair kept whole when cut.
#include <gtest/gtest.h>

#include <string>

#include "kernel32.h"
#include "textconv.h"

using namespace pdrv;

TEST(TextConv, ResolveCodePage) {
  const struct {
    UINT in, want;
  } cases[] = {{CP_UTF8, CP_UTF8}, {932, 932}, {1252, 1252}, {0, GetACP()}, {12345, GetACP()}};
  for (const auto &c : cases) EXPECT_EQ(util_ResolveCodePage(c.in), c.want) << c.in;
}

TEST(TextConv, SizedBothWays) {
  const struct {
    const char16_t *wide;
    UINT cp;
    const char *bytes;
  } cases[] = {
      {u"caf\u00e9", 1252, "caf\xe9"},
      {u"\u65e5\u672c", 932, "\x93\xfa\x96\x7b"},
      {u"\u20ac1", CP_UTF8, "\xe2\x82\xac" "1"},
      {u"", 1252, ""},
  };
  for (const auto &c : cases) {
    char *mb = nullptr;
    int n = -1;
    ASSERT_TRUE(util_WideToMultiByte(c.wide, &mb, &n, c.cp)) << c.cp;
    EXPECT_EQ(std::string(mb), c.bytes);
    EXPECT_EQ(n, int(strlen(c.bytes)));  // without the terminator
    EXPECT_EQ(GlobalSize(mb), SIZE_T(n + 1));
    GlobalFree(mb);
    WCHAR *w = nullptr;
    ASSERT_TRUE(util_MultiByteToWide(c.bytes, &w, &n, c.cp));
    EXPECT_EQ(std::u16string(w), c.wide);
    EXPECT_EQ(n, int(std::u16string(c.wide).size()) + 1);  // with it
    GlobalFree(w);
  }
  char *mb = reinterpret_cast<char *>(1);
  int n = 5;
  EXPECT_FALSE(util_WideToMultiByte(nullptr, &mb, &n, 1252));
  EXPECT_EQ(mb, nullptr);
  EXPECT_EQ(n, 0);
}

TEST(TextConv, CountsAndCapacities) {
  // A DBCS pair is one character.
  WCHAR out[8];
  EXPECT_EQ(util_MultiByteToWideChars(932, nullptr, "a\x93\xfa" "b", 0), 3);
  EXPECT_EQ(util_MultiByteToWideChars(932, out, "a\x93\xfa" "b", 3), 3);
  EXPECT_EQ(std::u16string(out), u"a\u65e5");
  int count = 0;
  WCHAR *w = util_MultiByteToWideAlloc(932, "\x93\xfa\x96\x7b", &count);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::u16string(w), u"\u65e5\u672c");
  GlobalFree(w);
  // A surrogate pair is never split.
  EXPECT_EQ(util_MultiByteToWideChars(CP_UTF8, out, "\xf0\x9f\x98\x80x", 2), 3);
  EXPECT_EQ(out[0], 0);

  char mb[8];
  const struct {
    int capacity;
    bool buffer;
    int want;
  } cases[] = {{0, false, 4}, {4, true, 4}, {3, true, 0}, {5, false, 0}, {-1, true, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(util_WideToMultiByteChars(932, u"a\u65e5", c.buffer ? mb : nullptr, c.capacity), c.want) << c.capacity;
  ASSERT_EQ(util_WideToMultiByteChars(932, u"a\u65e5", mb, 8), 4);
  EXPECT_EQ(std::string(mb), "a\x93\xfa");
  char *a = util_WideToMultiByteAlloc(1252, u"ab");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GlobalSize(a), SIZE_T(4));  // bytes + 2
  EXPECT_EQ(std::string(a), "ab");
  GlobalFree(a);
}

TEST(TextConv, Utf8) {
  char out[8];
  EXPECT_EQ(util_WideToUtf8(u"\u20ac", nullptr, 0), 4);
  EXPECT_EQ(util_WideToUtf8(u"\u20ac", out, 8), 4);
  EXPECT_EQ(std::string(out), "\xe2\x82\xac");
  int bytes = 0;
  char *u = util_WideToUtf8Alloc(u"\u00e9a", &bytes);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(bytes, 3);
  EXPECT_EQ(std::string(u), "\xc3\xa9" "a");
  GlobalFree(u);
  u = util_AnsiToUtf8Alloc("\x80\xe9", &bytes);  // the machine's ANSI page
  ASSERT_NE(u, nullptr);
  if (GetACP() == 1252) {
    EXPECT_EQ(std::string(u), "\xe2\x82\xac\xc3\xa9");
  }
  GlobalFree(u);
  EXPECT_EQ(util_AnsiToUtf8Alloc(nullptr, &bytes), nullptr);
}
