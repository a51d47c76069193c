/*
 * lm_nodes.cpp - the client nodes of a port: one per printer that prints
 * through it, holding that printer's spooler handle and, for a printer of
 * the status suite, the request manager PSTATREQ loaded for it, a handle
 * opened as the language monitor's client kind and the exports bound by
 * name.
 *
 * A node is bound when it has the module, the handle and the five exports
 * the pushes, reads and admission check use (OpenManagerExW, CloseManager,
 * GetPrinterStatusA, GetPrinterStatusW, UpdatePrinterStatusA); the seven
 * notification and request exports may be missing (NULL), and their users
 * check for their own.  A printer outside the suite, or a request manager
 * that will not open, gives an unbound node: jobs still print and are
 * tracked, but no status reaches the suite through it.  A bound node whose
 * request manager shuts down (TerminateManager) or whose Port item names
 * another port is refused.
 *
 * Every admitted node runs a printer watcher: a thread that follows the
 * node's Port, PrinterName, TerminateManager and PrinterExtStatus items
 * and the suite's named events (the printer deleted, the status database
 * server restarted, the printer's queue changed) and removes the node
 * when it no longer stands for a printer of this port.
 *
 * Lifetime of a node: the port's list holds one reference and its
 * watcher one.  Removal only unlinks the node and sets its stop event;
 * whichever of remover and watcher lets go last closes the handles,
 * unloads the request manager and frees the block, so nothing of a node
 * is freed while its watcher can still be inside one of its calls.
 */
#include <cstring>
#include <type_traits>

#include "lm.h"
#include "pl/le.h"

namespace {

/* The request manager, found by the normal module search. */
const WCHAR kManagerModule[] = u"PSTATREQ.DLL";
/* The user name of the monitor's opens (every right). */
const WCHAR kMonitorUser[] = u"\\\\.\\kjlmon";

/* Appends a node to the port's list. */
void Append(LmPortContext *ctx, LmPrinterNode *node) {
  lm_Lock(ctx);
  LmPrinterNode **tail = &ctx->nodes;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = node;
  lm_Unlock(ctx);
}

/* Opens the node's printer and says so on its printer-ready event. */
void OpenNodePrinter(LmPrinterNode *node) {
  if (!OpenPrinterW(node->printerName, &node->printer, nullptr)) {
    node->printer = nullptr;
  }
  SetEvent(node->printerReady);
}

/* Frees a node that is in no list and holds no request-manager handle. */
void FreeNode(LmPrinterNode *node) {
  if (node->printerReady) {
    CloseHandle(node->printerReady);
  }
  if (node->module) {
    FreeLibrary(node->module);
  }
  lm_Free(node->printerName);
  lm_Free(node);
}

}  // namespace

/* lm_NodeBound: the node has the request manager loaded, a manager handle
 * and the five exports every bound node uses. */
bool lm_NodeBound(const LmPrinterNode *node) {
  return node && node->module && node->manager && node->fn.OpenManagerExW && node->fn.CloseManager &&
         node->fn.GetPrinterStatusA && node->fn.GetPrinterStatusW && node->fn.UpdatePrinterStatusA;
}

/* lm_BindManager: loads PSTATREQ.DLL for the node and binds its twelve
 * exports by their exact names (a missing one stays NULL).  False when
 * the module does not load. */
bool lm_BindManager(LmPrinterNode *node) {
  node->module = LoadLibraryW(kManagerModule);
  if (!node->module) {
    return false;
  }
  LmSrmExports &f = node->fn;
  auto bind = [&](auto &entry, const char *name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetProcAddress(node->module, name));
  };
  bind(f.OpenManagerExW, "OpenManagerExW");
  bind(f.CloseManager, "CloseManager");
  bind(f.GetPrinterStatusA, "GetPrinterStatusA");
  bind(f.GetPrinterStatusW, "GetPrinterStatusW");
  bind(f.SetReqPrinterStatusEventA, "SetReqPrinterStatusEventA");
  bind(f.ResSetPrinterStatus, "ResSetPrinterStatus");
  bind(f.UpdatePrinterStatusA, "UpdatePrinterStatusA");
  bind(f.SetNotificationEventA, "SetNotificationEventA");
  bind(f.SetNotificationEventExA, "SetNotificationEventExA");
  bind(f.KillNotificationEvent, "KillNotificationEvent");
  bind(f.SetNotificationCallbackExA, "SetNotificationCallbackExA");
  bind(f.KillNotificationCallback, "KillNotificationCallback");
  return true;
}

