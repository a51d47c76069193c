// Window messages against the raw hand-offs they are built on: a
// PostMessage/GetMessage round trip between two threads of one process,
// against a condition-variable hand-off between two threads; and between
// two processes, against a round trip over a Unix socket pair to an
// echoing thread.  The layer should stay within three times each.  The
// same raw round trip to an echoing process is recorded beside it: a
// message between processes switches address spaces, which the thread
// reference does not.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench_support.h"
#include "windows.h"

namespace {

constexpr UINT kBall = WM_USER + 1; /* wParam: the window to answer       */
int g_peer = 0;                     /* the echoing process                */

LRESULT CALLBACK EchoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kBall) {
    PostMessageW(reinterpret_cast<HWND>(w), kBall, 0, 0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

void RegisterEcho() {
  static bool done = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = u"BenchEcho";
    return RegisterClassW(&wc) != 0;
  }();
  (void)done;
}

HWND NewWindow() {
  RegisterEcho();
  return CreateWindowExW(0, u"BenchEcho", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

/* The echo window of the peer process, or NULL. */
HWND PeerWindow() {
  HWND h = nullptr;
  while ((h = FindWindowExW(nullptr, h, u"BenchEcho", nullptr)) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != GetCurrentProcessId()) {
      return h;
    }
  }
  return nullptr;
}

/* One ball: post to `to`, wait for the answer in this thread's queue. */
void Bounce(HWND to, HWND me) {
  PostMessageW(to, kBall, reinterpret_cast<WPARAM>(me), 0);
  MSG m;
  GetMessageW(&m, nullptr, 0, 0);
}

/* The echoing thread or process: a window and a message loop. */
int EchoLoop() {
  NewWindow();
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    DispatchMessageW(&m);
  }
  return 0;
}

void BM_CondVarHandOff(benchmark::State &state) {
  std::mutex mu;
  std::condition_variable cv;
  int turn = 0; /* 1: the partner's, 2: ours, -1: stop */
  std::thread partner([&] {
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return turn != 0 && turn != 2; });
      if (turn < 0) {
        return;
      }
      turn = 2;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lk(mu);
    turn = 1;
    cv.notify_all();
    cv.wait(lk, [&] { return turn == 2; });
    turn = 0;
  }
  {
    std::lock_guard<std::mutex> lk(mu);
    turn = -1;
  }
  cv.notify_all();
  partner.join();
}

void BM_PostGetBetweenThreads(benchmark::State &state) {
  HWND me = NewWindow();
  HWND other = nullptr;
  std::mutex mu;
  std::condition_variable cv;
  std::thread partner([&] {
    HWND h = NewWindow();
    {
      std::lock_guard<std::mutex> lk(mu);
      other = h;
    }
    cv.notify_all();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      DispatchMessageW(&m);
    }
  });
  {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return other != nullptr; });
  }
  for (auto _ : state) {
    Bounce(other, me);
  }
  PostThreadMessageW(GetWindowThreadProcessId(other, nullptr), WM_QUIT, 0, 0);
  partner.join();
  DestroyWindow(me);
}

void BM_RawSocketRoundTrip(benchmark::State &state) {
  int fds[2];
  pl::bench::SocketPair(fds);
  std::thread echo([fd = fds[1]] {
    char buf[16];
    long n;
    while ((n = pl::bench::RawRead(fd, buf, sizeof buf)) > 0) {
      pl::bench::RawWrite(fd, buf, static_cast<size_t>(n));
    }
  });
  char buf[16] = {1};
  for (auto _ : state) {
    pl::bench::RawWrite(fds[0], buf, sizeof buf);
    for (long got = 0; got < static_cast<long>(sizeof buf);) {
      got += pl::bench::RawRead(fds[0], buf + got, sizeof buf - static_cast<size_t>(got));
    }
  }
  pl::bench::RawClose(fds[0]);
  echo.join();
  pl::bench::RawClose(fds[1]);
}

