// Device fonts: metric blocks laid out by a small writer (one also as
// hand-made bytes), the reader's width tables, the IFIMETRICS and its
// simulations, kerning pairs by character set, the fonts a model's
// kind-11 nodes offer, the Shift-JIS glyph set resource and the engine's
// four font queries, with corrupt blocks and resources.
#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dddbuild.h"
#include "dfont.h"
#include "driver_context.h"
#include "gfx_draw.h"
#include "kernel32.h"
#include "pdev.h"
#include "pl/le.h"
#include "sample_printer.h"

namespace {

using namespace pdrv;
using Bytes = std::vector<BYTE>;

/* A metric block's contents, laid out by Layout(). */
struct BlockSpec {
  WORD vres = 600, hres = 600, ascent = 800, intLeading = 100, extLeading = 150;
  BYTE underline = 0, strikeOut = 0;
  WORD weight = 400;
  BYTE charset = 0, pitch = 0x21; /* swiss, variable */
  WORD average = 500, maximum = 1000;
  // The default and break characters are stored relative to first: with first 0x20, a defaultChar
  // of 1 is read back as character 0x21 and a breakChar of 0 as 0x20.
  BYTE first = 0x20, last = 0x7E, defaultChar = 0, breakChar = 0;
  std::string face = "Alpha", family = "Alpha Family";
  // Left empty, the table is not written and its offset in the block stays 0, which is how a block
  // says it has none. The same goes for widths.
  std::vector<SHORT> etm;                     /* 26 values, or none           */
  std::vector<WORD> widths;                   /* first..last, or no table     */
  bool kerningTable = false;
  std::vector<std::array<int, 3>> kerning;    /* first, second, amount        */
  // The font code is text in hexadecimal, so the reader turns "1a" into 0x1a.
  std::string code = "1a";
  bool extension = false;
  std::vector<std::array<WORD, 3>> r1;        /* first, last, width           */
  // Layout() derives the last character as first plus the number of widths less one, so a range
  // needs at least one width. {0x3000, {11, 12, 13}} covers 0x3000..0x3002.
  std::vector<std::pair<WORD, std::vector<WORD>>> r2; /* first, widths         */
  std::vector<std::pair<WORD, WORD>> pairs;   /* code, width (ascending)      */
};

void Put16(Bytes &b, size_t at, WORD v) { pl_put16(b.data() + at, v); }
void Put32(Bytes &b, size_t at, DWORD v) { pl_put32(b.data() + at, v); }
void Add16(Bytes &b, WORD v) { b.push_back(BYTE(v)), b.push_back(BYTE(v >> 8)); }
void Add32(Bytes &b, DWORD v) { Add16(b, WORD(v)), Add16(b, WORD(v >> 16)); }
// Offsets inside a block count from kDfmM, not from the block's start. Taken before the bytes are
// appended, b.size() is where the next table begins, so this must be called ahead of the pushes it
// describes. The hand-made block below shows the base: it stores 0x51 for a face name that starts
// at byte 87, a difference of 6.
DWORD FromM(const Bytes &b) { return DWORD(b.size() - kDfmM); }

// Builds a metric block by appending: the fixed fields come first as zeros, then each table goes
// on the end while its offset is patched into the field reserved for it. Patching goes by index,
// so it stays correct when push_back moves the vector's storage. The order of the tables is free
// as far as the offsets go, except that the family name has no offset of its own and has to follow
// the face name's terminator.
Bytes Layout(const BlockSpec &s) {
  Bytes b(kDfmFixedEnd, 0);
  Put16(b, 0, 0x100);
  Put16(b, kDfmVertRes, s.vres), Put16(b, kDfmHorzRes, s.hres), Put16(b, kDfmAscent, s.ascent);
  Put16(b, kDfmIntLeading, s.intLeading), Put16(b, kDfmExtLeading, s.extLeading);
  b[kDfmUnderline] = s.underline, b[kDfmStrikeOut] = s.strikeOut;
  Put16(b, kDfmWeight, s.weight);
  b[kDfmCharSet] = s.charset, b[kDfmPitch] = s.pitch;
  Put16(b, kDfmAvgWidth, s.average), Put16(b, kDfmMaxWidth, s.maximum);
  b[kDfmFirst] = s.first, b[kDfmLast] = s.last, b[kDfmDefault] = s.defaultChar, b[kDfmBreak] = s.breakChar;
  Put32(b, kDfmFaceOffset, FromM(b));
  for (char c : s.face) b.push_back(BYTE(c));
  b.push_back(0);
  for (char c : s.family) b.push_back(BYTE(c));
  b.push_back(0);
  if (!s.etm.empty()) {
    Put32(b, kDfmExtMetrics, FromM(b));
    for (SHORT v : s.etm) Add16(b, WORD(v));
  }
  if (!s.widths.empty()) {
    Put32(b, kDfmWidthTable, FromM(b));
    for (WORD w : s.widths) Add16(b, w);
  }
  // The flag is separate from the list so that a block can carry a kerning table with a count of
  // 0. A pair takes four bytes: two character codes and a signed 16-bit amount.
  if (s.kerningTable) {
    Put32(b, kDfmKerning, FromM(b));
    Add16(b, WORD(s.kerning.size()));
    for (auto &k : s.kerning) b.push_back(BYTE(k[0])), b.push_back(BYTE(k[1])), Add16(b, WORD(SHORT(k[2])));
  }
  Put32(b, kDfmCode, FromM(b));
  for (char c : s.code) b.push_back(BYTE(c));
  b.push_back(0);
  // The extension is a 16-byte header with three word offsets, at 6, 10 and 14, to the range
  // table, the per-character range table and the code/width pairs. Being words, they reach tables
  // that start within 65535 bytes of kDfmM; a larger specification would be cut by the WORD cast.
  if (s.extension) {
    const DWORD e = FromM(b);
    Put32(b, kDfmExtension, e);
    b.resize(b.size() + 16, 0);
    const size_t ext = b.size() - 16;
    Put16(b, ext + 6, WORD(FromM(b)));
    Add16(b, WORD(s.r1.size()));
    for (auto &r : s.r1) Add16(b, r[0]), Add16(b, r[1]), Add16(b, r[2]);
    Put16(b, ext + 10, WORD(FromM(b)));
    Add32(b, 0);
    Add16(b, WORD(s.r2.size()));
    // The eight-byte records are reserved before their width lists are appended, because each
    // record holds the offset of its own list. The position is kept as an index, since the pushes
    // below can move the storage.
    const size_t records = b.size();
    b.resize(b.size() + 8 * s.r2.size(), 0);
    for (size_t i = 0; i < s.r2.size(); ++i) {
      const auto &[first, widths] = s.r2[i];
      Put16(b, records + 8 * i, first), Put16(b, records + 8 * i + 2, WORD(first + widths.size() - 1));
      Put32(b, records + 8 * i + 4, FromM(b));
      for (WORD w : widths) Add16(b, w);
    }
    Put16(b, ext + 14, WORD(FromM(b)));
    Add16(b, WORD(s.pairs.size()));
    for (auto &p : s.pairs) Add16(b, p.first), Add16(b, p.second);
  }
  // The total length goes in last, when nothing more will be appended. Tests that shorten a block
  // afterwards leave this field at the old, larger value.
  Put32(b, 2, DWORD(b.size()));
  return b;
}

// IFIMETRICS gives its names as byte offsets from its own start, hence the step through BYTE. The
// string is read up to its terminator, so the offset must lead to a terminated one.
std::u16string Name(const IFIMETRICS *m, PTRDIFF at) {
  return std::u16string(reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(m) + at));
}

