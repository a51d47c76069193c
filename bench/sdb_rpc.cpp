// The status database server across processes, through the generated
// stubs.
//
// 1. SdbWriteItem of a 4-byte item without subscribers against
//    SdbGetDatabaseInfo, the lightest call.  Goal: at most 1.5 times.
// 2. SdbGetDatabaseInfo and SdbWriteItem with 1,000 open sessions against
//    10.  Goal: at most 1.2 times.
//
// The server is this program again (--serve: the service body), started
// in a fresh machine root and stopped through its stop event.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base.h"
#include "kernel/sync.h"
#include "pl/root.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_service.h"
#include "status_server.h"

namespace {

constexpr const char *kStop = "Global\\SdbBench:Stop"; // ends the server

int Serve() { return ServeStatusDatabaseUntil(kStop); }

// A database "Bench<n>" with n sessions and a 4-byte item; answers the
// first session.
ULONG_PTR Database(int n) {
  static std::vector<std::pair<int, ULONG_PTR>> made;
  for (auto &m : made) {
    if (m.first == n) {
      return m.second;
    }
  }
  const std::string name = "Bench" + std::to_string(n);
  ULONG_PTR s = 0, other = 0;
  SdbCreateDatabase(name.c_str(), &s);
  SdbCreateItem(s, "Counter", 2, 0, 0, nullptr);
  for (int i = 1; i < n; ++i) {
    SdbOpenDatabase(name.c_str(), &other);
  }
  made.emplace_back(n, s);
  return s;
}

void BM_GetDatabaseInfo(benchmark::State &state) {
  ULONG_PTR s = Database(static_cast<int>(state.range(0)));
  SdbDatabaseInfo info;
  for (auto _ : state) {
    if (SdbGuarded([&] { return SdbGetDatabaseInfo(s, &info); }) != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
}

void BM_WriteItem4Bytes(benchmark::State &state) {
  ULONG_PTR s = Database(static_cast<int>(state.range(0)));
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    if (SdbGuarded([&] { return SdbWriteItem(s, "Counter", reinterpret_cast<const BYTE *>(&v), 4); }) != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
}

BENCHMARK(BM_GetDatabaseInfo)->Arg(10)->Arg(1000);
BENCHMARK(BM_WriteItem4Bytes)->Arg(10)->Arg(1000);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return Serve();
  }
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() /
                  ("plbench-sdb-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string err;
  if (!pl::InitMachineRoot(root.string(), &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  pl::UseMachineRoot(root.string());  // the server inherits it
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStop);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  if (std::system(("'" + self + "' --serve &").c_str()) != 0) {
    std::fprintf(stderr, "bench_sdb_rpc: the server process could not be started\n");
    return 2;
  }
  SdbBind(nullptr);
  long up = 0;
  for (int i = 0; i < 1000 && (up = SdbGuarded([] { return SdbCloseDatabase(0); })) != SDB_NO_SESSION; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (up != SDB_NO_SESSION) {
    std::fprintf(stderr, "bench_sdb_rpc: the status database server does not answer (%ld)\n", up);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SdbUnbind();
  SetEvent(stop);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CloseHandle(stop);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
