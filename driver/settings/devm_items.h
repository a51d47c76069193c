/*
 * devm_items.h - the item reads and writes the DEVMODE-side modules share
 * (syncs, merge, DME rules): a read with its reported type and size, a
 * number in that type's width, a write in the type and size a read of
 * the target reports, and a text copy that never reads past the field.
 */
#ifndef PDRV_DEVM_ITEMS_H
#define PDRV_DEVM_ITEMS_H

#include <stdint.h>

#include "item_access.h"
#include "item_table.h"
#include "item_value.h"
#include "value_helpers.h"

namespace pdrv::devm {

/* Two texts equal code unit by code unit (FALSE when either is null). */
inline BOOL SameText(const WCHAR *a, const WCHAR *b) { return ddm_CompareText(a, b, SIZE_MAX) == 0; }

/* One read of an item. */
struct Read {
  WORD type = 0;    /* the shown type                                     */
  INT32 size = 0;   /* the reported size (texts: bytes, at most the room) */
  UINT64 value = 0; /* the number zero-extended, or a text pointer        */
  /* The number widened to 32 bits by its type (type 2 sign-extended). */
  INT32 Int() const { return ddm_ValueToInt(type, &value); }
};

/* Reads `ddmid`; FALSE when the item core refuses. */
inline BOOL Get(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, Read *r) {
  return ddm_GetItem(ddmid, devmode, printerData, &r->type, &r->size, &r->value) == kItemOk;
}

/* Writes `value` (the number; little-endian, so its low bytes are the
 * value in any width) as `type` and `size`. */
inline BOOL Put(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, UINT64 value) {
  return ddm_SetItem(ddmid, devmode, printerData, type, size, &value) == kItemOk;
}

/* Writes the number `value` in the type and size a read of the target
 * reports. */
inline BOOL PutLike(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, UINT64 value) {
  Read t;
  return Get(ddmid, devmode, printerData, &t) && Put(ddmid, devmode, printerData, t.type, t.size, value);
}

/* Writes a text, cut to `maxUnits` units, into `ddmid`.  The source is
 * read only within its first `maxUnits` units. */
inline BOOL PutText(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, const WCHAR *text, size_t maxUnits) {
  WCHAR buf[300];
  if (!text || maxUnits >= sizeof buf / sizeof buf[0]) return FALSE;
  size_t n = 0;
  while (n < maxUnits && text[n]) buf[n] = text[n], ++n;
  buf[n] = 0;
  const WCHAR *p = buf;
  return ddm_SetItem(ddmid, devmode, printerData, kTypeText, INT32((n + 1) * sizeof(WCHAR)), &p) == kItemOk;
}

/* Copies text item `ddmid` from one pair of blocks to another: the text
 * as read (never past its field), cut so it stays terminated in the
 * target's room. */
inline BOOL CopyText(WORD ddmid, const DEVMODEW *fromDevmode, const BYTE *fromPrinterData, DEVMODEW *toDevmode,
                     BYTE *toPrinterData) {
  Read s, t;
  if (!Get(ddmid, fromDevmode, fromPrinterData, &s) || s.type != kTypeText ||
      !Get(ddmid, toDevmode, toPrinterData, &t))
    return FALSE;
  WORD stored = 0, iface = 0;
  DWORD capacity = 0;
  ddm_FindItem(ddmid, &stored, &iface, nullptr, &capacity, nullptr, nullptr, nullptr, nullptr, nullptr);
  size_t units = size_t(s.size) / sizeof(WCHAR);
  if (capacity >= sizeof(WCHAR) && units > capacity / sizeof(WCHAR) - 1) units = capacity / sizeof(WCHAR) - 1;
  return PutText(ddmid, toDevmode, toPrinterData, (const WCHAR *)(ULONG_PTR)s.value, units);
}

}  // namespace pdrv::devm

#endif /* PDRV_DEVM_ITEMS_H */
