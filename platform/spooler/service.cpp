/*
 * service.cpp - the spooler's RPC server (service.h): one body per
 * procedure of SpoolIf, each decoding its request, calling the core with
 * the caller's identity and encoding the answer.
 *
 * Handles and watches belong to the client process that made them.  When
 * that process's last connection closes (it ended, or was killed), the RPC
 * layer's rundown frees them here: its watches are closed (a pending
 * WaitWatch ends and gives back its call slot), a job it was spooling is
 * ended as an aborted job, and its handles are closed.
 */
#include "service.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "changes.h"
#include "core.h"
#include "core_packages.h"
#include "kernel32.h"
#include "pl/rpccall.h"
#include "pl/utf.h"
#include "spool_interface.h"
#include "wire.h"

namespace spool {

namespace {

/* A handle the service issued. */
struct Issued {
  HandleRef ref; /* the core's handle      */
  ULONG pid;     /* the process it is for  */
};

/* A watch the service keeps for a client. */
struct Held {
  DWORD coreId = 0;       /* the core's watch                      */
  HANDLE event = nullptr; /* set by the core on a change, or dead  */
  ULONG pid = 0;          /* the process it is for                 */
  bool closed = false;    /* CloseWatch came (guarded by g.mu)     */
  ~Held() {
    if (event) {
      CloseHandle(event);
    }
  }
};

/* The server's state. */
struct ServerState {
  std::mutex mu;                                              /* guards all below         */
  DWORD epoch = 0;                                            /* this start's mark        */
  DWORD next = 1;                                             /* next handle / watch id   */
  std::unordered_map<DWORD, Issued> handles;                  /* by id                    */
  std::unordered_map<DWORD, std::shared_ptr<Held>> watches;   /* by id                    */
  HANDLE stop = nullptr;                                      /* set when serving stops   */
};
ServerState &G() {
  static auto *g = new ServerState; /* calls may outlive static destruction */
  return *g;
}

/* The process of the caller (0 outside a call: in-process tests). */
ULONG CallerPid() {
  ULONG pid = 0;
  I_RpcBindingInqLocalClientPID(nullptr, &pid);
  return pid;
}

DWORD NewIdLocked(ServerState &g) {
  DWORD id = g.next++;
  if (g.next == 0) {
    g.next = 1;
  }
  return id;
}

WireHandle Issue(HandleRef r) {
  ServerState &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  DWORD id = NewIdLocked(g);
  g.handles[id] = Issued{std::move(r), CallerPid()};
  return WireHandle{g.epoch, id};
}

/* The core handle behind w for this caller, or nullptr. */
HandleRef Lookup(const WireHandle &w) {
  ServerState &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  auto it = g.handles.find(w.id);
  if (w.epoch != g.epoch || it == g.handles.end() || it->second.pid != CallerPid()) {
    return nullptr;
  }
  return it->second.ref;
}

std::shared_ptr<Held> WatchOf(DWORD id) {
  ServerState &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  auto it = g.watches.find(id);
  if (it == g.watches.end() || it->second->pid != CallerPid()) {
    return nullptr;
  }
  return it->second;
}

std::u16string W(const char *s) { return pl::Utf8ToUtf16(s); }

/* An answer into the caller's room: ERROR_INSUFFICIENT_BUFFER with the
 * size when it does not fit. */
template <class T>
LONG Answer(const T &v, BYTE *room, DWORD cb, DWORD *needed) {
  std::vector<BYTE> b = Encode(v);
  *needed = static_cast<DWORD>(b.size());
  if (b.size() > cb) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (!b.empty()) {
    std::memcpy(room, b.data(), b.size());
  }
  return ERROR_SUCCESS;
}

/* A query body: f(&value) and the answer. */
template <class T, class F>
LONG Query(BYTE *room, DWORD cb, DWORD *needed, F f) {
  T v{};
  *needed = 0;
  DWORD e = f(&v);
  return e != ERROR_SUCCESS ? static_cast<LONG>(e) : Answer(v, room, cb, needed);
}

/* The same on a handle. */
template <class T, class F>
LONG QueryOn(const WireHandle &w, BYTE *room, DWORD cb, DWORD *needed, F f) {
  *needed = 0;
  HandleRef r = Lookup(w);
  if (!r) {
    return ERROR_INVALID_HANDLE;
  }
  return Query<T>(room, cb, needed, [&](T *v) { return f(r, v); });
}

/* A call on a handle. */
template <class F>
LONG On(const WireHandle &w, F f) {
  HandleRef r = Lookup(w);
  return r ? static_cast<LONG>(f(r)) : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

/* ---- The bodies, in procedure order ---- */

LONG Open(const char *name, DWORD isNull, DWORD desired, WireHandle *h, DWORD *isServer) {
  std::u16string n = W(name);
  HandleRef r;
  DWORD e = OpenPrinter(isNull ? nullptr : &n, desired, &r);
  if (e == ERROR_SUCCESS) {
    *isServer = IsServerHandle(r) ? 1 : 0;
    *h = Issue(std::move(r));
  }
  return static_cast<LONG>(e);
}

LONG Close(WireHandle w) {
  HandleRef r;
  {
    ServerState &g = G();
    std::lock_guard<std::mutex> lock(g.mu);
    auto it = g.handles.find(w.id);
    if (w.epoch != g.epoch || it == g.handles.end() || it->second.pid != CallerPid()) {
      return ERROR_INVALID_HANDLE;
    }
    r = std::move(it->second.ref);
    g.handles.erase(it);
  }
  ClosePrinter(r);
  return ERROR_SUCCESS;
}

LONG Xcv(WireHandle w, const char *name, const BYTE *in, DWORD cbIn, BYTE *out, DWORD cbOut, DWORD *needed,
         DWORD *status) {
  return On(w, [&](const HandleRef &r) { return XcvData(r, W(name), in, cbIn, out, cbOut, needed, status); });
}

LONG GetPrinterBody(WireHandle w, BYTE *room, DWORD cb, DWORD *needed) {
  return QueryOn<PrinterView>(w, room, cb, needed, [](const HandleRef &r, PrinterView *v) { return GetPrinter(r, v); });
}

LONG SetPrinterBody(WireHandle w, DWORD what, const BYTE *rec, DWORD len, DWORD command) {
  PrinterView v;
  if (what > static_cast<DWORD>(SetWhat::Level9) || !Decode(rec, len, &v)) {
    return ERROR_INVALID_PARAMETER;
  }
  return On(w, [&](const HandleRef &r) { return TrackedSetPrinter(r, static_cast<SetWhat>(what), v, command); });
}

LONG EnumPrintersBody(BYTE *room, DWORD cb, DWORD *needed) {
  return Query<std::vector<PrinterView>>(room, cb, needed, [](auto *v) { return EnumPrinters(v); });
}

LONG AddPrinterBody(const BYTE *rec, DWORD len, WireHandle *h) {
  PrinterView v;
  if (!Decode(rec, len, &v)) {
    return ERROR_INVALID_PARAMETER;
  }
  HandleRef r;
  DWORD e = TrackedAddPrinter(v, &r);
  if (e == ERROR_SUCCESS) {
    *h = Issue(std::move(r));
  }
  return static_cast<LONG>(e);
}

LONG DeletePrinterBody(WireHandle w) { return On(w, [](const HandleRef &r) { return TrackedDeletePrinter(r); }); }

LONG AddDriverBody(const BYTE *rec, DWORD len) {
  DriverRecord d;
  return Decode(rec, len, &d) ? static_cast<LONG>(TrackedAddPrinterDriver(d)) : ERROR_INVALID_PARAMETER;
}

LONG GetDriverBody(WireHandle w, const char *env, BYTE *room, DWORD cb, DWORD *needed) {
  return QueryOn<DriverRecord>(w, room, cb, needed,
                               [&](const HandleRef &r, DriverRecord *d) { return GetPrinterDriver(r, W(env), d); });
}

LONG EnumDriversBody(const char *env, BYTE *room, DWORD cb, DWORD *needed) {
  return Query<std::vector<DriverRecord>>(room, cb, needed, [&](auto *v) { return EnumPrinterDrivers(W(env), v); });
}

LONG DeleteDriverBody(const char *env, const char *name, DWORD flags, DWORD version) {
  return static_cast<LONG>(TrackedDeletePrinterDriver(W(env), W(name), flags, version));
}

LONG DriverDirectoryBody(const char *env, BYTE *room, DWORD cb, DWORD *needed) {
  return Query<std::u16string>(room, cb, needed, [&](std::u16string *v) { return DriverDirectory(W(env), v); });
}

LONG EnumPortsBody(BYTE *room, DWORD cb, DWORD *needed) {
  return Query<std::vector<PortRecord>>(room, cb, needed, [](auto *v) { return EnumPorts(v); });
}

LONG EnumMonitorsBody(BYTE *room, DWORD cb, DWORD *needed) {
  return Query<std::vector<MonitorRecord>>(room, cb, needed, [](auto *v) { return EnumMonitors(v); });
}

LONG SetPortStatusBody(const char *port, DWORD status) { return static_cast<LONG>(SetPortStatus(W(port), status)); }

LONG AddMonitorBody(const char *name, const char *env, const char *dll) {
  return static_cast<LONG>(AddMonitor(MonitorRecord{W(name), W(env), W(dll)}));
}

LONG DeleteMonitorBody(const char *name) { return static_cast<LONG>(DeleteMonitor(W(name))); }

LONG EnumFormsBody(WireHandle w, BYTE *room, DWORD cb, DWORD *needed) {
  return QueryOn<std::vector<FormRecord>>(w, room, cb, needed,
                                          [](const HandleRef &r, auto *v) { return EnumForms(r, v); });
}

LONG GetFormBody(WireHandle w, const char *name, BYTE *room, DWORD cb, DWORD *needed) {
  return QueryOn<FormRecord>(w, room, cb, needed,
                             [&](const HandleRef &r, FormRecord *f) { return GetForm(r, W(name), f); });
}

LONG AddFormBody(WireHandle w, const BYTE *rec, DWORD len) {
  FormRecord f;
  if (!Decode(rec, len, &f)) {
    return ERROR_INVALID_PARAMETER;
  }
  return On(w, [&](const HandleRef &r) { return TrackedAddForm(r, f); });
}

LONG SetFormBody(WireHandle w, const char *name, const BYTE *rec, DWORD len) {
  FormRecord f;
  if (!Decode(rec, len, &f)) {
    return ERROR_INVALID_PARAMETER;
  }
  return On(w, [&](const HandleRef &r) { return TrackedSetForm(r, W(name), f); });
}

LONG DeleteFormBody(WireHandle w, const char *name) {
  return On(w, [&](const HandleRef &r) { return TrackedDeleteForm(r, W(name)); });
}

/* The buffer arrived as the client holds it and goes back as the core
 * (or the printer's monitor) left it, also on failure. */
LONG GetDataBody(WireHandle w, const char *key, const char *value, DWORD *type, BYTE *buf, DWORD size,
                 DWORD *needed) {
  return On(w,
            [&](const HandleRef &r) { return TrackedGetPrinterData(r, W(key), W(value), type, buf, size, needed); });
}

LONG SetDataBody(WireHandle w, const char *key, const char *value, DWORD type, const BYTE *data, DWORD size) {
  return On(w, [&](const HandleRef &r) { return TrackedSetPrinterData(r, W(key), W(value), type, data, size); });
}

LONG DeleteDataBody(WireHandle w, const char *key, const char *value) {
  return On(w, [&](const HandleRef &r) { return TrackedDeletePrinterData(r, W(key), W(value)); });
}

LONG StartDocBody(WireHandle w, const char *doc, const char *output, DWORD hasOutput, const char *datatype,
                  DWORD hasDatatype, DWORD *jobId) {
  std::u16string o = W(output), t = W(datatype);
  return On(w, [&](const HandleRef &r) {
    return StartDoc(r, W(doc), hasOutput ? &o : nullptr, hasDatatype ? &t : nullptr, jobId);
  });
}

LONG WriteDocBody(WireHandle w, const BYTE *data, DWORD size, DWORD *written) {
  return On(w, [&](const HandleRef &r) { return WriteDoc(r, data, size, written); });
}

LONG EndDocBody(WireHandle w, DWORD abort) {
  return On(w, [&](const HandleRef &r) { return EndDoc(r, abort != 0); });
}

LONG PageBody(WireHandle w, DWORD start) { return On(w, [&](const HandleRef &r) { return Page(r, start != 0); }); }

LONG GetJobBody(WireHandle w, DWORD id, BYTE *room, DWORD cb, DWORD *needed) {
  return QueryOn<JobRecord>(w, room, cb, needed, [&](const HandleRef &r, JobRecord *j) { return GetJob(r, id, j); });
}

LONG EnumJobsBody(WireHandle w, DWORD first, DWORD count, BYTE *room, DWORD cb, DWORD *needed) {
  return QueryOn<std::vector<JobRecord>>(w, room, cb, needed,
                                         [&](const HandleRef &r, auto *v) { return EnumJobs(r, first, count, v); });
}

LONG SetJobBody(WireHandle w, DWORD id, DWORD command) {
  return On(w, [&](const HandleRef &r) { return SetJob(r, id, command); });
}

LONG WatchBody(WireHandle w, DWORD filter, DWORD *watch) {
  HandleRef r = Lookup(w);
  if (!r) {
    return ERROR_INVALID_HANDLE;
  }
  auto held = std::make_shared<Held>();
  held->pid = CallerPid();
  held->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!held->event) {
    return static_cast<LONG>(GetLastError());
  }
  if (DWORD e = WatchChanges(r, filter, held->event, &held->coreId)) {
    return static_cast<LONG>(e);
  }
  ServerState &g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  *watch = NewIdLocked(g);
  g.watches[*watch] = held;
  return ERROR_SUCCESS;
}

/* Pending until the core sets the watch's event, the watch is closed or
 * serving stops. */
LONG WaitWatchBody(DWORD watch) {
  std::shared_ptr<Held> held = WatchOf(watch);
  if (!held) {
    return ERROR_INVALID_HANDLE;
  }
  HANDLE both[2] = {held->event, G().stop};
  DWORD r = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  std::lock_guard<std::mutex> lock(G().mu);
  return r == WAIT_OBJECT_0 && !held->closed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG NextChangesBody(DWORD watch, DWORD *flags) {
  std::shared_ptr<Held> held = WatchOf(watch);
  return held ? static_cast<LONG>(NextChanges(held->coreId, flags)) : ERROR_INVALID_HANDLE;
}

LONG CloseWatchBody(DWORD watch) {
  std::shared_ptr<Held> held = WatchOf(watch);
  if (!held) {
    return ERROR_INVALID_HANDLE;
  }
  {
    std::lock_guard<std::mutex> lock(G().mu);
    held->closed = true;
    G().watches.erase(watch);
  }
  CloseWatch(held->coreId);
  SetEvent(held->event); /* the pending WaitWatch ends */
  return ERROR_SUCCESS;
}

LONG GetDefaultBody(BYTE *room, DWORD cb, DWORD *needed) {
  return Query<std::u16string>(room, cb, needed, [](std::u16string *v) { return GetDefaultPrinter(v); });
}

LONG SetDefaultBody(const char *name) { return static_cast<LONG>(SetDefaultPrinter(W(name))); }

LONG PingBody() { return ERROR_SUCCESS; }

/* The monitor's dialog, if any, has no owner window in this process. */
LONG AddPortBody(const char *monitor) { return static_cast<LONG>(AddPort(W(monitor), nullptr)); }

/* A driver-package call, done here with the caller's identity; the
 * answer (an upload's store path) into the caller's room. */
LONG PackageBody(DWORD what, const char *inf, DWORD hasInf, const char *driver, const char *env, DWORD flags,
                 BYTE *room, DWORD cb, DWORD *needed) {
  *needed = 0;
  if (what >= static_cast<DWORD>(PackageWhat::Count)) {
    return E_INVALIDARG;
  }
  PackageRequest r{static_cast<PackageWhat>(what), W(inf), hasInf != 0, W(driver), W(env), flags};
  std::u16string answer;
  const HRESULT hr = DriverPackage(r, &answer);
  if (hr != S_OK) {
    return hr;
  }
  return Answer(answer, room, cb, needed) == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

/* The program's allocation hooks for [out] blocks. */
void *Alloc(size_t n) { return ::operator new(n, std::nothrow); }
void Free(void *p) { ::operator delete(p); }

using Spec = pl::rpc::Server<SpoolIf, &Alloc, &Free, &Open, &Close, &Xcv, &GetPrinterBody, &SetPrinterBody,
                             &EnumPrintersBody, &AddPrinterBody, &DeletePrinterBody, &AddDriverBody, &GetDriverBody,
                             &EnumDriversBody, &DeleteDriverBody, &DriverDirectoryBody, &EnumPortsBody,
                             &EnumMonitorsBody, &SetPortStatusBody, &AddMonitorBody, &DeleteMonitorBody,
                             &EnumFormsBody, &GetFormBody, &AddFormBody, &SetFormBody, &DeleteFormBody,
                             &GetDataBody, &SetDataBody, &DeleteDataBody, &StartDocBody, &WriteDocBody, &EndDocBody,
                             &PageBody, &GetJobBody, &EnumJobsBody, &SetJobBody, &WatchBody, &WaitWatchBody,
                             &NextChangesBody, &CloseWatchBody, &GetDefaultBody, &SetDefaultBody, &PingBody,
                             &AddPortBody, &PackageBody>;

void Log(const std::u16string &text) {
  std::u16string line = u"spoolsv: " + text + u"\n";
  OutputDebugStringW(line.c_str());
}

/* The rundown of a client process that has gone: everything it held. */
void RunDown(DWORD pid) {
  ServerState &g = G();
  std::vector<HandleRef> refs;
  std::vector<std::shared_ptr<Held>> held;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    for (auto it = g.handles.begin(); it != g.handles.end();) {
      if (it->second.pid == pid) {
        refs.push_back(std::move(it->second.ref));
        it = g.handles.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = g.watches.begin(); it != g.watches.end();) {
      if (it->second->pid == pid) {
        it->second->closed = true;
        held.push_back(std::move(it->second));
        it = g.watches.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &h : held) {
    CloseWatch(h->coreId);
    SetEvent(h->event); /* a pending WaitWatch ends */
  }
  for (auto &r : refs) {
    EndDoc(r, true); /* a job left spooling is aborted, never printed */
    ClosePrinter(r);
  }
  if (!refs.empty() || !held.empty()) {
    Log(u"client process " + W(std::to_string(pid).c_str()) + u" has gone: " +
        W(std::to_string(refs.size()).c_str()) + u" handle(s) and " + W(std::to_string(held.size()).c_str()) +
        u" notification(s) closed");
  }
}

/* The two waits of a stop, each on a thread of its own. */
DWORD WINAPI WaitCalls(LPVOID) { return static_cast<DWORD>(RpcMgmtWaitServerListen()); }
DWORD WINAPI CloseCore(LPVOID) {
  RestartCore(); /* ports closed, monitors shut down, modules freed */
  return 0;
}

/* Runs f on a thread of its own and waits for it until the deadline;
 * false when it is still running then (it is abandoned, not killed). */
bool RunBounded(LPTHREAD_START_ROUTINE f, ULONGLONG deadline) {
  HANDLE t = CreateThread(nullptr, 0, f, nullptr, 0, nullptr);
  if (!t) {
    f(nullptr);
    return true;
  }
  ULONGLONG now = GetTickCount64();
  DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
  bool done = WaitForSingleObject(t, wait) == WAIT_OBJECT_0;
  CloseHandle(t);
  return done;
}

}  // namespace

DWORD StartSpoolServer() {
  ServerState &g = G();
  {
    std::lock_guard<std::mutex> lock(g.mu);
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    g.epoch = (ft.dwLowDateTime ^ (GetCurrentProcessId() << 16) ^ ft.dwHighDateTime) | 1u;
    if (!g.stop) {
      g.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ResetEvent(g.stop);
  }
  /* The state loads now: monitors start and queued jobs go out again. */
  std::vector<PortRecord> ports;
  EnumPorts(&ports);
  RPC_STATUS st = RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                                         (RPC_CSTR)kSpoolEndpoint, nullptr);
  if (st == RPC_S_OK) {
    st = RpcServerRegisterIf(Spec::Spec(), nullptr, nullptr);
  }
  pl::SetRpcRundown(&RunDown);
  if (st == RPC_S_OK) {
    st = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE);
  }
  return static_cast<DWORD>(st);
}

bool StopSpoolServer(DWORD deadlineMs) {
  ServerState &g = G();
  const ULONGLONG deadline = GetTickCount64() + deadlineMs;
  RpcMgmtStopServerListening(nullptr);
  SetEvent(g.stop);
  bool ok = RunBounded(&WaitCalls, deadline);
  if (!ok) {
    Log(u"a call was still running at the stop deadline; abandoned");
  }
  {
    std::lock_guard<std::mutex> lock(g.mu);
    g.handles.clear();
    g.watches.clear();
  }
  if (!RunBounded(&CloseCore, deadline)) {
    Log(u"a monitor call was still running at the stop deadline; abandoned");
    ok = false;
  }
  return ok;
}

}  // namespace spool
