/*
 * lm_job.cpp - print job start and end: StartDocPort and EndDocPort, the
 * port's job queue (LmJobRecord), the job items (SendingJobInfo,
 * JobStatus, PrinterQueue, PrintingJobInfo2), MyPortMode,
 * "PrintingPriority", the spooler job checks and the end of the job
 * tracking.
 *
 * On a USB port whose printer is the supported model a job is monitored:
 * it gets a job record, its header goes out with the first data
 * (lm_write.cpp) and its trailer at EndDocPort.  Every other job passes
 * through and is reported finished by EndDocPort itself.  Every wait loop
 * on the spooler's job thread is bounded (kLmLoopBoundMs); after the bound
 * the path goes on as when the awaited thing had happened or not.
 */
#include <cstring>

#include "lm.h"

namespace {

/* Where MyPortMode is kept (one value for every printer). */
const WCHAR kSuitePrinters[] = u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers";
constexpr DWORD kPrinterReadyMs = 30000; /* bound of the wait for a node's printer handle */

/* The job record being sent (the tail), or NULL. */
LmJobRecord *Current(LmPortContext *ctx) { return ctx->jobTail; }

void AppendRecord(LmPortContext *ctx, DWORD jobId, LmPrinterNode *node) {
  auto *r = static_cast<LmJobRecord *>(lm_Alloc(sizeof(LmJobRecord)));
  if (!r) {
    return;
  }
  r->jobId = jobId;
  r->node = node;
  if (ctx->jobTail) {
    ctx->jobTail->next = r;
  } else {
    ctx->jobHead = r;
  }
  ctx->jobTail = r;
}

/* Takes the head record out of the queue (not reported). */
LmJobRecord *PopHead(LmPortContext *ctx) {
  LmJobRecord *r = ctx->jobHead;
  if (r) {
    ctx->jobHead = r->next;
    if (!ctx->jobHead) {
      ctx->jobTail = nullptr;
    }
    r->next = nullptr;
  }
  return r;
}

/* Reports a record's job finished through its node's printer. */
void ReportRecord(LmJobRecord *r) {
  if (r->node && r->node->printer) {
    lm_SetJob(r->node->printer, r->jobId, 0, nullptr, r);
  }
}

/* Copies a DOC_INFO of level 1 or 2 (strings included); NULL for other
 * levels, no info or no memory. */
void *CopyDocInfo(DWORD level, const BYTE *info) {
  if (!info || (level != 1 && level != 2)) {
    return nullptr;
  }
  auto *d = static_cast<DOC_INFO_2W *>(lm_Alloc(sizeof(DOC_INFO_2W)));
  if (!d) {
    return nullptr;
  }
  const auto *s = reinterpret_cast<const DOC_INFO_1W *>(info);
  d->pDocName = lm_DupW(s->pDocName);
  d->pOutputFile = lm_DupW(s->pOutputFile);
  d->pDatatype = lm_DupW(s->pDatatype);
  if (level == 2) {
    const auto *s2 = reinterpret_cast<const DOC_INFO_2W *>(info);
    d->dwMode = s2->dwMode;
    d->JobId = s2->JobId;
  }
  return d;
}

/* Replaces the stored printer name when `printer` differs. */
void TakePrinterName(LmPortContext *ctx, const WCHAR *printer) {
  if (!printer || !*printer || (ctx->printerName && lstrcmpW(ctx->printerName, printer) == 0)) {
    return;
  }
  lm_Lock(ctx);
  if (WCHAR *copy = lm_DupW(printer)) {
    lm_Free(ctx->printerName);
    ctx->printerName = copy;
  }
  lm_Unlock(ctx);
}

/* SendingJobInfo: emptied names, flagged cleared, the job id given;
 * pushed. */
void ClearSendingJobInfo(LmPortContext *ctx, DWORD jobId) {
  lm_Lock(ctx);
  if (LmItemDef *r = lm_FindItem("SendingJobInfo", ctx->items, ctx, true)) {
    SpoolerQueueEntryA e{};
    e.jobId = jobId;
    lm_SetItemValue(r, &e);
    r->flags = (r->flags & ~kLmItemKeep) | kLmItemEnd;
    r->changed = 1;
    lm_PushChanged(ctx);
  }
  lm_Unlock(ctx);
}

/* SendingJobInfo from the spooler's job: document, user, job id; flagged
 * present and pushed.  A job the spooler cannot tell sets kLmNoJobInfo
 * and leaves the names empty. */
void FillSendingJobInfo(LmPortContext *ctx, LmPrinterNode *node) {
  if (node && node->printerReady) {
    WaitForSingleObject(node->printerReady, kPrinterReadyMs);
  }
  bool opened = false;
  HANDLE printer = lm_NodePrinter(ctx, node, &opened);
  SpoolerQueueEntryA e{};
  e.jobId = ctx->jobId;
  DWORD need = 0;
  BYTE *buf = nullptr;
  bool read = false;
  if (printer) {
    GetJobW(printer, ctx->jobId, 1, nullptr, 0, &need);
    buf = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
    read = buf && GetJobW(printer, ctx->jobId, 1, buf, need, &need);
  }
  if (read) {
    const auto *j = reinterpret_cast<const JOB_INFO_1W *>(buf);
    lm_WideToAnsiCut(j->pDocument, e.document, sizeof e.document - 1);
    lm_WideToAnsiCut(j->pUserName, e.user, sizeof e.user - 1);
  } else {
    lm_SetFlags(ctx, kLmNoJobInfo);
  }
  lm_Free(buf);
  if (opened) {
    ClosePrinter(printer);
  }
  lm_Lock(ctx);
  if (LmItemDef *r = lm_FindItem("SendingJobInfo", ctx->items, ctx, true)) {
    lm_SetItemValue(r, &e);
    r->flags = (r->flags | kLmItemKeep) & ~kLmItemEnd;
    r->changed = 1;
    lm_PushChanged(ctx);
  }
  lm_Unlock(ctx);
}

/* PrinterStatus word 2 bit 0x8 (a monitored job is being sent). */
void SetSendingBit(LmPortContext *ctx, bool on) {
  lm_Lock(ctx);
  LmPrinterStatus st{};
  lm_GetPrinterStatus(ctx, &st);
  DWORD w = on ? (st.word[2] | 0x8) : (st.word[2] & ~DWORD(0x8));
  if (w != st.word[2]) {
    st.word[2] = w;
    lm_SetPrinterStatus(ctx, st, false);
    if (LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)) {
      r->changed = 1;
    }
    lm_PushChanged(ctx);
  }
  lm_Unlock(ctx);
}

