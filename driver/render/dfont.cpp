/*
 * dfont.cpp - the device fonts of the model description (dfont.h): the
 * bounded reader over a kind-11 node's metric block, the parts of a
 * DeviceFontRecord, the choice of the fonts a PDEV offers, and the
 * Shift-JIS glyph set rebuilt from the resource file.
 *
 * Every byte of a metric block or of the glyph-set resource is read
 * through Bytes below, which answers 0 for a read at or past the end and
 * remembers that it happened.  The IFIMETRICS is built as a structure
 * field by field from those reads and copied into the record whole.
 */
#include "dfont.h"

#include <string.h>

#include <algorithm>

#include "ddd_query.h"
#include "kernel32.h"
#include "pdev.h"
#include "pl/le.h"
#include "resfile.h"
#include "user32.h"

namespace pdrv {

namespace {

// Turns the metric blocks of the model description into device font records that a PDEV numbers
// from 1, and supplies their glyph sets. For each node kept, dfont_BuildTables has
// dfont_BuildRecord size the parts in a first pass, allocate them as one piece, fill them in a
// second and open a reader on the record's own copy of the block. Width lookups then go through
// that reader. The Shift-JIS glyph set is shared state, loaded on first demand and kept until it
// is dropped.
constexpr UINT kWesternCodePage = 1252;    /* the single-byte conversions  */
constexpr DWORD kDefaultWidthOfZero = 81;  /* default width when stored 0  */
constexpr FWORD kUnitsPerEm = 1000;        /* fwdUnitsPerEm                */
constexpr WORD kRegularWeight = 400;       /* a weight of 0 or above 1000  */
constexpr BYTE kShiftJis = 0x80;           /* SHIFTJIS_CHARSET             */
constexpr FLONG kInfoBase = FM_INFO_RIGHTHANDED | FM_INFO_NOT_CONTIGUOUS | FM_INFO_ARB_XFORMS;
static_assert(kInfoBase == 0x82010, "flInfo of every device font");
// The offsets count from the FONTSIM, which is 12 bytes, and each FONTDIFF is 20: 12, then 12 + 20
// = 32, then 32 + 20 = 52. dfont_BuildIfiMetrics both stores these numbers and copies the three
// parts to them.
constexpr PTRDIFF kSimBold = 12, kSimItalic = 32, kSimBoldItalic = 52; /* FONTDIFFs from the FONTSIM */
static_assert(kSimBold == sizeof(FONTSIM) && kSimItalic == kSimBold + PTRDIFF(sizeof(FONTDIFF)) &&
                  kSimBoldItalic == kSimItalic + PTRDIFF(sizeof(FONTDIFF)),
              "font simulation offsets");

/* Bounded little-endian reads over bytes; `ok` clears on any read past
 * the end (which answers 0). */
struct Bytes {
  const BYTE *p;
  DWORD n;
  bool ok = true;
  bool Has(DWORD at, DWORD size) {
    // The size is compared with what remains instead of adding it to the offset, because at + size
    // could wrap: 0xFFFFFFFF + 2 is 1 in 32 bits and would pass a plain comparison with n.
    if (p && at <= n && size <= n - at) return true;
    ok = false;
    return false;
  }
  DWORD U8(DWORD at) { return Has(at, 1) ? p[at] : 0; }
  DWORD U16(DWORD at) { return Has(at, 2) ? pl_get16(p + at) : 0; }
  DWORD U32(DWORD at) { return Has(at, 4) ? pl_get32(p + at) : 0; }
  SHORT I16(DWORD at) { return SHORT(U16(at)); }
  /* The NUL-terminated text at `at`: its length before the NUL or the
   * end (`ended` false when the end came first). */
  DWORD Text(DWORD at, bool *ended) {
    *ended = false;
    if (!Has(at, 1)) return 0;
    const void *z = memchr(p + at, 0, n - at);
    if (!z) {
      // A text without a terminator still yields its bytes up to the end, but counts as a read
      // past it.
      ok = false;
      return n - at;
    }
    *ended = true;
    return DWORD(static_cast<const BYTE *>(z) - (p + at));
  }
};

/* The block's fields: a whole block, offsets from its start; stored
 * offsets count from M. */
struct Block {
  Bytes b;
  DWORD At(DWORD field) { return b.U32(field); }              /* a stored offset          */
  // Saturates instead of wrapping, so that an absurd stored offset stays far beyond the block and
  // the next bounded read answers 0, where a wrapped sum would land on unrelated fields near the
  // start.
  DWORD FromM(DWORD offset) { return offset > 0xFFFFFFFFu - kDfmM ? 0xFFFFFFFFu : offset + kDfmM; }
  DWORD Field8(DWORD field) { return b.U8(field); }
  DWORD Field16(DWORD field) { return b.U16(field); }
};

// The Windows character sets for Shift-JIS, Hangul, GB2312 and Big5, whose full-width characters
// take two bytes.
bool IsDoubleByteSet(DWORD set) { return set == 128 || set == 129 || set == 134 || set == 136; }

/* One byte in a code page as UTF-16 (0 when it does not convert). */
WCHAR ByteToWide(UINT cp, BYTE c) {
  WCHAR w = 0;
  const char ch = char(c);
  return MultiByteToWideChar(cp, 0, &ch, 1, &w, 1) == 1 ? w : 0;
}

/* A name of the block as UTF-16, at most kDfontNameMax units. */
DWORD ReadName(Bytes &b, DWORD at, WCHAR out[kDfontNameMax + 1]) {
  bool ended;
  const DWORD bytes = b.Text(at, &ended);
  out[0] = 0;
  if (!bytes) return 0;
  WCHAR wide[2 * kDfontNameMax + 2];
  // A character takes at most two bytes in these code pages, so twice the limit in bytes is enough
  // to fill the name. When each byte is a character of its own, up to twice the limit in units
  // comes back, which is why the buffer is that large and the count is cut afterwards.
  const int take = int(std::min<DWORD>(bytes, 2 * kDfontNameMax));
  int n = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char *>(b.p + at), take, wide, 2 * kDfontNameMax);
  if (n < 0) n = 0;
  n = std::min(n, kDfontNameMax);
  memcpy(out, wide, size_t(n) * sizeof(WCHAR));
  out[n] = 0;
  return DWORD(n);
}

// Bytes a name takes with its terminator, rounded up to a multiple of 4. A length of 4 needs 10
// bytes and gives (8 + 5) & ~3 = 12; a length of 5 needs exactly 12 and also gives 12.
DWORD NameBytes(DWORD length) { return (2 * length + 5) & ~3u; }

/* The code page of a character set for the kerning pairs (1 and 2 count
 * as 0). */
UINT KerningCodePage(DWORD set) {
  if (set == 1 || set == 2) set = 0;
  CHARSETINFO info{};
  // With TCI_SRCCHARSET the function takes the character set's value in the pointer argument
  // itself, not an address, hence the cast.
  if (TranslateCharsetInfo(reinterpret_cast<DWORD *>(UINT_PTR(set)), &info, TCI_SRCCHARSET)) return info.ciACP;
  return kWesternCodePage;
}

}  // namespace

