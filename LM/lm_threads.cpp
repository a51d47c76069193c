/*
 * lm_threads.cpp - the port's two status threads and the immediate
 * refresh.
 *
 * The status worker polls the printer every few seconds while status
 * clients exist and somebody wants its status (polling asked for, a job
 * active, the printer awaited); the job watcher polls while spooler jobs
 * wait for the port.  Only USB and serial ports run them, one at a time:
 * flags 0x2 (is to run) and 0x4 (exists), the status-thread stop event
 * (the wake event, auto-reset) that shortens their waits and tells them
 * to look at the flags, and the stopped event each signals at its end.
 * "Refresh:" asks the printer at once for the named items.  An ask for
 * polling ("Wake Up", a job) that finds a status thread still there
 * starts none; a worker that saw polling idle and is cleaning up sees
 * the ask afterwards and starts over instead of ending.
 *
 * The port mutex serialises the threads, the relay and the refresh; the
 * per-port lock guards the items inside the routines called here.
 */
#include <cstring>

#include "lm.h"

namespace {

/* The port's state bits lm_ResetPortState clears: 0, 4, 5, 7, 9, 13 to
 * 21, 23 to 25 and 27. */
constexpr LONG kResetBits = 0x1 | 0x10 | 0x20 | 0x80 | 0x200 | 0x003FE000 | 0x03800000 | 0x08000000;
/* PrinterExtStatus bit: a status thread runs. */
constexpr DWORD kExtThreadRuns = 0x10;
/* Refresh bits of the status query's requests. */
constexpr DWORD kRefreshStatus = 0x8, kRefreshServiceTag = 0x10, kRefreshLang = 0x20;
constexpr DWORD kRefreshPoll = 0x1, kRefreshState = 0x2, kRefreshConfig = 0x4;
constexpr DWORD kRefreshReads = 5; /* reads of a refresh's answer */
const char kUel[] = "\x1b%-12345X";
const char kStopSequence[] = "\x1b%-12345X@PJL USTATUSOFF\r\n\x1b%-12345X";

/* PrinterExtStatus bit 0x10 set or cleared, marked, pushed. */
void ThreadRunsBit(LmPortContext *ctx, bool on) {
  lm_Lock(ctx);
  DWORD v = 0;
  lm_GetItemDword(ctx, "PrinterExtStatus", &v);
  v = on ? (v | kExtThreadRuns) : (v & ~kExtThreadRuns);
  lm_SetItem(ctx, "PrinterExtStatus", &v, true);
  lm_PushChanged(ctx);
  lm_UpdatePortStatus(ctx);
  lm_Unlock(ctx);
}

/* Starts `fn` as the port's status thread (see the file comment). */
BOOL StartStatusThread(LmPortContext *ctx, LPTHREAD_START_ROUTINE fn) {
  if (!(ctx->portKind & (kLmKindSerial | kLmKindUsb)) || g_lm.statusThreadsOff) {
    return FALSE;
  }
  lm_SetFlags(ctx, kLmStatusThreadRun | kLmStatusThreadStarted);
  if (!ctx->statusStopEvent) {
    ctx->statusStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  } else {
    ResetEvent(ctx->statusStopEvent);
  }
  ResetEvent(ctx->statusStoppedEvent);
  const int priority = lm_BudgetMode(ctx) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_LOWEST;
  if (!ctx->statusStopEvent || !lm_StartPortThread(ctx, fn, priority)) {
    lm_ClearFlags(ctx, kLmStatusThreadRun | kLmStatusThreadStarted);
    SetEvent(ctx->statusStoppedEvent);
    return FALSE;
  }
  return TRUE;
}

/* A status thread's start: the clients in line, PrinterExtStatus says it
 * runs. */
void ThreadBegins(LmPortContext *ctx) {
  lm_RefreshClients(ctx);
  ThreadRunsBit(ctx, true);
}

/* A status thread's end (the port mutex held). */
void ThreadEnded(LmPortContext *ctx) {
  lm_ClearFlags(ctx, kLmStatusThreadRun | kLmStatusThreadStarted);
  SetEvent(ctx->statusStoppedEvent);
}

/* The wake event is set (consumed). */
bool Woken(LmPortContext *ctx) { return WaitForSingleObject(ctx->statusStopEvent, 0) == WAIT_OBJECT_0; }

/* Some client's printer has a job with none of the job-status mask's
 * bits (the nodes are held, the spooler asked outside the port lock). */
bool JobsWaiting(LmPortContext *ctx) {
  LmPrinterNode *held[kLmMaxPortThreads] = {};
  DWORD count = 0;
  lm_Lock(ctx);
  for (LmPrinterNode *n = ctx->nodes; n && count < kLmMaxPortThreads; n = n->next) {
    InterlockedIncrement(&n->refs);
    held[count++] = n;
  }
  lm_Unlock(ctx);
  bool waiting = false;
  for (DWORD i = 0; i < count; ++i) {
    bool opened = false;
    HANDLE printer = waiting ? nullptr : lm_NodePrinter(ctx, held[i], &opened);
    DWORD need = 0, jobs = 0;
    if (printer) {
      EnumJobsW(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &need, &jobs);
      auto *buf = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
      if (buf && EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buf, need, &need, &jobs)) {
        const auto *j = reinterpret_cast<const JOB_INFO_1W *>(buf);
        for (DWORD k = 0; k < jobs && !waiting; ++k) {
          waiting = (j[k].Status & g_lm.jobStatusMask) == 0;
        }
      }
      lm_Free(buf);
      if (opened) {
        ClosePrinter(printer);
      }
    }
    lm_ReleaseNode(held[i]);
  }
  return waiting;
}

