/*
 * time.cpp - ticks, the performance counter, system and local time and the
 * time zone (kernel/time.h), all on the process's clock (pl/clock.h).
 *
 * Calendar arithmetic is done here on day numbers (proleptic Gregorian, as
 * Windows counts from 1601); the host is asked only for the time zone's
 * offset at an instant (localtime_r), so the host's TZ rules decide local
 * time.  FILETIME is 100-ns ticks since 1601-01-01 UTC.
 */
#include "kernel/time.h"

#include <time.h>

#include "kernel32.h"
#include "pl/clock.h"
#include "pl/syscalls.h"
#include "pl/utf.h"

namespace {

pl::SysCall g_sys[] = {
    {"localtime_r", (void *)&::localtime_r, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osLocaltimeR ((struct tm * (*)(const time_t *, struct tm *)) g_sys[0].current)

constexpr uint64_t kTicksPerSecond = 10000000u;             /* FILETIME ticks  */
constexpr uint64_t kTicksPerDay = 86400u * kTicksPerSecond;
constexpr int64_t kEpochDelta = 116444736000000000ll;       /* 1601 -> 1970    */
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;    /* largest value   */

/* Days from 1970-01-01 to y-m-d (proleptic Gregorian; m 1..12). */
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

/* y-m-d of a day number from 1970-01-01. */
void CivilFromDays(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

uint64_t ToTicks(const FILETIME *ft) {
  return (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}

void FromTicks(uint64_t t, FILETIME *ft) {
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

/* Ticks (< 2^63) -> SYSTEMTIME. */
void TicksToSystemTime(uint64_t t, SYSTEMTIME *st) {
  const int64_t days1601 = static_cast<int64_t>(t / kTicksPerDay);
  uint64_t rest = t % kTicksPerDay;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days1601 + DaysFromCivil(1601, 1, 1), &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days1601 + 1) % 7); /* 1601-01-01: Monday */
  st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  st->wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10000u);
}

/* Seconds east of UTC in force at Unix time t; *dst and *name (the zone's
 * abbreviation) when asked. */
long OffsetAt(time_t t, bool *dst = nullptr, std::u16string *name = nullptr) {
  struct tm tm {};
  if (!osLocaltimeR(&t, &tm)) {
    return 0;
  }
  if (dst) {
    *dst = tm.tm_isdst > 0;
  }
  if (name) {
    *name = pl::Utf8ToUtf16(tm.tm_zone ? tm.tm_zone : "");
  }
  return tm.tm_gmtoff;
}

time_t UnixNow() { return static_cast<time_t>((static_cast<int64_t>(pl::ClockWallTicks()) - kEpochDelta) / 10000000); }

/* Ticks to add to UTC for local time, as in force now. */
int64_t LocalOffsetTicksNow() { return static_cast<int64_t>(OffsetAt(UnixNow())) * static_cast<int64_t>(kTicksPerSecond); }

/* Shifts a FILETIME by delta ticks; false when it leaves the range. */
bool ShiftFileTime(const FILETIME *in, int64_t delta, FILETIME *out) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int64_t t = static_cast<int64_t>(ToTicks(in));
  if ((delta > 0 && t > static_cast<int64_t>(kMaxFileTime) - delta) || t + delta < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  FromTicks(static_cast<uint64_t>(t + delta), out);
  return true;
}

/* The instant (Unix time) of the first second with isdst != the one at
 * `lo`, searched in (lo, hi]; the two ends must differ. */
time_t FindChange(time_t lo, time_t hi) {
  bool atLo = false;
  OffsetAt(lo, &atLo);
  while (hi - lo > 1) {
    time_t mid = lo + (hi - lo) / 2;
    bool d = false;
    OffsetAt(mid, &d);
    (d == atLo ? lo : hi) = mid;
  }
  return hi;
}

/* A change at Unix time t, expressed in the recurring Windows form in the
 * local time of the regime before it (offset oldOff seconds). */
SYSTEMTIME ChangeDate(time_t t, long oldOff) {
  SYSTEMTIME st;
  TicksToSystemTime(static_cast<uint64_t>((static_cast<int64_t>(t) + oldOff) * 10000000ll + kEpochDelta), &st);
  WORD week = static_cast<WORD>((st.wDay - 1) / 7 + 1);
  if (st.wDay + 7 > static_cast<int>(DaysInMonth(st.wYear, st.wMonth))) {
    week = 5; /* the last such weekday of the month */
  }
  st.wYear = 0;
  st.wDay = week;
  st.wMilliseconds = 0;
  return st;
}

void CopyName(WCHAR (&dst)[32], const std::u16string &src) {
  size_t n = src.size() < 31 ? src.size() : 31;
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
  }
  dst[n] = 0;
}

}  // namespace

PLAPI DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(pl::ClockNowMs()); }

