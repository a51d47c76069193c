/*
 * kernel/time.h - the kernel library's time: ticks, the performance
 * counter, system and local time, FILETIME <-> SYSTEMTIME, the time zone.
 *
 * Every answer comes from the process's one clock (pl/clock.h), so a test
 * that switches it to virtual time sees these move only when it advances.
 * Local time is the host's time zone (TZ / the host's zone data).
 */
#ifndef PL_KERNEL_TIME_H
#define PL_KERNEL_TIME_H

#include "../wintypes.h"

/* What GetTimeZoneInformation answers. */
#define TIME_ZONE_ID_UNKNOWN 0         /* the zone has no daylight time     */
#define TIME_ZONE_ID_STANDARD 1        /* standard time is in force now     */
#define TIME_ZONE_ID_DAYLIGHT 2        /* daylight time is in force now     */
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu /* failure                         */

/* A time zone as Windows describes it: UTC = local time + bias (minutes).
 * The change dates use the recurring form: wYear 0, wMonth, wDayOfWeek,
 * wDay = the week of the month (1..4, 5 = the last), the local time of
 * the change; all zero when the zone has no daylight time. */
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;                /* minutes: UTC - standard local time       */
  WCHAR StandardName[32];   /* name of standard time                    */
  SYSTEMTIME StandardDate;  /* when daylight time turns into standard   */
  LONG StandardBias;        /* added to Bias in standard time (0)       */
  WCHAR DaylightName[32];   /* name of daylight time                    */
  SYSTEMTIME DaylightDate;  /* when standard time turns into daylight   */
  LONG DaylightBias;        /* added to Bias in daylight time (-60)     */
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

#ifdef __cplusplus
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172, "TIME_ZONE_INFORMATION");
static_assert(offsetof(TIME_ZONE_INFORMATION, StandardDate) == 68, "TIME_ZONE_INFORMATION");
static_assert(offsetof(TIME_ZONE_INFORMATION, DaylightBias) == 168, "TIME_ZONE_INFORMATION");
#endif

/* Milliseconds since the clock's start, wrapping at 2^32 (about 49.7 days). */
PLAPI DWORD WINAPI GetTickCount(void);
/* The same without the wrap. */
PLAPI ULONGLONG WINAPI GetTickCount64(void);
/* The performance counter (100-ns units) and its frequency (10 000 000).
 * FALSE with ERROR_NOACCESS for a NULL argument. */
PLAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *lpPerformanceCount);
PLAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *lpFrequency);

/* The time now, in UTC and in local time (NULL arguments are ignored). */
PLAPI void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
PLAPI void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
PLAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

/* SYSTEMTIME -> FILETIME: FALSE with ERROR_INVALID_PARAMETER for a field
 * out of range (year 1601..30827, month 1..12, a day the month has, hour
 * < 24, minute and second < 60, milliseconds < 1000); wDayOfWeek is
 * ignored. */
PLAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *lpSystemTime, LPFILETIME lpFileTime);
/* FILETIME -> SYSTEMTIME (wDayOfWeek filled in): FALSE with
 * ERROR_INVALID_PARAMETER for a value of 2^63 or more. */
PLAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime, LPSYSTEMTIME lpSystemTime);
/* UTC <-> local FILETIME with the bias in force NOW (daylight time
 * included), as Windows converts; FALSE with ERROR_INVALID_PARAMETER when
 * the result leaves the FILETIME range. */
PLAPI BOOL WINAPI FileTimeToLocalFileTime(const FILETIME *lpFileTime, LPFILETIME lpLocalFileTime);
PLAPI BOOL WINAPI LocalFileTimeToFileTime(const FILETIME *lpLocalFileTime, LPFILETIME lpFileTime);
/* -1, 0 or 1 as the first time is earlier, equal or later. */
PLAPI LONG WINAPI CompareFileTime(const FILETIME *lpFileTime1, const FILETIME *lpFileTime2);
/* The host's time zone in Windows form (see TIME_ZONE_INFORMATION), for
 * the current year; TIME_ZONE_ID_INVALID with ERROR_INVALID_PARAMETER for
 * a NULL argument. */
PLAPI DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION lpTimeZoneInformation);

#endif /* PL_KERNEL_TIME_H */
