// The glyph records as golden bytes, their bounds, the vector length and
// the bold base's number forms.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "gfx_text.h"

namespace {

using namespace pdrv;

std::string Hex(const std::vector<BYTE> &v) {
  std::string s;
  char b[4];
  for (BYTE c : v) snprintf(b, sizeof b, "%02x", c), s += b;
  return s;
}

TEST(GlyphRecords, GoldenBytesAndSizes) {
  /* One closed triangle: codes 1 2 2 5 6, three points, 44 bytes. */
  std::vector<BYTE> r;
  ASSERT_TRUE(gfx_BuildOutlineRecord({1, 2, 2, 5, 6}, {0, 0, 2, 0, 1, -1}, 9, 1, 12.0f, &r));
  EXPECT_EQ(Hex(r),
            "01090001" "2c000000" "00004041" "0300" "0500"
            "00000000" "00000000" "00000040" "00000000" "0000803f" "000080bf"
            "1225" "60" "00");
  /* A space: code 6 alone, 20 bytes. */
  ASSERT_TRUE(gfx_BuildOutlineRecord({6}, {}, 0, 0, 10.0f, &r));
  EXPECT_EQ(r.size(), 20u);
  EXPECT_EQ(r[16], 0x60);
  /* Bitmaps: 10 x 3 is 28 bytes without padding; 8 x 1 is 24 with 0x11 at 23. */
  std::vector<BYTE> gb(sizeof(GLYPHBITS) + 8, 0);
  auto *g = reinterpret_cast<GLYPHBITS *>(gb.data());
  g->ptlOrigin = POINTL{1, -3};
  g->sizlBitmap = SIZEL{10, 3};
  for (int i = 0; i < 6; ++i) g->aj[i] = BYTE(0xA0 + i);
  ASSERT_TRUE(gfx_BuildBitmapRecord(g, &r));
  EXPECT_EQ(Hex(r), "02000000" "1c000000" "0000803f" "000040c0" "0300" "0a00" "02" "01" "a0a1a2a3a4a5");
  g->sizlBitmap = SIZEL{8, 1};
  ASSERT_TRUE(gfx_BuildBitmapRecord(g, &r));
  ASSERT_EQ(r.size(), 24u);
  EXPECT_EQ(r[22], 0xA0);
  EXPECT_EQ(r[23], 0x11) << "padding";
  /* Counts beyond the record fields: nothing wrapped is built. */
  g->sizlBitmap = SIZEL{2041, 1};
  EXPECT_FALSE(gfx_BuildBitmapRecord(g, &r)) << "wider than 255 bytes a row: sent as an outline";
  g->sizlBitmap = SIZEL{8, 65536};
  EXPECT_FALSE(gfx_BuildBitmapRecord(g, &r));
  EXPECT_FALSE(gfx_BuildOutlineRecord(std::vector<BYTE>(65536, 2), {0, 0}, 0, 0, 1, &r));
  EXPECT_FALSE(gfx_BuildOutlineRecord({1, 6}, std::vector<FLOAT>(2 * 65536), 0, 0, 1, &r));
  EXPECT_TRUE(gfx_BuildOutlineRecord({1, 6}, std::vector<FLOAT>(2 * 65535), 0, 0, 1, &r));
}

TEST(GlyphRecords, VectorLengthAndBoldBase) {
  EXPECT_EQ(gfx_VectorLength(3, 4), 5u);
  EXPECT_EQ(gfx_VectorLength(1, 1), 2u);
  EXPECT_EQ(gfx_VectorLength(0, -7), 7u);
  EXPECT_EQ(gfx_VectorLength(-9, 0), 9u);
  EXPECT_EQ(gfx_VectorLength(3000000000LL, 4000000000LL), 5000000000ull) << "beyond 32 bits";
  const struct {
    const char16_t *text;
    DWORD value;
  } rows[] = {{u"40", 40}, {u"0x28", 40}, {u"0X1f", 31}, {u"050", 40}, {u"", 0}, {u"0", 0}, {u"12abc", 12}};
  for (const auto &row : rows) EXPECT_EQ(gfx_ParseBoldBase(reinterpret_cast<const WCHAR *>(row.text)), row.value);
  EXPECT_EQ(gfx_ParseBoldBase(nullptr), 0u);
}

}  // namespace
