// Tests of time: SYSTEMTIME <-> FILETIME and their range checks, ticks and
// their wrap, Sleep on the virtual clock, local time and the time zone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel32.h"
#include "kernel32.h"
#include "pl/clock.h"
#include "pl/utf.h"

namespace {

uint64_t Ticks(const FILETIME &ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

FILETIME FromTicks(uint64_t t) { return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

/* Runs the test on the virtual clock and restores the real one. */
struct VirtualClock {
  explicit VirtualClock(uint64_t startMs) { pl::ClockSetVirtual(true, startMs); }
  ~VirtualClock() { pl::ClockSetVirtual(false); }
};

/* Waits (really, briefly) until n waits are parked on the virtual clock. */
void WaitParked(size_t n) {
  while (pl::ClockWaiterCount() != n) {
    std::this_thread::yield();
  }
}

TEST(TimeConversion, SystemTimeFileTimeRoundTrips) {
  struct Case {
    SYSTEMTIME st;
    uint64_t ticks;  /* 0: only round-tripped */
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 0},
      {{2024, 1, 1, 1, 23, 59, 59, 999}, 0},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.st.wYear);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    if (c.ticks) {
      EXPECT_EQ(Ticks(ft), c.ticks);
    }
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wDayOfWeek, c.st.wDayOfWeek);
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
  }
  // The largest FILETIME converts; the next value is refused.
  FILETIME top = FromTicks(0x7FFFFFFFFFFFFFFFull), over = FromTicks(0x8000000000000000ull);
  SYSTEMTIME st;
  EXPECT_TRUE(FileTimeToSystemTime(&top, &st));
  EXPECT_EQ(st.wYear, 30828);
  SetLastError(0);
  EXPECT_FALSE(FileTimeToSystemTime(&over, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TimeConversion, OutOfRangeFieldsAreRefused) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0}, {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 13, 0, 1, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0, 0},  {2023, 2, 0, 29, 0, 0, 0, 0},
      {1900, 2, 0, 29, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 0, 60, 0, 0},  {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME &st : bad) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                    << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
    FILETIME ft{1, 2};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SYSTEMTIME leap = {2000, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
}

TEST(TimeConversion, CompareFileTime) {
  FILETIME a = FromTicks(5), b = FromTicks(0x100000000ull), c = FromTicks(5);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &c), 0);
}

TEST(Ticks, WrapAtTwoToThe32) {
  VirtualClock vc(0xFFFFFFFFull - 99);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 99);
  LARGE_INTEGER q0, q1, f;
  ASSERT_TRUE(QueryPerformanceCounter(&q0));
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  FILETIME w0, w1;
  GetSystemTimeAsFileTime(&w0);
  pl::ClockAdvance(150);
  EXPECT_EQ(GetTickCount(), 50u);
  EXPECT_EQ(GetTickCount64(), 0x100000000ull + 50);
  ASSERT_TRUE(QueryPerformanceCounter(&q1));
  EXPECT_EQ(q1.QuadPart - q0.QuadPart, f.QuadPart * 150 / 1000);
  GetSystemTimeAsFileTime(&w1);
  EXPECT_EQ(Ticks(w1) - Ticks(w0), 150u * 10000u);
  // The wrapped difference still measures the interval, as callers use it.
  EXPECT_EQ(static_cast<DWORD>(50u - (0xFFFFFFFFu - 99)), 150u);
}

TEST(Sleep, LongSleepEndsWhenVirtualTimeReachesIt) {
  VirtualClock vc(1000);
  std::atomic<bool> done{false};
  std::thread t([&] {
    Sleep(30000);
    done = true;
  });
  WaitParked(1);
  pl::ClockAdvance(29999);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(pl::ClockWaiterCount(), 1u);
  pl::ClockAdvance(1);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(GetTickCount(), 31000u);
  Sleep(0); /* yields, never waits for the clock */
  EXPECT_EQ(SleepEx(0, TRUE), 0u);
}

