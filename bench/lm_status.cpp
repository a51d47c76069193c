// The language monitor's status half.
//
// Replies: an INFO VARIABLES reply of 64 KiB (the simulated printer's
// variables over and over) read in 1024-byte reads through the read loop,
// against the same reply handed to the parser at once.  Goal: at most 2
// times the cost of the reply at once (the parser carries only the line a
// read cut, not the reply).
//
// A whole poll: the device ID read from an in-memory port monitor, the
// status block decoded and applied, the changes pushed to two clients
// whose request manager only counts the calls; the pushes per poll are
// reported (an unchanged printer: PrinterStatus and FWStatus to each).
// Beside it, the bare device-ID read of the port monitor.
//
// One pass of the status worker over the unchanged printer (the port
// mutex, the clients' handles checked, the poll step: the port opened for
// status, the device ID read, the port given back), on a real port: usbmon
// over the simulated printer's socket.  Against the bare device-ID read
// through usbmon on the same port plus the pushes each pass makes
// (PrinterStatus and FWStatus to each client).  Goal: at most 1.5 times;
// the request-manager calls per pass are reported.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lm_bench.h"
#include "pl/root.h"
#include "simprinter_core.h"
#include "winsplp.h"

namespace {

constexpr DWORD kRead = 1024;        /* one read of the read loop      */
constexpr size_t kReply = 64 * 1024; /* the INFO VARIABLES reply's size */

/* ---- the counting request manager ---- */
int64_t g_updates = 0; /* UpdatePrinterStatusA calls */
SrmStatus WINAPI CountUpdate(ManagerHandle, LPCSTR, LPCVOID, DWORD) {
  ++g_updates;
  return SRM_OK;
}
SrmStatus WINAPI NoOpen(LPCWSTR, LPCWSTR, DWORD, ManagerHandle *) { return SRM_E_UNUSABLE; }
SrmStatus WINAPI NoClose(ManagerHandle) { return SRM_OK; }
SrmStatus WINAPI NoReadA(ManagerHandle, LPCSTR, LPVOID, DWORD, LPDWORD) { return SRM_E_ITEM; }
SrmStatus WINAPI NoReadW(ManagerHandle, LPCWSTR, LPVOID, DWORD, LPDWORD) { return SRM_E_ITEM; }

/* The simulated printer's variables repeated into one reply of 64 KiB. */
std::string VariablesReply() {
  simp::Printer p;
  const std::string one = p.VariablesReply();
  const std::string head = "@PJL INFO VARIABLES\r\n";
  const std::string body = one.substr(head.size(), one.size() - head.size() - 1);
  std::string r = head;
  while (r.size() + body.size() < kReply) r += body;
  return r + "\f";
}

/* Two clients bound to the counting request manager on ctx. */
void AddClients(LmPortContext *ctx) {
  for (int i = 0; i < 2; ++i) {
    auto *n = static_cast<LmPrinterNode *>(lm_Alloc(sizeof(LmPrinterNode)));
    n->printerName = lm_DupW(i ? u"Bench 2" : u"Bench");
    n->module = GetModuleHandleW(nullptr);
    n->manager = reinterpret_cast<ManagerHandle>(&lmbench::Mem().port);
    n->fn.OpenManagerExW = NoOpen;
    n->fn.CloseManager = NoClose;
    n->fn.GetPrinterStatusA = NoReadA;
    n->fn.GetPrinterStatusW = NoReadW;
    n->fn.UpdatePrinterStatusA = CountUpdate;
    n->modelMask = kLmSupportedFeature;
    n->port = ctx;
    n->refs = 1;
    n->next = ctx->nodes;
    ctx->nodes = n;
  }
  lm_PollDeviceId(ctx); /* identified: everything sent once */
}

/* A USB port of the supported model over the in-memory port monitor,
 * with two bound clients. */
struct Port {
  LPMONITOR2 lm = nullptr;
  HANDLE port = nullptr;
  LmPortContext *ctx = nullptr;
  std::string reply = VariablesReply();
  Port() {
    port = lmbench::StartMonitor(&lm);
    ctx = static_cast<LmPortContext *>(port);
    AddClients(ctx);
  }
};

/* USB002 of the supported model over usbmon, loaded by name, and the
 * simulated printer on the root's run/usb002.sock, with two bound
 * clients (ctx NULL when it could not be set up). */
struct UsbPort {
  simp::Printer sim;
  std::unique_ptr<simp::UsbServer> server;
  LPMONITOR2 usb = nullptr;     /* usbmon's table  */
  HANDLE usbHandle = nullptr;   /* its monitor     */
  LmPortContext *ctx = nullptr; /* the port        */
  UsbPort() {
    HANDLE lm = nullptr;
    lmbench::Monitor(&lm); /* the fresh root first */
    sim.SetModel("Orvanex", "Lumava VL620 k");
    std::filesystem::create_directories(pl::RootPath("run"));
    server = std::make_unique<simp::UsbServer>(sim, pl::RootPath("run/usb002.sock"));
    if (!server->Start()) {
      return;
    }
    AddUsbRow(2);
    HMODULE m = LoadLibraryW(u"usbmon.dll");
    auto init = m ? reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(m, "InitializePrintMonitor2"))
                  : nullptr;
    static MONITORINIT usbInit{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(2), reinterpret_cast<HANDLE>(2),
                               nullptr, TRUE, nullptr};
    usb = init ? init(&usbInit, &usbHandle) : nullptr;
    ctx = usb ? static_cast<LmPortContext *>(lmbench::OpenPort(u"USB002", usb, usbHandle)) : nullptr;
    if (ctx) {
      AddClients(ctx);
    }
  }
};

