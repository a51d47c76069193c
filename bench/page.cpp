/*
 * page.cpp - the page benchmark of the print road: one A4 page at 600
 * dpi in colour through a printer DC on the sample printer (a photograph
 * of 10 x 15 cm, 40 lines of text and 30 rules), from StartPage until
 * EndPage has handed the page's last band to the spool stream; against
 * libjpeg-turbo alone compressing that page's pixels with band
 * compression's parameters (JDCT_IFAST, quality 83, one scanline a call).
 *
 * The parts: BM_PageDrawOnly is the same drawing with the page's end
 * left out of the timing (render: the DDI and the records); the stand-in's
 * own rasterising and its writes to the spooler (output) are what
 * BM_PageRoad adds to it.  No compression method is set on the road (the
 * pending-image store's byte stays 1), so compression's share is nil,
 * and colour is what the image's conversion costs inside render.
 */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "defaults.h"
#include "dmalink.h"
#include "driver_context.h"
#include "gdi32.h"
#include "item_access.h"
#include "jpegref.h"
#include "kernel32.h"
#include "qvraster.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "settings_blocks.h"
#include "util.h"
#include "winspool.h"

namespace {

std::unique_ptr<qvtest::SamplePrinter> g_printer;
std::vector<BYTE> g_devmode;
qvraster::Page g_page; /* the road's page as the spool file holds it */

constexpr int kPageW = 4961, kPageH = 7016;       /* A4 at 600 dpi          */
constexpr int kPhotoW = 2362, kPhotoH = 3543;     /* 10 x 15 cm at 600 dpi   */
constexpr int kPhotoX = 600, kPhotoY = 700;

/* A photograph-like picture: smooth gradients with fine texture, B G R
 * rows bottom-up as a DIB holds them (rows of a multiple of 4 bytes). */
std::vector<BYTE> Photo() {
  const size_t stride = (size_t(kPhotoW) * 3 + 3) & ~size_t(3);
  std::vector<BYTE> p(stride * kPhotoH);
  unsigned seed = 12345;
  for (int y = 0; y < kPhotoH; ++y)
    for (int x = 0; x < kPhotoW; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int n = int((seed >> 16) & 15) - 8;
      BYTE *q = &p[size_t(y) * stride + size_t(x) * 3];
      q[0] = BYTE(std::clamp(60 + x * 120 / kPhotoW + n, 0, 255));
      q[1] = BYTE(std::clamp(90 + y * 100 / kPhotoH + n, 0, 255));
      q[2] = BYTE(std::clamp(200 - (x + y) * 80 / (kPhotoW + kPhotoH) + n, 0, 255));
    }
  return p;
}

const std::vector<BYTE> &ThePhoto() {
  static const std::vector<BYTE> photo = Photo();
  return photo;
}

bool Setup() {
  pl::bench::UseFreshRoot();
  g_printer = std::make_unique<qvtest::SamplePrinter>(u"Bench Page");
  if (!g_printer->ok()) {
    fprintf(stderr, "bench_page: %s\n", g_printer->error().c_str());
    return false;
  }
  SetPrinterW(g_printer->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE);
  /* The settings model's defaults, read as the rendering library reads
   * them (its module, its locks and the data-access library bound). */
  pdrv::util_InitAllLocks();
  HMODULE self = LoadLibraryExW((qvtest::VersionFolder() + u"\\pdrvgr.dll").c_str(), nullptr,
                                DONT_RESOLVE_DLL_REFERENCES);
  if (!self || (pdrv::util_SetModuleHandle(self), !pdrv::dmalink_Load(self))) {
    fprintf(stderr, "bench_page: the rendering library's module\n");
    return false;
  }
  std::vector<BYTE> dm(pdrv::kDevmodeWithTrailerSize, 0), printerData(pdrv::kPrinterDataBlockSize, 0);
  pdrv::DriverContext *c = pdrv::dctx_Open(g_printer->handle());
  if (!c || !pdrv::devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), printerData.data(), u"Bench Page"))
  {
    fprintf(stderr, "bench_page: no defaults\n");
    return false;
  }
  pdrv::dctx_Close(c);
  pdrv::dmalink_Release();
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  d->dmDriverExtra = WORD(pdrv::kDevmodeWithTrailerSize - pdrv::kPublicDevmodeSize);
  d->dmPrintQuality = 600;
  d->dmPaperSize = 9; /* DMPAPER_A4, by its form name too */
  memset(d->dmFormName, 0, sizeof d->dmFormName);
  memcpy(d->dmFormName, u"A4", 6);
  d->dmFields |= DM_PAPERSIZE | DM_FORMNAME;
  const WORD trailer = 24;
  memcpy(dm.data() + pdrv::kDevmodeTrailerOffset, &trailer, 2);
  /* Colour (item 270 = 1), in its own type. */
  for (auto [id, v] : {std::pair<WORD, SHORT>{270, 1}}) {
    WORD type = 0;
    INT32 size = 0;
    UINT_PTR old = 0;
    pdrv::ddm_GetItem(id, d, nullptr, &type, &size, &old);
    pdrv::ddm_SetItem(id, d, nullptr, type, size, &v);
  }
  g_devmode = dm;
  ThePhoto();
  return true;
}

