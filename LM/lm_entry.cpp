/*
 * lm_entry.cpp - the language monitor's entry: the DLL entry routine,
 * InitializePrintMonitor2 and its MONITOR2 table, OpenPortEx and
 * ClosePort, the port contexts and their lifetime, the port kinds, the
 * driver model lookup, the calls into the port monitor underneath, the
 * locks and the monitor's small helpers.
 *
 * Lifetime of a context: the port list holds one reference, every entry
 * point one for its call (found in the list under the monitor-wide lock;
 * a handle not in the list is answered as a NULL handle), every port
 * thread one.  ClosePort takes the context out of the list, waits a
 * bounded time for the other users to leave, and closes the port
 * underneath; when they do not leave in time the last of them closes it.
 * The last reference frees the block.  No fixed sleep stands for "the
 * others are done".
 */
#include <cstring>

#include "lm.h"

LmMonitor g_lm;

/* The supported models: one row and the end row. */
const LmModelRow g_lmModels[] = {
    {"Lumava VL620 k", 14, u"QV Lumava VL620 k", 17, uint64_t(1) << 40},
    {nullptr, 0, nullptr, 0, 0},
};

namespace {

/* A port name the monitor refuses. */
const WCHAR kRefusedPort[] = u"NExx:";
/* The document of an open for status. */
const WCHAR kStatusDoc[] = u"KJLMON Doc";
/* Where the spooler keeps its printers. */
const WCHAR kPrintersKey[] = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
/* Pause around opens and closes of a serial port (ms). */
constexpr DWORD kSerialPauseMs = 100;
/* Time-outs after an open of a USB port. */
const COMMTIMEOUTS kUsbTimeouts = {0xFFFFFFFF, 0xFFFFFFFF, 10, 0, 10000};
/* Time-outs after an open of any other port. */
const COMMTIMEOUTS kStatusTimeouts = {10, 0, 100, 0, 0};

MONITOR2 g_table = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnOpenPortEx = OpenPortEx;
  m.pfnStartDocPort = StartDocPort;
  m.pfnWritePort = WritePort;
  m.pfnReadPort = ReadPort;
  m.pfnEndDocPort = EndDocPort;
  m.pfnClosePort = ClosePort;
  m.pfnGetPrinterDataFromPort = GetPrinterDataFromPort;
  m.pfnShutdown = Shutdown;
  return m;
}();

/* ASCII letters folded, other bytes as they are. */
char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

/* Frees a context and everything it owns; the port monitor's port is
 * closed when it is still open.  The context is out of the list or
 * taken out here. */
void Destroy(LmPortContext *ctx) {
  lm_Lock(nullptr);
  for (LmPortContext **p = &g_lm.ports; *p; p = &(*p)->next) {
    if (*p == ctx) {
      *p = ctx->next;
      break;
    }
  }
  lm_Unlock(nullptr);
  if (ctx->portHandle && !ctx->closedUnder && ctx->pm.pfnClosePort) {
    ctx->pm.pfnClosePort(ctx->portHandle);
    ctx->closedUnder = 1;
  }
  if (ctx->portLock) {
    lm_Lock(ctx);
    lm_FreeStore(ctx->items);
    ctx->items = nullptr;
    lm_ResetReplyState(ctx, true);
    while (ctx->nodes) {
      lm_RemoveClientNode(ctx->nodes, ctx);
    }
    lm_FreeJobRecords(ctx);
    lm_FreeDocInfo(ctx);
    lm_FreeReplyJobs(ctx);
    lm_Unlock(ctx);
    DeleteCriticalSection(ctx->portLock);
    lm_Free(ctx->portLock);
  }
  lm_Free(ctx->printerName);
  lm_Free(ctx->pendingData);
  lm_Free(ctx->partialReply);
  if (ctx->portMutex) {
    if (ctx->portMutex->released) {
      DeleteCriticalSection(&ctx->portMutex->cs);
      CloseHandle(ctx->portMutex->released);
    }
    lm_Free(ctx->portMutex);
  }
  for (HANDLE h : {ctx->closeEvent, ctx->statusStoppedEvent, ctx->statusStopEvent, ctx->usersGone}) {
    if (h) {
      CloseHandle(h);
    }
  }
  for (HANDLE &t : ctx->threads) {
    if (t) {
      CloseHandle(t);
    }
  }
  lm_Free(ctx);
}