/* ---- the reader ---- */

int dfont_OpenMetrics(const BYTE *block, DeviceFontMetricsReader *reader, DWORD length) {
  if (!block || !reader) return -1;
  *reader = DeviceFontMetricsReader{};
  // The block is borrowed, not copied, and must outlive the reader.
  reader->block = block;
  reader->length = length;
  Bytes b{block, length};
  // This block starts at M, not at the start of the metric block, so the field constants are
  // lowered by kDfmM while stored offsets can be used as they are.
  auto f = [](DWORD field) { return field - kDfmM; };
  reader->fixedPitch = b.U8(f(kDfmPitch)) & 1;
  reader->averageWidth = WORD(b.U16(f(kDfmAvgWidth)));
  reader->first = BYTE(b.U8(f(kDfmFirst)));
  reader->last = BYTE(b.U8(f(kDfmLast)));
  reader->faceName = b.U32(f(kDfmFaceOffset));
  bool ended;
  const DWORD faceLength = b.Text(reader->faceName, &ended);
  // The family name begins right behind the terminator of the face name; no offset of its own is
  // read for it.
  reader->familyName = reader->faceName + faceLength + 1;
  /* The font code: hexadecimal digits, any other character -1. */
  const DWORD codeAt = b.U32(f(kDfmCode));
  // Text has bounded the length, so the digits below can be read straight from the block.
  const DWORD codeLength = b.Text(codeAt, &ended);
  UINT32 code = 0; /* the low 32 bits of a longer code */
  bool digits = true;
  for (DWORD i = 0; i < codeLength && digits; ++i) {
    const BYTE c = block[codeAt + i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) digits = false;
    else code = (code << 4) | UINT32(d);
  }
  // "1A2" gives 0x1A2 = 418, "12G" gives -1 and an empty text gives 0. The record's own fontCode
  // is parsed differently, see dfont_BuildRecord.
  reader->fontCode = digits ? INT32(code) : -1;
  const DWORD metrics = b.U32(f(kDfmExtMetrics)) & 0xFFFF;
  reader->defaultWidth = INT32(metrics ? metrics : kDefaultWidthOfZero);
  reader->widthDelta = INT32(b.U16(f(kDfmWidthBase))) - reader->defaultWidth;
  reader->directTable = b.U32(f(kDfmWidthTable));
  reader->tableBase = 0;
  reader->extension = b.U32(f(kDfmExtension));
  if (reader->extension) {
    const DWORD e = reader->extension;
    // The limit keeps e + 14 from wrapping. A zero in any of the three offsets means that table is
    // absent, and its count then stays 0.
    reader->r1 = e <= 0xFFFFFFF0u ? b.U16(e + 6) : 0;
    reader->r2 = e <= 0xFFFFFFF0u ? b.U16(e + 10) : 0;
    reader->pairs = e <= 0xFFFFFFF0u ? b.U16(e + 14) : 0;
    if (reader->r1) reader->r1Count = WORD(b.U16(reader->r1));
    if (reader->r2) reader->r2Count = WORD(b.U16(reader->r2 + 4));
    if (reader->pairs) reader->pairCount = WORD(b.U16(reader->pairs));
  }
  // The return value reports bad arguments only; a block that ended too early shows here, so
  // callers have to look at valid as well.
  reader->valid = b.ok;
  return 0;
}

// An offset outside the block answers 0, the same as a stored 0. The difference shows only in
// valid, which this function clears and does not set again, so one bad lookup marks the reader for
// good.
WORD dfont_ReadU16(DeviceFontMetricsReader *reader, DWORD offset) {
  if (!reader) return 0;
  Bytes b{reader->block, reader->length};
  const DWORD at = reader->tableBase + offset;
  // A sum smaller than one of its terms has wrapped, and is treated as a read past the end.
  const WORD v = at < reader->tableBase ? (b.ok = false, 0) : WORD(b.U16(at));
  if (!b.ok) reader->valid = FALSE;
  return v;
}

