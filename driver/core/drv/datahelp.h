/*
 * datahelp.h - settings data helpers: units, the 20 user-defined papers,
 * the key map of favorites export files, the placement transform of
 * marks on a page, the font substitution table, and the obscured form of
 * short secret texts.
 *
 * Allocating functions answer GlobalAlloc blocks that the caller frees.
 */
#ifndef PDRV_CORE_DATAHELP_H
#define PDRV_CORE_DATAHELP_H

#include <stddef.h>

#include "wintypes.h"

#include "papername.h" /* util_FormatCustomPaperName                    */
#include "units.h"     /* util_TenthMmToHundredthInch and its siblings */

namespace pdrv {

/* ---- units and papers ---- */

/* Width items 5889-5908 and height items 5909-5928. */
BOOL util_IsCustomPaperSizeItem(WORD ddmid);
/* 262-266 -> 0-4, 287-301 -> 5-19, else 0xFFFF. */
WORD util_CustomPaperIdToIndex(WORD paperId);
/* 0-4 -> 262-266, 5-19 -> 287-301, else -1. */
int util_CustomPaperIndexToId(int index);
/* util_GetCustomPaperName: the name of user-defined paper `index` (from
 * 0): string 16 of the resource file (at most 31 units) as the base of
 * util_FormatCustomPaperName, followed by index + 1.  Its length. */
int util_GetCustomPaperName(int index, WCHAR *out, size_t cchOut);

/* ---- favorites export file keys ---- */

/* The DDMID of a file key (file version 20482 searches its special list
 * first); 1 with *ddmid, 0 when no row maps the key. */
BOOL util_FileKeyToItemId(WORD key, WORD *ddmid, WORD fileVersion);
/* The file key of a DDMID (rows only, in order); 1 with *key, else 0. */
BOOL util_ItemIdToFileKey(WORD ddmid, WORD *key);

/* ---- placement transform (36 bytes) ---- */

struct PlacementTransform {
  float m11, m12, m21, m22; /* the rotation                   */
  float dx, dy;             /* the offset                     */
  float tileWidth;          /* width of one tile              */
  float tileHeight;         /* height of one tile             */
  WORD columns;             /* columns of the grid, 0 for one */
  WORD rows;                /* rows of the grid, 0 for one    */
};
static_assert(sizeof(PlacementTransform) == 36 && offsetof(PlacementTransform, dx) == 16 &&
                  offsetof(PlacementTransform, tileWidth) == 24 && offsetof(PlacementTransform, columns) == 32 &&
                  offsetof(PlacementTransform, rows) == 34, "PlacementTransform");

inline constexpr INT32 kMaxTiles = 0x7FFFFFF; /* cap of a tiling's count */

/* util_BuildPlacementTransform: -1 for a missing argument; 1 for an
 * aligned placement (alignment not 0); else the number of tiles (columns
 * and rows rounded up, each at most 0xFFFF, the product at most
 * 0x7FFFFFF; a tile size of 0 or less gives 0 tiles). */
INT32 util_BuildPlacementTransform(const float area[2], const float mark[2], SHORT angle, int rotationMode,
                                   WORD alignment, PlacementTransform *out);
/* util_TransformPoint: maps `point` for tile `tile`; 0, or -1 for a
 * missing argument or a tile outside the grid. */
int util_TransformPoint(const PlacementTransform *t, const float point[2], DWORD tile, float out[2]);

/* ---- font substitution table ---- */

/* Bytes of a stored table up to and including its final empty string,
 * or 0 when the `bytes` given hold no such end (two zero units). */
DWORD util_FontSubTableBytes(const BYTE *table, DWORD bytes);
/* util_ReadFontSubTable: the printer's stored table (chunked kind 0), a
 * new block; null when absent or when it does not end in its empty
 * string inside the stored bytes. */
WCHAR *util_ReadFontSubTable(HANDLE printer);
/* util_WriteFontSubTable: stores `table` (its size counts the final empty
 * string); 1 or 0. */
BOOL util_WriteFontSubTable(HANDLE printer, const WCHAR *table);
/* The substitute of the first pair whose first string is `name`; null
 * when none.  `table` must end inside its block (util_FontSubTableBytes). */
const WCHAR *util_FindFontSubstitute(const WCHAR *table, const WCHAR *name);
/* A new table with `name` given `substitute` (appended when missing; a
 * null substitute removes the pair, or copies the table when missing).
 * Null when an appended pair would hold more than 74 characters. */
WCHAR *util_ReplaceFontSubstitute(const WCHAR *table, const WCHAR *name, const WCHAR *substitute);

/* ---- obscured texts ---- */

/* (n + 2) / 3 * 4 + 1; -10 for a negative n. */
int util_Base64EncodedSize(int n);
/* Scramble then base64 (obscure) and the reverse (reveal); -10 when
 * memory runs out, else the b64 code (0 success).  The clear-text and
 * scrambled work copies are wiped before they are freed. */
int util_ObscureBytes(const BYTE *data, int length, char *out, int *outLength, int capacity);
int util_RevealBytes(const char *data, int length, BYTE *out, int *outLength, int capacity);
/* util_ObscureText: mode 1 obscures `text` (through the ANSI code page),
 * any other mode reveals it; *out a new UTF-16 text.  True on success. */
BOOL util_ObscureText(int mode, const WCHAR *text, WCHAR **out);

}  // namespace pdrv

#endif /* PDRV_CORE_DATAHELP_H */
