/*
 * rotate_test.cpp - quarter turns at every depth and alignment, the gray
 * tests, and the page colour collection.
 */
#include "rotate.h"

#include <gtest/gtest.h>

#include <vector>

namespace pdrv {
namespace {

using Bytes = std::vector<uint8_t>;

// Compares rotated bytes with a coordinate formula, then checks how pixels are judged gray and how
// their colours are gathered. A RotationBuffer serves a whole rotation test, and the tests free
// that record alone, not the rows they read through the returned pointer. The colour tests start
// from a hand-filled PageColorSet, whose count and collecting flag carry over between calls, so
// the order of those calls matters.
TEST(Rotation, TurnsAQuarterAtEveryDepthAndAlignment) {
  RotationBuffer *buffer = img_CreateRotationBuffer();
  ASSERT_NE(buffer, nullptr);
  const UINT32 width = 2, height = 3;
  for (int bits : {8, 16, 24, 32})
    for (UINT32 alignment : {0u, 1u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, alignment " << alignment);
      // Each source row ends in one spare byte, left at 0xAA, so taking the row length for the
      // stride shows up as wrong pixels. At 24 bits the stride is 2 * 3 + 1 = 7.
      const UINT32 bpp = bits / 8, stride = width * bpp + 1;
      Bytes src(stride * height, 0xAA);
      for (UINT32 y = 0; y < height; ++y)
        for (UINT32 x = 0; x < width; ++x)
          for (UINT32 k = 0; k < bpp; ++k) src[y * stride + x * bpp + k] = BYTE(10 * y + x + 100 * k);
      BYTE *out = nullptr;
      UINT32 targetStride = 0;
      ASSERT_EQ(img_RotateBand(buffer, width, height, stride, bits, src.data(), alignment, &out, &targetStride), 0);
      // Alignment 0 is expected to act as 1. At 24 bits a target row is 3 * 3 = 9 bytes, so
      // alignment 4 gives a stride of 12 and alignment 8 gives 16.
      const UINT32 a = alignment ? alignment : 1;
      EXPECT_EQ(targetStride, (height * bpp + a - 1) / a * a);
      /* The first target row is the first source column from the bottom up. */
      for (UINT32 x = 0; x < width; ++x)
        for (UINT32 c = 0; c < height; ++c)
          for (UINT32 k = 0; k < bpp; ++k)
            EXPECT_EQ(out[x * targetStride + c * bpp + k], BYTE(10 * (height - 1 - c) + x + 100 * k));
      for (UINT32 x = 0; x < width; ++x)
        for (UINT32 p = height * bpp; p < targetStride; ++p) EXPECT_EQ(out[x * targetStride + p], 0);
    }
  img_FreeRotationBuffer(buffer);
}

TEST(Rotation, LargerImagesMatchThePixelRule) {
  RotationBuffer *buffer = img_CreateRotationBuffer();
  struct Case {
    UINT32 width, height;
    int bits, direction;
  } cases[] = {{17, 9, 8, 0}, {64, 64, 8, 0}, {33, 70, 8, 0}, {9, 17, 24, 0}, {40, 8, 8, 1}, {5, 7, 32, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bits << " dir " << c.direction);
    const UINT32 bpp = c.bits / 8, stride = c.width * bpp;
    Bytes src(size_t(stride) * c.height);
    for (size_t i = 0; i < src.size(); ++i) src[i] = BYTE(i * 7 + i / 13);
    BYTE *out = nullptr;
    UINT32 ts = 0;
    ASSERT_EQ(img_RotateBand(buffer, c.width, c.height, stride, c.bits, src.data(), 1, &out, &ts, c.direction), 0);
    for (UINT32 y = 0; y < c.height; ++y)
      for (UINT32 x = 0; x < c.width; ++x) {
        // Direction 0 is a clockwise turn, direction 1 a counterclockwise one. Source pixel (0, 0)
        // lands in row 0, column 8 in the 17x9 case and in row 39, column 0 in the 40x8 case.
        const UINT32 row = c.direction == 0 ? x : c.width - 1 - x, col = c.direction == 0 ? c.height - 1 - y : y;
        for (UINT32 k = 0; k < bpp; ++k)
          ASSERT_EQ(out[row * ts + col * bpp + k], src[y * stride + x * bpp + k]) << x << "," << y;
      }
  }
  img_FreeRotationBuffer(buffer);
}

TEST(Rotation, AnswersOneForWhatItCannotTurn) {
  RotationBuffer *buffer = img_CreateRotationBuffer();
  const BYTE px[4] = {};
  BYTE *out = nullptr;
  EXPECT_EQ(img_RotateBand(nullptr, 1, 1, 1, 8, px, 1, &out), 1) << "no buffer record";
  EXPECT_EQ(img_RotateBand(buffer, 1, 1, 1, 12, px, 1, &out), 1) << "depth";
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. px holds four bytes, so the refusal
  // has to come before the pixels are read.
  EXPECT_EQ(img_RotateBand(buffer, 0x10000, 0x10000, 0x10000, 8, px, 1, &out), 1) << "past 32 bits";
  // The pixels alone need 280000 bytes, but each of the 70000 target rows is padded from 4 bytes
  // to 65536, about 4.59 billion in total.
  EXPECT_EQ(img_RotateBand(buffer, 70000, 1, 70000, 32, px, 0x10000, &out), 1) << "padding past 32 bits";
  EXPECT_EQ(buffer->capacity, 0u);
  img_FreeRotationBuffer(buffer);
}

TEST(ColorDetection, GrayTests) {
  struct Case {
    const char *name;
    Bytes pixels;
    UINT32 width;
    Bytes palette;
    int format, bits;
    // 1 means colour, 2 gray by the exact test, 3 gray by the tolerant one, 4 a format that is not
    // judged. (100, 104, 96) counts as gray within 5 though two of its components are 8 apart, so
    // the limit does not bind every pair.
    int exact, tolerant;
  } cases[] = {
      {"(200, 201, 199): gray within 2", {199, 201, 200}, 1, {}, 4, 24, 1, 3},
      {"(100, 104, 96): gray within 5", {96, 104, 100}, 1, {}, 4, 24, 1, 3},
      {"(100, 106, 96): colour", {96, 106, 100}, 1, {}, 4, 24, 1, 1},
      {"(200, 203, 199): colour above 192", {199, 203, 200}, 1, {}, 4, 24, 1, 1},
      {"pure grays", {5, 5, 5, 200, 200, 200}, 2, {}, 4, 24, 2, 3},
      {"an all-gray palette is not read", {0xFF}, 8, {1, 1, 1, 0, 9, 9, 9, 0}, 11, 1, 2, 3},
      {"palette colour used by a 4-bit pixel", {0x01}, 2, {7, 7, 7, 0, 0, 0, 255, 0}, 11, 4, 1, 1},
      {"palette colour unused", {0x00}, 2, {7, 7, 7, 0, 0, 0, 255, 0}, 11, 4, 2, 3},
      {"an index past the palette reads as black", {0x09}, 1, {0, 0, 255, 0, 0, 255, 0, 0}, 11, 8, 2, 3},
      {"another format", {0}, 1, {}, 3, 8, 4, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const UINT32 entries = UINT32(c.palette.size() / 4);
    const BYTE *palette = c.palette.empty() ? nullptr : c.palette.data();
    EXPECT_EQ(img_TestImageGray(c.pixels.data(), c.width, 1, palette, entries, c.format, c.bits, false), c.exact);
    EXPECT_EQ(img_TestImageGray(c.pixels.data(), c.width, 1, palette, entries, c.format, c.bits, true), c.tolerant);
  }
}

TEST(ColorDetection, CollectsDistinctColours) {
  PageColorSet set{1, 0, 16, 2, {}};
  const BYTE rgb[] = {10, 10, 10, 255, 255, 255, 1, 2, 3, 1, 2, 3, 0, 0, 0};
  // (10, 10, 10) is stored as 0, white is skipped, (1, 2, 3) is added once, and the last pixel
  // finds black already there.
  EXPECT_EQ(img_CollectRowColors(&set, rgb, 5, 1, 24, true, nullptr, 0), 0);
  ASSERT_EQ(set.count, 2) << "a gray as black, white never, a colour once";
  EXPECT_EQ(set.colors[0], 0);
  EXPECT_EQ(set.colors[1], 0x010203);

  PageColorSet mode1{1, 0, 16, 1, {}};
  const BYTE gray[] = {0, 7, 7};
  img_CollectRowColors(&mode1, gray, 3, 1, 24, false, nullptr, 0);
  ASSERT_EQ(mode1.count, 1) << "black left out in mode 1";
  EXPECT_EQ(mode1.colors[0], 0x070707);

  /* 1-bit rows stop once both entries were seen; 4-bit high nibble first. */
  PageColorSet bits{1, 0, 16, 0, {}};
  const BYTE palette[] = {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0};
  const BYTE one[] = {0x40};
  // 0x40 is 01000000 in binary, so the row uses entries 0 and 1. Palette bytes run blue, green,
  // red, unused: 0, 0, 255 becomes 0xFF0000.
  img_CollectRowColors(&bits, one, 8, 1, 1, true, palette, 3);
  ASSERT_EQ(bits.count, 2);
  EXPECT_EQ(bits.colors[0], 0xFF0000);
  EXPECT_EQ(bits.colors[1], 0x0000FF);
  const BYTE four[] = {0x29};
  img_CollectRowColors(&bits, four, 2, 1, 4, true, palette, 3);
  ASSERT_EQ(bits.count, 4) << "entry 2, then entry 9 past the palette as black";
  EXPECT_EQ(bits.colors[2], 0x00FF00);
  EXPECT_EQ(bits.colors[3], 0);
}

TEST(ColorDetection, AListIsBoundedAndAFullSetStopsCollecting) {
  PageColorSet set{1, 0, 3, 0, {}};
  BYTE list[12 + 4 * 4] = {};
  list[4] = 0xFF; /* a count far past the list's four colours */
  list[5] = 0x7F;
  for (int i = 0; i < 4; ++i) list[12 + 4 * i] = BYTE(i + 1);
  // The size bounds the read, not the stored count: (28 - 12) / 4 = 4 colours. Filling the set is
  // no error, so the call still returns 0.
  EXPECT_EQ(img_AddColors(&set, list, sizeof list), 0);
  EXPECT_EQ(set.count, 3);
  EXPECT_EQ(set.collecting, 0) << "the fourth colour passed the capacity";
  img_AddColor(&set, 0x123456);
  EXPECT_EQ(set.count, 3) << "no longer collecting";

  PageColorSet big{1, 0, 200, 0, {}};
  for (int i = 1; i <= 20; ++i) img_AddColor(&big, i);
  EXPECT_EQ(big.count, 16) << "16 slots whatever the capacity says";
  EXPECT_EQ(big.collecting, 0);
  // Eleven bytes cannot hold the 12-byte header, which is an error even for a set that has stopped
  // collecting.
  EXPECT_EQ(img_AddColors(&set, list, 11), -1);
}

TEST(ColorDetection, GrayRunsAndTheAnswer) {
  INT32 *answer = nullptr;
  ASSERT_EQ(img_CreateColorAnswer(&answer), 0);
  EXPECT_EQ(*answer, 0);
  const BYTE gray[] = {7, 7, 7, 200, 200, 200}, colour[] = {7, 7, 7, 1, 2, 3};
  EXPECT_EQ(img_IsGrayRun(answer, gray, 2, 1, 4, 24, FALSE), 2);
  EXPECT_EQ(*answer, 2);
  // With TRUE the stored 2 comes back and the colour pixels have no say; the next call, with
  // FALSE, judges them afresh.
  EXPECT_EQ(img_IsGrayRun(answer, colour, 2, 1, 4, 24, TRUE), 2) << "the cached answer";
  EXPECT_EQ(img_IsGrayRun(answer, colour, 2, 1, 4, 24, FALSE), 1);
  EXPECT_EQ(img_IsGrayRun(answer, colour, 2, 1, 3, 8, FALSE), -1) << "another format";
  EXPECT_EQ(img_FreeColorAnswer(&answer), 0);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(img_CreateColorAnswer(nullptr), -1);
}

}  // namespace
}  // namespace pdrv
