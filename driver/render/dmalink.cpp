/*
 * dmalink.cpp - the data-access library's binding and the item calls on
 * it (dmalink.h).
 *
 * The settings model's item seam (item_access.h) is bound here to two
 * thin calls of the bound dma_GetValue / dma_SetValue, so the model code
 * this library carries and its own code reach the one item core the same
 * way: dmalink_GetValue is the model's ddm_GetItem.  The binding's count,
 * handle and pointers change only under the data-access slot; the item
 * calls read the pointers without it, which is sound because they change
 * only while no PDEV exists.
 */
#include "dmalink.h"

#include <atomic>
#include <exception>

#include "dataaccess.h"
#include "item_access.h"
#include "kernel32.h"
#include "log.h"
#include "util.h"

namespace pdrv {

namespace dmalink_detail {
std::atomic<PFN_dma_GetValue> g_get{nullptr};

UINT Caught(WORD ddmid, WORD *type) {
  log_Printf(u"An exception occurred in dma_GetValue. wFuncID[0x%04x]", unsigned(ddmid));
  if (type) *type = 1;
  return 16;
}
}  // namespace dmalink_detail

namespace {

/* The process-wide binding. */
struct Binding {
  SHORT references = 0;                        /* dmalink_Load calls not released */
  HMODULE library = nullptr;                   /* pdrvdm64, or null               */
  std::atomic<PFN_dma_SetValue> set{nullptr};  /* its dma_SetValue                 */
};
Binding g_binding;

/* The seam's read (dmalink_Read, over the bound dma_GetValue). */
UINT BoundGet(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size, void *value,
              WORD *location) {
  return dmalink_Read(ddmid, devmode, printerData, type, size, value, location);
}

/* The seam's write: the bound dma_SetValue. */
UINT BoundSet(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value) {
  PFN_dma_SetValue f = g_binding.set.load(std::memory_order_acquire);
  if (!f) return 16;
  try {
    return f(ddmid, devmode, printerData, type, size, value) & 0xFFFF;
  } catch (...) {
    log_Printf(u"An exception occurred in dma_SetValue. wFuncID[0x%04x]", unsigned(ddmid));
    return 16;
  }
}

/* Loads the library and binds both functions; false leaves nothing bound. */
bool Bind(HMODULE self) {
  WCHAR dir[MAX_PATH + 1] = {};
  WCHAR name[MAX_PATH + 1] = {};
  if (!util_GetDriverDirectory(dir, sizeof dir)) return false;
  if (LoadStringW(self, kIdsDataAccessLibrary, name, MAX_PATH) <= 0) return false;
  WCHAR path[MAX_PATH + 1] = {};
  if (lstrlenW(dir) + lstrlenW(name) > MAX_PATH) return false;
  lstrcpyW(path, dir);
  lstrcatW(path, name);
  HMODULE m = LoadLibraryW(path);
  if (!m) return false;
  auto get = reinterpret_cast<PFN_dma_GetValue>(GetProcAddress(m, "dma_GetValue"));
  auto set = get ? reinterpret_cast<PFN_dma_SetValue>(GetProcAddress(m, "dma_SetValue")) : nullptr;
  if (!get || !set) {
    FreeLibrary(m);
    return false;
  }
  g_binding.library = m;
  dmalink_detail::g_get.store(get, std::memory_order_release);
  g_binding.set.store(set, std::memory_order_release);
  ddm_BindItemAccess(BoundGet, BoundSet);
  return true;
}

void Unbind() {
  ddm_BindItemAccess(nullptr, nullptr);
  dmalink_detail::g_get.store(nullptr, std::memory_order_release);
  g_binding.set.store(nullptr, std::memory_order_release);
  if (g_binding.library) FreeLibrary(g_binding.library);
  g_binding.library = nullptr;
}

}  // namespace

bool dmalink_Load(HMODULE self) {
  SlotGuard guard(kSlotDataAccess);
  if (g_binding.references > 0) {
    ++g_binding.references;
    return true;
  }
  /* The first reference binds; a failed bind takes it back, so the next
   * PDEV tries again instead of reading every item as unknown. */
  if (!self || !Bind(self)) return false;
  g_binding.references = 1;
  return true;
}

void dmalink_Release() {
  SlotGuard guard(kSlotDataAccess);
  if (g_binding.references <= 0) return;
  if (--g_binding.references == 0) Unbind();
}

int dmalink_References() {
  SlotGuard guard(kSlotDataAccess);
  return g_binding.references;
}

bool dmalink_IsBound() { return dmalink_detail::g_get.load(std::memory_order_acquire) != nullptr; }

bool dmalink_ReplaceBound(PFN_dma_GetValue *get, PFN_dma_SetValue *set) {
  SlotGuard guard(kSlotDataAccess);
  if (!g_binding.library) return false;
  if (get && *get) *get = dmalink_detail::g_get.exchange(*get, std::memory_order_acq_rel);
  if (set && *set) *set = g_binding.set.exchange(*set, std::memory_order_acq_rel);
  return true;
}

/* The model's read over the bound function itself: the same answers as
 * ddm_GetItem through the seam, without its second indirect call (every
 * item read of the library comes here). */
WORD dmalink_GetValue(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                      void *value) {
  return WORD(ddm_GetItemThrough(dmalink_Read, ddmid, devmode, printerData, type, size, value));
}

WORD dmalink_SetValue(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value) {
  return WORD(ddm_SetItem(ddmid, devmode, printerData, type, size, value));
}

int dmalink_SetValueArgs(DEVMODEW *devmode, BYTE *printerData, WORD ddmid, WORD type, INT32 size, INT32 value) {
  if (!devmode) return -1;
  if (dmalink_IsBound()) dmalink_SetValue(ddmid, devmode, printerData, type, size, &value);
  return 0;
}

int dmalink_SetValueArgs(DEVMODEW *devmode, BYTE *printerData, WORD ddmid, WORD type, INT32 size, const WCHAR *text) {
  if (!devmode) return -1;
  if (dmalink_IsBound()) dmalink_SetValue(ddmid, devmode, printerData, type, size, &text);
  return 0;
}

namespace {
INT32 SizeOfType(WORD type) {
  switch (type) {
    case 1: case 2: case 3: return 2;
    case 4: case 5: case 6: return 4;
    case 8: return 1;
    default: return 0;
  }
}
}  // namespace

WORD dmalink_SetValueTyped(DEVMODEW *devmode, BYTE *printerData, WORD ddmid, WORD type, INT32 value) {
  return dmalink_SetValue(ddmid, devmode, printerData, type, SizeOfType(type), &value);
}

}  // namespace pdrv
