// The imaging tools of the rendering library on one 600-dpi A4-wide band
// (4960 x 64 pixels) against memcpy of the same bytes: the row codec's
// encoder on white, text-like, photographic and noise bands at 8 and 24
// bits (compression ratios as counters), the area-averaging scaler at 2:1
// and 3:2, and the quarter turn at 8, 24 and 32 bits.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>


#include "band.h"
#include "colorprofile.h"
#include "iccgen.h"
#include "jpegref.h"
#include "rotate.h"
#include "rowcodec.h"
#include "scaler.h"

namespace {

constexpr int kWidth = 4960, kRows = 64;

enum Kind { kWhite, kText, kPhoto, kNoise };

/* A band in source layout (1, 3 or 4 bytes per pixel). */
std::vector<uint8_t> Band(Kind kind, int bpp) {
  std::vector<uint8_t> b(size_t(kWidth) * kRows * bpp);
  std::mt19937 rng(42);
  const uint8_t white = bpp == 1 ? 0 : 0xFF;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < bpp; ++k) {
        uint8_t v = white;
        switch (kind) {
          case kWhite: break;
          case kText: {
            /* glyph-like strokes: short bars on a white page, lines of 48 rows */
            const int cx = x % 40, cy = y % 48;
            if (cy > 8 && cy < 40 && ((cx > 4 && cx < 9) || (cy > 20 && cy < 25 && cx < 30)) && (x / 40) % 5 != 4)
              v = uint8_t(~white);
            break;
          }
          case kPhoto:
            v = uint8_t((x / 7 + y * 2 + k * 40 + (x * y) / 900) + (rng() % 5));
            break;
          case kNoise: v = uint8_t(rng()); break;
        }
        b[(size_t(y) * kWidth + x) * bpp + k] = v;
      }
  return b;
}

