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
// 4. UpdatePrinterStatusA of a DWORD item until another process's
//    SetNotificationEventA registration has set its event, against a bare
//    SdbWriteItem until a subscriber of another process, waiting on the
//    item's event, has set its own.  Goal: at most 2.5 times.
// 5. SetPrinterStatusDirectA of RefreshStatus through the test language
//    monitor (preconditions, rights, the request mutex, the writes and the
//    request) against a bare SdbQueryPrinterData of the verb.  Goal: at
//    most 2 times.
// 6. 50 idle registrations on 10 printers: the calls this process sends
//    (to the server or anyone) while they wait, counted as the counter
//    "sends" per idle half second.  Goal: 0.
//
// The server is this program again (--serve: the service body) in a
// fresh machine root; the registrations of 4 are another peer (--listen).
// The library is loaded by name, as its callers load it, with the suite's
// key and printer keys written for it; the spooler (with the test
// language monitor on the printer Bidi) runs in each process itself.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "kernel/base.h"
#include "kernel/sync.h"
#include "pl/le.h"
#include "pl/root.h"
#include "pl/spoolhook.h"
#include "pl/store.h"
#include "pl/syscalls.h"
#include "pstatreq.h"
#include "winspool.h"
#include "winsplp.h"
#include "sdb_build.h"
#include "sdb_client.h"
#include "sdb_service.h"
#include "bench_printer.h"
#include "status_server.h"
#include "windows.h"

namespace {

constexpr const char *kStop = "Global\\SrmBench:Stop"; // ends the server
constexpr DWORD kQueueRecords = 50;                     // PrinterQueue's limit
constexpr DWORD kJobBytes = 292;                        // one job record

constexpr const char *kWoken = "Global\\SrmBench:Woken";         // the peer's registration fired
constexpr const char *kBareWoken = "Global\\SrmBench:BareWoken"; // the peer's subscriber woke
constexpr const char *kListening = "Global\\SrmBench:Listening"; // the peer is ready
constexpr int kIdlePrinters = 10;                                  // printers of bench 6
constexpr int kIdlePerPrinter = 5;                                 // registrations of each

int Serve() {
  pl::SetProcessSession(0);   // a service's: its item events are the clients' "Global\\" ones
  pl::SpoolerUseInProcess();  // the verbs reach the test monitor here
  return ServeStatusDatabaseUntil(kStop);
}

// The library, one open printer and a bare session on its database.
struct Bench {
  HMODULE module = nullptr;
  PFN_GetPrinterStatusA get = nullptr;
  PFN_UpdatePrinterStatusA update = nullptr;
  PFN_OpenManagerExA open = nullptr;
  PFN_CloseManager close = nullptr;
  PFN_SetPrinterStatusDirectA setDirect = nullptr;
  PFN_SetNotificationEventA notify = nullptr;
  PFN_SetNotificationEventExA notifyEx = nullptr;
  PFN_SetNotificationCallbackA callback = nullptr;
  PFN_KillNotificationEvent killEvent = nullptr;
  PFN_KillNotificationCallback killCallback = nullptr;
  ManagerHandle handle = nullptr;
  ManagerHandle bidi = nullptr;  // the printer behind the test monitor
  ULONG_PTR session = 0;
};
Bench g;

// An event every process may open.
HANDLE OpenEvent(const char *name, BOOL manual) {
  SECURITY_DESCRIPTOR sd{};
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  return CreateEventA(&sa, manual, FALSE, name);
}

bool BindLibrary() {
  g.module = LoadLibraryW(u"PSTATREQ.DLL");
  if (!g.module) {
    return false;
  }
  auto bind = [](auto &fn, const char *name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(GetProcAddress(g.module, name));
    return fn != nullptr;
  };
  return bind(g.open, "OpenManagerExA") && bind(g.close, "CloseManager") && bind(g.get, "GetPrinterStatusA") &&
         bind(g.update, "UpdatePrinterStatusA") && bind(g.setDirect, "SetPrinterStatusDirectA") &&
         bind(g.notify, "SetNotificationEventA") && bind(g.notifyEx, "SetNotificationEventExA") &&
         bind(g.callback, "SetNotificationCallbackA") && bind(g.killEvent, "KillNotificationEvent") &&
         bind(g.killCallback, "KillNotificationCallback");
}

// The peer of bench 4: a registration of the request manager on
// SpoolerStatus setting kWoken, and a bare subscriber of ClientStatus
// setting kBareWoken, until the stop event.
int Listen() {
  pl::SpoolerUseInProcess();
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStop);
  HANDLE woken = OpenEvent(kWoken, TRUE), bareWoken = OpenEvent(kBareWoken, TRUE);
  HANDLE listening = OpenEvent(kListening, TRUE);
  SdbBind(nullptr);
  ManagerHandle h = nullptr;
  SrmRegistration reg = 0;
  ULONG_PTR s = 0;
  if (!BindLibrary() || g.open("Bench", nullptr, SRM_KIND_PROVIDER, &h) != 0 ||
      g.notify(h, "SpoolerStatus", woken, &reg) != 0 ||
      SdbGuarded([&] { return SdbOpenDatabase("QVSVJPSRM_DB1", &s); }) != 0) {
    return 1;
  }
  HANDLE changed = OpenEvent("Global\\QVSVJP:QVSVJPSRM_DB1:ClientStatus:Changed", TRUE);
  SdbGuarded([&] { return SdbAdviseItem(s, "ClientStatus", SDB_EVENT_CHANGED); });
  SetEvent(listening);
  DWORD last = 0;
  for (;;) {
    const HANDLE both[2] = {stop, changed};
    const DWORD w = WaitForMultipleObjects(2, both, FALSE, 50);
    if (w == WAIT_OBJECT_0) {
      break;
    }
    // A pulse that came while this thread was away shows in the value.
    BYTE v[4] = {};
    LONG got = 0;
    SdbGuarded([&] { return SdbReadItem(s, "ClientStatus", v, 4, &got); });
    if (w == WAIT_OBJECT_0 + 1 || pl_get32(v) != last) {
      last = pl_get32(v);
      SetEvent(bareWoken);
    }
  }
  g.killEvent(h, reg);
  g.close(h);
  SdbGuarded([&] { return SdbCloseDatabase(s); });
  SdbUnbind();
  return 0;
}