/* The PrinterStatus check of the relay and the refresh: -19 without a
 * value, -37 when the printer does not answer, -80 for a client of
 * another model, -38 while a job is sent; else 0. */
LONG StatusCheck(LmPortContext *ctx, const LmPrinterNode *node) {
  LmPrinterStatus st{};
  if (!lm_GetPrinterStatus(ctx, &st)) {
    return -19;
  }
  if (st.word[1] & 0x100) {
    return -37;
  }
  if (!lm_MaskAny(node->modelMask, ctx->featureMask)) {
    return -80;
  }
  if (st.word[2] & 0x8) {
    return -38;
  }
  return 0;
}

}  // namespace

/* lm_PrinterCheck: one device-ID poll now, then the PrinterStatus check
 * (StatusCheck's answers).  The caller holds the port mutex. */
LONG lm_PrinterCheck(LmPortContext *ctx, const LmPrinterNode *node) {
  lm_PollDeviceId(ctx);
  return StatusCheck(ctx, node);
}

/* lm_StartStatusWorker / lm_StartJobWatcher: TRUE when the thread was
 * started (serial and USB ports only). */
BOOL lm_StartStatusWorker(LmPortContext *ctx) { return ctx ? StartStatusThread(ctx, lm_StatusWorker) : FALSE; }
BOOL lm_StartJobWatcher(LmPortContext *ctx) { return ctx ? StartStatusThread(ctx, lm_JobWatcher) : FALSE; }

void lm_AskPolling(LmPortContext *ctx, LONG ask) {
  lm_Lock(ctx);
  if (ask & kLmAskWakeUp) {
    ctx->pollingOn = 1;
  }
  if (ask & kLmAskJob) {
    ctx->statusWorkWanted = 1;
  }
  ctx->pollingAsks |= ask;
  const bool start = !lm_Has(ctx, kLmStatusThreadStarted);
  lm_Unlock(ctx);
  if (start) {
    lm_StartStatusWorker(ctx);
  }
}

/* lm_StopStatusThread: tells the port's status thread to end and waits
 * for it at most boundMs; true when none runs any more.  The caller holds
 * neither the port mutex nor the per-port lock. */
bool lm_StopStatusThread(LmPortContext *ctx, DWORD boundMs) {
  if (!lm_Has(ctx, kLmStatusThreadStarted)) {
    return true;
  }
  lm_ClearFlags(ctx, kLmStatusThreadRun);
  if (ctx->statusStopEvent) {
    SetEvent(ctx->statusStopEvent);
  }
  return WaitForSingleObject(ctx->statusStoppedEvent, boundMs) == WAIT_OBJECT_0 ||
         !lm_Has(ctx, kLmStatusThreadStarted);
}

