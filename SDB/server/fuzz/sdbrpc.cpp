/*
 * sdbrpc.cpp - fuzz entry of the status database interface: frames from
 * any local client into the real server, body calls included.
 *
 * The service body runs once in this process (session 0, as the service
 * manager starts it) and listens on its endpoint; every input is one
 * client connection's bytes (fuzz_rpc.h).
 */
#include <thread>

#include "fuzz.h"
#include "fuzz_rpc.h"
#include "pl/store.h"
#include "procedures.h"
#include "sdb_build.h"
#include "sdb_service.h"

namespace {
sdb::SdbService *g_service; /* the running service, for the process's life */
}

extern "C" int PlFuzzSetUp(void) {
  pl::SetProcessSession(0);
  g_service = new sdb::SdbService(SDB_BUILD_PREFIX, SDB_BUILD_SUITE_KEY);
  std::thread([] { g_service->Run(); }).detach();
  return pl::test::FuzzRpcWaitEndpoint(g_service->Names().endpoint.c_str()) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto *spec = static_cast<const pl::rpc::ServerIfSpec *>(sdb::SdbServerIfSpec());
  pl::test::FuzzRpcExchange(g_service->Names().endpoint.c_str(), spec->ifc, data, size);
  return 0;
}
