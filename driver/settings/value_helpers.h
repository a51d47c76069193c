/*
 * value_helpers.h - small operations on item values shared by the
 * settings model, the value lists and the settings pages: value sizes,
 * numbers in any numeric type's width, value texts, the colour of a
 * colour choice and the conflict table used while defaults are applied.
 *
 * Value types are the item type codes (1 flag, 2 int16, 3 uint16, 4
 * int32, 5 uint32, 6 UTF-16 text, 8 byte, 9 LOGFONTW, 10 LOGFONTW field).
 * A value is a pointer to the number in its type's width, or, for type 6,
 * a pointer to the text.
 */
#ifndef PDRV_VALUE_HELPERS_H
#define PDRV_VALUE_HELPERS_H

#include "wintypes.h"
#include "gdi/structs.h"

namespace pdrv {

/* ddm_GetValueSize: bytes of a value: types 1, 4, 5, 10: 4; 2, 3: 2; 8: 1;
 * 9: 92; 6: `size`, or when it is -1 (length + 1) * 2 (0 for a null
 * text); other types 0. */
INT32 ddm_GetValueSize(const void *value, WORD type, INT32 size);
/* ddm_ValueToInt / ddm_ValueToUInt: the number at `value` widened to 32
 * bits (type 2 sign-extended, 3 and 8 zero-extended); 0 for other types
 * or a null value. */
INT32 ddm_ValueToInt(WORD type, const void *value);
UINT32 ddm_ValueToUInt(WORD type, const void *value);
/* ddm_ReadItemNumber: item `ddmid` of the settings blocks as an unsigned
 * number (ddm_ValueToUInt); false when it cannot be read or is a text or
 * LOGFONT. */
bool ddm_ReadItemNumber(WORD ddmid, const DEVMODEW *settings, const BYTE *printerData, UINT32 *out);
/* ddm_ValueToShort: the first 16 bits (types 1-5, 10), the byte (8), else 0. */
SHORT ddm_ValueToShort(WORD type, const void *value);
/* ddm_IntToValue: clears the first 32 bits of `slot` and stores `value`
 * in the type's width (type 6: the pointer `value` itself is stored, the
 * slot then needs pointer room).  1, or 0 for other types or null slot. */
int ddm_IntToValue(WORD type, void *slot, INT_PTR value);
/* ddm_FormatValue: the value as text into `text` (room for 32 units or,
 * type 6, the whole string): "%d" for 1, 2, 3, 8, 10, "%ld" for 4, 5
 * (type 5 shown as signed, as written); answers text, null for other
 * types or null pointers. */
WCHAR *ddm_FormatValue(WORD type, const void *value, WCHAR *text);
/* ddm_ValueToColorRef: the COLORREF of colour index `index` (0-6), or,
 * with index -1, of the index of `value` in the list 1-8.  1 with the
 * colour, 0 otherwise (index 7 has no colour). */
int ddm_ValueToColorRef(DWORD value, DWORD *colour, int index);

/* One row of the conflict table. */
struct ConflictEntry {
  WORD ddmid;  /* the item (0: free row) */
  DWORD flag;  /* its flag               */
};
static_assert(sizeof(ConflictEntry) == 8);
inline constexpr int kConflictTableRows = 100; /* rows of a table (800 bytes) */
/* devm_NewConflictTable: 100 zeroed rows, null when out of memory;
 * devm_FreeConflictTable releases one (null is harmless). */
ConflictEntry *devm_NewConflictTable(void);
void devm_FreeConflictTable(ConflictEntry *table);

}  // namespace pdrv

#endif /* PDRV_VALUE_HELPERS_H */