void BM_MemcpyBand(benchmark::State &state) {
  const size_t n = size_t(kWidth) * kRows * size_t(state.range(0));
  std::vector<uint8_t> a(n, 1), b(n);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

void RowEncode(benchmark::State &state, Kind kind) {
  const int bits = int(state.range(0)), bpp = bits / 8;
  const std::vector<uint8_t> band = Band(kind, bpp);
  std::vector<uint8_t> out(band.size() * 2 + 1024);
  INT32 total = 0;
  for (auto _ : state) {
    pdrv::RowCodec *c = pdrv::rcodec_Create(kWidth, kRows, bits);
    INT32 used = 0;
    for (int y = 0; y < kRows; ++y)
      used += pdrv::rcodec_PutRow(c, band.data() + size_t(y) * kWidth * bpp, out.data() + used,
                                  INT32(out.size()) - used);
    used += pdrv::rcodec_Finish(c, out.data() + used, INT32(out.size()) - used);
    total = used;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["ratio"] = double(band.size()) / double(total);
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}
void BM_RowEncodeWhite(benchmark::State &s) { RowEncode(s, kWhite); }
void BM_RowEncodeText(benchmark::State &s) { RowEncode(s, kText); }
void BM_RowEncodePhoto(benchmark::State &s) { RowEncode(s, kPhoto); }
void BM_RowEncodeNoise(benchmark::State &s) { RowEncode(s, kNoise); }

/* range(0): bits; range(1), range(2): the ratio numerator and denominator. */
void BM_Scale(benchmark::State &state) {
  const int bits = int(state.range(0)), bpp = bits / 8;
  const int tw = int(kWidth * state.range(2) / state.range(1)), th = int(kRows * state.range(2) / state.range(1));
  const std::vector<uint8_t> band = Band(kPhoto, bpp);
  std::vector<uint8_t> row(size_t(tw) * bpp);
  for (auto _ : state) {
    pdrv::ImageScaler *s = pdrv::scale_Create(kWidth, kRows, tw, th, bits);
    for (int y = 0; y < kRows; ++y)
      if (pdrv::scale_PutRow(s, band.data() + size_t(y) * kWidth * bpp, UINT32(kWidth * bpp), 0, bits) > 0)
        pdrv::scale_GetOutputRow(s, row.data(), UINT32(row.size()));
    pdrv::scale_Destroy(s);
    benchmark::DoNotOptimize(row.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

void BM_Rotate(benchmark::State &state) {
  const int bits = int(state.range(0)), bpp = bits / 8;
  const std::vector<uint8_t> band = Band(kPhoto, bpp);
  pdrv::RotationBuffer *buffer = pdrv::img_CreateRotationBuffer();
  BYTE *out = nullptr;
  for (auto _ : state) {
    pdrv::img_RotateBand(buffer, kWidth, kRows, UINT32(kWidth * bpp), bits, band.data(), 1, &out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  pdrv::img_FreeRotationBuffer(buffer);
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

/* JPEG bands: range(0) bits, range(1) 0 text-like, 1 photographic.  Gray
 * bands are in ink sense, as the drawing layer sends them. */
std::vector<uint8_t> JpegBand(benchmark::State &state) {
  const int bpp = int(state.range(0)) / 8;
  std::vector<uint8_t> band = Band(state.range(1) ? kPhoto : kText, bpp);
  if (bpp == 1 && state.range(1) == 0)
    for (auto &v : band) v = uint8_t(~v);
  return band;
}

void BM_JpegDirect(benchmark::State &state) {
  const bool color = state.range(0) == 24;
  std::vector<uint8_t> band = JpegBand(state);
  if (!color) /* the bytes the band compression hands libjpeg: white 255 */
    for (auto &v : band) v = uint8_t(~v);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  for (auto _ : state) pdrv::test::DirectJpeg(band.data(), kWidth, kRows, color, &out, &size);
  free(out);
  state.counters["ratio"] = double(band.size()) / double(size);
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

/* The page image in memory: the compression's own work without the disk. */
struct MemoryImage {
  std::vector<uint8_t> bytes;
  size_t at = 0;
  static int Open(void *) { return 0; }
  static int Seek(void *c, DWORD o) {
    static_cast<MemoryImage *>(c)->at = o;
    return 0;
  }
  static int Write(void *c, const void *b, DWORD n, DWORD *w) {
    auto *m = static_cast<MemoryImage *>(c);
    if (m->bytes.size() < m->at + n) m->bytes.resize(m->at + n);
    memcpy(m->bytes.data() + m->at, b, n);
    m->at += n;
    *w = n;
    return 0;
  }
  static int Read(void *c, void *b, DWORD n, DWORD *r) {
    auto *m = static_cast<MemoryImage *>(c);
    const size_t left = m->bytes.size() - m->at;
    *r = DWORD(n < left ? n : left);
    memcpy(b, m->bytes.data() + m->at, *r);
    m->at += *r;
    return 0;
  }
};

void BM_BandCompressJpeg(benchmark::State &state) {
  const int bits = int(state.range(0));
  const std::vector<uint8_t> band = JpegBand(state);
  std::vector<uint8_t> data(band.size());
  MemoryImage memory;
  memory.bytes.reserve(band.size());
  pdrv::PageImageFile image{&memory, MemoryImage::Open, MemoryImage::Seek, MemoryImage::Write, MemoryImage::Read};
  DWORD length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(data.data(), band.data(), band.size());
    state.ResumeTiming();
    BYTE code = 0, format = bits == 24 ? pdrv::kPixelColor24 : pdrv::kPixelInkGray;
    length = DWORD(band.size());
    const pdrv::BandDescriptor d{1, BYTE(bits), kWidth, kRows, &code, 4, &format, &length, &image, 2, 204, nullptr,
                                 nullptr};
    if (pdrv::band_Compress(&d, data.data()) != 0) state.SkipWithError("the band was not compressed");
  }
  state.counters["ratio"] = double(band.size()) / double(length);
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

/* cpe_ConvertPixels on a band's row of photographic pixels: range(0) 0
 * matrix (the 5000 K built-in model), 1 grid (a generated lut16 profile). */
void BM_ConvertPixels(benchmark::State &state) {
  pdrv::ColorProfile profile{};
  profile.mode = pdrv::kProfileCopy;
  if (state.range(0) == 0) {
    pdrv::cpe_BuildMonitorProfile(&profile, 5000, 22);
  } else {
    pdrv::test::IccSpec spec;
    spec.deviceClass = "scnr";
    spec.matrixTags = false;
    spec.lut = 2;
    spec.lutGridPoints = 9;
    const std::vector<uint8_t> icc = pdrv::test::MakeIcc(spec);
    pdrv::cpe_LoadIccMemory(&profile, icc.data(), icc.size());
  }
  const std::vector<uint8_t> band = Band(kPhoto, 3);
  std::vector<uint8_t> out(band.size());
  for (auto _ : state) {
    pdrv::cpe_ConvertPixels(&profile, band.data(), out.data(), size_t(kWidth) * kRows);
    benchmark::DoNotOptimize(out.data());
  }
  pdrv::cpe_FreeProfile(&profile);
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
}

}  // namespace

BENCHMARK(BM_ConvertPixels)->Arg(0)->Arg(1);
BENCHMARK(BM_JpegDirect)->Args({8, 0})->Args({8, 1})->Args({24, 0})->Args({24, 1});
BENCHMARK(BM_BandCompressJpeg)->Args({8, 0})->Args({8, 1})->Args({24, 0})->Args({24, 1});
BENCHMARK(BM_MemcpyBand)->Arg(1)->Arg(3)->Arg(4);
BENCHMARK(BM_RowEncodeWhite)->Arg(8)->Arg(24);
BENCHMARK(BM_RowEncodeText)->Arg(8)->Arg(24);
BENCHMARK(BM_RowEncodePhoto)->Arg(8)->Arg(24);
BENCHMARK(BM_RowEncodeNoise)->Arg(8)->Arg(24);
BENCHMARK(BM_Scale)->Args({8, 2, 1})->Args({8, 3, 2})->Args({24, 2, 1})->Args({24, 3, 2});
BENCHMARK(BM_Rotate)->Arg(8)->Arg(24)->Arg(32);
BENCHMARK_MAIN();