// Looks a code up in the direct table, then the sorted pairs, then the ranges with one width, then
// the ranges with a width array; the first hit wins and -1 means no width was found. A code inside
// first..last is settled by the direct table alone and does not fall through to the extension.
INT32 dfont_GetGlyphWidth(DeviceFontMetricsReader *reader, WORD code) {
  if (!reader || !reader->block) return -1;
  // Saturating addition: an overflowing offset becomes 0xFFFFFFFF and stays there through further
  // additions, so the read fails cleanly.
  auto at = [](DWORD base, UINT64 plus) { return plus > 0xFFFFFFFFull - base ? 0xFFFFFFFFu : DWORD(base + plus); };
  if (code >= reader->first && code <= reader->last) {
    if (!reader->directTable) return -1;
    // One word per code counted from the first: with first = 32, code 65 is read 66 bytes into the
    // table.
    return dfont_ReadU16(reader, at(reader->directTable, 2ull * (code - reader->first)));
  }
  if (!reader->extension) return -1;
  /* The pair table, sorted by code. */
  if (reader->pairs) {
    // Signed bounds, so that an empty table gives hi = -1 and the loop does not run.
    int lo = 0, hi = int(reader->pairCount) - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      // A two-byte count comes first, then records of four bytes: the code and its width.
      const DWORD rec = at(reader->pairs, 2 + 4ull * DWORD(mid));
      const WORD c = dfont_ReadU16(reader, rec);
      if (c == code) return dfont_ReadU16(reader, at(rec, 2));
      if (c < code) lo = mid + 1;
      else hi = mid - 1;
    }
  }
  // Records of six bytes behind a two-byte count: first code, last code and the one width that the
  // whole range shares.
  for (DWORD i = 0; reader->r1 && i < reader->r1Count; ++i) {
    const DWORD rec = at(reader->r1, 2 + 6ull * i);
    if (code >= dfont_ReadU16(reader, rec) && code <= dfont_ReadU16(reader, at(rec, 2)))
      return dfont_ReadU16(reader, at(rec, 4));
  }
  for (DWORD i = 0; reader->r2 && i < reader->r2Count; ++i) {
    const DWORD rec = at(reader->r2, 6 + 8ull * i);
    const WORD first = dfont_ReadU16(reader, rec);
    if (code < first || code > dfont_ReadU16(reader, at(rec, 2))) continue;
    // The record holds the 32-bit offset of its width array as two words, low half first. The
    // array has one word per code, so first + 3 is read 6 bytes into it.
    const DWORD array = DWORD(dfont_ReadU16(reader, at(rec, 4))) | DWORD(dfont_ReadU16(reader, at(rec, 6))) << 16;
    return dfont_ReadU16(reader, at(array, 2ull * (code - first)));
  }
  return -1;
}

/* ---- record parts ---- */

void dfont_FillWidths(WORD widths[256], const BYTE *block, DWORD length) {
  Block k{{block, length}};
  const DWORD table = k.At(kDfmWidthTable);
  if (!table) {
    DWORD w = k.Field16(kDfmMaxWidth);
    // Without a table each byte gets the maximum width; in a double-byte set that is the width of
    // a full-width character, and a single byte takes half of it, 500 for 1000.
    if (IsDoubleByteSet(k.Field8(kDfmCharSet))) w /= 2;
    for (int i = 0; i < 256; ++i) widths[i] = WORD(w);
    return;
  }
  const DWORD at = k.FromM(table);
  auto entry = [&](DWORD i) -> WORD {
    const DWORD w = at <= 0xFFFFFFFFu - 2 * i ? k.b.U16(at + 2 * i) : 0;
    // A stored width with its top bit set counts as 0.
    return (w & 0x8000) ? 0 : WORD(w);
  };
  const DWORD first = k.Field8(kDfmFirst), last = k.Field8(kDfmLast);
  // The default character is stored relative to the first one, so it indexes the table directly:
  // with first = 32, a stored 14 is character 46.
  const WORD fallback = entry(k.Field8(kDfmDefault));
  for (int i = 0; i < 256; ++i) widths[i] = fallback;
  // The range overwrites the fallback. A DWORD counter is needed, as a BYTE could not pass a last
  // character of 255; if first is above last, the fallback stays everywhere.
  for (DWORD c = first; c <= last; ++c) widths[c] = entry(c - first);
}

