/*
 * lm_relay.cpp - the settings utility's relay: what the job flow uses of
 * it so far, the discarding of what the printer sent before an exchange.
 */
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
