/*
 * text.cpp - case tables, the word-sort comparison behind CompareString
 * and lstrcmp(i), and the lstr*, Char* and C string functions on WCHAR.
 *
 * Comparison works as Windows sorts: each character gets a primary weight
 * (control characters none; blanks and symbols in a fixed order; then
 * digits; then letters, accented ones with their base letter and a few
 * ligatures expanded, "ae" for U+00E6; then everything else by code
 * point), a diacritic weight and a case weight (lower before upper, half
 * width before full width).  Texts compare by primary weights first, then
 * diacritics, then case.  In the word sort the hyphen and the apostrophe
 * weigh nothing in these passes and decide only between otherwise equal
 * texts; SORT_STRINGSORT makes them symbols.
 */
#include "kernel/text.h"

#include <cerrno>
#include <climits>
#include <vector>

#include "kernel/base.h"
#include "kernel/nls.h"
#include "pl/codepage.h"
#include "pl/utf.h"
#include "winerror.h"

namespace {

/* ---- Case ---------------------------------------------------------------- */

/* A block of the case table: upper-case letters lo..hi map to lower case by
 * adding delta; alternating blocks pair each even (or odd) upper-case code
 * with the next one. */
struct CaseRange {
  char16_t lo;        /* first upper-case code of the block           */
  char16_t hi;        /* last code of the block                       */
  int16_t delta;      /* lower = upper + delta (1 in alternating)     */
  bool alternating;   /* U, u, U, u ... pairs                         */
};
constexpr CaseRange kCase[] = {
    {0x0041, 0x005A, 32, false},   /* A-Z                                */
    {0x00C0, 0x00D6, 32, false},   /* Latin-1 letters                    */
    {0x00D8, 0x00DE, 32, false},
    {0x0100, 0x012F, 1, true},     /* Latin Extended-A                   */
    {0x0132, 0x0137, 1, true},
    {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},
    {0x0179, 0x017E, 1, true},
    {0x0391, 0x03A1, 32, false},   /* Greek                              */
    {0x03A3, 0x03AB, 32, false},
    {0x0400, 0x040F, 80, false},   /* Cyrillic                           */
    {0x0410, 0x042F, 32, false},
    {0xFF21, 0xFF3A, 32, false},   /* full-width Latin                   */
};

WCHAR Lower(WCHAR c) {
  if (c < 0x41) {
    return c;
  }
  if (c == 0x0178) {
    return 0x00FF; /* Y with diaeresis: its lower case is in Latin-1 */
  }
  for (const CaseRange &r : kCase) {
    if (c >= r.lo && c <= r.hi) {
      if (!r.alternating) {
        return static_cast<WCHAR>(c + r.delta);
      }
      return ((c - r.lo) % 2 == 0) ? static_cast<WCHAR>(c + 1) : c;
    }
  }
  return c;
}

WCHAR Upper(WCHAR c) {
  if (c < 0x61) {
    return c;
  }
  if (c == 0x00FF) {
    return 0x0178;
  }
  if (c == 0x03C2) {
    return 0x03A3; /* final sigma */
  }
  for (const CaseRange &r : kCase) {
    if (!r.alternating && c >= r.lo + r.delta && c <= r.hi + r.delta) {
      return static_cast<WCHAR>(c - r.delta);
    }
    if (r.alternating && c > r.lo && c <= r.hi + 1 && (c - r.lo) % 2 == 1) {
      return static_cast<WCHAR>(c - 1);
    }
  }
  return c;
}

bool IsLetter(WCHAR c) { return Lower(c) != c || Upper(c) != c || c == 0x00DF || c == 0x00AA || c == 0x00BA; }

/* ---- Sort weights ------------------------------------------------------- */

/* Symbols in sort order; the hyphen and apostrophe sit here in the string
 * sort only. */
constexpr char16_t kSymbols[] = u"\t\n\v\f\r '-!\"#$%&()*,./:;?@[\\]^_`{|}~+<=>";
constexpr uint32_t kSymbolBase = 0x100;   /* primary weights of symbols   */
constexpr uint32_t kOtherSymbol = 0x200;  /* other non-letters below 0x100 */
constexpr uint32_t kDigitBase = 0x1000;   /* 0..9                          */
constexpr uint32_t kLetterBase = 0x2000;  /* a..z, 4 apart                 */
constexpr uint32_t kOtherBase = 0x10000;  /* everything else by code       */

/* The weights of one character. */
struct Weight {
  uint32_t primary;   /* 0: ignorable                                    */
  uint8_t diacritic;  /* accent over the base letter                     */
  uint8_t kase;       /* 0 lower / caseless, 1 upper, +2 full width      */
};

struct SortKey {
  std::vector<Weight> w;                            /* weighing characters */
  std::vector<std::pair<size_t, char16_t>> special; /* word-sort hyphens  */
};

void AddWeights(char16_t c, DWORD flags, SortKey *key, size_t pos) {
  if ((c == u'-' || c == u'\'') && !(flags & SORT_STRINGSORT)) {
    key->special.push_back({pos, c});
    return;
  }
  uint8_t width = 0;
  if (c >= 0xFF01 && c <= 0xFF5E) {
    c = static_cast<char16_t>(c - 0xFF01 + 0x21); /* full width: half + tertiary */
    width = 2;
  }
  if (c < 0x20 && !(c >= 0x09 && c <= 0x0D)) {
    return; /* control characters weigh nothing */
  }
  /* Ligatures expand to their letters. */
  static const struct { char16_t c; const char *letters; } kExpand[] = {
      {0x00C6, "AE"}, {0x00E6, "ae"}, {0x00DF, "ss"}, {0x0152, "OE"}, {0x0153, "oe"}};
  for (const auto &e : kExpand) {
    if (e.c == c) {
      for (const char *p = e.letters; *p; ++p) {
        AddWeights(static_cast<char16_t>(*p), flags, key, pos);
      }
      return;
    }
  }
  Weight w{0, 0, width};
  char16_t base = pl::LatinBaseLetter(c);
  if (base) {
    w.diacritic = static_cast<uint8_t>(1 + (c & 0x3F)); /* distinct per accent form */
    c = base;
  }
  if (c >= u'0' && c <= u'9') {
    w.primary = kDigitBase + (c - u'0');
  } else if (IsLetter(c)) {
    WCHAR lo = Lower(c);
    w.kase = static_cast<uint8_t>(w.kase | (lo != c ? 1 : 0));
    w.primary = (lo >= u'a' && lo <= u'z') ? kLetterBase + 4u * (lo - u'a') : kOtherBase + lo;
  } else if (c < 0x100) {
    w.primary = kOtherSymbol + c;
    for (size_t i = 0; kSymbols[i]; ++i) {
      if (kSymbols[i] == c) {
        w.primary = kSymbolBase + static_cast<uint32_t>(i);
      }
    }
  } else {
    w.primary = kOtherBase + c;
  }
  key->w.push_back(w);
}

SortKey MakeKey(std::u16string_view s, DWORD flags) {
  SortKey key;
  key.w.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    AddWeights(s[i], flags, &key, i);
  }
  return key;
}