// Returns the bytes needed, including one closing zero pair, and writes only when a destination is
// given. Call it with null first to size the buffer: 3 pairs need room for 4 records. Without
// pairs it returns 0 and writes no closing record either.
DWORD dfont_GetKerningPairs(FD_KERNINGPAIR *destination, const BYTE *block, DWORD length, DWORD *count) {
  Block k{{block, length}};
  if (count) *count = 0;
  const DWORD table = k.At(kDfmKerning);
  if (!table) return 0;
  const DWORD at = k.FromM(table);
  DWORD pairs = k.b.U16(at);
  /* As many pairs as the block holds. */
  const DWORD room = k.b.ok && length - at >= 2 ? (length - at - 2) / 4 : 0;
  // The stated count is cut to what fits: with 10 bytes left from the table's start, 2 hold the
  // count and (10 - 2) / 4 = 2 pairs remain.
  pairs = std::min(pairs, room);
  if (count) *count = pairs;
  if (!pairs) return 0;
  if (destination) {
    const UINT cp = KerningCodePage(k.Field8(kDfmCharSet));
    for (DWORD i = 0; i < pairs; ++i) {
      const DWORD rec = at + 2 + 4 * i;
      FD_KERNINGPAIR kp;
      kp.wcFirst = ByteToWide(cp, BYTE(k.b.U8(rec)));
      kp.wcSecond = ByteToWide(cp, BYTE(k.b.U8(rec + 1)));
      kp.fwdKern = k.b.I16(rec + 2);
      memcpy(destination + i, &kp, sizeof kp);
    }
    const FD_KERNINGPAIR end{};
    memcpy(destination + pairs, &end, sizeof end);
  }
  return DWORD(sizeof(FD_KERNINGPAIR)) * (pairs + 1);
}

