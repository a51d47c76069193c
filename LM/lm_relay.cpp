/*
 * lm_relay.cpp - the settings utility's relay.  The utility never opens
 * the port: it writes a PJL block into a status item, the request manager
 * turns its request into a printer data command that reaches the monitor
 * through the spooler, and the monitor sends the block through the USB
 * port, reads the printer's answer into JMValue and the result code into
 * RWResult (both skipped for a muted client), and returns the code.
 *
 * Result codes: 0 done; 1 the exchange failed (port, write or read);
 * -19 no such client, not a USB port, the block unreadable, or (send) a
 * job or an exchange in progress; -37 the printer does not answer; -38
 * busy (the port mutex, a job, a job being sent by the printer); -80 a
 * client of another model; 87 a read without an open exchange; 122 the
 * caller's buffer too small.  Every command takes the port mutex (30 s)
 * around the printer check and the port use.
 *
 * An exchange is open from a successful open to "TunebayUstatusEnd:";
 * one without a relay command for kLmExchangeIdleMs is taken for
 * abandoned and ended at the next job start or relay command, so a
 * settings utility that died does not keep every job off the port.
 */
#include <cstring>

#include "lm.h"

namespace {
constexpr DWORD kDrainChunk = 1024;    /* one read                                   */
constexpr DWORD kDrainWaitMs = 1100;   /* before each read when asked to wait        */
constexpr DWORD kDrainMuch = 4500;     /* more than this discarded: the printer talks */
constexpr DWORD kDrainSettleMs = 4000; /* ... so wait and discard once more           */

/* Reads and discards until a read brings nothing (at most
 * kLmReadsPerCall reads); answers the bytes discarded. */
DWORD Discard(LmPortContext *ctx, bool wait) {
  BYTE chunk[kDrainChunk];
  DWORD total = 0;
  for (DWORD reads = 0; reads < kLmReadsPerCall; ++reads) {
    if (wait) {
      Sleep(kDrainWaitMs);
    }
    DWORD got = 0;
    lm_ReadRaw(ctx, chunk, kDrainChunk, &got);
    if (!got) {
      break;
    }
    total += got;
  }
  return total;
}
}  // namespace

/* lm_DrainInput: discards what the printer has sent; the port is opened
 * for status for it when it is not open (a failed open: nothing done). */
void lm_DrainInput(LmPortContext *ctx, bool wait) {
  bool opened = false;
  if (!lm_Has(ctx, kLmPortOpen)) {
    if (!lm_OpenForStatus(ctx)) {
      return;
    }
    opened = true;
  }
  if (Discard(ctx, wait) > kDrainMuch) {
    Sleep(kDrainSettleMs);
    Discard(ctx, false);
  }
  if (opened && lm_Has(ctx, kLmPortOpen)) {
    lm_CloseUnder(ctx);
  }
}

namespace {

constexpr DWORD kAnswerStart = 8192; /* the answer buffer's first size       */
constexpr DWORD kSendReads = 5;      /* reads of a "Tunebay:" answer          */
const char kGetResponse[] = "GetResponse";
constexpr size_t kGetResponseChars = 11;

LONG Finish(LmPrinterNode *node, LONG rc);

/* The common start of open, read and send: the client of `printer`
 * (held: lm_ReleaseNode), or NULL with the result in *rc (a nonzero
 * preset is that result, written as RWResult). */
LmPrinterNode *Start(const WCHAR *printer, LmPortContext *ctx, LONG preset, LONG *rc) {
  ctx->onDemandQuery = 0;
  *rc = -19;
  if (!printer || !ctx->items) {
    return nullptr;
  }
  lm_EndAbandonedExchange(ctx);
  lm_RefreshClients(ctx);
  lm_OpenMissingHandles(ctx);
  if (!lm_IsUsb(ctx)) {
    return nullptr;
  }
  LmPrinterNode *node = lm_RelayClient(printer, ctx);
  if (!node) {
    return nullptr;
  }
  *rc = 0;
  if (ctx->exchangeOpen) {
    lm_TimerStart(&ctx->exchangeTick);
  }
  if (preset) {
    *rc = Finish(node, preset);
    return nullptr;
  }
  return node;
}

/* An item written for the client unless it is muted; the write's result
 * (0 when muted). */
LONG Write(LmPrinterNode *node, const char *item, const void *data, DWORD size) {
  if ((node->flags & kLmNodeMuted) || !node->fn.UpdatePrinterStatusA || !node->manager) {
    return 0;
  }
  return node->fn.UpdatePrinterStatusA(node->manager, item, data, size);
}

/* RWResult := rc (unless muted), the client let go; answers rc. */
LONG Finish(LmPrinterNode *node, LONG rc) {
  Write(node, "RWResult", &rc, sizeof rc);
  lm_ReleaseNode(node);
  return rc;
}

/* JMValue := the answer and a zero. */
LONG WriteAnswer(LmPrinterNode *node, const BYTE *answer, DWORD length) {
  auto *v = static_cast<BYTE *>(lm_Alloc(size_t(length) + 1));
  if (!v) {
    return Write(node, "JMValue", "", 1);
  }
  if (length) {
    std::memcpy(v, answer, length);
  }
  LONG rc = Write(node, "JMValue", v, length + 1);
  lm_Free(v);
  return rc;
}

/* A job queued or being sent. */
bool JobBusy(LmPortContext *ctx) { return ctx->jobHead || lm_Has(ctx, kLmJobActive); }

/* Writes a block and its pending remainder while each retry shrinks it;
 * 0, or 1 when a write failed or made no progress (the rest dropped). */
LONG SendBlock(LmPortContext *ctx, const BYTE *data, DWORD length) {
  DWORD sent = 0;
  if (!lm_Send(ctx, data, length, &sent, false, false) && !sent) {
    return 1;
  }
  while (ctx->pendingCount) {
    const DWORD before = ctx->pendingCount;
    lm_Send(ctx, nullptr, 0, nullptr, false, false);
    if (ctx->pendingCount >= before) {
      lm_DropPending(ctx);
      return 1;
    }
  }
  return 0;
}

}  // namespace