void SetPrinterQueueZero(LmPortContext *ctx, bool pause) {
  DWORD zero = 0;
  lm_Lock(ctx);
  if (LmItemDef *r = lm_FindItem("PrinterQueue", ctx->items, ctx, true)) {
    lm_SetItemValue(r, &zero);
    r->changed = 1;
    if (pause) {
      Sleep(200);
    }
    lm_PushChanged(ctx);
  }
  lm_Unlock(ctx);
}

/* "PrintingPriority" of the monitor's own key: when present the calling
 * thread's priority is remembered and set to it. */
void ApplyPrintingPriority(LmPortContext *ctx) {
  PMONITORINIT init = g_lm.init;
  if (!init || !init->pMonitorReg || !init->pMonitorReg->fpOpenKey || !init->pMonitorReg->fpQueryValue) {
    return;
  }
  HANDLE key = nullptr;
  if (init->pMonitorReg->fpOpenKey(init->hckRegistryRoot, u"", KEY_READ, &key, init->hSpooler) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0, value = 0, cb = sizeof value;
  if (init->pMonitorReg->fpQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<BYTE *>(&value), &cb,
                                      init->hSpooler) == ERROR_SUCCESS &&
      type == REG_DWORD && cb == sizeof value) {
    ctx->priorityThread = GetCurrentThreadId();
    ctx->savedPriority = GetThreadPriority(GetCurrentThread());
    SetThreadPriority(GetCurrentThread(), int(LONG(value)));
  }
  if (init->pMonitorReg->fpCloseKey) {
    init->pMonitorReg->fpCloseKey(key, init->hSpooler);
  }
}

/* The priority StartDocPort changed goes back, when the job ends on the
 * thread whose priority it was (the spooler's job thread). */
void RestorePrintingPriority(LmPortContext *ctx) {
  if (ctx->priorityThread && ctx->priorityThread == GetCurrentThreadId()) {
    SetThreadPriority(GetCurrentThread(), ctx->savedPriority);
  }
  ctx->priorityThread = 0;
}