template <typename F>
int ComparePass(const SortKey &a, const SortKey &b, F field) {
  size_t n = std::min(a.w.size(), b.w.size());
  for (size_t i = 0; i < n; ++i) {
    auto x = field(a.w[i]);
    auto y = field(b.w[i]);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return 0;
}

/* -1, 0 or 1 by the rules above. */
int Collate(std::u16string_view a, std::u16string_view b, DWORD flags) {
  SortKey ka = MakeKey(a, flags);
  SortKey kb = MakeKey(b, flags);
  if (flags & NORM_IGNORESYMBOLS) {
    auto drop = [](SortKey &k) {
      std::erase_if(k.w, [](const Weight &w) { return w.primary < kDigitBase; });
      k.special.clear();
    };
    drop(ka);
    drop(kb);
  }
  if (int r = ComparePass(ka, kb, [](const Weight &w) { return w.primary; })) {
    return r;
  }
  if (ka.w.size() != kb.w.size()) {
    return ka.w.size() < kb.w.size() ? -1 : 1;
  }
  if (!(flags & NORM_IGNORENONSPACE)) {
    if (int r = ComparePass(ka, kb, [](const Weight &w) { return w.diacritic; })) {
      return r;
    }
  }
  DWORD caseMask = ((flags & NORM_IGNORECASE) ? 0u : 1u) | ((flags & NORM_IGNOREWIDTH) ? 0u : 2u);
  if (int r = ComparePass(ka, kb, [caseMask](const Weight &w) { return w.kase & caseMask; })) {
    return r;
  }
  /* Word-sort specials: fewer first, then the earlier one first. */
  if (ka.special.size() != kb.special.size()) {
    return ka.special.size() < kb.special.size() ? -1 : 1;
  }
  for (size_t i = 0; i < ka.special.size(); ++i) {
    if (ka.special[i] != kb.special[i]) {
      return ka.special[i] < kb.special[i] ? 1 : -1;
    }
  }
  return 0;
}

std::u16string_view CountedView(const WCHAR *s, int n) {
  return n < 0 ? pl::U16View(s) : std::u16string_view(s, static_cast<size_t>(n));
}

/* Whether a Char* pointer carries a character in its low word. */
bool IsCharArg(const void *p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

/* Converts the single-byte characters of an ANSI text in place with fn
 * (double-byte characters stay); answers the bytes processed. */
template <typename F>
DWORD MapAnsi(LPSTR s, DWORD n, F fn) {
  UINT cp = pl::ResolveCodePage(CP_ACP);
  DWORD i = 0;
  for (; i < n; ++i) {
    BYTE b = static_cast<BYTE>(s[i]);
    if (pl::IsLeadByte(cp, b)) {
      if (i + 1 < n) ++i;
      continue;
    }
    std::u16string w = pl::AnsiToWide(std::string_view(&s[i], 1), cp);
    if (w.size() != 1) continue;
    WCHAR m = fn(w[0]);
    if (m == w[0]) continue;
    std::string back;
    pl::EncodeOptions opt;
    opt.bestFit = false;
    bool used = false;
    if (pl::EncodeText(cp, std::u16string_view(&m, 1), opt, &back, &used) && !used && back.size() == 1) {
      s[i] = back[0];
    }
  }
  return i;
}

}  // namespace

/* ---- CompareString, lstrcmp --------------------------------------------- */

int WINAPI CompareStringW(LCID Locale, DWORD dwCmpFlags, PCWCH lpString1, int cchCount1, PCWCH lpString2,
                          int cchCount2) {
  (void)Locale; /* the known locales share one order */
  const DWORD known = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREKANATYPE |
                      NORM_IGNOREWIDTH | SORT_STRINGSORT;
  if (!lpString1 || !lpString2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwCmpFlags & ~known) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return 2 + Collate(CountedView(lpString1, cchCount1), CountedView(lpString2, cchCount2), dwCmpFlags);
}

int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, PCCH lpString1, int cchCount1, PCCH lpString2,
                          int cchCount2) {
  if (!lpString1 || !lpString2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto view = [](PCCH s, int n) {
    return n < 0 ? std::string_view(s) : std::string_view(s, static_cast<size_t>(n));
  };
  std::u16string a = pl::AnsiToWide(view(lpString1, cchCount1));
  std::u16string b = pl::AnsiToWide(view(lpString2, cchCount2));
  return CompareStringW(Locale, dwCmpFlags, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                        static_cast<int>(b.size()));
}

namespace {

template <typename C>
int LstrCompare(const C *a, const C *b, DWORD flags) {
  if (!a || !b) {
    return a == b ? 0 : (a ? 1 : -1);
  }
  int r;
  if constexpr (sizeof(C) == 1) {
    r = CompareStringA(LOCALE_USER_DEFAULT, flags, a, -1, b, -1);
  } else {
    r = CompareStringW(LOCALE_USER_DEFAULT, flags, a, -1, b, -1);
  }
  return r - 2;
}

template <typename C>
int LstrLen(const C *s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return static_cast<int>(n);
}

template <typename C>
C *LstrCopyN(C *dst, const C *src, int max) {
  if (!dst || !src) {
    return nullptr;
  }
  if (max <= 0) {
    return dst;
  }
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) {
    dst[i] = src[i];
  }
  dst[i] = 0;
  return dst;
}

template <typename C>
C *LstrCat(C *dst, const C *src) {
  if (!dst || !src) {
    return nullptr;
  }
  C *p = dst + LstrLen(dst);
  while ((*p++ = *src++)) {
  }
  return dst;
}

}  // namespace

