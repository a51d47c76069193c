// Tests of the string functions: the word-sort order of lstrcmp(i) and
// CompareString, lstrcpyn truncation, case mapping (string and character
// forms, ANSI pages), CharNext/CharPrev over double-byte text, the WCHAR
// C string functions and numbers, and the locale fields.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kernel32.h"
#include "pl/root.h"

namespace {

TEST(Text, WordSortOrder) {
  // Each row sorts strictly before the next (lstrcmp, case-sensitive).
  const WCHAR *ordered[] = {u"",   u" a", u"!",      u"_x",    u"0",    u"10", u"9",     u"a",
                            u"A",  u"\u00e1", u"ab", u"\u00e6", u"af",  u"b",  u"B",     u"coop",
                            u"co-op", u"Coop", u"z",  u"\u65e5"};
  for (size_t i = 0; i + 1 < sizeof ordered / sizeof ordered[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lstrcmpW(ordered[i], ordered[i + 1]), -1);
    EXPECT_EQ(lstrcmpW(ordered[i + 1], ordered[i]), 1);
  }
  // "coop" < "co-op" once the hyphen is the only difference.
  EXPECT_EQ(lstrcmpW(u"coop", u"co-op"), -1);
  EXPECT_EQ(lstrcmpW(u"co-op", u"coop"), 1);
}

TEST(Text, CaseInsensitiveCompare) {
  struct Case {
    const char *a;
    const char *b;
    int result;
  } cases[] = {
      {"Printer", "PRINTER", 0}, {"abc", "ABD", -1}, {"b", "A", 1}, {"it's", "its", 1},
      {"a-b", "ab", 1},          {"", "a", -1},      {"Z", "a", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(lstrcmpiA(c.a, c.b), c.result);
    std::u16string a(c.a, c.a + strlen(c.a)), b(c.b, c.b + strlen(c.b));
    EXPECT_EQ(lstrcmpiW(a.c_str(), b.c_str()), c.result);
  }
  EXPECT_EQ(lstrcmpiW(nullptr, u"a"), -1);
  EXPECT_EQ(lstrcmpiW(nullptr, nullptr), 0);
  // The string sort makes the hyphen a symbol that weighs in the first pass.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, SORT_STRINGSORT, u"a-c", -1, u"ab", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, u"a-c", -1, u"ab", -1), CSTR_GREATER_THAN);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, u"abcX", 3, u"ABC", -1), CSTR_EQUAL);
  SetLastError(0);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x40000000, u"a", -1, u"b", -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(Text, CopyTruncationAndNulls) {
  WCHAR buf[8];
  EXPECT_EQ(lstrcpynW(buf, u"abcdef", 4), buf);
  EXPECT_EQ(std::u16string(buf), u"abc");  // n - 1 characters and the terminator
  char a[4] = "xyz";
  lstrcpynA(a, "q", 0);  // no room: nothing written
  EXPECT_STREQ(a, "xyz");
  EXPECT_EQ(lstrcpynA(nullptr, "q", 4), nullptr);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  lstrcpyW(buf, u"ab");
  lstrcatW(buf, u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(lstrlenA("abc"), 3);
}

TEST(Text, CaseMapping) {
  WCHAR s[] = u"abc\u00e9\u00ff\u0101\u0436xyz";
  CharUpperW(s);
  EXPECT_EQ(std::u16string(s), u"ABC\u00c9\u0178\u0100\u0416XYZ");
  CharLowerW(s);
  EXPECT_EQ(std::u16string(s), u"abc\u00e9\u00ff\u0101\u0436xyz");
  // A pointer with a zero high word is a character.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(u'q')))),
            static_cast<uintptr_t>(u'Q'));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('Q')))),
            static_cast<uintptr_t>('q'));
  // 1252: s with caron is 0x9A, its capital 0x8A.
  char ansi[] = "a\x9a\xe9";
  CharUpperA(ansi);
  EXPECT_STREQ(ansi, "A\x8a\xc9");
  // 932: the trail byte of a double-byte character is never cased.
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  char sjis[] = "a\x82\x61z";
  CharUpperA(sjis);
  EXPECT_STREQ(sjis, "A\x82\x61Z");
  EXPECT_EQ(towupper(u'\uff41'), u'\uff21');
  EXPECT_EQ(towlower(u'1'), u'1');
}

TEST(Text, CharNextAndPrevOverDoubleBytes) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  const char *s = "a\x82\xa0" "b";
  EXPECT_EQ(CharNextA(s), s + 1);
  EXPECT_EQ(CharNextA(s + 1), s + 3);
  EXPECT_EQ(CharNextA(s + 4), s + 4);  // stays on the terminator
  EXPECT_EQ(CharPrevA(s, s + 3), s + 1);
  EXPECT_EQ(CharPrevA(s, s + 1), s);
  EXPECT_EQ(CharPrevA(s, s), s);
  const WCHAR *w = u"ab";
  EXPECT_EQ(CharNextW(w + 2), w + 2);
  EXPECT_EQ(CharPrevW(w, w + 1), w);
}

