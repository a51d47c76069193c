// Rendering library benchmarks on a printer of the sample model (in
// process, a fresh machine root), with the rendering library's own
// module as the driver code's module and the data-access library bound:
//
// 1. pdev_GetItemInt over 50 DDMIDs of a PDEV against the bound
//    dma_GetValue pointer called directly with the same arguments
//    (goal: within 1.2x).
// 2. be_PutImageData streaming a 1 MiB colour image in 4 KiB and in
//    64 KiB pieces (the image announced by be_DrawImage, its buffer
//    taken and given back) against memcpy of the same pieces into a
//    buffer (goal: within 1.5x).  The last piece hands the image to the
//    back end, whose drawing is not the rendering library's: that piece
//    is outside the timing.
// 3. The back-end stand-in's pages per second for a 600-dpi A4 page
//    (4960 x 7016 gray, ten rectangles, run-length bands to the spool
//    file): recorded.
// 4. pix_RgbToInkGray over 1 Mpixel and gfx_PatternToRgb of a 256 x 256
//    8-bit pattern against plain loops of the same formula (goal: no
//    slower); both must give the loop's bytes, else the benchmark fails.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include "backend.h"
#include "bench_support.h"
#include "dataaccess.h"
#include "defaults.h"
#include "dmalink.h"
#include "gfx_brush.h"
#include "kernel32.h"
#include "pdev.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

std::unique_ptr<qvtest::SamplePrinter> g_printer;
RenderPdev *g_pdev = nullptr;
PFN_dma_GetValue g_get = nullptr;

/* 50 items of the settings block and the printer data. */
const WORD kItems[50] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,
                         18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  260, 261, 262, 263,
                         264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279};

bool Setup() {
  pl::bench::UseFreshRoot();
  g_printer = std::make_unique<qvtest::SamplePrinter>(u"Bench QV");
  if (!g_printer->ok()) {
    fprintf(stderr, "bench_render: %s\n", g_printer->error().c_str());
    return false;
  }
  util_InitAllLocks();
  HMODULE self =
      LoadLibraryExW((qvtest::VersionFolder() + u"\\pdrvgr.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!self) return false;
  util_SetModuleHandle(self);
  if (!dmalink_Load(self)) return false;
  g_get = reinterpret_cast<PFN_dma_GetValue>(GetProcAddress(GetModuleHandleW(u"pdrvdm64.dll"), "dma_GetValue"));
  std::vector<BYTE> dm(kDevmodeWithTrailerSize, 0), printerData(kPrinterDataBlockSize, 0);
  DriverContext *c = dctx_Open(g_printer->handle());
  if (!c || !devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), printerData.data(), u"Bench QV"))
    return false;
  dctx_Close(c);
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  d->dmDriverExtra = WORD(kDevmodeWithTrailerSize - kPublicDevmodeSize);
  d->dmPrintQuality = 600;
  const WORD trailer = 24;
  memcpy(dm.data() + kDevmodeTrailerOffset, &trailer, 2);
  GDIINFO g{};
  DEVINFO di{};
  static int engine;
  g_pdev = pdev_Enable(d, 0, nullptr, sizeof g, reinterpret_cast<ULONG *>(&g), sizeof di, &di,
                       reinterpret_cast<HDEV>(&engine), g_printer->handle());
  return g_pdev && g_get;
}

/* ---- 1. items ---- */

void BM_PdevGetItem(benchmark::State &state) {
  for (auto _ : state)
    for (WORD id : kItems) benchmark::DoNotOptimize(pdev_GetItemInt(g_pdev, id));
}
BENCHMARK(BM_PdevGetItem);

