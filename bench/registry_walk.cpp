// Registry walks: `machine reg export` of a chain of keys 64 to 512 levels
// deep (the deepest Windows allows).  Each key costs one lookup below its
// parent, so the time per key stays flat as the chain deepens (the fitted
// complexity is O(N)); only the text itself grows with the depth, each
// section naming its key's full path.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "pl/registry.h"
#include "windows.h"

namespace {

// A machine root of its own for the run, with HKCU\Chain\k\k... 512 deep.
struct Fixture {
  static constexpr int kDeepest = 512;  // the depth limit
  Fixture() {
    pl::bench::UseFreshRoot();
    std::u16string path = u"Chain";
    for (int i = 1; i < kDeepest; ++i) path += u"\\k";
    HKEY key;
    RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegCloseKey(key);
  }
};

Fixture &F() {
  static Fixture f;
  return f;
}

// Exports the chain from the level that leaves state.range(0) keys below.
void BM_ExportChain(benchmark::State &state) {
  F();
  const int keys = static_cast<int>(state.range(0));
  std::u16string start = u"HKCU\\Chain";
  for (int i = 1; i <= Fixture::kDeepest - keys; ++i) start += u"\\k";
  std::u16string text;
  for (auto _ : state) {
    if (pl::RegExportText(start, &text) != ERROR_SUCCESS) {
      state.SkipWithError("export failed");
      break;
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.SetComplexityN(keys);
  state.counters["keys"] = keys;
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations()) * keys,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExportChain)->RangeMultiplier(2)->Range(64, 512)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
