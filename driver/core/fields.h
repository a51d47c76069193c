/*
 * fields.h - moving one settings item to or from one field of a record.
 *
 * Records that mirror settings items (the user settings record, stamps,
 * fax destinations, the five-text record) are described by tables of
 * RecordField rows (records.h).  These two moves are the only code that
 * copies between an item and a field: numbers go through a local value
 * buffer and are copied at the row's size; texts are measured within
 * both the item and the field, so an unterminated field or item is never
 * read past its room.  No allocation.
 */
#ifndef PDRV_CORE_FIELDS_H
#define PDRV_CORE_FIELDS_H

#include "records.h"
#include "settings_items.h"

namespace pdrv {

/* rec_ReadField: item row.ddmid of the blocks (`devmode` for locations 0
 * and 1, `printerData` for 2) into the field at record + row.offset.
 * Numbers: the core's value, its low row.size bytes.  Texts: the item's
 * units up to its zero, at most the item's and the field's room, the rest
 * of the field zeroed, the field always ending in a zero.  LOGFONTs: the
 * 92 bytes.  Answers the core's code (0 done); 16 when the item's kind
 * (text, font or number) is not the row's or the row is larger than the
 * value. */
UINT rec_ReadField(const RecordField &row, const DEVMODEW *devmode, const BYTE *printerData, BYTE *record);

/* rec_WriteField: the field at record + row.offset into item row.ddmid.
 * Numbers: the row.size bytes of the field, written with the row's type
 * and size.  Texts: the units before the field's first zero (the whole
 * field when it has none) as a terminated copy, written with the size
 * 2 * length + 2.  LOGFONTs: a pointer to the field's 92 bytes.  Answers
 * the core's code (0 done; a refused write changes nothing). */
UINT rec_WriteField(const RecordField &row, DEVMODEW *devmode, BYTE *printerData, const BYTE *record);

/* Address of a text or LOGFONT item from the core's answer: `offset` from
 * the block of `location` (0 the DEVMODE, 1 the DEVMODE + 1576, 2 the
 * PrinterDataBlock); null when that block is missing. */
const BYTE *rec_ItemAddress(WORD location, ULONG_PTR offset, const DEVMODEW *devmode, const BYTE *printerData);

/* Units before the first zero of the UTF-16 text at `p`, at most `maxUnits`. */
DWORD rec_TextUnits(const BYTE *p, DWORD maxUnits);

}  // namespace pdrv

#endif /* PDRV_CORE_FIELDS_H */