/* lm_PollingIdle: 1 when nothing keeps the status worker alive (see the
 * file comment); a suspend request makes it idle unless a job is sent,
 * which withdraws the request. */
int lm_PollingIdle(LmPortContext *ctx) {
  if (ctx->suspendRequest) {
    if (lm_Has(ctx, kLmJobActive)) {
      ctx->suspendRequest = 0;
      ctx->ustatusOffMark = 0;
      return 0;
    }
    if (ctx->jobHead && lm_IsUsb(ctx)) {
      ctx->ustatusOffMark = 1;
    }
    ctx->pollingOn = 0;
    ctx->statusWorkWanted = 0;
    ctx->waitingReady = 0;
    return 1;
  }
  if (ctx->waitingReady) {
    LmPrinterStatus st{};
    lm_GetPrinterStatus(ctx, &st);
    if (!(st.word[2] & 0x50) || lm_TimerPassed(&ctx->waitingReadyTick, kLmReadyWaitMs)) {
      ctx->waitingReady = 0;
    }
  }
  return ctx->pollingOn || ctx->statusWorkWanted || ctx->waitingReady ? 0 : 1;
}

/* lm_SendUstatusOff: the stop sequence to a printer that answers, whose
 * device ID was seen and that is not busy with a job or an error (word 2
 * bits 0x1000 and 0x200); 1 when it went. */
int lm_SendUstatusOff(LmPortContext *ctx) {
  LmPrinterStatus st{};
  lm_GetPrinterStatus(ctx, &st);
  if ((st.word[1] & 0x100) || !lm_Has(ctx, kLmIdentified) || (st.word[2] & (0x1000 | 0x200))) {
    return 0;
  }
  bool took = false;
  if (!lm_TakePort(ctx, &took)) {
    return 0;
  }
  DWORD written = 0;
  lm_WriteRaw(ctx, reinterpret_cast<const BYTE *>(kStopSequence), DWORD(sizeof kStopSequence - 1), &written);
  lm_GivePort(ctx, took);
  lm_DropPending(ctx);
  return 1;
}

/* lm_StopPolling: the clean-up when polling ends. */
void lm_StopPolling(LmPortContext *ctx) {
  if (ctx->suspendRequest && ctx->jobHead) {
    lm_CompleteAllJobs(ctx);
  }
  if (ctx->ustatusOffMark && !lm_Has(ctx, kLmClosing)) {
    lm_SendUstatusOff(ctx);
  }
  ctx->ustatusOffMark = 0;
  lm_RefreshClients(ctx);
  ThreadRunsBit(ctx, false);
  ctx->suspendRequest = 0;
  ctx->pollingOn = 0;
  ctx->statusWorkWanted = 0;
  ctx->waitingReady = 0;
}

/* lm_ResetPortState: the port's status state back to its start.  A port
 * busy without an active job (an exchange nobody ended) is free again. */
void lm_ResetPortState(LmPortContext *ctx) {
  const bool jobActive = lm_Has(ctx, kLmJobActive);
  lm_Lock(ctx);
  lm_ClearFlags(ctx, kResetBits);
  ctx->passCount = 0;
  lm_ResetErrorItems(ctx, true);
  lm_ResetConfigItems(ctx, true);
  ctx->lastWriteError = 0;
  ctx->lastWriteShort = 0;
  ctx->resendPending = 0;
  ctx->resendCount = 0;
  lm_DropPending(ctx);
  lm_ResetReplyState(ctx, true);
  lm_FreeJobRecords(ctx);
  lm_FreeReplyJobs(ctx);
  lm_CreateReplyJobs(ctx);
  if (!ctx->onDemandQuery) {
    for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
      lm_SetPortStatusFor(ctx, n, nullptr);
    }
  }
  ctx->exchangeOpen = 0;
  if (!jobActive) {
    InterlockedExchange(&ctx->portBusy, 0);
  }
  lm_Unlock(ctx);
}

/* lm_PollStep: one poll: the device ID (unless a one-byte write came less
 * than 20 s ago), a pending remainder of a job written out, the printer's
 * replies read and parsed while jobs are queued or sent.  Answers 1. */
