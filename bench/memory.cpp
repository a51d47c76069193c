// Allocation speed of the kernel library's blocks against the C library's
// malloc/free they are built on: a fixed global block, a process-heap
// block, a private-heap block (linked for HeapDestroy) and a moveable block
// with its lock.  Each block is held in a const local: the benchmark
// library's read-write barrier over a non-const one lets GCC's address
// sanitizer build free the barrier's stack slot instead of the block.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "kernel32.h"

namespace {

void BM_Malloc(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void *const p = malloc(n);
    benchmark::DoNotOptimize(p);
    free(p);
  }
}

void BM_GlobalAllocFixed(benchmark::State &state) {
  const SIZE_T n = static_cast<SIZE_T>(state.range(0));
  for (auto _ : state) {
    const HGLOBAL h = GlobalAlloc(GMEM_FIXED, n);
    benchmark::DoNotOptimize(h);
    GlobalFree(h);
  }
}

void BM_GlobalAllocMoveableLocked(benchmark::State &state) {
  const SIZE_T n = static_cast<SIZE_T>(state.range(0));
  for (auto _ : state) {
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    benchmark::DoNotOptimize(GlobalLock(h));
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

void BM_HeapAllocProcess(benchmark::State &state) {
  const SIZE_T n = static_cast<SIZE_T>(state.range(0));
  HANDLE heap = GetProcessHeap();
  for (auto _ : state) {
    void *const p = HeapAlloc(heap, 0, n);
    benchmark::DoNotOptimize(p);
    HeapFree(heap, 0, p);
  }
}

void BM_HeapAllocPrivate(benchmark::State &state) {
  const SIZE_T n = static_cast<SIZE_T>(state.range(0));
  HANDLE heap = HeapCreate(0, 8192, 0);
  for (auto _ : state) {
    void *const p = HeapAlloc(heap, 0, n);
    benchmark::DoNotOptimize(p);
    HeapFree(heap, 0, p);
  }
  HeapDestroy(heap);
}

}  // namespace

BENCHMARK(BM_Malloc)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_GlobalAllocFixed)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_GlobalAllocMoveableLocked)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_HeapAllocProcess)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_HeapAllocPrivate)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK_MAIN();
