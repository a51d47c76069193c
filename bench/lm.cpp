// The language monitor's WritePort of a monitored job, 64 KiB at a time,
// into an in-memory port monitor that takes everything, against calling
// that port monitor's WritePort directly.  Goal: at least 0.8 times the
// direct throughput.
//
// The monitor's code is linked in (lm_core) and started with a MONITORINIT
// over its own key; the job runs on a USB port whose printer answers the
// supported model's device ID, so its header went out with the first
// write and every measured call is the monitored steady state.
#include <benchmark/benchmark.h>

#include <string>

#include "lm_bench.h"

namespace {

constexpr DWORD kChunk = 64 * 1024; /* bytes per WritePort */

/* The monitored port, with its job started and its header sent. */
struct Monitored {
  LPMONITOR2 lm = nullptr;
  HANDLE port = nullptr;
  std::string data = std::string(kChunk, 'j');
  Monitored() {
    std::u16string printer = u"Bench";
    port = lmbench::StartMonitor(&lm);
    DOC_INFO_1W di{const_cast<LPWSTR>(u"bench"), nullptr, const_cast<LPWSTR>(u"RAW")};
    lm->pfnStartDocPort(port, printer.data(), 1, 1, reinterpret_cast<LPBYTE>(&di));
    std::string first = "\x1b%-12345X@PJL ENTER LANGUAGE=KRDL\n";
    DWORD w = 0;
    lm->pfnWritePort(port, reinterpret_cast<LPBYTE>(first.data()), DWORD(first.size()), &w);
  }
};

Monitored &M() {
  static Monitored m;
  return m;
}

void BM_PortMonitorWritePort(benchmark::State &state) {
  std::string data(kChunk, 'j');
  HANDLE port = &lmbench::Mem().port;
  for (auto _ : state) {
    DWORD w = 0;
    if (!lmbench::MemMonitor().pfnWritePort(port, reinterpret_cast<LPBYTE>(data.data()), kChunk, &w) || w != kChunk) {
      state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
}

void BM_MonitoredWritePort(benchmark::State &state) {
  Monitored &m = M();
  if (!m.port || !lm_Has(static_cast<LmPortContext *>(m.port), kLmDataWritten)) {
    state.SkipWithError("no monitored job");
    return;
  }
  for (auto _ : state) {
    DWORD w = 0;
    if (!m.lm->pfnWritePort(m.port, reinterpret_cast<LPBYTE>(m.data.data()), kChunk, &w) || w != kChunk) {
      state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
}

BENCHMARK(BM_PortMonitorWritePort);
BENCHMARK(BM_MonitoredWritePort);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  /* The job ended and the port closed: the monitor's status threads end
   * before the process does. */
  Monitored &m = M();
  m.lm->pfnEndDocPort(m.port);
  m.lm->pfnClosePort(m.port);
  return 0;
}
