/*
 * codepage.cpp - code-page conversion: the engine behind pl::AnsiToWide,
 * pl::WideToAnsi, MultiByteToWideChar and WideCharToMultiByte.
 *
 * Each code page becomes a table, built once on first use from iconv and
 * kept for the life of the process:
 *  - single-byte pages: 256 decodings; a byte iconv leaves undefined maps to
 *    the Unicode value of the byte itself, as Windows maps 1252's
 *    0x81 0x8D 0x8F 0x90 0x9D to U+0081 ...;
 *  - 932: the single bytes (ASCII, half-width katakana, and the bytes 0x80,
 *    0xA0, 0xFD-0xFF Windows maps into U+0080 and U+F8F0-U+F8F3) and every
 *    lead/trail pair iconv decodes; undefined pairs decode to U+30FB;
 *  - 936, 949, 950: lead bytes 0x81-0xFE, trails 0x40-0xFE; the single
 *    bytes iconv decodes (0x80 is the euro sign in 936), the others, as in
 *    the single-byte pages, their own value.
 * Encoding looks the character up in the reverse table; where a character
 * has several byte forms the one Windows writes wins (the JIS rows before
 * the NEC row 0x87, the IBM rows 0xFA-0xFC before the NEC-selected rows).
 * Without an exact form the best fit (accents dropped, full-width Latin to
 * ASCII, yen sign to 0x5C in 932) is tried unless refused, then the
 * default character.  UTF-8 goes through pl/utf.h.
 */
#include "pl/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/base.h"
#include "kernel/nls.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "winerror.h"

