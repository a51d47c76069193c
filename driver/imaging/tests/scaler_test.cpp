/*
 * scaler_test.cpp - the area-averaging scaler: the spans it builds, the
 * weighted mean of one span, and whole images against a plain averaging
 * reference that works on real-valued areas.
 */
#include "scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace pdrv {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks the scaler from its parts up to whole images. Spans say which source pixels a target
// pixel covers and with what weight, and their means are checked by hand-worked numbers. Whole
// images go in one source row at a time; a positive return tells that a target row is complete,
// and it is fetched before the next row goes in. The collected rows are then compared with a
// floating-point average.
TEST(Scaler, SpansAndTheirMeans) {
  ScaleSpan spans[2];
  ASSERT_EQ(scale_BuildSpans(3, 2, spans), 0);
  EXPECT_EQ(spans[0].first, 0);
  EXPECT_EQ(spans[0].firstWeight, 256);
  EXPECT_EQ(spans[0].last, 1);
  EXPECT_EQ(spans[0].lastWeight, 128);
  EXPECT_EQ(spans[1].first, 1);
  EXPECT_EQ(spans[1].firstWeight, 128);
  EXPECT_EQ(spans[1].last, 2);
  EXPECT_EQ(spans[1].lastWeight, 256);
  const BYTE values[3] = {0, 255, 0};
  // Each target pixel covers 1.5 source pixels, and the weights count 256 as a whole one. The mean
  // divides by their sum: (0 * 256 + 255 * 128) / 384 = 85.
  EXPECT_EQ(scale_Mean(values, 1, spans[0]), 85);
  EXPECT_EQ(scale_Mean(values, 1, spans[1]), 85);
  /* first = last: that pixel alone, with its first weight. */
  EXPECT_EQ(scale_Mean(values, 1, ScaleSpan{1, 77, 1, 9}), 255);
  EXPECT_EQ(scale_BuildSpans(2, 3, spans), -1) << "no enlarging";
  EXPECT_EQ(scale_BuildSpans(2, 0, spans), -1);
}

/* The reference: each target pixel the mean over its real-valued area. */
Bytes Reference(const Bytes &src, int sw, int sh, int tw, int th, int bpp) {
  Bytes out(size_t(tw) * th * bpp);
  // For s = 3, t = 2, target 0 spans 0 to 1.5, so it overlaps source 1 by 0.5. A pixel outside the
  // span would come out negative and is raised to 0.
  auto cover = [](int i, int s, int t, int j) {  /* overlap of source j with target i */
    const double a = double(i) * s / t, b = double(i + 1) * s / t;
    return std::max(0.0, std::min(b, j + 1.0) - std::max(a, double(j)));
  };
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx)
      for (int k = 0; k < bpp; ++k) {
        double sum = 0, w = 0;
        for (int y = 0; y < sh; ++y) {
          const double wy = cover(ty, sh, th, y);
          if (wy <= 0) continue;
          for (int x = 0; x < sw; ++x) {
            const double wx = cover(tx, sw, tw, x);
            if (wx <= 0) continue;
            sum += wx * wy * src[(size_t(y) * sw + x) * bpp + k];
            w += wx * wy;
          }
        }
        // Dividing by the summed area makes this a mean, so it stays within 0..255 and fits the
        // byte.
        out[(size_t(ty) * tw + tx) * bpp + k] = uint8_t(std::lround(sum / w));
      }
  return out;
}

TEST(Scaler, ImagesMatchThePlainAverage) {
  struct Case {
    // From 62 to 41 a span is about 1.512 wide; target 1 runs from 1.512 to 3.024 and so touches
    // source pixels 1, 2 and 3.
    int sw, sh, tw, th, bits;
  } cases[] = {
      {64, 32, 32, 16, 8}, {63, 30, 42, 20, 8}, {64, 32, 32, 16, 24}, {63, 30, 42, 20, 24},
      {10, 10, 10, 10, 24}, {40, 4, 7, 4, 8}, {33, 33, 3, 3, 8},
      {62, 64, 41, 42, 8}, {62, 64, 41, 42, 24}, /* spans of three pixels and rows, as the band of 4960 to 3306 */
  };
  std::mt19937 rng(5);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th << " at " << c.bits);
    const int bpp = c.bits / 8;
    Bytes src(size_t(c.sw) * c.sh * bpp);
    for (auto &v : src) v = uint8_t(rng());
    ImageScaler *s = scale_Create(c.sw, c.sh, c.tw, c.th, c.bits);
    ASSERT_NE(s, nullptr);
    Bytes got;
    // The eight spare bytes are offered to the scaler as room, and their 0xEE shows whether it
    // writes past the target row.
    Bytes row(size_t(c.tw) * bpp + 8, 0xEE);
    for (int y = 0; y < c.sh; ++y) {
      const INT32 n = scale_PutRow(s, src.data() + size_t(y) * c.sw * bpp, UINT32(c.sw * bpp), 0, c.bits);
      ASSERT_GE(n, 0);
      if (n == 0) continue;
      ASSERT_EQ(n, c.tw * bpp);
      ASSERT_EQ(scale_GetOutputRow(s, row.data(), UINT32(row.size())), 1);
      EXPECT_EQ(row[size_t(n)], 0xEE) << "copies the output row only";
      got.insert(got.end(), row.begin(), row.begin() + n);
    }
    EXPECT_EQ(scale_PutRow(s, src.data(), UINT32(c.sw * bpp), 0, c.bits), -1) << "past the last row";
    scale_Destroy(s);
    const Bytes want = Reference(src, c.sw, c.sh, c.tw, c.th, bpp);
    // Also catches a missing or extra target row, since the loop above takes whatever number of
    // rows the scaler reports.
    ASSERT_EQ(got.size(), want.size());
    /* Weights are 8.8 fixed point: a step of rounding at most. */
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << "at " << i;
  }
}

TEST(Scaler, RefusesWhatItCannotScale) {
  EXPECT_EQ(scale_Create(10, 10, 11, 10, 8), nullptr) << "wider";
  EXPECT_EQ(scale_Create(10, 10, 10, 11, 8), nullptr) << "taller";
  EXPECT_EQ(scale_Create(10, 10, 5, 5, 16), nullptr) << "depth";
  EXPECT_EQ(scale_Create(10, 17, 10, 1, 8), nullptr) << "17 source rows for one target row";
  ImageScaler *s = scale_Create(10, 16, 10, 1, 8);
  ASSERT_NE(s, nullptr);
  const Bytes row(10, 7);
  EXPECT_EQ(scale_PutRow(s, row.data(), 9, 0, 8), -1) << "a row shorter than a source row";
  EXPECT_EQ(scale_PutRow(s, row.data(), 10, 0, 24), -1) << "another depth";
  EXPECT_EQ(scale_PutRow(nullptr, row.data(), 10, 0, 8), -1);
  // The refused calls above must not count as rows: fifteen good rows still give 0, and it takes
  // the sixteenth to finish the target row.
  for (int y = 0; y < 15; ++y) EXPECT_EQ(scale_PutRow(s, row.data(), 10, 0, 8), 0);
  EXPECT_EQ(scale_PutRow(s, row.data(), 10, 0, 8), 10) << "the sixteenth row completes the target row";
  EXPECT_EQ(scale_GetOutputRow(s, nullptr, 10), 0);
  scale_Destroy(s);
}

}  // namespace
}  // namespace pdrv
