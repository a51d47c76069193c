// Driver core utilities under the host profile this binary links (the
// tests build once per profile): lock slots, the driver directory, number
// parsing, the positional formatter, version and country tables, feature
// bits and user-name fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel32.h"
#include "pl/clock.h"
#include "pl/root.h"
#include "util.h"

using namespace pdrv;

namespace {

std::u16string Fmt(const WCHAR *format, int capacity, auto... a) {
  WCHAR out[128] = {};
  const int n = util_FormatMessage(out, capacity, format, a...);
  EXPECT_EQ(size_t(n), std::u16string(out).size());
  return out;
}

bool IsUi() { return std::string(kHostProfile.name) == "pdrvui"; }

}  // namespace

TEST(DrvUtil, ProfileSlotsAreNumberedAsTheHostSays) {
  EXPECT_EQ(kHostProfile.slotCount, IsUi() ? 7 : 8);
  EXPECT_EQ(kHostProfile.languageStringId, IsUi() ? 5146u : 17u);
  const int last = kHostProfile.slotCount - 1;
  EXPECT_TRUE(util_InitLock(last));
  EXPECT_TRUE(util_InitLock(last));  // already there
  EXPECT_FALSE(util_InitLock(last + 1));
  EXPECT_FALSE(util_InitLock(-1));
  // Locale and version are the last two slots in both hosts.
  EXPECT_EQ(kHostProfile.slotNumber[kSlotLocale], last);
  EXPECT_EQ(kHostProfile.slotNumber[kSlotVersion], last - 1);
  EXPECT_EQ(kHostProfile.slotNumber[kSlotDataAccess], IsUi() ? -1 : 4);
  util_DeleteLock(last);
  util_DeleteLock(last);  // twice is harmless
}

TEST(DrvUtil, SlotsSerialiseCallersAndReenter) {
  util_InitAllLocks();
  int counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        SlotGuard a(kSlotModule);
        SlotGuard b(kSlotModule);  // the holder enters again
        ++counter;
      }
    });
  for (auto &t : ts) t.join();
  EXPECT_EQ(counter, 40000);
  // A slot the host lacks, or one deleted, is skipped without harm.
  util_EnterLock(IsUi() ? kSlotDataAccess : kSlotDocumentEvents);
  util_LeaveLock(IsUi() ? kSlotDataAccess : kSlotDocumentEvents);
  util_DeleteAllLocks();
  util_EnterLock(kSlotModule);
  util_LeaveLock(kSlotModule);
}

TEST(DrvUtil, DriverDirectoryNeeds520Bytes) {
  util_InitAllLocks();
  HMODULE lib = LoadLibraryW(u"version.dll");  // stands in for the driver library
  ASSERT_NE(lib, nullptr);
  util_SetModuleHandle(lib);
  WCHAR buf[300] = {};
  EXPECT_FALSE(util_GetDriverDirectory(buf, 518));
  ASSERT_TRUE(util_GetDriverDirectory(buf, 520));
  std::u16string dir(buf);
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(dir.back() == u'\\' || dir.back() == u'/');
  WCHAR full[MAX_PATH + 1] = {};
  GetModuleFileNameW(lib, full, MAX_PATH + 1);
  EXPECT_EQ(std::u16string(full).rfind(dir, 0), 0u);
  util_DeleteAllLocks();
}

