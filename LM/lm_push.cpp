/*
 * lm_push.cpp - the push half of the item store: the port's changed items
 * handed to the request manager, one UpdatePrinterStatusA per item and
 * client node, by the item's push class.
 *
 * Push classes: 1 every client; 2 the job information (lm_progress.cpp);
 * 5 the queue, each queued job's client once; 6 the client of the job
 * being sent; 8 PrinterStatus, which a client of another model sees as
 * "another model" ({0, 0x200, 0}) unless the printer is gone or busy;
 * 9 configuration, only to clients of the printer's model.  An item goes
 * out once its class succeeded; otherwise it stays marked and is the
 * first thing sent at the next push.
 *
 * A node that is muted (bidirectional support off), not bound to the
 * request manager (no handle, no UpdatePrinterStatusA), or refused the
 * item with -19 for its handle's life, is passed over: it neither
 * receives the item nor keeps it marked for the others.  A node gets
 * everything it missed with the catch-up push when it binds.
 *
 * Every push runs under the port lock, which the request manager calls
 * run inside.  A push started from inside a push on the same thread
 * (a request-manager call that reenters the monitor) does nothing: the
 * outer one is still walking the rows.
 */
#include <cstring>

#include "lm.h"
#include "pl/le.h"

namespace {

constexpr DWORD kBusyBits = 0x11F00;   /* PrinterStatus word 1 bits a client of another model also sees */
const BYTE kAnotherModel[12] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}; /* {0, 0x200, 0} */

/* What one send to one node came to. */
enum Sent { kSentOk, kPassedOver, kFailed };

/* Sends a row's value (or `value` in its place) to one node.  Muted and
 * unbound nodes, and nodes that refused the row with -19, are passed
 * over; a -19 now is remembered for the node's handle. */
Sent SendTo(LmPortContext *ctx, LmPrinterNode *n, LmItemDef *r, const void *value, DWORD size) {
  const uint64_t bit = uint64_t(1) << (DWORD(r - ctx->items) & 63);
  if ((n->flags & kLmNodeMuted) || !lm_NodeSendable(n) || (n->refusedItems & bit)) {
    return kPassedOver;
  }
  const SrmStatus rc = n->fn.UpdatePrinterStatusA(n->manager, r->name, value, size);
  if (rc == SRM_E_ITEM) {
    n->refusedItems |= bit;
    return kPassedOver;
  }
  return rc == SRM_OK ? kSentOk : kFailed;
}

/* The value a node of the given model mask gets for a class-8 row. */
const void *PrinterStatusFor(LmPortContext *ctx, const LmPrinterNode *n, const LmItemDef *r) {
  const DWORD word1 = r->size >= 8 ? pl_get32(r->value + 4) : 0;
  if (lm_MaskAny(n->modelMask, ctx->featureMask) || (word1 & kBusyBits)) {
    return r->value;
  }
  return kAnotherModel;
}

/* Classes 1, 8 and 9: every node (class 9: of the printer's model); the
 * class succeeds when no send failed. */
bool PushToEvery(LmPortContext *ctx, LmItemDef *r, DWORD size) {
  bool ok = true;
  for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
    if (r->pushClass == 9 && !lm_MaskAny(n->modelMask, ctx->featureMask)) {
      continue;
    }
    const void *v = r->pushClass == 8 ? PrinterStatusFor(ctx, n, r) : r->value;
    ok &= SendTo(ctx, n, r, v, size) != kFailed;
  }
  return ok;
}

/* Class 5: the client of each queued job once; a job without a client, or
 * whose client is not bound, fails the class. */