/* A record on a heap of its own. */
struct Record {
  // Declared before r, and created before the constructor's body builds the record on it.
  // Destroying the heap releases the record too, so there is no separate free, and r and ifi() are
  // good for as long as this object lives. A copy would destroy the same heap twice.
  HANDLE heap = HeapCreate(0, 0, 0);
  DeviceFontRecord *r = nullptr;
  // The record carries the block's bytes with it at blockOffset, so the block may be a temporary,
  // as in Record rec(Layout(s)). r can come back null, which tests check before they call ifi().
  explicit Record(const Bytes &block) { r = dfont_BuildRecord(heap, block.data(), DWORD(block.size())); }
  ~Record() { HeapDestroy(heap); }
  IFIMETRICS *ifi() { return dfont_Ifi(r); }
};

TEST(DeviceFonts, HandMadeBlockGivesItsMetrics) {
  // A fixed-pitch modern face, 300 dpi, underlined, weight 700, three
  // characters 0x20..0x22 of 600 and the names "Cour" and "Fam".
  const char *hex =
      "0001" "66000000" "00000000" "2c01" "2c01" "ee02" "3200" "0000" "00" "01" "00" "bc02" "00" "00000000"
      "30" "5802" "5802" "20" "22" "00" "00" "0000" "0000" "0000" "51000000" "00000000000000000000"
      "00000000" "5a000000" "00000000" "00000000" "00000000" "00000000" "00000000"
      "436f757200" "46616d00" "580258025802";
  // Two digits make one byte, and numbers are stored low byte first: "ee02" is 0x02EE, an ascent
  // of 750. The width table's offset 0x5a plus 6 is byte 96, just past the two names, where the
  // three widths of 0x0258 = 600 stand.
  Bytes block;
  for (const char *p = hex; *p; p += 2) block.push_back(BYTE(std::stoi(std::string(p, 2), nullptr, 16)));
  ASSERT_EQ(block.size(), 0x66u);
  Record rec(block);
  ASSERT_NE(rec.r, nullptr);
  EXPECT_EQ(rec.r->version, 0x10000u);
  EXPECT_EQ(rec.r->totalSize, rec.r->blockOffset + 0x66);
  EXPECT_EQ(memcmp(reinterpret_cast<BYTE *>(rec.r) + rec.r->blockOffset, block.data(), block.size()), 0);
  // IFIMETRICS has to start on an eight-byte boundary within the record, whatever the length of
  // the data in front of it.
  EXPECT_EQ(rec.r->ifiOffset % 8, 0u);
  EXPECT_EQ(rec.r->kerningOffset, 0u);
  const IFIMETRICS *m = rec.ifi();
  EXPECT_EQ(Name(m, m->dpwszFaceName), u"Cour");
  EXPECT_EQ(Name(m, m->dpwszFamilyName), u"Fam");
  EXPECT_EQ(m->dpwszFaceName, 192);
  // "Cour" and its terminator take 10 bytes, and the family name starts at the next multiple of
  // four, 12.
  EXPECT_EQ(m->dpwszFamilyName, 192 + 12);
  // The style name is empty: its offset leads to the terminator of "Fam", six bytes into the
  // family name. The simulations follow two bytes later.
  EXPECT_EQ(m->dpwszStyleName, 192 + 12 + 6);
  EXPECT_EQ(m->dpFontSim, 192 + 12 + 8);
  // The 72 bytes at the end are the FONTSIM of 12 bytes and three FONTDIFFs of 20.
  EXPECT_EQ(m->cjThis, ULONG(192 + 12 + 8 + 72));
  EXPECT_EQ(m->jWinPitchAndFamily, 0x31);
  EXPECT_EQ(m->usWinWeight, 700);
  EXPECT_EQ(m->fsSelection, FM_SEL_UNDERSCORE);
  EXPECT_EQ(m->flInfo, 0x483010u);
  EXPECT_EQ(m->fsType, 2);
  EXPECT_EQ(m->fwdWinAscender, 750);
  EXPECT_EQ(m->fwdWinDescender, 300);
  EXPECT_EQ(m->fwdTypoDescender, -300);
  EXPECT_EQ(m->fwdAveCharWidth, 600);
  EXPECT_EQ(m->chFirstChar, 0x20);
  EXPECT_EQ(m->chLastChar, 0x22);
  EXPECT_EQ(m->ptlAspect.x, 300);
  EXPECT_EQ(memcmp(m->achVendId, "Unkn", 4), 0);
  EXPECT_EQ(m->panose.bProportion, 3) << "modern";
  EXPECT_EQ(m->panose.bWeight, 8);
  // 0 and 0xFF lie outside 0x20..0x22 and take the width of the default character, 0x20 + 0, which
  // is 600. The reader below answers -1 for such a code instead of filling in a default.
  for (int c : {0, 0x20, 0x22, 0xFF}) EXPECT_EQ(rec.r->widths[c], 600) << c;
  EXPECT_TRUE(rec.r->readerValid);
  EXPECT_EQ(dfont_GetGlyphWidth(&rec.r->reader, 0x21), 600);
  EXPECT_EQ(dfont_GetGlyphWidth(&rec.r->reader, 0x23), -1) << "no extension";
}