namespace {

pl::SysCall g_sys[] = {
    {"iconv_open", (void *)&::iconv_open, nullptr},
    {"iconv", (void *)&::iconv, nullptr},
    {"iconv_close", (void *)&::iconv_close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osIconvOpen ((iconv_t(*)(const char *, const char *))g_sys[0].current)
#define osIconv ((size_t(*)(iconv_t, char **, size_t *, char **, size_t *))g_sys[1].current)
#define osIconvClose ((int (*)(iconv_t))g_sys[2].current)

constexpr UINT kUtf8 = 65001;   /* CP_UTF8                                */
constexpr char16_t kDbcsDefault = 0x30FB; /* 932's Unicode default char   */

/* iconv's name of a Windows code page, or nullptr if unknown. */
const char *IconvName(UINT cp) {
  switch (cp) {
    case 1252: return "CP1252";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 437: return "CP437";
    case 850: return "CP850";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return nullptr;
  }
}

/* One code page's tables. */
struct Table {
  bool dbcs = false;                /* a double-byte code page            */
  BYTE trailLast = 0xFC;            /* highest trail byte (dbcs only)     */
  bool lead[256] = {};              /* lead bytes (dbcs only)             */
  char16_t single[256] = {};        /* decoding of each single byte       */
  std::vector<char16_t> pairs;      /* dbcs: lead<<8|trail -> UTF-16, 0 =
                                       undefined (65536 entries)          */
  std::vector<uint16_t> encode;     /* UTF-16 -> byte (<0x100) or lead<<8|
                                       trail; 0 = none (65536 entries)    */
};

/* Decodes `len` bytes with an open descriptor into one UTF-16 unit;
 * 0 when they do not decode to exactly one unit. */
char16_t IconvOne(iconv_t cd, const char *bytes, size_t len) {
  char in[2] = {bytes[0], len > 1 ? bytes[1] : '\0'};
  char outBuf[8];
  char *ip = in;
  char *op = outBuf;
  size_t inLeft = len;
  size_t outLeft = sizeof outBuf;
  size_t r = osIconv(cd, &ip, &inLeft, &op, &outLeft);
  osIconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (r == (size_t)-1 || inLeft != 0 || op - outBuf != 2) {
    return 0;
  }
  return static_cast<char16_t>(static_cast<unsigned char>(outBuf[0]) | (static_cast<unsigned char>(outBuf[1]) << 8));
}

void SetEncode(Table *t, char16_t u, uint16_t bytes) {
  if (u != 0 && t->encode[u] == 0) {
    t->encode[u] = bytes;
  }
}

/* Builds the table of a known code page; nullptr when iconv lacks it. */
std::unique_ptr<Table> BuildTable(UINT cp) {
  const char *name = IconvName(cp);
  if (!name) {
    return nullptr;
  }
  iconv_t cd = osIconvOpen("UTF-16LE", name);
  if (cd == (iconv_t)-1) {
    return nullptr;
  }
  auto t = std::make_unique<Table>();
  t->encode.assign(65536, 0);
  if (cp == 932) {
    t->dbcs = true;
    t->pairs.assign(65536, 0);
    for (int b = 0; b < 256; ++b) {
      t->lead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      char c = static_cast<char>(b);
      if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
        t->single[b] = b == 0 ? 0 : IconvOne(cd, &c, 1);
      } else if (b == 0x80) {
        t->single[b] = 0x0080;
      } else if (b == 0xA0) {
        t->single[b] = 0xF8F0;
      } else if (b >= 0xFD) {
        t->single[b] = static_cast<char16_t>(0xF8F1 + (b - 0xFD));
      }
      if (!t->lead[b]) {
        SetEncode(t.get(), t->single[b], static_cast<uint16_t>(b));
      }
    }
    /* Lead rows in the order Windows prefers when encoding. */
    std::vector<int> rows;
    for (int l = 0x81; l <= 0x9F; ++l) if (l != 0x87) rows.push_back(l);
    for (int l = 0xE0; l <= 0xEA; ++l) rows.push_back(l);
    rows.push_back(0x87);
    for (int l = 0xFA; l <= 0xFC; ++l) rows.push_back(l);
    for (int l = 0xEB; l <= 0xF9; ++l) rows.push_back(l);
    for (int l : rows) {
      for (int tr = 0x40; tr <= 0xFC; ++tr) {
        if (tr == 0x7F) {
          continue;
        }
        char pair[2] = {static_cast<char>(l), static_cast<char>(tr)};
        char16_t u = IconvOne(cd, pair, 2);
        uint16_t key = static_cast<uint16_t>(l << 8 | tr);
        t->pairs[key] = u;
        SetEncode(t.get(), u, key);
      }
    }
  } else if (cp == 936 || cp == 949 || cp == 950) {
    t->dbcs = true;
    t->trailLast = 0xFE;
    t->pairs.assign(65536, 0);
    for (int b = 0; b < 256; ++b) {
      t->lead[b] = b >= 0x81 && b <= 0xFE;
      if (t->lead[b]) continue;
      char c = static_cast<char>(b);
      char16_t u = b == 0 ? 0 : IconvOne(cd, &c, 1);
      t->single[b] = u ? u : static_cast<char16_t>(b);
      SetEncode(t.get(), t->single[b], static_cast<uint16_t>(b));
    }
    for (int l = 0x81; l <= 0xFE; ++l) {
      for (int tr = 0x40; tr <= 0xFE; ++tr) {
        if (tr == 0x7F) continue;
        char pair[2] = {static_cast<char>(l), static_cast<char>(tr)};
        char16_t u = IconvOne(cd, pair, 2);
        uint16_t key = static_cast<uint16_t>(l << 8 | tr);
        t->pairs[key] = u;
        SetEncode(t.get(), u, key);
      }
    }
  } else {
    for (int b = 0; b < 256; ++b) {
      char c = static_cast<char>(b);
      char16_t u = b == 0 ? 0 : IconvOne(cd, &c, 1);
      t->single[b] = u ? u : static_cast<char16_t>(b);
      SetEncode(t.get(), t->single[b], static_cast<uint16_t>(b));
    }
  }
  osIconvClose(cd);
  return t;
}

/* The table of a (resolved) code page, built on first use; nullptr for
 * UTF-8 and unknown pages.  Tables live until the process ends. */
const Table *GetTable(UINT cp) {
  static std::mutex lock;
  static std::map<UINT, std::unique_ptr<Table>> tables;
  std::lock_guard<std::mutex> lk(lock);
  auto it = tables.find(cp);
  if (it == tables.end()) {
    it = tables.emplace(cp, BuildTable(cp)).first;
  }
  return it->second.get();
}

/* Base letters of U+00C0..U+017F for the best fit ('.' = none). */
constexpr char kLatinBase[] =
    "AAAAAA.CEEEEIIIIDNOOOOO.OUUUUY..aaaaaa.ceeeeiiiidnooooo.ouuuuy.y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKkkLlLlLlLlLl"
    "NnNnNnnNnOoOoOo..RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof kLatinBase - 1 == 0x180 - 0xC0, "one base per character");

/* Windows-style best fit of a character without an exact form: its
 * encoded bytes, or 0 when there is none. */
uint16_t BestFit(UINT cp, const Table &t, char16_t u) {
  char16_t alt = pl::LatinBaseLetter(u);
  if (alt == 0 && u >= 0xFF01 && u <= 0xFF5E) {
    alt = static_cast<char16_t>(u - 0xFF01 + 0x21); /* full-width ASCII   */
  } else if (alt == 0 && cp == 932 && u == 0x00A5) {
    alt = u'\\';                                     /* yen sign          */
  } else if (alt == 0 && cp == 932 && u == 0x203E) {
    alt = u'~';                                      /* overline          */
  }
  return alt ? t.encode[alt] : 0;
}

void PutBytes(std::string *out, uint16_t bytes) {
  if (bytes > 0xFF) {
    out->push_back(static_cast<char>(bytes >> 8));
  }
  out->push_back(static_cast<char>(bytes & 0xFF));
}

/* Whether a UTF-8 decoding replaced nothing: every U+FFFD in the
 * output was spelled EF BF BD in the input. */
bool Utf8WasClean(std::string_view in, const std::u16string &out) {
  size_t spelled = 0;
  for (size_t p = in.find("\xEF\xBF\xBD"); p != std::string_view::npos; p = in.find("\xEF\xBF\xBD", p + 3)) {
    ++spelled;
  }
  size_t produced = 0;
  for (char16_t c : out) {
    produced += c == 0xFFFD;
  }
  return produced == spelled;
}

}  // namespace

namespace pl {

UINT ResolveCodePage(UINT cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP) {
    return Profile().ansiCodePage;
  }
  if (cp == CP_OEMCP) {
    return Profile().oemCodePage;
  }
  return cp;
}

char16_t LatinBaseLetter(char16_t c) {
  if (c < 0xC0 || c >= 0x180 || kLatinBase[c - 0xC0] == '.') {
    return 0;
  }
  return static_cast<char16_t>(kLatinBase[c - 0xC0]);
}

bool CodePageKnown(UINT cp) {
  cp = ResolveCodePage(cp);
  return cp == kUtf8 || GetTable(cp) != nullptr;
}

bool IsLeadByte(UINT cp, BYTE b) {
  cp = ResolveCodePage(cp);
  if (cp == kUtf8) {
    return false;
  }
  const Table *t = GetTable(cp);
  return t && t->lead[b];
}

bool DecodeText(UINT cp, std::string_view in, bool strict, std::u16string *out) {
  cp = ResolveCodePage(cp);
  out->clear();
  if (cp == kUtf8) {
    *out = Utf8ToUtf16(in);
    return !strict || Utf8WasClean(in, *out);
  }
  const Table *t = GetTable(cp);
  if (!t) {
    return false;
  }
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    BYTE b = static_cast<BYTE>(in[i]);
    if (!t->lead[b]) {
      if (t->single[b] == 0 && b != 0) {
        if (strict) return false;
        out->push_back(kDbcsDefault);
      } else {
        out->push_back(t->single[b]);
      }
      continue;
    }
    /* A lead byte: its trail must follow; a lead at the end, or one before
     * a byte that cannot trail, is undecodable and the next byte stands on
     * its own. */
    BYTE tr = i + 1 < in.size() ? static_cast<BYTE>(in[i + 1]) : 0;
    const bool trails = tr >= 0x40 && tr != 0x7F && tr <= t->trailLast;
    char16_t u = trails ? t->pairs[b << 8 | tr] : 0;
    if (u == 0) {
      if (strict) return false;
      out->push_back(kDbcsDefault);
      if (trails) {
        ++i; /* a well-formed but undefined pair is one character */
      }
      continue;
    }
    out->push_back(u);
    ++i;
  }
  return true;
}

