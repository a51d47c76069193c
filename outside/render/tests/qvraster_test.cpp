/*
 * qvraster_test.cpp - the raster form's checksum and band encoder: the
 * checksum against values worked from its description and fed in pieces,
 * the word-at-a-time run-length coder against a plain pixel-by-pixel one,
 * the band-by-band record against the one-buffer record.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "qvraster.h"

namespace {

TEST(RasterChecksum, ValuesFromItsDescriptionAndPiecesOfAnySize) {
  // Worked from the description alone (a script outside the code).
  std::vector<uint8_t> counting(33), sevens(1000);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = uint8_t(i);
  for (size_t i = 0; i < sevens.size(); ++i) sevens[i] = uint8_t(i * 7);
  const uint8_t golden[12] = {0, 0, 255, 255, 0, 128, 128, 0, 255, 255, 255, 255};
  struct Row {
    const uint8_t *p;
    size_t n;
    uint32_t sum;
  } rows[] = {{nullptr, 0, 0xc93ee882u},
              {golden, sizeof golden, 0x831f5b4bu},
              {counting.data(), counting.size(), 0x5a12d888u},
              {sevens.data(), sevens.size(), 0x6bb70ecfu}};
  for (const Row &r : rows) EXPECT_EQ(qvraster::Checksum(r.p, r.n), r.sum) << r.n << " bytes";

  // Pieces of every size from 0 to 70 give the one-call value; a trailing
  // zero byte changes it (the count is part of it).
  std::mt19937 rng(7);
  for (size_t piece = 0; piece <= 70; ++piece) {
    qvraster::Checksummer s;
    size_t at = 0;
    while (at < sevens.size()) {
      const size_t n = std::min(sevens.size() - at, piece ? piece : size_t(rng() % 97));
      s.Add(sevens.data() + at, n);
      at += n;
    }
    EXPECT_EQ(s.Value(), 0x6bb70ecfu) << "pieces of " << piece;
  }
  std::vector<uint8_t> longer = sevens;
  longer.push_back(0);
  EXPECT_NE(qvraster::Checksum(longer.data(), longer.size()), 0x6bb70ecfu);
}

/* The run-length band as the form describes it, a pixel at a time. */
std::vector<uint8_t> PlainBand(const uint8_t *p, size_t n, size_t px) {
  std::vector<uint8_t> o;
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (run < 255 && i + (run + 1) * px <= n && memcmp(p + i, p + i + run * px, px) == 0) ++run;
    o.push_back(uint8_t(run));
    o.insert(o.end(), p + i, p + i + px);
    i += run * px;
  }
  return o;
}

qvraster::Page MakePage(uint8_t kind, uint32_t w, uint32_t h, int style, std::mt19937 &rng) {
  qvraster::Page p;
  p.width = w, p.height = h, p.xDpi = 600, p.yDpi = 300, p.kind = kind;
  p.pixels.resize(size_t(w) * h * p.Bytes());
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    switch (style) {
      case 0: p.pixels[i] = 255; break;                                           // white
      case 1: p.pixels[i] = uint8_t(rng() % 2 ? 0 : 255); break;                  // noise of two values
      case 2: p.pixels[i] = uint8_t((i / p.Bytes() / 300) % 2 ? 255 : 17); break; // runs near 255
      default: p.pixels[i] = uint8_t(rng()); break;
    }
  }
  // A few changed bytes inside runs: the run must end on any byte of a pixel.
  for (int k = 0; k < 40 && !p.pixels.empty(); ++k) p.pixels[rng() % p.pixels.size()] ^= uint8_t(1 + rng() % 255);
  return p;
}

TEST(RasterEncoder, WordAtATimeRunsEqualThePlainCoderAndBandsEqualTheWholeRecord) {
  std::mt19937 rng(3);
  for (uint8_t kind : {qvraster::kKindGray, qvraster::kKindRgb})
    for (uint32_t w : {1u, 2u, 7u, 255u, 256u, 511u, 1000u})
      for (uint32_t h : {1u, 64u, 65u, 130u})
        for (int style = 0; style < 4; ++style) {
          const qvraster::Page page = MakePage(kind, w, h, style, rng);
          const size_t px = page.Bytes(), row = size_t(w) * px;
          const std::string what =
              "kind " + std::to_string(kind) + " " + std::to_string(w) + "x" + std::to_string(h) + " style " +
              std::to_string(style);
          for (uint8_t coding : {uint8_t(0), uint8_t(1)}) {
            // The record band by band (the scratch kept between pages).
            std::vector<uint8_t> scratch, pieces;
            size_t calls = 0;
            ASSERT_TRUE(qvraster::EncodePageTo(page, coding, &scratch, [&](const uint8_t *b, size_t n) {
              pieces.insert(pieces.end(), b, b + n);
              return ++calls > 0;
            }));
            EXPECT_EQ(calls, 2 + (h + 63) / 64) << what;
            const std::vector<uint8_t> whole = qvraster::EncodePage(page, coding);
            EXPECT_EQ(pieces, whole) << what;
            // Each band's bytes are the plain coder's (or raw).
            size_t at = 18;
            for (uint32_t y = 0; y < h; y += 64) {
              const uint32_t rows = std::min(64u, h - y);
              const uint8_t *p = page.pixels.data() + size_t(y) * row;
              const std::vector<uint8_t> want =
                  coding ? PlainBand(p, rows * row, px) : std::vector<uint8_t>(p, p + rows * row);
              ASSERT_GE(whole.size(), at + 16 + want.size()) << what;
              EXPECT_EQ(std::vector<uint8_t>(whole.begin() + long(at + 16), whole.begin() + long(at + 16 + want.size())),
                        want)
                  << what << " band " << y;
              at += 16 + want.size();
            }
            // It decodes back to the page.
            qvraster::Stream s;
            std::string error;
            ASSERT_TRUE(qvraster::Decode(whole, &s, &error)) << what << ": " << error;
            ASSERT_EQ(s.pages.size(), 1u);
            EXPECT_EQ(s.pages[0].pixels, page.pixels) << what;
          }
        }
  // A put that fails stops the encoding.
  const qvraster::Page page = MakePage(qvraster::kKindRgb, 10, 200, 3, rng);
  std::vector<uint8_t> scratch;
  int calls = 0;
  EXPECT_FALSE(qvraster::EncodePageTo(page, 1, &scratch, [&](const uint8_t *, size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
