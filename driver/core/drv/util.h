/*
 * util.h - the driver core's process-wide services: the lock slots, the
 * library's module handle and directory, the positional message
 * formatter, the Windows version answers, the locale's paper answers, the
 * user name, the device feature bits and small string helpers.
 *
 * Every cached answer is computed once per process under the slot that
 * guards it (profile.h); all functions run on the caller's thread.
 * Results: 1/0 or -1 as each contract says; none shows a message.
 */
#ifndef PDRV_CORE_UTIL_H
#define PDRV_CORE_UTIL_H

#include <stddef.h>

#include "profile.h"
#include "wintypes.h"

namespace pdrv {

/* ---- lock slots ------------------------------------------------------- */

/* util_InitLock: creates numbered slot `slot` (spin count 4000).  0 for a
 * slot beyond the host's last; 1 when created or already there. */
BOOL util_InitLock(int slot);
/* util_DeleteLock: deletes a created slot and marks it not created. */
void util_DeleteLock(int slot);
/* util_EnterLock / util_LeaveLock: enter or leave the slot that guards
 * `what`; skipped when the host has no such slot or it was never
 * created.  Re-entrant on the holding thread. */
void util_EnterLock(LockSlot what);
void util_LeaveLock(LockSlot what);
/* Creates every slot in order (attach) or deletes them all (detach). */
void util_InitAllLocks();
void util_DeleteAllLocks();

/* Holds one slot for a scope. */
class SlotGuard {
 public:
  explicit SlotGuard(LockSlot what) : what_(what) { util_EnterLock(what_); }
  ~SlotGuard() { util_LeaveLock(what_); }
  SlotGuard(const SlotGuard &) = delete;
  SlotGuard &operator=(const SlotGuard &) = delete;