TEST(DeviceFonts, IfiMetricsOverPitchCharacterSetAndWeight) {
  struct Case {
    const char *name;
    BYTE pitch, charset;
    WORD weight;
    // The low bits change meaning on the way. In the block a set low bit means variable pitch,
    // while IFIMETRICS uses 1 for fixed and 2 for variable, so 0x21 becomes 0x22 and 0x20 becomes
    // 0x21. The family in the high four bits is kept.
    BYTE pitchAndFamily;
    ULONG flInfo;
    // Weights of 0 and 1200 both come out as 400, whereas 900 passes unchanged.
    USHORT usWeight;
    // For character set 0 these are first + 1 and first + 0. For Shift-JIS the default is 0xA5, or
    // U+FF65 in Unicode, whatever the block says. The Unicode limits follow the character set as
    // well: the block's last character is 0x7E in every row.
    BYTE chDefault, chBreak;
    WCHAR wcDefault, wcFirst, wcLast;
    BYTE proportion;
  } cases[] = {
      {"proportional", 0x21, 0, 400, 0x22, 0x82010, 400, 0x21, 0x20, 0x21, 0, 0x2122, 0},
      {"fixed", 0x20, 0, 0, 0x21, 0x483010, 400, 0x21, 0x20, 0x21, 0, 0x2122, 9},
      {"fixed Shift-JIS", 0x30, 128, 1200, 0x31, 0x10482010, 400, 0xA5, 0x20, 0xFF65, 0, 0xFFE5, 3},
      {"script, heavy", 0x41, 128, 900, 0x42, 0x82010, 900, 0xA5, 0x20, 0xFF65, 0, 0xFFE5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BlockSpec s;
    s.pitch = c.pitch, s.charset = c.charset, s.weight = c.weight, s.defaultChar = 1;
    s.etm.assign(26, 0);
    s.etm[kEtmMinScale] = 6, s.etm[kEtmCapHeight] = 700, s.etm[kEtmUnderlineWidth] = 51, s.etm[kEtmLowerAscent] = 900;
    // A slant other than 0 leans the caret to 1:2, as the expected caret below has it; with none
    // it stands upright at 0:1.
    s.etm[kEtmSlant] = c.pitch == 0x41 ? -120 : 0;
    Record rec(Layout(s));
    ASSERT_NE(rec.r, nullptr);
    const IFIMETRICS *m = rec.ifi();
    EXPECT_EQ(m->jWinPitchAndFamily, c.pitchAndFamily);
    EXPECT_EQ(m->flInfo, c.flInfo);
    EXPECT_EQ(m->usWinWeight, c.usWeight);
    EXPECT_EQ(m->chDefaultChar, c.chDefault);
    EXPECT_EQ(m->chBreakChar, c.chBreak);
    EXPECT_EQ(m->wcDefaultChar, c.wcDefault);
    EXPECT_EQ(m->wcFirstChar, c.wcFirst);
    EXPECT_EQ(m->wcLastChar, c.wcLast);
    EXPECT_EQ(m->panose.bProportion, c.proportion);
    EXPECT_EQ(m->panose.bWeight, c.usWeight / 100 + 1);
    EXPECT_EQ(m->fwdLowestPPEm, 6);
    EXPECT_EQ(m->fwdCapHeight, 700);
    EXPECT_EQ(m->fwdUnderscoreSize, 51);
    EXPECT_EQ(m->fwdUnderscorePosition, -25);
    EXPECT_EQ(m->fwdStrikeoutPosition, 225) << "a quarter above 880";
    EXPECT_EQ(m->fwdMacLineGap, 50);
    EXPECT_EQ(m->rclFontBox.right, 1000);
    EXPECT_EQ(m->rclFontBox.bottom, -300);
    const POINTL caret = c.pitch == 0x41 ? POINTL{1, 2} : POINTL{0, 1};
    EXPECT_EQ(m->ptlCaret.x, caret.x);
    EXPECT_EQ(m->ptlCaret.y, caret.y);
    // The simulations, field by field after the names.
    const BYTE *base = reinterpret_cast<const BYTE *>(m);
    FONTSIM sim;
    // The differences are copied out by their offsets from the FONTSIM: 12 for bold, then steps of
    // 20. memcpy avoids reading a structure through a pointer cast into the buffer.
    memcpy(&sim, base + m->dpFontSim, sizeof sim);
    EXPECT_EQ(sim.dpBold, 12);
    EXPECT_EQ(sim.dpItalic, 32);
    EXPECT_EQ(sim.dpBoldItalic, 52);
    FONTDIFF bold, italic, both;
    memcpy(&bold, base + m->dpFontSim + 12, sizeof bold);
    memcpy(&italic, base + m->dpFontSim + 32, sizeof italic);
    memcpy(&both, base + m->dpFontSim + 52, sizeof both);
    // Bold adds 300 to the weight that was settled on, not to the block's own: a block weight of 0
    // gives 400 and then 700. The row of 900 gives 1200, so the sum is not capped at 900.
    EXPECT_EQ(bold.usWinWeight, c.usWeight + 300);
    EXPECT_EQ(bold.bWeight, m->panose.bWeight + 1);
    EXPECT_EQ(bold.fwdMaxCharInc, m->fwdMaxCharInc + 1);
    EXPECT_EQ(bold.fsSelection, FM_SEL_BOLD);
    EXPECT_EQ(italic.fsSelection, FM_SEL_ITALIC);
    EXPECT_EQ(italic.ptlCaret.y, 3);
    EXPECT_EQ(both.fsSelection, FM_SEL_BOLD | FM_SEL_ITALIC);
    EXPECT_EQ(both.usWinWeight, c.usWeight + 300);
  }
}

TEST(DeviceFonts, WidthsFromEachTableKind) {
  BlockSpec s;
  // With first 0x41, a defaultChar of 1 is 0x42, the character given the width 0x8001 below. Read
  // as signed that is negative, and it is taken as 0 both for 0x42 and for the codes that fall
  // back on it.
  s.first = 0x41, s.last = 0x43, s.defaultChar = 1;
  s.widths = {500, 0x8001, 700};  // the default character's width has its sign bit set
  s.extension = true;
  s.r1 = {{0x100, 0x1FF, 900}};
  s.r2 = {{0x3000, {11, 12, 13}}};
  // 0x3001 is also in the range above, where its width is 12. The expected 23 shows that a pair is
  // preferred to a range.
  s.pairs = {{0x200, 21}, {0x300, 22}, {0x3001, 23}};
  const Bytes block = Layout(s);
  WORD widths[256];
  dfont_FillWidths(widths, block.data(), DWORD(block.size()));
  EXPECT_EQ(widths[0], 0) << "the default width is negative";
  EXPECT_EQ(widths[0x41], 500);
  EXPECT_EQ(widths[0x42], 0);
  EXPECT_EQ(widths[0x43], 700);
  DeviceFontMetricsReader r;
  EXPECT_EQ(dfont_OpenMetrics(nullptr, &r, 10), -1);
  EXPECT_EQ(dfont_OpenMetrics(block.data(), nullptr, 10), -1);
  // The reader is given the block from kDfmM on, so that stored offsets can be used as they are,
  // and the length is reduced by the same amount.
  ASSERT_EQ(dfont_OpenMetrics(block.data() + kDfmM, &r, DWORD(block.size() - kDfmM)), 0);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.fontCode, 0x1a);
  EXPECT_EQ(r.defaultWidth, 81) << "no extended metrics";
  const struct {
    WORD code;
    INT32 width;
  } rows[] = {{0x41, 500}, {0x43, 700}, {0x150, 900}, {0x1FF, 900}, {0x200, 21}, {0x300, 22},
              {0x3001, 23}, {0x3000, 11}, {0x3002, 13}, {0x3003, -1}, {0x40, -1}, {0xFFFF, -1}};
  // A code that no table covers gives -1, which callers can tell from a real width of 0. 0x3003 is
  // one past the range 0x3000..0x3002, and 0x40 is one below first.
  for (const auto &row : rows) EXPECT_EQ(dfont_GetGlyphWidth(&r, row.code), row.width) << std::hex << row.code;
  // The font code: hexadecimal digits, -1 for any other character, 0 empty.
  for (const auto &[text, code] : std::vector<std::pair<std::string, INT32>>{
           {"1a", 0x1a}, {"FF00", 0xFF00}, {"", 0}, {"12g", -1}, {"7fffffff", 0x7FFFFFFF}}) {
    BlockSpec c;
    c.code = text;
    const Bytes b = Layout(c);
    ASSERT_EQ(dfont_OpenMetrics(b.data() + kDfmM, &r, DWORD(b.size() - kDfmM)), 0);
    EXPECT_EQ(r.fontCode, code) << text;
  }
  // A pair table of one entry finds it.
  BlockSpec one;
  one.extension = true;
  one.pairs = {{0x500, 77}};
  const Bytes b1 = Layout(one);
  ASSERT_EQ(dfont_OpenMetrics(b1.data() + kDfmM, &r, DWORD(b1.size() - kDfmM)), 0);
  EXPECT_EQ(dfont_GetGlyphWidth(&r, 0x500), 77);
  EXPECT_EQ(dfont_GetGlyphWidth(&r, 0x20), -1) << "no direct table";
  // Without a direct table: the maximum, halved for double-byte sets.
  for (BYTE set : {BYTE(0), BYTE(128)}) {
    BlockSpec m;
    m.charset = set;
    const Bytes b = Layout(m);
    dfont_FillWidths(widths, b.data(), DWORD(b.size()));
    for (int c : {0, 0x41, 0xFF}) EXPECT_EQ(widths[c], set ? 500 : 1000);
  }
}

