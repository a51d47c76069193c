/*
 * lm_store.cpp - the monitor's status item table and the per-port store.
 *
 * The table is constant: 54 rows in the order the request manager's
 * clients expect them, and a row with a NULL name at the end.  Each port
 * copies the whole table when it opens; that copy is the port's store and
 * owns its values.  A row is visible to a port when its model mask is
 * "every model" or shares a bit with the port's feature mask; lookups walk
 * the rows in order and take the first visible one of the name.
 *
 * Every value change runs under the port lock (lm_Lock), which the
 * callers take; the pushes are lm_push.cpp's.
 */
#include <cstring>

#include "lm.h"

namespace {
constexpr uint64_t kNotShort = 0xFFFFFFF0FFFFFFFFull; /* every model but the one with bits 32-35 only */
}

/* Columns: name, model mask, value, size, element size, push class,
 * changed, two words, refresh bits, flags. */
const LmItemDef g_lmItemTable[] = {
    {"ErrPeriodicChange", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrConsumables", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"TonerRemain", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x1, 3},
    {"DrumRemain", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x1, 3},
    {"CRURemain", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x1, 3},
    {"ErrBinError", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrHWError", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x2, 3},
    {"ErrHWErrorDetail", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x2, 3},
    {"ErrSupplies", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrSupplies2", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrPaperJam", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrJamZone", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrPaperSizeError", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrNoPaper2", kLmAllModels, nullptr, 8, 0, 1, 0, {0, 0}, 0, 3},
    {"ErrCoverOpen", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x1, 3},
    {"PowerSaveEnd", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x2, 3},
    {"CurrentFeeder", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x2, 3},
    {"PrinterBinConfig", kLmAllModels, nullptr, kLmCountedList, 12, 1, 0, {0, 0}, 0x2, 3},
    {"PrinterExtConfig", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x1, 3},
    {"PrinterStatus", kLmAllModels, nullptr, 12, 0, 8, 0, {0, 0}, 0x1, 3},
    {"FWStatus", kLmAllModels, nullptr, 4, 0, 8, 0, {0, 0}, 0x1, 3},
    {"PrinterDisplay2", kLmAllModels, nullptr, 260, 0, 1, 0, {0, 0}, 0x8, 3},
    {"PrinterDisplay", kLmAllModels, nullptr, 132, 0, 1, 0, {0, 0}, 0x8, 3},
    {"ServiceTag", kLmAllModels, nullptr, 32, 0, 9, 0, {0, 0}, 0x10, 3},
    {"DisplayLang", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x20, 3},
    {"PrinterExtStatus", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x1, 3},
    {"PrinterManufacturer", kLmAllModels, nullptr, 32, 0, 1, 0, {0, 0}, 0x2, 3},
    {"PrinterModel", kLmAllModels, nullptr, 64, 0, 1, 0, {0, 0}, 0x2, 3},
    {"JobStatus", kLmAllModels, nullptr, 4, 0, 6, 0, {0, 0}, 0, 3},
    {"SendingJobInfo", kLmAllModels, nullptr, 292, 0, 2, 0, {0, 0}, 0, 0},
    {"PrintingJobInfo2", kLmAllModels, nullptr, 320, 0, 2, 0, {0, 0}, 0, 0},
    {"PrinterQueue", kLmAllModels, nullptr, 4, 0, 5, 0, {0, 0}, 0, 0},
    {"PrinterOptConfig", kLmAllModels, nullptr, kLmCountedList, 8, 9, 0, {0, 0}, 0x2, 3},
    {"PrinterMemory", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x2, 3},
    {"EmulationInfo", kLmAllModels, nullptr, kLmCountedList, 4, 9, 0, {0, 0}, 0x2, 3},
    {"PageCount", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0, 3},
    {"PrinterName", kLmAllModels, nullptr, 0, 0, 0, 0, {0, 0}, 0, 0},
    {"Port", kLmAllModels, nullptr, 0, 0, 0, 0, {0, 0}, 0, 0},
    {"OppPowerSaveTime", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPowerSaveTime2", kNotShort, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperType", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperType1", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperType2", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperType3", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperType4", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperType5", kNotShort, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppIntrayMTDir", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppPaperSort", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"OppOuttray", kLmAllModels, nullptr, 4, 0, 9, 0, {0, 0}, 0x4, 3},
    {"SpooledFileInfo", kLmAllModels, nullptr, 300, 0, 6, 0, {0, 0}, 0, 3},
    {"CurrentStatus", kLmAllModels, nullptr, 0, 0, 0, 0, {0, 0}, 0x1, 0},
    {"PrinterStatusEx", kLmAllModels, nullptr, 0, 0, 0, 0, {0, 0}, 0x1, 0},
    {"PortEx", kLmAllModels, nullptr, 0, 0, 0, 0, {0, 0}, 0x1, 0},
    {"IconState", kLmAllModels, nullptr, 4, 0, 1, 0, {0, 0}, 0x2, 3},
    {nullptr, 0, nullptr, 0, 0, 0, 0, {0, 0}, 0, 0},
};
static_assert(sizeof(g_lmItemTable) / sizeof(g_lmItemTable[0]) == kLmItemRows + 1, "54 rows and the end row");

/* lm_CreateStore: a copy of the whole table (the end row included), no
 * values.  NULL when memory ran out. */
LmItemDef *lm_CreateStore() {
  auto *store = static_cast<LmItemDef *>(lm_Alloc(sizeof g_lmItemTable));
  if (store) {
    std::memcpy(store, g_lmItemTable, sizeof g_lmItemTable);
  }
  return store;
}

/* lm_FreeStore: frees every value and the store; NULL does nothing. */
void lm_FreeStore(LmItemDef *store) {
  if (!store) {
    return;
  }
  for (LmItemDef *r = store; r->name; ++r) {
    lm_Free(r->value);
    r->value = nullptr;
  }
  lm_Free(store);
}

/* lm_ItemVisible: the row exists for a model mask `mask`: its own mask
 * is every model's, or shares a bit with `mask` (either 32-bit half). */
bool lm_ItemVisible(const LmItemDef *r, uint64_t mask) {
  return r->modelMask == kLmAllModels || (uint32_t(r->modelMask) & uint32_t(mask)) ||
         (uint32_t(r->modelMask >> 32) & uint32_t(mask >> 32));
}

namespace {

/* The first row named `name` (exact bytes) visible for `mask`. */
LmItemDef *Find(const char *name, LmItemDef *store, uint64_t mask) {
  if (!name || !store) {
    return nullptr;
  }
  for (LmItemDef *r = store; r->name; ++r) {
    if (std::strcmp(r->name, name) == 0 && lm_ItemVisible(r, mask)) {
      return r;
    }
  }
  return nullptr;
}

}  // namespace

/* lm_FindItemNoAlloc: the first row named `name` (exact bytes) visible to
 * the port, or NULL (no name, no store, no such row). */
LmItemDef *lm_FindItemNoAlloc(const char *name, LmItemDef *store, LmPortContext *ctx) {
  return Find(name, store, ctx ? ctx->featureMask : 0);
}

/* lm_FindItemForClient: the same lookup with the visibility judged by the
 * client's model mask (the model of its printer's driver). */
LmItemDef *lm_FindItemForClient(const char *name, LmItemDef *store, const LmPrinterNode *node, LmPortContext *) {
  return Find(name, store, node ? node->modelMask : 0);
}

/* lm_FindItem: as lm_FindItemNoAlloc; with `allocate` a row without a
 * value gets a zero-filled one of its size first (a counted list or a
 * size-0 row cannot, and gives NULL, as does a failed allocation). */
LmItemDef *lm_FindItem(const char *name, LmItemDef *store, LmPortContext *ctx, bool allocate) {
  LmItemDef *r = lm_FindItemNoAlloc(name, store, ctx);
  if (!r || !allocate || r->value) {
    return r;
  }
  if (r->size == kLmCountedList || r->size == 0) {
    return nullptr;
  }
  r->value = static_cast<BYTE *>(lm_Alloc(r->size));
  return r->value ? r : nullptr;
}

/* lm_ItemSize: the fixed size; a counted list's element size x count + 4
 * (0xFFFFFFFF without a value). */
DWORD lm_ItemSize(const LmItemDef *row) {
  if (!row) {
    return 0;
  }
  if (row->size != kLmCountedList) {
    return row->size;
  }
  if (!row->value) {
    return kLmCountedList;
  }
  DWORD count = 0;
  std::memcpy(&count, row->value, 4);
  return row->elementSize * count + 4;
}

/* lm_SetItemValue: copies lm_ItemSize(row) bytes from `bytes` into the
 * value, creating it when absent.  1 when the value was created or
 * differs, 0 when equal, for size 0, or when memory ran out.  For a
 * counted list the size is taken from the bytes given. */
int lm_SetItemValue(LmItemDef *row, const void *bytes) {
  if (!row || !bytes) {
    return 0;
  }
  DWORD n = row->size;
  if (n == kLmCountedList) {
    DWORD count = 0;
    std::memcpy(&count, bytes, 4);
    n = row->elementSize * count + 4;
    if (row->value && lm_ItemSize(row) != n) {
      lm_Free(row->value);
      row->value = nullptr;
    }
  }
  if (n == 0) {
    return 0;
  }
  if (row->value) {
    if (std::memcmp(row->value, bytes, n) == 0) {
      return 0;
    }
    std::memcpy(row->value, bytes, n);
    return 1;
  }
  row->value = static_cast<BYTE *>(lm_Alloc(n));
  if (!row->value) {
    return 0;
  }
  std::memcpy(row->value, bytes, n);
  return 1;
}

/* lm_MarkAllChanged: every row with a value and push class 1, 5, 8 or 9
 * is marked changed. */
void lm_MarkAllChanged(LmItemDef *store) {
  for (LmItemDef *r = store; r && r->name; ++r) {
    if (r->value && (r->pushClass == 1 || r->pushClass == 5 || r->pushClass == 8 || r->pushClass == 9)) {
      r->changed = 1;
    }
  }
}

/* lm_SetItem: the port's item `name` set to `bytes` under the port lock;
 * with `mark` a change marks it changed.  True when the value changed. */
bool lm_SetItem(LmPortContext *ctx, const char *name, const void *bytes, bool mark) {
  lm_Lock(ctx);
  LmItemDef *r = lm_FindItemNoAlloc(name, ctx->items, ctx);
  bool changed = r && lm_SetItemValue(r, bytes) == 1;
  if (changed && mark) {
    r->changed = 1;
  }
  lm_Unlock(ctx);
  return changed;
}

/* lm_GetItemDword: the first 4 bytes of the port's item `name`; false
 * when it has no value. */
bool lm_GetItemDword(LmPortContext *ctx, const char *name, DWORD *out) {
  lm_Lock(ctx);
  LmItemDef *r = lm_FindItemNoAlloc(name, ctx->items, ctx);
  bool ok = r && r->value && lm_ItemSize(r) >= 4;
  if (ok) {
    std::memcpy(out, r->value, 4);
  }
  lm_Unlock(ctx);
  return ok;
}