/* Creates the context of `port` for `printer` and appends it to the port
 * list (the monitor-wide lock is held).  NULL when memory or a kernel
 * object could not be had. */
LmPortContext *Create(const WCHAR *printer, const WCHAR *port) {
  const size_t chars = size_t(lstrlenW(port)) + 1;
  auto *ctx = static_cast<LmPortContext *>(lm_Alloc(sizeof(LmPortContext) + chars * sizeof(WCHAR)));
  if (!ctx) {
    return nullptr;
  }
  ctx->portName = reinterpret_cast<WCHAR *>(ctx + 1);
  std::memcpy(ctx->portName, port, chars * sizeof(WCHAR));
  if (printer && *printer) {
    ctx->printerName = lm_DupW(printer);
  }
  ctx->stateFlags = kLmCameBack;
  ctx->oneByteWriteTick = 0xFFFFFFFF;
  ctx->portMode = 1;
  ctx->refs = 1;
  ctx->portMutex = static_cast<LmPortMutex *>(lm_Alloc(sizeof(LmPortMutex)));
  if (ctx->portMutex) {
    ctx->portMutex->released = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (ctx->portMutex->released) {
      InitializeCriticalSection(&ctx->portMutex->cs);
    }
  }
  ctx->closeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ctx->statusStoppedEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ctx->usersGone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ctx->portLock = static_cast<CRITICAL_SECTION *>(lm_Alloc(sizeof(CRITICAL_SECTION)));
  if (ctx->portLock) {
    InitializeCriticalSection(ctx->portLock);
  }
  ctx->items = lm_CreateStore();
  if ((printer && *printer && !ctx->printerName) || !ctx->portMutex || !ctx->portMutex->released ||
      !ctx->closeEvent ||
      !ctx->statusStoppedEvent || !ctx->usersGone || !ctx->portLock || !ctx->items) {
    Destroy(ctx);
    return nullptr;
  }
  lm_ResetReplyState(ctx, true);
  lm_BindAnswers(ctx, false);
  LmPortContext **tail = &g_lm.ports;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = ctx;
  lm_ResetErrorItems(ctx, true);
  lm_ResetConfigItems(ctx, true);
  lm_ResetJobStatus(ctx);
  ctx->featureMask = 0;
  lm_LookupDriverModel(ctx);
  lm_CreateReplyJobs(ctx);
  ctx->jobLanguage = kLmLangUnknown;
  return ctx;
}

/* What a port thread runs with. */
struct ThreadStart {
  LmPortContext *ctx;        /* its port (one reference held for it) */
  LPTHREAD_START_ROUTINE fn; /* its body                              */
  void *arg;                 /* its argument (NULL: the port)         */
};

DWORD WINAPI PortThread(LPVOID arg) {
  ThreadStart s = *static_cast<ThreadStart *>(arg);
  lm_Free(arg);
  DWORD rc = s.fn(s.arg ? s.arg : s.ctx);
  lm_Release(s.ctx);
  return rc;
}

}  // namespace

/* DllMain (the monitor's entry routine): at process attach the private
 * heap and the monitor-wide lock; at detach they go.  Always TRUE. */
PLAPI BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_lm.heap = HeapCreate(0, 0x8000, 0);
    InitializeCriticalSection(&g_lm.lock);
    if (instance) {
      DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(instance));
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    DeleteCriticalSection(&g_lm.lock);
    if (g_lm.heap) {
      HeapDestroy(g_lm.heap);
    }
    g_lm.heap = nullptr;
  }
  return TRUE;
}

/* InitializePrintMonitor2: the monitor's table, with the 8-byte monitor
 * handle holding `init`'s address in *monitor.  An incomplete MONITORINIT
 * (no spooler handle, key or registry calls) or no out argument:
 * ERROR_INVALID_PARAMETER and NULL; no memory: NULL. */
PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  if (!init || !monitor || !init->hSpooler || !init->hckRegistryRoot || !init->pMonitorReg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto **handle = static_cast<void **>(lm_Alloc(8));
  if (!handle) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExW(&v)) {
    g_lm.major = v.dwMajorVersion;
    g_lm.minor = v.dwMinorVersion;
  }
  *handle = init;
  g_lm.handle = handle;
  g_lm.init = init;
  g_lm.jobStatusMask = JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_PRINTING | JOB_STATUS_PRINTED |
                       JOB_STATUS_DELETED;
  if (lm_Windows51()) {
    g_lm.jobStatusMask |= JOB_STATUS_COMPLETE;
  }
  *monitor = handle;
  return &g_table;
}

/* Shutdown: frees the monitor handle the spooler passes back. */
VOID WINAPI Shutdown(HANDLE monitor) {
  if (!monitor) {
    return;
  }
  lm_Lock(nullptr);
  if (g_lm.handle == monitor) {
    g_lm.handle = nullptr;
  }
  lm_Unlock(nullptr);
  lm_Free(monitor);
}

bool lm_Windows51() { return g_lm.major > 5 || (g_lm.major == 5 && g_lm.minor >= 1); }

/* OpenPortEx: a context for `portName` over the port monitor's port.
 * "NExx:" is refused (ERROR_INVALID_PRINT_MONITOR), a name already open
 * here in any case too (ERROR_BUSY); a failed open underneath answers the
 * port monitor's error.  Missing arguments: ERROR_INVALID_PARAMETER. */
BOOL WINAPI OpenPortEx(HANDLE, HANDLE pmPort, LPWSTR portName, LPWSTR printerName, PHANDLE out, LPMONITOR2 pm) {
  if (!portName || !out || !pm || !pm->pfnOpenPort) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lstrcmpW(portName, kRefusedPort) == 0) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  lm_Lock(nullptr);
  if (lm_FindContextByName(portName)) {
    lm_Unlock(nullptr);
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  LmPortContext *ctx = Create(printerName, portName);
  lm_Unlock(nullptr);
  if (!ctx) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  if (!pm->pfnOpenPort(pmPort, portName, &ctx->portHandle)) {
    DWORD e = GetLastError();
    ctx->portHandle = nullptr;
    Destroy(ctx);
    SetLastError(e ? e : ERROR_GEN_FAILURE);
    return FALSE;
  }
  std::memcpy(&ctx->pm, pm, pm->cbSize && pm->cbSize < sizeof(MONITOR2) ? pm->cbSize : sizeof(MONITOR2));
  ctx->portKind = lm_PortKind(portName);
  lm_SetPrinterExtStatus(ctx);
  LmPrinterStatus st{{0, lm_IsUsb(ctx) ? 2048u : 1024u, 0}};
  lm_SetPrinterStatus(ctx, st, true);
  *out = ctx;
  return TRUE;
}

/* ClosePort: ends what the port still has going and closes it.  NULL:
 * ERROR_INVALID_PARAMETER; a handle not open here: TRUE, nothing done. */