// The test language monitor on TEST1: and the printer Bidi through it.
bool AddMonitorPrinter() {
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::filesystem::path sys = pl::RootPath("drives/c/Windows/System32");
  std::filesystem::create_directories(sys);
  for (const char *m : {"tstlm.so", "tstpm.so"}) {
    std::filesystem::copy_file(bin / "testmods" / m, sys / m, std::filesystem::copy_options::overwrite_existing);
  }
  for (const auto &[name, dll] : {std::pair{u"Test Port", u"tstpm.dll"}, std::pair{u"Test LM", u"tstlm.dll"}}) {
    MONITOR_INFO_2W m{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(dll)};
    if (!AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) {
      return false;
    }
  }
  // No call log (the bench measures the road, not a file append), and
  // the answer to the verb.
  HKEY mk = nullptr, answers = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test LM", 0,
                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &mk, nullptr);
  const DWORD one = 1, zero = 0;
  RegSetValueExW(mk, u"Quiet", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), 4);
  RegCreateKeyExW(mk, u"Answers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &answers, nullptr);
  RegSetValueExA(answers, "Refresh:Bidi", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&zero), 4);
  RegCloseKey(answers);
  RegCloseKey(mk);
  if (!AddTestLmPrinter(u"Bidi", u"Bidi Driver", u"TEST1:")) {
    return false;
  }
  // The suite's driver with LMFunction 1: requests go to the monitor.
  HKEY vars = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, SDB_BUILD_SUITE_KEY "\\Printers\\Bidi Driver\\Status Variables", 0, nullptr,
                  0, KEY_ALL_ACCESS, nullptr, &vars, nullptr);
  const BYTE lm[12] = {4, 0, 0, 0, 0x04, 0, 0x01, 0, 1, 0, 0, 0};
  RegSetValueExA(vars, "LMFunction", 0, REG_BINARY, lm, sizeof lm);
  RegCloseKey(vars);
  return true;
}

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
  for (int i = 0; i < kIdlePrinters; ++i) {
    SetValue(("System\\CurrentControlSet\\Control\\Print\\Printers\\Idle" + std::to_string(i)).c_str(),
             "Printer Driver", "Bench Driver");
  }
  if (!AddMonitorPrinter()) {
    std::fprintf(stderr, "bench_status_request: the test monitor's printer could not be added (%u)\n",
                 unsigned(GetLastError()));
    return false;
  }
  if (!BindLibrary()) {
    std::fprintf(stderr, "bench_status_request: PSTATREQ.DLL could not be loaded or lacks an export (%u)\n",
                 unsigned(GetLastError()));
    return false;
  }
  if (LONG rc = g.open("Bench", nullptr, SRM_KIND_PROVIDER, &g.handle); rc != 0) {
    std::fprintf(stderr, "bench_status_request: OpenManagerExA answered %ld\n", static_cast<long>(rc));
    return false;
  }
  if (LONG rc = g.open("Bidi", nullptr, SRM_KIND_PROVIDER, &g.bidi); rc != 0) {
    std::fprintf(stderr, "bench_status_request: OpenManagerExA of Bidi answered %ld\n", static_cast<long>(rc));
    return false;
  }
  // The state the watcher would have written: a ready bidirectional port,
  // every right for everyone.
  const DWORD ready = 0x0C;
  BYTE acl[28] = {2, 0, 28, 0, 1, 0, 0, 0, 0, 0, 20, 0, 0x1C, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  if (g.update(g.bidi, "SpoolerStatus", &ready, 4) != 0 || g.update(g.bidi, "AccessControlList", acl, sizeof acl) != 0) {
    std::fprintf(stderr, "bench_status_request: the port state of Bidi could not be written\n");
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

// Values written by the wake benchmarks: new ones on every run (each run
// must change the item, or no "Changed" comes).
DWORD g_value = 0;

// The server's item times count milliseconds: two writes within one could
// not be told apart by a waiter that missed the second's pulse.  Each
// write of the wake benchmarks comes a millisecond after the last one,
// outside the timing.
void NextMillisecond(benchmark::State &state, std::chrono::steady_clock::time_point *last) {
  state.PauseTiming();
  while (std::chrono::steady_clock::now() - *last < std::chrono::microseconds(1100)) {
  }
  *last = std::chrono::steady_clock::now();
  state.ResumeTiming();
}

// One round per write of the next value (write answers 0 when it was
// taken); woken must be set by the subscriber within 10 s.
template <class Write>
void WakeRounds(benchmark::State &state, const char *wokenName, Write write) {
  HANDLE woken = OpenEvent(wokenName, TRUE);
  auto last = std::chrono::steady_clock::now();
  for (auto _ : state) {
    NextMillisecond(state, &last);
    ++g_value;
    ResetEvent(woken);
    if (write() != 0 || WaitForSingleObject(woken, 10000) != WAIT_OBJECT_0) {
      state.SkipWithError("the subscriber was not woken");
      break;
    }
  }
  CloseHandle(woken);
}

void BM_NotifyWake_Bare(benchmark::State &state) {
  WakeRounds(state, kBareWoken, [] {
    return SdbGuarded([] { return SdbWriteItem(g.session, "ClientStatus", reinterpret_cast<BYTE *>(&g_value), 4); });
  });
}

// SpoolerStatus also takes the small values of the write benchmarks: the
// values here have the top bit set, so each one changes the item.
void BM_NotifyWake_Manager(benchmark::State &state) {
  WakeRounds(state, kWoken, [] {
    const DWORD v = g_value | 0x80000000u;
    return g.update(g.handle, "SpoolerStatus", &v, sizeof v);
  });
}

void BM_DirectRefresh_Bare(benchmark::State &state) {
  for (auto _ : state) {
    if (SdbGuarded([] { return SdbQueryPrinterData("Refresh:Bidi"); }) != 0) {
      state.SkipWithError("the monitor did not answer");
      break;
    }
  }
}

void BM_DirectRefresh_Manager(benchmark::State &state) {
  const char list[] = "PrinterStatus";
  for (auto _ : state) {
    if (g.setDirect(g.bidi, "RefreshStatus", list, sizeof list) != 0) {
      state.SkipWithError("the request failed");
      break;
    }
  }
}

// Sends of this process while the idle registrations wait.
std::atomic<long> g_sends{0};
using SendFn = long (*)(int, const void *, unsigned long, int);
long CountingSend(int fd, const void *buf, unsigned long n, int flags) {
  ++g_sends;
  return reinterpret_cast<SendFn>(pl::StandardSystemCall("send"))(fd, buf, n, flags);
}

void WINAPI IgnoreCall(ManagerHandle, DWORD, LPCSTR, LPCVOID, DWORD) {}

void BM_IdleRegistrations(benchmark::State &state) {
  std::vector<ManagerHandle> printers;
  std::vector<std::pair<ManagerHandle, SrmRegistration>> events, callbacks;
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE three[3] = {e, e, e};
  for (int i = 0; i < kIdlePrinters; ++i) {
    ManagerHandle h = nullptr;
    if (g.open(("Idle" + std::to_string(i)).c_str(), "alice", SRM_KIND_PROVIDER, &h) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    printers.push_back(h);
    SrmRegistration r[kIdlePerPrinter] = {};
    g.notify(h, "SpoolerStatus", e, &r[0]);                                        // the common thread
    g.notify(h, "PrinterStatus", e, &r[1]);                                        // its own routine
    g.notify(h, "PrintingMyJob", e, &r[2]);                                        // the job count
    g.notifyEx(h, 3, "CurrentStatus;JobStatus;PrinterExtStatus", three, &r[3]);   // a list, one nested
    g.callback(h, "JobStatus", IgnoreCall, 0, &r[4]);                              // a callback
    for (int k = 0; k < 4; ++k) {
      events.push_back({h, r[k]});
    }
    callbacks.push_back({h, r[4]});
  }
  Sleep(3000);  // the first looks at the items are over
  for (auto _ : state) {
    g_sends = 0;
    pl::SetSystemCall("send", reinterpret_cast<void *>(&CountingSend));
    Sleep(500);
    pl::SetSystemCall("send", nullptr);
    state.counters["sends"] = static_cast<double>(g_sends.load());
  }
  for (auto &[h, r] : events) {
    g.killEvent(h, r);
  }
  for (auto &[h, r] : callbacks) {
    g.killCallback(h, r);
  }
  for (ManagerHandle h : printers) {
    g.close(h);
  }
  CloseHandle(e);
}

BENCHMARK(BM_ReadDword_Bare);
BENCHMARK(BM_ReadDword_Manager);
BENCHMARK(BM_WriteDword_Bare);
BENCHMARK(BM_WriteDword_Manager);
BENCHMARK(BM_ReadQueue50_Bare);
BENCHMARK(BM_ReadQueue50_Manager);
BENCHMARK(BM_NotifyWake_Bare);
BENCHMARK(BM_NotifyWake_Manager);
BENCHMARK(BM_DirectRefresh_Bare);
BENCHMARK(BM_DirectRefresh_Manager);
BENCHMARK(BM_IdleRegistrations)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return Serve();
  }
  if (argc > 1 && std::strcmp(argv[1], "--listen") == 0) {
    return Listen();
  }
  pl::bench::UseFreshRoot();  // the server and the peer inherit it
  pl::SpoolerUseInProcess();
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, kStop);
  HANDLE listening = OpenEvent(kListening, TRUE);
  const int server = pl::bench::StartPeer({"--serve"});
  SdbBind(nullptr);
  long up = 0;
  for (int i = 0; i < 1000 && (up = SdbGuarded([] { return SdbCloseDatabase(0); })) != SDB_NO_SESSION; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int rc = 0;
  int listener = 0;
  if (up != SDB_NO_SESSION) {
    std::fprintf(stderr, "bench_status_request: the status database server does not answer (%ld)\n", up);
    rc = 2;
  } else if (!Prepare()) {
    std::fprintf(stderr, "the suite could not be prepared\n");
    rc = 2;
  } else {
    listener = pl::bench::StartPeer({"--listen"});
    if (WaitForSingleObject(listening, 30000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the listening peer did not start\n");
      rc = 2;
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  SetEvent(stop);
  if (listener) {
    pl::bench::WaitPeer(listener);
  }
  if (g.bidi) {
    g.close(g.bidi);
  }
  if (g.handle) {
    g.close(g.handle);
  }
  SdbUnbind();
  pl::bench::WaitPeer(server);
  CloseHandle(stop);
  CloseHandle(listening);
  return rc;
}
