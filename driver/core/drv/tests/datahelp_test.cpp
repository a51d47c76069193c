// Settings data helpers: units, paper ids, the favorites key map both
// ways, the placement transform (tiling, alignment, zero and huge
// tilings), the font table with an unterminated stored copy, and the
// obscured texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunked.h"
#include "datahelp.h"
#include "printers.h"
#include "kernel32.h"

using namespace pdrv;

TEST(DataHelp, UnitsAndPapers) {
  const struct {
    INT32 in, inch, mm;
  } units[] = {{2100, 827, 5334}, {850, 335, 2159}, {-2100, -827, -5334}, {0, 0, 0}, {1, 0, 3}};
  for (const auto &u : units) {
    EXPECT_EQ(util_TenthMmToHundredthInch(u.in), u.inch) << u.in;
    EXPECT_EQ(util_HundredthInchToTenthMm(u.in), u.mm) << u.in;
  }
  WORD w = 0, f = 0;
  util_SplitHundredths(FALSE, 1234, &w, &f);
  EXPECT_EQ(w, 12);
  EXPECT_EQ(f, 34);
  util_SplitHundredths(TRUE, 1234, &w, &f);
  EXPECT_EQ(f, 3);
  const struct {
    WORD id;
    WORD index;
  } papers[] = {{262, 0}, {266, 4}, {287, 5}, {300, 18}, {301, 19}, {267, 0xFFFF}, {286, 0xFFFF}, {302, 0xFFFF}};
  for (const auto &p : papers) {
    EXPECT_EQ(util_CustomPaperIdToIndex(p.id), p.index) << p.id;
    if (p.index != 0xFFFF) {
      EXPECT_EQ(util_CustomPaperIndexToId(p.index), p.id);
    }
  }
  EXPECT_EQ(util_CustomPaperIndexToId(20), -1);
  EXPECT_TRUE(util_IsCustomPaperSizeItem(5889));
  EXPECT_TRUE(util_IsCustomPaperSizeItem(5928));
  EXPECT_FALSE(util_IsCustomPaperSizeItem(5929));
}

TEST(DataHelp, KeyMapBothWays) {
  const struct {
    WORD key, version, ddmid;  // ddmid 0: no match
  } cases[] = {
      {1, 0, 1},        {289, 0, 1832},   {337, 0, 1829},   {378, 0, 1830},   {415, 0, 1834},   {434, 0, 1853},
      {4097, 0, 448},   {4105, 0, 458},   {449, 0, 1281},   {463, 0, 4129},   {449, 20482, 449}, {450, 20482, 450},
      {1281, 20482, 1281}, {1281, 0, 8201}, {984, 0, 1371}, {972, 0, 0},      {561, 0, 0},      {1037, 0, 456},
      {1111, 0, 5207},  {1673, 0, 8214},  {1282, 0, 0},     {26, 0, 0},
  };
  for (const auto &c : cases) {
    WORD id = 0;
    EXPECT_EQ(util_FileKeyToItemId(c.key, &id, c.version), c.ddmid != 0) << c.key;
    if (c.ddmid) {
      EXPECT_EQ(id, c.ddmid) << c.key;
    }
  }
  const struct {
    WORD ddmid, key;
  } back[] = {{1832, 289}, {448, 4097}, {1281, 449}, {8201, 1281}, {5159, 1063}, {4609, 897}};
  for (const auto &b : back) {
    WORD key = 0;
    ASSERT_TRUE(util_ItemIdToFileKey(b.ddmid, &key)) << b.ddmid;
    EXPECT_EQ(key, b.key) << b.ddmid;
  }
  WORD key = 0;
  EXPECT_FALSE(util_ItemIdToFileKey(9999, &key));
}

TEST(DataHelp, PlacementTiling) {
  const float area[2] = {100, 100}, mark[2] = {30, 40};
  PlacementTransform t;
  ASSERT_EQ(util_BuildPlacementTransform(area, mark, 0, 1, 0, &t), 12);
  EXPECT_EQ(t.columns, 4);
  EXPECT_EQ(t.rows, 3);
  const float p[2] = {0, 0};
  float q[2];
  EXPECT_EQ(util_TransformPoint(&t, p, 12, q), -1);
  ASSERT_EQ(util_TransformPoint(&t, p, 5, q), 0);
  EXPECT_FLOAT_EQ(q[0], 30);
  EXPECT_FLOAT_EQ(q[1], 40);
  EXPECT_EQ(util_BuildPlacementTransform(nullptr, mark, 0, 1, 0, &t), -1);
}

TEST(DataHelp, PlacementAlignment) {
  const float area[2] = {100, 100}, mark[2] = {30, 40};
  PlacementTransform t;
  ASSERT_EQ(util_BuildPlacementTransform(area, mark, 0, 1, 0x203, &t), 1);
  EXPECT_EQ(t.columns, 0);
  EXPECT_FLOAT_EQ(t.dx, 35);  // centred
  EXPECT_FLOAT_EQ(t.dy, 60);  // bottom
  // 90 degrees about a corner: the mark stands inside, 40 wide and 30 high.
  ASSERT_EQ(util_BuildPlacementTransform(area, mark, 90, 1, 0x303, &t), 1);
  EXPECT_NEAR(t.dx, 60, 1e-3);
  EXPECT_NEAR(t.dy, 30 + 70, 1e-3);
  // About the centre the mark keeps its size.
  ASSERT_EQ(util_BuildPlacementTransform(area, mark, 180, 2, 0x101, &t), 1);
  EXPECT_NEAR(t.dx, 30, 1e-3);
  EXPECT_NEAR(t.dy, 40, 1e-3);
}

