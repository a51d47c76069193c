/*
 * lm_portstatus.cpp - the printer's condition mirrored into the spooler's
 * port status (SetPortW level 3: a status code, no text, a severity), so
 * that the print queue shows a jam or an open door.
 *
 * PortStatusMap gives one mask per PrinterStatus word; the first row any
 * of whose masks hits decides the code and the severity (a first hit on a
 * row of code 0, or no hit, means no condition).  Writers serialise on
 * the named mutex "KPJLMON:OpenPrinterMutex", tried without waiting: a
 * writer that finds it taken skips its update, as one whose SetPortW is
 * refused does (a routed call runs with its caller's rights); the next
 * status change writes again (while the status worker polls, its next
 * pass does).
 */
#include "lm.h"
#include "pl/le.h"

namespace {

/* The mutex of the port-status writers (no global-namespace prefix). */
const WCHAR kWriterMutex[] = u"KPJLMON:OpenPrinterMutex";

/* One row of PortStatusMap. */
struct PortStatusRow {
  DWORD mask[3];   /* masks of PrinterStatus words 0, 1, 2 */
  DWORD status;    /* PORT_STATUS_* (0: no condition)       */
  DWORD severity;  /* PORT_STATUS_TYPE_* (0 with status 0)  */
};
constexpr DWORD E = PORT_STATUS_TYPE_ERROR, W = PORT_STATUS_TYPE_WARNING, I = PORT_STATUS_TYPE_INFO;
constexpr PortStatusRow kPortStatusMap[] = {
    {{0, 0x100, 0}, 0, 0},                                       /*  1 */
    {{0, 0x200, 0}, 0, 0},                                       /*  2 */
    {{0, 0x80, 0}, PORT_STATUS_USER_INTERVENTION, E},            /*  3 */
    {{0, 0, 0x20}, 0, 0},                                        /*  4 */
    {{0x80, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},            /*  5 */
    {{0, 0, 0x8000}, PORT_STATUS_DOOR_OPEN, E},                  /*  6 */
    {{0, 0, 0x2000}, PORT_STATUS_USER_INTERVENTION, E},          /*  7 */
    {{0x8000, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},          /*  8 */
    {{0, 0x80000000, 0}, PORT_STATUS_USER_INTERVENTION, E},      /*  9 */
    {{0, 0x1000000, 0}, PORT_STATUS_USER_INTERVENTION, E},       /* 10 */
    {{0, 0x4, 0}, PORT_STATUS_USER_INTERVENTION, E},             /* 11 */
    {{0, 0, 0x10000}, PORT_STATUS_PAPER_JAM, E},                 /* 12 */
    {{0, 0, 0x1000000}, PORT_STATUS_USER_INTERVENTION, E},       /* 13 */
    {{0x8, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},             /* 14 */
    {{0, 0x8, 0}, PORT_STATUS_PAPER_PROBLEM, E},                 /* 15 */
    {{0, 0x10, 0}, PORT_STATUS_USER_INTERVENTION, E},            /* 16 */
    {{0, 0, 0x4000}, PORT_STATUS_NO_TONER, W},                   /* 17 */
    {{0, 0, 0x40000}, PORT_STATUS_PAPER_PROBLEM, E},             /* 18 */
    {{0, 0, 0x80000}, PORT_STATUS_USER_INTERVENTION, W},         /* 19 */
    {{0, 0, 0x100000}, PORT_STATUS_OUT_OF_MEMORY, E},            /* 20 */
    {{0x1000, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},          /* 21 */
    {{0, 0, 0x200000}, PORT_STATUS_OUT_OF_MEMORY, E},            /* 22 */
    {{0, 0, 0x400000}, PORT_STATUS_OUT_OF_MEMORY, E},            /* 23 */
    {{0x2000, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},          /* 24 */
    {{0, 0, 0x40000000}, PORT_STATUS_PAPER_OUT, E},              /* 25 */
    {{0, 0, 0x800000}, PORT_STATUS_PAPER_OUT, E},                /* 26 */
    {{0, 0, 0x4000000}, PORT_STATUS_PAPER_PROBLEM, E},           /* 27 */
    {{0x10, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},            /* 28 */
    {{0x20, 0, 0}, PORT_STATUS_USER_INTERVENTION, E},            /* 29 */
    {{0x100, 0, 0}, PORT_STATUS_USER_INTERVENTION, W},           /* 30 */
    {{0, 0, 0x8000000}, PORT_STATUS_USER_INTERVENTION, E},       /* 31 */
    {{0, 0, 0x20000}, PORT_STATUS_TONER_LOW, W},                 /* 32 */
    {{0, 0x40000000, 0}, PORT_STATUS_OFFLINE, E},                /* 33 */
    {{0, 0, 0x80000}, PORT_STATUS_USER_INTERVENTION, W},         /* 34 */
    {{0, 0x200000, 0}, PORT_STATUS_USER_INTERVENTION, W},        /* 35 */
    {{0x200, 0, 0}, PORT_STATUS_USER_INTERVENTION, W},           /* 36 */
    {{0x4000, 0, 0}, PORT_STATUS_USER_INTERVENTION, W},          /* 37 */
    {{0, 0, 0x1000}, PORT_STATUS_OFFLINE, E},                    /* 38 */
    {{0, 0, 0x100}, 0, 0},                                       /* 39 */
    {{0, 0, 0x8000000}, 0, 0},                                   /* 40 */
    {{0, 0, 0x10000000}, 0, 0},                                  /* 41 */
    {{0, 0, 0x200}, 0, 0},                                       /* 42 */
    {{0, 0, 0x10}, PORT_STATUS_WARMING_UP, I},                   /* 43 */
    {{0, 0x8000, 0}, PORT_STATUS_WARMING_UP, I},                 /* 44 */
    {{0, 0, 0x8}, 0, 0},                                         /* 45 */
    {{0, 0x4000, 0}, PORT_STATUS_USER_INTERVENTION, W},          /* 46 */
    {{0, 0, 0x2}, PORT_STATUS_TONER_LOW, W},                     /* 47 */
    {{0, 0x800000, 0}, PORT_STATUS_USER_INTERVENTION, W},        /* 48 */
    {{0, 0x1000000, 0}, 0, W},                                   /* 49 */
    {{0, 0x20000, 0}, PORT_STATUS_USER_INTERVENTION, W},         /* 50 */
    {{0, 0, 0x800}, PORT_STATUS_USER_INTERVENTION, W},           /* 51 */
    {{0, 0, 0x4}, 0, 0},                                         /* 52 */
    {{0, 0, 0x40}, 0, 0},                                        /* 53 */
    {{0, 0, 0x1}, 0, 0},                                         /* 54 */
    {{0, 0x10000, 0}, 0, 0},                                     /* 55 */
    {{0, 0, 0}, 0, 0},                                           /* end */
};
static_assert(sizeof kPortStatusMap / sizeof kPortStatusMap[0] == 56, "PortStatusMap has 55 rows and its end");

/* PrinterStatus word 2 as the port status reads it: a supply warning of a
 * printer that is not ready is an intervention; no paper while no job is
 * tracked is paper out. */
DWORD AdjustWord2(const LmPortContext *ctx, DWORD w2) {
  if ((w2 & (0x2 | 0x20000)) && !ctx->deviceReady) {
    w2 = 0x800;
  } else if ((w2 & 0x4000) && !ctx->deviceReady) {
    w2 = 0x80000;
  }
  if ((w2 & 0x4000000) && ctx->noPaperIdle) {
    w2 = 0x800000;
  }
  return w2;
}

}  // namespace

/* lm_PortStatusOf: the port status code and severity of three
 * PrinterStatus words (as adjusted): the first PortStatusMap row hit;
 * 0 and 0 when none hits or the row's code is 0. */
void lm_PortStatusOf(const DWORD *words, DWORD *status, DWORD *severity) {
  *status = 0;
  *severity = 0;
  for (const PortStatusRow &r : kPortStatusMap) {
    if (!r.mask[0] && !r.mask[1] && !r.mask[2]) {
      break;
    }
    if ((words[0] & r.mask[0]) || (words[1] & r.mask[1]) || (words[2] & r.mask[2])) {
      if (r.status) {
        *status = r.status;
        *severity = r.severity;
      }
      return;
    }
  }
}

/* lm_SetPortStatusFor: writes the spooler's status of the port from the
 * PrinterStatus words (none: cleared).  Answers SetPortW's result, or
 * FALSE without writing when the node has no spooler printer handle or no
 * request-manager handle, or another writer holds the writers' mutex.
 * The code applies only while the port's first node is of the printer's
 * model; the severity written is remembered. */
BOOL lm_SetPortStatusFor(LmPortContext *ctx, LmPrinterNode *node, const DWORD *words) {
  if (!ctx || !node || !node->printer || !node->manager) {
    return FALSE;
  }
  DWORD w[3] = {0, 0, 0};
  if (words) {
    w[0] = words[0];
    w[1] = words[1];
    w[2] = AdjustWord2(ctx, words[2]);
  }
  HANDLE m = CreateMutexW(nullptr, FALSE, kWriterMutex);
  if (!m) {
    return FALSE;
  }
  const DWORD got = WaitForSingleObject(m, 0);
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    CloseHandle(m);
    return FALSE;
  }
  PORT_INFO_3W info{0, nullptr, 0};
  if (ctx->nodes && lm_MaskAny(ctx->nodes->modelMask, ctx->featureMask)) {
    lm_PortStatusOf(w, &info.dwStatus, &info.dwSeverity);
  }
  const BOOL ok = SetPortW(nullptr, ctx->portName, 3, reinterpret_cast<LPBYTE>(&info));
  if (ok) {
    ctx->lastSeverity = info.dwSeverity;
  }
  ReleaseMutex(m);
  CloseHandle(m);
  return ok;
}

/* lm_UpdatePortStatus: the port status written for every node from the
 * current PrinterStatus; 1 when every write succeeded, 0 when PrinterStatus
 * has no value or a write was skipped or failed. */
int lm_UpdatePortStatus(LmPortContext *ctx) {
  if (!ctx) {
    return 0;
  }
  /* The status is read under the port lock that orders the writers, so
   * an update never writes an older status over a newer one. */
  lm_Lock(ctx);
  LmPrinterStatus st{};
  if (!lm_GetPrinterStatus(ctx, &st)) {
    lm_Unlock(ctx);
    return 0;
  }
  int all = 1;
  for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
    all &= lm_SetPortStatusFor(ctx, n, st.word) ? 1 : 0;
  }
  lm_Unlock(ctx);
  return all;
}
