/*
 * rowcodec_test.cpp - the row codec against its wire format: golden
 * streams where the format fixes every bit, round trips through the test
 * decoder (which shares no code with the encoder) at 8, 24 and 32 bits,
 * and the codec's limits and failure states.
 */
#include "rowcodec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rowdecode.h"

namespace pdrv {
namespace {

using Bytes = std::vector<uint8_t>;

/* Encodes rows of a band row by row into one buffer; the stream, or an
 * empty vector when a call failed. */
Bytes Encode(const Bytes &pixels, int width, int rows, int bits, INT32 rowLimit = -1) {
  RowCodec *c = rcodec_Create(width, rowLimit < 0 ? rows : rowLimit, bits);
  if (!c) return {};
  const size_t stride = size_t(width) * (bits / 8);
  Bytes out(stride * 2 * (rows + 1) + 64);
  INT32 used = 0;
  for (int y = 0; y < rows; ++y) {
    const INT32 n = rcodec_PutRow(c, pixels.data() + y * stride, out.data() + used, INT32(out.size()) - used);
    if (n < 0) {
      rcodec_Finish(c, nullptr, 0);
      return {};
    }
    used += n;
  }
  const INT32 n = rcodec_Finish(c, out.data() + used, INT32(out.size()) - used);
  if (n < 0) return {};
  out.resize(size_t(used + n));
  return out;
}

void ExpectRoundTrip(const Bytes &pixels, int width, int rows, int bits) {
  const Bytes stream = Encode(pixels, width, rows, bits);
  ASSERT_FALSE(stream.empty());
  Bytes back;
  ASSERT_EQ(test::DecodeRowStream(stream.data(), stream.size(), width, rows, bits, &back), 0);
  ASSERT_EQ(back.size(), pixels.size());
  EXPECT_TRUE(back == pixels) << "pixels differ after the round trip";
}

enum class Band { kWhite, kNoise, kText, kGradient, kRepeatedRows, kStripes, kFewValues };

Bytes MakeBand(Band kind, int width, int rows, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes p(size_t(width) * rows * bpp);
  const uint8_t white = bpp == 1 ? 0 : 0xFF;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < bpp; ++k) {
        uint8_t &v = p[(size_t(y) * width + x) * bpp + k];
        switch (kind) {
          case Band::kWhite: v = white; break;
          case Band::kNoise: v = uint8_t(rng()); break;
          case Band::kText: v = ((x / 3 + y / 5) % 7 == 0 || (x % 11 == 0 && y % 4 < 2)) ? uint8_t(~white) : white; break;
          case Band::kGradient: v = uint8_t(x * (k + 1) + y); break;
          case Band::kRepeatedRows: v = uint8_t((x * 37 + k * 11) ^ (x >> 2)); break;
          case Band::kStripes: v = uint8_t(((x / 8) & 1) ? 200 : 0); break;
          case Band::kFewValues: v = uint8_t((rng() % 4) * 64 + k); break;
        }
      }
  return p;
}

TEST(RowCodec, GoldenStreams) {
  struct Case {
    const char *name;
    int width, rows, bits;
    Bytes pixels, stream;
  } cases[] = {
      /* 000 (symbol 1, length 1), then the end mark and the padding. */
      {"one 8-bit pixel of 0", 1, 1, 8, {0}, {0x1F, 0xFF}},
      /* 24-bit white matches the margin the same way. */
      {"one white 24-bit pixel", 1, 1, 24, {0xFF, 0xFF, 0xFF}, {0x1F, 0xFF}},
      /* literal (10), delta +1 (001), end: 10001 11111111 + pad. */
      {"one 8-bit pixel of 1", 1, 1, 8, {1}, {0x8F, 0xFF}},
      /* no rows at all: the end mark alone. */
      {"an empty band", 4, 0, 8, {}, {0xFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.pixels, c.width, c.rows, c.bits), c.stream);
  }
}

/* The codes of single deltas, written alone into a fresh bit writer. */
TEST(RowCodec, DeltaCodes) {
  struct Case {
    BYTE value, left;
    const char *bits;
  } cases[] = {
      {7, 7, "000"},          {8, 7, "001"},           {6, 7, "010"},
      {200, 0, "11101" "01000"},   /* +200 folds to -56: 1110, sign 1, 8 */
      {128, 0, "11110" "110000"},  /* +128 stays: 1111, sign 0, 48 */
      {0, 128, "11111" "110000"},  /* -128 stays: 1111, sign 1, 48 */
      {3, 0, "01101"},        {0, 20, "1101" "00100"},  {60, 0, "11100" "01100"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    BYTE out[4] = {};
    RowCodecBitWriter w{0, 0, 0, out, 4, 0};
    ASSERT_EQ(rcodec_PutDelta(&w, c.value, c.left), 0);
    std::string got;
    for (int i = 0; i < w.length; ++i)
      for (int b = 7; b >= 0; --b) got += char('0' + ((out[i] >> b) & 1));
    for (int b = 7; b >= 8 - w.pendingCount; --b) got += char('0' + ((w.pendingBits >> b) & 1));
    EXPECT_EQ(got, c.bits);
  }
}

TEST(RowCodec, RoundTripsAtEveryDepth) {
  const Band kinds[] = {Band::kWhite, Band::kNoise, Band::kText, Band::kGradient,
                        Band::kRepeatedRows, Band::kStripes, Band::kFewValues};
  const int widths[] = {1, 2, 3, 7, 8, 9, 17, 100, 1000};
  for (int bits : {8, 24, 32})
    for (Band kind : kinds)
      for (int width : widths) {
        SCOPED_TRACE(testing::Message() << bits << " bits, band " << int(kind) << ", width " << width);
        const int rows = 5;
        ExpectRoundTrip(MakeBand(kind, width, rows, bits / 8, unsigned(width * 31 + bits)), width, rows, bits);
      }
}

TEST(RowCodec, RoundTripsOfTheWidestRows) {
  for (int bits : {24, 32}) {
    SCOPED_TRACE(bits);
    ExpectRoundTrip(MakeBand(Band::kFewValues, 16378, 3, bits / 8, 7), 16378, 3, bits);
    ExpectRoundTrip(MakeBand(Band::kWhite, 16378, 3, bits / 8, 7), 16378, 3, bits);
  }
  ExpectRoundTrip(MakeBand(Band::kText, 65515, 2, 1, 9), 65515, 2, 8);
}

/* Runs around the chunk limit of one run code, inside a row and across
 * rows (an all-white band is one run that grows over its rows). */
TEST(RowCodec, RunsAroundTheChunkLimit) {
  for (int run : {17056, 17057, 17058, 34114, 34115}) {
    SCOPED_TRACE(run);
    Bytes row(size_t(run) + 3, 0);
    row[size_t(run)] = 9; /* the run ends at a literal */
    row[size_t(run) + 1] = 9;
    ExpectRoundTrip(row, run + 3, 1, 8);
    const Bytes white(size_t(run / 2) * 2, 0);
    ExpectRoundTrip(white, run / 2, 2, 8);
  }
  /* A chunk of exactly 17057 leaves no continuation: the next symbol 1
   * continues it, and the test decoder must agree. */
  Bytes two(2 * 17057, 0);
  two[17057] = 5;
  ExpectRoundTrip(two, 17057, 2, 8);
  /* An all-white 24-bit band: one run over every row, in chunks. */
  ExpectRoundTrip(Bytes(size_t(8000) * 5 * 3, 0xFF), 8000, 5, 24);
  EXPECT_LT(Encode(Bytes(size_t(8000) * 5 * 3, 0xFF), 8000, 5, 24).size(), 12u);
}

TEST(RowCodec, TheTableModeFollowsTheBalanceOfARow) {
  const int width = 12;
  Bytes pixels(size_t(width) * 3);
  for (int x = 0; x < width; ++x) pixels[size_t(x)] = uint8_t(x * 23 + 1); /* literals only */
  RowCodec *c = rcodec_Create(width, 0, 8);
  ASSERT_NE(c, nullptr);
  BYTE out[256];
  ASSERT_GE(rcodec_PutRow(c, pixels.data(), out, sizeof out), 0);
  EXPECT_EQ(c->writer->tableMode, 1) << "twelve literals switch to mode 1";
  Bytes runs(width, 0);
  for (int x = 0; x < width; ++x) runs[size_t(x)] = (x & 1) ? 0 : 77;  /* literal, run, ... stays low */
  rcodec_Finish(c, nullptr, 0);
  /* Rows of literals, then rows of many short runs, then literals again. */
  Bytes band;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 40; ++x) band.push_back(y % 3 == 2 ? uint8_t((x * 13 + y) * 7) : uint8_t((x / 2) * 50 + y));
  ExpectRoundTrip(band, 40, 8, 8);
}

TEST(RowCodec, CreationLimits) {
  struct Case {
    INT32 width, bits;
    bool made;
  } cases[] = {
      {16378, 24, true}, {16379, 24, false}, {16378, 32, true}, {16379, 32, false},
      {65515, 8, true},  {65516, 8, false},  {1, 16, false},    {1, 1, false},
      {0, 8, false},     {-5, 24, false},    {0x40000000, 32, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
    RowCodec *codec = rcodec_Create(c.width, 0, c.bits);
    EXPECT_EQ(codec != nullptr, c.made);
    if (codec) rcodec_Finish(codec, nullptr, 0);
  }
}

TEST(RowCodec, TheRowLimitAndOverflowRefuseLaterRows) {
  const Bytes row(64, 0x55);
  BYTE out[512];
  RowCodec *c = rcodec_Create(64, 2, 8);
  ASSERT_NE(c, nullptr);
  EXPECT_GE(rcodec_PutRow(c, row.data(), out, sizeof out), 0);
  EXPECT_GE(rcodec_PutRow(c, row.data(), out, sizeof out), 0);
  EXPECT_EQ(rcodec_PutRow(c, row.data(), out, sizeof out), -1);
  EXPECT_EQ(c->state, 0);
  EXPECT_EQ(rcodec_Finish(c, nullptr, 0), -1) << "without an output nothing is written";

  const Bytes noise = MakeBand(Band::kNoise, 64, 1, 1, 3);
  c = rcodec_Create(64, 0, 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(rcodec_PutRow(c, noise.data(), out, 10), -1);
  EXPECT_EQ(c->state, -4);
  EXPECT_EQ(rcodec_PutRow(c, noise.data(), out, sizeof out), -1) << "a codec that overflowed stays refused";
  EXPECT_EQ(rcodec_Finish(c, nullptr, 0), -1);

  /* The end mark that does not fit. */
  c = rcodec_Create(4, 0, 8);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(rcodec_Finish(c, out, 0), -1);
}

/* The decoder refuses what a printer could not decode. */
TEST(RowDecoder, RefusesMalformedStreams) {
  const Bytes pixels = MakeBand(Band::kText, 30, 4, 1, 1);
  const Bytes good = Encode(pixels, 30, 4, 8);
  ASSERT_FALSE(good.empty());
  struct Case {
    const char *name;
    Bytes stream;
    int width, rows;
    int result;
  } cases[] = {
      {"the good stream", good, 30, 4, test::kRowDecodeOk},
      {"cut short", Bytes(good.begin(), good.end() - 2), 30, 4, test::kRowDecodeTruncated},
      {"nothing", {}, 30, 4, test::kRowDecodeTruncated},
      {"bad escape 11111 1 01", {0xFD, 0xFF}, 1, 1, test::kRowDecodeBadEscape},
      /* 00 0 (run 1 px) then 11110 (symbol 5) with continuation 1: slot 6 */
      {"slot above 5", {0x1E, 0x00}, 4, 1, test::kRowDecodeBadSlot},
      /* literal +1 (10 001), run of 1 (0 00), and the stream ends */
      {"no end mark after the pixels", {0x88}, 2, 1, test::kRowDecodeNoEndMark},
      {"end mark before the band is full", {0x1F, 0xFF}, 2, 1, test::kRowDecodePixelsLeft},
      {"run past the band", {0x1F, 0xFF}, 1, 0, test::kRowDecodeTooManyPixels},
      {"padding with a zero", {0x1F, 0xFE}, 1, 1, test::kRowDecodeBadPadding},
      {"bytes after the end", {0x1F, 0xFF, 0xFF}, 1, 1, test::kRowDecodeBadPadding},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes back;
    EXPECT_EQ(test::DecodeRowStream(c.stream.data(), c.stream.size(), c.width, c.rows, 8, &back), c.result);
  }
}

}  // namespace
}  // namespace pdrv