/* lm_RelayClient: the client whose printer name is exactly `printer` and
 * that can read items, with a reference held; NULL when none. */
LmPrinterNode *lm_RelayClient(const WCHAR *printer, LmPortContext *ctx) {
  lm_Lock(ctx);
  LmPrinterNode *n = lm_FindClientNode(printer, ctx);
  if (n && (!n->fn.GetPrinterStatusA || !n->manager)) {
    n = nullptr;
  }
  if (n) {
    InterlockedIncrement(&n->refs);
  }
  lm_Unlock(ctx);
  return n;
}

/* lm_ReadBlock: the client's item read whole (heap, with a zero after
 * it; *size its bytes); NULL when it cannot be read. */
void *lm_ReadBlock(LmPrinterNode *node, const char *item, DWORD *size) {
  *size = 0;
  DWORD need = 0;
  BYTE probe[1];
  LONG rc = node->fn.GetPrinterStatusA(node->manager, item, probe, 0, &need);
  if (rc != SRM_E_MEMORY && rc != SRM_E_BUFFER && !need) {
    return rc == SRM_OK ? lm_Alloc(1) : nullptr;
  }
  auto *buf = static_cast<BYTE *>(lm_Alloc(size_t(need) + 1));
  if (!buf) {
    return nullptr;
  }
  DWORD got = 0;
  if (node->fn.GetPrinterStatusA(node->manager, item, buf, need, &got) != SRM_OK) {
    lm_Free(buf);
    return nullptr;
  }
  *size = got < need ? got : need;
  return buf;
}

/* lm_EndExchange: the exchange is over; the port is free again unless a
 * job holds it. */
void lm_EndExchange(LmPortContext *ctx) {
  ctx->exchangeOpen = 0;
  if (!lm_Has(ctx, kLmJobActive)) {
    InterlockedExchange(&ctx->portBusy, 0);
  }
}

/* lm_EndAbandonedExchange: an exchange without a relay command for
 * kLmExchangeIdleMs is ended (its settings utility is gone). */
void lm_EndAbandonedExchange(LmPortContext *ctx) {
  if (ctx->exchangeOpen && lm_TimerPassed(&ctx->exchangeTick, kLmExchangeIdleMs)) {
    lm_EndExchange(ctx);
  }
}

/* lm_RelayOpen: opens an exchange: the printer checked, what it sent
 * before discarded.  0, or -19, -37, -38, -80, 1 (see the file comment). */
LONG lm_RelayOpen(const WCHAR *printer, LmPortContext *ctx, LONG preset) {
  LONG rc = 0;
  LmPrinterNode *node = Start(printer, ctx, preset, &rc);
  if (!node) {
    return rc;
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m == kLmMutexTimedOut) {
    return Finish(node, -38);
  }
  if (JobBusy(ctx) || ctx->exchangeOpen) {
    rc = -38;
  } else {
    rc = lm_PrinterCheck(ctx, node);
  }
  if (rc == 0) {
    bool took = false;
    if (!lm_TakePort(ctx, &took)) {
      rc = 1;
    } else {
      lm_DrainInput(ctx, false);
      lm_GivePort(ctx, took);
    }
  }
  lm_GivePortMutex(ctx, m);
  return Finish(node, rc);
}

