// Registry speed on a warm hive: RegQueryValueEx and RegSetValueEx per
// second against a plain SQLite select and update of the same row (the
// ratio of the two is the layer's overhead; reads should stay within 2x).
#include <benchmark/benchmark.h>
#include <stdio.h>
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
    const char *made = mkdtemp(tmpl);
    std::string err;
    if (!made || !pl::InitMachineRoot(made, &err)) {
      Fail(("no machine root: " + err).c_str());
    }
    root = made;
    pl::UseMachineRoot(root);
    DWORD v = 1;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS ||
        RegSetValueExW(key, u"Value", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v) != ERROR_SUCCESS) {
      Fail("HKCU\\Software\\Bench\\Value could not be written");
    }
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(root + "/registry/users", ec)) {
      if (e.path().extension() == ".db") hive = e.path().string();
    }
    if (hive.empty()) {
      Fail("the user hive file was not found");
    }
  }
  /* A set-up failure: the reason on stderr, exit status 2. */
  [[noreturn]] static void Fail(const char *why) {
    fprintf(stderr, "bench_registry: %s\n", why);
    exit(2);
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
