/*
 * util.cpp - the driver core's process-wide services (util.h): lock
 * slots, module handle and directory, number parsing, the positional
 * formatter, version, locale and user-name answers, feature bits.
 */
#include "util.h"

#include <atomic>

#include "advapi32.h"
#include "kernel32.h"

namespace pdrv {

namespace {

/* ---- lock slots ---- */

struct Slot {
  CRITICAL_SECTION cs;          /* the lock                          */
  std::atomic<bool> created{};  /* created and not yet deleted       */
};
Slot g_slots[kMaxLockSlots]; /* numbered slots of the host          */

inline constexpr DWORD kSpinCount = 4000; /* spin before sleeping    */

Slot *SlotOf(LockSlot what) {
  if (what < 0 || what >= kSlotKinds) return nullptr;
  const int n = kHostProfile.slotNumber[what];
  if (n < 0 || n >= kHostProfile.slotCount || !g_slots[n].created.load(std::memory_order_acquire)) return nullptr;
  return &g_slots[n];
}

/* ---- module and directory (slot 1) ---- */

HMODULE g_module = nullptr;        /* this library                         */
WCHAR g_driverDir[MAX_PATH + 1];   /* cached folder, "" until read          */

inline constexpr DWORD kMinDirBuffer = 520; /* bytes a caller must offer */

/* ---- version (slot version) ---- */

/* A cached yes/no answer: -1 not computed. */
struct CachedAnswer {
  int value = -1;
};
CachedAnswer g_xp, g_vista, g_win8;

BOOL CachedVersionTest(CachedAnswer &c, DWORD major, DWORD minor) {
  SlotGuard g(kSlotVersion);
  if (c.value < 0) c.value = util_IsWindowsVersionAtLeast(major, minor) ? 1 : 0;
  return c.value;
}

/* ---- locale (slot locale) ---- */

int g_paperSystem = 0;    /* 0 not computed                      */
int g_paperSeries = 255;  /* 255 not computed                    */
int g_switch8K16K = 255;  /* 255 not computed                    */

/* The user locale's country code, -1 when unreadable. */
int UserCountry() {
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return -1;
  DWORD n = 0;
  return util_ParseNumber(text, &n) ? int(n) : -1;
}

/* Country rows of Paper_Setting. */
struct CountryRow {
  WORD country;  /* LOCALE_ICOUNTRY code */
  BYTE setting;  /* Paper_Setting        */
};
constexpr CountryRow kCountries[] = {
    {1, 4},   {2, 4},   {51, 3},  {52, 3},  {54, 3},  {55, 3},  {56, 3},  {57, 3},  {58, 3},  {593, 3},
    {60, 2},  {62, 2},  {63, 2},  {65, 2},  {66, 2},  {82, 2},  {84, 2},  {86, 2},  {852, 2}, {886, 2},
    {81, 1},  {7, 0},   {20, 0},  {27, 0},  {30, 0},  {31, 0},  {32, 0},  {33, 0},  {34, 0},  {36, 0},
    {39, 0},  {40, 0},  {41, 0},  {43, 0},  {44, 0},  {45, 0},  {46, 0},  {47, 0},  {48, 0},  {49, 0},
    {61, 0},  {64, 0},  {90, 0},  {91, 0},  {212, 0}, {351, 0}, {353, 0}, {358, 0}, {359, 0}, {420, 0},
};
static_assert(sizeof kCountries / sizeof kCountries[0] == 50, "50 countries");

const CountryRow *FindCountry(int country) {
  for (const CountryRow &r : kCountries)
    if (r.country == country) return &r;
  return nullptr;
}

bool IsHex(WCHAR c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
DWORD HexValue(WCHAR c) { return c <= u'9' ? DWORD(c - u'0') : DWORD((c | 0x20) - u'a' + 10); }

}  // namespace

/* ---- lock slots ---- */

BOOL util_InitLock(int slot) {
  if (slot < 0 || slot >= kHostProfile.slotCount) return FALSE;
  Slot &s = g_slots[slot];
  if (s.created.load(std::memory_order_acquire)) return TRUE;
  if (!InitializeCriticalSectionAndSpinCount(&s.cs, kSpinCount)) return FALSE;
  s.created.store(true, std::memory_order_release);
  return TRUE;
}

void util_DeleteLock(int slot) {
  if (slot < 0 || slot >= kHostProfile.slotCount) return;
  Slot &s = g_slots[slot];
  if (!s.created.exchange(false, std::memory_order_acq_rel)) return;
  DeleteCriticalSection(&s.cs);
}

void util_EnterLock(LockSlot what) {
  if (Slot *s = SlotOf(what)) EnterCriticalSection(&s->cs);
}

void util_LeaveLock(LockSlot what) {
  if (Slot *s = SlotOf(what)) LeaveCriticalSection(&s->cs);
}

void util_InitAllLocks() {
  for (int i = 0; i < kHostProfile.slotCount; ++i) util_InitLock(i);
}

void util_DeleteAllLocks() {
  for (int i = 0; i < kHostProfile.slotCount; ++i) util_DeleteLock(i);
}

/* ---- module and directory ---- */

void util_SetModuleHandle(HMODULE module) {
  SlotGuard g(kSlotModule);
  g_module = module;
}

HMODULE util_GetModuleHandle() {
  SlotGuard g(kSlotModule);
  return g_module;
}

BOOL util_GetDriverDirectory(WCHAR *buffer, DWORD bytes) {
  if (!buffer || bytes < kMinDirBuffer) return FALSE;
  SlotGuard g(kSlotModule);
  if (!g_driverDir[0]) {
    WCHAR name[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(util_GetModuleHandle(), name, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return FALSE;
    DWORD cut = 0;
    for (DWORD i = 0; i < n; ++i)
      if (name[i] == u'\\' || name[i] == u'/') cut = i + 1;  // a module outside the drives has a host path
    if (cut == 0) return FALSE;
    for (DWORD i = 0; i < cut; ++i) g_driverDir[i] = name[i];
    g_driverDir[cut] = 0;
  }
  const size_t len = util_WcsNLen(g_driverDir, MAX_PATH);
  const size_t room = bytes / sizeof(WCHAR) - 1;
  const size_t copy = len < room ? len : room;
  for (size_t i = 0; i < copy; ++i) buffer[i] = g_driverDir[i];
  buffer[copy] = 0;
  return TRUE;
}

/* ---- numbers and strings ---- */

BOOL util_ParseNumber(const WCHAR *text, DWORD *out) {
  if (!text || !out || !text[0]) return FALSE;
  DWORD v = 0;
  if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    const WCHAR *p = text + 2;
    if (!*p) return FALSE;
    for (; *p; ++p) {
      if (!IsHex(*p)) return FALSE;
      v = (v << 4) | HexValue(*p);
    }
  } else {
    for (const WCHAR *p = text; *p; ++p) {
      if (*p < u'0' || *p > u'9') return FALSE;
      v = v * 10 + DWORD(*p - u'0');
    }
  }
  *out = v;
  return TRUE;
}

size_t util_WcsNLen(const WCHAR *s, size_t max) {
  if (!s) return 0;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

size_t util_StrNLen(const char *s, size_t max) {
  if (!s) return 0;
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

BOOL util_IsFileOlderThan(const WCHAR *path, DWORD seconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return FALSE;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const UINT64 written = (UINT64(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  const UINT64 current = (UINT64(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return written < current && current - written >= UINT64(seconds) * 10000000ull;
}

BOOL util_WcsNCat(WCHAR *dst, size_t units, const WCHAR *src) {
  if (!dst || units == 0 || !src) return FALSE;
  size_t at = util_WcsNLen(dst, units);
  if (at == units) {  // unterminated: end it where the room ends
    dst[units - 1] = 0;
    return FALSE;
  }
  size_t i = 0;
  for (; src[i] && at + 1 < units; ++i) dst[at++] = src[i];
  dst[at] = 0;
  return src[i] == 0;
}

/* ---- positional message formatter ---- */

int util_ParseMessageFormat(const WCHAR *format, FormatSegment *segments, int max, const WCHAR **rest) {
  if (rest) *rest = nullptr;
  if (!format || !segments || max <= 0) return 0;
  int count = 0;
  int nextArg = 0;
  const WCHAR *p = format;
  auto isType = [](WCHAR c) { return c == u's' || c == u'd' || c == u'S' || c == u'D'; };
  while (*p && count < max) {
    FormatSegment seg{p, 0, 0, -1, FALSE};
    const bool insertAllowed = count < kFormatMaxInserts;
    if (p[0] == u'%' && p[1] == u'%') {
      seg.length = 2;
      seg.percent = TRUE;
    } else if (insertAllowed && p[0] == u'%' && isType(p[1])) {
      seg.length = 2;
      seg.type = p[1];
      seg.arg = nextArg++;
    } else if (insertAllowed && p[0] == u'%' && p[1] >= u'1' && p[1] <= u'9' && isType(p[2])) {
      seg.length = 3;
      seg.type = p[2];
      seg.arg = p[1] - u'1';
      ++nextArg;
    } else {
      // Literal run: up to the next percent sign that starts something.
      const WCHAR *q = p + 1;
      while (*q && *q != u'%') ++q;
      seg.length = int(q - p);
    }
    segments[count++] = seg;
    p += seg.length;
  }
  if (rest && *p) *rest = p;
  return count;
}

int util_FormatMessageArgs(WCHAR *buffer, int capacity, const WCHAR *format, const FormatArg *args, int count) {
  if (!buffer || capacity < 0) return 0;
  buffer[0] = 0;
  if (!format) return 0;
  FormatSegment segs[kFormatMaxSegments];
  const WCHAR *rest = nullptr;
  const int n = util_ParseMessageFormat(format, segs, kFormatMaxSegments, &rest);
  int inserts = 0;
  for (int i = 0; i < n; ++i)
    if (segs[i].type) ++inserts;
  int len = 0;
  auto put = [&](const WCHAR *s, int units) {
    if (capacity != 0 && len + units >= capacity) return;  // segment skipped
    for (int i = 0; i < units; ++i) buffer[len + i] = s[i];
    len += units;
    buffer[len] = 0;
  };
  for (int i = 0; i < n; ++i) {
    const FormatSegment &s = segs[i];
    if (!s.type) {
      if (s.percent) put(u"%", 1);
      else put(s.start, s.length);
      continue;
    }
    const bool text = s.type == u's' || s.type == u'S';
    const bool shown = s.type == u's' || s.type == u'd';
    const bool reachable = s.arg < inserts && s.arg < count && s.arg < kFormatMaxArgs && args &&
                           (args[s.arg].kind == FormatArg::kText) == text && (!text || args[s.arg].text);
    if (!reachable) {
      put(s.start, s.length);
    } else if (shown && text) {
      put(args[s.arg].text, int(util_WcsNLen(args[s.arg].text, 0x7FFFFFFF)));
    } else if (shown) {
      WCHAR num[16];
      const int k = swprintf(num, 16, u"%d", args[s.arg].number);
      put(num, k);
    }
  }
  if (rest) put(rest, int(util_WcsNLen(rest, 0x7FFFFFFF)));
  return len;
}

/* ---- Windows version ---- */

WORD util_VersionCodeOf(DWORD platformId, DWORD major, DWORD minor) {
  if (platformId == VER_PLATFORM_WIN32_WINDOWS) {
    if (major < 4) return 0x100;
    if (major == 4 && minor == 0) return 0x101;
    return 0x102;
  }
  if (platformId == VER_PLATFORM_WIN32_NT) {
    if (major < 4) return 0x200;
    if (major == 4) return 0x201;
    return 0x202;
  }
  return 0;
}

int util_GetWindowsVersionCode(WORD *code) {
  if (!code) return -1;
  OSVERSIONINFOW vi = {};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!GetVersionExW(&vi)) return -1;
  *code = util_VersionCodeOf(vi.dwPlatformId, vi.dwMajorVersion, vi.dwMinorVersion);
  return 1;
}

int util_IsModernWindows(DWORD *out) {
  WORD code = 0;
  if (util_GetWindowsVersionCode(&code) < 0) return -1;
  if (code == 0x100 || code == 0x101 || code == 0x200 || code == 0x201) return 0;
  if (out) *out = 512;
  return 1;
}

BOOL util_IsWindowsVersionAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW vi = {};
  vi.dwOSVersionInfoSize = sizeof vi;
  vi.dwMajorVersion = major;
  vi.dwMinorVersion = minor;
  ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&vi, VER_MAJORVERSION | VER_MINORVERSION, mask) ? TRUE : FALSE;
}

BOOL util_IsWinXpOrLater() { return CachedVersionTest(g_xp, 5, 1); }
BOOL util_IsVistaOrLater() { return CachedVersionTest(g_vista, 6, 0); }
BOOL util_IsWin8OrLater() { return CachedVersionTest(g_win8, 6, 2); }

/* ---- locale ---- */

int util_PaperSystemOfCountry(int country) {
  if ((country >= 1 && country <= 2) || (country >= 50 && country <= 59) || (country >= 500 && country <= 599))
    return 1;
  return 2;
}

BYTE util_PaperSeriesOfCountry(int country, BOOL flag) {
  const CountryRow *r = FindCountry(country);
  BYTE v = r ? r->setting : 0;
  if (flag && v == 2) v = 1;
  else if (flag && v == 3) v = 0;
  return v;
}

BYTE util_8K16KSwitchOfCountry(int country) { return (country == 86 || country == 852) ? 1 : 0; }

int util_GetLocalePaperSystem(BOOL flag) {
  if (!flag) return 2;
  SlotGuard g(kSlotLocale);
  if (g_paperSystem == 0) {
    const int c = UserCountry();
    g_paperSystem = util_PaperSystemOfCountry(c);
  }
  return g_paperSystem;
}

BOOL util_SetLocalePaperSystem(SHORT value) {
  if (value != 1 && value != 2) return FALSE;
  SlotGuard g(kSlotLocale);
  g_paperSystem = value;
  return TRUE;
}

BYTE util_GetLocalePaperSeries(BOOL flag) {
  SlotGuard g(kSlotLocale);
  if (g_paperSeries == 255) {
    const int c = UserCountry();
    g_paperSeries = c < 0 ? 254 : util_PaperSeriesOfCountry(c, flag);
  }
  return BYTE(g_paperSeries);
}

BYTE util_GetLocale8K16KSwitch() {
  SlotGuard g(kSlotLocale);
  if (g_switch8K16K == 255) {
    const int c = UserCountry();
    g_switch8K16K = c < 0 ? 254 : util_8K16KSwitchOfCountry(c);
  }
  return BYTE(g_switch8K16K);
}

/* ---- user name ---- */

void util_ChooseUserName(const WCHAR *got, const WCHAR *fallback, WCHAR *buffer, DWORD units) {
  if (!buffer || units == 0) return;
  const WCHAR *name = got;
  if (!name || lstrcmpiW(name, u"System") == 0) {
    name = (fallback && util_WcsNLen(fallback, units) < units) ? fallback : nullptr;
  }
  bool blank = true;
  for (const WCHAR *p = name; p && *p; ++p)
    if (*p != 0x0020 && *p != 0x0081) blank = false;
  if (!name || blank) name = u"UnknownUser";
  buffer[0] = 0;
  util_WcsNCat(buffer, units, name);
}

BOOL util_GetUserName(WCHAR *buffer, DWORD units) {
  if (!buffer || units == 0) return FALSE;
  WCHAR got[257] = {};
  DWORD n = 257;
  const bool ok = GetUserNameW(got, &n) != FALSE;
  WCHAR fallback[257] = {};
  bool haveFallback = false;
  if (!ok || lstrcmpiW(got, u"System") == 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD type = 0;
      DWORD bytes = sizeof fallback - sizeof(WCHAR);
      if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, reinterpret_cast<BYTE *>(fallback), &bytes) ==
              ERROR_SUCCESS &&
          type == REG_SZ)
        haveFallback = true;
      RegCloseKey(key);
    }
  }
  util_ChooseUserName(ok ? got : nullptr, haveFallback ? fallback : nullptr, buffer, units);
  return TRUE;
}

/* ---- device features ---- */

BOOL util_TestFeatureBit(const DWORD words[3], DWORD code) {
  if (!words) return FALSE;
  if (code >= 0xFFFF0000u) {
    const DWORD n = code & 0xFFFF;
    if (n >= 96) return FALSE;
    return (words[n / 32] >> (n % 32)) & 1;
  }
  return (words[0] & code) != 0;
}

}  // namespace pdrv
