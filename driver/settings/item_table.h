/*
 * item_table.h - the settings item table: where every DDMID is stored.
 *
 * Every print setting is a numbered item (DDMID).  The table says for each
 * one in which block (location) it lives, at which byte offset, in which
 * stored type and in which type it is shown to callers.  The table is
 * constant data: 12 ranges, 878 items.  The lookups here are pure: they
 * take the caller's blocks and never touch their bytes.
 */
#ifndef PDRV_ITEM_TABLE_H
#define PDRV_ITEM_TABLE_H

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* Number of one settings item; 0 is never an item (it ends item lists). */
typedef WORD DDMID;

/* Type codes of stored and shown values (natural sizes in ddm_GetTypeSize). */
enum ItemValueType : WORD {
  kTypeFlag = 1,         /* 32-bit 0/1 value, or one bit of a flag word: 4 */
  kTypeInt16 = 2,        /* signed 16-bit: 2                               */
  kTypeUInt16 = 3,       /* unsigned 16-bit: 2                             */
  kTypeInt32 = 4,        /* signed 32-bit: 4                               */
  kTypeUInt32 = 5,       /* unsigned 32-bit: 4                             */
  kTypeText = 6,         /* UTF-16 text, capacity in bytes: pointer size   */
  kTypeByte = 8,         /* unsigned byte: 1                               */
  kTypeLogFont = 9,      /* LOGFONTW of 92 bytes: pointer size             */
  kTypeLogFontField = 10 /* one 32-bit field of a stored LOGFONTW: 4       */
};

/* Which block an item lives in. */
enum ItemLocation : WORD {
  kLocDevmode = 0,    /* offsets from the DEVMODE's start                 */
  kLocExtension = 1,  /* offsets from DEVMODE + 1576 (the ExtensionBlock) */
  kLocPrinterData = 2 /* offsets from the PrinterDataBlock's start        */
};

/* Result codes of the item core (callers test the low 16 bits). */
inline constexpr UINT kItemOk = 0;           /* success                                  */
inline constexpr UINT kItemNoRange = 1;      /* DDMID in no range                        */
inline constexpr UINT kItemTypeMismatch = 2; /* type neither the stored nor the shown one */
inline constexpr UINT kItemNoFit = 4;        /* text or size beyond the item's room      */
inline constexpr UINT kItemSizeMismatch = 8; /* numeric size other than the expected one */
inline constexpr UINT kItemFailed = 16;      /* unknown item, missing block, null pointer or failed step */

/* One row of an item list. */
struct SettingItemDesc {
  DDMID ddmid;        /* item number; 0 ends the list                        */
  WORD storedType;    /* ItemValueType of the bytes in the block             */
  WORD ifaceType;     /* 0: shown as stored; else the type shown and written */
  ULONG_PTR offset;   /* byte offset in the block of its location            */
  ULONG_PTR capacity; /* room in bytes of a text or LOGFONTW, else 0         */
};

/* One row of the range table; a row with a null list ends the table. */
struct SettingItemRange {
  WORD location;                /* ItemLocation of every item of the range */
  DDMID first;                  /* first DDMID of the range                */
  DDMID last;                   /* last DDMID of the range                 */
  const SettingItemDesc *items; /* item list, ended by DDMID 0             */
};

/* The range table: 12 rows searched in order, then the end row. */
extern const SettingItemRange kSettingItemTable[13];
inline constexpr int kSettingItemRangeCount = 12; /* rows before the end row */
inline constexpr int kSettingItemCount = 878;     /* items of all lists      */

/* ddm_GetTypeSize: the natural size in bytes of type code `type` (the
 * DDMID is not used).  Answers nonzero and writes *size (when `size` is
 * not null) for a known code; 0 for 0, 7 and codes above 10. */
BOOL ddm_GetTypeSize(DDMID ddmid, WORD type, DWORD *size);

/* ddm_GetFlagMask: the bit of a flag-bit item (DDMIDs 1281-1376,
 * 4097-4160, 4609-4640; bit = (DDMID - first) mod 32).  Answers nonzero
 * and writes *mask (when not null); 0 for any other DDMID. */
BOOL ddm_GetFlagMask(DDMID ddmid, DWORD *mask);

/* ddm_IsFlagBitItem: true for the DDMIDs that are single bits of a flag
 * word (the three mask ranges above). */
BOOL ddm_IsFlagBitItem(DDMID ddmid);

/* ddm_FindItem: looks `ddmid` up.  `devmode` serves locations 0 and 1,
 * `printerData` location 2; either may be null.  Every output may be null.
 * Answers 0 when the row is found and its block is present; 1 when no
 * range holds the DDMID; 16 when the range does not list it, its block
 * pointer is null or its stored type has no natural size.  Outputs are
 * written as soon as they are known: *location once the range is found;
 * types, capacity, offset and *address (base + offset, even for a null
 * base) once the row is found; *naturalSize only on success. */
UINT ddm_FindItem(DDMID ddmid, WORD *storedType, WORD *ifaceType, DWORD *naturalSize, DWORD *capacity,
                  const DEVMODEW *devmode, const BYTE *printerData, const BYTE **address, ULONG_PTR *offset,
                  WORD *location);

}  // namespace pdrv

#endif /* PDRV_ITEM_TABLE_H */