 private:
  LockSlot what_; /* the slot held */
};

/* ---- module and directory --------------------------------------------- */

void util_SetModuleHandle(HMODULE module);
HMODULE util_GetModuleHandle();
/* util_GetDriverDirectory: the library's folder with its trailing
 * backslash (at most 260 characters, cached) into `buffer` of `bytes`
 * bytes.  0 for a buffer under 520 bytes or when the module's name
 * cannot be read; else 1, always terminated. */
BOOL util_GetDriverDirectory(WCHAR *buffer, DWORD bytes);

/* ---- numbers and strings ---------------------------------------------- */

/* util_ParseNumber: "0x"/"0X" and at least one hexadecimal digit, or one
 * or more decimal digits, nothing else (no sign, no blanks).  1 with the
 * value in *out (wrapping at 32 bits), 0 for anything else. */
BOOL util_ParseNumber(const WCHAR *text, DWORD *out);
/* Bounded lengths: units before the first zero, at most `max`. */
size_t util_WcsNLen(const WCHAR *s, size_t max);
size_t util_StrNLen(const char *s, size_t max);
/* util_WcsNCat: appends `src` to the text in `dst` (capacity `units`),
 * cut to fit, always terminated.  0 when it was cut or an argument is bad. */
BOOL util_WcsNCat(WCHAR *dst, size_t units, const WCHAR *src);

/* util_IsFileOlderThan: true when the file at `path` exists, its last
 * write lies before the current time and at least `seconds` ago. */
BOOL util_IsFileOlderThan(const WCHAR *path, DWORD seconds);

/* ---- positional message formatter ------------------------------------- */

/* One argument of the formatter: a text or a 32-bit number. */
struct FormatArg {
  enum Kind : BYTE { kText, kNumber } kind; /* which member holds it */
  const WCHAR *text;                        /* kText                 */
  INT32 number;                             /* kNumber               */
};
inline FormatArg FmtArg(const WCHAR *t) { return FormatArg{FormatArg::kText, t, 0}; }
inline FormatArg FmtArg(int n) { return FormatArg{FormatArg::kNumber, nullptr, n}; }
inline FormatArg FmtArg(long n) { return FormatArg{FormatArg::kNumber, nullptr, INT32(n)}; }
inline FormatArg FmtArg(DWORD n) { return FormatArg{FormatArg::kNumber, nullptr, INT32(n)}; }

inline constexpr int kFormatMaxSegments = 20; /* segments examined         */
inline constexpr int kFormatMaxInserts = 19;  /* of them, inserts          */
inline constexpr int kFormatMaxArgs = 10;     /* arguments a format takes  */

/* One segment of a format. */
struct FormatSegment {
  const WCHAR *start; /* first unit in the format                      */
  int length;         /* units                                         */
  WCHAR type;         /* 0 literal, else 's', 'd', 'S' or 'D'           */
  int arg;            /* argument number from 0 (inserts)              */
  BOOL percent;       /* a "%%" pair: shows one percent sign           */
};

/* util_ParseMessageFormat: splits `format` into at most `max` segments;
 * answers the count, *rest the unparsed tail (null when none).  Inserts:
 * "%s", "%d", "%S", "%D", or the same with a digit 1-9 between; only the
 * first 19 segments may be inserts, later ones are literal. */
int util_ParseMessageFormat(const WCHAR *format, FormatSegment *segments, int max, const WCHAR **rest);

/* util_FormatMessageArgs: formats `format` with `count` arguments into
 * `buffer` of `capacity` units (0: unbounded).  A shown string insert
 * gives its argument's text, a shown number insert "%d" of it; upper-case
 * inserts show nothing.  An insert that names an argument beyond the
 * inserts, beyond `count`, beyond the 10th, or one of the other kind, is
 * copied as its own text; segments after the 20th are copied literally.
 * A segment that would make the result reach the capacity is skipped.
 * Answers the length in units; the result is always terminated. */
int util_FormatMessageArgs(WCHAR *buffer, int capacity, const WCHAR *format, const FormatArg *args, int count);

template <typename... A>
int util_FormatMessage(WCHAR *buffer, int capacity, const WCHAR *format, A... a) {
  const FormatArg args[] = {FmtArg(a)..., FormatArg{FormatArg::kNumber, nullptr, 0}};
  return util_FormatMessageArgs(buffer, capacity, format, args, int(sizeof...(A)));
}

/* ---- Windows version -------------------------------------------------- */

/* util_VersionCodeOf: the 16-bit version code of a platform and version:
 * 256-258 for the 9x line, 512-514 for NT, 0 for another platform. */
WORD util_VersionCodeOf(DWORD platformId, DWORD major, DWORD minor);
/* util_GetWindowsVersionCode: the running Windows' code into *code; -1
 * when the version cannot be read, else 1. */
int util_GetWindowsVersionCode(WORD *code);
/* util_IsModernWindows: -1 unreadable; 0 for 256, 257, 512, 513; else
 * writes 512 to *out and answers 1. */
int util_IsModernWindows(DWORD *out);
BOOL util_IsWindowsVersionAtLeast(DWORD major, DWORD minor);
BOOL util_IsWinXpOrLater();
BOOL util_IsVistaOrLater();
BOOL util_IsWin8OrLater();

/* ---- locale ----------------------------------------------------------- */

/* Paper system of a country code: 1 inch for 1-2, 50-59, 500-599, else 2. */
int util_PaperSystemOfCountry(int country);
/* Paper_Setting and 8K/16K switch of a country code (0 and 0 when the
 * country is not in the table); with `flag` 2 reads as 1 and 3 as 0. */
BYTE util_PaperSeriesOfCountry(int country, BOOL flag);
BYTE util_8K16KSwitchOfCountry(int country);
/* The user locale's answers, computed once under the locale slot: paper
 * system 2 when `flag` is 0; 254 when the country cannot be read. */
int util_GetLocalePaperSystem(BOOL flag);
BYTE util_GetLocalePaperSeries(BOOL flag);
/* util_SetLocalePaperSystem: 1 (inch papers) or 2 (metric) becomes the
 * process's cached paper system (what the user-interface library sends
 * the rendering library); TRUE, or FALSE changing nothing for any other
 * value. */
BOOL util_SetLocalePaperSystem(SHORT value);
BYTE util_GetLocale8K16KSwitch();

/* ---- user name -------------------------------------------------------- */

/* util_ChooseUserName: the name to keep from what GetUserNameW gave
 * (`got`, null when it failed) and the Winlogon default (`fallback`,
 * null when absent): "System" (any case) or a failure takes the
 * fallback when it fits; an empty name or one of only U+0020 and U+0081
 * gives "UnknownUser".  Writes `buffer` (capacity `units`, at least 12). */
void util_ChooseUserName(const WCHAR *got, const WCHAR *fallback, WCHAR *buffer, DWORD units);
/* util_GetUserName: the calling user's name into `buffer`, always a name. */
BOOL util_GetUserName(WCHAR *buffer, DWORD units);

/* ---- device features -------------------------------------------------- */

/* util_TestFeatureBit: from 0xFFFF0000 up a code selects bit n mod 32 of
 * word n / 32 (n its low 16 bits, below 96); any other code is a mask on
 * word 0.  True when any tested bit is set. */
BOOL util_TestFeatureBit(const DWORD words[3], DWORD code);

}  // namespace pdrv

#endif /* PDRV_CORE_UTIL_H */