int WINAPI lstrlenA(LPCSTR lpString) { return LstrLen(lpString); }
int WINAPI lstrlenW(LPCWSTR lpString) { return LstrLen(lpString); }
LPSTR WINAPI lstrcpyA(LPSTR a, LPCSTR b) { return LstrCopyN(a, b, INT_MAX); }
LPWSTR WINAPI lstrcpyW(LPWSTR a, LPCWSTR b) { return LstrCopyN(a, b, INT_MAX); }
LPSTR WINAPI lstrcpynA(LPSTR a, LPCSTR b, int n) { return LstrCopyN(a, b, n); }
LPWSTR WINAPI lstrcpynW(LPWSTR a, LPCWSTR b, int n) { return LstrCopyN(a, b, n); }
LPSTR WINAPI lstrcatA(LPSTR a, LPCSTR b) { return LstrCat(a, b); }
LPWSTR WINAPI lstrcatW(LPWSTR a, LPCWSTR b) { return LstrCat(a, b); }
int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) { return LstrCompare(a, b, 0); }
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) { return LstrCompare(a, b, 0); }
int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) { return LstrCompare(a, b, NORM_IGNORECASE); }
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return LstrCompare(a, b, NORM_IGNORECASE); }

/* ---- Char* ---------------------------------------------------------------- */

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  if (IsCharArg(s)) {
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(Upper(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
  }
  CharUpperBuffW(s, static_cast<DWORD>(pl::U16Len(s)));
  return s;
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  if (IsCharArg(s)) {
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(Lower(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
  }
  CharLowerBuffW(s, static_cast<DWORD>(pl::U16Len(s)));
  return s;
}

DWORD WINAPI CharUpperBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = Upper(s[i]);
  return n;
}

DWORD WINAPI CharLowerBuffW(LPWSTR s, DWORD n) {
  if (!s) return 0;
  for (DWORD i = 0; i < n; ++i) s[i] = Lower(s[i]);
  return n;
}

DWORD WINAPI CharUpperBuffA(LPSTR s, DWORD n) { return s ? MapAnsi(s, n, Upper) : 0; }
DWORD WINAPI CharLowerBuffA(LPSTR s, DWORD n) { return s ? MapAnsi(s, n, Lower) : 0; }

namespace {

LPSTR CharMapA(LPSTR s, WCHAR (*fn)(WCHAR)) {
  if (IsCharArg(s)) {
    char c = static_cast<char>(reinterpret_cast<uintptr_t>(s) & 0xFF);
    MapAnsi(&c, 1, fn);
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<BYTE>(c)));
  }
  MapAnsi(s, static_cast<DWORD>(std::char_traits<char>::length(s)), fn);
  return s;
}

}  // namespace

