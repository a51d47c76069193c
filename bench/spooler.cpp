// The spooler service across processes, through winspool's RPC binding.
//
// 1. WritePrinter to the simulated printer's capture (8 MB jobs in pieces
//    of 1,000,000 bytes, through the test language monitor and the USB
//    port monitor, until the job has left the queue) against the same
//    bytes written straight to the printer's socket.  Goal: at least a
//    third of the direct throughput.
// 2. A GetPrinterData routed to the language monitor against an empty
//    call of the spooler interface.  Goal: at most three times.
//
// The service is this program again (--serve: the RPC server over the
// core), started in a fresh machine root and stopped through its stop
// event; the simulated printer runs in this process.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "windows.h"
#include "bench_printer.h"
#include "pl/root.h"
#include "simprinter_client.h"
#include "simprinter_core.h"
#include "spooler_service.h"
#include "winspool.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *kStop = "Global\\SpoolBench:Stop";  // ends the server
constexpr size_t kJob = 8u << 20;                          // bytes per job
constexpr size_t kPiece = 1'000'000;                       // WritePrinter piece

simp::Printer g_printer;         // the device at the end of USB001
HANDLE g_road = nullptr;         // the printer through the language monitor
const std::string g_data(kJob, 'x');

/* Monitors into the system folder, the USB device row, then (once the
 * service runs) the monitor, driver and printer through it. */
void InstallModules() {
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::path sys = pl::RootPath("drives/c/Windows/System32");
  fs::create_directories(sys);
  fs::copy_file(bin / "usbmon.so", sys / "usbmon.so", fs::copy_options::overwrite_existing);
  fs::copy_file(bin / "testmods/tstlm.so", sys / "tstlm.so", fs::copy_options::overwrite_existing);
  HKEY k;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\UsbPrinters\\USB001", 0, nullptr, 0, KEY_WRITE,
                  nullptr, &k, nullptr);
  DWORD one = 1;
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
  RegSetValueExW(k, u"DevicePath", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"usb001.sock"), 24);
  RegSetValueExW(k, u"Present", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
  RegCloseKey(k);
}

bool AddRoad() {
  if (!AddQuietTestLm()) {
    return false;
  }
  if (!AddTestLmPrinter(u"Bench", u"Bench Driver", u"USB001")) {
    return false;
  }
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  return OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &g_road, &all) != FALSE;
}

/* Jobs in the queue (-1 on failure). */
long Queued() {
  std::vector<BYTE> buf(16384);
  DWORD need = 0, count = 0;
  return EnumJobsW(g_road, 0, 100, 1, buf.data(), DWORD(buf.size()), &need, &count) ? long(count) : -1;
}

void BM_WritePrinterToCapture(benchmark::State &state) {
  HANDLE change = FindFirstPrinterChangeNotification(g_road, PRINTER_CHANGE_JOB, 0, nullptr);
  for (auto _ : state) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"bench"), nullptr, const_cast<LPWSTR>(u"RAW")};
    if (!StartDocPrinterW(g_road, 1, reinterpret_cast<LPBYTE>(&doc))) {
      state.SkipWithError("StartDocPrinter failed");
      break;
    }
    for (size_t at = 0; at < g_data.size(); at += kPiece) {
      DWORD n = DWORD(std::min(kPiece, g_data.size() - at)), done = 0;
      WritePrinter(g_road, const_cast<char *>(g_data.data() + at), n, &done);
    }
    EndDocPrinter(g_road);
    while (Queued() > 0) {
      if (WaitForSingleObject(change, 100) == WAIT_OBJECT_0) {
        DWORD flags = 0;
        FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr);
      }
    }
  }
  FindClosePrinterChangeNotification(change);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJob));
}

void BM_DirectSocketWrite(benchmark::State &state) {
  for (auto _ : state) {
    simp::UsbClient c;
    if (!c.Connect(pl::RootPath("run/usb001.sock"))) {
      state.SkipWithError("connect failed");
      break;
    }
    for (size_t at = 0; at < g_data.size();) {
      long n = c.Write(g_data.substr(at, std::min<size_t>(1 << 20, g_data.size() - at)));
      if (n < 0) {
        state.SkipWithError("write failed");
        return;
      }
      at += size_t(n);
    }
    c.EndJob();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJob));
}

void BM_EmptyCall(benchmark::State &state) {
  for (auto _ : state) {
    if (spool::PingService() != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
}

void BM_RoutedGetPrinterData(benchmark::State &state) { RoutedGetPrinterData(state, g_road); }

BENCHMARK(BM_WritePrinterToCapture)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSocketWrite)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyCall);
BENCHMARK(BM_RoutedGetPrinterData);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return ServeSpoolerUntil(kStop, "bench_spooler");
  }
  pl::bench::UseFreshRoot(); // the server inherits it
  fs::create_directories(pl::RootPath("run"));
  simp::UsbServer usb(g_printer, pl::RootPath("run/usb001.sock"));
  if (!usb.Start()) {
    std::fprintf(stderr, "bench_spooler: the simulated printer could not listen on USB001\n");
    return 2;
  }
  InstallModules();
  SpoolerChild service(kStop); // stopped before the printer's end
  if (!service.Start("bench_spooler")) {
    return 2;
  }
  if (!AddRoad()) {
    std::fprintf(stderr, "bench_spooler: setting up the printer failed (%u)\n", unsigned(GetLastError()));
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ClosePrinter(g_road);
  return 0;
}