void BM_BoundDmaGetValue(benchmark::State &state) {
  const auto *dm = reinterpret_cast<const DEVMODEW *>(&g_pdev->settings);
  for (auto _ : state)
    for (WORD id : kItems) {
      WORD type = 0, extra = 0;
      INT32 size = 0;
      UINT_PTR v = 0;
      benchmark::DoNotOptimize(g_get(id, dm, g_pdev->printerData, &type, &size, &v, &extra));
      benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_BoundDmaGetValue);

/* ---- 2. image data ---- */

constexpr DWORD kImageBytes = 1u << 20;

/* A job of the stand-in on the printer, paused so the spool file stays. */
struct Job {
  OutputChannel channel;
  bool ok = false;
  Job() {
    SetPrinterW(g_printer->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Bench"), nullptr, const_cast<LPWSTR>(u"RAW")};
    if (!StartDocPrinterW(g_printer->handle(), 1, reinterpret_cast<LPBYTE>(&doc))) return;
    channel.mode = kChannelDirect;
    channel.printer = g_printer->handle();
    g_pdev->channel = &channel;
    ok = be_Open(g_pdev) == 0;
  }
  ~Job() {
    be_Close(&channel);
    g_pdev->channel = nullptr;
    EndDocPrinter(g_printer->handle());
  }
};

void BM_PutImageData(benchmark::State &state) {
  Job job;
  if (!job.ok) {
    state.SkipWithError("no back end");
    return;
  }
  const DWORD piece = DWORD(state.range(0));
  std::vector<BYTE> pixels(kImageBytes, 0x5A);
  ColourImageParams image{};
  image.width = 512;
  image.height = 512;
  image.pixelFormat = 11;
  image.bitsPerComponent = 8;
  image.pixelLength = kImageBytes;
  for (auto _ : state) {
    if (be_DrawImage(&job.channel, &image) != 0) {
      state.SkipWithError("be_DrawImage failed");
      break;
    }
    DWORD at = 0;
    int failed = 0;
    for (; at + piece < kImageBytes; at += piece) failed |= be_PutImageData(&job.channel, pixels.data() + at, piece);
    state.PauseTiming();
    failed |= be_PutImageData(&job.channel, pixels.data() + at, kImageBytes - at);
    state.ResumeTiming();
    if (failed) {
      state.SkipWithError("be_PutImageData failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_PutImageData)->Arg(4096)->Arg(65536);

void BM_MemcpyPieces(benchmark::State &state) {
  const DWORD piece = DWORD(state.range(0));
  std::vector<BYTE> pixels(kImageBytes, 0x5A);
  /* The destination from the process heap, as the library's buffer. */
  auto *into = static_cast<BYTE *>(HeapAlloc(GetProcessHeap(), 0, kImageBytes));
  for (auto _ : state) {
    DWORD at = 0;
    for (; at + piece < kImageBytes; at += piece) memcpy(into + at, pixels.data() + at, piece);
    state.PauseTiming();
    memcpy(into + at, pixels.data() + at, kImageBytes - at);
    state.ResumeTiming();
    benchmark::DoNotOptimize(into);
  }
  HeapFree(GetProcessHeap(), 0, into);
  state.SetBytesProcessed(int64_t(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_MemcpyPieces)->Arg(4096)->Arg(65536);

/* ---- 3. the stand-in's pages ---- */

void BM_StandInA4Page600(benchmark::State &state) {
  Job job;
  if (!job.ok) {
    state.SkipWithError("no back end");
    return;
  }
  BackEndState *s = job.channel.backEnd;
  s->page.size = sizeof s->page;
  s->page.width = 4960;
  s->page.length = 7016;
  s->pageExtra.size = sizeof s->pageExtra;
  s->pageExtra.colourKind = kKrPageMonochrome;
  for (auto _ : state) {
    if (be_StartPage(&job.channel) != 0) {
      state.SkipWithError("be_StartPage failed");
      break;
    }
    be_SetSolidColor(&job.channel, 1, 3, 255);
    for (int i = 0; i < 10; ++i) be_DrawRectangle(&job.channel, 200 + 400 * i, 300, 500 + 400 * i, 6500);
    be_EndPage(&job.channel);
    be_ShowPage(&job.channel);
  }
  state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StandInA4Page600)->Unit(benchmark::kMillisecond);

/* ---- 4. pixel loops ---- */

constexpr size_t kGrayPixels = 1u << 20;

std::vector<BYTE> BgrPixels() {
  std::vector<BYTE> v(kGrayPixels * 3);
  for (size_t i = 0; i < v.size(); ++i) v[i] = BYTE(i * 37 + i / 3);
  return v;
}

void PlainInkGray(const BYTE *s, BYTE *d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = BYTE(255 - ((77 * s[3 * i + 2] + 151 * s[3 * i + 1] + 28 * s[3 * i]) >> 8));
}

void BM_RgbToInkGray(benchmark::State &state) {
  const std::vector<BYTE> in = BgrPixels();
  std::vector<BYTE> out(kGrayPixels), plain(kGrayPixels);
  pix_RgbToInkGray(in.data(), out.data(), 1024, int(kGrayPixels / 1024));
  PlainInkGray(in.data(), plain.data(), kGrayPixels);
  if (out != plain) {
    state.SkipWithError("pix_RgbToInkGray differs from the plain loop");
    return;
  }
  for (auto _ : state) {
    pix_RgbToInkGray(in.data(), out.data(), 1024, int(kGrayPixels / 1024));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RgbToInkGray);

void BM_PlainInkGrayLoop(benchmark::State &state) {
  const std::vector<BYTE> in = BgrPixels();
  std::vector<BYTE> out(kGrayPixels);
  for (auto _ : state) {
    PlainInkGray(in.data(), out.data(), kGrayPixels);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainInkGrayLoop);

/* A realised 256 x 256 8-bit pattern with a 256-entry palette. */
constexpr INT32 kSide = 256;
std::vector<BYTE> Pattern() {
  const size_t bits = size_t(kSide) * kSide;
  std::vector<BYTE> b(28 + 12 + bits + 4 * 256, 0);
  auto *rb = reinterpret_cast<RealizedBrush *>(b.data());
  rb->width = rb->height = kSide;
  rb->format = kBrush8Bpp;
  rb->flags = BMF_TOPDOWN;
  rb->paletteCount = 256;
  rb->paletteOffset = DWORD(bits + 40);
  rb->hatch = 6;
  for (size_t i = 0; i < bits; ++i) rb->bits[i] = BYTE(i * 7 + i / kSide);
  for (DWORD i = 0; i < 256; ++i) {
    const DWORD c = i * 0x010305u;
    memcpy(b.data() + rb->paletteOffset + 4 * i, &c, 4);
  }
  return b;
}

void PlainPatternLoop(const std::vector<BYTE> &b, BYTE *out) {
  const auto *rb = reinterpret_cast<const RealizedBrush *>(b.data());
  const BYTE *palette = b.data() + rb->paletteOffset;
  for (size_t i = 0; i < size_t(kSide) * kSide; ++i) memcpy(out + 3 * i, palette + 4 * rb->bits[i], 3);
}

void BM_PatternToRgb(benchmark::State &state) {
  const std::vector<BYTE> b = Pattern();
  const auto *rb = reinterpret_cast<const RealizedBrush *>(b.data());
  unsigned long long size = 0;
  gfx_PatternToRgb(rb, &size, nullptr);
  std::vector<BYTE> out(static_cast<size_t>(size), 0), plain(static_cast<size_t>(size), 0);
  PlainPatternLoop(b, plain.data());
  if (!gfx_PatternToRgb(rb, &size, out.data()) || out != plain) {
    state.SkipWithError("gfx_PatternToRgb differs from the plain loop");
    return;
  }
  for (auto _ : state) {
    gfx_PatternToRgb(rb, &size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PatternToRgb);

void BM_PlainPatternLoop(benchmark::State &state) {
  const std::vector<BYTE> b = Pattern();
  std::vector<BYTE> out(size_t(kSide) * kSide * 3);
  for (auto _ : state) {
    PlainPatternLoop(b, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainPatternLoop);

}  // namespace

int main(int argc, char **argv) {
  if (!Setup()) return 2;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_pdev) pdev_Disable(g_pdev);
  dmalink_Release();
  g_printer.reset();
  return 0;
}