LPSTR WINAPI CharUpperA(LPSTR s) { return CharMapA(s, Upper); }
LPSTR WINAPI CharLowerA(LPSTR s) { return CharMapA(s, Lower); }

LPSTR WINAPI CharNextA(LPCSTR s) {
  if (!s || !*s) {
    return const_cast<LPSTR>(s);
  }
  if (pl::IsLeadByte(CP_ACP, static_cast<BYTE>(*s)) && s[1]) {
    return const_cast<LPSTR>(s + 2);
  }
  return const_cast<LPSTR>(s + 1);
}

LPWSTR WINAPI CharNextW(LPCWSTR s) {
  if (!s || !*s) {
    return const_cast<LPWSTR>(s);
  }
  return const_cast<LPWSTR>(s + 1);
}

LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR cur) {
  if (!start || !cur || cur <= start) {
    return const_cast<LPSTR>(start);
  }
  /* Walk from the start so a trail byte is never taken for a character. */
  LPCSTR p = start;
  for (;;) {
    LPCSTR next = CharNextA(p);
    if (next >= cur || next == p) {
      return const_cast<LPSTR>(p);
    }
    p = next;
  }
}

LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR cur) {
  if (!start || !cur || cur <= start) {
    return const_cast<LPWSTR>(start);
  }
  return const_cast<LPWSTR>(cur - 1);
}