// Returns the total size, and with a null destination does nothing more, so widths may matter only
// in the filling pass. The layout is IFIMETRICS, face name, family name, FONTSIM and three
// FONTDIFFs; all offsets stored in it count from its start.
DWORD dfont_BuildIfiMetrics(BYTE *destination, const WORD widths[256], const BYTE *block, DWORD length) {
  Block k{{block, length}};
  WCHAR face[kDfontNameMax + 1], family[kDfontNameMax + 1];
  const DWORD faceAt = k.FromM(k.At(kDfmFaceOffset));
  bool ended;
  const DWORD faceLength = ReadName(k.b, faceAt, face);
  const DWORD faceBytes = k.b.Text(faceAt, &ended);
  // The step to the family name uses the face name's length in bytes, as the length in UTF-16
  // units is smaller for double-byte names. An unterminated face name leaves the family name
  // empty.
  const DWORD familyLength = ended ? ReadName(k.b, faceAt + faceBytes + 1, family) : (family[0] = 0, 0);
  const DWORD familyAt = DWORD(sizeof(IFIMETRICS)) + NameBytes(faceLength);
  const DWORD simAt = familyAt + NameBytes(familyLength);
  const DWORD total = simAt + DWORD(sizeof(FONTSIM) + 3 * sizeof(FONTDIFF));
  if (!destination) return total;

  /* The extended text metrics, 0 where the block ends. */
  const DWORD etmAt = k.FromM(k.At(kDfmExtMetrics));
  auto etm = [&](int field) { return etmAt <= 0xFFFFFFFFu - 52 ? k.b.I16(etmAt + 2 * DWORD(field)) : SHORT(0); };
  const DWORD set = k.Field8(kDfmCharSet), pitch = k.Field8(kDfmPitch);
  const DWORD first = k.Field8(kDfmFirst), last = k.Field8(kDfmLast);
  const FWORD ascent = FWORD(k.Field16(kDfmAscent)), intLeading = FWORD(k.Field16(kDfmIntLeading));
  const FWORD extLeading = FWORD(k.Field16(kDfmExtLeading));

  IFIMETRICS m{};
  m.cjThis = total;
  m.dpwszFaceName = PTRDIFF(sizeof(IFIMETRICS));
  m.dpwszFamilyName = PTRDIFF(familyAt);
  // Both offsets point at the terminator of the family name, so the style and unique names read as
  // empty strings without taking space.
  m.dpwszStyleName = m.dpwszUniqueName = PTRDIFF(familyAt + 2 * familyLength);
  m.dpFontSim = PTRDIFF(simAt);
  m.jWinCharSet = BYTE(set);
  // In the block a zero low nibble means fixed pitch, so it is translated into the FIXED_PITCH or
  // VARIABLE_PITCH value instead of being copied.
  const bool fixedNibble = (pitch & 0x0F) == 0;
  m.jWinPitchAndFamily = BYTE((pitch & 0xF0) | (fixedNibble ? FIXED_PITCH : VARIABLE_PITCH));
  const DWORD weight = k.Field16(kDfmWeight);
  m.usWinWeight = USHORT(weight == 0 || weight > 1000 ? kRegularWeight : weight);
  m.flInfo = kInfoBase;
  if (fixedNibble)
    m.flInfo |= FM_INFO_OPTICALLY_FIXED_PITCH | (IsDoubleByteSet(set) ? FM_INFO_DBCS_FIXED_PITCH : FM_INFO_CONSTANT_WIDTH);
  if (k.Field8(kDfmUnderline)) m.fsSelection |= FM_SEL_UNDERSCORE;
  if (k.Field8(kDfmStrikeOut)) m.fsSelection |= FM_SEL_STRIKEOUT;
  m.fsType = FM_NO_EMBEDDING;
  m.fwdUnitsPerEm = kUnitsPerEm;
  m.fwdLowestPPEm = etm(kEtmMinScale);
  m.fwdWinAscender = m.fwdMacAscender = m.fwdTypoAscender = ascent;
  // The cell is the em plus the internal leading, and what the ascent leaves of it is the descent:
  // ascent 850 and leading 50 give 1000 - 850 + 50 = 200. The Windows field takes it positive, the
  // Mac and typographic fields negative.
  const FWORD descent = FWORD(kUnitsPerEm - ascent + intLeading);
  m.fwdWinDescender = descent;
  m.fwdMacDescender = m.fwdTypoDescender = FWORD(-descent);
  // Internal leading eats into the external one, never below 0: 30 external and 50 internal give
  // no gap.
  m.fwdMacLineGap = m.fwdTypoLineGap = FWORD(std::max(0, extLeading - intLeading));
  FWORD average = FWORD(k.Field16(kDfmAvgWidth));
  const FWORD maximum = FWORD(k.Field16(kDfmMaxWidth));
  if (average == 0) {
    const INT32 n = INT32(last) - INT32(first) + 1;
    if (n <= 0 || last < first) {
      average = maximum;
    } else {
      UINT64 sum = 0;
      for (DWORD c = first; c <= last; ++c) sum += widths[c];
      // Rounded to nearest by adding half the count: three widths that sum to 1502 give (1502 + 1)
      // / 3 = 501.
      average = FWORD((sum + UINT64(n) / 2) / UINT64(n));
    }
  }
  m.fwdAveCharWidth = average;
  m.fwdMaxCharInc = std::max(maximum, average);
  m.fwdCapHeight = etm(kEtmCapHeight);
  m.fwdXHeight = etm(kEtmXHeight);
  m.fwdSubscriptYSize = etm(kEtmSubSize);
  m.fwdSubscriptYOffset = etm(kEtmSubscript);
  m.fwdSuperscriptYSize = etm(kEtmSuperSize);
  m.fwdSuperscriptYOffset = etm(kEtmSuperscript);
  const FWORD underline = etm(kEtmUnderlineWidth);
  m.fwdUnderscoreSize = underline;
  m.fwdUnderscorePosition = FWORD(-(underline / 2));
  m.fwdStrikeoutSize = etm(kEtmStrikeOutWidth);
  const SHORT lowerAscent = etm(kEtmLowerAscent);
  // Integer division on either side of the limit: 880 gives 440, 881 gives 220.
  m.fwdStrikeoutPosition = FWORD(lowerAscent > 880 ? lowerAscent / 4 : lowerAscent / 2);
  m.chFirstChar = BYTE(first);
  m.chLastChar = BYTE(last);
  m.chDefaultChar = BYTE(k.Field8(kDfmDefault) + first);
  m.chBreakChar = BYTE(k.Field8(kDfmBreak) + first);
  if (set == kShiftJis) {
    // Replaces the values derived above, so it must come after them. In Shift-JIS 0xA5 is the
    // half-width katakana middle dot, U+FF65.
    m.chDefaultChar = 0xA5;
    m.wcDefaultChar = 0xFF65;
    m.chBreakChar = 0x20;
    m.wcBreakChar = 0x20;
    m.wcFirstChar = 0;
    m.wcLastChar = 0xFFE5;
  } else {
    m.wcDefaultChar = ByteToWide(kWesternCodePage, m.chDefaultChar);
    m.wcBreakChar = ByteToWide(kWesternCodePage, m.chBreakChar);
    // The limits are those of the whole code page, not of the font's own range. Byte 0 makes the
    // lowest 0.
    WCHAR lo = 0xFFFF, hi = 0;
    for (int c = 0; c < 256; ++c) {
      const WCHAR w = ByteToWide(kWesternCodePage, BYTE(c));
      lo = std::min(lo, w), hi = std::max(hi, w);
    }
    m.wcFirstChar = lo;
    m.wcLastChar = hi;
  }
  m.ptlBaseline = POINTL{1, 0};
  m.ptlAspect = POINTL{LONG(k.Field16(kDfmHorzRes)), LONG(k.Field16(kDfmVertRes))};
  m.lItalicAngle = etm(kEtmSlant);
  m.ptlCaret = m.lItalicAngle == 0 ? POINTL{0, 1} : POINTL{1, 2};
  m.rclFontBox = RECTL{0, m.fwdTypoAscender, m.fwdMaxCharInc, m.fwdTypoDescender};
  memcpy(m.achVendId, "Unkn", 4);
  DWORD kerning = 0;
  dfont_GetKerningPairs(nullptr, block, length, &kerning);
  m.cKerningPairs = kerning;
  // The high nibble is the Windows font family: 1 roman, 2 swiss, 3 modern, 4 script, 5
  // decorative. Modern sets its own proportion, which the fixed-pitch rule below leaves alone.
  switch (pitch >> 4) {
    case 0: case 1: m.panose.bFamilyType = 0, m.panose.bSerifStyle = 0; break;
    case 2: m.panose.bFamilyType = 0, m.panose.bSerifStyle = 11; break;
    case 3: m.panose.bFamilyType = 0, m.panose.bSerifStyle = 0, m.panose.bProportion = 3; break;
    case 4: m.panose.bFamilyType = 3, m.panose.bSerifStyle = 0; break;
    case 5: m.panose.bFamilyType = 4, m.panose.bSerifStyle = 0; break;
    default: m.panose.bFamilyType = 1, m.panose.bSerifStyle = 1; break;
  }
  // Weight 400 gives 5 and 700 gives 8.
  m.panose.bWeight = BYTE(m.usWinWeight / 100 + 1);
  if ((m.jWinPitchAndFamily & 1) && (pitch >> 4) != 3) m.panose.bProportion = 9;

  /* The simulations. */
  FONTSIM sim{kSimBold, kSimItalic, kSimBoldItalic};
  FONTDIFF base{};
  base.bWeight = m.panose.bWeight;
  base.usWinWeight = m.usWinWeight;
  base.fsSelection = m.fsSelection;
  base.fwdAveCharWidth = m.fwdAveCharWidth;
  base.fwdMaxCharInc = m.fwdMaxCharInc;
  base.ptlCaret = m.ptlCaret;
  // The base must be complete before it is copied. Bold turns a weight of 400 into 700 and widens
  // characters by one unit; the combined style starts from bold, so it keeps both and only adds
  // the italic bit and caret.
  FONTDIFF bold = base, italic = base;
  bold.bWeight = BYTE(bold.bWeight + 1);
  bold.usWinWeight = USHORT(bold.usWinWeight + 300);
  bold.fsSelection |= FM_SEL_BOLD;
  bold.fwdAveCharWidth = FWORD(bold.fwdAveCharWidth + 1);
  bold.fwdMaxCharInc = FWORD(bold.fwdMaxCharInc + 1);
  italic.fsSelection |= FM_SEL_ITALIC;
  italic.ptlCaret = POINTL{1, 3};
  FONTDIFF both = bold;
  both.fsSelection |= FM_SEL_ITALIC;
  both.ptlCaret = italic.ptlCaret;

  // The alignment bytes behind the names are not written; dfont_BuildRecord passes zeroed memory,
  // so they are 0 there.
  memcpy(destination, &m, sizeof m);
  memcpy(destination + sizeof m, face, 2 * (faceLength + 1));
  memcpy(destination + familyAt, family, 2 * (familyLength + 1));
  memcpy(destination + simAt, &sim, sizeof sim);
  memcpy(destination + simAt + kSimBold, &bold, sizeof bold);
  memcpy(destination + simAt + kSimItalic, &italic, sizeof italic);
  memcpy(destination + simAt + kSimBoldItalic, &both, sizeof both);
  return total;
}

