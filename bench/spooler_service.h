/*
 * spooler_service.h - the Spooler service as a benchmark's child process
 * runs it (the benchmark program again, --serve, in the parent's machine
 * root), and the parent's start and stop of that child.
 */
#ifndef BENCH_SPOOLER_SERVICE_H
#define BENCH_SPOOLER_SERVICE_H

#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "pl/spoolhook.h"
#include "service.h"
#include "transport.h"
#include "windows.h"

/* The child: serves the spooler over its core in this process until the
 * manual-reset event `stopEvent` is set; answers the exit code. */
inline int ServeSpoolerUntil(const char *stopEvent, const char *program) {
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, stopEvent);
  pl::SpoolerUseInProcess();
  if (DWORD e = spool::StartSpoolServer(); e != 0) {
    std::fprintf(stderr, "%s --serve: the spooler server did not start (%u)\n", program, unsigned(e));
    return 1;
  }
  WaitForSingleObject(stop, INFINITE);
  spool::StopSpoolServer(10000);
  CloseHandle(stop);
  return 0;
}

/* The parent's side: Start() runs the child and waits until the service
 * answers (false with the reason on stderr); the end of the object stops
 * the child and waits for it. */
class SpoolerChild {
 public:
  explicit SpoolerChild(const char *stopEvent) : stop_(CreateEventA(nullptr, TRUE, FALSE, stopEvent)) {}
  SpoolerChild(const SpoolerChild &) = delete;
  SpoolerChild &operator=(const SpoolerChild &) = delete;
  ~SpoolerChild() {
    SetEvent(stop_);
    if (pid_ > 0) {
      pl::bench::WaitPeer(pid_);
    }
    CloseHandle(stop_);
  }

  bool Start(const char *program) {
    pid_ = pl::bench::StartPeer({"--serve"});
    if (pid_ <= 0) {
      std::fprintf(stderr, "%s: the service process could not be started\n", program);
      return false;
    }
    DWORD up = 1;
    for (int i = 0; i < 1000 && (up = spool::PingService()) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (up != 0) {
      std::fprintf(stderr, "%s: the spooler service does not answer (status %u)\n", program, unsigned(up));
      return false;
    }
    return true;
  }

 private:
  HANDLE stop_;
  int pid_ = 0;
};

#endif /* BENCH_SPOOLER_SERVICE_H */
