// Tests of code-page conversion: the size-query protocol and its errors,
// round trips through 1252 and 932, lead bytes, unmappable characters and
// the used-default report, and the code-page queries.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel32.h"
#include "pl/root.h"
#include "pl/syscalls.h"

namespace {

std::u16string ToWide(UINT cp, const std::string &s, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), n), n);
  }
  return out;
}

std::string ToBytes(UINT cp, const std::u16string &s, DWORD flags, BOOL *used) {
  int n = WideCharToMultiByte(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, used);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(cp, flags, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, used), n);
  }
  return out;
}

TEST(CodePage, SizeQueryTerminatorAndShortBuffer) {
  // -1 counts the terminator; 0 room answers the size.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  WCHAR w[4];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
  EXPECT_EQ(std::u16string(w), u"abc");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u65e5x", -1, nullptr, 0, nullptr, nullptr), 5);
  char b[2];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u65e5x", -1, b, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, BadArgumentsAreRefused) {
  WCHAR w[8];
  char b[8];
  BOOL used;
  struct Case {
    const char *what;
    std::function<int()> call;
    DWORD error;
  } cases[] = {
      {"NULL input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, w, 8); }, ERROR_INVALID_PARAMETER},
      {"zero length", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 0, w, 8); }, ERROR_INVALID_PARAMETER},
      {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, w, 8); }, ERROR_INVALID_PARAMETER},
      {"UTF-8 flag", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 8); }, ERROR_INVALID_FLAGS},
      {"UTF-8 used-default", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 8, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 8, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"UTF-8 no best fit",
       [&] { return WideCharToMultiByte(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, b, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CodePage, Windows1252MapsItsWholeC1Block) {
  std::string all;
  for (int c = 0x80; c <= 0x9F; ++c) all.push_back(static_cast<char>(c));
  std::u16string w = ToWide(1252, all);
  ASSERT_EQ(w.size(), 32u);
  EXPECT_EQ(w[0x00], u'\u20ac');  // 0x80 euro sign
  EXPECT_EQ(w[0x01], u'\u0081');  // the five holes map to themselves
  EXPECT_EQ(w[0x0D], u'\u008d');
  EXPECT_EQ(w[0x0F], u'\u008f');
  EXPECT_EQ(w[0x10], u'\u0090');
  EXPECT_EQ(w[0x1D], u'\u009d');
  EXPECT_EQ(w[0x1F], u'\u0178');  // 0x9F Y with diaeresis
  BOOL used = TRUE;
  EXPECT_EQ(ToBytes(1252, w, WC_NO_BEST_FIT_CHARS, &used), all);
  EXPECT_FALSE(used);
}

TEST(CodePage, UnmappableCharactersReportTheDefault) {
  struct Case {
    UINT cp;
    std::u16string text;
    DWORD flags;
    std::string bytes;
    BOOL used;
  } cases[] = {
      {1252, u"a\u65e5b", 0, "a?b", TRUE},
      {1252, u"\u0100", 0, "A", FALSE},                      // best fit drops the accent
      {1252, u"\u0100", WC_NO_BEST_FIT_CHARS, "?", TRUE},    // refused: exact only
      {1252, u"\uff21", 0, "A", FALSE},                      // full-width A
      {1252, u"\U0001F600", 0, "?", TRUE},                   // one pair, one default
      {932, u"\u3042\u00a5", 0, "\x82\xa0\\", FALSE},
      {932, u"\u00a5", WC_NO_BEST_FIT_CHARS, "?", TRUE},
      {932, u"\u00e9", WC_NO_BEST_FIT_CHARS, "?", TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cp << " flags " << c.flags);
    BOOL used = !c.used;
    EXPECT_EQ(ToBytes(c.cp, c.text, c.flags, &used), c.bytes);
    EXPECT_EQ(used, c.used);
  }
  // A caller's default character replaces '?'.
  char b[4];
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u65e5", 1, b, 4, "*", &used), 1);
  EXPECT_EQ(b[0], '*');
  EXPECT_TRUE(used);
}

TEST(CodePage, ShiftJisRoundTripAndLeadBytes) {
  // Hiragana, half-width katakana, a NEC row character, a kanji, ASCII.
  std::string sjis = "\x82\xa0\xb1\x87\x40\x93\xfa" "A\\";
  std::u16string w = ToWide(932, sjis);
  EXPECT_EQ(w, u"\u3042\uff71\u2460\u65e5A\\");
  BOOL used = TRUE;
  EXPECT_EQ(ToBytes(932, w, WC_NO_BEST_FIT_CHARS, &used), sjis);
  EXPECT_FALSE(used);
  // Of the duplicate forms, the standard row is written.
  EXPECT_EQ(ToBytes(932, u"\u2252", 0, &used), "\x81\xe0");
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x81));
  EXPECT_TRUE(IsDBCSLeadByteEx(932, 0xFC));
  EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA1));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
  EXPECT_FALSE(IsDBCSLeadByte(0x81));  // the profile's ACP is 1252
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  EXPECT_EQ(GetACP(), 932u);
}