IFIMETRICS *dfont_Ifi(DeviceFontRecord *record) {
  return record ? reinterpret_cast<IFIMETRICS *>(reinterpret_cast<BYTE *>(record) + record->ifiOffset) : nullptr;
}

// Builds header, metrics, kerning pairs and a copy of the block in one allocation, so a single
// HeapFree releases the record. Returns null on missing input, a total above 0x7FFFFFFF, no memory
// or passes that disagree in size.
DeviceFontRecord *dfont_BuildRecord(HANDLE heap, const BYTE *block, DWORD length) {
  if (!heap || !block || !length) return nullptr;
  WORD widths[256];
  dfont_FillWidths(widths, block, length);
  DWORD kerningCount = 0;
  const DWORD kerningBytes = dfont_GetKerningPairs(nullptr, block, length, &kerningCount);
  const DWORD ifiOffset = (DWORD(sizeof(DeviceFontRecord)) + 7) & ~7u;
  const DWORD ifiBytes = dfont_BuildIfiMetrics(nullptr, widths, block, length);
  const UINT64 total = UINT64(ifiOffset) + ifiBytes + kerningBytes + length;
  if (total > 0x7FFFFFFF) return nullptr;
  auto *r = static_cast<DeviceFontRecord *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, SIZE_T(total)));
  if (!r) return nullptr;
  BYTE *base = reinterpret_cast<BYTE *>(r);
  r->version = kDfontRecordVersion;
  r->totalSize = DWORD(total);
  r->ifiOffset = ifiOffset;
  r->kerningCount = kerningCount;
  r->kerningOffset = kerningBytes ? ifiOffset + ifiBytes : 0;
  r->blockLength = length;
  r->blockOffset = ifiOffset + ifiBytes + kerningBytes;
  /* The font code: strtoul base 16 of the code text. */
  Block k{{block, length}};
  const DWORD codeAt = k.FromM(k.At(kDfmCode));
  bool ended;
  const DWORD codeLength = k.b.Text(codeAt, &ended);
  char code[16] = {};
  // At most 15 characters are taken, and the zeroed array supplies the terminator. An empty text
  // copies nothing.
  memcpy(code, block + (codeLength ? codeAt : 0), std::min<DWORD>(codeLength, sizeof code - 1));
  // strtoul stops at the first character that is no digit, so "12G" gives 0x12 = 18 here while the
  // reader's fontCode is -1.
  r->fontCode = DWORD(strtoul(code, nullptr, 16));
  const DWORD etmAt = k.FromM(k.At(kDfmExtMetrics));
  for (int i = 0; i < kEtmFields; ++i) r->extMetrics[i] = etmAt <= 0xFFFFFFFFu - 52 ? k.b.I16(etmAt + 2 * DWORD(i)) : 0;
  memcpy(r->widths, widths, sizeof widths);
  DWORD filled = ifiOffset + dfont_BuildIfiMetrics(base + ifiOffset, widths, block, length);
  if (kerningBytes)
    filled += dfont_GetKerningPairs(reinterpret_cast<FD_KERNINGPAIR *>(base + r->kerningOffset), block, length, nullptr);
  memcpy(base + r->blockOffset, block, length);
  filled += length;
  const DWORD skip = std::min(length, kDfmM);
  // The reader is opened on the record's copy, since the caller's block belongs to a node that is
  // freed afterwards. A block shorter than kDfmM leaves it a length of 0 and thus invalid; the
  // record is still returned, with readerValid 0.
  dfont_OpenMetrics(base + r->blockOffset + skip, &r->reader, length - skip);
  r->readerValid = r->reader.valid ? 1 : 0;
  // Sizing and filling must agree to the byte, otherwise the offsets in the header could not be
  // relied on.
  if (filled != total) {
    HeapFree(heap, 0, r);
    return nullptr;
  }
  return r;
}

