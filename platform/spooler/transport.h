/*
 * transport.h - the one seam between the spooler client (winspool) and the
 * spooler: a table with one entry per record call of the core.  A process
 * binds it once, either straight to spoolcore in this process (inside the
 * spooler service, and in tests that ask for it) or to the RPC client of
 * the spooler service (every other process).
 *
 * Handles the table gives out are ClientRefs: the core's own handle in
 * process, the service's handle id over RPC.  Entries answer a Windows
 * error code (ERROR_SUCCESS on success); over RPC, a failure of the call
 * itself answers its RPC status (RPC_S_SERVER_UNAVAILABLE, 1722, while the
 * service is stopped).
 */
#ifndef SPOOL_TRANSPORT_H
#define SPOOL_TRANSPORT_H

#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "core_packages.h"

namespace spool {

/* A handle of the service as it travels: the service's start it belongs
 * to (so that a handle of an earlier start names nothing) and its id. */
struct WireHandle {
  DWORD epoch; /* the service start that issued it */
  DWORD id;    /* its number there (never 0)        */
};
static_assert(sizeof(WireHandle) == 8, "wire handle");

/* What a client printer handle refers to. */
struct Ref {
  HandleRef local;       /* the core's handle (in process)       */
  WireHandle remote{};   /* the service's handle (over RPC)      */
  bool server = false;   /* the handle is the server's            */
};
using ClientRef = std::shared_ptr<Ref>;

/* The record calls of core.h with the client's handles. */
struct CoreTable {
  DWORD (*OpenPrinter)(const std::u16string *name, DWORD desired, ClientRef *out);
  void (*ClosePrinter)(const ClientRef &h);
  DWORD (*XcvData)(const ClientRef &h, const std::u16string &name, const BYTE *in, DWORD cbIn, BYTE *out,
                   DWORD cbOut, DWORD *needed, DWORD *status);
  DWORD (*GetPrinter)(const ClientRef &h, PrinterView *out);
  DWORD (*SetPrinter)(const ClientRef &h, SetWhat what, const PrinterView &in, DWORD command);
  DWORD (*EnumPrinters)(std::vector<PrinterView> *out);
  DWORD (*AddPrinter)(const PrinterRecord &in, ClientRef *out);
  DWORD (*DeletePrinter)(const ClientRef &h);
  DWORD (*AddPrinterDriver)(const DriverRecord &in);
  DWORD (*GetPrinterDriver)(const ClientRef &h, const std::u16string &env, DriverRecord *out);
  DWORD (*EnumPrinterDrivers)(const std::u16string &env, std::vector<DriverRecord> *out);
  DWORD (*DeletePrinterDriver)(const std::u16string &env, const std::u16string &name, DWORD flags, DWORD version);
  DWORD (*DriverDirectory)(const std::u16string &env, std::u16string *out);
  DWORD (*EnumPorts)(std::vector<PortRecord> *out);
  DWORD (*EnumMonitors)(std::vector<MonitorRecord> *out);
  DWORD (*SetPortStatus)(const std::u16string &port, DWORD status);
  DWORD (*AddMonitor)(const MonitorRecord &in);
  DWORD (*DeleteMonitor)(const std::u16string &name);
  DWORD (*EnumForms)(const ClientRef &h, std::vector<FormRecord> *out);
  DWORD (*GetForm)(const ClientRef &h, const std::u16string &name, FormRecord *out);
  DWORD (*AddForm)(const ClientRef &h, const FormRecord &in);
  DWORD (*SetForm)(const ClientRef &h, const std::u16string &name, const FormRecord &in);
  DWORD (*DeleteForm)(const ClientRef &h, const std::u16string &name);
  DWORD (*GetPrinterData)(const ClientRef &h, const std::u16string &key, const std::u16string &value, DWORD *type,
                          BYTE *buf, DWORD size, DWORD *needed);
  DWORD (*SetPrinterData)(const ClientRef &h, const std::u16string &key, const std::u16string &value, DWORD type,
                          const BYTE *data, DWORD size);
  DWORD (*DeletePrinterData)(const ClientRef &h, const std::u16string &key, const std::u16string &value);
  DWORD (*StartDoc)(const ClientRef &h, const std::u16string &doc, const std::u16string *output,
                    const std::u16string *datatype, DWORD *jobId);
  DWORD (*WriteDoc)(const ClientRef &h, const void *data, DWORD size, DWORD *written);
  DWORD (*EndDoc)(const ClientRef &h, bool abort);
  DWORD (*Page)(const ClientRef &h, bool start);
  DWORD (*GetJob)(const ClientRef &h, DWORD id, JobRecord *out);
  DWORD (*EnumJobs)(const ClientRef &h, DWORD first, DWORD count, std::vector<JobRecord> *out);
  DWORD (*SetJob)(const ClientRef &h, DWORD id, DWORD command);
  /* `event` is the client's manual-reset event: set when a change is
   * gathered, and once when the watch dies; *id names the watch for the
   * two calls below. */
  DWORD (*WatchChanges)(const ClientRef &h, DWORD filter, HANDLE event, DWORD *id);
  DWORD (*NextChanges)(DWORD id, DWORD *flags);
  void (*CloseWatch)(DWORD id);
  DWORD (*GetDefaultPrinter)(std::u16string *out);
  DWORD (*SetDefaultPrinter)(const std::u16string &name);
  /* hwnd, the monitor's dialog owner, stays in the caller's process: over
   * RPC the monitor gets NULL. */
  DWORD (*AddPort)(const std::u16string &monitor, HWND hwnd);
  /* A driver-package call (core_packages.h), done by the spooler: its
   * HRESULT; over RPC a failed call answers HRESULT_FROM_WIN32 of its RPC
   * status. */
  HRESULT (*DriverPackage)(const PackageRequest &r, std::u16string *answer);
};

/* The two bindings. */
extern const CoreTable kInProcessTable;
extern const CoreTable kRpcTable;

/* The table of this process (bound at the first call; see
 * pl/spoolhook.h for how a process chooses). */
PL_INTERNAL const CoreTable &Core();

/* An empty call of the spooler interface (the cost of a call, for
 * benchmarks); its RPC status. */
PL_INTERNAL DWORD PingService();

}  // namespace spool

#endif /* SPOOL_TRANSPORT_H */
