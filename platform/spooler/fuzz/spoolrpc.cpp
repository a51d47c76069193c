/*
 * spoolrpc.cpp - fuzz entry of the spooler interface: frames from any
 * local client into the real spooler server, body calls included.
 *
 * The server (spoolsrv over the spooler core) starts once in this process
 * on the spooler's endpoint; every input is one client connection's bytes
 * (fuzz_rpc.h).
 */
#include "fuzz.h"
#include "fuzz_rpc.h"
#include "pl/spoolhook.h"
#include "service.h"
#include "spool_interface.h"

extern "C" int PlFuzzSetUp(void) {
  pl::SpoolerUseInProcess();
  if (spool::StartSpoolServer() != RPC_S_OK) return 1;
  return pl::test::FuzzRpcWaitEndpoint(spool::kSpoolEndpoint) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pl::test::FuzzRpcExchange(spool::kSpoolEndpoint, pl::test::FuzzRpcIdentity<spool::SpoolIf>(), data, size);
  return 0;
}
