/*
 * userstores.h - the per-user collections under a printer's per-user key
 * (userkey.h): favorites and their index, paper margins over the
 * printer's margin table, and stamps with their built-in set.
 *
 * `root` is the model's per-user registry root text; `machineRoot` the
 * machine-wide root under HKLM that holds the margin and stamp templates.
 */
#ifndef PDRV_CORE_USERSTORES_H
#define PDRV_CORE_USERSTORES_H

#include <string>

#include "records.h"

namespace pdrv {

/* ---- favorites ---- */

/* Writes what is given, in the order DEVMODE (5552 bytes), Name, Comment,
 * Flag, under Favorite\UserSel%02d.  1 or 0. */
BOOL store_WriteFavorite(HANDLE printer, const WCHAR *root, int n, const BYTE *settingsBlock, const WCHAR *name,
                         const WCHAR *comment, const DWORD *flag);
/* Reads Name (`units`), Comment and Flag of favorite n where asked. */
/* The per-user subkey of favorite n: "Favorite\\UserSelNN". */
std::u16string FavoriteKey(int n);

BOOL store_ReadFavoriteTexts(HANDLE printer, const WCHAR *root, int n, WCHAR *name, WCHAR *comment, DWORD units,
                             DWORD *flag);
/* UserIndex: written at the list's whole capacity (uint16 each). */
BOOL store_WriteFavoriteIndex(HANDLE printer, const WCHAR *root, const WORD *list, DWORD capacity);
/* Reads UserIndex into `list`, at most `capacity` numbers. */
BOOL store_ReadFavoriteIndex(HANDLE printer, const WCHAR *root, WORD *list, DWORD capacity);
/* The smallest number 1..capacity not in the list before its first 0;
 * -1 when all are used or there is no list. */
int store_FindFreeFavoriteNumber(const WORD *list, DWORD capacity);
/* The first favorite in index order with that Name and Flag; -1 none. */
int store_FindFavoriteByName(HANDLE printer, const WCHAR *root, const WORD *list, DWORD capacity, const WCHAR *name,
                             DWORD flag);

/* ---- margins ---- */

/* Codes of the margin operations. */
inline constexpr short kMarginNoUserValue = -2; /* no per-user value        */
inline constexpr short kMarginWriteFailed = -3; /* a write failed           */
inline constexpr short kMarginNoMemory = -4;    /* no memory                */
inline constexpr short kMarginEmptyTable = -5;  /* bad kind or empty table  */
inline constexpr short kMarginNotFound = -100;  /* no entry or no key       */
inline constexpr short kMarginNoKey = -1;       /* key cannot be created    */

/* The printer's MarginTable in memory. */
struct MarginTable {
  BYTE *entries; /* 20-byte entries (GlobalAlloc) */
  DWORD bytes;   /* bytes of the entries          */
  DWORD count;   /* bytes / 20                    */
};
/* A table, empty when the value is missing; null only without memory. */
MarginTable *store_LoadMarginTable(HANDLE printer);
short store_SaveMarginTable(HANDLE printer, const MarginTable *table);
void store_FreeMarginTable(MarginTable *table);
short store_FindMarginEntry(const MarginTable *table, WORD paperId, INT32 stored[4]);
short store_SetMarginEntry(MarginTable *table, WORD paperId, const INT32 stored[4]);
/* Opens HKCU ...\Paper Margin, creating it from the HKLM template
 * <machineRoot>Paper Margin when missing. */
short store_OpenUserMarginKey(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, HKEY *key);
short store_ReadUserMargin(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WORD paperId, INT32 stored[4]);
short store_WriteUserMargin(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WORD paperId,
                            const INT32 stored[4]);
/* The per-user value (with `userFirst`), else the table's entry, else 46
 * on every side; in the caller's order for `orientation`. */
short store_GetEffectiveMargin(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WORD paperId,
                               INT32 caller[4], const MarginTable *table, BOOL userFirst, int orientation);

/* ---- favorite margins: Favorite\UserSel%02d\PaperMargin ---- */

inline constexpr DWORD kFavoriteMarginBytes = 16; /* four int32 in the stored order */
inline constexpr DWORD kMarginNameUnits = 256;    /* value names read by index      */

/* Opens favorite n's margin key (for reading); 0 when it is missing. */
BOOL store_OpenFavoriteMargins(HANDLE printer, const WCHAR *root, int n, HKEY *key);
/* Deletes favorite n's margin key with its values (1 when gone). */
BOOL store_DeleteFavoriteMargins(HANDLE printer, const WCHAR *root, int n);
/* The Num value: the margins written; 0 when missing. */
DWORD store_GetFavoriteMarginCount(HANDLE printer, const WCHAR *root, int n);
BOOL store_WriteFavoriteMarginCount(HANDLE printer, const WCHAR *root, int n, DWORD count);
/* Writes `caller` (the caller's order for `orientation`) as the 16-byte
 * value `valueName` in the stored order, creating the key.  1 or 0. */
BOOL store_WriteFavoriteMargin(HANDLE printer, const WCHAR *root, int n, int orientation, const WCHAR *valueName,
                               const INT32 caller[4]);
/* The margin value at enumeration `index` of an opened margin key (its
 * name into `name`, 257 units) or of name `valueName`, in the caller's
 * order.  1 only for a REG_BINARY value of 16 bytes and a good kind. */
BOOL store_EnumMarginValue(HKEY key, DWORD index, int orientation, WCHAR name[kMarginNameUnits + 1],
                           INT32 caller[4]);
BOOL store_QueryMarginValue(HKEY key, const WCHAR *valueName, int orientation, INT32 caller[4]);

/* store_ResetMargins: per user, deletes the per-user Paper Margin key
 * and makes it again empty (the machine template is not copied again);
 * else deletes the printer's PaperMarginArray.  1 or 0. */
BOOL store_ResetMargins(HANDLE printer, const WCHAR *root, BOOL perUser);

/* store_CopyRegistryTree: every value and subkey of `source` into `target`. */
BOOL store_CopyRegistryTree(HKEY target, HKEY source);

/* ---- stamps ---- */

enum StampStatus : WORD {
  kStampDone = 1, kStampNameTaken = 2, kStampBuiltin = 3, kStampFull = 4, kStampAbsent = 6, kStampDiffers = 7,
  kStampNoStore = 8, kStampReadFailed = 9, kStampWriteFailed = 10, kStampDeleteFailed = 11, kStampNoRoom = 12,
  kStampBad = 99
};
inline constexpr DWORD kMaxStamps = 32;   /* stamps of one store       */
inline constexpr int kBuiltinStamps = 6;  /* built-in stamps           */

/* Fills a record from built-in descriptor `index` (0 the default stamp,
 * 1-6 the built-ins) with the resource file's texts. */
BOOL store_LoadBuiltinStamp(int index, BYTE record[kStampRecordSize]);
BOOL store_IsBuiltinStampName(const WCHAR *name);
/* Opens (making from the template or the built-ins) HKCU ...\Stamps. */
WORD store_OpenStampsKey(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, HKEY *key);
WORD store_CountStamps(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, DWORD *count);
WORD store_FindStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name,
                     BYTE record[kStampRecordSize]);