/* The per-job state StartDocPort clears for a monitored job. */
void ClearJobState(LmPortContext *ctx) {
  lm_ClearFlags(ctx, kLmJobItemsCleared);
  ctx->tailHeld = 0;
  std::memset(ctx->tail, 0, sizeof ctx->tail);
  ctx->jobLanguage = kLmLangUnknown;
  std::memset(ctx->jobIdCopy, 0, sizeof ctx->jobIdCopy);
  ctx->languageLineSeen = 0;
  ctx->jobStartsWithUel = 0;
  ctx->postScriptJob = 0;
  ctx->endOfJobSent = 0;
  ctx->jobWritten = 0;
  ctx->resendPending = 0;
  ctx->resendByte = 0;
  ctx->resendCount = 0;
  ctx->jobCompleteCounter = 0;
  ctx->postScriptTrailer = 0;
  ctx->deviceIdSkipped = 0;
  ctx->endOfJobSeen = 0;
  ctx->headerBuilt = 0;
}

/* Waits for the port mutex the way job start does: on a USB port until
 * it is obtained, elsewhere once. */
LmMutexState TakeForJob(LmPortContext *ctx) {
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  while (m == kLmMutexTimedOut && lm_IsUsb(ctx)) {
    m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  }
  return m;
}

/* The unmonitored end: the port closed underneath (or opened and closed
 * once), the job reported finished. */
void EndUnmonitored(LmPortContext *ctx) {
  bool openFailed = false;
  if (lm_Has(ctx, kLmPortOpen)) {
    lm_CloseUnder(ctx);
  } else if (lm_OpenForSavedJob(ctx)) {
    lm_CloseUnder(ctx);
  } else {
    openFailed = true;
  }
  lm_ClearFlags(ctx, kLmJobActive);
  if (lm_BudgetMode(ctx)) {
    ctx->sendingMark = 0;
    InterlockedAnd(&ctx->portMode, ~LONG(0x2));
  }
  HANDLE printer = nullptr;
  if (ctx->printerName && OpenPrinterW(ctx->printerName, &printer, nullptr)) {
    lm_SetJob(printer, ctx->jobId, 0, nullptr, nullptr);
    if (openFailed) {
      lm_SetJob(printer, ctx->jobId, 0, nullptr, nullptr);
    }
    ClosePrinter(printer);
  }
  lm_FreeDocInfo(ctx);
  RestorePrintingPriority(ctx);
  InterlockedExchange(&ctx->portBusy, 0);
}

