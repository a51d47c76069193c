// Registry speed on a warm hive: RegQueryValueEx and RegSetValueEx per
// second against a plain SQLite select and update of the same row (the
// ratio of the two is the layer's overhead; reads should stay within 2x).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "pl/root.h"
#include "sqlite_row.h"
#include "windows.h"

namespace {

// A machine root of its own for the run, with HKCU\Software\Bench "Value".
struct Fixture {
  Fixture() {
    char tmpl[] = "/tmp/plbench-XXXXXX";
    root = mkdtemp(tmpl);
    std::string err;
    pl::InitMachineRoot(root, &err);
    pl::UseMachineRoot(root);
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD v = 1;
    RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
    for (const auto &e : std::filesystem::directory_iterator(root + "/registry/users")) {
      if (e.path().extension() == ".db") hive = e.path().string();
    }
  }
  ~Fixture() {
    RegCloseKey(key);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;  // the run's machine root
  std::string hive;  // the user hive file
  HKEY key = nullptr;
};

Fixture &F() {
  static Fixture f;
  return f;
}

void BM_RegQueryValueEx(benchmark::State &state) {
  HKEY key = F().key;
  DWORD v, size, type;
  for (auto _ : state) {
    size = sizeof v;
    benchmark::DoNotOptimize(RegQueryValueExW(key, u"Value", nullptr, &type, reinterpret_cast<BYTE *>(&v), &size));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegQueryValueEx);

void BM_PlainSqliteSelect(benchmark::State &state) {
  pl::bench::SqliteRow row(F().hive, "BENCH", "VALUE");
  if (!row.ok()) {
    state.SkipWithError("no row");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(row.Select());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSqliteSelect);

void BM_RegSetValueEx(benchmark::State &state) {
  HKEY key = F().key;
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    benchmark::DoNotOptimize(RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegSetValueEx);

void BM_PlainSqliteUpdate(benchmark::State &state) {
  pl::bench::SqliteRow row(F().hive, "BENCH", "VALUE");
  if (!row.ok()) {
    state.SkipWithError("no row");
    return;
  }
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    benchmark::DoNotOptimize(row.Update(&v, sizeof v));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSqliteUpdate);

}  // namespace

BENCHMARK_MAIN();
