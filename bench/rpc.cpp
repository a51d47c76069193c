// Local RPC speed.
//
// 1. A small call between two processes (a short string in, a 28-byte
//    structure out: the shape of the status server's item-information
//    query) against a raw request and reply of the same sizes over the
//    same kind of Unix socket.  Goal: at most 1.5 times the raw exchange.
// 2. Marshalling and unmarshalling of a call carrying a 16 KiB block (the
//    client's request, the server stub's unmarshalling, body and reply)
//    against one copy of the block.  Goal: at most 3 times the copy.
//    Also recorded against the three copies an [in, out] block takes at
//    the least (caller to request, request to reply, reply to caller).
//
// The server is this program again (--serve), started in a fresh machine
// root and ended through its Stop procedure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../platform/rpc/runtime.h"
#include "pl/root.h"
#include "rpc.h"
#include "rpc/interface.h"

namespace {

using namespace pl::rpc;

constexpr const char *kRpcEp = "BenchRpc";  // the RPC endpoint
constexpr const char *kRawEp = "BenchRaw";  // the raw echo endpoint
constexpr size_t kRawRequest = 64;           // bytes of the small call's request frame
constexpr size_t kRawReply = 72;             // bytes of its reply frame

struct ItemInfo28 {
  INT32 type;           // a type code
  INT32 flags;          // flags
  INT32 expiryMs;       // a period
  SYSTEMTIME lastWrite; // a time
};
static_assert(sizeof(ItemInfo28) == 28, "ItemInfo28");

struct BenchIf {
  static constexpr GUID kId = ParseUuid("9e4f21c3-57d0-4b8a-a1e6-0c2b7f93d518");
  static constexpr WORD kMajor = 1, kMinor = 0;
  static inline RPC_BINDING_HANDLE binding = nullptr;
  using Procedures = pl::rpc::Procedures<LONG(In<ULONG_PTR>, InString, Out<ItemInfo28>),  // 0 GetInfo
                                         LONG(In<ULONG_PTR>, InOutBlock<2>, In<LONG>),      // 1 Block
                                         LONG()>;                                           // 2 Stop
};
constexpr ClientStub<BenchIf, 0> GetInfo{};
constexpr ClientStub<BenchIf, 2> Stop{};

void *Alloc(size_t n) { return std::calloc(1, n); }
void Free(void *p) { std::free(p); }
LONG GetInfoBody(ULONG_PTR, const char *, ItemInfo28 *info) {
  info->type = 3;
  info->expiryMs = 1000;
  return 0;
}
LONG BlockBody(ULONG_PTR, BYTE *block, LONG len) { return len ? block[0] : 0; }
LONG StopBody() { return RpcMgmtStopServerListening(nullptr); }
using BenchServer = Server<BenchIf, &Alloc, &Free, &GetInfoBody, &BlockBody, &StopBody>;

// The raw echo: reads a request of kRawRequest bytes, answers kRawReply.
void RawServer(int listenFd) {
  for (;;) {
    int fd = AcceptConnection(listenFd);
    if (fd < 0) {
      return;
    }
    std::thread([fd] {
      BYTE in[kRawRequest], out[kRawReply] = {};
      while (RecvAll(fd, in, sizeof in, -1) == sizeof in && SendAll(fd, out, sizeof out)) {
      }
      CloseFd(fd);
    }).detach();
  }
}

int Serve() {
  int lock = LockEndpoint(kRawEp);
  int raw = lock >= 0 ? ListenEndpoint(kRawEp, 16) : -1;
  if (raw < 0) {
    std::fprintf(stderr, "bench_rpc --serve: the raw endpoint could not listen\n");
    return 1;
  }
  if (RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 10, (RPC_CSTR)kRpcEp, nullptr) != RPC_S_OK ||
      RpcServerRegisterIf(BenchServer::Spec(), nullptr, nullptr) != RPC_S_OK) {
    std::fprintf(stderr, "bench_rpc --serve: the RPC endpoint could not be registered\n");
    return 1;
  }
  std::thread(RawServer, raw).detach();
  if (RPC_STATUS st = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, FALSE); st != RPC_S_OK) {
    std::fprintf(stderr, "bench_rpc --serve: RpcServerListen answered %ld\n", static_cast<long>(st));
    return 1;
  }
  return 0;
}

long Guarded(auto f) {
  long r;
  RpcTryExcept { r = f(); }
  RpcExcept(1) { r = RpcExceptionCode(); }
  RpcEndExcept
  return r;
}