/* The monitored end (the port's job was framed). */
void EndMonitored(LmPortContext *ctx) {
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  lm_ClearFlags(ctx, kLmNoJobInfo);
  if (!lm_Has(ctx, kLmPortOpen)) {
    lm_OpenForStatus(ctx);
  }
  DWORD status = 0;
  if (lm_ReadSpoolerJob(ctx, &status) && (status & JOB_STATUS_DELETING)) {
    lm_SetJobStatusBits(ctx, kLmJobCancel, 0);
    BYTE one = 1;
    DWORD got = 0;
    lm_ControlCode(ctx, kLmParSetInformation, reinterpret_cast<LPWSTR>(&one), 1, nullptr, 0, &got);
    Sleep(1000);
    lm_SetFlags(ctx, kLmCancelling | kLmCancelCode);
    ctx->endOfJobSeen = 0;
    DWORD since = 0;
    lm_TimerStart(&since);
    while (!ctx->endOfJobSeen && !lm_Has(ctx, kLmNotResponding) && lm_Has(ctx, kLmStatusThreadRun) &&
           !lm_TimerPassed(&since, kLmLoopBoundMs)) {
      lm_GivePortMutex(ctx, m);
      Sleep(4000);
      m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
    }
  } else {
    const bool printerEnds = ctx->nodes && lm_IsUsb(ctx) && !lm_IsConnection(ctx) &&
                             lm_Has(ctx, kLmStatusThreadStarted) && ctx->jobWritten &&
                             lm_Has(ctx, kLmDataWritten) && lm_Has(ctx, kLmIdentified);
    if (!printerEnds) {
      ctx->jobCompleteCounter += 1;
    }
  }
  if (!ctx->endOfJobSent) {
    if (lm_BudgetMode(ctx)) {
      ctx->sendingMark = 0;
      lm_PollDeviceId(ctx);
      ctx->sendingMark = 1;
    }
    const bool wrote = lm_Has(ctx, kLmDataWritten) && !lm_Has(ctx, kLmNotResponding);
    if (!lm_Has(ctx, kLmCancelling) && (wrote || ctx->jobLanguage != kLmLangUnknown)) {
      if (!ctx->jobIdCopy[0]) {
        lm_GenerateJobName(ctx->jobIdCopy);
      }
      char trailer[kLmHeaderBuffer];
      DWORD n = lm_BuildTrailer(ctx->jobIdCopy, true, false, trailer);
      lm_StoreJobName(ctx, ctx->jobIdCopy, true);
      lm_Send(ctx, reinterpret_cast<BYTE *>(trailer), n, nullptr, true, false);
    }
  }
  if (lm_Has(ctx, kLmPortOpen)) {
    lm_PollDeviceId(ctx);
    DWORD since = 0;
    lm_TimerStart(&since);
    while (ctx->receiveBufferKnown && ctx->freeBlocks == 0 && !lm_Has(ctx, kLmNotResponding) &&
           !lm_TimerPassed(&since, kLmLoopBoundMs)) {
      lm_GivePortMutex(ctx, m);
      Sleep(3000);
      m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
      lm_PollDeviceId(ctx);
    }
    lm_CloseUnder(ctx);
  }
  lm_FreeDocInfo(ctx);
  if (!lm_Has(ctx, kLmJobItemsCleared)) {
    ClearSendingJobInfo(ctx, ctx->jobId);
  }
  lm_SetJobStatusBits(ctx, 0, kLmJobEndClear);
  if (!lm_Has(ctx, kLmDataWritten) || !ctx->jobWritten) {
    SetPrinterQueueZero(ctx, false);
  }
  if (!ctx->jobWritten) {
    lm_Lock(ctx);
    while (LmJobRecord *r = PopHead(ctx)) {
      if (!ctx->jobHead) {
        ctx->jobCompleteCounter += 255; /* the current record */
      } else {
        ReportRecord(r);
        r->flags &= ~kLmRecReported;
        ReportRecord(r);
      }
      lm_Free(r);
    }
    lm_Unlock(ctx);
    SetSendingBit(ctx, false);
  }
  if (lm_Has(ctx, kLmJobItemsCleared) || !lm_Has(ctx, kLmDataWritten)) {
    if (!lm_Has(ctx, kLmJobItemsCleared)) {
      lm_EndJobTracking(ctx, false);
    }
    SetSendingBit(ctx, false);
    lm_ClearFlags(ctx, kLmJobItemsCleared);
    lm_SetFlags(ctx, kLmCameBack);
  }
  if (!lm_Has(ctx, kLmDataWritten)) {
    lm_Lock(ctx);
    lm_Free(PopHead(ctx));
    lm_FreeJobRecords(ctx);
    lm_Unlock(ctx);
  }
  lm_TimerStart(&ctx->lastJobEnd);
  lm_ClearFlags(ctx, kLmJobActive);
  if (lm_CountWaitingJobs(ctx) == 0) {
    ctx->sendingMark = 0;
  }
  lm_GivePortMutex(ctx, m);
  InterlockedExchange(&ctx->portBusy, 0);
  if (!lm_Has(ctx, kLmStatusThreadStarted)) {
    lm_FlushPending(ctx, kLmLoopBoundMs);
  }
  if (ctx->jobCompleteCounter) {
    bool opened = false;
    HANDLE printer = lm_NodePrinter(ctx, ctx->currentNode, &opened);
    if (printer) {
      lm_SetJob(printer, ctx->jobId, 0, nullptr, nullptr);
      if (ctx->jobCompleteCounter >= 255) {
        lm_SetJob(printer, ctx->jobId, 0, nullptr, nullptr);
      }
      if (opened) {
        ClosePrinter(printer);
      }
    }
    lm_Lock(ctx);
    if (LmJobRecord *r = Current(ctx); r && r->jobId == ctx->jobId) {
      r->flags |= kLmRecReported;
    }
    lm_Unlock(ctx);
  }
  lm_ClearFlags(ctx, kLmCancelling | kLmCancelCode);
  InterlockedAnd(&ctx->portMode, ~LONG(0x2));
  lm_TimerStart(&ctx->lastJobEnd);
  ctx->endOfJobSent = 1;
  ctx->completionHold = 1; /* the printer's first idle report after this end only clears it */
  RestorePrintingPriority(ctx);
}

}  // namespace

