// Driver core benchmarks:
//  - an export's entry and exit trace calls with tracing off, against one
//    atomic flag read (goal: within 2x);
//  - reading the PrinterDataBlock of a spooler printer with
//    store_ReadChunkedKind, against the same GetPrinterDataW calls made
//    directly (goal: within 1.2x);
//  - util_ConvertBgrRowsToGray on 1 Mpixel against a plain per-pixel loop
//    (goal: bit-exact and no slower; checked before timing).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "advapi32.h"
#include "bench_support.h"
#include "chunked.h"
#include "module_stub.h"
#include "helpers.h"
#include "kernel32.h"
#include "log.h"
#include "pl/le.h"
#include "pl/spoolhook.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

/* ---- tracing off ---- */

std::atomic<uint64_t> g_flag{0}; /* stands for the log's state word */

void BM_TraceOffEnterLeave(benchmark::State &state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(log_Enter(u"DrvDocumentEvent"));
    benchmark::DoNotOptimize(log_Leave(u"DrvDocumentEvent RetValue = %d", 1));
  }
}
BENCHMARK(BM_TraceOffEnterLeave);

void BM_OneAtomicFlagRead(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_flag.load(std::memory_order_acquire));
}
BENCHMARK(BM_OneAtomicFlagRead);

/* ---- chunked read: a printer of the layer's spooler ---- */

HANDLE g_printer = nullptr; /* the printer whose PrinterData is read */

/* Installs a driver of three stand-in files and adds a printer on it. */
HANDLE AddBenchPrinter() {
  BYTE dir[1024];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, dir, sizeof dir, &need)) return nullptr;
  for (const char16_t *f : {u"PDRVGR.DLL", u"QV4200.DDD", u"PDRVUI.DLL"}) {
    const std::u16string path = reinterpret_cast<const WCHAR *>(dir) + std::u16string(u"\\") + f;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD done = 0;
    const std::string stub = pl::test::ModuleStub(); /* taken as a module */
    WriteFile(h, stub.data(), static_cast<DWORD>(stub.size()), &done, nullptr);
    CloseHandle(h);
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(u"QV Bench Driver");
  d.pDriverPath = const_cast<LPWSTR>(u"PDRVGR.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"QV4200.DDD");
  d.pConfigFile = const_cast<LPWSTR>(u"PDRVUI.DLL");
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) return nullptr;
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(u"Bench QV");
  p.pPortName = const_cast<LPWSTR>(u"LPT1:");
  p.pDriverName = const_cast<LPWSTR>(u"QV Bench Driver");
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
}

void BM_ReadChunkedKind(benchmark::State &state) {
  std::vector<BYTE> buf(5432);
  for (auto _ : state) {
    DWORD size = DWORD(buf.size());
    benchmark::DoNotOptimize(store_ReadChunkedKind(g_printer, kKindPrinterData, buf.data(), &size));
  }
}
BENCHMARK(BM_ReadChunkedKind);

void BM_ReadChunksDirectly(benchmark::State &state) {
  std::vector<BYTE> buf(5432);
  const WCHAR *names[8] = {u"PrinterData1", u"PrinterData2", u"PrinterData3", u"PrinterData4",
                           u"PrinterData5", u"PrinterData6", u"PrinterData7", u"PrinterData8"};
  for (auto _ : state) {
    BYTE v[4];
    DWORD type = 0, needed = 0;
    GetPrinterDataW(g_printer, const_cast<WCHAR *>(u"PrinterDataSize"), &type, v, 4, &needed);
    const DWORD size = pl_get32(v);
    for (DWORD i = 0; i < 8; ++i) {
      const DWORD at = i * 768, slice = size - at < 768 ? size - at : 768;
      GetPrinterDataW(g_printer, const_cast<WCHAR *>(names[i]), &type, buf.data() + at, slice, &needed);
    }
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_ReadChunksDirectly);

/* ---- gray rows ---- */

constexpr DWORD kPixels = 1024 * 1024;
std::vector<BYTE> g_bgr(kPixels * 3), g_gray(kPixels), g_plain(kPixels);

void PlainGray(const BYTE *p, BYTE *g, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned b = p[3 * i], gr = p[3 * i + 1], r = p[3 * i + 2];
    g[i] = (b == gr && gr == r) ? BYTE(b) : BYTE(((b + r) * 85 + gr * 86) >> 8);
  }
}

void BM_ConvertBgrRowsToGray(benchmark::State &state) {
  for (auto _ : state) {
    util_ConvertBgrRowsToGray(g_bgr.data(), g_gray.data(), 1024, 1024);
    benchmark::DoNotOptimize(g_gray.data());
  }
}
BENCHMARK(BM_ConvertBgrRowsToGray);

void BM_PlainGrayLoop(benchmark::State &state) {
  for (auto _ : state) {
    PlainGray(g_bgr.data(), g_plain.data(), kPixels);
    benchmark::DoNotOptimize(g_plain.data());
  }
}
BENCHMARK(BM_PlainGrayLoop);

}  // namespace

/* A set-up failure: its reason on stderr, exit status 1. */
static int Fail(const char *why) {
  fprintf(stderr, "bench_drvcore: %s (last error %u)\n", why, unsigned(GetLastError()));
  return 1;
}

int main(int argc, char **argv) {
  pl::bench::UseFreshRoot();
  // The spooler core in this process: the printer's values are read and
  // written through it, with no service to start.
  pl::SpoolerUseInProcess();
  // Tracing off: a driver directory without pdrv.cfg.
  util_InitAllLocks();
  util_SetModuleHandle(LoadLibraryW(u"version.dll"));
  if (log_IsEnabled()) return Fail("tracing is on without a pdrv.cfg");
  // The printer's block as chunks, through the spooler's own calls.
  g_printer = AddBenchPrinter();
  if (!g_printer) return Fail("the bench printer could not be added");
  std::vector<BYTE> block(5432);
  for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i * 13);
  if (!store_WriteChunkedKind(g_printer, block.data(), DWORD(block.size()), kKindPrinterData))
    return Fail("the PrinterData chunks could not be written");
  // Gray rows: bit-exact with the plain loop before anything is timed.
  srand(7);
  for (auto &b : g_bgr) b = BYTE(rand());
  for (size_t i = 0; i < 1000; ++i) g_bgr[3 * i] = g_bgr[3 * i + 1] = g_bgr[3 * i + 2];
  util_ConvertBgrRowsToGray(g_bgr.data(), g_gray.data(), 1024, 1024);
  PlainGray(g_bgr.data(), g_plain.data(), kPixels);
  if (g_gray != g_plain) return Fail("gray conversion differs from the plain loop");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
