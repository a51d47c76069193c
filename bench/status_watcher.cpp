// The status watcher against the calls its steps make, made directly:
//
// 1. The handling of a job notification (set job) on a queue of 50
//    unprinted, unchanged jobs: the job listing, the SpoolerQueue value
//    built and compared with the copy (no write), SpoolerStatus read and
//    written; against EnumJobsW of the 50 jobs, GetPrinterStatusA and
//    UpdatePrinterStatusA of SpoolerStatus made directly.  Goal: at most
//    1.2 times, with no SpoolerQueue write (the counter queue_writes).
// 2. Discovery of 500 suite printers (the suite's drivers from the
//    registry, EnumPrintersA level 2 with its size question, the driver
//    match and the records) against EnumPrintersA level 2 of them alone.
//    Goal: at most 1.5 times.
// 3. The port roles of 1000 watched printers on 100 ports (ten a port,
//    bidirectional, the monitor duty off) against the 1000 SpoolerStatus
//    reads the assignment makes, made alone.  Goal: at most 1.2 times,
//    with the reads counted (one per printer, no write).
// 4. A printer list notification with 500 unchanged printers (discovery,
//    then the table reconciled by name) against the discovery alone.
//    Goal: at most 1.2 times.
//
// The server is this program again (--serve) in a fresh machine root;
// the spooler runs in this process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bench_printer.h"
#include "pl/spoolhook.h"
#include "pl/store.h"
#include "pl/utf.h"
#include "pwd.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "status_server.h"
#include "windows.h"
#include "winspool.h"