int lm_PollStep(LmPortContext *ctx) {
  ctx->takenByPoll = 0;
  bool took = false, t = false;
  const DWORD tick = ctx->oneByteWriteTick;
  const bool quiet = tick != 0xFFFFFFFF && GetTickCount() - tick < kLmOneByteQuietMs;
  if (!quiet) {
    ctx->oneByteWriteTick = 0xFFFFFFFF;
    lm_TakePort(ctx, &took);
    ctx->takenByPoll = took;
    lm_PollDeviceId(ctx);
    ctx->deviceIdPolled = 1;
  }
  if (ctx->pendingCount && !lm_Has(ctx, kLmJobActive) && !lm_Has(ctx, kLmCancelling) && lm_IsUsb(ctx)) {
    if (!took && lm_TakePort(ctx, &t)) {
      took = t;
    }
    if (lm_Has(ctx, kLmPortOpen)) {
      lm_Send(ctx, nullptr, 0, nullptr, false, false);
    }
  }
  if (ctx->jobHead || lm_Has(ctx, kLmJobActive)) {
    if (!took && lm_TakePort(ctx, &t)) {
      took = t;
    }
    lm_ReadAndParse(ctx, true);
    if (ctx->freeBlocks > 0) {
      --ctx->freeBlocks;
    }
  }
  lm_GivePort(ctx, took);
  return 1;
}

namespace {

/* Whether the status worker polls on: it is to run and polling is not
 * idle.  The asks for polling made until now count as seen (both under
 * the port lock, as lm_AskPolling makes them). */
bool PollsOn(LmPortContext *ctx) {
  lm_Lock(ctx);
  ctx->pollingAsks = 0;
  const bool on = lm_Has(ctx, kLmStatusThreadRun) && !lm_PollingIdle(ctx);
  lm_Unlock(ctx);
  return on;
}

/* One life of the status worker, from its start to the clean-up when
 * polling ends.  Answers true when polling was asked for again after the
 * worker saw it idle (the ask found the worker still there, so started
 * none, and the clean-up took it back): the worker then starts over. */
bool WorkerRound(LmPortContext *ctx) {
  ctx->passCount = 0;
  ThreadBegins(ctx);
  LmMutexState m = kLmMutexTimedOut;
  bool held = false;
  while (PollsOn(ctx)) {
    if (ctx->passCount == 0) {
      lm_RefreshClients(ctx);
    }
    ctx->passCount = (ctx->passCount + 1) % 3;
    if (!ctx->nodes || !lm_Has(ctx, kLmStatusThreadRun)) {
      m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
      if (m != kLmMutexTimedOut) {
        if (lm_PollingIdle(ctx) || !ctx->nodes || !lm_Has(ctx, kLmStatusThreadRun)) {
          held = true;
          break;
        }
        lm_GivePortMutex(ctx, m);
      }
    }
    if (Woken(ctx)) {
      continue;
    }
    m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
    if (m == kLmMutexTimedOut) {
      continue;
    }
    lm_OpenMissingHandles(ctx);
    /* Whether jobs kept the worker busy until now: their end asks the
     * printer to stop its unsolicited status (below). */
    const bool hadJobs = ctx->statusWorkWanted != 0;
    if (lm_Has(ctx, kLmJobActive)) {
      lm_PauseCheck(ctx);
    } else if (!ctx->jobHead) {
      ctx->statusWorkWanted = 0;
      ctx->sendingMark = 0;
    }
    if (lm_PollingIdle(ctx) && !hadJobs) {
      lm_GivePortMutex(ctx, m);
      continue;
    }
    if (ctx->nodes || ctx->jobHead) {
      lm_PollStep(ctx);
    }
    if (lm_Has(ctx, kLmNotResponding) && lm_Has(ctx, kLmJobActive) && !lm_JobExists(ctx)) {
      lm_EndJobTracking(ctx, false);
    }
    if (!lm_Has(ctx, kLmJobActive) && !ctx->jobHead && hadJobs) {
      if (lm_IsUsb(ctx)) {
        ctx->ustatusOffMark = 1;
      }
      ctx->statusWorkWanted = 0;
    }
    const DWORD released = GetTickCount();
    lm_GivePortMutex(ctx, m);
    if (ctx->nodes && !lm_PollingIdle(ctx)) {
      DWORD wait = kLmIdlePassMs;
      if (lm_Has(ctx, kLmJobActive)) {
        const DWORD took = GetTickCount() - released;
        wait = took > kLmJobPassMs ? 0 : kLmJobPassMs - took;
      } else if (ctx->jobHead) {
        wait = kLmJobPassMs;
      }
      WaitForSingleObject(ctx->statusStopEvent, wait);
    }
  }
  if (!held) {
    m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  }
  lm_StopPolling(ctx);
  if (!ctx->nodes && lm_Has(ctx, kLmStatusThreadRun)) {
    lm_Lock(ctx);
    lm_ResetErrorItems(ctx, true);
    lm_ResetConfigItems(ctx, true);
    lm_Unlock(ctx);
  }
  lm_ResetPortState(ctx);
  lm_Lock(ctx);
  const LONG asks = ctx->pollingAsks;
  const bool again = asks && lm_Has(ctx, kLmStatusThreadRun) && !lm_Has(ctx, kLmClosing);
  if (again) {
    if (asks & kLmAskWakeUp) {
      ctx->pollingOn = 1;
    }
    if (asks & kLmAskJob) {
      ctx->statusWorkWanted = 1;
    }
  } else {
    ThreadEnded(ctx);
  }
  lm_Unlock(ctx);
  lm_GivePortMutex(ctx, m);
  return again;
}

}  // namespace

