/*
 * procedures.cpp - the bodies of SdbInterface's procedures and the
 * server's dispatch table produced from the interface description.
 */
#include "procedures.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "advapi/registry.h"
#include "kernel/base.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/nls.h"
#include "kernel/process.h"
#include "kernel/sync.h"
#include "pl/identity.h"
#include "pl/rpccall.h"
#include "sdb_interface.h"
#include "sdb_policy.h"
#include "winerror.h"
#include "winspool.h"

namespace sdb {

namespace {

/* What the procedures serve from (set while the server listens). */
std::atomic<SdbServer *> g_server{nullptr};
const PrinterPort *g_port = nullptr; /* printer calls of procedure 18    */
std::string g_suiteKey = SDB_BUILD_SUITE_KEY; /* the suite's key under HKLM */

/* The spooler's calls, as winspool exports them.  The value name goes to
 * GetPrinterDataA, which hands the caller's 4-byte buffer to the printer's
 * monitor: a monitor answers by writing the buffer and failing the call,
 * and only the buffer counts. */
struct SpoolerCalls {
  decltype(&OpenPrinterA) open = nullptr;       /* OpenPrinterA    */
  decltype(&GetPrinterDataA) getData = nullptr; /* GetPrinterDataA */
  decltype(&ClosePrinter) close = nullptr;      /* ClosePrinter    */
};

/* The spooler's client module ("winspool.drv" names winspool), loaded at
 * the first query and kept for the process's life. */
const SpoolerCalls &Spooler() {
  static SpoolerCalls calls;
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE m = LoadLibraryA("winspool.drv");
    if (!m) {
      return;
    }
    SpoolerCalls c;
    c.open = reinterpret_cast<decltype(&OpenPrinterA)>(GetProcAddress(m, "OpenPrinterA"));
    c.getData = reinterpret_cast<decltype(&GetPrinterDataA)>(GetProcAddress(m, "GetPrinterDataA"));
    c.close = reinterpret_cast<decltype(&ClosePrinter)>(GetProcAddress(m, "ClosePrinter"));
    if (c.open && c.getData && c.close) {
      calls = c;
    }
  });
  return calls;
}

bool SpoolerOpen(const char *printer, HANDLE *h) {
  const SpoolerCalls &s = Spooler();
  *h = nullptr;
  if (!s.open) {
    return false;
  }
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  return s.open(const_cast<char *>(printer), h, &defaults) && *h;
}
void SpoolerGetData(HANDLE h, const char *valueName, BYTE out[4]) {
  DWORD needed = 0;
  Spooler().getData(h, const_cast<char *>(valueName), nullptr, out, 4, &needed);
}
void SpoolerClose(HANDLE h) { Spooler().close(h); }

/* Runs body on a thread of the service's own and waits for it: the calls
 * it makes act with the service's identity, not as the caller of the
 * procedure this thread serves.  False when no thread could start. */
DWORD WINAPI BodyEntry(LPVOID p) {
  (*static_cast<std::function<void()> *>(p))();
  return 0;
}
bool RunAsService(std::function<void()> body) {
  HANDLE t = CreateThread(nullptr, 0, &BodyEntry, &body, 0, nullptr);
  if (!t) {
    return false;
  }
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  return true;
}

/* Zero-filled global memory for the stubs' reply blocks. */
void *StubAlloc(size_t n) { return GlobalAlloc(GPTR, n); }
void StubFree(void *p) { GlobalFree(p); }

/* The server, or null when none is attached (every session is unknown). */
SdbServer *Srv() { return g_server.load(); }

/* A session handle as the core holds it: the wire carries 32 bits. */
uint32_t Handle(ULONG_PTR s) { return static_cast<uint32_t>(s); }

/* ---- Bodies, in procedure order ---- */