BOOL WINAPI IsCharAlphaW(WCHAR ch) { return IsLetter(ch) || pl::LatinBaseLetter(ch) ? TRUE : FALSE; }
BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) { return IsCharAlphaW(ch) || (ch >= u'0' && ch <= u'9') ? TRUE : FALSE; }
BOOL WINAPI IsCharUpperW(WCHAR ch) { return Lower(ch) != ch ? TRUE : FALSE; }
BOOL WINAPI IsCharLowerW(WCHAR ch) { return Upper(ch) != ch ? TRUE : FALSE; }
BOOL WINAPI IsCharAlphaA(CHAR ch) {
  std::u16string w = pl::AnsiToWide(std::string_view(&ch, 1));
  return w.size() == 1 && IsCharAlphaW(w[0]) ? TRUE : FALSE;
}
BOOL WINAPI IsCharAlphaNumericA(CHAR ch) {
  return IsCharAlphaA(ch) || (ch >= '0' && ch <= '9') ? TRUE : FALSE;
}

/* ---- C string functions on WCHAR ------------------------------------------ */

size_t wcslen(const WCHAR *s) { return pl::U16Len(s); }

size_t wcsnlen(const WCHAR *s, size_t maxCount) {
  size_t n = 0;
  while (n < maxCount && s[n]) ++n;
  return n;
}

WCHAR *wcscpy(WCHAR *dst, const WCHAR *src) {
  WCHAR *d = dst;
  while ((*d++ = *src++)) {
  }
  return dst;
}

WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t count) {
  size_t i = 0;
  for (; i < count && src[i]; ++i) dst[i] = src[i];
  for (; i < count; ++i) dst[i] = 0;
  return dst;
}

WCHAR *wcscat(WCHAR *dst, const WCHAR *src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

WCHAR *wcsncat(WCHAR *dst, const WCHAR *src, size_t count) {
  WCHAR *d = dst + wcslen(dst);
  size_t i = 0;
  for (; i < count && src[i]; ++i) d[i] = src[i];
  d[i] = 0;
  return dst;
}

int wcsncmp(const WCHAR *a, const WCHAR *b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i] || !a[i]) {
      return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
  }
  return 0;
}

int wcscmp(const WCHAR *a, const WCHAR *b) { return wcsncmp(a, b, SIZE_MAX); }

int _wcsnicmp(const WCHAR *a, const WCHAR *b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    WCHAR x = Lower(a[i]);
    WCHAR y = Lower(b[i]);
    if (x != y || !x) {
      return static_cast<int>(x) - static_cast<int>(y);
    }
  }
  return 0;
}

int _wcsicmp(const WCHAR *a, const WCHAR *b) { return _wcsnicmp(a, b, SIZE_MAX); }
int wcsicmp(const WCHAR *a, const WCHAR *b) { return _wcsnicmp(a, b, SIZE_MAX); }