TEST(DeviceFonts, KerningPairsByCharacterSet) {
  struct Case {
    BYTE charset;
    WCHAR second;
  } cases[] = {{0, 0x00B1}, {2, 0x00B1}, {128, 0xFF71}, {134, 0x20AC}};
  // The same second byte is converted by the font's character set: 0xB1 is U+00B1 for sets 0 and 2
  // but half-width katakana U+FF71 for Shift-JIS. Set 134 is tried with 0x80, which becomes the
  // euro sign U+20AC.
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.charset));
    BlockSpec s;
    s.charset = c.charset;
    s.kerningTable = true;
    s.kerning = {{'A', c.charset == 134 ? 0x80 : 0xB1, -40}, {'T', 'o', 12}};
    Record rec(Layout(s));
    ASSERT_NE(rec.r, nullptr);
    ASSERT_EQ(rec.r->kerningCount, 2u);
    EXPECT_EQ(rec.ifi()->cKerningPairs, 2u);
    // One more than kerningCount, because the array ends with a pair of zeros that the count
    // leaves out.
    FD_KERNINGPAIR pairs[3];
    memcpy(pairs, reinterpret_cast<BYTE *>(rec.r) + rec.r->kerningOffset, sizeof pairs);
    EXPECT_EQ(pairs[0].wcFirst, u'A');
    EXPECT_EQ(pairs[0].wcSecond, c.second);
    EXPECT_EQ(pairs[0].fwdKern, -40);
    EXPECT_EQ(pairs[1].wcSecond, u'o');
    EXPECT_EQ(pairs[2].wcFirst | pairs[2].wcSecond | pairs[2].fwdKern, 0) << "terminator";
  }
}

