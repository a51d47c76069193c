// The request manager's plain reads and writes against the real server,
// each against the bare client call on the same item of the same
// printer database:
//
// 1. GetPrinterStatusA of a DWORD item (SpoolerStatus) against
//    SdbReadItem of it.  Goal: at most 1.3 times.
// 2. UpdatePrinterStatusA of that DWORD item against SdbWriteItem.
//    Goal: at most 1.3 times.
// 3. GetPrinterStatusA of a PrinterQueue of 50 job records (size question
//    and read under the database mutex) against one SdbReadItem of the
//    whole value.  Goal: at most 2.5 times.
//
// The server is this program again (--serve: the service body) in a
// fresh machine root; the library is loaded by name, as its callers load
// it, with the suite's key and a printer key written for it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "kernel/base.h"
#include "kernel/sync.h"
#include "pl/le.h"
#include "pstatreq.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_service.h"
#include "status_server.h"
#include "windows.h"

namespace {

constexpr const char *kStop = "Global\\SrmBench:Stop"; // ends the server
constexpr DWORD kQueueRecords = 50;                     // PrinterQueue's limit
constexpr DWORD kJobBytes = 292;                        // one job record

int Serve() { return ServeStatusDatabaseUntil(kStop); }

// The library, one open printer and a bare session on its database.
struct Bench {
  PFN_GetPrinterStatusA get = nullptr;
  PFN_UpdatePrinterStatusA update = nullptr;
  ManagerHandle handle = nullptr;
  ULONG_PTR session = 0;
};
Bench g;

void SetValue(const char *key, const char *name, const std::string &value) {
  HKEY k = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

// The suite installed for one printer "Bench"; the library loaded and
// the printer opened.  False on any failure.
bool Prepare() {
  SetValue(SDB_BUILD_SUITE_KEY, "DIRPATH", "C:\\Suite\\");
  CreateDirectoryA("C:\\Suite", nullptr);
  HANDLE f = CreateFileA("C:\\Suite\\PSTATDB.EXE", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "bench_status_request: C:\\Suite\\PSTATDB.EXE could not be made (%u)\n",
                 unsigned(GetLastError()));
    return false;
  }
  CloseHandle(f);
  SetValue("System\\CurrentControlSet\\Control\\Print\\Printers\\Bench", "Printer Driver", "Bench Driver");
  HMODULE m = LoadLibraryW(u"PSTATREQ.DLL");
  if (!m) {
    std::fprintf(stderr, "bench_status_request: PSTATREQ.DLL could not be loaded (%u)\n", unsigned(GetLastError()));
    return false;
  }
  auto open = reinterpret_cast<PFN_OpenManagerExA>(GetProcAddress(m, "OpenManagerExA"));
  g.get = reinterpret_cast<PFN_GetPrinterStatusA>(GetProcAddress(m, "GetPrinterStatusA"));
  g.update = reinterpret_cast<PFN_UpdatePrinterStatusA>(GetProcAddress(m, "UpdatePrinterStatusA"));
  if (!open || !g.get || !g.update) {
    std::fprintf(stderr, "bench_status_request: PSTATREQ.DLL lacks an export\n");
    return false;
  }
  if (LONG rc = open("Bench", nullptr, SRM_KIND_PROVIDER, &g.handle); rc != 0) {
    std::fprintf(stderr, "bench_status_request: OpenManagerExA answered %ld\n", static_cast<long>(rc));
    return false;
  }
  if (long rc = SdbGuarded([] { return SdbOpenDatabase("QVSVJPSRM_DB1", &g.session); }); rc != 0) {
    std::fprintf(stderr, "bench_status_request: the printer database could not be opened (%ld)\n", rc);
    return false;
  }
  // A full queue, as the language monitor leaves it.
  std::vector<BYTE> queue(8 + kJobBytes * kQueueRecords, 0);
  pl_put32(queue.data(), static_cast<DWORD>(queue.size() - 4));
  pl_put32(queue.data() + 4, kQueueRecords);
  for (DWORD i = 0; i < kQueueRecords; ++i) {
    BYTE *r = queue.data() + 8 + kJobBytes * i;
    std::snprintf(reinterpret_cast<char *>(r), 256, "Document %lu", static_cast<unsigned long>(i));
    std::memcpy(r + 256, "user", 4);
    pl_put32(r + 288, 100 + i);
  }
  if (long rc = SdbGuarded([&] {
        return SdbWriteItem(g.session, "PrinterQueue", queue.data(), static_cast<LONG>(queue.size()));
      });
      rc != 0) {
    std::fprintf(stderr, "bench_status_request: the queue could not be written (%ld)\n", rc);
    return false;
  }
  return true;
}

void BM_ReadDword_Bare(benchmark::State &state) {
  BYTE v[4];
  for (auto _ : state) {
    LONG needed = 0;
    if (SdbGuarded([&] { return SdbReadItem(g.session, "SpoolerStatus", v, sizeof v, &needed); }) != 0) {
      state.SkipWithError("read failed");
      break;
    }
  }
}

void BM_ReadDword_Manager(benchmark::State &state) {
  DWORD v = 0, got = 0;
  for (auto _ : state) {
    if (g.get(g.handle, "SpoolerStatus", &v, sizeof v, &got) != 0) {
      state.SkipWithError("read failed");
      break;
    }
  }
}

void BM_WriteDword_Bare(benchmark::State &state) {
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    if (SdbGuarded([&] { return SdbWriteItem(g.session, "SpoolerStatus", reinterpret_cast<BYTE *>(&v), 4); }) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
}

void BM_WriteDword_Manager(benchmark::State &state) {
  DWORD v = 0;
  for (auto _ : state) {
    ++v;
    if (g.update(g.handle, "SpoolerStatus", &v, sizeof v) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
}

void BM_ReadQueue50_Bare(benchmark::State &state) {
  std::vector<BYTE> buf(8 + kJobBytes * kQueueRecords);
  for (auto _ : state) {
    LONG needed = 0;
    if (SdbGuarded([&] {
          return SdbReadItem(g.session, "PrinterQueue", buf.data(), static_cast<LONG>(buf.size()), &needed);
        }) != 0) {
      state.SkipWithError("read failed");
      break;
    }
  }
}

void BM_ReadQueue50_Manager(benchmark::State &state) {
  std::vector<BYTE> buf(4 + kJobBytes * kQueueRecords);
  DWORD got = 0;
  for (auto _ : state) {
    if (g.get(g.handle, "PrinterQueue", buf.data(), static_cast<DWORD>(buf.size()), &got) != 0 ||
        got != buf.size()) {
      state.SkipWithError("read failed");
      break;
    }
  }
}

BENCHMARK(BM_ReadDword_Bare);
BENCHMARK(BM_ReadDword_Manager);
BENCHMARK(BM_WriteDword_Bare);
BENCHMARK(BM_WriteDword_Manager);
BENCHMARK(BM_ReadQueue50_Bare);
BENCHMARK(BM_ReadQueue50_Manager);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return Serve();
  }
  pl::bench::UseFreshRoot();  // the server inherits it
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStop);
  const int server = pl::bench::StartPeer({"--serve"});
  SdbBind(nullptr);
  long up = 0;
  for (int i = 0; i < 1000 && (up = SdbGuarded([] { return SdbCloseDatabase(0); })) != SDB_NO_SESSION; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int rc = 0;
  if (up != SDB_NO_SESSION) {
    std::fprintf(stderr, "bench_status_request: the status database server does not answer (%ld)\n", up);
    rc = 2;
  } else if (!Prepare()) {
    std::fprintf(stderr, "the suite could not be prepared\n");
    rc = 2;
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  SdbUnbind();
  SetEvent(stop);
  pl::bench::WaitPeer(server);
  CloseHandle(stop);
  return rc;
}