/* lm_IsMonitored: the job is framed: a USB port, the printer the supported
 * model (its last device ID named it, or it named it before and answers
 * nothing now: such a printer is waited for, not sent an unframed job),
 * and a request-manager binding where the printer's options ask for one. */
bool lm_IsMonitored(LmPortContext *ctx) {
  const bool supported = lm_Has(ctx, kLmIdentified) || (lm_Has(ctx, kLmNotResponding) && ctx->modelMatched);
  if (!lm_IsUsb(ctx) || !supported) {
    return false;
  }
  return !(lm_HasOption(ctx, 1, 1) && !lm_NodeBound(ctx->currentNode));
}

/* StartDocPort: a job begins on the port.  NULL or unknown handle:
 * ERROR_INVALID_PARAMETER; a job or an exchange already open: ERROR_BUSY;
 * a port other than USB that the port monitor cannot open: its error. */
BOOL WINAPI StartDocPort(HANDLE h, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE docInfo) {
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lm_EndAbandonedExchange(ctx);
  if (ctx->portBusy) {
    lm_Release(ctx);
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (level != 1 && docInfo && !reinterpret_cast<const DOC_INFO_1W *>(docInfo)->pDocName) {
    lm_SetFlags(ctx, kLmRenameOnly);
    TakePrinterName(ctx, printer);
    lm_Release(ctx);
    return TRUE;
  }
  lm_ClearFlags(ctx, kLmTerminate);
  LmMutexState m = TakeForJob(ctx);
  const LONG wasBusy = InterlockedExchange(&ctx->portBusy, 1);
  TakePrinterName(ctx, printer);
  if (lm_Has(ctx, kLmJobActive) || wasBusy) {
    lm_GivePortMutex(ctx, m);
    InterlockedExchange(&ctx->portBusy, wasBusy);
    lm_Release(ctx);
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  lm_SetFlags(ctx, kLmJobActive);
  lm_ReadPortMode(ctx);
  if (lm_Has(ctx, kLmPortOpen)) {
    lm_CloseUnder(ctx); /* the open for status */
  }
  if (ctx->jobWatcherStarted) {
    lm_GivePortMutex(ctx, m);
    lm_ClearFlags(ctx, kLmStatusThreadRun);
    if (ctx->statusStopEvent) {
      SetEvent(ctx->statusStopEvent);
    }
    WaitForSingleObject(ctx->statusStoppedEvent, 4000);
    m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  }
  if (lm_OpenForJob(ctx, printer, jobId, level, docInfo)) {
    if (!lm_IsUsb(ctx)) {
      lm_SetStatusTimeouts(ctx);
    }
  } else if (!lm_IsUsb(ctx)) {
    DWORD e = GetLastError();
    lm_ClearFlags(ctx, kLmJobActive);
    lm_GivePortMutex(ctx, m);
    InterlockedExchange(&ctx->portBusy, 0);
    lm_Release(ctx);
    SetLastError(e);
    return FALSE;
  }
  lm_ClearFlags(ctx, kLmDataWritten | kLmCancelCode | kLmSpoolerDeleting | kLmCancelling);
  ctx->jobId = jobId;
  lm_FreeDocInfo(ctx);
  ctx->docInfoLevel = level;
  ctx->docInfo = CopyDocInfo(level, docInfo);
  if (!lm_IsUsb(ctx)) {
    lm_GivePortMutex(ctx, m);
    lm_Release(ctx);
    return TRUE;
  }
  ctx->pollResultAtStart = lm_PollDeviceId(ctx);
  lm_Lock(ctx);
  LmPrinterNode *node = ctx->printerName ? lm_FindClientNode(ctx->printerName, ctx) : nullptr;
  if (!node && ctx->printerName) {
    node = lm_CreateClientNode(ctx->printerName, ctx, true);
  }
  ctx->currentNode = node;
  if (!lm_IsMonitored(ctx)) {
    lm_Unlock(ctx);
    if (ctx->printerName) {
      char *p = lm_WideToAnsi(ctx->printerName);
      char *name = p ? lm_AppendA(lm_DupA("Global\\LMCLOSE:"), p) : nullptr;
      if (HANDLE ev = name ? OpenEventA(EVENT_MODIFY_STATE, FALSE, name) : nullptr) {
        SetEvent(ev);
        CloseHandle(ev);
      }
      lm_Free(name);
      lm_Free(p);
    }
    lm_GivePortMutex(ctx, m);
    lm_Release(ctx);
    return TRUE;
  }
  if (node) {
    lm_SetFlags(ctx, kLmHeaderPending);
  }
  const bool noneListed = ctx->jobHead == nullptr;
  if (noneListed) {
    lm_DrainInput(ctx, false);
  }
  if (node) {
    lm_AskPolling(ctx, kLmAskJob);
  }
  if (noneListed && lm_Has(ctx, kLmHeaderPending)) {
    SetSendingBit(ctx, true);
  }
  if (node && ((lm_NodeBound(node) && (ctx->portKind & (kLmKindSerial | kLmKindUsb))) || lm_IsUsb(ctx))) {
    AppendRecord(ctx, jobId, node);
  }
  lm_GenerateJobName(ctx->jobName);
  FillSendingJobInfo(ctx, node);
  lm_SetJobStatusBits(ctx, kLmJobStarted, 0);
  ApplyPrintingPriority(ctx);
  lm_Unlock(ctx);
  lm_GivePortMutex(ctx, m);
  ClearJobState(ctx);
  lm_Release(ctx);
  return TRUE;
}

/* EndDocPort: the job's end.  NULL or unknown handle:
 * ERROR_INVALID_PARAMETER; otherwise TRUE. */
BOOL WINAPI EndDocPort(HANDLE h) {
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (lm_Has(ctx, kLmRenameOnly)) {
    lm_ClearFlags(ctx, kLmRenameOnly);
    lm_Release(ctx);
    return TRUE;
  }
  if (lm_IsMonitored(ctx)) {
    EndMonitored(ctx);
  } else {
    EndUnmonitored(ctx);
  }
  lm_Release(ctx);
  return TRUE;
}

/* lm_EndJobTracking: ends the port's job tracking (the per-port lock is
 * taken here).  With cancel the job being sent is deleted in the spooler
 * (TRUE then).  Records before the current one are reported finished; the
 * current one is dropped when no job is active or its items were cleared. */
BOOL lm_EndJobTracking(LmPortContext *ctx, bool cancel) {
  lm_Lock(ctx);
  BOOL result = FALSE;
  bool clearedSji = false;
  LmJobRecord *cur = Current(ctx);
  if (lm_Has(ctx, kLmJobActive) && lm_Has(ctx, kLmDataWritten) && cur) {
    if (cancel) {
      lm_SetFlags(ctx, kLmSpoolerDeleting | kLmJobItemsCleared);
      if (cur->node && cur->node->printer) {
        SetJobW(cur->node->printer, cur->jobId, 0, nullptr, JOB_CONTROL_DELETE);
        lm_SetJobStatusBits(ctx, kLmJobCancel, 0);
        result = TRUE;
      }
    }
    if (ctx->currentNode) {
      ClearSendingJobInfo(ctx, ctx->jobId);
      clearedSji = true;
    }
  }
  lm_FreeReplyJobs(ctx);
  if (LmItemDef *r = lm_FindItemNoAlloc("PrintingJobInfo2", ctx->items, ctx); r && r->value) {
    PrintingJobInfo2A v{};
    v.record.job.jobId = ctx->jobHead ? ctx->jobHead->jobId : 0;
    v.record.progress = 0;
    lm_SetItemValue(r, &v);
    r->flags = (r->flags & ~kLmItemKeep) | kLmItemEnd;
    r->changed = 1;
    lm_PushChanged(ctx);
    lm_UpdatePortStatus(ctx);
    lm_SetFlags(ctx, kLmJobItemsCleared);
  }
  SetPrinterQueueZero(ctx, true);
  while (ctx->jobHead && ctx->jobHead != ctx->jobTail) {
    LmJobRecord *r = PopHead(ctx);
    ReportRecord(r);
    lm_Free(r);
    lm_SetFlags(ctx, kLmJobItemsCleared);
  }
  if (ctx->jobHead && (!lm_Has(ctx, kLmJobActive) || clearedSji)) {
    LmJobRecord *r = PopHead(ctx);
    if (lm_Has(ctx, kLmJobActive)) {
      ctx->jobCompleteCounter += 1;
    } else {
      ReportRecord(r);
    }
    lm_Free(r);
  }
  if (!ctx->jobHead) {
    SetSendingBit(ctx, false);
  }
  if (lm_BudgetMode(ctx)) {
    ctx->sendingMark = 0;
  }
  lm_Unlock(ctx);
  return result;
}

/* lm_FinishHeadJob: the head record leaves the queue, the spooler told
 * that its job's last page is out (once); false when the queue is empty.
 * The caller holds the port lock. */
bool lm_FinishHeadJob(LmPortContext *ctx) {
  LmJobRecord *r = PopHead(ctx);
  if (!r) {
    return false;
  }
  ReportRecord(r);
  lm_Free(r);
  return true;
}

/* lm_JobQueueEmptied: the job flow hears that the queue is empty: unless
 * a job is being sent, PrinterStatus word 2 bit 0x8 goes (marked; the
 * running push or the next one sends it). */
void lm_JobQueueEmptied(LmPortContext *ctx) {
  if (lm_Has(ctx, kLmJobActive)) {
    return;
  }
  lm_Lock(ctx);
  LmPrinterStatus st{};
  if (lm_GetPrinterStatus(ctx, &st) && (st.word[2] & 0x8)) {
    st.word[2] &= ~DWORD(0x8);
    lm_SetPrinterStatus(ctx, st, false);
    if (LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)) {
      r->changed = 1;
    }
  }
  lm_Unlock(ctx);
}

/* lm_SetJobStatusBits: JobStatus through the request manager: read with
 * the current node's GetPrinterStatusA, bits set and cleared, stored and
 * pushed when it differs.  Without a bound current node nothing changes. */
void lm_SetJobStatusBits(LmPortContext *ctx, DWORD set, DWORD clear) {
  LmPrinterNode *n = ctx->currentNode;
  if (!lm_NodeBound(n) || !n->fn.GetPrinterStatusA) {
    return;
  }
  DWORD cur = 0, got = 0;
  if (n->fn.GetPrinterStatusA(n->manager, "JobStatus", &cur, sizeof cur, &got) != SRM_OK) {
    return;
  }
  const DWORD v = (cur | set) & ~clear;
  if (v != cur && lm_SetItem(ctx, "JobStatus", &v, true)) {
    lm_Lock(ctx);
    lm_PushChanged(ctx);
    lm_Unlock(ctx);
  }
}

/* lm_SetJob: tells the spooler the job's last page is out
 * (JOB_CONTROL_LAST_PAGE_EJECTED); a record already reported is not
 * reported again, one of the job is marked reported. */
BOOL lm_SetJob(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job, LmJobRecord *rec) {
  if (rec && (rec->flags & kLmRecReported)) {
    return TRUE;
  }
  BOOL ok = SetJobW(printer, jobId, level, job, JOB_CONTROL_LAST_PAGE_EJECTED);
  if (rec && rec->jobId == jobId) {
    rec->flags |= kLmRecReported;
  }
  return ok;
}

/* lm_NodePrinter: the node's printer handle, or the port's printer opened
 * now (*opened: the caller closes it).  NULL when neither. */
HANDLE lm_NodePrinter(LmPortContext *ctx, LmPrinterNode *node, bool *opened) {
  *opened = false;
  if (node && node->printer) {
    return node->printer;
  }
  HANDLE h = nullptr;
  const WCHAR *name = node ? node->printerName : ctx->printerName;
  if (name && OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) {
    if (node) {
      node->printer = h;
    } else {
      *opened = true;
    }
    return h;
  }
  return nullptr;
}

/* lm_ReadSpoolerJob: the current job's status from the spooler; when the
 * size query answers nothing the printer is opened again (its handle kept
 * in the node).  False when the job cannot be read. */
bool lm_ReadSpoolerJob(LmPortContext *ctx, DWORD *status) {
  bool opened = false;
  HANDLE printer = lm_NodePrinter(ctx, ctx->currentNode, &opened);
  if (!printer) {
    return false;
  }
  DWORD need = 0;
  GetJobW(printer, ctx->jobId, 1, nullptr, 0, &need);
  if (!need && ctx->currentNode && !opened) {
    HANDLE again = nullptr;
    if (ctx->currentNode->printerName && OpenPrinterW(ctx->currentNode->printerName, &again, nullptr)) {
      ClosePrinter(ctx->currentNode->printer);
      ctx->currentNode->printer = again;
      printer = again;
      GetJobW(printer, ctx->jobId, 1, nullptr, 0, &need);
    }
  }
  BYTE *buf = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
  bool ok = buf && GetJobW(printer, ctx->jobId, 1, buf, need, &need);
  if (ok) {
    *status = reinterpret_cast<const JOB_INFO_1W *>(buf)->Status;
  }
  lm_Free(buf);
  if (opened) {
    ClosePrinter(printer);
  }
  return ok;
}

/* lm_CountWaitingJobs: the printer's jobs with none of the job-status
 * mask's bits (EnumJobs level 1, up to 3 rounds of size query and read). */
DWORD lm_CountWaitingJobs(LmPortContext *ctx) {
  bool opened = false;
  HANDLE printer = lm_NodePrinter(ctx, ctx->currentNode, &opened);
  if (!printer) {
    return 0;
  }
  DWORD waiting = 0;
  for (int round = 0; round < 3; ++round) {
    DWORD need = 0, count = 0;
    EnumJobsW(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &need, &count);
    if (!need) {
      break;
    }
    BYTE *buf = static_cast<BYTE *>(lm_Alloc(need));
    if (!buf) {
      break;
    }
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buf, need, &need, &count)) {
      const auto *j = reinterpret_cast<const JOB_INFO_1W *>(buf);
      for (DWORD i = 0; i < count; ++i) {
        waiting += (j[i].Status & g_lm.jobStatusMask) == 0;
      }
      lm_Free(buf);
      break;
    }
    lm_Free(buf);
  }
  if (opened) {
    ClosePrinter(printer);
  }
  return waiting;
}