/* ---- the PDEV's fonts ---- */

namespace {

/* EnumFontFamiliesW's two passes over the TrueType families. */
struct FamilyList {
  WCHAR *names;   /* null in the counting pass        */
  DWORD size;     /* units of names (the counted sum + 1) */
  DWORD used;     /* units counted or written         */
};

int CALLBACK OnFamily(const LOGFONTW *lf, const TEXTMETRICW *, DWORD type, LPARAM param) {
  auto *list = reinterpret_cast<FamilyList *>(param);
  if (!(type & TRUETYPE_FONTTYPE)) return 1;
  // The search is bounded by the array, in case the name fills it without a terminator.
  const DWORD n = DWORD(std::find(lf->lfFaceName, lf->lfFaceName + LF_FACESIZE, u'\0') - lf->lfFaceName);
  if (list->names) {
    // The installed fonts can change between the passes. Stopping here also keeps the last unit
    // free: a counted 12 gives a size of 13, and the zero left at index 12 is the empty name that
    // ends the list.
    if (list->used + n + 1 >= list->size) return 0; /* never beyond the counted size */
    memcpy(list->names + list->used, lf->lfFaceName, 2 * n);
    list->names[list->used + n] = 0;
  }
  list->used += n + 1;
  return 1;
}

/* The installed TrueType families, each terminated, ending with an empty
 * name; null when there is no DC, no enumeration or no memory. */
WCHAR *ListTrueTypeFamilies(HANDLE heap) {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (!dc) return nullptr;
  FamilyList count{nullptr, 0, 0};
  WCHAR *names = nullptr;
  if (EnumFontFamiliesW(dc, nullptr, OnFamily, LPARAM(&count)) && count.used) {
    names = static_cast<WCHAR *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 2 * (SIZE_T(count.used) + 1)));
    if (names) {
      FamilyList fill{names, count.used + 1, 0};
      EnumFontFamiliesW(dc, nullptr, OnFamily, LPARAM(&fill));
    }
  }
  ReleaseDC(desktop, dc);
  return names;
}

bool IsInstalledFamily(const WCHAR *list, const WCHAR *name) {
  if (!list || !name) return false;
  // Each step skips a name and its terminator. The comparison includes the terminator, so "Arial"
  // does not match "Arial Narrow"; case counts.
  for (const WCHAR *p = list; *p; p += std::char_traits<char16_t>::length(p) + 1)
    if (std::char_traits<char16_t>::compare(p, name, std::char_traits<char16_t>::length(name) + 1) == 0) return true;
  return false;
}

/* The block's family name (the text after the face name), at most
 * kDfontFamilyMemory - 1 bytes, into `out`; its length. */
DWORD BlockFamily(const BYTE *block, DWORD length, char out[kDfontFamilyMemory]) {
  Block k{{block, length}};
  const DWORD faceAt = k.FromM(k.At(kDfmFaceOffset));
  bool ended;
  const DWORD face = k.b.Text(faceAt, &ended);
  DWORD n = 0;
  if (ended) {
    const DWORD at = faceAt + face + 1;
    n = std::min<DWORD>(k.b.Text(at, &ended), kDfontFamilyMemory - 1);
    if (n) memcpy(out, block + at, n);
  }
  out[n] = 0;
  return n;
}

void DropFonts(RenderPdev *p) {
  for (DWORD i = 0; p->fonts && i < p->fontCount; ++i) HeapFree(p->heap, 0, p->fonts[i]);
  if (p->fonts) HeapFree(p->heap, 0, p->fonts);
  p->fonts = nullptr;
  p->fontCount = 0;
}

}  // namespace

// FALSE means only that the PDEV or its heap is missing; any later failure returns TRUE with no or
// fewer fonts. The fields are reset without freeing, so fonts from an earlier call must be gone
// already.
BOOL dfont_BuildTables(RenderPdev *pdev) {
  if (!pdev || !pdev->heap) return FALSE;
  pdev->fontCount = 0;
  pdev->fonts = nullptr;
  if (!pdev->context) return TRUE;
  DddFile *primary = &pdev->context->primary, *chained = &pdev->context->chained;
  WORD nodes = 0;
  for (DddNode *n = nullptr; ddd_ReadNodeByIndex(0, primary, chained, 11, WORD(nodes + 1), &n) == kDddOk && n;) {
    ddd_FreeNode(&n);
    if (++nodes == 0xFFFF) break;
  }
  if (!nodes) return TRUE;
  WCHAR *installed = ListTrueTypeFamilies(pdev->heap);
  // One slot per node is the upper limit; skipped nodes leave no gaps, as fontCount advances only
  // for records kept.
  pdev->fonts = static_cast<void **>(HeapAlloc(pdev->heap, HEAP_ZERO_MEMORY, sizeof(void *) * nodes));
  bool failed = !pdev->fonts;
  char remembered[kDfontFamilyMemory] = {};
  bool haveRemembered = false;
  for (WORD i = 1; i <= nodes && !failed; ++i) {
    DddNode *n = nullptr;
    // A node that cannot be read ends the list but keeps the fonts built so far, unlike a failed
    // record, which drops them all.
    if (ddd_ReadNodeByIndex(1, primary, chained, 11, i, &n) != kDddOk || !n) break;
    const BYTE *data = ddd_GetNodeData(n);
    const DWORD size = ddd_GetNodeDataSize(n);
    char family[kDfontFamilyMemory];
    BlockFamily(data, data ? size : 0, family);
    // Only the family remembered last is compared, so just neighbouring repeats are skipped: A, A,
    // B, A keeps the first, third and fourth. A family is remembered even when its font is then
    // left out as installed.
    const bool duplicate = haveRemembered && strcmp(family, remembered) == 0;
    if (!duplicate) {
      memcpy(remembered, family, sizeof remembered);
      haveRemembered = true;
    }
    if (!duplicate && !IsInstalledFamily(installed, n->text2)) {
      DeviceFontRecord *r = data && size ? dfont_BuildRecord(pdev->heap, data, size) : nullptr;
      if (r) pdev->fonts[pdev->fontCount++] = r;
      else failed = true;
    }
    ddd_FreeNode(&n);
  }
  if (installed) HeapFree(pdev->heap, 0, installed);
  if (failed) DropFonts(pdev);
  return TRUE;
}

