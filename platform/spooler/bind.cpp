/*
 * bind.cpp - which table the spooler client of this process uses
 * (transport.h): the RPC client of the spooler service unless the process
 * asked, before or between its calls, for the core in process
 * (pl::SpoolerUseInProcess: the service itself, and tests).
 */
#include <atomic>

#include "pl/spoolhook.h"
#include "transport.h"

namespace spool {

namespace {
std::atomic<const CoreTable *> g_table{&kRpcTable}; /* the binding of the process */
}  // namespace

const CoreTable &Core() { return *g_table.load(std::memory_order_acquire); }

}  // namespace spool

namespace pl {

void SpoolerUseInProcess() { spool::g_table.store(&spool::kInProcessTable, std::memory_order_release); }
void SpoolerUseService() { spool::g_table.store(&spool::kRpcTable, std::memory_order_release); }

}  // namespace pl