WORD store_SaveStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const BYTE record[kStampRecordSize]);
WORD store_DeleteStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name);
WORD store_CheckStampName(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name);
/* store_GetStamp: no name, the default stamp; with `builtinOnly` the
 * built-in of that name, else the default stamp (1 each).  Otherwise the
 * stored stamp of that name (1, 99 not found, 9 read error); when the
 * store cannot be opened a built-in name gives that built-in, any other 8. */
WORD store_GetStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, const WCHAR *name,
                    BYTE record[kStampRecordSize], BOOL builtinOnly);
/* store_ListStampNames: the names of the first 32 stored stamps (the
 * built-ins when the store cannot be opened), each with its zero, then a
 * final zero, into `buffer` (may be null) of *bytes bytes.  *bytes is
 * always the size needed and *count the number of names; 1 (or 9) when
 * the buffer held everything, else 12. */
WORD store_ListStampNames(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot, WCHAR *buffer, DWORD *count,
                          DWORD *bytes);
/* store_ListBuiltinStampNames: the six built-in names the same way; with
 * neither buffer nor count only *bytes is set (1); else *bytes must
 * suffice (12 otherwise) and *count becomes 6. */
WORD store_ListBuiltinStampNames(WCHAR *buffer, DWORD *count, DWORD *bytes);
/* store_CompareStamp: 6 when no stamp of the record's name is stored; 1
 * when text, the fields at 196-212 and every LOGFONTW field but lfQuality
 * equal the stored ones, else 7. */
WORD store_CompareStamp(HANDLE printer, const WCHAR *root, const WCHAR *machineRoot,
                        const BYTE record[kStampRecordSize]);
/* store_LoadDefaultStampFont: the default stamp font of a new settings
 * block (the stamp-font descriptor with the resource file's values). */
BOOL store_LoadDefaultStampFont(LOGFONTW *font);

}  // namespace pdrv

#endif /* PDRV_CORE_USERSTORES_H */