LONG CreateDatabaseBody(const char *name, ULONG_PTR *session) {
  uint32_t h = 0;
  SdbServer *s = Srv();
  LONG rc = s ? s->CreateDatabase(CurrentCaller(), name, &h) : SDB_OUT_OF_MEMORY;
  *session = h;
  return rc;
}
LONG OpenDatabaseBody(const char *name, ULONG_PTR *session) {
  uint32_t h = 0;
  SdbServer *s = Srv();
  LONG rc = s ? s->OpenDatabase(CurrentCaller(), name, &h) : SDB_NO_DATABASE;
  *session = h;
  return rc;
}
LONG CloseDatabaseBody(ULONG_PTR session) {
  SdbServer *s = Srv();
  return s ? s->CloseDatabase(Handle(session)) : SDB_NO_SESSION;
}
LONG CloseAllBody() {
  SdbServer *s = Srv();
  return s ? s->CloseAll(CurrentCaller()) : SDB_OK;
}
LONG GetDatabaseInfoBody(ULONG_PTR session, SdbDatabaseInfo *info) {
  SdbServer *s = Srv();
  *info = SdbDatabaseInfo{};
  return s ? s->GetDatabaseInfo(Handle(session), info) : SDB_NO_SESSION;
}
LONG LockDatabaseBody(ULONG_PTR session, LONG timeoutMs) {
  SdbServer *s = Srv();
  return s ? s->LockDatabase(Handle(session), timeoutMs) : SDB_NO_SESSION;
}
LONG UnlockDatabaseBody(ULONG_PTR session) {
  SdbServer *s = Srv();
  return s ? s->UnlockDatabase(Handle(session)) : SDB_NO_SESSION;
}
LONG SetInitializedBody(ULONG_PTR session) {
  SdbServer *s = Srv();
  return s ? s->SetInitialized(Handle(session)) : SDB_NO_SESSION;
}
LONG CreateItemBody(ULONG_PTR session, const char *item, LONG type, LONG size, LONG expiryMs, const BYTE *initial) {
  SdbServer *s = Srv();
  return s ? s->CreateItem(CurrentCaller(), Handle(session), item, type, initial, static_cast<size_t>(size), expiryMs)
           : SDB_NO_SESSION;
}
LONG WriteItemBody(ULONG_PTR session, const char *item, const BYTE *data, LONG len) {
  SdbServer *s = Srv();
  return s ? s->WriteItem(CurrentCaller(), Handle(session), item, data, static_cast<size_t>(len)) : SDB_NO_SESSION;
}
LONG ReadItemBody(ULONG_PTR session, const char *item, BYTE *buf, LONG size, LONG *needed) {
  SdbServer *s = Srv();
  uint32_t n = 0;
  LONG rc = s ? s->ReadItem(Handle(session), item, buf, static_cast<size_t>(size), &n) : SDB_NO_SESSION;
  *needed = static_cast<LONG>(n);
  return rc;
}
LONG DeleteItemBody(ULONG_PTR session, const char *item) {
  SdbServer *s = Srv();
  return s ? s->DeleteItem(CurrentCaller(), Handle(session), item) : SDB_NO_SESSION;
}
LONG WriteItemStringBody(ULONG_PTR session, const char *item, const char *text) {
  SdbServer *s = Srv();
  return s ? s->WriteItemString(CurrentCaller(), Handle(session), item, text) : SDB_NO_SESSION;
}
LONG SetItemInfoBody(ULONG_PTR session, const char *item, const SdbItemInfo *info) {
  SdbServer *s = Srv();
  return s ? s->SetItemInfo(CurrentCaller(), Handle(session), item, *info) : SDB_NO_SESSION;
}
LONG GetItemInfoBody(ULONG_PTR session, const char *item, SdbItemInfo *info) {
  SdbServer *s = Srv();
  *info = SdbItemInfo{};
  return s ? s->GetItemInfo(Handle(session), item, info) : SDB_NO_SESSION;
}
LONG AdviseItemBody(ULONG_PTR session, const char *item, LONG mask) {
  SdbServer *s = Srv();
  return s ? s->AdviseItem(Handle(session), item, mask) : SDB_NO_SESSION;
}
LONG UnadviseItemBody(ULONG_PTR session, const char *item) {
  SdbServer *s = Srv();
  return s ? s->UnadviseItem(Handle(session), item) : SDB_NO_SESSION;
}
LONG CloseAllQuietBody() {
  SdbServer *s = Srv();
  if (s) {
    s->CloseAllQuiet(CurrentCaller());
  }
  return SDB_OK;
}
LONG QueryPrinterDataBody(const char *request) { return QueryPrinterData(request); }
LONG SetRegistryValueBody(const char *subKey, const char *valueName, LONG type, const BYTE *data, LONG len) {
  return SetRegistryValue(CurrentCaller(), subKey, valueName, type, data, len);
}