/* lm_OpenManager: OpenManagerExW(printer, "\\.\kjlmon", 1, &handle); true
 * when it answered 0 and a handle.  A new handle starts with no refused
 * items. */
bool lm_OpenManager(LmPrinterNode *node) {
  if (!node->fn.OpenManagerExW) {
    return false;
  }
  ManagerHandle h = nullptr;
  if (node->fn.OpenManagerExW(node->printerName, kMonitorUser, SRM_KIND_MONITOR, &h) != SRM_OK || !h) {
    return false;
  }
  node->manager = h;
  node->refusedItems = 0;
  return true;
}

/* lm_AdmitNode: the admission check of a freshly opened handle: "Port"
 * (wide) and "TerminateManager" must read; a nonzero TerminateManager
 * sets the port's terminate mark and refuses; a Port item of a kind other
 * than 0 refuses unless it names exactly this port (case aside) with no
 * second name. */
bool lm_AdmitNode(LmPortContext *ctx, LmPrinterNode *node) {
  if (!node->fn.GetPrinterStatusW || !node->fn.GetPrinterStatusA) {
    return false;
  }
  PortItemRecordW port{};
  DWORD got = 0;
  if (node->fn.GetPrinterStatusW(node->manager, u"Port", &port, sizeof port, &got) != SRM_OK) {
    return false;
  }
  DWORD terminate = 0;
  if (node->fn.GetPrinterStatusA(node->manager, "TerminateManager", &terminate, sizeof terminate, &got) != SRM_OK) {
    return false;
  }
  if (terminate) {
    lm_SetFlags(ctx, kLmTerminate);
    return false;
  }
  return lm_PortItemNamesThisPort(ctx, port);
}

/* lm_CreateClientNode: a node for `printer` appended to the port's list.
 * NULL on a connection port, while the terminate mark is set, for a
 * printer whose driver is not a supported model, without memory, or when
 * the request manager refused the printer (the handle is closed again).
 * A suite printer's node is bound and, when admitted, gets the catch-up
 * push (with `catchUp`), its watcher and the port status; any other node
 * is unbound. */
LmPrinterNode *lm_CreateClientNode(const WCHAR *printer, LmPortContext *ctx, bool catchUp) {
  if (!printer || lm_IsConnection(ctx) || lm_Has(ctx, kLmTerminate)) {
    return nullptr;
  }
  const uint64_t mask = lm_DriverModelMask(printer);
  if (!mask) {
    return nullptr;
  }
  auto *node = static_cast<LmPrinterNode *>(lm_Alloc(sizeof(LmPrinterNode)));
  if (!node) {
    return nullptr;
  }
  node->modelMask = mask;
  node->port = ctx;
  node->refs = 1;
  node->printerName = lm_DupW(printer);
  node->printerReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!node->printerName || !node->printerReady) {
    FreeNode(node);
    return nullptr;
  }
  if (lm_IsSuitePrinter(node->printerName) && lm_BindManager(node)) {
    lm_OpenManager(node);
  }
  if (!node->manager) {
    Append(ctx, node);
    OpenNodePrinter(node);
    return node;
  }
  if (!lm_AdmitNode(ctx, node)) {
    if (node->fn.CloseManager) {
      node->fn.CloseManager(node->manager);
    }
    node->manager = nullptr;
    FreeNode(node);
    return nullptr;
  }
  Append(ctx, node);
  OpenNodePrinter(node);
  if (catchUp) {
    lm_PushAllToClient(ctx, node);
  }
  lm_StartWatcher(ctx, node);
  lm_UpdatePortStatus(ctx);
  return node;
}

/* lm_StartWatcher: the stop event of a bound node and its watcher thread
 * (which holds a node reference until it ends).  FALSE when either could
 * not be had; the node then runs without a watcher. */
