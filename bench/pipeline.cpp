// Job pipeline benchmarks (a fresh machine root, the temp folder of the
// layer):
//
// 1. 10^6 writes of 8-64 bytes through chan_Write in record mode into a
//    page-store temp file against a plain 2048-byte gather buffer written
//    with WriteFile (goal: within 1.25x).
// 2. Reading back a 50 MB page store in 1024-byte pieces (one page, one
//    run: chan_OpenStoredPage, then chan_ReadStored) against ReadFile in
//    1024-byte pieces of a file of the same size (goal: within 1.25x).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "bench_support.h"
#include "channel.h"
#include "kernel32.h"
#include "spool.h"

using namespace pdrv;

namespace {

constexpr int kWrites = 1000000;
constexpr DWORD kStoreBytes = 50u * 1000u * 1000u;

/* The write sizes: 8-64 bytes in a fixed pseudo-random sequence. */
std::vector<DWORD> Sizes() {
  std::vector<DWORD> s(kWrites);
  DWORD x = 12345;
  for (DWORD &n : s) {
    x = x * 1103515245u + 12345u;
    n = 8 + (x >> 16) % 57;
  }
  return s;
}

void BM_ChannelRecordWrites(benchmark::State &state) {
  const std::vector<DWORD> sizes = Sizes();
  BYTE bytes[64];
  memset(bytes, 0x5A, sizeof bytes);
  for (auto _ : state) {
    state.PauseTiming();
    OutputChannel *c = chan_Create(nullptr);
    if (!c || chan_OpenStore(c, 0, kPageRowSize, 1) != 0 || chan_BeginStoredPage(c, 0) != 0) {
      state.SkipWithError("no page store");
      break;
    }
    state.ResumeTiming();
    for (DWORD n : sizes)
      if (chan_Write(c, n, bytes) != int(n)) state.SkipWithError("write failed");
    chan_EndStoredPage(c);
    state.PauseTiming();
    chan_Destroy(c);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChannelRecordWrites)->Unit(benchmark::kMillisecond);

void BM_GatherBufferWriteFile(benchmark::State &state) {
  const std::vector<DWORD> sizes = Sizes();
  BYTE bytes[64];
  memset(bytes, 0x5A, sizeof bytes);
  for (auto _ : state) {
    state.PauseTiming();
    WCHAR path[MAX_PATH];
    spool_MakeTempNameWithPrefix(path, u"BNC");
    HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    state.ResumeTiming();
    BYTE buffer[2048];
    DWORD fill = 0, put = 0;
    for (DWORD n : sizes) {
      if (fill + n > sizeof buffer) {
        WriteFile(f, buffer, fill, &put, nullptr);
        fill = 0;
      }
      memcpy(buffer + fill, bytes, n);
      fill += n;
    }
    WriteFile(f, buffer, fill, &put, nullptr);
    state.PauseTiming();
    CloseHandle(f);
    DeleteFileW(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GatherBufferWriteFile)->Unit(benchmark::kMillisecond);

OutputChannel *g_store = nullptr;
WCHAR g_plainPath[MAX_PATH];

bool Setup() {
  pl::bench::UseFreshRoot();
  g_store = chan_Create(nullptr);
  if (!g_store || chan_OpenStore(g_store, 0, kPageRowSize, 1) != 0 || chan_BeginStoredPage(g_store, 0) != 0)
    return false;
  std::vector<BYTE> block(1 << 20, 0x33);
  for (DWORD done = 0; done < kStoreBytes;) {
    const DWORD n = kStoreBytes - done < block.size() ? kStoreBytes - done : DWORD(block.size());
    if (chan_Write(g_store, n, block.data()) != int(n)) return false;
    done += n;
  }
  if (chan_EndStoredPage(g_store) != 0) return false;
  if (!spool_MakeTempNameWithPrefix(g_plainPath, u"BNC")) return false;
  HANDLE f = CreateFileW(g_plainPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  for (DWORD done = 0; done < kStoreBytes; done += DWORD(block.size()))
    WriteFile(f, block.data(), kStoreBytes - done < block.size() ? kStoreBytes - done : DWORD(block.size()), &put,
              nullptr);
  CloseHandle(f);
  return true;
}

void BM_StoreReplayReads(benchmark::State &state) {
  BYTE piece[1024];
  for (auto _ : state) {
    if (chan_OpenStoredPage(g_store, 0) != 0) {
      state.SkipWithError("no stored page");
      break;
    }
    DWORD total = 0;
    int n;
    while ((n = chan_ReadStored(g_store, sizeof piece, piece)) > 0) total += DWORD(n);
    PageRecordHeader h{};
    chan_NextRecord(g_store, &h); /* the end of the page: the cursor idle */
    if (total != kStoreBytes) state.SkipWithError("short read");
  }
}
BENCHMARK(BM_StoreReplayReads)->Unit(benchmark::kMillisecond);

void BM_ReadFilePieces(benchmark::State &state) {
  BYTE piece[1024];
  for (auto _ : state) {
    HANDLE f = CreateFileW(g_plainPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD total = 0, got = 0;
    while (ReadFile(f, piece, sizeof piece, &got, nullptr) && got) total += got;
    CloseHandle(f);
    if (total != kStoreBytes) state.SkipWithError("short read");
  }
}
BENCHMARK(BM_ReadFilePieces)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!Setup()) return 2;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  chan_Destroy(g_store);
  DeleteFileW(g_plainPath);
  return 0;
}
