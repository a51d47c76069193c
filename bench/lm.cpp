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

#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lm.h"
#include "pl/spoolhook.h"

namespace {

constexpr DWORD kChunk = 64 * 1024; /* bytes per WritePort */

/* The in-memory port monitor: a ring it copies every byte into. */
std::vector<BYTE> g_ring(8 * 1024 * 1024);
size_t g_at = 0;
const char kDeviceId[] = "MFG:Orvanex;MDL:Lumava VL620 k;CMD:PJL,KRDL;CLS:PRINTER;";
int g_port = 0; /* its one port's handle points here */

BOOL WINAPI MemOpenPort(HANDLE, LPWSTR, PHANDLE out) {
  *out = &g_port;
  return TRUE;
}
BOOL WINAPI MemStartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL WINAPI MemEndDocPort(HANDLE) { return TRUE; }
BOOL WINAPI MemClosePort(HANDLE) { return TRUE; }
BOOL WINAPI MemReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  return TRUE;
}
BOOL WINAPI MemWritePort(HANDLE, LPBYTE buf, DWORD cb, LPDWORD written) {
  if (g_at + cb > g_ring.size()) {
    g_at = 0;
  }
  std::memcpy(g_ring.data() + g_at, buf, cb);
  g_at += cb;
  *written = cb;
  return TRUE;
}
BOOL WINAPI MemGetPrinterDataFromPort(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD cb, LPDWORD got) {
  *got = DWORD(std::min<size_t>(cb, sizeof kDeviceId - 1));
  std::memcpy(out, kDeviceId, *got);
  return TRUE;
}

MONITOR2 g_mem = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnOpenPort = MemOpenPort;
  m.pfnStartDocPort = MemStartDocPort;
  m.pfnWritePort = MemWritePort;
  m.pfnReadPort = MemReadPort;
  m.pfnEndDocPort = MemEndDocPort;
  m.pfnClosePort = MemClosePort;
  m.pfnGetPrinterDataFromPort = MemGetPrinterDataFromPort;
  return m;
}();

LONG WINAPI NoOpen(HANDLE, LPCWSTR, REGSAM, PHANDLE, HANDLE) { return ERROR_FILE_NOT_FOUND; }
MONITORREG g_reg = {sizeof(MONITORREG), nullptr, NoOpen, nullptr, nullptr, nullptr, nullptr,
                    nullptr,            nullptr, nullptr, nullptr};

/* The monitored port, with its job started and its header sent. */
struct Monitored {
  LPMONITOR2 lm = nullptr;
  HANDLE port = nullptr;
  std::string data = std::string(kChunk, 'j');
  Monitored() {
    pl::bench::UseFreshRoot();
    pl::SpoolerUseInProcess();
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    /* The queue's driver is the supported one. */
    HKEY k = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bench", 0, nullptr, 0,
                    KEY_WRITE, nullptr, &k, nullptr);
    const char16_t driver[] = u"QV Lumava VL620 k";
    RegSetValueExW(k, u"Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE *>(driver), sizeof driver);
    RegCloseKey(k);
    static MONITORINIT init{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(1), reinterpret_cast<HANDLE>(1), &g_reg,
                            TRUE, nullptr};
    HANDLE monitor = nullptr;
    lm = InitializePrintMonitor2(&init, &monitor);
    std::u16string name = u"USB001", printer = u"Bench";
    lm->pfnOpenPortEx(monitor, nullptr, name.data(), printer.data(), &port, &g_mem);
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
  HANDLE port = &g_port;
  for (auto _ : state) {
    DWORD w = 0;
    if (!g_mem.pfnWritePort(port, reinterpret_cast<LPBYTE>(data.data()), kChunk, &w) || w != kChunk) {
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

BENCHMARK_MAIN();