/* lm_PauseCheck: JobStatus bit 0x2 follows the spooler's pause of the
 * current job while a job is active. */
void lm_PauseCheck(LmPortContext *ctx) {
  DWORD status = 0;
  const bool paused = lm_Has(ctx, kLmJobActive) && lm_ReadSpoolerJob(ctx, &status) && (status & JOB_STATUS_PAUSED);
  lm_SetJobStatusBits(ctx, paused ? kLmJobPaused : 0, paused ? 0 : kLmJobPaused);
}

/* lm_JobExists: the spooler still has the current job. */
bool lm_JobExists(LmPortContext *ctx) {
  DWORD status = 0;
  return lm_ReadSpoolerJob(ctx, &status);
}

/* lm_ReadPortMode: MyPortMode; a nonzero value is taken, a missing or 0
 * value keeps the mode, and a mode of 0 becomes 1. */
void lm_ReadPortMode(LmPortContext *ctx) {
  HKEY k = nullptr;
  DWORD v = 0, type = 0, cb = sizeof v;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSuitePrinters, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    if (RegQueryValueExW(k, u"MyPortMode", nullptr, &type, reinterpret_cast<BYTE *>(&v), &cb) == ERROR_SUCCESS &&
        type == REG_DWORD && v) {
      ctx->portMode = LONG(v);
    }
    RegCloseKey(k);
  }
  if (!ctx->portMode) {
    ctx->portMode = 1;
  }
}