namespace {

constexpr const char *kStop = "Global\\PwdBench:Stop";  // ends the server
constexpr int kPrinters = 500;                          // discovered printers
constexpr int kJobs = 50;                               // queued jobs

pwd::PrinterWatch g_watch;
HANDLE g_printer = nullptr;  // the queue of 50 jobs
long g_queueWrites = 0;
long g_reads = 0;
long g_writes = 0;
PFN_UpdatePrinterStatusA g_update = nullptr;
PFN_GetPrinterStatusA g_get = nullptr;
constexpr int kRolePrinters = 1000; // watched printers of the role benchmark
constexpr int kRolePorts = 100;     // their ports
std::vector<ManagerHandle> g_portHandles; // one request-manager handle a port

SrmStatus WINAPI CountingGet(ManagerHandle h, LPCSTR item, LPVOID data, DWORD len, LPDWORD got) {
  ++g_reads;
  return g_get(h, item, data, len, got);
}

SrmStatus WINAPI CountingUpdate(ManagerHandle h, LPCSTR item, LPCVOID data, DWORD len) {
  if (std::strcmp(item, "SpoolerQueue") == 0) {
    ++g_queueWrites;
  }
  ++g_writes;
  return g_update(h, item, data, len);
}

void SetValue(const char *key, const char *name, const std::string &value) {
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

HANDLE AddPrinter(const std::string &name) {
  std::u16string n = pl::Utf8ToUtf16(name);
  PRINTER_INFO_2W p{};
  p.pPrinterName = n.data();
  p.pPortName = const_cast<LPWSTR>(u"LPT1:");
  p.pDriverName = const_cast<LPWSTR>(u"QV Bench");
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
}

bool Prepare() {
  SetValue(SDB_BUILD_SUITE_KEY, "DIRPATH", "C:\\Suite\\");
  CreateDirectoryA("C:\\Suite", nullptr);
  HANDLE f = CreateFileA("C:\\Suite\\PSTATDB.EXE", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(f);
  HKEY vars = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, SDB_BUILD_SUITE_KEY "\\Printers\\QV Bench\\Status Variables", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &vars, nullptr);
  RegCloseKey(vars);
  if (!AddStubDriver(u"QV Bench", nullptr)) {
    std::fprintf(stderr, "bench_status_watcher: the driver could not be added (%u)\n", unsigned(GetLastError()));
    return false;
  }
  for (int i = 0; i < kPrinters; ++i) {
    HANDLE h = AddPrinter("P" + std::to_string(i));
    if (!h) {
      std::fprintf(stderr, "bench_status_watcher: printer %d could not be added (%u)\n", i, unsigned(GetLastError()));
      return false;
    }
    if (i == 0) {
      SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE);
      for (int j = 0; j < kJobs; ++j) {
        std::u16string doc = u"document " + pl::Utf8ToUtf16(std::to_string(j));
        DOC_INFO_1W info{doc.data(), nullptr, nullptr};
        StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        EndDocPrinter(h);
      }
      g_printer = h;
    } else {
      ClosePrinter(h);
    }
  }
  pwd::State &g = pwd::G();
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  g.os = pwd::ServerOS{v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion};
  if (!pwd::pwd_BindRequestManager(&g.srm)) {
    std::fprintf(stderr, "bench_status_watcher: PSTATREQ.DLL could not be bound (%u)\n", unsigned(GetLastError()));
    return false;
  }
  g_update = g.srm.update;
  g.srm.update = CountingUpdate;
  g_get = g.srm.get;
  g.srm.get = CountingGet;
  for (int i = 0; i < kRolePorts; ++i) {
    ManagerHandle h = nullptr;
    const std::string name = "P" + std::to_string(i + 1);
    if (g.srm.open(name.c_str(), "bench", SRM_KIND_PROVIDER, &h) != 0) {
      std::fprintf(stderr, "bench_status_watcher: %s could not be opened\n", name.c_str());
      return false;
    }
    g_portHandles.push_back(h);
  }
  InitializeCriticalSection(&g.lock);
  if (g.srm.open("P0", pwd::kClientName, SRM_KIND_WATCHER, &g_watch.handle) != 0) {
    std::fprintf(stderr, "bench_status_watcher: P0 could not be opened\n");
    return false;
  }
  std::strcpy(g_watch.record.printerName, "P0");
  std::strcpy(g_watch.record.portName, "LPT1:");
  g_watch.paused = 1;
  const DWORD spool = 7;
  g.srm.update(g_watch.handle, "SpoolerStatus", &spool, 4);
  // The watch's copy of the queue, as its start leaves it.
  EnterCriticalSection(&g.lock);
  pwd::pwd_HandleChangeOnce(&g_watch, g_printer, PRINTER_CHANGE_ADD_JOB);
  LeaveCriticalSection(&g.lock);
  return g_watch.queueLength == kJobs;
}

void BM_JobNotification_Direct(benchmark::State &state) {
  pwd::State &g = pwd::G();
  std::vector<BYTE> jobs(16384);
  for (auto _ : state) {
    DWORD need = 0, count = 0;
    EnumJobsW(g_printer, 0, 0xFFFFFFFF, 1, jobs.data(), static_cast<DWORD>(jobs.size()), &need, &count);
    BYTE v[4];
    DWORD got = 0;
    g.srm.get(g_watch.handle, "SpoolerStatus", v, 4, &got);
    g_update(g_watch.handle, "SpoolerStatus", v, 4);
    benchmark::DoNotOptimize(count);
  }
}

void BM_JobNotification_Watcher(benchmark::State &state) {
  pwd::State &g = pwd::G();
  const long before = g_queueWrites;
  for (auto _ : state) {
    EnterCriticalSection(&g.lock);
    pwd::pwd_HandleChangeOnce(&g_watch, g_printer, PRINTER_CHANGE_SET_JOB);
    LeaveCriticalSection(&g.lock);
  }
  state.counters["queue_writes"] = static_cast<double>(g_queueWrites - before);
}

void BM_Discovery_EnumPrinters(benchmark::State &state) {
  std::vector<BYTE> buf;
  for (auto _ : state) {
    DWORD need = 0, n = 0;
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &n);
    buf.resize(need);
    EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &n);
    benchmark::DoNotOptimize(n);
  }
}