const WCHAR *wcschr(const WCHAR *s, WCHAR c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
WCHAR *wcschr(WCHAR *s, WCHAR c) { return const_cast<WCHAR *>(wcschr(static_cast<const WCHAR *>(s), c)); }

const WCHAR *wcsrchr(const WCHAR *s, WCHAR c) {
  const WCHAR *last = nullptr;
  for (;; ++s) {
    if (*s == c) last = s;
    if (!*s) return last;
  }
}
WCHAR *wcsrchr(WCHAR *s, WCHAR c) { return const_cast<WCHAR *>(wcsrchr(static_cast<const WCHAR *>(s), c)); }

const WCHAR *wcsstr(const WCHAR *s, const WCHAR *sub) {
  std::u16string_view hay = pl::U16View(s);
  size_t p = hay.find(pl::U16View(sub));
  return p == std::u16string_view::npos ? nullptr : s + p;
}
WCHAR *wcsstr(WCHAR *s, const WCHAR *sub) { return const_cast<WCHAR *>(wcsstr(static_cast<const WCHAR *>(s), sub)); }

namespace {

/* The common parser of wcstoul/wcstol: magnitude (saturated at limit,
 * *overflow set), sign, end. */
uint64_t ParseNumber(const WCHAR *s, WCHAR **end, int base, uint64_t limit, bool *negative, bool *overflow) {
  const WCHAR *p = s;
  *negative = false;
  *overflow = false;
  if (end) *end = const_cast<WCHAR *>(s);
  if (!s || base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return 0;
  }
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  if (*p == u'+' || *p == u'-') {
    *negative = *p == u'-';
    ++p;
  }
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
    auto isHex = [](WCHAR c) { return (c >= u'0' && c <= u'9') || (Lower(c) >= u'a' && Lower(c) <= u'f'); };
    if (isHex(p[2])) {
      p += 2;
      base = 16;
    }
  }
  if (base == 0) base = p[0] == u'0' ? 8 : 10;
  uint64_t v = 0;
  const WCHAR *digits = p;
  for (;; ++p) {
    int d;
    WCHAR c = Lower(*p);
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'z') d = c - u'a' + 10;
    else break;
    if (d >= base) break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > limit) {
      *overflow = true;
      v = limit + 1; /* keep consuming digits, stay above the limit */
    }
  }
  if (p == digits) {
    return 0; /* no number: *end stays at s */
  }
  if (end) *end = const_cast<WCHAR *>(p);
  return v;
}

}  // namespace

ULONG wcstoul(const WCHAR *s, WCHAR **end, int base) {
  bool neg, over;
  uint64_t v = ParseNumber(s, end, base, 0xFFFFFFFFu, &neg, &over);
  if (over) {
    errno = ERANGE;
    return 0xFFFFFFFFu;
  }
  return neg ? static_cast<ULONG>(0u - static_cast<uint32_t>(v)) : static_cast<ULONG>(v);
}

LONG wcstol(const WCHAR *s, WCHAR **end, int base) {
  bool neg, over;
  uint64_t v = ParseNumber(s, end, base, 0x80000000u, &neg, &over);
  if (over || (!neg && v > 0x7FFFFFFFu)) {
    errno = ERANGE;
    return neg ? INT32_MIN : INT32_MAX;
  }
  return neg ? static_cast<LONG>(-static_cast<int64_t>(v)) : static_cast<LONG>(v);
}

int _wtoi(const WCHAR *s) { return static_cast<int>(wcstol(s, nullptr, 10)); }
LONG _wtol(const WCHAR *s) { return wcstol(s, nullptr, 10); }

WCHAR *_ultow(ULONG value, WCHAR *buffer, int radix) {
  if (!buffer || radix < 2 || radix > 36) {
    return buffer;
  }
  WCHAR tmp[33];
  int n = 0;
  do {
    int d = static_cast<int>(value % static_cast<ULONG>(radix));
    tmp[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'a' + d - 10);
    value /= static_cast<ULONG>(radix);
  } while (value);
  for (int i = 0; i < n; ++i) buffer[i] = tmp[n - 1 - i];
  buffer[n] = 0;
  return buffer;
}

WCHAR *_itow(int value, WCHAR *buffer, int radix) {
  if (radix == 10 && value < 0 && buffer) {
    buffer[0] = u'-';
    _ultow(0u - static_cast<ULONG>(value), buffer + 1, 10);
    return buffer;
  }
  return _ultow(static_cast<ULONG>(value), buffer, radix);
}

WCHAR towupper(WCHAR c) { return Upper(c); }
WCHAR towlower(WCHAR c) { return Lower(c); }

WCHAR *_wcsupr(WCHAR *s) {
  CharUpperBuffW(s, static_cast<DWORD>(pl::U16Len(s)));
  return s;
}

WCHAR *_wcslwr(WCHAR *s) {
  CharLowerBuffW(s, static_cast<DWORD>(pl::U16Len(s)));
  return s;
}