/* lm_StoreJobName: the name into the newest record's first (or second)
 * name. */
void lm_StoreJobName(LmPortContext *ctx, const char *name, bool second) {
  lm_Lock(ctx);
  if (LmJobRecord *r = ctx->jobTail) {
    char *to = second ? r->secondName : r->firstName;
    std::memset(to, 0, kLmNameChars);
    for (DWORD i = 0; name && name[i] && i < kLmNameChars - 1; ++i) {
      to[i] = name[i];
    }
  }
  lm_Unlock(ctx);
}

/* lm_FindJobByName: the first record whose first (or second) name is
 * exactly `name`. */
LmJobRecord *lm_FindJobByName(LmPortContext *ctx, const char *name, bool first) {
  for (LmJobRecord *r = ctx->jobHead; r && name; r = r->next) {
    if (std::strcmp(first ? r->firstName : r->secondName, name) == 0) {
      return r;
    }
  }
  return nullptr;
}

/* lm_FreeJobRecords: the queue emptied without reporting. */
void lm_FreeJobRecords(LmPortContext *ctx) {
  while (LmJobRecord *r = PopHead(ctx)) {
    lm_Free(r);
  }
}

/* lm_FreeDocInfo: the saved document info goes. */
void lm_FreeDocInfo(LmPortContext *ctx) {
  if (auto *d = static_cast<DOC_INFO_2W *>(ctx->docInfo)) {
    lm_Free(d->pDocName);
    lm_Free(d->pOutputFile);
    lm_Free(d->pDatatype);
    lm_Free(d);
  }
  ctx->docInfo = nullptr;
}