void BM_SmallCallRpc(benchmark::State &state) {
  ItemInfo28 info;
  for (auto _ : state) {
    if (GetInfo(7, "PrinterStatus", &info) != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
}

void BM_SmallCallRawSocket(benchmark::State &state) {
  int fd = ConnectEndpoint(kRawEp);
  BYTE req[kRawRequest] = {}, rep[kRawReply];
  for (auto _ : state) {
    if (!SendAll(fd, req, sizeof req) || RecvAll(fd, rep, sizeof rep, -1) != sizeof rep) {
      state.SkipWithError("raw exchange failed");
      break;
    }
  }
  CloseFd(fd);
}

// The request as the client stub marshals it, the server stub's work on
// it, and the client's reading of the reply.
void BM_Marshal16KiBBlock(benchmark::State &state) {
  std::vector<BYTE> block(16 << 10, 0x42);
  using Sig = ProcAt<BenchIf, 1>;
  for (auto _ : state) {
    Writer w;
    In<ULONG_PTR>::Put(w, 7, 0);
    InOutBlock<2>::Put(w, block.data(), static_cast<long long>(block.size()));
    In<LONG>::Put(w, static_cast<LONG>(block.size()), 0);
    Writer reply;
    RPC_STATUS st = Stub<Sig, &BlockBody, &Alloc, &Free>::Dispatch(w.FrameData() + sizeof(FrameHeader),
                                                                    w.BodySize(), &reply, kDefaultFrameLimit);
    Reader r(reply.FrameData() + sizeof(FrameHeader), reply.BodySize());
    long long len = static_cast<long long>(block.size());
    if (st != RPC_S_OK || !InOutBlock<2>::Check(r, len)) {
      state.SkipWithError("marshalling failed");
      break;
    }
    Reader r2(reply.FrameData() + sizeof(FrameHeader), reply.BodySize());
    InOutBlock<2>::Store(r2, block.data(), len);
    benchmark::DoNotOptimize(block.data());
  }
}

/* The reference: one copy of the block between two page-aligned buffers.
 * (Two vectors side by side can lie a few bytes past a multiple of 4 KiB
 * apart, a distance at which some processors copy many times slower; the
 * reference is the copy as it normally runs.) */
void BM_Copy16KiBBlock(benchmark::State &state) {
  constexpr size_t kBlock = 16 << 10;
  auto *block = static_cast<BYTE *>(std::aligned_alloc(4096, kBlock));
  auto *copy = static_cast<BYTE *>(std::aligned_alloc(4096, kBlock));
  std::memset(block, 0x42, kBlock);
  for (auto _ : state) {
    std::memcpy(copy, block, kBlock);
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
  }
  std::free(block);
  std::free(copy);
}

/* The three copies of an [in, out] block's round: the caller's block
 * into a request, the request into a reply, the reply into the caller's
 * block, over page-aligned buffers. */
void BM_ThreeCopies16KiBBlock(benchmark::State &state) {
  constexpr size_t kBlock = 16 << 10;
  auto *block = static_cast<BYTE *>(std::aligned_alloc(4096, kBlock));
  auto *request = static_cast<BYTE *>(std::aligned_alloc(4096, kBlock));
  auto *reply = static_cast<BYTE *>(std::aligned_alloc(4096, kBlock));
  std::memset(block, 0x42, kBlock);
  for (auto _ : state) {
    std::memcpy(request, block, kBlock);
    benchmark::ClobberMemory();
    std::memcpy(reply, request, kBlock);
    benchmark::ClobberMemory();
    std::memcpy(block, reply, kBlock);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
  }
  std::free(block);
  std::free(request);
  std::free(reply);
}

BENCHMARK(BM_SmallCallRpc);
BENCHMARK(BM_SmallCallRawSocket);
BENCHMARK(BM_Marshal16KiBBlock);
BENCHMARK(BM_Copy16KiBBlock);
BENCHMARK(BM_ThreeCopies16KiBBlock);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) {
    return Serve();
  }
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("plbench-rpc-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string err;
  if (!pl::InitMachineRoot(root.string(), &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 2;
  }
  pl::UseMachineRoot(root.string());  // the server inherits it
  std::string self = fs::read_symlink("/proc/self/exe").string();
  if (std::system(("'" + self + "' --serve &").c_str()) != 0) {
    std::fprintf(stderr, "bench_rpc: the server process could not be started\n");
    return 2;
  }
  RPC_CSTR text = nullptr;
  RpcStringBindingComposeA(nullptr, (RPC_CSTR) "ncalrpc", nullptr, (RPC_CSTR)kRpcEp, nullptr, &text);
  RpcBindingFromStringBindingA(text, &BenchIf::binding);
  RpcStringFreeA(&text);
  ItemInfo28 info;
  long up = RPC_S_SERVER_UNAVAILABLE;
  for (int i = 0; i < 1000 && (up = Guarded([&] { return GetInfo(1, "x", &info); })) == RPC_S_SERVER_UNAVAILABLE;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (up != 0) {
    std::fprintf(stderr, "bench_rpc: the server does not answer (status %ld)\n", up);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Guarded([] { return Stop(); });
  RpcBindingFree(&BenchIf::binding);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
