/*
 * service.h - the spooler's RPC server (spoolsrv): the bodies of the
 * spooler interface over the core, the table of the handles it issued,
 * and the start and the orderly stop of serving.
 *
 * Every body runs on the thread serving the call, so the core takes the
 * caller from the connection's peer credentials (pl/rpccall.h), never
 * from anything in the request.  A handle or watch id names its object
 * only for the process that opened it and only in the service start that
 * issued it; any other use answers ERROR_INVALID_HANDLE.
 */
#ifndef SPOOL_SERVICE_H
#define SPOOL_SERVICE_H

#include "wintypes.h"

namespace spool {

/* Loads the spooler's state (monitors, ports, queued jobs, which start
 * going out again), opens the endpoint and starts listening; answers the
 * RPC status (RPC_S_DUPLICATE_ENDPOINT when another process holds it).
 * The interface is served once this returns RPC_S_OK. */
PL_INTERNAL DWORD StartSpoolServer();

/* Stops within deadlineMs: refuses new calls at once, ends pending
 * watches, lets the calls in progress (and the monitor calls they make)
 * finish, then closes every port path, shuts every monitor down and frees
 * the modules.  A call still running at the deadline is logged and
 * abandoned; answers false then. */
PL_INTERNAL bool StopSpoolServer(DWORD deadlineMs);

}  // namespace spool

#endif /* SPOOL_SERVICE_H */