Port &P() {
  static Port p;
  return p;
}

UsbPort &U() {
  static UsbPort u;
  return u;
}

void BM_VariablesReplyAtOnce(benchmark::State &state) {
  Port &p = P();
  for (auto _ : state) {
    std::string text = p.reply;
    char *rest = nullptr;
    lm_ResetReplyState(p.ctx, true);
    if (lm_ParseReply(p.ctx, text.data(), &rest, true) != 0) {
      state.SkipWithError("not parsed whole");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.reply.size()));
}

void BM_VariablesReplyIn1024ByteReads(benchmark::State &state) {
  Port &p = P();
  lmbench::MemPort &mem = lmbench::Mem();
  for (auto _ : state) {
    mem.replies = p.reply;
    mem.read = 0;
    lm_ResetReplyState(p.ctx, true);
    lm_ReadAndParse(p.ctx, true);
    if (mem.read != p.reply.size() || p.ctx->partialReply) {
      state.SkipWithError("not parsed whole");
    }
  }
  state.counters["reads"] = double((p.reply.size() + kRead - 1) / kRead);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.reply.size()));
}

void BM_WholePoll(benchmark::State &state) {
  Port &p = P();
  g_updates = 0;
  for (auto _ : state) {
    if (!lm_PollDeviceId(p.ctx)) {
      state.SkipWithError("poll failed");
    }
  }
  state.counters["pushes_per_poll"] = double(g_updates) / double(state.iterations());
}

void BM_BareDeviceIdRead(benchmark::State &state) {
  std::vector<char> buf(2048);
  for (auto _ : state) {
    DWORD got = 0;
    lmbench::MemMonitor().pfnGetPrinterDataFromPort(&lmbench::Mem().port, kLmParQueryDeviceId, nullptr, nullptr, 0,
                                    reinterpret_cast<LPWSTR>(buf.data()), 2047, &got);
    benchmark::DoNotOptimize(got);
  }
}

void BM_WorkerPass(benchmark::State &state) {
  UsbPort &p = U();
  if (!p.ctx) {
    state.SkipWithError("USB002 over usbmon could not be set up");
    return;
  }
  g_updates = 0;
  for (auto _ : state) {
    LmMutexState m = lm_TakePortMutex(p.ctx, kLmMutexWaitMs);
    lm_OpenMissingHandles(p.ctx);
    lm_PollStep(p.ctx);
    lm_GivePortMutex(p.ctx, m);
  }
  state.counters["srm_calls_per_pass"] = double(g_updates) / double(state.iterations());
}

void BM_BareReadAndPushes(benchmark::State &state) {
  UsbPort &p = U();
  if (!p.ctx) {
    state.SkipWithError("USB002 over usbmon could not be set up");
    return;
  }
  std::vector<char> buf(2048);
  const BYTE status[12] = {}, fw[4] = {};
  for (auto _ : state) {
    DWORD got = 0;
    if (!p.usb->pfnGetPrinterDataFromPort(p.ctx->portHandle, kLmParQueryDeviceId, nullptr, nullptr, 0,
                                          reinterpret_cast<LPWSTR>(buf.data()), 2047, &got)) {
      state.SkipWithError("the device ID was not read");
      break;
    }
    for (LmPrinterNode *n = p.ctx->nodes; n; n = n->next) {
      n->fn.UpdatePrinterStatusA(n->manager, "PrinterStatus", status, sizeof status);
      n->fn.UpdatePrinterStatusA(n->manager, "FWStatus", fw, sizeof fw);
    }
    benchmark::DoNotOptimize(got);
  }
}

BENCHMARK(BM_VariablesReplyAtOnce);
BENCHMARK(BM_VariablesReplyIn1024ByteReads);
BENCHMARK(BM_WholePoll);
BENCHMARK(BM_BareDeviceIdRead);
BENCHMARK(BM_WorkerPass);
BENCHMARK(BM_BareReadAndPushes);

}  // namespace

BENCHMARK_MAIN();