TEST(Sleep, ManyShortSleepsStepWithTheClock) {
  VirtualClock vc(0);
  constexpr int kSleeps = 300;
  std::atomic<int> done{0};
  std::vector<DWORD> woke(kSleeps);
  std::thread t([&] {
    for (int i = 0; i < kSleeps; ++i) {
      Sleep(200);
      woke[i] = GetTickCount();
      done = i + 1;
    }
  });
  for (int i = 0; i < kSleeps; ++i) {
    WaitParked(1);
    pl::ClockAdvance(200);
    while (done.load() != i + 1) {
      std::this_thread::yield();
    }
  }
  t.join();
  for (int i = 0; i < kSleeps; ++i) {
    ASSERT_EQ(woke[i], static_cast<DWORD>((i + 1) * 200)) << i;
  }
}

/* Sets the host time zone for one case and restores it. */
struct Zone {
  explicit Zone(const char *tz) {
    const char *old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) {
      old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_;
  std::string old_;
};

TEST(TimeZone, HostZoneInWindowsForm) {
  struct Case {
    const char *tz;
    LONG bias, daylightBias;
    WORD dstMonth, dstWeek, dstHour; /* 0: no daylight time */
    WORD stdMonth, stdWeek, stdHour;
    const char *stdName, *dstName;
  } cases[] = {
      {"UTC0", 0, 0, 0, 0, 0, 0, 0, 0, "UTC", ""},
      {"JST-9", -540, 0, 0, 0, 0, 0, 0, 0, "JST", ""},
      {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, 3, 5, 2, 10, 5, 3, "CET", "CEST"},
      {"EST5EDT,M3.2.0,M11.1.0", 300, -60, 3, 2, 2, 11, 1, 2, "EST", "EDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, 10, 1, 2, 4, 1, 3, "AEST", "AEDT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tz);
    Zone zone(c.tz);
    TIME_ZONE_INFORMATION tzi;
    DWORD id = GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, c.bias);
    EXPECT_EQ(pl::Utf16ToUtf8(pl::U16View(tzi.StandardName)), c.stdName);
    if (c.dstMonth == 0) {
      EXPECT_EQ(id, static_cast<DWORD>(TIME_ZONE_ID_UNKNOWN));
      EXPECT_EQ(tzi.DaylightDate.wMonth, 0);
      EXPECT_EQ(tzi.StandardDate.wMonth, 0);
    } else {
      EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT) << id;
      EXPECT_EQ(tzi.DaylightBias, c.daylightBias);
      EXPECT_EQ(pl::Utf16ToUtf8(pl::U16View(tzi.DaylightName)), c.dstName);
      EXPECT_EQ(tzi.DaylightDate.wYear, 0);
      EXPECT_EQ(tzi.DaylightDate.wMonth, c.dstMonth);
      EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);
      EXPECT_EQ(tzi.DaylightDate.wDay, c.dstWeek);
      EXPECT_EQ(tzi.DaylightDate.wHour, c.dstHour);
      EXPECT_EQ(tzi.StandardDate.wMonth, c.stdMonth);
      EXPECT_EQ(tzi.StandardDate.wDay, c.stdWeek);
      EXPECT_EQ(tzi.StandardDate.wHour, c.stdHour);
    }
    // Local file times use the bias in force now, both ways.
    LONG now = tzi.Bias + (id == TIME_ZONE_ID_DAYLIGHT ? tzi.DaylightBias : tzi.StandardBias);
    FILETIME utc = FromTicks(133000000000000000ull), local, back;
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(static_cast<int64_t>(Ticks(local) - Ticks(utc)), -static_cast<int64_t>(now) * 60 * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(Ticks(back), Ticks(utc));
  }
}

TEST(TimeZone, LocalTimeFollowsTheZone) {
  Zone zone("JST-9");
  VirtualClock vc(0);
  SYSTEMTIME u, l;
  GetSystemTime(&u);
  GetLocalTime(&l);
  FILETIME fu, fl;
  ASSERT_TRUE(SystemTimeToFileTime(&u, &fu));
  ASSERT_TRUE(SystemTimeToFileTime(&l, &fl));
  EXPECT_EQ(Ticks(fl) - Ticks(fu), 9ull * 3600 * 10000000);
  FILETIME zero = FromTicks(0), out;
  SetLastError(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&zero, &out)); /* before 1601 in UTC */
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
