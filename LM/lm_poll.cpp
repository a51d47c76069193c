/*
 * lm_poll.cpp - the device-ID poll: whether the printer on a USB port is
 * there, which model it is, and the PrinterStatus and JobStatus resets
 * the rest of the monitor uses.
 *
 * A poll reads the IEEE 1284 device ID through the port monitor (control
 * code 0x16000C), checks that it is a device ID at all, compares its model
 * with the installed driver's, and hands it to the status decoding.  A
 * printer that does not answer is marked not responding (kLmNotResponding)
 * and the monitored job it was printing is ended with cancellation.
 */
#include <cstring>

#include "lm.h"

namespace {

constexpr DWORD kIdBuffer = 2048;     /* each of the poll's buffers            */
constexpr DWORD kIdAsked = 2047;      /* what the port monitor may fill        */
constexpr DWORD kMaxTrailingBlanks = 256; /* blanks allowed after the last ';'   */

/* The printer stopped answering while it was answering: PrinterStatus
 * says so and the items that need an answer go back to their defaults. */
void MarkGone(LmPortContext *ctx) {
  LmPrinterStatus st{};
  lm_GetPrinterStatus(ctx, &st);
  LmPrinterStatus gone{{0, 0x100, st.word[2] & 0x8}};
  lm_SetPrinterStatus(ctx, gone, false);
  lm_Lock(ctx);
  if (LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)) {
    r->changed = 1;
  }
  lm_PushChanged(ctx);
  lm_ResetErrorItems(ctx, true);
  lm_ResetConfigItems(ctx, true);
  lm_Unlock(ctx);
  lm_UpdatePortStatus(ctx);
}

/* The monitored job ends with cancellation: a short cancel mark on
 * JobStatus when jobs are listed (kept while data of the job is out). */
void CancelMonitoredJob(LmPortContext *ctx) {
  if (ctx->jobHead) {
    lm_SetJobStatusBits(ctx, kLmJobCancel, 0);
    Sleep(100);
    if (!(lm_Has(ctx, kLmJobActive) && lm_Has(ctx, kLmDataWritten))) {
      lm_SetJobStatusBits(ctx, 0, kLmJobCancel);
    }
  }
  lm_EndJobTracking(ctx, true);
}

}  // namespace

/* lm_ValidDeviceId: the text ends with ';', followed by at most 256
 * blanks. */
bool lm_ValidDeviceId(const char *text, DWORD length) {
  DWORD blanks = 0;
  while (length > 0 && text[length - 1] == ' ') {
    --length;
    if (++blanks > kMaxTrailingBlanks) {
      return false;
    }
  }
  return length > 0 && text[length - 1] == ';';
}

/* lm_PollDeviceId: reads and checks the device ID (the caller holds the
 * port mutex).  TRUE when a valid device ID of the installed driver's
 * model came; a port that is not USB answers TRUE at once. */
BOOL lm_PollDeviceId(LmPortContext *ctx) {
  if (!lm_IsUsb(ctx)) {
    return TRUE;
  }
  auto *id = static_cast<char *>(lm_Alloc(kIdBuffer));
  auto *copy = static_cast<char *>(lm_Alloc(kIdBuffer));
  if (!id || !copy) {
    lm_Free(id);
    lm_Free(copy);
    return FALSE;
  }
  const bool wasResponding = !lm_Has(ctx, kLmNotResponding);
  bool opened = false;
  BOOL result = FALSE;
  if (!lm_Has(ctx, kLmPortOpen)) {
    if (!lm_OpenForStatus(ctx)) {
      lm_DropPending(ctx);
      if (wasResponding) {
        MarkGone(ctx);
      }
      CancelMonitoredJob(ctx);
      ctx->portMode = 0;
      lm_ClearFlags(ctx, kLmIdentified);
      lm_SetFlags(ctx, kLmNotResponding);
      lm_Free(id);
      lm_Free(copy);
      return FALSE;
    }
    opened = true;
  }
  const int tries = (ctx->resetSeen || lm_Has(ctx, kLmJobActive)) ? 3 : 1;
  ctx->resetSeen = 0;
  DWORD got = 0;
  bool answered = false;
  for (int t = 0; t < tries && !answered; ++t) {
    std::memset(id, 0, kIdBuffer);
    if (lm_BudgetMode(ctx) && ctx->sendingMark) {
      /* Data is moving: no request now, nothing else changes. */
      ctx->deviceIdSkipped = 1;
      if (opened) {
        lm_CloseUnder(ctx);
      }
      lm_Free(id);
      lm_Free(copy);
      return FALSE;
    }
    ctx->deviceIdSkipped = 0;
    if (lm_BudgetMode(ctx)) {
      Sleep(200);
    }
    got = 0;
    lm_Lock(ctx);
    BOOL ok = ctx->pm.pfnGetPrinterDataFromPort
                  ? ctx->pm.pfnGetPrinterDataFromPort(ctx->portHandle, kLmParQueryDeviceId, nullptr, nullptr, 0,
                                                      reinterpret_cast<LPWSTR>(id), kIdAsked, &got)
                  : FALSE;
    lm_Unlock(ctx);
    answered = ok && got > 0;
    if (!answered && t + 1 < tries) {
      Sleep(1000);
    }
  }
  if (!answered) {
    lm_DropPending(ctx);
    if (wasResponding) {
      MarkGone(ctx);
      const bool budgetIdle = lm_BudgetMode(ctx) && lm_Has(ctx, kLmJobActive) && !ctx->sendingMark;
      if (!budgetIdle && !lm_Has(ctx, kLmHeaderPending)) {
        CancelMonitoredJob(ctx);
      }
    }
    lm_SetFlags(ctx, kLmNotResponding);
    if (!lm_Has(ctx, kLmJobActive)) {
      ctx->portMode = 0;
    }
    lm_ClearFlags(ctx, kLmIdentified);
  } else {
    const DWORD length = DWORD(strnlen(id, got < kIdAsked ? got : kIdAsked));
    if (lm_ValidDeviceId(id, length)) {
      if (lm_Has(ctx, kLmNotResponding)) {
        lm_SetFlags(ctx, kLmCameBack);
      }
      lm_ClearFlags(ctx, kLmNotResponding);
      std::memcpy(copy, id, length);
      if (lm_CheckModel(ctx, copy)) {
        if (!lm_Has(ctx, kLmIdentified)) {
          lm_SetFlags(ctx, kLmIdentified | kLmCameBack);
          lm_Lock(ctx);
          lm_MarkAllChanged(ctx->items);
          lm_Unlock(ctx);
        }
        lm_ParseDeviceId(ctx, id);
        result = TRUE;
      } else {
        LmPrinterStatus st{};
        lm_GetPrinterStatus(ctx, &st);
        if (!(st.word[0] == 0 && st.word[1] == 0x200 && st.word[2] == 0)) {
          LmPrinterStatus other{{0, 0x200, st.word[2] & 0x8}};
          lm_SetPrinterStatus(ctx, other, false);
          lm_Lock(ctx);
          if (LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)) {
            r->changed = 1;
          }
          lm_ResetErrorItems(ctx, true);
          lm_ResetConfigItems(ctx, true);
          lm_Unlock(ctx);
          lm_UpdatePortStatus(ctx);
          lm_PushChanged(ctx);
        }
        lm_ParseDeviceIdNames(ctx, id);
        lm_ClearFlags(ctx, kLmIdentified);
      }
    }
  }
  if (opened) {
    lm_CloseUnder(ctx);
  }
  lm_Free(id);
  lm_Free(copy);
  return result;
}

