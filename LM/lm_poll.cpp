/*
 * lm_poll.cpp - the device-ID poll: whether the printer on a USB port is
 * there, which model it is, and the item resets the rest of the monitor
 * uses (PrinterStatus, JobStatus, the error items by the PrinterStatus
 * bits that keep them, the configuration items of a printer whose state
 * is unknown) and the count of its input trays.
 *
 * A poll reads the IEEE 1284 device ID through the port monitor (control
 * code 0x16000C), checks that it is a device ID at all, compares its model
 * with the installed driver's, and hands it to the status decoding.  A
 * printer that does not answer is marked not responding (kLmNotResponding)
 * and the monitored job it was printing is ended with cancellation.
 */
#include <cstring>

#include "lm.h"
#include "pl/le.h"

namespace {

constexpr DWORD kIdBuffer = 2048;     /* each of the poll's buffers            */
constexpr DWORD kIdAsked = 2047;      /* what the port monitor may fill        */
constexpr DWORD kMaxTrailingBlanks = 256; /* blanks allowed after the last ';'   */
constexpr DWORD kBinEntryBytes = sizeof(LmBinEntry); /* one PrinterBinConfig entry */
constexpr WORD kFirstVirtualBin = 1000; /* bin ids from here on are not input trays */

/* ErrorItemTable: an error item keeps its value while one of its bits is
 * present in the PrinterStatus words; otherwise it returns to its default
 * (every byte 0xFF). */
struct ErrorItem {
  const char *name;  /* the item                                        */
  DWORD bits[3];     /* PrinterStatus bits of words 0, 1, 2 that keep it */
  bool blockOwned;   /* the status block sets it while the state is known */
};
constexpr ErrorItem kErrorItems[] = {
    {"ErrPaperJam", {0, 0x8, 0x1010000}, false},
    {"ErrJamZone", {0, 0x8, 0x1010000}, false},
    {"ErrPaperSizeError", {0, 0, 0x40000}, false},
    {"ErrNoPaper2", {0, 0, 0x4840000}, false},
    {"ErrCoverOpen", {0, 0, 0x8000}, false},
    {"ErrHWError", {0, 0x80, 0}, true},
    {"ErrHWErrorDetail", {0, 0x80, 0}, true},
    {"ErrSupplies", {0, 0x80000000, 0x26002}, true},
    {"ErrSupplies2", {0, 0x80000000, 0x26002}, true},
    {"ErrBinError", {0, 0x40004010, 0}, false},
    {"ErrPeriodicChange", {0, 0, 0x80800}, true},
    {"ErrConsumables", {0, 0, 0x80800}, true},
};

/* The items that go back to -1 while the state is not known. */
bool UnknownMeansMinusOne(const char *name) {
  return std::strcmp(name, "ErrCoverOpen") == 0 || std::strcmp(name, "ErrSupplies") == 0 ||
         std::strcmp(name, "ErrSupplies2") == 0;
}

/* Sets a row's value to its default (every byte 0xFF); true when it
 * changed. */
bool SetDefault(LmItemDef *r) {
  BYTE ff[16];
  std::memset(ff, 0xFF, sizeof ff);
  return r->size <= sizeof ff && lm_SetItemValue(r, ff) == 1;
}

/* The PrinterBinConfig of a printer whose state is unknown: six entries,
 * the tray and five numbered bins. */
void UnknownBins(BYTE *out) {
  std::memset(out, 0, 4 + 6 * kBinEntryBytes);
  pl_put32(out, 6);
  BYTE *e = out + 4;
  pl_put16(e, 2001);
  pl_put16(e + offsetof(LmBinEntry, kind), 2001);
  pl_put16(e + offsetof(LmBinEntry, capacity), 0xFFFF);
  e[offsetof(LmBinEntry, level)] = 255;
  for (WORD i = 1; i <= 5; ++i) {
    e = out + 4 + i * kBinEntryBytes;
    pl_put16(e, i);
    pl_put16(e + offsetof(LmBinEntry, kind), 3);
    pl_put16(e + offsetof(LmBinEntry, capacity), 9);
    e[offsetof(LmBinEntry, level)] = 249;
  }
}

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

/* lm_StatusKnown: the printer answers, PrinterStatus word 1 has no 0x100
 * and the port's feature mask is the supported model's. */
bool lm_StatusKnown(LmPortContext *ctx) {
  LmPrinterStatus st{};
  lm_GetPrinterStatus(ctx, &st);
  return !lm_Has(ctx, kLmNotResponding) && !(st.word[1] & 0x100) && (ctx->featureMask & kLmSupportedFeature);
}

/* lm_ResetErrorItems: every error item whose PrinterStatus bits are gone
 * returns to its default (ErrCoverOpen only when the state is unknown);
 * while the state is known the status block's own items stay; while it
 * is not, ErrCoverOpen, ErrSupplies and ErrSupplies2 become -1.  With
 * `mark` the changed ones are marked, and then pushed. */
void lm_ResetErrorItems(LmPortContext *ctx, bool mark) {
  if (!ctx || !ctx->items) {
    return;
  }
  lm_Lock(ctx);
  LmPrinterStatus st{};
  lm_GetPrinterStatus(ctx, &st);
  const bool known = lm_StatusKnown(ctx);
  bool marked = false;
  for (const ErrorItem &e : kErrorItems) {
    LmItemDef *r = lm_FindItem(e.name, ctx->items, ctx, true);
    if (!r) {
      continue;
    }
    bool changed = false;
    if (!(known && e.blockOwned)) {
      const bool kept = (st.word[0] & e.bits[0]) || (st.word[1] & e.bits[1]) || (st.word[2] & e.bits[2]);
      if (!kept && std::strcmp(e.name, "ErrCoverOpen") != 0) {
        changed = SetDefault(r);
      }
    }
    if (!known && UnknownMeansMinusOne(e.name)) {
      changed |= SetDefault(r);
    }
    if (changed && mark) {
      r->changed = 1;
      marked = true;
    }
  }
  if (marked) {
    lm_PushChanged(ctx);
  }
  lm_Unlock(ctx);
}

/* lm_ResetConfigItems: while the state is unknown the configuration
 * items say so: IconState, TonerRemain, DrumRemain and CRURemain -1, the
 * two displays empty, PrinterBinConfig the six entries of an unknown
 * printer.  With `mark` the changed ones are marked, and then pushed. */
void lm_ResetConfigItems(LmPortContext *ctx, bool mark) {
  if (!ctx || !ctx->items || lm_StatusKnown(ctx)) {
    return;
  }
  lm_Lock(ctx);
  bool marked = false;
  auto put = [&](const char *name, const void *bytes) {
    if (lm_SetItem(ctx, name, bytes, mark)) {
      marked |= mark;
    }
  };
  const DWORD minusOne = 0xFFFFFFFF;
  for (const char *name : {"IconState", "TonerRemain", "DrumRemain", "CRURemain"}) {
    put(name, &minusOne);
  }
  static const BYTE kEmpty[sizeof(LmDisplay2)] = {};
  put("PrinterDisplay2", kEmpty);
  put("PrinterDisplay", kEmpty);
  BYTE bins[4 + 6 * kBinEntryBytes];
  UnknownBins(bins);
  put("PrinterBinConfig", bins);
  if (marked) {
    lm_PushChanged(ctx);
  }
  lm_Unlock(ctx);
}

/* lm_CountInputTrays: the PrinterBinConfig entries whose bin id is below
 * 1000: from the store, or when it has no value, read through the node's
 * GetPrinterStatusA (never counting past the bytes read).  0 when neither
 * is there. */
DWORD lm_CountInputTrays(LmPortContext *ctx, LmPrinterNode *node) {
  auto count = [](const BYTE *v, DWORD size) {
    if (size < 4) {
      return DWORD(0);
    }
    DWORD n = pl_get32(v);
    const DWORD fit = (size - 4) / kBinEntryBytes;
    n = n < fit ? n : fit;
    DWORD trays = 0;
    for (DWORD i = 0; i < n; ++i) {
      trays += pl_get16(v + 4 + i * kBinEntryBytes) < kFirstVirtualBin;
    }
    return trays;
  };
  lm_Lock(ctx);
  LmItemDef *r = lm_FindItemNoAlloc("PrinterBinConfig", ctx->items, ctx);
  if (r && r->value) {
    const DWORD trays = count(r->value, lm_ItemSize(r));
    lm_Unlock(ctx);
    return trays;
  }
  lm_Unlock(ctx);
  if (!node || !node->manager || !node->fn.GetPrinterStatusA) {
    return 0;
  }
  DWORD need = 0;
  const SrmStatus q = node->fn.GetPrinterStatusA(node->manager, "PrinterBinConfig", nullptr, 0, &need);
  if ((q != SRM_OK && q != SRM_E_BUFFER && q != SRM_E_MEMORY) || need < 4) {
    return 0;
  }
  auto *buf = static_cast<BYTE *>(lm_Alloc(need));
  DWORD got = 0;
  DWORD trays = 0;
  if (buf && node->fn.GetPrinterStatusA(node->manager, "PrinterBinConfig", buf, need, &got) == SRM_OK) {
    trays = count(buf, got < need ? got : need);
  }
  lm_Free(buf);
  return trays;
}