/* lm_StatusWorker (thread; argument: the port): polls while clients
 * exist and polling is not idle; see the file comment.  Answers 0. */
DWORD WINAPI lm_StatusWorker(LPVOID arg) {
  auto *ctx = static_cast<LmPortContext *>(arg);
  while (WorkerRound(ctx)) {
  }
  return 0;
}

/* lm_JobWatcher (thread; argument: the port): polls every 3 s while
 * spooler jobs wait for the port.  Answers 0xFFFFFFFF. */
DWORD WINAPI lm_JobWatcher(LPVOID arg) {
  auto *ctx = static_cast<LmPortContext *>(arg);
  ctx->suspendSeen = 0;
  ThreadBegins(ctx);
  for (;;) {
    WaitForSingleObject(ctx->statusStopEvent, kLmJobPassMs);
    if (ctx->suspendRequest) {
      if (lm_Has(ctx, kLmJobActive)) {
        ctx->suspendRequest = 0;
        ctx->ustatusOffMark = 0;
        break;
      }
      ctx->suspendSeen = 1;
    }
    if (!lm_Has(ctx, kLmStatusThreadRun) || lm_Has(ctx, kLmJobActive) || !JobsWaiting(ctx)) {
      break;
    }
    if (Woken(ctx)) {
      continue;
    }
    LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
    if (m == kLmMutexTimedOut) {
      continue;
    }
    if (!lm_Has(ctx, kLmStatusThreadRun) || lm_Has(ctx, kLmJobActive)) {
      lm_GivePortMutex(ctx, m);
      break;
    }
    lm_OpenMissingHandles(ctx);
    lm_PollDeviceId(ctx);
    lm_GivePortMutex(ctx, m);
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  ctx->jobWatcherStarted = 0;
  lm_RefreshClients(ctx);
  ThreadRunsBit(ctx, false);
  ThreadEnded(ctx);
  lm_GivePortMutex(ctx, m);
  return 0xFFFFFFFF;
}

/* lm_RefreshBits: the OR of the refresh bits of the ";"-separated items
 * visible for the client; while a sent job awaits completion PrinterQueue
 * and PrintingJobInfo2 are marked for the state query first. */
DWORD lm_RefreshBits(const char *items, const LmPrinterNode *node, LmPortContext *ctx) {
  if (!items) {
    return 0;
  }
  lm_Lock(ctx);
  if (lm_JobAwaitsCompletion(ctx)) {
    for (const char *name : {"PrinterQueue", "PrintingJobInfo2"}) {
      if (LmItemDef *r = lm_FindItemNoAlloc(name, ctx->items, ctx)) {
        r->refreshBits |= kRefreshState;
      }
    }
  }
  DWORD bits = 0;
  for (const char *at = items; *at;) {
    const char *end = lm_FindChar(at, ';');
    const size_t n = end ? size_t(end - at) : std::strlen(at);
    char name[SRM_ITEM_NAME_CHARS + 2] = {};
    if (n > 0 && n <= SRM_ITEM_NAME_CHARS) {
      std::memcpy(name, at, n);
      if (LmItemDef *r = lm_FindItemForClient(name, ctx->items, node, ctx)) {
        bits |= r->refreshBits;
      }
    }
    at += n + (end ? 1 : 0);
  }
  lm_Unlock(ctx);
  return bits;
}

/* lm_Refresh: "Refresh:" for `printer`: the items of its RefreshStatus
 * asked of the printer now.  0, -19 (no such client, nothing to do, or
 * the worker, a job or an exchange provides it), -37, -38 or -80. */
LONG lm_Refresh(const WCHAR *printer, LmPortContext *ctx) {
  ctx->onDemandQuery = 0;
  if (!printer || !ctx->items) {
    return -19;
  }
  lm_RefreshClients(ctx);
  lm_OpenMissingHandles(ctx);
  if (!lm_IsUsb(ctx)) {
    return -19;
  }
  LmPrinterNode *node = lm_RelayClient(printer, ctx);
  if (!node) {
    return -19;
  }
  LONG result = -19;
  DWORD size = 0;
  auto *items = static_cast<char *>(lm_ReadBlock(node, "RefreshStatus", &size));
  const DWORD bits = items ? lm_RefreshBits(items, node, ctx) : 0;
  lm_Free(items);
  auto busy = [&] { return ctx->jobHead || lm_Has(ctx, kLmJobActive) || ctx->exchangeOpen; };
  const bool workerProvides = (bits & (kRefreshPoll | kRefreshState)) && !(bits & kRefreshConfig) &&
                              lm_Has(ctx, kLmStatusThreadStarted);
  if (!bits || workerProvides || busy()) {
    lm_ReleaseNode(node);
    return -19;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m == kLmMutexTimedOut) {
    lm_ReleaseNode(node);
    return -38;
  }
  if (busy()) {
    lm_GivePortMutex(ctx, m);
    lm_ReleaseNode(node);
    return -19;
  }
  lm_PollDeviceId(ctx);
  result = 0;
  if (bits & (kRefreshLang | kRefreshStatus | kRefreshServiceTag)) {
    result = StatusCheck(ctx, node);
    bool took = false;
    if (result == 0 && !lm_TakePort(ctx, &took)) {
      result = -19;
    } else if (result == 0) {
      lm_DrainInput(ctx, false);
      char query[128] = {};
      std::strcpy(query, kUel);
      if (bits & kRefreshLang) {
        std::strcat(query, "@PJL DINQUIRE LANG\r\n");
      }
      if (bits & kRefreshStatus) {
        std::strcat(query, "@PJL INFO STATUS\r\n");
      }
      if (bits & kRefreshServiceTag) {
        std::strcat(query, "@PJL INFO SERVICETAG\r\n");
      }
      std::strcat(query, kUel);
      ctx->onDemandQuery = 1;
      const DWORD n = DWORD(std::strlen(query));
      DWORD written = 0;
      if (lm_WriteRaw(ctx, reinterpret_cast<const BYTE *>(query), n, &written) && written == n) {
        for (DWORD i = 0; i < kRefreshReads; ++i) {
          if (i) {
            Sleep(kLmQueryPauseMs);
          }
          lm_ReadAndParse(ctx, true);
        }
      } else {
        result = -38;
      }
    }
    lm_GivePort(ctx, took);
  } else if (bits & kRefreshState) {
    LmPrinterStatus st{};
    lm_GetPrinterStatus(ctx, &st);
    result = (st.word[1] & 0x100) ? -37 : 0;
  }
  if (!lm_Has(ctx, kLmStatusThreadStarted)) {
    if (bits & kRefreshPoll) {
      ctx->onDemandQuery = 1;
    }
    lm_ResetPortState(ctx);
  }
  lm_GivePortMutex(ctx, m);
  lm_ReleaseNode(node);
  return result;
}
