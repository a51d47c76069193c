/*
 * lm_data.cpp - GetPrinterDataFromPort, the monitor's second door.
 *
 * With a nonzero control code it is a device request on the port: the
 * cancel and reset codes (7 and 0x160008) end a PostScript job with its
 * trailer and end the job tracking with cancellation without calling the
 * port monitor; the device-ID code is answered without asking the printer
 * while data moves in receive-budget mode; every other code goes to the
 * port monitor.  Control code 0, the command channel, is not served yet
 * (ERROR_INVALID_PARAMETER).
 */
#include <cstring>

#include "lm.h"

/* ControlCode: a nonzero control code, with the port mutex state of
 * the caller in *m (released and taken again by the cancel's resend
 * loop).  The port monitor's answer, or FALSE where the monitor answers
 * itself. */
static BOOL ControlCode(LmPortContext *ctx, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                        DWORD outSize, LPDWORD needed, LmMutexState *m) {
  if (!ctx->pm.pfnGetPrinterDataFromPort) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const bool cancel = control == kLmSoftReset || control == kLmParSetInformation;
  if (cancel) {
    if (lm_Has(ctx, kLmJobActive) && !lm_Has(ctx, kLmNoJobInfo)) {
      lm_SetJobStatusBits(ctx, kLmJobCancel, 0);
    }
    lm_SetFlags(ctx, kLmCancelCode);
  }
  if (!lm_Has(ctx, kLmPortOpen) && !lm_OpenForStatus(ctx)) {
    return FALSE;
  }
  if (control == kLmSoftReset && lm_IsUsb(ctx)) {
    /* The printer stopped taking the job: what was sent last goes again
     * while the printer answers, for at most kLmLoopBoundMs. */
    DWORD since = 0;
    lm_TimerStart(&since);
    while (ctx->lastWriteError && ctx->lastWriteError != ERROR_CANCELLED && !lm_Has(ctx, kLmNotResponding)) {
      if (lm_TimerPassed(&since, kLmLoopBoundMs)) {
        lm_SetJobStatusBits(ctx, 0, kLmJobCancel);
        break;
      }
      lm_GivePortMutex(ctx, *m);
      Sleep(4000);
      *m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
      if (lm_Has(ctx, kLmNotResponding)) {
        break;
      }
      lm_Send(ctx, ctx->tail, DWORD(ctx->tailHeld), nullptr, false, false);
    }
  }
  BOOL result = FALSE;
  lm_Lock(ctx);
  if (control == kLmParQueryDeviceId && lm_BudgetMode(ctx) && ctx->sendingMark) {
    ctx->deviceIdSkipped = 1;
    if (out && outSize) {
      reinterpret_cast<BYTE *>(out)[0] = 0;
    }
    if (needed) {
      *needed = 1;
    }
    result = TRUE;
  } else if (cancel) {
    if (ctx->postScriptJob && !ctx->postScriptTrailer) {
      char trailer[kLmHeaderBuffer];
      const bool usb = lm_IsUsb(ctx);
      DWORD n = lm_BuildTrailer(ctx->jobName, usb, true, trailer);
      if (usb) {
        lm_StoreJobName(ctx, ctx->jobName, true);
      }
      lm_Send(ctx, reinterpret_cast<BYTE *>(trailer), n, nullptr, true, false);
      ctx->postScriptTrailer = 1;
    }
    lm_EndJobTracking(ctx, true);
    SetLastError(ERROR_SUCCESS);
    result = FALSE;
  } else {
    if (control == kLmParQueryDeviceId && lm_BudgetMode(ctx)) {
      Sleep(200);
    }
    result = ctx->pm.pfnGetPrinterDataFromPort(ctx->portHandle, control, valueName, in, inSize, out, outSize,
                                               needed);
  }
  if (control == kLmParSetInformation && in && inSize >= 1 && reinterpret_cast<const BYTE *>(in)[0] == 1 &&
      lm_IsUsb(ctx)) {
    ctx->resetSeen = 1;
  }
  DWORD e = GetLastError();
  lm_Unlock(ctx);
  if (control == kLmSoftReset && lm_Has(ctx, kLmJobActive)) {
    Sleep(1000);
  }
  SetLastError(e);
  return result;
}

/* lm_ControlCode: ControlCode for a caller that holds the port mutex and
 * keeps it. */
BOOL lm_ControlCode(LmPortContext *ctx, DWORD control, LPWSTR in, DWORD inSize, LPWSTR out, DWORD outSize,
                    LPDWORD needed) {
  LmMutexState m = kLmMutexNone; /* the caller's hold is not given up here */
  return ControlCode(ctx, control, nullptr, in, inSize, out, outSize, needed, &m);
}

/* GetPrinterDataFromPort: see the file comment.  NULL or unknown handle,
 * or control code 0: ERROR_INVALID_PARAMETER. */
BOOL WINAPI GetPrinterDataFromPort(HANDLE h, DWORD control, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                                   DWORD outSize, LPDWORD needed) {
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx || control == 0) {
    lm_Release(ctx);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  BOOL ok = ControlCode(ctx, control, valueName, in, inSize, out, outSize, needed, &m);
  DWORD e = GetLastError();
  lm_GivePortMutex(ctx, m);
  lm_Release(ctx);
  SetLastError(e);
  return ok;
}
