/*
 * lm_io.cpp - port input and output: every byte between the monitor and
 * the printer passes here on its way to the port monitor's WritePort and
 * ReadPort.
 *
 * Layers: the raw write (which respects the printer's receive buffer in
 * receive-budget mode) and the raw read; the send, which delivers what is
 * pending first and keeps what the printer does not take, trying for up
 * to 50 seconds; the job writes that keep a copy of the last bytes sent;
 * the read loop that hands replies to the reply parser; the read-all; the
 * ReadPort entry.  Every read loop is bounded (kLmReadsPerCall reads,
 * kLmReadAllMax bytes): a port that keeps reporting full reads cannot
 * hold a caller forever.
 */
#include <cstring>

#include "lm.h"

namespace {

constexpr DWORD kSendTries = 50;        /* tries of one send                     */
constexpr DWORD kSendPauseMs = 1000;    /* between tries that moved nothing      */
constexpr DWORD kReadChunk = 1024;      /* one read of the read loops            */
constexpr DWORD kReadAllStep = 4096;    /* lm_ReadAll's buffer grows by this     */
constexpr DWORD kBudgetOffer = 4096;    /* receive-budget writes offer at most   */

/* Appends n bytes to the pending bytes; false when memory ran out. */
bool AppendPending(LmPortContext *ctx, const BYTE *data, DWORD n) {
  if (!n) {
    return true;
  }
  auto *p = static_cast<BYTE *>(lm_Grow(ctx->pendingData, size_t(ctx->pendingCount) + n));
  if (!p) {
    return false;
  }
  std::memcpy(p + ctx->pendingCount, data, n);
  ctx->pendingData = p;
  ctx->pendingCount += n;
  return true;
}

/* Keeps pending bytes from `from` on (the first ones went out). */
void KeepPendingFrom(LmPortContext *ctx, DWORD from) {
  if (from >= ctx->pendingCount) {
    lm_DropPending(ctx);
    return;
  }
  std::memmove(ctx->pendingData, ctx->pendingData + from, ctx->pendingCount - from);
  ctx->pendingCount -= from;
}

/* The tail copy: the last up to 80 bytes of data[0..n). */
void KeepTail(LmPortContext *ctx, const BYTE *data, DWORD n) {
  const DWORD k = n < kLmTailBytes ? n : kLmTailBytes;
  std::memset(ctx->tail, 0, sizeof ctx->tail);
  if (k) {
    std::memcpy(ctx->tail, data + n - k, k);
  }
  ctx->tailHeld = LONG(k);
}

/* One try of a send: the raw write, with the bookkeeping count of what
 * moved. */
DWORD Try(LmPortContext *ctx, const BYTE *data, DWORD n, BOOL *ok, DWORD *error) {
  DWORD w = 0;
  *ok = lm_WriteRaw(ctx, data, n, &w);
  *error = *ok ? ERROR_SUCCESS : GetLastError();
  if (w == 1) {
    ctx->oneByteWriteTick = GetTickCount();
  }
  return w;
}

/* The read loops' open: for status when the port is not open (*opened
 * then); a port that cannot be opened marks the printer not responding
 * and sets the port mode to 0. */
bool OpenToRead(LmPortContext *ctx, bool *opened) {
  *opened = false;
  if (lm_Has(ctx, kLmPortOpen)) {
    return true;
  }
  if (!lm_OpenForStatus(ctx)) {
    lm_SetFlags(ctx, kLmNotResponding);
    ctx->portMode = 0;
    return false;
  }
  *opened = true;
  return true;
}

void SubtractBudget(LmPortContext *ctx, DWORD n) { ctx->receiveBudget = ctx->receiveBudget > n ? ctx->receiveBudget - n : 0; }

}  // namespace

/* lm_DropPending: the pending bytes are gone. */
void lm_DropPending(LmPortContext *ctx) {
  lm_Free(ctx->pendingData);
  ctx->pendingData = nullptr;
  ctx->pendingCount = 0;
}

/* lm_WriteRaw: the port monitor's WritePort, held back in receive-budget
 * mode while the printer's receive buffer is full (TRUE, 0 written).  A
 * failure on a USB port is kept as the last write error; one that says
 * the link is broken (ERROR_GEN_FAILURE) closes the open underneath, so
 * the next write opens the port again.  The count never exceeds length. */
