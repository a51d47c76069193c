// Tests of formatting: the conversion set and widths of the one engine,
// the truncation rule of each printf entry point, wsprintf's 1024 limit and
// format set, and FormatMessage's inserts, escapes, sources and errors.
#include <gtest/gtest.h>

#include <string>

#include "kernel32.h"
#include "pl/utf.h"

namespace {

TEST(Format, ConversionsOfTheRunTimeFamily) {
  WCHAR buf[128];
  auto fmt = [&](const WCHAR *f, auto... args) {
    int n = swprintf(buf, 128, f, args...);
    EXPECT_EQ(n, static_cast<int>(wcslen(buf)));
    return pl::Utf16ToUtf8(buf);
  };
  struct Case {
    std::string got;
    const char *expect;
  } cases[] = {
      {fmt(u"[%5d|%-5d|%05d|%+d|% d]", 42, 42, -42, 7, 7), "[   42|42   |-0042|+7| 7]"},
      {fmt(u"[%x|%X|%#x|%o|%.3u]", 255u, 255u, 255u, 8u, 5u), "[ff|FF|0xff|10|005]"},
      {fmt(u"[%I64d|%lld|%I64x]", -5000000000ll, 5000000000ll, 0x123456789ull), "[-5000000000|5000000000|123456789]"},
      {fmt(u"[%ld|%lu|%hd]", static_cast<LONG>(-1), static_cast<ULONG>(0xFFFFFFFF), 70000), "[-1|4294967295|4464]"},
      {fmt(u"[%s|%S|%hs|%ls|%.2s]", u"w\u00e9", "n\xe9", "h", u"l", u"abc"), "[w\xc3\xa9|n\xc3\xa9|h|l|ab]"},
      {fmt(u"[%c|%C|%*d|%-*d]", u'x', 'y', 4, 1, 3, 2), "[x|y|   1|2  ]"},
      {fmt(u"[%.2f|%e|%g|%5.1f]", 3.14159, 1.0, 0.5, 2.25), "[3.14|1.000000e+00|0.5|  2.2]"},
      {fmt(u"[%s|%%|%.0d]", static_cast<const WCHAR *>(nullptr), 0), "[(null)|%|]"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.got, c.expect);
  }
  swprintf(buf, 128, u"%p", reinterpret_cast<void *>(0xAB));
  EXPECT_EQ(std::u16string(buf), sizeof(void *) == 8 ? u"00000000000000AB" : u"000000AB");
  // %n is refused: nothing is written through the pointer.
  int sink = 7;
  EXPECT_EQ(swprintf(buf, 128, u"ab%nc", &sink), 3);
  EXPECT_EQ(sink, 7);
  // The narrow form: %s narrow, %S wide.
  char a[32];
  EXPECT_EQ(_snprintf(a, 32, "%s-%S-%d", "n", u"w", 3), 5);
  EXPECT_STREQ(a, "n-w-3");
}

TEST(Format, TruncationRules) {
  WCHAR buf[4];
  // swprintf: always terminated, -1 when cut.
  EXPECT_EQ(swprintf(buf, 4, u"abc"), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(swprintf(buf, 4, u"abcd"), -1);
  EXPECT_EQ(std::u16string(buf), u"abc");
  // _snwprintf: exactly full is not terminated; longer answers -1.
  buf[3] = u'#';
  EXPECT_EQ(_snwprintf(buf, 3, u"xyz"), 3);
  EXPECT_EQ(buf[3], u'#');
  EXPECT_EQ(_snwprintf(buf, 3, u"12345"), -1);
  EXPECT_EQ(std::u16string(buf, 3), u"123");
  char a[4] = "###";
  EXPECT_EQ(_snprintf(a, 2, "%d", 1234), -1);
  EXPECT_EQ(a[2], '#');
}

TEST(Format, HugeWidthsAndPrecisionsAreBoundedByTheOutput) {
  /* A caller's width or precision of up to 2^31 fills only what the output
   * takes (no endless padding, no text of that size built). */
  char a[8] = "";
  EXPECT_EQ(_snprintf(a, 4, "%*d", 0x7FFFFFFF, 1), -1);
  EXPECT_EQ(std::string(a, 4), "    ");
  EXPECT_EQ(_snprintf(a, 4, "%.999999999d", 7), -1);
  EXPECT_EQ(std::string(a, 4), "0000");
  EXPECT_EQ(_snprintf(a, 8, "%*d|", -0x7FFFFFFF - 1, 5), -1); /* INT_MIN: left-aligned, no overflow */
  EXPECT_EQ(a[0], '5');
  EXPECT_EQ(_snprintf(a, 4, "%*f", 0x7FFFFFFF, 1.5), -1);
  EXPECT_EQ(std::string(a, 4), "    ");
  EXPECT_EQ(_snprintf(a, 8, "%.999999999f", 1.5), -1);
  EXPECT_EQ(std::string(a, 8), "1.500000");
  /* FormatMessage: past 64K characters the message fails. */
  DWORD_PTR args[] = {0x7FFFFFFF, 1};
  WCHAR *out = nullptr;
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           u"%1!*d!", 0, 0, reinterpret_cast<LPWSTR>(&out), 0, reinterpret_cast<va_list *>(args)),
            0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(out, nullptr);
}

TEST(Format, WsprintfLimitAndFormatSet) {
  WCHAR out[1100];
  std::u16string big(2000, u'x');
  EXPECT_EQ(wsprintfW(out, u"%s", big.c_str()), 1023);
  EXPECT_EQ(out[1023], 0);
  char aout[1100];
  std::string abig(1500, 'y');
  EXPECT_EQ(wsprintfA(aout, "%s!", abig.c_str()), 1023);
  struct Case {
    std::u16string got;
    const char16_t *expect;
  };
  auto fmt = [&](const WCHAR *f, auto... args) {
    wsprintfW(out, f, args...);
    return std::u16string(out);
  };
  Case cases[] = {
      {fmt(u"%s|%S|%hs|%ls", u"w", "n", "h", u"l"), u"w|n|h|l"},
      {fmt(u"%ld/%lu/%lx/%08X", static_cast<LONG>(-3), static_cast<ULONG>(3), 255u, 0xBEEFu), u"-3/3/ff/0000BEEF"},
      {fmt(u"%.0d|%.3d|%-3d|%#x", 0, 7, 5, 16u), u"0|007|5  |0x10"},
      {fmt(u"%c%C%hc", u'\u65e5', 'a', 0), u"\u65e5a"},  // a zero character writes nothing
      {fmt(u"%f|%+d|%%", 1.0), u"f|+d|%"},              // no floating point, no '+'
      {fmt(u"%02d:%02d", 9, 5), u"09:05"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.got, c.expect);
  }
}

DWORD FormatW(DWORD flags, const WCHAR *fmt, std::u16string *out, ...) {
  va_list ap;
  va_start(ap, out);
  WCHAR buf[256];
  DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_FROM_STRING, fmt, 0, 0, buf, 256, &ap);
  va_end(ap);
  *out = n ? std::u16string(buf, n) : u"";
  return n;
}