using ServerSide = pl::rpc::Server<SdbInterface, &StubAlloc, &StubFree, &CreateDatabaseBody, &OpenDatabaseBody,
                                   &CloseDatabaseBody, &CloseAllBody, &GetDatabaseInfoBody, &LockDatabaseBody,
                                   &UnlockDatabaseBody, &SetInitializedBody, &CreateItemBody, &WriteItemBody,
                                   &ReadItemBody, &DeleteItemBody, &WriteItemStringBody, &SetItemInfoBody,
                                   &GetItemInfoBody, &AdviseItemBody, &UnadviseItemBody, &CloseAllQuietBody,
                                   &QueryPrinterDataBody, &SetRegistryValueBody>;

}  // namespace

const PrinterPort &SpoolerPrinterPort() {
  static const PrinterPort port = {&SpoolerOpen, &SpoolerGetData, &SpoolerClose};
  return port;
}

SdbCaller CurrentCaller() {
  SdbCaller c;
  const pl::Token *t = pl::CurrentRpcCallerToken();
  if (t) {
    c.user = pl::UserSidString(t->uid);
    c.privileged = t->administrator || t->system;
  }
  return c;
}

void AttachProcedures(SdbServer *server, const PrinterPort *port, std::string suiteKey) {
  g_port = port;
  g_suiteKey = std::move(suiteKey);
  g_server.store(server);
}

void DetachProcedures() { g_server.store(nullptr); }

RPC_IF_HANDLE SdbServerIfSpec() { return ServerSide::Spec(); }

LONG QueryPrinterData(const char *request) {
  DWORD result = static_cast<DWORD>(SDB_NO_PRINTER_DATA);
  std::string_view printerName;
  switch (ClassifyPrinterRequest(request, &printerName)) {
    case PrinterRequestAction::kNotObtained:
      return SDB_NO_PRINTER_DATA;
    case PrinterRequestAction::kRefused:
      return ERROR_ACCESS_DENIED;
    case PrinterRequestAction::kQuery:
      break;
  }
  const PrinterPort *port = g_port ? g_port : &SpoolerPrinterPort();
  const std::string printer(printerName);
  BYTE out[4];
  std::memcpy(out, &result, 4);
  const bool ran = RunAsService([&] {
    HANDLE h = nullptr;
    if (!port->open(printer.c_str(), &h)) {
      return;
    }
    port->getData(h, request, out);
    port->close(h);
  });
  if (!ran) {
    return SDB_NO_PRINTER_DATA;
  }
  std::memcpy(&result, out, 4);
  return static_cast<LONG>(result);
}

LONG SetRegistryValue(const SdbCaller &caller, const char *subKey, const char *valueName, LONG type,
                      const BYTE *data, LONG len) {
  const RegistryWrite w{subKey, valueName, static_cast<uint32_t>(type), static_cast<size_t>(len)};
  if (DWORD rc = CheckRegistryWrite(g_suiteKey, w, caller.privileged)) {
    return static_cast<LONG>(rc);
  }
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                               nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  rc = RegSetValueExA(key, valueName, 0, static_cast<DWORD>(type), data, static_cast<DWORD>(len));
  RegCloseKey(key);
  return rc;
}

}  // namespace sdb