TEST(DeviceFonts, CorruptBlocksAreReadWithinTheirLength) {
  // A kerning count beyond the block: as many pairs as it holds.
  BlockSpec s;
  s.kerningTable = true;
  s.kerning = {{'A', 'V', -50}};
  Bytes b = Layout(s);
  // The stored offset counts from kDfmM, so adding kDfmM gives the position in the vector.
  const DWORD kern = pl_get32(b.data() + kDfmKerning) + kDfmM;
  Put16(b, kern, 60000);
  // After the two-byte count there are seven bytes, enough for one pair of four. The three left
  // over are the font code "1a" and its terminator, which Layout() puts right behind the kerning
  // table; they must not be taken for a second pair.
  b.resize(kern + 2 + 4 + 3);  // the pair and three bytes of the next
  {
    Record rec(b);
    ASSERT_NE(rec.r, nullptr);
    EXPECT_EQ(rec.r->kerningCount, 1u);
  }
  // Last below first, no average: the maximum width, no division.
  BlockSpec e;
  e.first = 0x50, e.last = 0x40, e.average = 0;
  e.widths = {1};
  {
    Record rec(Layout(e));
    ASSERT_NE(rec.r, nullptr);
    EXPECT_EQ(rec.ifi()->fwdAveCharWidth, 1000);
  }
  // The mean, rounded, of first..last when the average is 0.
  BlockSpec mean;
  // (100 + 101 + 101) / 3 is 100.67, which rounds to 101 where truncation would give 100.
  mean.first = 0x41, mean.last = 0x43, mean.average = 0, mean.widths = {100, 101, 101};
  {
    Record rec(Layout(mean));
    EXPECT_EQ(rec.ifi()->fwdAveCharWidth, 101);
  }
  // Names without a terminator, longer than 32 characters, offsets past
  // the end: cut, zeros, the reader invalid.
  BlockSpec n;
  n.face = std::string(40, 'F');
  Bytes cut = Layout(n);
  // This keeps 36 of the 40 letters and no terminator, and leaves no room for a family name, so
  // the face is cut to 32 characters and the family is empty. The length field inside the block
  // still holds the old size, so reading has to be bounded by the length passed in.
  cut.resize(kDfmFixedEnd + 36);
  Put32(cut, kDfmWidthTable, 0x7FFFFFF0);
  // Added to the base of 6 in 32 bits, this offset would wrap round to 5 and look like a place
  // inside the block. The other offsets set here lie far past the end without wrapping back in.
  Put32(cut, kDfmExtension, 0xFFFFFFFF);
  Put32(cut, kDfmExtMetrics, 0xFFFFFFF0);
  Put32(cut, kDfmCode, 0xFFFFFFFF);
  {
    Record rec(cut);
    ASSERT_NE(rec.r, nullptr);
    const IFIMETRICS *m = rec.ifi();
    EXPECT_EQ(Name(m, m->dpwszFaceName), std::u16string(32, u'F'));
    EXPECT_EQ(Name(m, m->dpwszFamilyName), u"");
    EXPECT_FALSE(rec.r->readerValid);
    EXPECT_EQ(rec.r->widths[0x41], 0);
    // 0x41 lies within first..last, so the direct table is responsible for it and gives 0; 0x4000
    // belongs to no table and gives -1.
    EXPECT_EQ(dfont_GetGlyphWidth(&rec.r->reader, 0x41), 0);
    EXPECT_EQ(dfont_GetGlyphWidth(&rec.r->reader, 0x4000), -1);
  }
  // Blocks shorter than the fixed fields, down to one byte.
  for (DWORD length : {1u, 6u, 40u, 86u}) {
    Bytes tiny = Layout(BlockSpec{});
    tiny.resize(length);
    Record rec(tiny);
    ASSERT_NE(rec.r, nullptr) << length;
    EXPECT_FALSE(rec.r->readerValid);
  }
}

/* ---- the queries ---- */

struct Xform {
  double xx = 1, xy = 0, yx = 0, yy = 1; /* device units per design unit */
};
// The transform that ApplyXform uses for every font. A test sets it before it queries, and SetUp
// puts the identity back so that one test's scale does not reach the next.
Xform g_xform;
XFORMOBJ g_xo;
// Stands in for the engine's lookup. A font whose pvConsumer is set has no transform, which lets a
// test provoke that failure. g_xo serves as a non-null address; ApplyXform does not look at it.
XFORMOBJ *WINAPI FontXform(FONTOBJ *f) { return f && f->pvConsumer ? nullptr : &g_xo; }
BOOL WINAPI ApplyXform(XFORMOBJ *, ULONG mode, ULONG n, PVOID in, PVOID out) {
  if (mode != XF_LTOFX && mode != XF_LTOL) return FALSE;
  // XF_LTOFX asks for 28.4 fixed point, 16 units to a pixel, and XF_LTOL for whole pixels. Results
  // are truncated toward zero by the cast to LONG.
  const double k = mode == XF_LTOFX ? 16 : 1;
  for (ULONG i = 0; i < n; ++i) {
    // The point is copied before the result is written, so in and out may be the same array.
    const POINTL p = static_cast<POINTL *>(in)[i];
    static_cast<POINTL *>(out)[i] = POINTL{LONG((p.x * g_xform.xx + p.y * g_xform.yx) * k),
                                           LONG((p.x * g_xform.xy + p.y * g_xform.yy) * k)};
  }
  return TRUE;
}

