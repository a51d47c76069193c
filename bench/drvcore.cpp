// Driver core benchmarks:
//  - an export's entry and exit trace calls with tracing off, against one
//    atomic flag read (goal: within 2x);
//  - reading the PrinterDataBlock with store_ReadChunkedKind, against the
//    same printer-value calls made directly (goal: within 1.2x);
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
#include "helpers.h"
#include "kernel32.h"
#include "log.h"
#include "pl/le.h"
#include "printerdata.h"
#include "util.h"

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

/* ---- chunked read: printer values kept in memory ---- */

std::vector<std::pair<std::u16string, std::vector<BYTE>>> g_values; /* the printer's values */

DWORD MemGet(HANDLE, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed) {
  for (auto &[n, v] : g_values)
    if (n == name) {
      *needed = DWORD(v.size());
      if (type) *type = REG_BINARY;
      if (v.size() > size) return ERROR_MORE_DATA;
      memcpy(data, v.data(), v.size());
      return ERROR_SUCCESS;
    }
  return ERROR_FILE_NOT_FOUND;
}
DWORD MemSet(HANDLE, const WCHAR *name, DWORD, const BYTE *data, DWORD size) {
  for (auto &[n, v] : g_values)
    if (n == name) {
      v.assign(data, data + size);
      return ERROR_SUCCESS;
    }
  g_values.emplace_back(name, std::vector<BYTE>(data, data + size));
  return ERROR_SUCCESS;
}
DWORD MemRemove(HANDLE, const WCHAR *) { return ERROR_SUCCESS; }
const PrinterDataOps kMemOps = {MemGet, MemSet, MemRemove, nullptr};

void BM_ReadChunkedKind(benchmark::State &state) {
  std::vector<BYTE> buf(5432);
  for (auto _ : state) {
    DWORD size = DWORD(buf.size());
    benchmark::DoNotOptimize(store_ReadChunkedKind(nullptr, kKindPrinterData, buf.data(), &size));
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
    store_GetPrinterData(nullptr, u"PrinterDataSize", &type, v, 4, &needed);
    const DWORD size = pl_get32(v);
    for (DWORD i = 0; i < 8; ++i) {
      const DWORD at = i * 768, slice = size - at < 768 ? size - at : 768;
      store_GetPrinterData(nullptr, names[i], &type, buf.data() + at, slice, &needed);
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

int main(int argc, char **argv) {
  pl::bench::UseFreshRoot();
  // Tracing off: a driver directory without pdrv.cfg.
  util_InitAllLocks();
  util_SetModuleHandle(LoadLibraryW(u"version.dll"));
  if (log_IsEnabled()) return 1;
  // The printer's block as chunks.
  store_SetPrinterDataOps(&kMemOps);
  std::vector<BYTE> block(5432);
  for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i * 13);
  if (!store_WriteChunkedKind(nullptr, block.data(), DWORD(block.size()), kKindPrinterData)) return 1;
  // Gray rows: bit-exact with the plain loop before anything is timed.
  srand(7);
  for (auto &b : g_bgr) b = BYTE(rand());
  for (size_t i = 0; i < 1000; ++i) g_bgr[3 * i] = g_bgr[3 * i + 1] = g_bgr[3 * i + 2];
  util_ConvertBgrRowsToGray(g_bgr.data(), g_gray.data(), 1024, 1024);
  PlainGray(g_bgr.data(), g_plain.data(), kPixels);
  if (g_gray != g_plain) {
    fprintf(stderr, "gray conversion differs from the plain loop\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