TEST(DataHelp, PlacementZeroAndHugeTilings) {
  PlacementTransform t;
  const float area[2] = {100, 100}, zero[2] = {0, 40}, negative[2] = {-5, 40};
  EXPECT_EQ(util_BuildPlacementTransform(area, zero, 0, 1, 0, &t), 0);
  EXPECT_EQ(util_BuildPlacementTransform(area, negative, 0, 1, 0, &t), 0);
  EXPECT_EQ(t.columns, 0);
  const float big[2] = {1e9f, 1e9f}, tiny[2] = {1, 1}, wide[2] = {70000, 10};
  EXPECT_EQ(util_BuildPlacementTransform(big, tiny, 0, 1, 0, &t), kMaxTiles);
  EXPECT_EQ(t.columns, 0xFFFF);
  EXPECT_EQ(t.rows, 0xFFFF);
  EXPECT_EQ(util_BuildPlacementTransform(wide, tiny, 0, 1, 0, &t), 0xFFFF * 10);
}

TEST(DataHelp, FontTable) {
  const WCHAR table[] = u"Arial\0Helvetica\0Times\0Roman\0";  // with its final empty string
  EXPECT_EQ(util_FontSubTableBytes(reinterpret_cast<const BYTE *>(table), sizeof table), sizeof table);
  // A stored copy without its final empty string is refused.
  const WCHAR cut[] = {u'A', 0, u'B', 0, u'C', u'D'};
  EXPECT_EQ(util_FontSubTableBytes(reinterpret_cast<const BYTE *>(cut), sizeof cut), 0u);
  EXPECT_EQ(util_FontSubTableBytes(reinterpret_cast<const BYTE *>(cut), 8), 0u);
  EXPECT_EQ(std::u16string(util_FindFontSubstitute(table, u"Times")), u"Roman");
  EXPECT_EQ(util_FindFontSubstitute(table, u"Helvetica"), nullptr);  // a substitute is no key
  auto text = [](const WCHAR *t) {
    std::u16string s;
    while (*t) {
      s += t;
      s += u'|';
      t += std::u16string(t).size() + 1;
    }
    return s;
  };
  WCHAR *r = util_ReplaceFontSubstitute(table, u"Arial", u"Sans");
  EXPECT_EQ(text(r), u"Arial|Sans|Times|Roman|");
  GlobalFree(r);
  r = util_ReplaceFontSubstitute(table, u"Arial", nullptr);
  EXPECT_EQ(text(r), u"Times|Roman|");
  GlobalFree(r);
  r = util_ReplaceFontSubstitute(table, u"Courier", u"Mono");
  EXPECT_EQ(text(r), u"Arial|Helvetica|Times|Roman|Courier|Mono|");
  GlobalFree(r);
  r = util_ReplaceFontSubstitute(table, u"Courier", nullptr);
  EXPECT_EQ(text(r), u"Arial|Helvetica|Times|Roman|");
  GlobalFree(r);
  EXPECT_EQ(util_ReplaceFontSubstitute(table, std::u16string(40, u'n').c_str(), std::u16string(35, u's').c_str()),
            nullptr);
  r = util_ReplaceFontSubstitute(table, std::u16string(40, u'n').c_str(), std::u16string(34, u's').c_str());
  EXPECT_NE(r, nullptr);
  GlobalFree(r);
}

TEST(DataHelp, ObscuredTexts) {
  EXPECT_EQ(util_Base64EncodedSize(0), 1);
  EXPECT_EQ(util_Base64EncodedSize(4), 9);
  EXPECT_EQ(util_Base64EncodedSize(-1), -10);
  for (const WCHAR *clear : {u"a", u"secret", u"pass word 1234"}) {
    WCHAR *hidden = nullptr, *back = nullptr;
    ASSERT_TRUE(util_ObscureText(1, clear, &hidden));
    EXPECT_NE(std::u16string(hidden), std::u16string(clear));
    ASSERT_TRUE(util_ObscureText(0, hidden, &back));
    EXPECT_EQ(std::u16string(back), std::u16string(clear));
    GlobalFree(hidden);
    GlobalFree(back);
  }
  WCHAR *out = nullptr;
  EXPECT_FALSE(util_ObscureText(1, u"", &out));
  char b64[16];
  int n = 0;
  const BYTE data[3] = {1, 2, 3};
  EXPECT_EQ(util_ObscureBytes(data, 3, b64, &n, 3), -3);  // no room
  EXPECT_EQ(util_ObscureBytes(data, 0, b64, &n, 16), -2);
}

TEST(DataHelp, StoredFontTableMustEndInside) {
  store_SetPrinterDataOps(&kTestPrinterOps);
  TestPrinter p{u"Office QV"};
  const WCHAR table[] = u"Arial\0Helvetica\0";
  ASSERT_TRUE(util_WriteFontSubTable(p.Handle(), table));
  DWORD size = 0;
  ASSERT_TRUE(store_ReadChunkedKind(p.Handle(), kKindFontSubTable, nullptr, &size));
  EXPECT_EQ(size, sizeof table);  // the final empty string counted
  WCHAR *back = util_ReadFontSubTable(p.Handle());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(util_FindFontSubstitute(back, u"Arial")), u"Helvetica");
  GlobalFree(back);
  // A stored copy without its final empty string is refused, not walked past.
  const WCHAR cut[] = {u'A', 0, u'B', 0, u'C', u'D'};
  ASSERT_TRUE(store_WriteChunkedKind(p.Handle(), reinterpret_cast<const BYTE *>(cut), sizeof cut, kKindFontSubTable));
  EXPECT_EQ(util_ReadFontSubTable(p.Handle()), nullptr);
  store_SetPrinterDataOps(nullptr);
}
