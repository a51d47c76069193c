/*
 * item_access.cpp - ddm_GetItem and ddm_SetItem over the item core.
 *
 * Built twice: into pdrv_settings against the linked item core, and with
 * PDRV_ITEM_SEAM into pdrv_settings_core, where the core is reached
 * through the two pointers that ddm_BindItemAccess sets.
 */
#include "item_access.h"

#include <atomic>
#include <string.h>

#ifndef PDRV_ITEM_SEAM
#include "item_value.h"
#endif

namespace pdrv {

namespace {

#ifdef PDRV_ITEM_SEAM
std::atomic<ItemGetFn> g_get{nullptr}; /* bound dma_GetValue, null: unbound */
std::atomic<ItemSetFn> g_set{nullptr}; /* bound dma_SetValue, null: unbound */
#endif

UINT CoreGet(WORD ddmid, const DEVMODEW *dm, const BYTE *pd, WORD *type, INT32 *size, void *value, WORD *loc) {
#ifdef PDRV_ITEM_SEAM
  ItemGetFn f = g_get.load();
  return f ? f(ddmid, dm, pd, type, size, value, loc) : 16;
#else
  return dma_GetValue(ddmid, dm, pd, type, size, value, loc);
#endif
}

UINT CoreSet(WORD ddmid, DEVMODEW *dm, BYTE *pd, WORD type, INT32 size, const void *value) {
#ifdef PDRV_ITEM_SEAM
  ItemSetFn f = g_set.load();
  return f ? f(ddmid, dm, pd, type, size, value) : 16;
#else
  return dma_SetValue(ddmid, dm, pd, type, size, value);
#endif
}

}  // namespace

void ddm_BindItemAccess(ItemGetFn get, ItemSetFn set) {
#ifdef PDRV_ITEM_SEAM
  g_get.store(get);
  g_set.store(set);
#else
  (void)get;
  (void)set;
#endif
}

UINT ddm_GetItem(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                 void *value) {
  return ddm_GetItemThrough(CoreGet, ddmid, devmode, printerData, type, size, value);
}

UINT ddm_SetItem(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value) {
  return CoreSet(ddmid, devmode, printerData, type, size, value);
}

}  // namespace pdrv