class Queries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine calls are one table shared by the whole process. It is saved before the two
    // entries are replaced, and TearDown puts it back.
    saved_ = gfx_EngineCalls();
    gfx_EngineCalls().fontXform = FontXform;
    gfx_EngineCalls().applyXform = ApplyXform;
    g_xform = Xform{};
    pdev_ = std::make_unique<RenderPdev>();
    pdev_->signature = pdev_->endSignature = kPdevSignature;
    pdev_->heap = HeapCreate(0, 0, 0);
    BlockSpec a;  // face 1: widths 0x20..0x7E, pairs
    a.widths.assign(0x7F - 0x20, 600);
    a.widths['i' - 0x20] = 250;
    a.kerningTable = true;
    a.kerning = {{'A', 'V', -80}};
    BlockSpec j;  // face 2: Shift-JIS, fixed, no table
    j.charset = 128, j.pitch = 0x30, j.face = "Mincho", j.family = "Mincho";
    for (const BlockSpec &s : {a, j}) {
      const Bytes b = Layout(s);
      records_.push_back(dfont_BuildRecord(pdev_->heap, b.data(), DWORD(b.size())));
    }
    // The PDEV points straight into the vector's storage, so records_ must not grow after this.
    // Faces are numbered from 1: face 1 is records_[0].
    pdev_->fonts = reinterpret_cast<void **>(records_.data());
    pdev_->fontCount = DWORD(records_.size());
  }
  void TearDown() override {
    gfx_EngineCalls() = saved_;
    // The font records were built on this heap and go with it; the pointers in records_ are dead
    // from here on.
    HeapDestroy(pdev_->heap);
    // The Shift-JIS glyph set is not held by the PDEV, so destroying the heap does not drop it.
    dfont_DropSjisGlyphSet();
  }
  GfxEngineCalls saved_{};
  std::unique_ptr<RenderPdev> pdev_;
  std::vector<DeviceFontRecord *> records_;
};

TEST_F(Queries, FacesOutsideTheOfferedCountAreRefusedByAllFour) {
  FONTOBJ font{};
  HGLYPH hg = 'A';
  USHORT width = 0;
  GLYPHDATA gd{};
  // 0 is below the first face, 3 is one past the two offered, and 0xFFFFFFFF would pass a check
  // made on a signed number.
  for (ULONG face : {0u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(face);
    // A value other than 0, so that the check after the call proves that a refusal clears it.
    ULONG_PTR id = 7;
    SetLastError(0);
    EXPECT_EQ(dfont_QueryFont(pdev_.get(), face, &id), nullptr);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(dfont_QueryFontTree(pdev_.get(), face, QFT_KERNPAIRS, &id, nullptr), nullptr);
    font.iFace = face;
    SetLastError(0);
    EXPECT_FALSE(dfont_QueryAdvanceWidths(pdev_.get(), &font, QAW_GETWIDTHS, &hg, &width, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_GLYPHANDBITMAP, hg, &gd, nullptr, 0), -1);
  }
  // Without a FONTOBJ the answer is 0, unlike the -1 for a face out of range.
  EXPECT_EQ(dfont_QueryFontData(pdev_.get(), nullptr, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 0);
  ULONG_PTR id = 5;
  EXPECT_EQ(dfont_QueryFont(pdev_.get(), 1, &id), dfont_Ifi(records_[0]));
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(dfont_QueryFont(pdev_.get(), 2, nullptr), dfont_Ifi(records_[1]));
  // The kerning pairs of face 1; face 2 has none; other modes refused.
  auto *pairs = static_cast<FD_KERNINGPAIR *>(dfont_QueryFontTree(pdev_.get(), 1, QFT_KERNPAIRS, nullptr, nullptr));
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs[0].wcSecond, u'V');
  EXPECT_EQ(dfont_QueryFontTree(pdev_.get(), 2, QFT_KERNPAIRS, nullptr, nullptr), nullptr);
  SetLastError(0);
  EXPECT_EQ(dfont_QueryFontTree(pdev_.get(), 1, QFT_LIGATURES, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Glyph sets: the default one for face 1; face 2 is Shift-JIS (no
  // resource file in this process: none).
  FD_GLYPHSET fake{};
  // For a font that is not Shift-JIS the query hands back the caller's default set itself, not a
  // copy.
  EXPECT_EQ(dfont_QueryFontTree(pdev_.get(), 1, QFT_GLYPHSET, nullptr, &fake), &fake);
  EXPECT_EQ(dfont_QueryFontTree(pdev_.get(), 2, QFT_GLYPHSET, nullptr, &fake), nullptr);
}

TEST_F(Queries, AdvanceWidthsAndGlyphDataUnderAScaledTransform) {
  g_xform = Xform{0.05, 0, 0, 0.05};  // 50 pixels an em of 1000
  FONTOBJ font{};
  font.iFace = 1;
  HGLYPH glyphs[] = {'A', 'i', 0x4000, 0x10041};
  USHORT widths[4] = {};
  ASSERT_TRUE(dfont_QueryAdvanceWidths(pdev_.get(), &font, QAW_GETEASYWIDTHS, glyphs, widths, 4));
  // s = 4096 x 0.05 x 16 = 3276; (3276 x 600) >> 12 = 479, rounded 480 (30 pixels).
  EXPECT_EQ(widths[0], 480);
  EXPECT_EQ(widths[1], 192) << "(3276 x 250) >> 12 = 199, rounded";
  EXPECT_EQ(widths[2], 400) << "outside the tables: the average 500";
  EXPECT_EQ(widths[3], 480) << "the handle's low 16 bits";
  EXPECT_TRUE(dfont_QueryAdvanceWidths(pdev_.get(), &font, QAW_GETWIDTHS, glyphs, widths, 0));
  EXPECT_FALSE(dfont_QueryAdvanceWidths(pdev_.get(), &font, 2, glyphs, widths, 1));
  EXPECT_FALSE(dfont_QueryAdvanceWidths(pdev_.get(), &font, QAW_GETWIDTHS, nullptr, widths, 1));
  // A turned transform: the same length.
  g_xform = Xform{0, 0.05, -0.05, 0};
  ASSERT_TRUE(dfont_QueryAdvanceWidths(pdev_.get(), &font, QAW_GETWIDTHS, glyphs, widths, 1));
  EXPECT_EQ(widths[0], 480);

  g_xform = Xform{0.05, 0, 0, 0.05};
  GLYPHDATA gd{};
  EXPECT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), 0);
  EXPECT_EQ(gd.hg, HGLYPH('A'));
  EXPECT_EQ(gd.fxD, 480);
  EXPECT_EQ(gd.fxAB, 480);
  EXPECT_EQ(gd.fxA, 0);
  // The high part of ptqD carries the same 28.4 advance as fxD, 480 for 30 pixels. The baseline is
  // horizontal, so y is 0.
  EXPECT_EQ(gd.ptqD.x.HighPart, 480);
  EXPECT_EQ(gd.ptqD.y.HighPart, 0);
  EXPECT_EQ(gd.fxInkTop, 640) << "800 x 0.05 x 16";
  EXPECT_EQ(gd.fxInkBottom, -240) << "the font box's bottom is -300";
  EXPECT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_GLYPHANDOUTLINE, 'A', &gd, nullptr, 0), -1);
  font.pvConsumer = &font;  // no transform
  EXPECT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), -1);
}