BOOL WINAPI ClosePort(HANDLE h) {
  if (!h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx) {
    return TRUE;
  }
  /* Out of the list: later calls on the handle find nothing. */
  lm_Lock(nullptr);
  const bool first = !lm_Has(ctx, kLmClosing);
  lm_SetFlags(ctx, kLmClosing);
  for (LmPortContext **p = &g_lm.ports; first && *p; p = &(*p)->next) {
    if (*p == ctx) {
      *p = ctx->next;
      ctx->next = nullptr;
      InterlockedDecrement(&ctx->refs); /* the list's reference; ours remains */
      break;
    }
  }
  lm_Unlock(nullptr);
  if (!first) {
    lm_Release(ctx);
    return TRUE;
  }
  if (ctx->jobHead) {
    if (!lm_HasOption(ctx, 1, 1) && ctx->printerName) {
      char *printer = lm_WideToAnsi(ctx->printerName);
      char *name = printer ? lm_AppendA(lm_DupA("Global\\LMCLOSE:"), printer) : nullptr;
      HANDLE ev = name ? OpenEventA(EVENT_MODIFY_STATE, FALSE, name) : nullptr;
      if (ev) {
        SetEvent(ev);
        CloseHandle(ev);
        Sleep(1000);
      }
      lm_Free(name);
      lm_Free(printer);
    }
    lm_EndJobTracking(ctx, true);
  }
  if (lm_Has(ctx, kLmStatusThreadStarted)) {
    lm_ClearFlags(ctx, kLmStatusThreadRun);
    if (ctx->statusStopEvent) {
      SetEvent(ctx->statusStopEvent);
    }
    DWORD since = 0;
    lm_TimerStart(&since);
    while (lm_Has(ctx, kLmStatusThreadStarted) && WaitForSingleObject(ctx->statusStoppedEvent, 0) != WAIT_OBJECT_0 &&
           !lm_TimerPassed(&since, kLmLoopBoundMs)) {
      Sleep(500);
    }
  }
  SetEvent(ctx->closeEvent);
  lm_Lock(ctx);
  for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
    if (n->callbackRegistration && n->fn.KillNotificationCallback && n->manager) {
      reinterpret_cast<SrmStatus(WINAPI *)(ManagerHandle, HANDLE)>(n->fn.KillNotificationCallback)(
          n->manager, n->callbackRegistration);
      n->callbackRegistration = nullptr;
    }
  }
  lm_Unlock(ctx);
  /* The other users (calls on other threads, the port's threads) leave
   * first: the port underneath is never closed under one of them. */
  if (ctx->refs > 1) {
    WaitForSingleObject(ctx->usersGone, kLmJoinBoundMs);
  }
  if (ctx->refs == 1) {
    lm_Lock(ctx);
    if (ctx->pm.pfnClosePort && !ctx->closedUnder) {
      ctx->pm.pfnClosePort(ctx->portHandle);
    }
    ctx->closedUnder = 1;
    lm_Unlock(ctx);
  }
  lm_RefreshClients(ctx);
  lm_Lock(ctx);
  DWORD ext = 0;
  if (lm_GetItemDword(ctx, "PrinterExtStatus", &ext)) {
    ext &= ~DWORD(0x7);
    if (lm_SetItem(ctx, "PrinterExtStatus", &ext, ctx->nodes != nullptr) && ctx->nodes) {
      lm_PushChanged(ctx);
      lm_UpdatePortStatus(ctx);
    }
  }
  lm_Unlock(ctx);
  lm_Release(ctx);
  return TRUE;
}

/* lm_Acquire: the context of handle `h` with one reference more, or NULL
 * when `h` is not in the port list. */
LmPortContext *lm_Acquire(HANDLE h) {
  if (!h) {
    return nullptr;
  }
  lm_Lock(nullptr);
  LmPortContext *found = nullptr;
  for (LmPortContext *c = g_lm.ports; c; c = c->next) {
    if (c == h) {
      InterlockedIncrement(&c->refs);
      found = c;
      break;
    }
  }
  lm_Unlock(nullptr);
  return found;
}

/* lm_Release: one reference less; the last one frees the context.  While
 * the port closes, the release that leaves only the closer's reference
 * tells the closer. */
void lm_Release(LmPortContext *ctx) {
  if (!ctx) {
    return;
  }
  const bool closing = lm_Has(ctx, kLmClosing);
  const LONG left = InterlockedDecrement(&ctx->refs);
  if (left == 0) {
    Destroy(ctx);
  } else if (left == 1 && closing) {
    SetEvent(ctx->usersGone);
  }
}

/* lm_StartPortThread: runs fn(arg, or ctx without one) on a thread of the
 * port (created suspended, 16384-byte stack, the given priority; its id
 * stored in *threadId before it runs) that holds a reference until it
 * ends.  FALSE when every thread slot is in use or the thread could not
 * start. */
