/*
 * item_value.h - reading, writing and comparing settings items.
 *
 * dma_GetValue and dma_SetValue are the two core operations through which
 * every settings item is read and written: they find the item in the
 * table (item_table.h), apply its type rules and its special rules (the
 * composite resolution item, byte items over shared words, flag bits, the
 * mirrored LOGFONT words, the chained page-order writes) and touch only
 * the item's own bytes of the caller's blocks.  They keep no state and
 * never allocate.  Results are the item codes of item_table.h.
 */
#ifndef PDRV_ITEM_VALUE_H
#define PDRV_ITEM_VALUE_H

#include <stddef.h>

#include "item_table.h"

namespace pdrv {

/* dma_GetValue: reads item `ddmid` from `devmode` (locations 0 and 1) or
 * `printerData` (location 2).  `type`, `size` and `value` are required
 * (16 when one is null); `location` may be null.  `value` must hold 8
 * bytes in the 64-bit build, 4 in the 32-bit one.  On success *type is the
 * shown type (the interface type, else the stored type); *value holds the
 * number zero-extended to that type's size, 1/0 for a flag item, or for
 * texts and LOGFONTs the item's offset in its block as a pointer-sized
 * number; *size is the type's natural size, 92 for a LOGFONTW, and for a
 * text its byte length with the terminator, never more than the field's
 * capacity (a text with no terminator in its field reports the capacity).
 * Answers 0, 1 (no range) or 16 (unknown item, missing block, item 311
 * while its two words differ). */
UINT dma_GetValue(DDMID ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                  void *value, WORD *location);

/* dma_SetValue: writes item `ddmid`.  `value` points to the number in the
 * width of `type`; for type 6 to a pointer to the text, for type 9 to a
 * pointer to a LOGFONTW.  Answers 0 written; 1 no range; 2 `type` is
 * neither the stored nor the interface type; 4 text longer than the
 * field or than `size`, or `size` above the capacity; 8 numeric size not
 * the expected one; 16 unknown item, missing block, null value or text
 * pointer, or a failed chained write.  A failed write leaves the blocks
 * unchanged, except that the chained writes of items 267, 320 and 341
 * store the item itself before the step that may fail. */
UINT dma_SetValue(DDMID ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value);

/* ddm_CompareValue: compares two values of type `type`: 0 equal, 1 a
 * greater, -1 a smaller; 2 for an unknown or uncomparable type (9) or a
 * null pointer.  Types 1, 4, 10 compare as signed 32-bit, 2 signed 16,
 * 3 unsigned 16, 5 unsigned 32, 8 unsigned byte; for type 6 `a` and `b`
 * point to text pointers, compared code unit by code unit (2 when either
 * text pointer is null). */
int ddm_CompareValue(WORD type, const void *a, const void *b);

/* ddm_CompareText: compares two texts code unit by code unit over at most
 * `maxUnits` units (a text ends at its first NUL or at the bound, so a
 * field with no terminator is never read past its room): 0, 1 or -1 as
 * ddm_CompareValue; 2 when either pointer is null. */
int ddm_CompareText(const WCHAR *a, const WCHAR *b, size_t maxUnits);

}  // namespace pdrv

#endif /* PDRV_ITEM_VALUE_H */