/* Deletes the queue's jobs (their spool files too). */
void ClearQueue() {
  HANDLE h = g_printer->handle();
  DWORD need = 0, jobs = 0;
  std::vector<BYTE> buf(8192);
  if (!EnumJobsW(h, 0, 50, 1, buf.data(), DWORD(buf.size()), &need, &jobs)) return;
  for (DWORD k = 0; k < jobs; ++k)
    SetJobW(h, reinterpret_cast<JOB_INFO_1W *>(buf.data())[k].JobId, 0, nullptr, JOB_CONTROL_DELETE);
}

/* The page's drawing: the photograph, 40 lines of text, 30 rules. */
bool DrawPage(HDC dc) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kPhotoW;
  bi.bmiHeader.biHeight = kPhotoH;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  if (StretchDIBits(dc, kPhotoX, kPhotoY, kPhotoW, kPhotoH, 0, 0, kPhotoW, kPhotoH, ThePhoto().data(), &bi,
                    DIB_RGB_COLORS, SRCCOPY) == 0)
    return false;
  const std::u16string line = u"The quick brown fox jumps over the lazy dog 0123456789.";
  for (int i = 0; i < 40; ++i)
    if (!TextOutW(dc, 600, 4400 + 60 * i, line.c_str(), int(line.size()))) return false;
  for (int i = 0; i < 30; ++i)
    if (!PatBlt(dc, 500, 300 + 200 * i, 3900, 6, BLACKNESS)) return false;
  return true;
}

/* One page per iteration inside one document; `road` times EndPage too. */
void RunPages(benchmark::State &state, bool road) {
  HDC dc = CreateDCW(u"WINSPOOL", g_printer->name().c_str(), nullptr,
                     reinterpret_cast<const DEVMODEW *>(g_devmode.data()));
  if (!dc) {
    state.SkipWithError("no printer DC");
    return;
  }
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"bench page";
  if (StartDocW(dc, &di) <= 0) {
    state.SkipWithError("StartDoc failed");
    DeleteDC(dc);
    return;
  }
  for (auto _ : state) {
    if (StartPage(dc) <= 0 || !DrawPage(dc)) {
      state.SkipWithError("drawing failed");
      break;
    }
    if (!road) state.PauseTiming();
    if (EndPage(dc) <= 0) {
      state.SkipWithError("EndPage failed");
      if (!road) state.ResumeTiming();
      break;
    }
    if (!road) state.ResumeTiming();
  }
  EndDoc(dc);
  DeleteDC(dc);
  ClearQueue();
  state.counters["pages_per_min"] =
      benchmark::Counter(double(state.iterations()) * 60, benchmark::Counter::kIsRate);
}

void BM_PageRoad(benchmark::State &state) { RunPages(state, true); }
BENCHMARK(BM_PageRoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PageDrawOnly(benchmark::State &state) { RunPages(state, false); }
BENCHMARK(BM_PageDrawOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/* The reference: the pixels of the page the road printed (decoded from
 * its spool file at set-up) straight through libjpeg-turbo. */
void BM_PageJpegReference(benchmark::State &state) {
  const qvraster::Page &page = g_page;
  unsigned char *out = nullptr;
  unsigned long size = 0;
  for (auto _ : state) {
    /* A fresh destination each time: libjpeg replaces a buffer that is
     * too small without freeing the one it was given. */
    free(out);
    out = nullptr;
    size = 0;
    benchmark::DoNotOptimize(
        pdrv::test::DirectJpeg(page.pixels.data(), int(page.width), int(page.height), true, &out, &size));
  }
  state.counters["jpeg_bytes"] = double(size);
  free(out);
}
BENCHMARK(BM_PageJpegReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/* Prints one page through the road and keeps it, decoded, as the
 * reference's input; false when it is not the A4 colour page. */
bool CapturePage() {
  HDC dc = CreateDCW(u"WINSPOOL", g_printer->name().c_str(), nullptr,
                     reinterpret_cast<const DEVMODEW *>(g_devmode.data()));
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"bench page";
  const bool printed = dc && StartDocW(dc, &di) > 0 && StartPage(dc) > 0 && DrawPage(dc) && EndPage(dc) > 0 &&
                       EndDoc(dc) > 0;
  if (dc) DeleteDC(dc);
  qvraster::Stream stream;
  std::string error;
  const bool decoded = printed && qvraster::Decode(qvtest::FirstSpoolFile(), &stream, &error);
  ClearQueue();
  /* (The sample model prints on both sides: a blank back follows.) */
  if (!decoded || stream.pages.empty() || stream.pages[0].kind != qvraster::kKindRgb ||
      stream.pages[0].width != kPageW || stream.pages[0].height != kPageH) {
    fprintf(stderr, "bench_page: the road's page is not the A4 colour page (%s, %zu pages, %ux%u kind %d)\n",
            error.c_str(), stream.pages.size(), stream.pages.empty() ? 0 : stream.pages[0].width,
            stream.pages.empty() ? 0 : stream.pages[0].height, stream.pages.empty() ? 0 : stream.pages[0].kind);
    return false;
  }
  g_page = std::move(stream.pages[0]);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (!Setup() || !CapturePage()) return 2;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_printer.reset();
  return 0;
}