TEST_F(Queries, MaximumExtents) {
  g_xform = Xform{0.05, 0, 0, 0.05};
  FONTOBJ font{};
  font.iFace = 2;
  EXPECT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124)
      << "no buffer: the size, nothing touched";
  // Filled with a marker and longer than the 124 bytes offered, so that a write past the stated
  // size shows in buffer[124].
  std::vector<BYTE> buffer(200, 0xCD);
  ASSERT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_MAXEXTENTS, 0, nullptr, buffer.data(), 124), 124);
  EXPECT_EQ(buffer[124], 0xCD);
  FD_DEVICEMETRICS d;
  memcpy(&d, buffer.data(), sizeof d);
  // The base and side vectors have length 1: the scale of 0.05 is taken out of them and shows in
  // the sizes instead.
  EXPECT_FLOAT_EQ(d.pteBase.x, 1);
  EXPECT_FLOAT_EQ(d.pteSide.y, -1);
  EXPECT_EQ(d.cxMax, 50u);
  EXPECT_EQ(d.lD, 0) << "double-byte fixed pitch";
  // This face has the same ascent and descent as face 1, which gets 80 below; the double-byte face
  // reports no internal leading.
  EXPECT_EQ(d.lNonLinearIntLeading, 0);
  EXPECT_EQ(d.fxMaxAscender, 640);
  EXPECT_EQ(d.fxMaxDescender, 240);
  font.iFace = 1;
  ASSERT_EQ(dfont_QueryFontData(pdev_.get(), &font, QFD_MAXEXTENTS, 0, nullptr, buffer.data(), 124), 124);
  memcpy(&d, buffer.data(), sizeof d);
  EXPECT_EQ(d.cxMax, 50u);
  EXPECT_EQ(d.lNonLinearIntLeading, 16 * 5) << "(800 + 300 - 1000) x 50 / 1000";
  EXPECT_EQ(dfont_QueryFontData(pdev_.get(), &font, 9, 0, nullptr, buffer.data(), 124), -1);
}

TEST(DeviceFonts, ShiftJisGlyphSetResource) {
  // Lays out a glyph set resource: a header of four DWORDs (size, flags, glyph count, run count),
  // eight bytes for each run, then the glyph handles of the runs one after another. The DWORD
  // written as 0 in a run is the place of the handle pointer, which the loader has to work out
  // from the counts. The good one below has 16 + 2 x 8 + 5 x 4 = 52 bytes.
  auto resource = [](std::vector<std::pair<WORD, std::vector<DWORD>>> runs, DWORD glyphs) {
    Bytes b(16, 0);
    for (auto &r : runs) Add16(b, r.first), Add16(b, WORD(r.second.size())), Add32(b, 0);
    for (auto &r : runs)
      for (DWORD h : r.second) Add32(b, h);
    Put32(b, 0, DWORD(b.size())), Put32(b, 4, GS_16BIT_HANDLES), Put32(b, 8, glyphs), Put32(b, 12, DWORD(runs.size()));
    return b;
  };
  const Bytes good = resource({{0x20, {0x20, 0x21}}, {0xFF61, {0xA1, 0xA2, 0xA3}}}, 5);
  FD_GLYPHSET *gs = dfont_GlyphSetFromResource(good.data(), DWORD(good.size()));
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->cRuns, 2u);
  EXPECT_EQ(gs->cGlyphsSupported, 5u);
  EXPECT_EQ(gs->flAccel, ULONG(GS_16BIT_HANDLES));
  EXPECT_EQ(gs->awcrun[1].wcLow, 0xFF61);
  EXPECT_EQ(gs->awcrun[1].cGlyphs, 3);
  EXPECT_EQ(gs->awcrun[1].phg[2], 0xA3u);
  EXPECT_EQ(gs->awcrun[0].phg[1], 0x21u);
  // One call frees the set together with its runs and handles.
  EngFreeMem(gs);
  // Counts that do not fit: no glyph set.
  Bytes bad = good;
  // The runs add up to 2 + 3 = 5 handles, so a header that claims 6 contradicts them.
  Put32(bad, 8, 6);
  EXPECT_EQ(dfont_GlyphSetFromResource(bad.data(), DWORD(bad.size())), nullptr) << "glyph count";
  bad = good;
  Put32(bad, 12, 0x10000);
  EXPECT_EQ(dfont_GlyphSetFromResource(bad.data(), DWORD(bad.size())), nullptr) << "run count";
  bad = good;
  // Byte 18 is the first run's count: 16 bytes of header and the two of its first character.
  Put16(bad, 18, 0xFFFF);
  EXPECT_EQ(dfont_GlyphSetFromResource(bad.data(), DWORD(bad.size())), nullptr) << "a run's count";
  EXPECT_EQ(dfont_GlyphSetFromResource(good.data(), DWORD(good.size() - 1)), nullptr) << "cut short";
  EXPECT_EQ(dfont_GlyphSetFromResource(good.data(), 15), nullptr);
  EXPECT_EQ(dfont_GlyphSetFromResource(nullptr, 0), nullptr);
}