void BM_RawSocketRoundTripBetweenProcesses(benchmark::State &state) {
  int fd = -1;
  const int peer = pl::bench::StartEchoProcess(&fd);
  if (peer < 0) {
    return state.SkipWithError("no echoing process");
  }
  char buf[16] = {1};
  for (auto _ : state) {
    pl::bench::RawWrite(fd, buf, sizeof buf);
    for (long got = 0; got < static_cast<long>(sizeof buf);) {
      long n = pl::bench::RawRead(fd, buf + got, sizeof buf - static_cast<size_t>(got));
      if (n <= 0) {
        state.SkipWithError("the echoing process is gone");
        break;
      }
      got += n;
    }
  }
  pl::bench::RawClose(fd);
  pl::bench::WaitPeer(peer);
}

/* A socket read on a thread of its own, each read handed to the waiting
 * thread through a condition variable. */
class Relay {
 public:
  explicit Relay(int fd) : fd_(fd), reader_([this] { Read(); }) {}
  ~Relay() { reader_.join(); }
  /* Waits for the next 16-byte piece; false once the socket ended. */
  bool Next() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return pending_ > 0 || ended_; });
    if (pending_ == 0) {
      return false;
    }
    --pending_;
    return true;
  }

 private:
  void Read() {
    char buf[16];
    for (;;) {
      for (long got = 0; got < static_cast<long>(sizeof buf);) {
        long n = pl::bench::RawRead(fd_, buf + got, sizeof buf - static_cast<size_t>(got));
        if (n <= 0) {
          std::lock_guard<std::mutex> lk(mu_);
          ended_ = true;
          cv_.notify_one();
          return;
        }
        got += n;
      }
      {
        std::lock_guard<std::mutex> lk(mu_);
        ++pending_;
      }
      cv_.notify_one();
    }
  }

  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  int pending_ = 0;
  bool ended_ = false;
  std::thread reader_;
};

/* The relaying process: answers each piece from its main thread. */
int RelayLoop() {
  Relay relay(pl::bench::kPeerSocket);
  char buf[16] = {2};
  while (relay.Next()) {
    pl::bench::RawWrite(pl::bench::kPeerSocket, buf, sizeof buf);
  }
  return 0;
}

void BM_RelayedRoundTripBetweenProcesses(benchmark::State &state) {
  int fd = -1;
  const int peer = pl::bench::StartPeer({"--peer=relay"}, &fd);
  if (peer < 0) {
    return state.SkipWithError("no relaying process");
  }
  {
    Relay relay(fd);
    char buf[16] = {1};
    for (auto _ : state) {
      pl::bench::RawWrite(fd, buf, sizeof buf);
      if (!relay.Next()) {
        state.SkipWithError("the relaying process is gone");
        break;
      }
    }
    pl::bench::RawShutdown(fd); /* ends both readers */
  }
  pl::bench::RawClose(fd);
  pl::bench::WaitPeer(peer);
}

void BM_PostGetBetweenProcesses(benchmark::State &state) {
  if (!g_peer) {
    g_peer = pl::bench::StartPeer({"--peer=echo"});
  }
  HWND other;
  while (!(other = PeerWindow())) {
    std::this_thread::yield();
  }
  HWND me = NewWindow();
  for (auto _ : state) {
    Bounce(other, me);
  }
  DestroyWindow(me);
}

}  // namespace

BENCHMARK(BM_RawSocketRoundTrip);
BENCHMARK(BM_RawSocketRoundTripBetweenProcesses);
BENCHMARK(BM_RelayedRoundTripBetweenProcesses);
BENCHMARK(BM_PostGetBetweenProcesses);
BENCHMARK(BM_CondVarHandOff);
BENCHMARK(BM_PostGetBetweenThreads);

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--peer=echo") == 0) return EchoLoop();
  if (argc > 1 && std::strcmp(argv[1], "--peer=relay") == 0) return RelayLoop();
  pl::bench::UseFreshRoot();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_peer) {
    PostThreadMessageW(GetWindowThreadProcessId(PeerWindow(), nullptr), WM_QUIT, 0, 0);
    pl::bench::WaitPeer(g_peer);
  }
  return 0;
}