BOOL lm_StartPortThread(LmPortContext *ctx, LPTHREAD_START_ROUTINE fn, int priority, void *arg, DWORD *threadId) {
  if (!ctx || !fn) {
    return FALSE;
  }
  lm_Lock(ctx);
  HANDLE *slot = nullptr;
  for (HANDLE &t : ctx->threads) {
    if (t && WaitForSingleObject(t, 0) == WAIT_OBJECT_0) {
      CloseHandle(t);
      t = nullptr;
    }
    if (!t && !slot) {
      slot = &t;
    }
  }
  auto *start = slot ? static_cast<ThreadStart *>(lm_Alloc(sizeof(ThreadStart))) : nullptr;
  if (!start) {
    lm_Unlock(ctx);
    return FALSE;
  }
  start->ctx = ctx;
  start->fn = fn;
  start->arg = arg;
  InterlockedIncrement(&ctx->refs);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 16384, PortThread, start, CREATE_SUSPENDED, &id);
  if (!t) {
    InterlockedDecrement(&ctx->refs);
    lm_Free(start);
    lm_Unlock(ctx);
    return FALSE;
  }
  SetThreadPriority(t, priority);
  if (threadId) {
    *threadId = id;
  }
  *slot = t;
  lm_Unlock(ctx);
  ResumeThread(t);
  return TRUE;
}

/* lm_PortKind: the kind bits of a port name (kLmKind*). */
DWORD lm_PortKind(const WCHAR *name) {
  if (!name) {
    return kLmKindAny | kLmKindOther;
  }
  const int n = lstrlenW(name);
  auto upper = [](WCHAR c) { return c >= u'a' && c <= u'z' ? WCHAR(c - 32) : c; };
  if (n >= 6 && upper(name[0]) == u'U' && upper(name[1]) == u'S' && upper(name[2]) == u'B') {
    DWORD v = 0;
    int i = 3;
    for (; i < n && name[i] >= u'0' && name[i] <= u'9' && v <= 1000; ++i) {
      v = v * 10 + DWORD(name[i] - u'0');
    }
    if (i == n && v >= 1 && v <= 128) {
      return kLmKindAny | kLmKindUsbThread | kLmKindUsb;
    }
  }
  if (n > 3 && upper(name[0]) == u'C' && upper(name[1]) == u'O' && upper(name[2]) == u'M' && name[3] >= u'1' &&
      name[3] <= u'9') {
    return kLmKindAny | kLmKindSerial;
  }
  if (n > 2 && name[0] == u'\\' && name[1] == u'\\') {
    int more = 0;
    for (int i = 2; i < n; ++i) {
      more += name[i] == u'\\';
    }
    if (more == 1) {
      return kLmKindAny | kLmKindConnection;
    }
  }
  return kLmKindAny | kLmKindOther;
}

/* lm_DriverModelMask: the feature mask of the model row whose driver is
 * the printer's "Printer Driver" (the printer's key names it with every
 * backslash as a comma); 0 when none. */
uint64_t lm_DriverModelMask(const WCHAR *printer) {
  if (!printer || !*printer) {
    return 0;
  }
  const int n = lstrlenW(printer);
  const int base = lstrlenW(kPrintersKey);
  auto *path = static_cast<WCHAR *>(lm_Alloc(size_t(base + n + 1) * sizeof(WCHAR)));
  if (!path) {
    return 0;
  }
  std::memcpy(path, kPrintersKey, size_t(base) * sizeof(WCHAR));
  for (int i = 0; i < n; ++i) {
    path[base + i] = printer[i] == u'\\' ? u',' : printer[i];
  }
  WCHAR driver[257] = {};
  DWORD cb = 512, type = 0;
  HKEY k = nullptr;
  uint64_t mask = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    if (RegQueryValueExW(k, u"Printer Driver", nullptr, &type, reinterpret_cast<BYTE *>(driver), &cb) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      for (const LmModelRow *r = g_lmModels; r->model; ++r) {
        if (lstrcmpiW(driver, r->driver) == 0) {
          mask = r->features;
          break;
        }
      }
    }
    RegCloseKey(k);
  }
  lm_Free(path);
  return mask;
}

/* lm_LookupDriverModel: the port's driver model mask from its printer. */
void lm_LookupDriverModel(LmPortContext *ctx) { ctx->driverModelMask = lm_DriverModelMask(ctx->printerName); }

