/*
 * usersetting.h - the user settings record (UserSettingInfo) on caller
 * blocks: its three item tables, the copy from and to a PrinterDataBlock,
 * and the upgrade of older versions.
 *
 * The record (records.h) holds a header table of three numbers, part A
 * (five items) and part B (seventeen items), all living in the
 * PrinterDataBlock.  Versions 1 and 2 are upgraded to 3.  Registry-free
 * and pure: the stores that keep the record per user or per printer build
 * on these.
 */
#ifndef PDRV_CORE_USERSETTING_H
#define PDRV_CORE_USERSETTING_H

#include "records.h"

namespace pdrv {

/* The three tables, in the order every copy uses them. */
extern const RecordField kUsiHeaderRows[3];
extern const RecordField kUsiPartARows[5];
extern const RecordField kUsiPartBRows[17];

/* store_ReadUserSettingItems: every field of the three tables of the
 * 980-byte `record` from `printerData` (numbers of types 1, 3 and 8 into
 * their field, texts copied).  Touches nothing else of the record.
 * Answers 1, or 0 for a null argument or a failed read (fields read
 * before it are kept). */
BOOL store_ReadUserSettingItems(const BYTE *printerData, BYTE *record);

/* store_ApplyUserSettingInfo: writes part A and part B (never the header
 * table) of `record` into `printerData`: mode 0 both, mode 1 part B only,
 * modes 2 and 3 part A only.  Answers 1, or 0 for a null argument or at
 * the first failed write (items written before it stay). */
BOOL store_ApplyUserSettingInfo(BYTE *printerData, const BYTE *record, int mode);

/* store_UpgradeUserSettingInfo: the 980-byte `out` from a stored record
 * of version 3 (980 bytes copied), 2 (556 bytes) or 1 (its six fields
 * moved to their new places, the rest of `out` kept); with `flag` and a
 * version below 3, item 5178 (offset 640) becomes 7.  Any other version
 * answers 0 and leaves `out` untouched; else 1.  `stored` must hold 980
 * readable bytes (a shorter stored value is read into a zeroed buffer). */
BOOL store_UpgradeUserSettingInfo(const BYTE *stored, BYTE *out, BOOL flag);

}  // namespace pdrv

#endif /* PDRV_CORE_USERSETTING_H */