BOOL lm_StartWatcher(LmPortContext *ctx, LmPrinterNode *node) {
  if (!node->stopEvent) {
    node->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (!node->stopEvent) {
    return FALSE;
  }
  InterlockedIncrement(&node->refs);
  if (!lm_StartPortThread(ctx, lm_PrinterWatcher, THREAD_PRIORITY_NORMAL, node, &node->watcherThreadId)) {
    InterlockedDecrement(&node->refs);
    return FALSE;
  }
  return TRUE;
}

/* lm_OpenMissingHandles: every node without a request-manager handle gets
 * one (loading the request manager for a suite printer first), is reset,
 * admitted or removed, and an admitted one gets the catch-up push, its
 * watcher and the port status.  Stops at the terminate mark; nothing on a
 * connection port. */
void lm_OpenMissingHandles(LmPortContext *ctx) {
  if (!ctx || lm_IsConnection(ctx)) {
    return;
  }
  lm_Lock(ctx);
  for (LmPrinterNode *n = ctx->nodes, *next = nullptr; n; n = next) {
    next = n->next;
    if (lm_Has(ctx, kLmTerminate)) {
      break;
    }
    if (n->manager) {
      continue;
    }
    if (!n->module && (!lm_IsSuitePrinter(n->printerName) || !lm_BindManager(n))) {
      continue;
    }
    if (!n->fn.OpenManagerExW || !n->fn.GetPrinterStatusA || !lm_OpenManager(n)) {
      continue;
    }
    lm_ResetErrorItems(ctx, false);
    lm_ResetConfigItems(ctx, false);
    if (!lm_AdmitNode(ctx, n)) {
      lm_RemoveClientNode(n, ctx);
      continue;
    }
    lm_PushAllToClient(ctx, n);
    lm_StartWatcher(ctx, n);
    lm_UpdatePortStatus(ctx);
  }
  lm_Unlock(ctx);
}

/* lm_FindClientNode: the node whose printer name is exactly `printer`. */
LmPrinterNode *lm_FindClientNode(const WCHAR *printer, LmPortContext *ctx) {
  for (LmPrinterNode *n = ctx->nodes; n && printer; n = n->next) {
    if (lstrcmpW(n->printerName, printer) == 0) {
      return n;
    }
  }
  return nullptr;
}

/* lm_RemoveClientNode: takes the node out of the port's list (FALSE when
 * it was not in it), tells its watcher to stop and lets go of the list's
 * reference: the node's handles, module and memory go with the last
 * reference (lm_ReleaseNode). */
BOOL lm_RemoveClientNode(LmPrinterNode *node, LmPortContext *ctx) {
  lm_Lock(ctx);
  LmPrinterNode **p = &ctx->nodes;
  while (*p && *p != node) {
    p = &(*p)->next;
  }
  if (!*p) {
    lm_Unlock(ctx);
    return FALSE;
  }
  *p = node->next;
  node->next = nullptr;
  if (ctx->currentNode == node) {
    ctx->currentNode = nullptr;
  }
  for (LmJobRecord *r = ctx->jobHead; r; r = r->next) {
    if (r->node == node) {
      r->node = nullptr;
    }
  }
  if (node->stopEvent) {
    SetEvent(node->stopEvent);
  }
  lm_Unlock(ctx);
  lm_ReleaseNode(node);
  return TRUE;
}

/* lm_ReleaseNode: one node reference less; the last one clears the port
 * status written for the node, closes its handles (the notification
 * callback, the request-manager handle), unloads the module and frees
 * it.  The node is in no list by then. */
void lm_ReleaseNode(LmPrinterNode *node) {
  if (!node || InterlockedDecrement(&node->refs) != 0) {
    return;
  }
  LmPortContext *ctx = node->port;
  if (ctx) {
    lm_SetPortStatusFor(ctx, node, nullptr);
  }
  for (HANDLE h : {node->statusHandles[0], node->statusHandles[1]}) {
    if (h) {
      CloseHandle(h);
    }
  }
  if (node->printer) {
    ClosePrinter(node->printer);
  }
  if (node->callbackRegistration && node->manager && node->fn.KillNotificationCallback) {
    reinterpret_cast<SrmStatus(WINAPI *)(ManagerHandle, HANDLE)>(node->fn.KillNotificationCallback)(
        node->manager, node->callbackRegistration);
  }
  if (node->manager && node->fn.CloseManager) {
    node->fn.CloseManager(node->manager);
  }
  node->manager = nullptr;
  if (node->stopEvent) {
    CloseHandle(node->stopEvent);
  }
  FreeNode(node);
}

/* lm_PortItemNamesThisPort: a Port item of kind 0, or one naming exactly
 * this port (case aside) with no second name. */
bool lm_PortItemNamesThisPort(LmPortContext *ctx, const PortItemRecordW &port) {
  if (port.portKind == 0) {
    return true;
  }
  const int n = lstrlenW(ctx->portName);
  if (n <= 0 || n >= int(SRM_PORT_NAME_CHARS)) {
    return false;
  }
  WCHAR named[SRM_PORT_NAME_CHARS + 1] = {};
  std::memcpy(named, port.portName, sizeof port.portName);
  return named[n] == 0 && lstrcmpiW(named, ctx->portName) == 0 && port.secondName[0] == 0;
}

/* ---- the printer watcher ---- */
namespace {

/* The watcher's registration, in the order of its events. */
const char kWatchedItems[] = "Port;PrinterName;TerminateManager;PrinterExtStatus";
constexpr DWORD kWatchedCount = 4;
const WCHAR kDelPrnPrefix[] = u"QVSVJPPWD:DEL_PRN:";
constexpr size_t kDelPrnChars = 256;     /* longest DEL_PRN event name  */
const WCHAR kStartStatus[] = u"Global\\QVSVJPSDB:START_STATUS";
const WCHAR kJobEventPrefix[] = u"Global\\PWDJOBEVENT:";
constexpr size_t kJobEventChars = 260;   /* longest PWDJOBEVENT name    */
constexpr DWORD kPrinterNameBytes = 520; /* the PrinterName read        */

/* prefix + printer, cut to `chars` characters (heap). */
WCHAR *EventName(const WCHAR *prefix, const WCHAR *printer, size_t chars) {
  const size_t p = size_t(lstrlenW(prefix)), n = size_t(lstrlenW(printer));
  auto *out = static_cast<WCHAR *>(lm_Alloc((chars + 1) * sizeof(WCHAR)));
  if (!out) {
    return nullptr;
  }
  std::memcpy(out, prefix, (p < chars ? p : chars) * sizeof(WCHAR));
  if (p < chars) {
    std::memcpy(out + p, printer, (n < chars - p ? n : chars - p) * sizeof(WCHAR));
  }
  return out;
}

/* A named event opened, or created (manual reset, not set) when missing. */
HANDLE OpenOrCreate(const WCHAR *name) {
  if (!name) {
    return nullptr;
  }
  HANDLE h = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
  return h ? h : CreateEventW(nullptr, TRUE, FALSE, name);
}

/* The DEL_PRN event of `printer` (auto-reset, created). */
HANDLE DelPrnEvent(const WCHAR *printer) {
  WCHAR *name = EventName(kDelPrnPrefix, printer, kDelPrnChars);
  HANDLE h = name ? CreateEventW(nullptr, FALSE, FALSE, name) : nullptr;
  lm_Free(name);
  return h;
}

/* The watcher's handles, in the order of its wait. */
enum Slot { kClose, kPort, kName, kTerminate, kDelPrn, kStart, kJobs, kExt, kStop, kSlots };

struct Watch {
  LmPortContext *ctx;
  LmPrinterNode *node;
  HANDLE h[kSlots];       /* the nine handles (kClose and kStop are not ours) */
  SrmRegistration reg;    /* the registration                                 */
  bool registered;
};

/* Reads the node's Port item; false when it cannot be read. */
bool ReadPort(Watch &w, PortItemRecordW *port) {
  DWORD got = 0;
  *port = PortItemRecordW{};
  return w.node->fn.GetPrinterStatusW(w.node->manager, u"Port", port, sizeof *port, &got) == SRM_OK;
}

/* Reads the node's PrinterName item into name (kPrinterNameBytes). */
bool ReadName(Watch &w, WCHAR *name) {
  DWORD got = 0;
  std::memset(name, 0, kPrinterNameBytes + sizeof(WCHAR));
  return w.node->fn.GetPrinterStatusW(w.node->manager, u"PrinterName", name, kPrinterNameBytes, &got) == SRM_OK;
}

/* Reads TerminateManager; a nonzero one sets the port's terminate mark. */
bool ReadTerminate(Watch &w, DWORD *terminate) {
  DWORD got = 0;
  *terminate = 0;
  if (w.node->fn.GetPrinterStatusA(w.node->manager, "TerminateManager", terminate, sizeof *terminate, &got) !=
      SRM_OK) {
    return false;
  }
  if (*terminate) {
    lm_SetFlags(w.ctx, kLmTerminate);
  }
  return true;
}

/* The node's stop event is set: the node has been removed. */
bool Stopped(const Watch &w) { return WaitForSingleObject(w.h[kStop], 0) == WAIT_OBJECT_0; }

/* A changed PrinterName: the node takes the new name and its DEL_PRN
 * event follows.  False when the new event cannot be had. */
bool Rename(Watch &w, const WCHAR *name) {
  WCHAR *copy = lm_DupW(name);
  HANDLE ev = copy ? DelPrnEvent(copy) : nullptr;
  if (!ev) {
    lm_Free(copy);
    return false;
  }
  lm_Lock(w.ctx);
  WCHAR *old = w.node->printerName;
  w.node->printerName = copy;
  lm_Unlock(w.ctx);
  lm_Free(old);
  CloseHandle(w.h[kDelPrn]);
  w.h[kDelPrn] = ev;
  return true;
}

/* The port's queue changed: with waiting jobs and no status thread, poll
 * the printer once and start the job watcher when it is wanted. */
void QueueChanged(Watch &w) {
  LmPortContext *ctx = w.ctx;
  if (lm_Has(ctx, kLmJobActive) || lm_Has(ctx, kLmStatusThreadStarted)) {
    return;
  }
  bool opened = false;
  HANDLE printer = lm_NodePrinter(ctx, w.node, &opened);
  DWORD need = 0, count = 0;
  bool waiting = false;
  if (printer) {
    EnumJobsW(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &need, &count);
    auto *buf = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
    if (buf && EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buf, need, &need, &count)) {
      auto *jobs = reinterpret_cast<JOB_INFO_1W *>(buf);
      for (DWORD i = 0; i < count && !waiting; ++i) {
        waiting = (jobs[i].Status & g_lm.jobStatusMask) == 0;
      }
    }
    lm_Free(buf);
    if (opened) {
      ClosePrinter(printer);
    }
  }
  if (!waiting || Stopped(w)) {
    return;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m != kLmMutexTimedOut && !Stopped(w) && !lm_Has(ctx, kLmJobActive) &&
      !lm_Has(ctx, kLmStatusThreadStarted)) {
    lm_PollDeviceId(ctx);
    if (ctx->jobWatcherWanted && !ctx->jobWatcherStarted && lm_StartJobWatcher(ctx)) {
      ctx->jobWatcherStarted = 1;
    }
  }
  lm_GivePortMutex(ctx, m);
}

/* The watcher's way out: with `kill` the registration ends; the events
 * are closed; unless the node was removed (`stopped`) the port's status
 * thread is stopped first (outside the port lock: the worker pushes on
 * its way out, under that lock) and the node removed under the lock. */
void Leave(Watch &w, bool kill, bool stopped) {
  LmPortContext *ctx = w.ctx;
  if (!stopped && !ctx->jobWatcherStarted) {
    lm_StopStatusThread(ctx, kLmStopBoundMs);
  }
  lm_Lock(ctx);
  if (w.registered && (kill || stopped) && w.node->manager && w.node->fn.KillNotificationEvent) {
    reinterpret_cast<PFN_KillNotificationEvent>(w.node->fn.KillNotificationEvent)(w.node->manager, w.reg);
  }
  for (int i = kPort; i < kStop; ++i) {
    if (w.h[i]) {
      CloseHandle(w.h[i]);
    }
  }
  if (!stopped) {
    lm_RemoveClientNode(w.node, ctx);
  }
  lm_Unlock(ctx);
  lm_ReleaseNode(w.node);
}

}  // namespace