BOOL lm_WriteRaw(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written) {
  *written = 0;
  ctx->lastWriteError = 0;
  ctx->lastWriteShort = 0;
  if (lm_BudgetMode(ctx) && ctx->receiveBufferKnown) {
    const DWORD units = ctx->blockSize ? ctx->receiveBudget / (DWORD(ctx->blockSize) * 1024) : 0;
    const DWORD threshold = lm_NodeBound(ctx->currentNode) ? 2 : 5;
    if (units < threshold || ctx->freeBlocks < threshold) {
      ctx->sendingMark = 0;
      Sleep(300);
      lm_PollDeviceId(ctx);
      if (ctx->freeBlocks < threshold) {
        ctx->lastWriteShort = 1;
        ctx->sendingMark = 0;
        return TRUE;
      }
    }
    ctx->sendingMark = 1;
  }
  if (!ctx->pm.pfnWritePort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  BOOL ok = ctx->pm.pfnWritePort(ctx->portHandle, const_cast<LPBYTE>(data), length, written);
  DWORD e = ok ? ERROR_SUCCESS : GetLastError();
  if (!ok && !e) {
    e = ERROR_GEN_FAILURE;
  }
  if (*written > length) {
    *written = length;
  }
  if (!ok && lm_IsUsb(ctx)) {
    ctx->lastWriteShort = 1;
    ctx->lastWriteError = e;
    if (lm_Windows51() && lm_Has(ctx, kLmJobActive) && e == ERROR_CANCELLED && !lm_Has(ctx, kLmNotResponding)) {
      lm_EndJobTracking(ctx, false);
    }
    if (e == ERROR_GEN_FAILURE && lm_Has(ctx, kLmPortOpen)) {
      lm_CloseUnder(ctx);
    }
  }
  if (lm_BudgetMode(ctx) && lm_Has(ctx, kLmJobActive)) {
    if (*written > 0 || e == ERROR_TIMEOUT) {
      ctx->sendingMark = 1;
    }
    if (!lm_NodeBound(ctx->currentNode)) {
      SubtractBudget(ctx, *written);
    }
  }
  SetLastError(e);
  return ok;
}

/* lm_ReadRaw: the port monitor's ReadPort into a zeroed buffer (what was
 * not delivered reads as the end of the text); a read of 0 bytes is made
 * once more.  On Windows 5.1 and later a USB read failing with
 * ERROR_GEN_FAILURE after 0 bytes counts as a read of the size rounded
 * down to 64 bytes. */
BOOL lm_ReadRaw(LmPortContext *ctx, BYTE *buf, DWORD size, DWORD *read) {
  *read = 0;
  if (!ctx->pm.pfnReadPort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = FALSE;
  for (int round = 0; round < 2; ++round) {
    std::memset(buf, 0, size);
    *read = 0;
    SetLastError(ERROR_SUCCESS);
    ok = ctx->pm.pfnReadPort(ctx->portHandle, buf, size, read);
    if (*read > size) {
      *read = size;
    }
    if (*read) {
      break;
    }
  }
  if (!ok && *read == 0 && lm_IsUsb(ctx) && lm_Windows51() && GetLastError() == ERROR_GEN_FAILURE) {
    *read = size & ~DWORD(63);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return ok;
}

/* lm_Send: what is pending first, then data (when given), each with up to
 * 50 tries 1000 ms apart while a try moves nothing; what the printer does
 * not take stays pending.  With requireIdentified only to an identified
 * printer on a USB port.  The port is opened for status for the send
 * when it is not open.  TRUE when the data went (some of it, the rest
 * pending); FALSE when the pending bytes did not all go (last error 0 if
 * some went) or nothing went (the write's error; with keepOnFailure the
 * data is kept pending).  *sent: the data's bytes taken. */
BOOL lm_Send(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *sent, bool keepOnFailure,
             bool requireIdentified) {
  DWORD dummy = 0;
  sent = sent ? sent : &dummy;
  *sent = 0;
  if (requireIdentified && (!lm_IsUsb(ctx) || !lm_Has(ctx, kLmIdentified))) {
    return FALSE;
  }
  bool opened = false;
  if (!lm_Has(ctx, kLmPortOpen)) {
    if (!lm_OpenForStatus(ctx)) {
      return FALSE;
    }
    opened = true;
  }
  BOOL result = TRUE;
  DWORD error = ERROR_SUCCESS;
  bool pendingLeft = false;
  if (ctx->pendingCount) {
    DWORD moved = 0;
    BOOL ok = FALSE;
    for (DWORD t = 0; t < kSendTries && moved == 0; ++t) {
      moved = Try(ctx, ctx->pendingData, ctx->pendingCount, &ok, &error);
      if (!moved && t + 1 < kSendTries) {
        Sleep(kSendPauseMs);
      }
    }
    if (moved == ctx->pendingCount) {
      lm_DropPending(ctx);
    } else {
      KeepPendingFrom(ctx, moved);
      pendingLeft = true;
      result = FALSE;
      error = moved ? ERROR_SUCCESS : (error ? error : ERROR_TIMEOUT);
      if (keepOnFailure && data && length) {
        AppendPending(ctx, data, length);
      }
    }
    if (lm_BudgetMode(ctx)) {
      SubtractBudget(ctx, moved);
    }
  }
  if (!pendingLeft && data && length) {
    DWORD moved = 0;
    BOOL ok = FALSE;
    for (DWORD t = 0; t < kSendTries && moved == 0; ++t) {
      moved = Try(ctx, data, length, &ok, &error);
      if (!moved && t + 1 < kSendTries) {
        Sleep(kSendPauseMs);
      }
    }
    *sent = moved;
    if (moved) {
      AppendPending(ctx, data + moved, length - moved);
      error = ERROR_SUCCESS;
    } else {
      result = FALSE;
      error = error ? error : ERROR_TIMEOUT; /* 50 tries took nothing */
      if (keepOnFailure) {
        AppendPending(ctx, data, length);
      }
    }
    if (lm_BudgetMode(ctx)) {
      SubtractBudget(ctx, moved);
    }
  }
  if (opened && lm_Has(ctx, kLmPortOpen)) {
    lm_CloseUnder(ctx);
  }
  SetLastError(error);
  return result;
}

/* lm_WriteKeepTail: the raw write; the tail copy becomes the last up to 80
 * bytes of the data (of its first 4096 bytes when more were given).
 * FALSE only for WSAECONNRESET and ERROR_PRINT_CANCELLED, with their
 * error; ERROR_TIMEOUT is kept as the last write error. */
BOOL lm_WriteKeepTail(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written) {
  BOOL ok = lm_WriteRaw(ctx, data, length, written);
  if (!ok) {
    DWORD e = GetLastError();
    if (e == ERROR_TIMEOUT) {
      ctx->lastWriteError = ERROR_TIMEOUT;
    }
    if (e == WSAECONNRESET || e == ERROR_PRINT_CANCELLED) {
      SetLastError(e);
      return FALSE;
    }
  }
  KeepTail(ctx, data, length > kBudgetOffer ? kBudgetOffer : length);
  return TRUE;
}

/* lm_WriteBudgetKeepTail: at most 4096 bytes offered (the spooler repeats
 * the rest); the raw write; the tail copy of what was offered; the
 * receive budget drops by what went.  TRUE. */
BOOL lm_WriteBudgetKeepTail(LmPortContext *ctx, const BYTE *data, DWORD length, DWORD *written) {
  const DWORD offer = length > kBudgetOffer ? kBudgetOffer : length;
  if (!lm_WriteRaw(ctx, data, offer, written) && GetLastError() == ERROR_TIMEOUT) {
    ctx->lastWriteError = ERROR_TIMEOUT;
  }
  KeepTail(ctx, data, offer);
  SubtractBudget(ctx, *written);
  return TRUE;
}

/* lm_ReadAndParse: reads what the printer sent, 1024 bytes at a time (at
 * most kLmReadsPerCall reads), and hands it to the reply parser; an
 * incomplete reply is carried to the next read.  The read that brings
 * nothing ends the loop, but a carried reply is handed to the parser once
 * more first (the parser abandons one that comes back unchanged).  FALSE
 * only when the port could not be opened (the printer is then marked not
 * responding). */
BOOL lm_ReadAndParse(LmPortContext *ctx, bool push) {
  bool opened = false;
  if (!lm_IsUsb(ctx)) {
    return TRUE;
  }
  if (!OpenToRead(ctx, &opened)) {
    return FALSE;
  }
  BYTE chunk[kReadChunk + 1];
  for (DWORD reads = 0; reads < kLmReadsPerCall; ++reads) {
    DWORD got = 0;
    lm_ReadRaw(ctx, chunk, kReadChunk, &got);
    chunk[got] = 0;
    if (!got && !ctx->partialReply) {
      break;
    }
    char *text = ctx->partialReply ? lm_AppendA(ctx->partialReply, reinterpret_cast<char *>(chunk))
                                   : lm_DupA(reinterpret_cast<char *>(chunk));
    ctx->partialReply = nullptr;
    for (char *at = text; at && *at;) {
      char *rest = nullptr;
      int r = lm_ParseReply(ctx, at, &rest, push);
      if (r == 1) {
        ctx->partialReply = rest && *rest ? lm_DupA(rest) : nullptr;
        break;
      }
      if (r == 2 || !rest || rest == at) {
        break;
      }
      at = rest;
    }
    lm_Free(text);
    if (!got) {
      break;
    }
  }
  if (opened) {
    lm_CloseUnder(ctx);
  }
  return TRUE;
}

/* lm_ReadAll: appends what the printer sends to *buf (capacity *capacity,
 * *length used), growing it by 4096 bytes as needed, until a read brings
 * nothing, kLmReadsPerCall reads were made or kLmReadAllMax bytes are
 * held.  FALSE when the port could not be opened or memory ran out. */
BOOL lm_ReadAll(LmPortContext *ctx, BYTE **buf, DWORD *capacity, DWORD *length) {
  bool opened = false;
  if (!lm_IsUsb(ctx)) {
    return TRUE;
  }
  if (!OpenToRead(ctx, &opened)) {
    return FALSE;
  }
  BOOL ok = TRUE;
  BYTE chunk[kReadChunk];
  for (DWORD reads = 0; reads < kLmReadsPerCall && *length < kLmReadAllMax; ++reads) {
    DWORD want = kLmReadAllMax - *length < kReadChunk ? kLmReadAllMax - *length : kReadChunk;
    DWORD got = 0;
    lm_ReadRaw(ctx, chunk, want, &got);
    if (!got) {
      break;
    }
    if (!*buf || *length + got > *capacity) {
      auto *grown = static_cast<BYTE *>(lm_Grow(*buf, size_t(*capacity) + kReadAllStep));
      if (!grown) {
        ok = FALSE;
        break;
      }
      *buf = grown;
      *capacity += kReadAllStep;
    }
    std::memcpy(*buf + *length, chunk, got);
    *length += got;
  }
  if (opened) {
    lm_CloseUnder(ctx);
  }
  return ok;
}

/* lm_TakePort: the port opened for status unless the monitor holds it
 * (*took: opened here, the caller gives it back with lm_GivePort).  False
 * when it could not be opened. */
bool lm_TakePort(LmPortContext *ctx, bool *took) {
  *took = false;
  if (lm_Has(ctx, kLmPortOpen)) {
    return true;
  }
  if (!lm_OpenForStatus(ctx)) {
    return false;
  }
  *took = true;
  return true;
}

/* lm_GivePort: closes the port when lm_TakePort opened it. */
void lm_GivePort(LmPortContext *ctx, bool took) {
  if (took && lm_Has(ctx, kLmPortOpen)) {
    lm_CloseUnder(ctx);
  }
}

/* lm_FlushPending: sends the pending bytes until none are left; after
 * boundMs with bytes still pending they are dropped. */
void lm_FlushPending(LmPortContext *ctx, DWORD boundMs) {
  DWORD since = 0;
  lm_TimerStart(&since);
  while (ctx->pendingCount) {
    if (lm_TimerPassed(&since, boundMs)) {
      lm_DropPending(ctx);
      break;
    }
    const DWORD before = ctx->pendingCount;
    lm_Send(ctx, nullptr, 0, nullptr, false, false);
    if (ctx->pendingCount == before) {
      Sleep(kSendPauseMs); /* nothing moved (the port did not even open) */
    }
  }
}

/* ReadPort: what the printer sent.  Through the open underneath when the
 * port is open; otherwise the port is opened for status for the read and
 * closed after it (a failed open: ERROR_BUSY).  NULL handle or arguments:
 * ERROR_INVALID_PARAMETER. */
BOOL WINAPI ReadPort(HANDLE h, LPBYTE buf, DWORD size, LPDWORD read) {
  LmPortContext *ctx = lm_Acquire(h);
  if (!ctx || !read || (!buf && size)) {
    lm_Release(ctx);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *read = 0;
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  BOOL ok;
  if (lm_Has(ctx, kLmPortOpen)) {
    ok = lm_ReadRaw(ctx, buf, size, read);
  } else if (!lm_OpenForStatus(ctx)) {
    lm_GivePortMutex(ctx, m);
    lm_Release(ctx);
    SetLastError(ERROR_BUSY);
    return FALSE;
  } else {
    ok = lm_ReadRaw(ctx, buf, size, read);
    DWORD e = GetLastError();
    lm_CloseUnder(ctx);
    SetLastError(e);
  }
  DWORD e = GetLastError();
  lm_GivePortMutex(ctx, m);
  lm_Release(ctx);
  SetLastError(e);
  return ok;
}