TEST(FormatMessage, InsertsAndEscapes) {
  std::u16string out;
  EXPECT_EQ(FormatW(0, u"%2 then %1, %1", &out, u"one", u"two"), 17u);
  EXPECT_EQ(out, u"two then one, one");
  FormatW(0, u"%1!s! has %2!d! jobs (%3!#x!)%n%%ok%0 lost", &out, u"P1", 3, 255);
  EXPECT_EQ(out, u"P1 has 3 jobs (0xff)\r\n%ok");
  FormatW(0, u"[%1!5s!|%1!-4s!]%t%.%!%r", &out, u"ab");
  EXPECT_EQ(out, u"[   ab|ab  ]\t.!\r");
  FormatW(0, u"%1!S! %2!I64d! %3", &out, "narrow", 5000000000ll, u"w");
  EXPECT_EQ(out, u"narrow 5000000000 w");
  FormatW(FORMAT_MESSAGE_IGNORE_INSERTS, u"keep %1 and %2!d!", &out);
  EXPECT_EQ(out, u"keep %1 and %2!d!");
  // Line handling: the width mask turns text line breaks into blanks;
  // a width wraps at blanks.
  FormatW(FORMAT_MESSAGE_MAX_WIDTH_MASK, u"one\r\ntwo%nthree", &out);
  EXPECT_EQ(out, u"one two\r\nthree");
  FormatW(10, u"aaaa bbbb cccc", &out);
  EXPECT_EQ(out, u"aaaa bbbb\r\ncccc");
  // The array form.
  DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>(u"x"), 42};
  WCHAR buf[32];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1=%2!u!", 0, 0, buf, 32,
                           reinterpret_cast<va_list *>(array)),
            4u);
  EXPECT_EQ(std::u16string(buf), u"x=42");
}

TEST(FormatMessage, SourcesBuffersAndErrors) {
  WCHAR buf[64];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_FILE_NOT_FOUND, 0, buf, 64, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"The system cannot find the file specified.\r\n");
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_ACCESSDENIED), 0, buf, 64, nullptr);
  EXPECT_EQ(std::u16string(buf, n), u"Access is denied.\r\n");
  struct Case {
    const char *what;
    DWORD result;
    DWORD error;
  } cases[] = {
      {"unknown code", FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7777, 0, buf, 64, nullptr), 0},
      {"too small", FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, 10, nullptr), 0},
      {"no module table", FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 1, 0, buf, 64, nullptr), 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.result, 0u) << c.what;
  }
  SetLastError(0);
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7777, 0, buf, 64, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buf, 10, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 1, 0, buf, 64, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0x0411, buf, 64, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  // Inserts without arguments are refused.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buf, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An allocated buffer, freed with LocalFree; the A form.
  char *text = nullptr;
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, n), "Access is denied. ");
  EXPECT_EQ(LocalFree(text), nullptr);
}

}  // namespace
