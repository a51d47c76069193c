// DeviceCapabilities as a print dialog meets it: a printer of the sample
// model behind the Spooler service (this program again, --serve, in a
// fresh machine root), asked the same capability again and again.
//
// 1. DrvDeviceCapabilities' work (dcap_Capabilities) for DC_PAPERS on an
//    unchanged printer, after a first call, against one GetPrinterDataW
//    of that printer through the service.  Goal: at most 3 times.
// 2. DeviceCapabilitiesW for DC_PAPERS the same way (winspool loads the
//    printer's driver module and opens the printer for each call):
//    recorded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_caps.h"
#include "sample_printer.h"
#include "spooler_service.h"
#include "util.h"
#include "windows.h"
#include "winspool.h"

namespace {

constexpr const char *kStop = "Global\\CapsBench:Stop"; // ends the server
constexpr const char16_t *kPrinter = u"Bench QV";       // the printer

HANDLE g_printer = nullptr; // the printer, through the service

void BM_GetPrinterDataOverRpc(benchmark::State &state) {
  BYTE v[4];
  for (auto _ : state) {
    DWORD type = 0, need = 0;
    if (GetPrinterDataW(g_printer, const_cast<LPWSTR>(u"BenchValue"), &type, v, sizeof v, &need) != 0) {
      state.SkipWithError("GetPrinterDataW failed");
      break;
    }
  }
}

void BM_DeviceCapsPapersWarm(benchmark::State &state) {
  std::vector<BYTE> out(64 * 1024);
  if (pdrv::dcap_Capabilities(g_printer, pdrv::kDcPapers, out.data(), nullptr) <= 0) {
    return state.SkipWithError("DC_PAPERS failed");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(pdrv::dcap_Capabilities(g_printer, pdrv::kDcPapers, out.data(), nullptr));
  }
}

void BM_DeviceCapabilitiesWPapersWarm(benchmark::State &state) {
  std::vector<WCHAR> out(32 * 1024);
  if (DeviceCapabilitiesW(kPrinter, nullptr, pdrv::kDcPapers, out.data(), nullptr) <= 0) {
    return state.SkipWithError("DeviceCapabilitiesW failed");
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeviceCapabilitiesW(kPrinter, nullptr, pdrv::kDcPapers, out.data(), nullptr));
  }
}

BENCHMARK(BM_GetPrinterDataOverRpc)->UseRealTime();
BENCHMARK(BM_DeviceCapsPapersWarm)->UseRealTime();
BENCHMARK(BM_DeviceCapabilitiesWPapersWarm)->UseRealTime();

/* The sample driver and printer through the service, and the value the
 * reference reads; false with the reason on stderr. */
bool AddPrinter() {
  std::string error;
  if (!qvtest::InstallSampleDriver(&error)) {
    std::fprintf(stderr, "bench_device_caps: the sample driver could not be installed: %s\n", error.c_str());
    return false;
  }
  g_printer = qvtest::AddSamplePrinter(kPrinter);
  DWORD one = 1;
  if (!g_printer ||
      SetPrinterDataW(g_printer, const_cast<LPWSTR>(u"BenchValue"), REG_DWORD, reinterpret_cast<BYTE *>(&one), 4) !=
          0) {
    std::fprintf(stderr, "bench_device_caps: the sample printer could not be added (%u)\n",
                 unsigned(GetLastError()));
    return false;
  }
  if (!qvtest::UseDriverModule()) {
    std::fprintf(stderr, "bench_device_caps: the installed pdrvui could not be loaded\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return ServeSpoolerUntil(kStop, "bench_device_caps");
  }
  /* The sample fixture chose the core in process; this side is a client
   * of the service. */
  pl::SpoolerUseService();
  pl::bench::UseFreshRoot(); // the server inherits it
  SpoolerChild service(kStop);
  if (!service.Start("bench_device_caps")) {
    return 2;
  }
  pdrv::util_InitAllLocks();
  if (!AddPrinter()) {
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ClosePrinter(g_printer);
  return 0;
}