bool PushToQueue(LmPortContext *ctx, LmItemDef *r, DWORD size) {
  bool ok = true;
  for (LmJobRecord *j = ctx->jobHead; j; j = j->next) {
    LmPrinterNode *n = j->node;
    if (!n) {
      ok = false;
      continue;
    }
    if (n->flags & kLmNodeDone) {
      continue;
    }
    Sent s = (n->flags & kLmNodeMuted) ? kSentOk : !lm_NodeSendable(n) ? kFailed : SendTo(ctx, n, r, r->value, size);
    if (s == kFailed) {
      ok = false;
    } else {
      n->flags |= kLmNodeDone;
    }
  }
  for (LmPrinterNode *n = ctx->nodes; n; n = n->next) {
    n->flags &= ~kLmNodeDone;
  }
  return ok;
}

/* Class 6: the client of the job being sent. */
bool PushToCurrent(LmPortContext *ctx, LmItemDef *r, DWORD size) {
  LmPrinterNode *n = ctx->currentNode;
  if (!n) {
    return false;
  }
  if (n->flags & kLmNodeMuted) {
    return true;
  }
  return lm_NodeSendable(n) && SendTo(ctx, n, r, r->value, size) != kFailed;
}

}  // namespace

/* lm_NodeSendable: the node has a request-manager handle and
 * UpdatePrinterStatusA. */
bool lm_NodeSendable(const LmPrinterNode *node) {
  return node && node->manager && node->fn.UpdatePrinterStatusA;
}

/* lm_PushChanged: every changed item with a value goes out by its push
 * class; a pushed item is unmarked and its value freed unless the row
 * keeps it.  Answers the number of items pushed. */
int lm_PushChanged(LmPortContext *ctx) {
  if (!ctx || !ctx->items) {
    return 0;
  }
  lm_Lock(ctx);
  if (ctx->pushDepth) {
    lm_Unlock(ctx);
    return 0;
  }
  ++ctx->pushDepth;
  int pushed = 0;
  for (LmItemDef *r = ctx->items; r->name; ++r) {
    if (!r->changed || !r->value || r->size == 0) {
      continue;
    }
    const DWORD size = lm_ItemSize(r);
    bool ok;
    switch (r->pushClass) {
      case 1:
      case 8:
      case 9:
        ok = PushToEvery(ctx, r, size);
        break;
      case 2:
        ok = lm_PushJobInfo(ctx, r, size) != 0;
        break;
      case 5:
        ok = PushToQueue(ctx, r, size);
        break;
      case 6:
        ok = PushToCurrent(ctx, r, size);
        break;
      default:
        continue;
    }
    if (!ok) {
      continue;
    }
    r->changed = 0;
    ++pushed;
    if (!(r->flags & kLmItemKeep)) {
      lm_Free(r->value);
      r->value = nullptr;
    }
  }
  --ctx->pushDepth;
  lm_Unlock(ctx);
  return pushed;
}

/* lm_PushAllToClient: the catch-up push of a node that has just bound:
 * every row sent to new clients that holds a value (SpooledFileInfo
 * excepted), classes 1 and 6 as they are, class 8 by its rule, class 9
 * when the node's model is the printer's.  Nothing for a node that is not
 * bound or is muted.  Answers the number of successful sends; the caller
 * refreshes the port status after it. */
int lm_PushAllToClient(LmPortContext *ctx, LmPrinterNode *node) {
  if (!ctx || !ctx->items || !lm_NodeSendable(node) || (node->flags & kLmNodeMuted)) {
    return 0;
  }
  lm_Lock(ctx);
  int sent = 0;
  for (LmItemDef *r = ctx->items; r->name; ++r) {
    if (!(r->flags & kLmItemToNewClient) || !r->value || r->size == 0 || std::strcmp(r->name, "SpooledFileInfo") == 0) {
      continue;
    }
    const void *v = r->value;
    if (r->pushClass == 8) {
      v = PrinterStatusFor(ctx, node, r);
    } else if (r->pushClass == 9) {
      if (!lm_MaskAny(node->modelMask, ctx->featureMask)) {
        continue;
      }
    } else if (r->pushClass != 1 && r->pushClass != 6) {
      continue;
    }
    sent += SendTo(ctx, node, r, v, lm_ItemSize(r)) == kSentOk;
  }
  lm_Unlock(ctx);
  return sent;
}