TEST(DrvUtil, ParseNumberAcceptsDecimalAndHexOnly) {
  const struct {
    const WCHAR *text;
    BOOL ok;
    DWORD value;
  } cases[] = {
      {u"0", TRUE, 0},          {u"123", TRUE, 123},     {u"0x1F4", TRUE, 500}, {u"0XaB", TRUE, 0xAB},
      {u"0x80000003", TRUE, 0x80000003u}, {u"", FALSE, 0}, {u"0x", FALSE, 0},   {u"-1", FALSE, 0},
      {u" 1", FALSE, 0},        {u"12a", FALSE, 0},      {u"0x1G", FALSE, 0},   {u"+5", FALSE, 0},
  };
  for (const auto &c : cases) {
    DWORD v = 0xDEAD;
    EXPECT_EQ(util_ParseNumber(c.text, &v), c.ok) << std::string(c.text, c.text + std::u16string(c.text).size());
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  DWORD v = 0;
  EXPECT_FALSE(util_ParseNumber(nullptr, &v));
}

TEST(DrvUtil, PositionalFormatter) {
  EXPECT_EQ(Fmt(u"%2s word %1d", 0, 7, u"text"), u"text word 7");
  EXPECT_EQ(Fmt(u"%1D%2s", 0, 7, u"text"), u"text");
  EXPECT_EQ(Fmt(u"100%%", 0), u"100%");
  EXPECT_EQ(Fmt(u"%s and %d", 0, u"a", 5), u"a and 5");
  EXPECT_EQ(Fmt(u"50% off %x", 0), u"50% off %x");
  // An insert naming a missing argument, or one of the other kind, stays.
  EXPECT_EQ(Fmt(u"%3s|%1s", 0, 7), u"%3s|%1s");
  EXPECT_EQ(Fmt(u"%1d %2s", 0, 1), u"1 %2s");
  // A segment that would reach the capacity is skipped.
  EXPECT_EQ(Fmt(u"abc%sdef", 7, u"XYZ"), u"abcXYZ");
  EXPECT_EQ(Fmt(u"abc%sdef", 6, u"XYZ"), u"abc");
  // Only the first 19 segments may be inserts, and after the 20th the
  // format is copied as it stands.
  std::u16string f, want;
  for (int i = 0; i < 10; ++i) f += u"a%d";  // the 10th insert is segment 20
  f += u"%d";
  for (int i = 0; i < 9; ++i) want += u"a1";
  want += u"a%d%d";
  EXPECT_EQ(Fmt(f.c_str(), 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1), want);
}

TEST(DrvUtil, VersionCodes) {
  const struct {
    DWORD platform, major, minor;
    WORD code;
  } cases[] = {
      {1, 3, 95, 256}, {1, 4, 0, 257}, {1, 4, 10, 258}, {1, 5, 0, 258}, {2, 3, 51, 512},
      {2, 4, 0, 513},  {2, 5, 0, 514}, {2, 6, 1, 514},  {0, 3, 1, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(util_VersionCodeOf(c.platform, c.major, c.minor), c.code);
}

TEST(DrvUtil, VersionAnswersFromTheMachineProfile) {
  util_InitAllLocks();
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "6"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "1"));
  WORD code = 0;
  ASSERT_EQ(util_GetWindowsVersionCode(&code), 1);
  EXPECT_EQ(code, 514);
  DWORD out = 0;
  EXPECT_EQ(util_IsModernWindows(&out), 1);
  EXPECT_EQ(out, 512u);
  EXPECT_TRUE(util_IsWinXpOrLater());
  EXPECT_TRUE(util_IsVistaOrLater());
  EXPECT_FALSE(util_IsWin8OrLater());
  // Cached: a later change of the machine is not seen by this process.
  ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "2"));
  EXPECT_FALSE(util_IsWin8OrLater());
  EXPECT_TRUE(util_IsWindowsVersionAtLeast(6, 2));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "4"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "0"));
  EXPECT_EQ(util_IsModernWindows(&out), 0);
  util_DeleteAllLocks();
}