TEST(DeviceFonts, TheResourceFilesShiftJisGlyphSet) {
  qvtest::SamplePrinter printer;
  ASSERT_TRUE(printer.ok()) << printer.error();
  const std::u16string path = qvtest::VersionFolder() + u"\\pdrvres.vrs";
  HMODULE res = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(res, nullptr);
  ULONG size = 0;
  // The bytes belong to the loaded module, so it stays loaded until the glyph set has been built
  // and checked.
  const auto *bytes = static_cast<const BYTE *>(EngFindResource(res, kSjisGlyphSetName, kSjisGlyphSetType, &size));
  ASSERT_NE(bytes, nullptr);
  FD_GLYPHSET *gs = dfont_GlyphSetFromResource(bytes, size);
  ASSERT_NE(gs, nullptr);
  ASSERT_EQ(gs->cRuns, 2u);
  // 95 characters from 0x20 to 0x7E and 63 half-width katakana from U+FF61 to U+FF9F. The second
  // run's handles start at 0xA1, so U+FF71, 16 places in, is 0xB1.
  EXPECT_EQ(gs->cGlyphsSupported, 95u + 63u);
  EXPECT_EQ(gs->awcrun[0].wcLow, u' ');
  EXPECT_EQ(gs->awcrun[0].phg[u'A' - u' '], HGLYPH('A'));
  EXPECT_EQ(gs->awcrun[1].wcLow, 0xFF61);
  EXPECT_EQ(gs->awcrun[1].phg[0xFF71 - 0xFF61], 0xB1u) << "half-width katakana a";
  EngFreeMem(gs);
  FreeLibrary(res);
}

/* ---- the fonts a model offers ---- */

void PutFile(const char16_t *path, const std::vector<uint8_t> &b) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, b.data(), DWORD(b.size()), &n, nullptr));
  CloseHandle(h);
}

TEST(DeviceFonts, OfferedFontsSkipDuplicatesAndInstalledFamilies) {
  struct Node {
    // The family comes from the metric block, and text2 is the node's second text. A node's family
    // is compared with that of the node just before it, offered or not: node 4 is refused because
    // node 3 was also Fam3, and node 5 is offered because the Fam1 nodes are no longer next to it.
    const char *family, *text2;
    bool offered;
  } nodes[] = {
      {"Fam1", "Fam1", true},
      {"Fam1", "Fam1", false},          // the same family as the node before
      {"Fam3", "DejaVu Sans", false},   // an installed TrueType family
      {"Fam3", "Fam3", false},          // remembered although refused above
      {"Fam1", "Fam1", true},           // not consecutive
      {nullptr, "Long", true},          // a family of 100 bytes
      {nullptr, "Long2", false},        // the same first 79 bytes
  };
  // Both names are 100 bytes long and differ from byte 80 on, so a comparison of the first 79
  // bytes takes them for one family.
  const std::string longA = std::string(79, 'L') + std::string(21, 'a');
  const std::string longB = std::string(79, 'L') + std::string(21, 'b');
  dddb::Model m;
  m.modelName = "Fonts";
  WORD id = 1;
  for (const Node &n : nodes) {
    BlockSpec s;
    s.family = n.family ? n.family : (id == 6 ? longA : longB);
    // The face is named after the node's id, so the list of faces checked below tells which nodes
    // were offered.
    s.face = "Face" + std::to_string(id);
    const Bytes block = Layout(s);
    dddb::NodeBody body;
    body.text(s.face).text(n.text2).u16(0).u16(0).u16(0).u32(uint32_t(block.size()));
    body.raw(dddb::Bytes(block.begin(), block.end())).u16(0).u16(0);
    m.Add(11, id++, body);
  }
  const dddb::Built built = dddb::Build(m);
  ASSERT_EQ(built.error, "");
  PutFile(u"C:\\FONTS.DDD", built.primary);
  DriverContext *context = dctx_OpenFile(u"C:\\FONTS.DDD", nullptr);
  ASSERT_NE(context, nullptr);
  RenderPdev pdev{};
  pdev.signature = pdev.endSignature = kPdevSignature;
  pdev.heap = HeapCreate(0, 0, 0);
  pdev.context = context;
  ASSERT_TRUE(dfont_BuildTables(&pdev));
  std::vector<std::u16string> faces;
  for (DWORD i = 1; i <= pdev.fontCount; ++i) {
    const IFIMETRICS *ifi = dfont_Ifi(dfont_Face(&pdev, i));
    faces.push_back(Name(ifi, ifi->dpwszFaceName));
  }
  EXPECT_EQ(faces, (std::vector<std::u16string>{u"Face1", u"Face5", u"Face6"}));
  EXPECT_EQ(dfont_Face(&pdev, 4), nullptr);
  dctx_Close(context);
  HeapDestroy(pdev.heap);
  // A model without kind-11 nodes offers none and still succeeds.
  RenderPdev none{};
  // This PDEV has no context at all, so there are no nodes to go through; an empty result counts
  // as success, not as an error.
  none.heap = HeapCreate(0, 0, 0);
  EXPECT_TRUE(dfont_BuildTables(&none));
  EXPECT_EQ(none.fontCount, 0u);
  HeapDestroy(none.heap);
}

}  // namespace