TEST(CodePage, ChineseAndKoreanPagesRoundTrip) {
  // GBK, Unified Hangul and Big5: a character of each, ASCII, a trail
  // above 0xFC, a lead byte at the end.
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {936, "\xc4\xe3" "A\x80", u"\u4f60A\u20ac"},  // ni, the euro sign as a single byte
      {936, "\xa1\xfe", u"\u3013"},               // a trail of 0xFE
      {949, "\xb0\xa1z", u"\uac00z"},              // ga
      {950, "\xa4\x40\xa5\xfe", u"\u4e00\u5168"},  // yi, and a trail of 0xFE
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.wide);
    BOOL used = TRUE;
    EXPECT_EQ(ToBytes(c.cp, c.wide, WC_NO_BEST_FIT_CHARS, &used), c.bytes);
    EXPECT_FALSE(used);
    EXPECT_TRUE(IsDBCSLeadByteEx(c.cp, 0x81));
    EXPECT_TRUE(IsDBCSLeadByteEx(c.cp, 0xFE));
    EXPECT_FALSE(IsDBCSLeadByteEx(c.cp, 0x7F));
    EXPECT_EQ(ToWide(c.cp, "a\xb0"), u"a\u30fb");
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(c.cp, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    EXPECT_EQ(info.LeadByte[0], 0x81);
    EXPECT_EQ(info.LeadByte[1], 0xFE);
  }
}

TEST(CodePage, LeadByteAtTheEndAndInvalidSequences) {
  WCHAR w[8];
  struct Case {
    UINT cp;
    std::string bytes;
    std::u16string lenient;
  } cases[] = {
      {932, "a\x82", u"a\u30fb"},           // lead byte with no trail
      {932, "\x82 b", u"\u30fb b"},         // a byte that cannot trail stands alone
      {CP_UTF8, "a\xe3\x81", u"a\ufffd\ufffd"},
      {CP_UTF8, "\xc0\xaf", u"\ufffd\ufffd"},  // overlong
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.lenient);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), w, 8),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  // A real U+FFFD in the input is not an error.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xef\xbf\xbd", 3, w, 8), 1);
  // A lone surrogate: U+FFFD, or an error when asked.
  char b[8];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\xd800", 1, b, 8, nullptr, nullptr), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xd800", 1, b, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, CodePageInfo) {
  CPINFO info;
  ASSERT_TRUE(GetCPInfo(932, &info));
  EXPECT_EQ(info.MaxCharSize, 2u);
  EXPECT_EQ(info.DefaultChar[0], '?');
  const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(0, memcmp(info.LeadByte, ranges, sizeof ranges));
  ASSERT_TRUE(GetCPInfo(1252, &info));
  EXPECT_EQ(info.MaxCharSize, 1u);
  EXPECT_EQ(info.LeadByte[0], 0);
  ASSERT_TRUE(GetCPInfo(CP_UTF8, &info));
  EXPECT_EQ(info.MaxCharSize, 4u);
  SetLastError(0);
  EXPECT_FALSE(GetCPInfo(4242, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(IsValidCodePage(1252));
  EXPECT_TRUE(IsValidCodePage(437));
  EXPECT_FALSE(IsValidCodePage(4242));
  EXPECT_EQ(GetOEMCP(), 437u);
}

void *FailingIconvOpen(const char *, const char *) { return reinterpret_cast<void *>(-1); }

TEST(CodePage, MissingConverterMakesTheCodePageUnknown) {
  // Tables are built on first use: break iconv before 850 is ever used.
  ASSERT_TRUE(pl::SetSystemCall("iconv_open", reinterpret_cast<void *>(&FailingIconvOpen)));
  CPINFO info;
  EXPECT_FALSE(GetCPInfo(850, &info));
  WCHAR w[4];
  EXPECT_EQ(MultiByteToWideChar(850, 0, "a", 1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  pl::ResetSystemCalls();
}

}  // namespace
