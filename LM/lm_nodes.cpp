/*
 * lm_nodes.cpp - the client nodes of a port: one per printer that prints
 * through it, holding that printer's spooler handle and, once the request
 * manager is bound, its manager handle and watcher.
 *
 * Nodes are created unbound here: the printer's handle is opened and the
 * node takes part in the job flow, but no status reaches the request
 * manager through it.
 */
#include "lm.h"

/* lm_NodeBound: the node has the request manager loaded, a manager handle
 * and its entries. */
bool lm_NodeBound(const LmPrinterNode *node) {
  return node && node->module && node->manager && node->fn.OpenManagerExW && node->fn.GetPrinterStatusA &&
         node->fn.UpdatePrinterStatusA;
}

/* lm_CreateClientNode: a node for `printer` appended to the port's list;
 * NULL on a connection port, while the terminate mark is set, for a
 * printer whose driver is not a supported model, or without memory. */
LmPrinterNode *lm_CreateClientNode(const WCHAR *printer, LmPortContext *ctx, bool) {
  if (!printer || lm_IsConnection(ctx) || lm_Has(ctx, kLmTerminate)) {
    return nullptr;
  }
  const uint64_t mask = lm_DriverModelMask(printer);
  if (!mask) {
    return nullptr;
  }
  auto *node = static_cast<LmPrinterNode *>(lm_Alloc(sizeof(LmPrinterNode)));
  if (!node) {
    return nullptr;
  }
  node->modelMask = mask;
  node->printerName = lm_DupW(printer);
  node->printerReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!node->printerName || !node->printerReady) {
    lm_Free(node->printerName);
    if (node->printerReady) {
      CloseHandle(node->printerReady);
    }
    lm_Free(node);
    return nullptr;
  }
  lm_Lock(ctx);
  LmPrinterNode **tail = &ctx->nodes;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = node;
  lm_Unlock(ctx);
  if (!OpenPrinterW(node->printerName, &node->printer, nullptr)) {
    node->printer = nullptr;
  }
  SetEvent(node->printerReady);
  return node;
}

/* lm_FindClientNode: the node whose printer name is exactly `printer`. */
LmPrinterNode *lm_FindClientNode(const WCHAR *printer, LmPortContext *ctx) {
  for (LmPrinterNode *n = ctx->nodes; n && printer; n = n->next) {
    if (lstrcmpW(n->printerName, printer) == 0) {
      return n;
    }
  }
  return nullptr;
}

/* lm_RemoveClientNode: takes the node out of the port's list and frees
 * what it holds; FALSE when it was not in the list. */
BOOL lm_RemoveClientNode(LmPrinterNode *node, LmPortContext *ctx) {
  lm_Lock(ctx);
  LmPrinterNode **p = &ctx->nodes;
  while (*p && *p != node) {
    p = &(*p)->next;
  }
  if (!*p) {
    lm_Unlock(ctx);
    return FALSE;
  }
  *p = node->next;
  if (ctx->currentNode == node) {
    ctx->currentNode = nullptr;
  }
  for (LmJobRecord *r = ctx->jobHead; r; r = r->next) {
    if (r->node == node) {
      r->node = nullptr;
    }
  }
  lm_Unlock(ctx);
  if (node->stopEvent) {
    SetEvent(node->stopEvent);
  }
  lm_SetPortStatusFor(ctx, node, nullptr);
  for (HANDLE h : {node->printerReady, node->statusHandles[0], node->statusHandles[1]}) {
    if (h) {
      CloseHandle(h);
    }
  }
  if (node->printer) {
    ClosePrinter(node->printer);
  }
  if (node->callbackRegistration && node->manager && node->fn.KillNotificationCallback) {
    reinterpret_cast<SrmStatus(WINAPI *)(ManagerHandle, HANDLE)>(node->fn.KillNotificationCallback)(
        node->manager, node->callbackRegistration);
  }
  if (node->manager && node->fn.CloseManager) {
    node->fn.CloseManager(node->manager);
  }
  if (node->module) {
    FreeLibrary(node->module);
  }
  if (node->stopEvent) {
    CloseHandle(node->stopEvent);
  }
  lm_Free(node->printerName);
  lm_Free(node);
  return TRUE;
}