/* lm_CheckModel: TRUE when the device ID (a copy, cut up here) names the
 * model of the installed driver; sets the model-matched flag and the
 * port's feature mask accordingly. */
BOOL lm_CheckModel(LmPortContext *ctx, char *deviceId) {
  if (!ctx->driverModelMask) {
    lm_LookupDriverModel(ctx);
  }
  const uint64_t before = ctx->featureMask;
  const char *model = nullptr;
  for (char *field = deviceId; field && *field;) {
    char *end = const_cast<char *>(lm_FindChar(field, ';'));
    if (end) {
      *end = 0;
    }
    if (field[0] == 'M') {
      if (std::strncmp(field, "MODEL:", 6) == 0) {
        model = field + 6;
      } else if (std::strncmp(field, "MDL:", 4) == 0) {
        model = field + 4;
      }
    }
    field = end ? end + 1 : nullptr;
  }
  BOOL result = FALSE;
  if (model) {
    const size_t n = std::strlen(model);
    const LmModelRow *r = g_lmModels;
    for (; r->model; ++r) {
      if (r->modelChars == n && lm_CaseEqualA(r->model, model, n)) {
        if (lm_MaskEqual(r->features, ctx->driverModelMask)) {
          ctx->modelMatched = 1;
          ctx->featureMask = r->features;
          result = TRUE;
          break;
        }
        ctx->modelMatched = 0;
      }
    }
    if (!result) {
      ctx->featureMask = r->features; /* the end row's: 0 */
    }
  }
  if (!lm_Has(ctx, kLmJobActive) && !ctx->jobHead && ctx->featureMask != before) {
    lm_Lock(ctx);
    for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
      lm_PushAllToClient(ctx, n);
    }
    lm_Unlock(ctx);
  }
  return result;
}

/* lm_GetPrinterStatus: the three words (zeros when there is no value);
 * true when there was one. */
bool lm_GetPrinterStatus(LmPortContext *ctx, LmPrinterStatus *out) {
  *out = LmPrinterStatus{};
  lm_Lock(ctx);
  LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx);
  bool had = r && r->value;
  if (had) {
    std::memcpy(out, r->value, sizeof *out);
  }
  lm_Unlock(ctx);
  return had;
}

/* lm_SetPrinterStatus: stores the words; with markAndPush the item is
 * marked changed, pushed and the port status updated. */
void lm_SetPrinterStatus(LmPortContext *ctx, const LmPrinterStatus &st, bool markAndPush) {
  lm_Lock(ctx);
  LmItemDef *r = lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx);
  if (r) {
    lm_SetItemValue(r, &st);
    if (markAndPush) {
      r->changed = 1;
      lm_PushChanged(ctx);
    }
  }
  lm_Unlock(ctx);
  if (markAndPush) {
    lm_UpdatePortStatus(ctx);
  }
}

/* lm_ResetPrinterStatus: {0, 2048 on a USB port else 1024, 0}; with push
 * marked, pushed and the port status updated. */
void lm_ResetPrinterStatus(LmPortContext *ctx, bool push) {
  LmPrinterStatus st{{0, lm_IsUsb(ctx) ? 2048u : 1024u, 0}};
  lm_SetPrinterStatus(ctx, st, push);
}

/* lm_ResetJobStatus: JobStatus := 0 (the value only). */
void lm_ResetJobStatus(LmPortContext *ctx) {
  DWORD zero = 0;
  lm_SetItem(ctx, "JobStatus", &zero, false);
}