PLAPI ULONGLONG WINAPI GetTickCount64(void) { return pl::ClockNowMs(); }

PLAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(pl::ClockNow100ns());
  return TRUE;
}

PLAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = static_cast<LONGLONG>(kTicksPerSecond);
  return TRUE;
}

PLAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime) {
    FromTicks(pl::ClockWallTicks(), lpSystemTimeAsFileTime);
  }
}

PLAPI void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) {
    TicksToSystemTime(pl::ClockWallTicks(), lpSystemTime);
  }
}

PLAPI void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) {
    TicksToSystemTime(static_cast<uint64_t>(static_cast<int64_t>(pl::ClockWallTicks()) + LocalOffsetTicksNow()),
                      lpSystemTime);
  }
}

PLAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *st, LPFILETIME lpFileTime) {
  if (!st || !lpFileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - DaysFromCivil(1601, 1, 1);
  uint64_t t = static_cast<uint64_t>(days) * kTicksPerDay +
               ((st->wHour * 60u + st->wMinute) * 60u + st->wSecond) * kTicksPerSecond + st->wMilliseconds * 10000u;
  FromTicks(t, lpFileTime);
  return TRUE;
}

PLAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || ToTicks(lpFileTime) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TicksToSystemTime(ToTicks(lpFileTime), lpSystemTime);
  return TRUE;
}

PLAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *lpFileTime, LPFILETIME lpLocalFileTime) {
  return ShiftFileTime(lpFileTime, LocalOffsetTicksNow(), lpLocalFileTime);
}

PLAPI BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *lpLocalFileTime, LPFILETIME lpFileTime) {
  return ShiftFileTime(lpLocalFileTime, -LocalOffsetTicksNow(), lpFileTime);
}

PLAPI LONG WINAPI CompareFileTime(const FILETIME *lpFileTime1, const FILETIME *lpFileTime2) {
  uint64_t a = lpFileTime1 ? ToTicks(lpFileTime1) : 0;
  uint64_t b = lpFileTime2 ? ToTicks(lpFileTime2) : 0;
  return a < b ? -1 : (a > b ? 1 : 0);
}

PLAPI DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *tzi = TIME_ZONE_INFORMATION{};
  const time_t now = UnixNow();
  bool dstNow = false;
  std::u16string nameNow;
  const long offNow = OffsetAt(now, &dstNow, &nameNow);
  /* Walk this year (UTC) a day at a time looking for the two changes. */
  SYSTEMTIME today;
  TicksToSystemTime(static_cast<uint64_t>(static_cast<int64_t>(now) * 10000000ll + kEpochDelta), &today);
  const time_t yearStart = static_cast<time_t>(DaysFromCivil(today.wYear, 1, 1) * 86400);
  const time_t yearEnd = static_cast<time_t>(DaysFromCivil(today.wYear + 1, 1, 1) * 86400);
  bool haveStd = false, haveDst = false;
  long stdOff = offNow, dstOff = offNow;
  std::u16string stdName = nameNow, dstName;
  bool prevDst = false;
  std::u16string prevName;
  long prevOff = OffsetAt(yearStart, &prevDst, &prevName);
  for (time_t t = yearStart; t < yearEnd; t += 86400) {
    time_t next = t + 86400;
    bool d = false;
    std::u16string name;
    long off = OffsetAt(next, &d, &name);
    if (d != prevDst) {
      time_t change = FindChange(t, next);
      if (d) { /* standard -> daylight */
        tzi->DaylightDate = ChangeDate(change, prevOff);
        stdOff = prevOff;
        stdName = prevName;
        dstOff = off;
        dstName = name;
        haveDst = true;
      } else { /* daylight -> standard */
        tzi->StandardDate = ChangeDate(change, prevOff);
        haveStd = true;
      }
    }
    prevDst = d;
    prevOff = off;
    prevName = std::move(name);
  }
  if (!haveDst || !haveStd) {
    /* No daylight time this year (or a one-way change): one regime. */
    tzi->DaylightDate = SYSTEMTIME{};
    tzi->StandardDate = SYSTEMTIME{};
    tzi->Bias = static_cast<LONG>(-offNow / 60);
    CopyName(tzi->StandardName, nameNow);
    CopyName(tzi->DaylightName, nameNow);
    return TIME_ZONE_ID_UNKNOWN;
  }
  tzi->Bias = static_cast<LONG>(-stdOff / 60);
  tzi->StandardBias = 0;
  tzi->DaylightBias = static_cast<LONG>(-(dstOff - stdOff) / 60);
  CopyName(tzi->StandardName, stdName);
  CopyName(tzi->DaylightName, dstName);
  return dstNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
