// The language monitor's "LM_" answers through the spooler service: a
// GetPrinterData of "LM_MemorySizeInMByte" from a user process, routed by
// the service to pdrvlm's GetPrinterDataFromPort and answered from the
// port's answer table (the printer is asked again only once the table is
// a second old), against the same routed GetPrinterData answered by the
// test language monitor.  Goal: at most 1.2 times.
//
// The service is this program again (--serve: the RPC server over the
// core), started in a fresh machine root and stopped through its stop
// event; the two simulated printers run in this process: the test
// monitor's on USB001, one of the supported model on USB002.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_printer.h"
#include "pl/root.h"
#include "simprinter_core.h"
#include "spooler_service.h"
#include "windows.h"
#include "winspool.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kStop = "Global\\LmAnswersBench:Stop"; /* ends the server */
/* The monitor's registered name and its driver. */
constexpr const char16_t *kLmName = u"Statvane Language Monitor for QV Lumava VL620 k";
constexpr const char16_t *kLmDriver = u"QV Lumava VL620 k";
/* What the supported printer's 4 x 32 MB answer. */
constexpr DWORD kMemoryMB = 128;

HANDLE g_lm = nullptr;   /* "Lumava": the printer through pdrvlm     */
HANDLE g_test = nullptr; /* "Bench": the printer through the test LM */

/* The monitors into the system folder, the two device rows. */
void InstallModules() {
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path sys = pl::RootPath("drives/c/Windows/System32");
  fs::create_directories(sys);
  for (const char *m : {"usbmon.so", "testmods/tstlm.so", "pdrvlm.so"}) {
    fs::copy_file(bin / m, sys / fs::path(m).filename(), fs::copy_options::overwrite_existing);
  }
  AddUsbRow(1);
  AddUsbRow(2);
}

/* Both monitors, their drivers and printers, through the service. */
bool AddPrinters() {
  MONITOR_INFO_2W lm{const_cast<LPWSTR>(kLmName), nullptr, const_cast<LPWSTR>(u"pdrvlm.dll")};
  if (!AddQuietTestLm() || !AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&lm))) {
    return false;
  }
  if (!AddTestLmPrinter(u"Bench", u"Bench Driver", u"USB001") || !AddStubDriver(kLmDriver, kLmName)) {
    return false;
  }
  PRINTER_INFO_2W p{};
  p.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
  p.pPrinterName = const_cast<LPWSTR>(u"Lumava");
  p.pPortName = const_cast<LPWSTR>(u"USB002");
  p.pDriverName = const_cast<LPWSTR>(kLmDriver);
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  if (!added) {
    return false;
  }
  ClosePrinter(added);
  return OpenPrinterW(const_cast<LPWSTR>(u"Lumava"), &g_lm, nullptr) &&
         OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &g_test, nullptr);
}

/* One "LM_" read: the monitor's convention is last error 87 with the
 * bytes and their count; answers the value (0 when none came). */
DWORD ReadMemory() {
  DWORD mb = 0, type = 0, need = 0;
  const DWORD rc =
      GetPrinterDataW(g_lm, const_cast<LPWSTR>(u"LM_MemorySizeInMByte"), &type, reinterpret_cast<BYTE *>(&mb), 4, &need);
  return rc == ERROR_INVALID_PARAMETER && need == 4 ? mb : 0;
}

void BM_CachedLmAnswer(benchmark::State &state) {
  for (auto _ : state) {
    if (ReadMemory() != kMemoryMB) {
      state.SkipWithError("the monitor's answer did not come");
      break;
    }
  }
}

void BM_RoutedGetPrinterData(benchmark::State &state) { RoutedGetPrinterData(state, g_test); }

BENCHMARK(BM_CachedLmAnswer);
BENCHMARK(BM_RoutedGetPrinterData);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return ServeSpoolerUntil(kStop, "bench_lm_answers");
  }
  pl::bench::UseFreshRoot(); /* the server inherits it */
  fs::create_directories(pl::RootPath("run"));
  simp::Printer test, supported;
  supported.SetModel("Orvanex", "Lumava VL620 k");
  simp::UsbServer usb1(test, pl::RootPath("run/usb001.sock")), usb2(supported, pl::RootPath("run/usb002.sock"));
  if (!usb1.Start() || !usb2.Start()) {
    std::fprintf(stderr, "bench_lm_answers: the simulated printers could not listen on USB001 and USB002\n");
    return 2;
  }
  InstallModules();
  int rc = 0;
  {
    SpoolerChild service(kStop); /* stopped before the printers' end */
    if (!service.Start("bench_lm_answers")) {
      return 2;
    }
    if (!AddPrinters()) {
      std::fprintf(stderr, "bench_lm_answers: setting up the printers failed (%u)\n", unsigned(GetLastError()));
      return 2;
    }
    if (ReadMemory() != kMemoryMB) {
      std::fprintf(stderr, "bench_lm_answers: pdrvlm did not answer LM_MemorySizeInMByte (%u)\n",
                   unsigned(GetLastError()));
      rc = 2;
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
    ClosePrinter(g_lm);
    ClosePrinter(g_test);
  }
  return rc;
}