/* lm_SetPrinterExtStatus: PrinterExtStatus := 1, on a USB port 7; with
 * nodes it is marked changed, pushed and the port status updated. */
void lm_SetPrinterExtStatus(LmPortContext *ctx) {
  DWORD v = lm_IsUsb(ctx) ? 7 : 1;
  lm_Lock(ctx);
  lm_SetItem(ctx, "PrinterExtStatus", &v, false);
  if (ctx->nodes) {
    if (LmItemDef *r = lm_FindItemNoAlloc("PrinterExtStatus", ctx->items, ctx)) {
      r->changed = 1;
    }
    lm_PushChanged(ctx);
    lm_UpdatePortStatus(ctx);
  }
  lm_Unlock(ctx);
}

/* lm_OpenForJob: the port monitor's StartDocPort with these arguments;
 * on a USB port the USB time-outs follow, success or not (the open's last
 * error is kept).  Success sets kLmPortOpen.  A serial port waits 100 ms
 * first. */
BOOL lm_OpenForJob(LmPortContext *ctx, const WCHAR *printer, DWORD jobId, DWORD level, void *docInfo) {
  if (!ctx->pm.pfnStartDocPort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (ctx->portKind & kLmKindSerial) {
    Sleep(kSerialPauseMs);
  }
  SetLastError(ERROR_SUCCESS);
  BOOL ok = ctx->pm.pfnStartDocPort(ctx->portHandle, const_cast<LPWSTR>(printer), jobId, level,
                                    static_cast<LPBYTE>(docInfo));
  DWORD e = ok ? ERROR_SUCCESS : GetLastError();
  if (lm_IsUsb(ctx) && ctx->pm.pfnSetPortTimeOuts) {
    COMMTIMEOUTS t = kUsbTimeouts;
    ctx->pm.pfnSetPortTimeOuts(ctx->portHandle, &t, 0);
  }
  if (ok) {
    lm_SetFlags(ctx, kLmPortOpen);
  }
  SetLastError(ok ? ERROR_SUCCESS : (e ? e : ERROR_GEN_FAILURE));
  return ok;
}

/* lm_OpenForSavedJob: the open for the job with what StartDocPort saved. */
BOOL lm_OpenForSavedJob(LmPortContext *ctx) {
  return lm_OpenForJob(ctx, ctx->printerName, ctx->jobId, ctx->docInfoLevel, ctx->docInfo);
}

/* lm_OpenForStatus: the open with job 0xFFFFFFFF, level 3 and the
 * document "KJLMON Doc"; another port than USB gets the status time-outs
 * after it. */
BOOL lm_OpenForStatus(LmPortContext *ctx) {
  DOC_INFO_3W di{const_cast<LPWSTR>(kStatusDoc), nullptr, nullptr, 0};
  BOOL ok = lm_OpenForJob(ctx, ctx->printerName, kLmSpoolerJobId, 3, &di);
  if (ok && !lm_IsUsb(ctx)) {
    lm_SetStatusTimeouts(ctx);
  }
  return ok;
}

/* lm_SetStatusTimeouts: the status time-outs, when the port monitor has
 * SetPortTimeOuts. */
void lm_SetStatusTimeouts(LmPortContext *ctx) {
  if (ctx->pm.pfnSetPortTimeOuts) {
    COMMTIMEOUTS t = kStatusTimeouts;
    ctx->pm.pfnSetPortTimeOuts(ctx->portHandle, &t, 0);
  }
}

/* lm_CloseUnder: the port monitor's EndDocPort; clears kLmPortOpen.  A
 * serial port waits 100 ms after. */
BOOL lm_CloseUnder(LmPortContext *ctx) {
  BOOL ok = ctx->pm.pfnEndDocPort ? ctx->pm.pfnEndDocPort(ctx->portHandle) : FALSE;
  lm_ClearFlags(ctx, kLmPortOpen);
  if (ctx->portKind & kLmKindSerial) {
    Sleep(kSerialPauseMs);
  }
  return ok;
}

/* lm_Lock / lm_Unlock: the port's lock (re-entrant), or with NULL the
 * monitor-wide one. */
void lm_Lock(LmPortContext *ctx) {
  if (ctx) {
    EnterCriticalSection(ctx->portLock);
    ++ctx->portLockDepth;
  } else {
    EnterCriticalSection(&g_lm.lock);
    ++g_lm.lockDepth;
  }
}

void lm_Unlock(LmPortContext *ctx) {
  if (ctx) {
    --ctx->portLockDepth;
    LeaveCriticalSection(ctx->portLock);
  } else {
    --g_lm.lockDepth;
    LeaveCriticalSection(&g_lm.lock);
  }
}

/* lm_TakePortMutex: waits up to `ms` for the port mutex (the holder may
 * take it again); a connection port takes none (kLmMutexNone). */
LmMutexState lm_TakePortMutex(LmPortContext *ctx, DWORD ms) {
  if (lm_IsConnection(ctx)) {
    return kLmMutexNone;
  }
  LmPortMutex *m = ctx->portMutex;
  const DWORD me = GetCurrentThreadId();
  EnterCriticalSection(&m->cs);
  if (!m->owner || m->owner == me) {
    m->owner = me;
    ++m->count;
    LeaveCriticalSection(&m->cs);
    return kLmMutexHeld;
  }
  ++m->waiters;
  LeaveCriticalSection(&m->cs);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    const ULONGLONG gone = GetTickCount64() - start;
    const DWORD left = ms == INFINITE ? INFINITE : (gone >= ms ? 0 : DWORD(ms - gone));
    const DWORD w = WaitForSingleObject(m->released, left);
    EnterCriticalSection(&m->cs);
    if (!m->owner) {
      m->owner = me;
      m->count = 1;
      --m->waiters;
      LeaveCriticalSection(&m->cs);
      return kLmMutexHeld;
    }
    if (w != WAIT_OBJECT_0) {
      --m->waiters;
      LeaveCriticalSection(&m->cs);
      return kLmMutexTimedOut;
    }
    LeaveCriticalSection(&m->cs);
  }
}