bool EncodeText(UINT cp, std::u16string_view in, const EncodeOptions &opt, std::string *out, bool *usedDefault) {
  cp = ResolveCodePage(cp);
  out->clear();
  if (usedDefault) {
    *usedDefault = false;
  }
  if (cp == kUtf8) {
    if (opt.strict) {
      for (size_t i = 0; i < in.size(); ++i) {
        char16_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
          ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
          return false;
        }
      }
    }
    *out = Utf16ToUtf8(in);
    return true;
  }
  const Table *t = GetTable(cp);
  if (!t) {
    return false;
  }
  std::string_view def = opt.defaultChar.empty() ? std::string_view("?") : opt.defaultChar;
  out->reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    uint16_t bytes = c == 0 ? 0 : t->encode[c];
    if (c == 0) {
      out->push_back('\0');
      continue;
    }
    if (bytes == 0 && opt.bestFit) {
      bytes = BestFit(cp, *t, c);
    }
    if (bytes == 0) {
      /* A surrogate pair is one character and gets one replacement. */
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        ++i;
      }
      out->append(def);
      if (usedDefault) {
        *usedDefault = true;
      }
      continue;
    }
    PutBytes(out, bytes);
  }
  return true;
}

std::u16string AnsiToWide(std::string_view s, UINT cp) {
  std::u16string out;
  if (!DecodeText(cp, s, false, &out)) {
    /* An unknown code page: bytes as Latin-1, so nothing is lost. */
    out.clear();
    for (unsigned char c : s) {
      out.push_back(c);
    }
  }
  return out;
}