/* lm_PrinterWatcher (thread; argument: its node, which holds a reference
 * for it): follows the node's items and the suite's events until the
 * node is to go; see the file comment.  Answers 0. */
DWORD WINAPI lm_PrinterWatcher(LPVOID arg) {
  auto *node = static_cast<LmPrinterNode *>(arg);
  Watch w{};
  w.ctx = node->port;
  w.node = node;
  LmPortContext *ctx = w.ctx;
  const auto reg = reinterpret_cast<PFN_SetNotificationEventExA>(node->fn.SetNotificationEventExA);
  if (lm_IsConnection(ctx) || !reg || !node->fn.GetPrinterStatusA || !node->fn.KillNotificationEvent ||
      !node->manager) {
    lm_ReleaseNode(node);
    return 0;
  }
  w.h[kClose] = ctx->closeEvent;
  w.h[kStop] = node->stopEvent;
  bool made = true;
  for (int i = kPort; i <= kExt && made; ++i) {
    if (i == kDelPrn) {
      w.h[i] = DelPrnEvent(node->printerName);
    } else if (i == kStart) {
      w.h[i] = OpenOrCreate(kStartStatus);
    } else if (i == kJobs) {
      WCHAR *name = EventName(kJobEventPrefix, node->printerName, kJobEventChars);
      w.h[i] = OpenOrCreate(name);
      lm_Free(name);
    } else {
      w.h[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    made = w.h[i] != nullptr;
  }
  HANDLE watched[kWatchedCount] = {w.h[kPort], w.h[kName], w.h[kTerminate], w.h[kExt]};
  if (!made || Stopped(w)) {
    Leave(w, false, true);
    return 0;
  }
  SrmRegistration r = 0;
  if (reg(node->manager, kWatchedCount, kWatchedItems, watched, &r) != SRM_OK) {
    w.registered = r != 0;
    w.reg = r;
    Leave(w, true, Stopped(w));
    return 0;
  }
  w.registered = true;
  w.reg = r;
  /* The first look: what changed before the registration. */
  PortItemRecordW port{};
  WCHAR name[kPrinterNameBytes / sizeof(WCHAR) + 1];
  DWORD terminate = 0;
  if (!ReadPort(w, &port) || Stopped(w)) {
    Leave(w, true, Stopped(w));
    return 0;
  }
  if (!lm_PortItemNamesThisPort(ctx, port)) {
    SetEvent(w.h[kPort]);
  }
  if (!ReadName(w, name) || Stopped(w)) {
    Leave(w, true, Stopped(w));
    return 0;
  }
  if (node->printerName[0] && name[0] && lstrcmpW(name, node->printerName) != 0) {
    SetEvent(w.h[kName]);
  }
  if (!ReadTerminate(w, &terminate) || Stopped(w)) {
    Leave(w, true, Stopped(w));
    return 0;
  }
  if (terminate) {
    SetEvent(w.h[kTerminate]);
  }
  for (;;) {
    const DWORD got = WaitForMultipleObjects(kSlots, w.h, FALSE, INFINITE);
    if (got >= WAIT_OBJECT_0 + kSlots) {
      Leave(w, true, Stopped(w));
      return 0;
    }
    const DWORD i = got - WAIT_OBJECT_0;
    if (i == kStop || Stopped(w)) {
      Leave(w, false, true);
      return 0;
    }
    switch (i) {
      case kClose:
        Leave(w, false, false);
        return 0;
      case kPort:
        if (!ReadPort(w, &port) || Stopped(w)) {
          Leave(w, true, Stopped(w));
          return 0;
        }
        lm_SetPortStatusFor(ctx, node, nullptr);
        if (!lm_PortItemNamesThisPort(ctx, port)) {
          Leave(w, true, false);
          return 0;
        }
        ResetEvent(w.h[kPort]);
        break;
      case kName:
        if (!ReadName(w, name) || Stopped(w)) {
          Leave(w, true, Stopped(w));
          return 0;
        }
        ResetEvent(w.h[kName]);
        if (node->printerName[0] && name[0] && lstrcmpW(name, node->printerName) != 0 && !Rename(w, name)) {
          Leave(w, true, false);
          return 0;
        }
        break;
      case kTerminate:
        lm_SetFlags(ctx, kLmTerminate);
        Leave(w, true, false);
        return 0;
      case kDelPrn:
        Leave(w, true, false);
        return 0;
      case kStart:
        /* The status database server stopped: the handle is dead.  The
         * event is left as it is (manual reset) for every other watcher;
         * the server's pulse at its next start clears it. */
        lm_Lock(ctx);
        if (node->manager && node->fn.CloseManager) {
          node->fn.CloseManager(node->manager);
        }
        node->manager = nullptr;
        lm_Unlock(ctx);
        Leave(w, true, false);
        return 0;
      case kJobs:
        QueueChanged(w);
        ResetEvent(w.h[kJobs]);
        break;
      case kExt:
        lm_ClearFlags(ctx, kLmTerminate);
        break;
      default:
        break;
    }
  }
}