void lm_GivePortMutex(LmPortContext *ctx, LmMutexState st) {
  if (st != kLmMutexHeld) {
    return;
  }
  LmPortMutex *m = ctx->portMutex;
  EnterCriticalSection(&m->cs);
  if (m->owner == GetCurrentThreadId() && --m->count == 0) {
    m->owner = 0;
    if (m->waiters) {
      SetEvent(m->released);
    }
  }
  LeaveCriticalSection(&m->cs);
}

/* ---- helpers (all memory from the private heap, zero-filled) ---- */

void *lm_Alloc(size_t n) { return g_lm.heap ? HeapAlloc(g_lm.heap, HEAP_ZERO_MEMORY, n ? n : 1) : nullptr; }

/* lm_Grow: `p` resized to n bytes (new bytes zero); NULL on failure, `p`
 * then left as it was. */
void *lm_Grow(void *p, size_t n) {
  if (!p) {
    return lm_Alloc(n);
  }
  return g_lm.heap ? HeapReAlloc(g_lm.heap, HEAP_ZERO_MEMORY, p, n ? n : 1) : nullptr;
}

void lm_Free(void *p) {
  if (p && g_lm.heap) {
    HeapFree(g_lm.heap, 0, p);
  }
}

char *lm_DupA(const char *s) {
  if (!s) {
    return nullptr;
  }
  size_t n = std::strlen(s) + 1;
  auto *d = static_cast<char *>(lm_Alloc(n));
  if (d) {
    std::memcpy(d, s, n);
  }
  return d;
}

WCHAR *lm_DupW(const WCHAR *s) {
  if (!s) {
    return nullptr;
  }
  size_t n = size_t(lstrlenW(s)) + 1;
  auto *d = static_cast<WCHAR *>(lm_Alloc(n * sizeof(WCHAR)));
  if (d) {
    std::memcpy(d, s, n * sizeof(WCHAR));
  }
  return d;
}

/* lm_AppendA: heapText with `more` appended (a new block; heapText is
 * freed).  NULL when either is NULL or memory ran out. */