std::string WideToAnsi(std::u16string_view s, UINT cp) {
  std::string out;
  if (!EncodeText(cp, s, EncodeOptions{}, &out, nullptr)) {
    out.clear();
    for (char16_t c : s) {
      out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
  }
  return out;
}

}  // namespace pl

/* ---- Public interface ------------------------------------------------- */

UINT WINAPI GetACP(void) { return pl::Profile().ansiCodePage; }

UINT WINAPI GetOEMCP(void) { return pl::Profile().oemCodePage; }

BOOL WINAPI IsValidCodePage(UINT CodePage) {
  /* The symbolic values are not code pages of their own here. */
  if (CodePage == CP_ACP || CodePage == CP_OEMCP || CodePage == CP_THREAD_ACP) {
    return FALSE;
  }
  return pl::CodePageKnown(CodePage) ? TRUE : FALSE;
}

BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo) {
  UINT cp = pl::ResolveCodePage(CodePage);
  if (!lpCPInfo || !pl::CodePageKnown(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpCPInfo = CPINFO{};
  lpCPInfo->DefaultChar[0] = '?';
  if (cp == kUtf8) {
    lpCPInfo->MaxCharSize = 4;
    return TRUE;
  }
  const Table *t = GetTable(cp);
  lpCPInfo->MaxCharSize = t->dbcs ? 2 : 1;
  /* Lead-byte ranges as (first, last) pairs. */
  size_t k = 0;
  for (int b = 0; b < 256 && k + 1 < MAX_LEADBYTES; ++b) {
    if (t->lead[b] && (b == 0 || !t->lead[b - 1])) {
      int e = b;
      while (e + 1 < 256 && t->lead[e + 1]) ++e;
      lpCPInfo->LeadByte[k++] = static_cast<BYTE>(b);
      lpCPInfo->LeadByte[k++] = static_cast<BYTE>(e);
    }
  }
  return TRUE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  return pl::IsLeadByte(CodePage, TestChar) ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar) { return pl::IsLeadByte(CP_ACP, TestChar) ? TRUE : FALSE; }

namespace {

/* Copies a result into a caller's buffer by the size-query protocol:
 * room 0 answers the size; too little room fills what fits and fails with
 * ERROR_INSUFFICIENT_BUFFER. */
template <typename C>
int DeliverUnits(const C *data, size_t n, C *buf, int room) {
  if (n > 0x7FFFFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (room == 0) {
    return static_cast<int>(n);
  }
  if (n > static_cast<size_t>(room)) {
    for (int i = 0; i < room; ++i) {
      buf[i] = data[i];
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < n; ++i) {
    buf[i] = data[i];
  }
  return static_cast<int>(n);
}

/* The range [src, src + n) overlaps [dst, dst + m). */
bool Overlaps(const void *src, size_t n, const void *dst, size_t m) {
  auto s = reinterpret_cast<uintptr_t>(src);
  auto d = reinterpret_cast<uintptr_t>(dst);
  return n && m && s < d + m && d < s + n;
}

}  // namespace

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = pl::ResolveCodePage(CodePage);
  if (!pl::CodePageKnown(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((dwFlags & ~known) || (cp == kUtf8 && (dwFlags & ~MB_ERR_INVALID_CHARS)) ||
      ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n = cbMultiByte < 0 ? std::char_traits<char>::length(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  if (Overlaps(lpMultiByteStr, n, lpWideCharStr, static_cast<size_t>(cchWideChar) * sizeof(WCHAR))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  /* Plain ASCII reads the same in every code page known here: widened
   * where it lies, with DeliverUnits' size protocol (a short buffer gets
   * what fits). */
  if (n <= 0x7FFFFFFF &&
      std::all_of(lpMultiByteStr, lpMultiByteStr + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (cchWideChar == 0) {
      return static_cast<int>(n);
    }
    const size_t fit = std::min(n, static_cast<size_t>(cchWideChar));
    for (size_t i = 0; i < fit; ++i) {
      lpWideCharStr[i] = static_cast<WCHAR>(static_cast<unsigned char>(lpMultiByteStr[i]));
    }
    if (fit < n) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    return static_cast<int>(n);
  }
  std::u16string out;
  if (!pl::DecodeText(cp, std::string_view(lpMultiByteStr, n), (dwFlags & MB_ERR_INVALID_CHARS) != 0, &out)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return DeliverUnits(out.data(), out.size(), lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = pl::ResolveCodePage(CodePage);
  if (!pl::CodePageKnown(cp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (cp == kUtf8) {
    if (lpDefaultChar || lpUsedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (dwFlags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if (dwFlags & ~(WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n = cchWideChar < 0 ? pl::U16Len(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  if (Overlaps(lpWideCharStr, n * sizeof(WCHAR), lpMultiByteStr, static_cast<size_t>(cbMultiByte))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  pl::EncodeOptions opt;
  opt.bestFit = (dwFlags & WC_NO_BEST_FIT_CHARS) == 0;
  opt.strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
  if (lpDefaultChar && *lpDefaultChar) {
    /* One character: two bytes when the first is a lead byte. */
    size_t len = pl::IsLeadByte(cp, static_cast<BYTE>(lpDefaultChar[0])) && lpDefaultChar[1] ? 2 : 1;
    opt.defaultChar = std::string_view(lpDefaultChar, len);
  }
  std::string out;
  bool used = false;
  if (!pl::EncodeText(cp, std::u16string_view(lpWideCharStr, n), opt, &out, &used)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (lpUsedDefaultChar) {
    *lpUsedDefaultChar = used ? TRUE : FALSE;
  }
  return DeliverUnits(out.data(), out.size(), lpMultiByteStr, cbMultiByte);
}