TEST(Text, WideCStringFunctions) {
  WCHAR buf[16];
  wcscpy(buf, u"Hello");
  wcscat(buf, u", W");
  EXPECT_EQ(wcslen(buf), 8u);
  EXPECT_EQ(wcschr(buf, u'l'), buf + 2);
  EXPECT_EQ(wcsrchr(buf, u'l'), buf + 3);
  EXPECT_EQ(wcschr(buf, u'q'), nullptr);
  EXPECT_EQ(wcsstr(buf, u"lo,"), buf + 3);
  EXPECT_LT(wcscmp(u"a", u"b"), 0);
  EXPECT_EQ(wcsncmp(u"abc", u"abd", 2), 0);
  EXPECT_EQ(_wcsicmp(u"PrInT", u"print"), 0);
  EXPECT_GT(_wcsnicmp(u"b", u"A", 1), 0);
  WCHAR n[4] = {u'x', u'x', u'x', u'x'};
  wcsncpy(n, u"ab", 4);  // pads with zeros
  EXPECT_EQ(n[3], 0);
  wcsncpy(n, u"abcdef", 4);  // no terminator
  EXPECT_EQ(n[3], u'd');
  wcscpy(buf, u"ab");
  wcsncat(buf, u"cdef", 2);
  EXPECT_EQ(std::u16string(buf), u"abcd");
}

TEST(Text, Numbers) {
  struct Case {
    const WCHAR *text;
    int base;
    ULONG value;
    size_t used;
  } cases[] = {
      {u"  42z", 10, 42, 4},  {u"0x1F", 16, 0x1F, 4}, {u"1F", 16, 0x1F, 2},   {u"010", 0, 8, 3},
      {u"0x", 16, 0, 1},      {u"zz", 10, 0, 0},      {u"-1", 10, 0xFFFFFFFFu, 2},
      {u"99999999999", 10, 0xFFFFFFFFu, 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
    WCHAR *end = nullptr;
    EXPECT_EQ(wcstoul(c.text, &end, c.base), c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
  }
  errno = 0;
  EXPECT_EQ(wcstol(u"-99999999999", nullptr, 10), INT32_MIN);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(_wtoi(u" -17x"), -17);
  WCHAR buf[40];
  EXPECT_EQ(std::u16string(_itow(-255, buf, 10)), u"-255");
  EXPECT_EQ(std::u16string(_itow(-1, buf, 16)), u"ffffffff");
  EXPECT_EQ(std::u16string(_ultow(5, buf, 2)), u"101");
}

TEST(Locale, FieldsOfBothLocalesAndTheSizeQuery) {
  struct Case {
    LCID lcid;
    LCTYPE type;
    std::u16string text;
  } cases[] = {
      {0x0409, LOCALE_ICOUNTRY, u"1"},    {0x0411, LOCALE_ICOUNTRY, u"81"},
      {0x0409, LOCALE_IDATE, u"0"},       {0x0411, LOCALE_IDATE, u"2"},
      {0x0409, LOCALE_IMEASURE, u"1"},    {0x0411, LOCALE_IMEASURE, u"0"},
      {0x0409, LOCALE_SDECIMAL, u"."},    {0x0411, LOCALE_SNATIVELANGNAME, u"\u65e5\u672c\u8a9e"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lcid << " " << c.type);
    int n = GetLocaleInfoW(c.lcid, c.type, nullptr, 0);
    ASSERT_EQ(n, static_cast<int>(c.text.size()) + 1);
    WCHAR buf[64];
    ASSERT_EQ(GetLocaleInfoW(c.lcid, c.type, buf, n), n);
    EXPECT_EQ(std::u16string(buf), c.text);
  }
  WCHAR small[2];
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ICOUNTRY, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_ICOUNTRY, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x7777, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  DWORD number = 0;
  EXPECT_EQ(GetLocaleInfoW(0x0411, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
  EXPECT_EQ(number, 81u);
  char a[4];
  EXPECT_EQ(GetLocaleInfoA(0x0411, LOCALE_ICOUNTRY, a, 4), 3);
  EXPECT_STREQ(a, "81");
}

TEST(Locale, TheUsersOwnSettingOverTheUserLocale) {
  ASSERT_TRUE(pl::SetProfileValue("International", "iDate", "1"));
  WCHAR buf[8];
  ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"1");
  ASSERT_EQ(GetLocaleInfoW(0x0409, LOCALE_IDATE, buf, 8), 2);  // the user's locale by number
  EXPECT_EQ(std::u16string(buf), u"1");
  ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE | LOCALE_NOUSEROVERRIDE, buf, 8), 2);
  EXPECT_EQ(std::u16string(buf), u"0");
  ASSERT_EQ(GetLocaleInfoW(0x0411, LOCALE_IDATE, buf, 8), 2);  // another locale keeps its own
  EXPECT_EQ(std::u16string(buf), u"2");
}

TEST(Locale, DefaultsComeFromTheProfile) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "UserLangID", "1041"));
  ASSERT_TRUE(pl::SetProfileValue("Locale", "UILanguage", "1041"));
  EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0411);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
  WCHAR buf[8];
  ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 8), 3);
  EXPECT_EQ(std::u16string(buf), u"81");
  ASSERT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, buf, 8), 2);
}

}  // namespace