void BM_Discovery_Watcher(benchmark::State &state) {
  size_t found = 0;
  for (auto _ : state) {
    found = pwd::pwd_DiscoverPrinters(PRINTER_ENUM_LOCAL).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["printers"] = static_cast<double>(found);
}

/* The printer table filled with n watches made by make(i) (no threads);
 * emptied and freed by the destructor. */
struct BenchTable {
  std::vector<pwd::PrinterWatch *> watches;
  template <class F>
  BenchTable(int n, F make) {
    pwd::State &g = pwd::G();
    pwd::pwd_AllocPrinterTable(n);
    pwd::pwd_AllocPortTable();
    for (int i = 0; i < n; ++i) {
      auto *w = new pwd::PrinterWatch;
      make(i, w);
      g.table[pwd::pwd_TakeSlot()] = w;
      watches.push_back(w);
    }
  }
  ~BenchTable() {
    pwd::pwd_FreePrinterTable();
    pwd::pwd_FreePortTable();
    for (pwd::PrinterWatch *w : watches) {
      delete w;
    }
  }
};

void MakeRoleWatch(int i, pwd::PrinterWatch *w) {
  const int port = i % kRolePorts;
  w->handle = g_portHandles[port];
  std::snprintf(w->record.printerName, sizeof w->record.printerName, "R%d", i);
  std::snprintf(w->record.portName, sizeof w->record.portName, "BENCH%d:", port);
  std::strcpy(w->record.model, "QV Bench");
  w->flags = pwd::kFlagBidi;
  w->lmFunction = 1; /* the duty off: no row takes a model */
  pwd::PortEntry *r = pwd::pwd_FindPortRow(w->record.portName);
  if (!r) {
    pwd::pwd_UpdatePortEntry(w); /* the row, as the watch's start makes it */
  }
}

void BM_PortRoles_Reads(benchmark::State &state) {
  BYTE v[4];
  for (auto _ : state) {
    for (int i = 0; i < kRolePrinters; ++i) {
      DWORD got = 0;
      g_get(g_portHandles[i % kRolePorts], "SpoolerStatus", v, 4, &got);
    }
  }
}

void BM_PortRoles_Watcher(benchmark::State &state) {
  pwd::State &g = pwd::G();
  BenchTable table(kRolePrinters, MakeRoleWatch);
  EnterCriticalSection(&g.lock);
  pwd::pwd_AssignPortRoles(); /* bit 4 written once, then as it is */
  LeaveCriticalSection(&g.lock);
  const long reads = g_reads, writes = g_writes;
  long passes = 0;
  for (auto _ : state) {
    EnterCriticalSection(&g.lock);
    pwd::pwd_AssignPortRoles();
    LeaveCriticalSection(&g.lock);
    ++passes;
  }
  state.counters["reads_per_printer"] =
      passes ? static_cast<double>(g_reads - reads) / (static_cast<double>(passes) * kRolePrinters) : 0;
  state.counters["writes"] = static_cast<double>(g_writes - writes);
}

void BM_ListNotification_Watcher(benchmark::State &state) {
  BenchTable table(kPrinters, [](int i, pwd::PrinterWatch *w) {
    std::snprintf(w->record.printerName, sizeof w->record.printerName, "P%d", i);
  });
  bool changed = false;
  for (auto _ : state) {
    changed = pwd::pwd_HandlePrinterListChange() || changed;
  }
  state.counters["changed"] = changed ? 1 : 0;
  state.counters["watched"] = static_cast<double>(pwd::G().watched);
}

BENCHMARK(BM_JobNotification_Direct);
BENCHMARK(BM_JobNotification_Watcher);
BENCHMARK(BM_Discovery_EnumPrinters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Discovery_Watcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortRoles_Reads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortRoles_Watcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListNotification_Watcher)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    pl::SetProcessSession(0);
    return ServeStatusDatabaseUntil(kStop);
  }
  pl::bench::UseFreshRoot();
  pl::SpoolerUseInProcess();
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStop);
  const int server = pl::bench::StartPeer({"--serve"});
  SdbBind(nullptr);
  long up = 0;
  for (int i = 0; i < 1000 && (up = SdbGuarded([] { return SdbCloseDatabase(0); })) != SDB_NO_SESSION; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int rc = 0;
  if (up != SDB_NO_SESSION || !Prepare()) {
    std::fprintf(stderr, "bench_status_watcher: the suite could not be prepared\n");
    rc = 2;
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  if (g_watch.handle) {
    pwd::G().srm.close(g_watch.handle);
  }
  for (ManagerHandle h : g_portHandles) {
    pwd::G().srm.close(h);
  }
  if (g_printer) {
    ClosePrinter(g_printer);
  }
  SetEvent(stop);
  SdbUnbind();
  pl::bench::WaitPeer(server);
  CloseHandle(stop);
  return rc;
}
