// Benchmarks of the status database core in-process: a 4-byte item write
// and a 12-member composite write with 0, 1 and 20 subscribed sessions
// (every write changes the value, so each subscriber's Updated and
// Changed are pulsed), and calls with 10 and 1,000 open sessions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sdb_server.h"

namespace {

// A host whose events cost nothing: the measure is the core's own work.
class NullHost : public sdb::SdbHost {
 public:
  void PulseNamedEvent(const std::string &name) override { benchmark::DoNotOptimize(name.data()); }
  uintptr_t CreateNamedEvent(const std::string &) override { return 1; }
  void SetNamedEvent(uintptr_t) override {}
  void CloseNamedEvent(uintptr_t) override {}
  bool StartThread(std::function<void()>, uint32_t) override { return false; }
  bool Wait(std::unique_lock<std::mutex> &, std::condition_variable &, uint32_t,
            const std::function<bool()> &pred) override {
    return pred();
  }
};

const sdb::SdbCaller kUser{"S-1-5-21-1-2-3-1001", false};

struct Db {
  NullHost host;
  sdb::SdbServer server{host, "QVSVJP"};
  uint32_t session = 0;
  Db() { server.CreateDatabase(kUser, "Printer", &session); }
  // Opens n more sessions, each subscribed to item.
  void Subscribe(const char *item, int n) {
    for (int i = 0; i < n; ++i) {
      uint32_t s = 0;
      server.OpenDatabase(kUser, "Printer", &s);
      server.AdviseItem(s, item, SDB_EVENT_UPDATED | SDB_EVENT_CHANGED);
    }
  }
};

void BM_WriteDword(benchmark::State &state) {
  Db db;
  db.server.CreateItem(kUser, db.session, "Status", SDB_TYPE_DWORD, nullptr, 0, 0);
  db.Subscribe("Status", (int)state.range(0));
  uint32_t v = 0;
  for (auto _ : state) {
    ++v;
    benchmark::DoNotOptimize(db.server.WriteItem(kUser, db.session, "Status", (const uint8_t *)&v, 4));
  }
}
BENCHMARK(BM_WriteDword)->Arg(0)->Arg(1)->Arg(20);

void BM_WriteComposite12(benchmark::State &state) {
  Db db;
  std::string members;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "Member" + std::to_string(i);
    db.server.CreateItem(kUser, db.session, name, SDB_TYPE_DWORD, nullptr, 0, 0);
    members += name + ";";
  }
  db.server.CreateItem(kUser, db.session, "Status", SDB_TYPE_COMPOSITE, (const uint8_t *)members.data(),
                       members.size(), 0);
  db.Subscribe("Status", (int)state.range(0));
  std::vector<uint32_t> data(12);
  for (auto _ : state) {
    for (uint32_t &w : data) {
      ++w;
    }
    benchmark::DoNotOptimize(
        db.server.WriteItem(kUser, db.session, "Status", (const uint8_t *)data.data(), data.size() * 4));
  }
}
BENCHMARK(BM_WriteComposite12)->Arg(0)->Arg(1)->Arg(20);

void BM_CallsWithOpenSessions(benchmark::State &state) {
  Db db;
  db.server.CreateItem(kUser, db.session, "Status", SDB_TYPE_DWORD, nullptr, 0, 0);
  for (int i = 1; i < state.range(0); ++i) {
    uint32_t s = 0;
    db.server.OpenDatabase(kUser, "Printer", &s);
  }
  SdbDatabaseInfo info;
  uint32_t v = 0;
  for (auto _ : state) {
    ++v;
    db.server.WriteItem(kUser, db.session, "Status", (const uint8_t *)&v, 4);
    benchmark::DoNotOptimize(db.server.GetDatabaseInfo(db.session, &info));
  }
}
BENCHMARK(BM_CallsWithOpenSessions)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