TEST(DrvUtil, CountryTables) {
  const struct {
    int country;
    int system;
    BYTE series, seriesFlag, sw;
  } cases[] = {
      {1, 1, 4, 4, 0},   {2, 1, 4, 4, 0},  {55, 1, 3, 0, 0}, {593, 1, 3, 0, 0}, {86, 2, 2, 1, 1},
      {852, 2, 2, 1, 1}, {886, 2, 2, 1, 0}, {81, 2, 1, 1, 0}, {49, 2, 0, 0, 0}, {999, 2, 0, 0, 0},
      {500, 1, 0, 0, 0}, {60, 2, 2, 1, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(util_PaperSystemOfCountry(c.country), c.system) << c.country;
    EXPECT_EQ(util_PaperSeriesOfCountry(c.country, FALSE), c.series) << c.country;
    EXPECT_EQ(util_PaperSeriesOfCountry(c.country, TRUE), c.seriesFlag) << c.country;
    EXPECT_EQ(util_8K16KSwitchOfCountry(c.country), c.sw) << c.country;
  }
}

TEST(DrvUtil, LocaleAnswersFollowTheUserLocale) {
  util_InitAllLocks();
  ASSERT_TRUE(pl::SetProfileValue("Locale", "UserLangID", "1033"));  // country 1
  EXPECT_EQ(util_GetLocalePaperSystem(FALSE), 2);
  EXPECT_EQ(util_GetLocalePaperSystem(TRUE), 1);
  EXPECT_EQ(util_GetLocalePaperSeries(FALSE), 4);
  EXPECT_EQ(util_GetLocale8K16KSwitch(), 0);
  // Cached for the process: another locale later is not seen.
  ASSERT_TRUE(pl::SetProfileValue("Locale", "UserLangID", "1041"));  // country 81
  EXPECT_EQ(util_GetLocalePaperSystem(TRUE), 1);
  EXPECT_EQ(util_GetLocalePaperSeries(TRUE), 4);
  util_DeleteAllLocks();
}

TEST(DrvUtil, FeatureBits) {
  const DWORD words[3] = {0x10, 1u << 11, 0x80000000u};
  EXPECT_TRUE(util_TestFeatureBit(words, 0xFFFF002B));   // word 1 bit 11
  EXPECT_FALSE(util_TestFeatureBit(words, 0xFFFF000B));  // word 0 bit 11
  EXPECT_TRUE(util_TestFeatureBit(words, 0x10));
  EXPECT_FALSE(util_TestFeatureBit(words, 0x20));
  EXPECT_TRUE(util_TestFeatureBit(words, 0xFFFF005F));   // word 2 bit 31
  EXPECT_FALSE(util_TestFeatureBit(words, 0xFFFF0060));  // beyond the words
}

TEST(DrvUtil, UserNameFallbacks) {
  const struct {
    const WCHAR *got, *fallback, *want;
  } cases[] = {
      {u"alice", u"bob", u"alice"},         {u"System", u"bob", u"bob"},    {u"SYSTEM", nullptr, u"UnknownUser"},
      {nullptr, u"bob", u"bob"},            {u"   ", u"bob", u"UnknownUser"}, {u" \u0081 ", nullptr, u"UnknownUser"},
      {u"", nullptr, u"UnknownUser"},       {u" a", nullptr, u" a"},
      {u"System", u"averyveryveryverylongname", u"UnknownUser"},
  };
  for (const auto &c : cases) {
    WCHAR buf[16] = {u'x'};
    util_ChooseUserName(c.got, c.fallback, buf, 16);
    EXPECT_EQ(std::u16string(buf), c.want);
  }
  WCHAR buf[64] = {};
  EXPECT_TRUE(util_GetUserName(buf, 64));
  EXPECT_NE(buf[0], 0);
}

TEST(DrvUtil, BoundedStrings) {
  EXPECT_EQ(util_WcsNLen(u"abcdef", 3), 3u);
  EXPECT_EQ(util_StrNLen("ab", 9), 2u);
  WCHAR b[6] = u"ab";
  EXPECT_TRUE(util_WcsNCat(b, 6, u"cd"));
  EXPECT_FALSE(util_WcsNCat(b, 6, u"efg"));
  EXPECT_EQ(std::u16string(b), u"abcde");
}

TEST(DrvUtil, FileOlderThan) {
  const WCHAR *path = u"C:\\aged.tmp";
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  pl::ClockSetVirtual(true);  // the clock stands still through the cases
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const UINT64 t = (UINT64(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const struct {
    INT64 ageSeconds;  // last write this long ago (negative: in the future)
    DWORD seconds;     // asked for
    BOOL want;
  } cases[] = {{604800, 604800, TRUE}, {604799, 604800, FALSE}, {10, 0, TRUE}, {-10, 0, FALSE}, {0, 0, FALSE}};
  for (const auto &c : cases) {
    const UINT64 w = t - UINT64(c.ageSeconds * 10000000);
    const FILETIME ft = {DWORD(w), DWORD(w >> 32)};
    ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &ft));
    EXPECT_EQ(util_IsFileOlderThan(path, c.seconds), c.want) << c.ageSeconds << " " << c.seconds;
  }
  CloseHandle(f);
  pl::ClockAdvance(1000);  // a second on, the newest write is old enough
  EXPECT_TRUE(util_IsFileOlderThan(path, 0));
  pl::ClockSetVirtual(false);
  EXPECT_FALSE(util_IsFileOlderThan(u"C:\\missing.tmp", 0));
  EXPECT_FALSE(util_IsFileOlderThan(nullptr, 0));
}
