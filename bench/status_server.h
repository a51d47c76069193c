/*
 * status_server.h - the status database server as a benchmark's child
 * process runs it: served in-process until the named stop event is set.
 */
#ifndef BENCH_STATUS_SERVER_H
#define BENCH_STATUS_SERVER_H

#include <thread>

#include "kernel/base.h"
#include "kernel/sync.h"
#include "sdb_build.h"
#include "sdb_service.h"

/* Serves until the manual-reset event `stopEvent` is set; answers the
 * child's exit code (0). */
inline int ServeStatusDatabaseUntil(const char *stopEvent) {
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, stopEvent);
  sdb::SdbService svc(SDB_BUILD_PREFIX, SDB_BUILD_SUITE_KEY);
  std::thread t([&] { svc.Run(); });
  WaitForSingleObject(stop, INFINITE);
  svc.OnStop();
  t.join();
  return 0;
}

#endif /* BENCH_STATUS_SERVER_H */
