/*
 * lm_write.cpp - WritePort: the job's data on its way to the printer.
 *
 * A monitored job's first data brings the monitor's PJL header with it;
 * while the printer does not answer the job is held back (TRUE, nothing
 * written, after a pause: the spooler calls again); a job the spooler is
 * deleting is counted written without reaching the printer.  Any other
 * job is written straight through.  A reported count never exceeds the
 * bytes offered.
 */
#include <cstring>

#include "lm.h"

namespace {

constexpr char kUel[] = "\x1b%-12345X";   /* the job's own leading UEL            */
constexpr DWORD kOneByteQuietMs = 20000;   /* no poll this soon after a 1-byte send */

/* TRUE with nothing written and last error 0: the spooler calls again. */
BOOL Later(LmPortContext *ctx, LmMutexState m, DWORD pauseMs) {
  lm_GivePortMutex(ctx, m);
  if (pauseMs) {
    Sleep(pauseMs);
  }
  lm_Release(ctx);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

/* The one-byte-write tick after a header send. */
void NoteHeaderSend(LmPortContext *ctx, DWORD sent) { ctx->oneByteWriteTick = sent == 1 ? GetTickCount() : 0xFFFFFFFF; }

BOOL WriteUnmonitored(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written) {
  if (!lm_Has(ctx, kLmPortOpen) && !lm_OpenForSavedJob(ctx)) {
    DWORD e = GetLastError();
    lm_Release(ctx);
    SetLastError(e);
    return FALSE;
  }
  BOOL ok = lm_WriteRaw(ctx, data, length, written);
  DWORD e = GetLastError();
  if (lm_BudgetMode(ctx) && lm_Has(ctx, kLmJobActive)) {
    ctx->sendingMark = 1;
  }
  lm_Release(ctx);
  SetLastError(e);
  return ok;
}

}  // namespace

/* WritePort: writes the job's data (see the file comment).  NULL or
 * unknown handle, or no count argument: ERROR_INVALID_PARAMETER.  A real
 * write error of the port monitor is FALSE with its code. */
BOOL WINAPI WritePort(HANDLE h, LPBYTE data, DWORD length, LPDWORD written) {
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx || !written || (!data && length)) {
    lm_Release(ctx);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *written = 0;
  if (!lm_IsMonitored(ctx)) {
    return WriteUnmonitored(ctx, data, length, written);
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m == kLmMutexTimedOut) {
    return Later(ctx, m, 0);
  }
  ctx->jobWritten = 1;
  if (lm_Windows51() && ctx->resendPending && length < ctx->resendCount) {
    DWORD status = 0;
    if (lm_ReadSpoolerJob(ctx, &status) && (status & JOB_STATUS_DELETING)) {
      lm_SetFlags(ctx, kLmSpoolerDeleting);
    }
    ctx->resendPending = 0;
    ctx->resendByte = 0;
    ctx->resendCount = 0;
  }
  if (lm_Has(ctx, kLmNotResponding) && !lm_Has(ctx, kLmSpoolerDeleting)) {
    Sleep(4000);
    lm_PollDeviceId(ctx);
    return Later(ctx, m, 10000);
  }
  if (!lm_Has(ctx, kLmPortOpen) && !lm_OpenForSavedJob(ctx)) {
    return Later(ctx, m, 4000);
  }
  if (ctx->jobLanguage == kLmLangUnknown) {
    const DWORD bits = lm_DetectLanguage(ctx, data, length);
    if (bits) {
      lm_SetJobStatusBits(ctx, bits, 0);
    }
    lm_StoreJobName(ctx, ctx->jobName, false);
  }
  bool stageEnded = false;
  if (lm_Has(ctx, kLmHeaderPending)) {
    const bool respondedBefore = !lm_Has(ctx, kLmNotResponding);
    const bool quiet = lm_Has(ctx, kLmDataWritten) && ctx->oneByteWriteTick != 0xFFFFFFFF &&
                       GetTickCount() - ctx->oneByteWriteTick <= kOneByteQuietMs;
    if (!quiet) {
      lm_PollDeviceId(ctx);
      ctx->oneByteWriteTick = 0xFFFFFFFF;
    }
    if (!respondedBefore && !lm_Has(ctx, kLmNotResponding)) {
      return Later(ctx, m, 2000);
    }
    if (lm_Has(ctx, kLmIdentified)) {
      lm_ClearFlags(ctx, kLmCameBack);
      char header[kLmHeaderBuffer];
      DWORD n = 0, sent = 0;
      const bool build = !lm_Has(ctx, kLmDataWritten);
      if (build) {
        n = lm_BuildHeader(ctx->jobName, header);
        ctx->headerBuilt = 1;
      }
      BOOL ok = lm_Send(ctx, build ? reinterpret_cast<BYTE *>(header) : nullptr, n, &sent, false, false);
      if (!ok && sent < n && ctx->pendingCount) {
        if (build) {
          NoteHeaderSend(ctx, sent);
        }
        return Later(ctx, m, 0);
      }
      if (lm_BudgetMode(ctx) && lm_Has(ctx, kLmJobActive)) {
        ctx->sendingMark = 1;
      }
      lm_ClearFlags(ctx, kLmJobItemsCleared);
      lm_SetFlags(ctx, kLmDataWritten);
      if (build) {
        NoteHeaderSend(ctx, sent);
        if (sent < n) {
          return Later(ctx, m, 0); /* the rest of it is pending */
        }
      }
      if (ctx->pendingCount) {
        return Later(ctx, m, 0); /* the header's remainder goes first */
      }
      lm_ClearFlags(ctx, kLmHeaderPending);
      stageEnded = true;
    } else if (!lm_Has(ctx, kLmNotResponding)) {
      lm_ClearFlags(ctx, kLmHeaderPending); /* another model: no header for this job */
      stageEnded = true;
    } else {
      return Later(ctx, m, 0);
    }
    /* The header began with UEL: the job's own leading one is reported
     * written without being sent, but only where a header went out. */
    if (stageEnded && ctx->headerBuilt && length >= kLmUelBytes && std::memcmp(data, kUel, kLmUelBytes) == 0) {
      *written = kLmUelBytes;
      lm_GivePortMutex(ctx, m);
      lm_Release(ctx);
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  }
  DWORD kept = 0;
  if (lm_Has(ctx, kLmSpoolerDeleting)) {
    *written = length;
    lm_ClearFlags(ctx, kLmHeaderPending);
  } else {
    BOOL ok = lm_BudgetMode(ctx) ? lm_WriteBudgetKeepTail(ctx, data, length, written)
                                 : lm_WriteKeepTail(ctx, data, length, written);
    if (!ok) {
      kept = GetLastError();
    } else if (ctx->lastWriteShort && ctx->lastWriteError) {
      kept = ctx->lastWriteError;
    }
  }
  if (*written > length) {
    *written = length;
  }
  InterlockedExchange(&ctx->portBusy, 1);
  lm_GivePortMutex(ctx, m);
  if (ctx->lastWriteError == ERROR_TIMEOUT && (lm_IsUsb(ctx) || (lm_BudgetMode(ctx) && ctx->sendingMark))) {
    Sleep(1000);
  }
  if (lm_BudgetMode(ctx) && ctx->lastWriteShort) {
    Sleep(1000);
  }
  if (*written < length) {
    ctx->resendPending = 1;
    ctx->resendByte = data[*written];
    ctx->resendCount = length - *written;
  } else {
    ctx->resendPending = 0;
    ctx->resendByte = 0;
    ctx->resendCount = 0;
  }
  lm_Release(ctx);
  SetLastError(kept);
  return kept ? FALSE : TRUE;
}