/* lm_RelayRead: the exchange's read step: TunebayUstatusRead sent to the
 * printer (JMValue then empty), or, when it begins with "GetResponse",
 * what the printer has sent read into JMValue. */
LONG lm_RelayRead(const WCHAR *printer, LmPortContext *ctx, LONG preset) {
  LONG rc = 0;
  LmPrinterNode *node = Start(printer, ctx, preset, &rc);
  if (!node) {
    return rc;
  }
  DWORD size = 0;
  auto *block = static_cast<BYTE *>(lm_ReadBlock(node, "TunebayUstatusRead", &size));
  if (!block) {
    return Finish(node, -19);
  }
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m == kLmMutexTimedOut) {
    lm_Free(block);
    return Finish(node, -38);
  }
  rc = JobBusy(ctx) ? -38 : lm_PrinterCheck(ctx, node);
  BYTE *answer = nullptr;
  DWORD capacity = 0, length = 0;
  bool took = false;
  LONG written = 0;
  if (rc == 0 && !lm_TakePort(ctx, &took)) {
    rc = 1;
  }
  if (rc == 0) {
    const bool fetch = size >= kGetResponseChars && std::memcmp(block, kGetResponse, kGetResponseChars) == 0;
    if (!fetch) {
      lm_DrainInput(ctx, false);
      ctx->onDemandQuery = 1;
      rc = SendBlock(ctx, block, size);
    } else {
      answer = static_cast<BYTE *>(lm_Alloc(kAnswerStart));
      capacity = answer ? kAnswerStart : 0;
      if (!answer || !lm_ReadAll(ctx, &answer, &capacity, &length)) {
        rc = 1;
        length = 0;
      }
    }
    written = WriteAnswer(node, answer, length);
    lm_GivePort(ctx, took);
  }
  lm_GivePortMutex(ctx, m);
  lm_Free(answer);
  lm_Free(block);
  rc = Finish(node, rc);
  return rc == 0 ? written : rc;
}

/* lm_RelayClose: the exchange's end; 0, or -19 without the client. */
LONG lm_RelayClose(const WCHAR *printer, LmPortContext *ctx) {
  LmPrinterNode *node = printer ? lm_RelayClient(printer, ctx) : nullptr;
  if (!node) {
    return -19;
  }
  return Finish(node, 0);
}

/* lm_RelaySend: JMValue (expectAnswer) or JMValue2 sent outside an
 * exchange; with expectAnswer the printer's answer into JMValue. */
LONG lm_RelaySend(const WCHAR *printer, LmPortContext *ctx, bool expectAnswer, LONG preset) {
  LONG rc = 0;
  LmPrinterNode *node = Start(printer, ctx, preset, &rc);
  if (!node) {
    return rc;
  }
  DWORD size = 0;
  auto *block = static_cast<BYTE *>(lm_ReadBlock(node, expectAnswer ? "JMValue" : "JMValue2", &size));
  if (!block || JobBusy(ctx) || ctx->exchangeOpen) {
    lm_Free(block);
    return Finish(node, -19);
  }
  /* The block is sent as text: up to its zero. */
  size = DWORD(strnlen(reinterpret_cast<const char *>(block), size));
  LmMutexState m = lm_TakePortMutex(ctx, kLmMutexWaitMs);
  if (m == kLmMutexTimedOut) {
    lm_Free(block);
    return Finish(node, -38);
  }
  rc = JobBusy(ctx) || ctx->exchangeOpen ? -38 : lm_PrinterCheck(ctx, node);
  BYTE *answer = nullptr;
  DWORD capacity = 0, length = 0;
  LONG written = 0;
  bool took = false;
  if (rc == 0) {
    if (!lm_TakePort(ctx, &took)) {
      rc = -19;
    } else {
      lm_DrainInput(ctx, false);
      ctx->onDemandQuery = 1;
      rc = SendBlock(ctx, block, size);
    }
    if (rc == 0 && expectAnswer) {
      answer = static_cast<BYTE *>(lm_Alloc(kAnswerStart));
      capacity = answer ? kAnswerStart : 0;
      for (DWORD i = 0; i < kSendReads && rc == 0; ++i) {
        if (i) {
          Sleep(kLmQueryPauseMs);
        }
        if (!answer || !lm_ReadAll(ctx, &answer, &capacity, &length)) {
          rc = 1;
          length = 0;
        }
      }
    }
    if (expectAnswer) {
      written = WriteAnswer(node, answer, rc == 0 ? length : 0);
    }
    lm_GivePort(ctx, took);
  }
  lm_Free(answer);
  lm_Free(block);
  rc = Finish(node, rc);
  lm_GivePortMutex(ctx, m);
  return rc == 0 ? written : rc;
}