char *lm_AppendA(char *heapText, const char *more) {
  if (!heapText || !more) {
    lm_Free(heapText);
    return nullptr;
  }
  size_t a = std::strlen(heapText), b = std::strlen(more);
  auto *d = static_cast<char *>(lm_Alloc(a + b + 1));
  if (d) {
    std::memcpy(d, heapText, a);
    std::memcpy(d + a, more, b + 1);
  }
  lm_Free(heapText);
  return d;
}

/* lm_WideToAnsi: `s` in the ANSI code page; NULL for NULL or no memory. */
char *lm_WideToAnsi(const WCHAR *s) {
  if (!s) {
    return nullptr;
  }
  int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
  auto *d = n > 0 ? static_cast<char *>(lm_Alloc(size_t(n))) : nullptr;
  if (d) {
    WideCharToMultiByte(CP_ACP, 0, s, -1, d, n, nullptr, nullptr);
  }
  return d;
}

/* lm_WideToAnsiCut: `s` in the ANSI code page into out, at most maxBytes
 * bytes and never half of a double-byte character; the rest of out up to
 * maxBytes + 1 is zero. */
void lm_WideToAnsiCut(const WCHAR *s, char *out, size_t maxBytes) {
  std::memset(out, 0, maxBytes + 1);
  char *all = lm_WideToAnsi(s);
  if (!all) {
    return;
  }
  size_t n = 0;
  for (size_t i = 0; all[i];) {
    const size_t len = IsDBCSLeadByte(BYTE(all[i])) && all[i + 1] ? 2 : 1;
    if (n + len > maxBytes) {
      break;
    }
    std::memcpy(out + n, all + i, len);
    n += len;
    i += len;
  }
  lm_Free(all);
}

/* lm_Utf8ToWide: `s` from UTF-8; NULL for NULL or no memory. */
WCHAR *lm_Utf8ToWide(const char *s) {
  if (!s) {
    return nullptr;
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  auto *d = n > 0 ? static_cast<WCHAR *>(lm_Alloc(size_t(n) * sizeof(WCHAR))) : nullptr;
  if (d) {
    MultiByteToWideChar(CP_UTF8, 0, s, -1, d, n);
  }
  return d;
}

const char *lm_FindChar(const char *s, char c) {
  for (; s && *s; ++s) {
    if (*s == c) {
      return s;
    }
  }
  return nullptr;
}

bool lm_BytesEqual(const void *a, const void *b, size_t n) { return std::memcmp(a, b, n) == 0; }

/* lm_FindContextByName: the open context of a port name in any case (the
 * monitor-wide lock is held by the caller). */
LmPortContext *lm_FindContextByName(const WCHAR *portName) {
  for (LmPortContext *c = g_lm.ports; c; c = c->next) {
    if (lstrcmpiW(c->portName, portName) == 0) {
      return c;
    }
  }
  return nullptr;
}

bool lm_MaskAny(uint64_t a, uint64_t b) { return (a & b) != 0; }
bool lm_MaskEqual(uint64_t a, uint64_t b) { return a == b; }

/* lm_TimerStart / lm_TimerPassed: a millisecond timer on the tick count;
 * a started timer is never 0.  Not started: not passed; passed when the
 * limit has gone by or the tick count went below the start. */
void lm_TimerStart(DWORD *timer) {
  DWORD t = GetTickCount();
  *timer = t ? t : 1;
}

bool lm_TimerPassed(const DWORD *timer, DWORD limitMs) {
  if (!*timer) {
    return false;
  }
  DWORD now = GetTickCount();
  return now < *timer || now - *timer >= limitMs;
}

void lm_SetFlags(LmPortContext *ctx, LONG bits) { InterlockedOr(&ctx->stateFlags, bits); }
void lm_ClearFlags(LmPortContext *ctx, LONG bits) { InterlockedAnd(&ctx->stateFlags, ~bits); }

/* lm_CaseEqualA: n bytes equal with ASCII letters folded. */
bool lm_CaseEqualA(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) {
      return false;
    }
  }
  return true;
}
