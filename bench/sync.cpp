// Benchmarks of synchronisation and pipes:
//  - uncontended Enter/LeaveCriticalSection against std::recursive_mutex
//    (goal: at most 1.5x);
//  - a ping-pong of two processes on two named auto-reset events against
//    a ping-pong over two pipes between the same processes (at most 2x);
//  - the status server's per-write pattern (create or open a named event,
//    pulse, close) against one pipe round trip (at most 1x);
//  - pipe throughput in 64 KiB writes against a raw Unix socket pair
//    (at least 0.8x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "kernel32.h"
#include "pl/pipe.h"
#include "pl/stream.h"

namespace {

pl::Stream *StreamOf(HANDLE h) { return pl::HandleObjectAs<pl::Stream>(h, pl::ObjKind::Pipe).get(); }

void BM_CriticalSection(benchmark::State &state) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  for (auto _ : state) {
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
  }
  DeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSection);

void BM_RecursiveMutex(benchmark::State &state) {
  std::recursive_mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_RecursiveMutex);

// The peer of the event ping-pong: answers each ping with a pong.
int EventPeer() {
  HANDLE ping = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\pp.ping");
  HANDLE pong = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\pp.pong");
  HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\pp.stop");
  HANDLE item = OpenEventW(SYNCHRONIZE, FALSE, u"Global\\QVSVJP:db:item:Updated");
  if (!ping || !pong || !stop || !item) return 1;
  HANDLE hs[2] = {stop, ping};
  while (WaitForMultipleObjects(2, hs, FALSE, 30000) == WAIT_OBJECT_0 + 1) {
    SetEvent(pong);
  }
  return 0;
}

// The peer of the pipe ping-pong: reads a byte from one pipe, writes it to the other.
int PipePeer() {
  HANDLE in = pl::OpenNamedPipeClient(u"\\\\.\\pipe\\pp.ping", GENERIC_READ);
  HANDLE out = pl::OpenNamedPipeClient(u"\\\\.\\pipe\\pp.pong", GENERIC_WRITE);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 1;
  char b;
  DWORD n;
  while (StreamOf(in)->Read(&b, 1, &n) && n == 1 && StreamOf(out)->Write(&b, 1, &n)) {
  }
  return 0;
}

// The events of the ping-pong and the peer process answering on them.
struct EventPeerSet {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, u"Global\\pp.ping");
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, u"Global\\pp.pong");
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, u"Global\\pp.stop");
  HANDLE item = CreateEventW(nullptr, TRUE, FALSE, u"Global\\QVSVJP:db:item:Updated");
  int peer = pl::bench::StartPeer({"--peer=events"});
  ~EventPeerSet() {
    SetEvent(stop);
    pl::bench::WaitPeer(peer);
    for (HANDLE h : {ping, pong, stop, item}) CloseHandle(h);
  }
};

void BM_EventPingPong(benchmark::State &state) {
  EventPeerSet set;
  HANDLE ping = set.ping, pong = set.pong;
  for (auto _ : state) {
    SetEvent(ping);
    if (WaitForSingleObject(pong, 30000) != WAIT_OBJECT_0) {
      state.SkipWithError("no pong");
      break;
    }
  }
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_PipePingPong(benchmark::State &state) {
  HANDLE ping = CreateNamedPipeW(u"\\\\.\\pipe\\pp.ping", PIPE_ACCESS_OUTBOUND, 0, 1, 0, 0, 0, nullptr);
  HANDLE pong = CreateNamedPipeW(u"\\\\.\\pipe\\pp.pong", PIPE_ACCESS_INBOUND, 0, 1, 0, 0, 0, nullptr);
  int peer = pl::bench::StartPeer({"--peer=pipes"});
  ConnectNamedPipe(ping, nullptr);
  ConnectNamedPipe(pong, nullptr);
  char b = 'x';
  DWORD n;
  for (auto _ : state) {
    if (!StreamOf(ping)->Write(&b, 1, &n) || !StreamOf(pong)->Read(&b, 1, &n)) {
      state.SkipWithError("pipe broke");
      break;
    }
  }
  CloseHandle(ping);
  CloseHandle(pong);
  pl::bench::WaitPeer(peer);
}
BENCHMARK(BM_PipePingPong)->UseRealTime();

// What the status server does per write: the event of the item exists
// (a client holds it), it is opened, pulsed and closed.
void BM_PulsePattern(benchmark::State &state) {
  EventPeerSet set;
  SetEvent(set.ping);
  WaitForSingleObject(set.pong, 30000);  // the peer holds the item's event now
  for (auto _ : state) {
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"QVSVJP:db:item:Updated");
    PulseEvent(e);
    CloseHandle(e);
  }
}
BENCHMARK(BM_PulsePattern)->UseRealTime();

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kPerIteration = 64;  // chunks per iteration

void BM_PipeThroughput64K(benchmark::State &state) {
  HANDLE srv = CreateNamedPipeW(u"\\\\.\\pipe\\pp.bulk", PIPE_ACCESS_OUTBOUND, 0, 1, 0, 0, 0, nullptr);
  HANDLE cli = pl::OpenNamedPipeClient(u"\\\\.\\pipe\\pp.bulk", GENERIC_READ);
  std::thread reader([cli] {
    std::vector<char> buf(kChunk);
    DWORD n;
    while (StreamOf(cli)->Read(buf.data(), kChunk, &n) && n > 0) {
    }
  });
  std::vector<char> data(kChunk, 'x');
  DWORD n;
  for (auto _ : state) {
    for (size_t i = 0; i < kPerIteration; ++i) StreamOf(srv)->Write(data.data(), kChunk, &n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration * kChunk));
  CloseHandle(srv);
  reader.join();
  CloseHandle(cli);
}
BENCHMARK(BM_PipeThroughput64K)->UseRealTime();

void BM_RawSocketThroughput64K(benchmark::State &state) {
  int fds[2];
  pl::bench::SocketPair(fds);
  std::thread reader([fd = fds[1]] {
    std::vector<char> buf(kChunk);
    while (pl::bench::RawRead(fd, buf.data(), kChunk) > 0) {
    }
  });
  std::vector<char> data(kChunk, 'x');
  for (auto _ : state) {
    for (size_t i = 0; i < kPerIteration; ++i) pl::bench::RawWrite(fds[0], data.data(), kChunk);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration * kChunk));
  pl::bench::RawClose(fds[0]);
  reader.join();
  pl::bench::RawClose(fds[1]);
}
BENCHMARK(BM_RawSocketThroughput64K)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peer=events") == 0) return EventPeer();
  if (argc > 1 && std::strcmp(argv[1], "--peer=pipes") == 0) return PipePeer();
  pl::bench::UseFreshRoot();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