// Faces count from 1, so 0 and numbers above fontCount give null.
DeviceFontRecord *dfont_Face(RenderPdev *pdev, ULONG face) {
  if (!pdev || !pdev->fonts || face < 1 || face > pdev->fontCount) return nullptr;
  return static_cast<DeviceFontRecord *>(pdev->fonts[face - 1]);
}

/* ---- glyph sets ---- */

FD_GLYPHSET *dfont_GlyphSetFromResource(const BYTE *resource, DWORD size) {
  Bytes b{resource, size};
  const DWORD stated = b.U32(0), flags = b.U32(4), glyphs = b.U32(8), runs = b.U32(12);
  // The limits on runs and glyphs keep the later size and offset sums within 32 bits.
  if (!b.ok || stated > size || runs > 0xFFFF || glyphs > 0x1000000) return nullptr;
  const UINT64 handlesAt = kGlyphResourceHeader + UINT64(kGlyphResourceRun) * runs;
  if (handlesAt > stated) return nullptr;
  UINT64 sum = 0;
  for (DWORD i = 0; i < runs; ++i) sum += b.U16(DWORD(kGlyphResourceHeader + kGlyphResourceRun * i + 2));
  // The run counts must add up to the stated glyphs, and four bytes per handle must fit in the
  // stated size. The filling loop relies on this and makes no checks of its own.
  if (sum != glyphs || handlesAt + 4 * sum > stated) return nullptr;
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) * std::max<DWORD>(runs, 1);
  const size_t bytes = head + sizeof(HGLYPH) * glyphs;
  auto *gs = static_cast<FD_GLYPHSET *>(EngAllocMem(FL_ZERO_MEMORY, ULONG(bytes), 0));
  if (!gs) return nullptr;
  gs->cjThis = ULONG(bytes);
  gs->flAccel = flags;
  gs->cGlyphsSupported = glyphs;
  gs->cRuns = runs;
  // The handles follow the runs in the same allocation and each run points into them, so the set
  // is freed as one piece and cannot be moved by copying its bytes.
  auto *handles = reinterpret_cast<HGLYPH *>(reinterpret_cast<BYTE *>(gs) + head);
  DWORD at = DWORD(handlesAt), used = 0;
  for (DWORD i = 0; i < runs; ++i) {
    const DWORD rec = kGlyphResourceHeader + kGlyphResourceRun * i;
    WCRUN &run = gs->awcrun[i];
    run.wcLow = WCHAR(b.U16(rec));
    run.cGlyphs = USHORT(b.U16(rec + 2));
    run.phg = handles + used;
    for (DWORD g = 0; g < run.cGlyphs; ++g, at += 4) handles[used++] = b.U32(at);
  }
  return gs;
}

namespace {
FD_GLYPHSET *g_sjis = nullptr;  /* the Shift-JIS set once made (section-guarded) */
bool g_sjisTried = false;       /* the resource was looked for                   */
}  // namespace

FD_GLYPHSET *dfont_SjisGlyphSet() {
  if (!g_sjisTried) {
    // Set before the search, so a missing or malformed resource is not looked for again on each
    // call until dfont_DropSjisGlyphSet resets it.
    g_sjisTried = true;
    ULONG size = 0;
    const auto *res = static_cast<const BYTE *>(
        EngFindResource(util_GetResourceModule(), kSjisGlyphSetName, kSjisGlyphSetType, &size));
    if (res) g_sjis = dfont_GlyphSetFromResource(res, size);
  }
  return g_sjis;
}

// Pointers handed out earlier dangle after this; the next request loads the set anew.
void dfont_DropSjisGlyphSet() {
  if (g_sjis) EngFreeMem(g_sjis);
  g_sjis = nullptr;
  g_sjisTried = false;
}

// The Shift-JIS set is shared and belongs to this module, so callers must not free it. Null means
// an unknown face or, for a Shift-JIS font, that the set could not be made.
FD_GLYPHSET *dfont_GetGlyphSet(RenderPdev *pdev, ULONG face, FD_GLYPHSET *defaultSet) {
  DeviceFontRecord *r = dfont_Face(pdev, face);
  if (!r) return nullptr;
  return dfont_Ifi(r)->jWinCharSet == kShiftJis ? dfont_SjisGlyphSet() : defaultSet;
}

}  // namespace pdrv
