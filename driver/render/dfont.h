/*
 * dfont.h - the model description's printer-resident fonts: the metric
 * block of a kind-11 node (DeviceFontMetrics), its bounded reader, the
 * DeviceFontRecord built for each offered font (IFIMETRICS with its names
 * and simulations, single-byte widths, kerning pairs, the block copy), the
 * process's Shift-JIS glyph set and the engine's four font queries.
 *
 * A metric block is outside input.  It is only ever read through the
 * bounded helpers here: a read at or past its end yields 0 and clears the
 * reader's valid flag; names stop at 32 characters and at the block's end;
 * a kerning table gives as many pairs as the block holds.  The
 * IFIMETRICS, FONTSIM and FONTDIFF handed to the engine are built field
 * by field from decoded values, never by casting the block's bytes.
 *
 * Block layout (little-endian; M is byte 6; every offset stored in the
 * block counts from M): the field offsets below are those of the block.
 */
#ifndef PDRV_RENDER_DFONT_H
#define PDRV_RENDER_DFONT_H

#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* ---- DeviceFontMetrics: field offsets from the block's start ---- */
inline constexpr DWORD kDfmM = 6;               /* where stored offsets count from */
inline constexpr DWORD kDfmVertRes = 10;        /* uint16                          */
inline constexpr DWORD kDfmHorzRes = 12;        /* uint16                          */
inline constexpr DWORD kDfmAscent = 14;         /* uint16                          */
inline constexpr DWORD kDfmIntLeading = 16;     /* uint16                          */
inline constexpr DWORD kDfmExtLeading = 18;     /* uint16                          */
inline constexpr DWORD kDfmItalic = 20;         /* uint8                           */
inline constexpr DWORD kDfmUnderline = 21;      /* uint8                           */
inline constexpr DWORD kDfmStrikeOut = 22;      /* uint8                           */
inline constexpr DWORD kDfmWeight = 23;         /* uint16                          */
inline constexpr DWORD kDfmCharSet = 25;        /* uint8                           */
inline constexpr DWORD kDfmPitch = 30;          /* uint8: low nibble 0 fixed pitch */
inline constexpr DWORD kDfmAvgWidth = 31;       /* uint16                          */
inline constexpr DWORD kDfmMaxWidth = 33;       /* uint16                          */
inline constexpr DWORD kDfmFirst = 35;          /* uint8                           */
inline constexpr DWORD kDfmLast = 36;           /* uint8                           */
inline constexpr DWORD kDfmDefault = 37;        /* uint8, relative to first        */
inline constexpr DWORD kDfmBreak = 38;          /* uint8, relative to first        */
inline constexpr DWORD kDfmWidthBase = 41;      /* uint16, less the default width  */
inline constexpr DWORD kDfmFaceOffset = 45;     /* uint32: face then family name   */
inline constexpr DWORD kDfmExtMetrics = 59;     /* uint32: 52-byte EXTTEXTMETRIC   */
inline constexpr DWORD kDfmWidthTable = 63;     /* uint32: uint16 per first..last  */
inline constexpr DWORD kDfmKerning = 71;        /* uint32: count, {u8,u8,i16}      */
inline constexpr DWORD kDfmCode = 79;           /* uint32: hexadecimal text        */
inline constexpr DWORD kDfmExtension = 83;      /* uint32: 0 none                  */
inline constexpr DWORD kDfmFixedEnd = 87;       /* bytes of the fixed fields       */
static_assert(kDfmExtension + 4 == kDfmFixedEnd && kDfmFaceOffset - kDfmM == 39, "DeviceFontMetrics offsets");

/* The extended text metrics' int16 fields used here (index of 26). */
enum DfmExtField : int {
  kEtmMinScale = 4, kEtmCapHeight = 7, kEtmXHeight = 8, kEtmLowerAscent = 9, kEtmSlant = 11,
  kEtmSuperscript = 12, kEtmSubscript = 13, kEtmSuperSize = 14, kEtmSubSize = 15, kEtmUnderlineWidth = 17,
  kEtmStrikeOutWidth = 23, kEtmFields = 26
};
inline constexpr DWORD kEtmBytes = 52;          /* the record's size                */
inline constexpr int kDfontNameMax = 32;        /* characters kept of a name        */
inline constexpr DWORD kDfontRecordVersion = 0x10000;
inline constexpr DWORD kDfontFamilyMemory = 80; /* bytes remembered of a family     */

/* The reader over a block from M. */
struct DeviceFontMetricsReader {
  const BYTE *block;      /* the block from M, or null                   */
  DWORD length;           /* bytes from M                                */
  BOOL valid;             /* cleared by any read past the end            */
  BOOL fixedPitch;        /* pitch byte bit 0                            */
  WORD averageWidth;
  BYTE first, last;       /* single-byte range of the direct table       */
  DWORD faceName;         /* positions from M of the two names           */
  DWORD familyName;
  INT32 fontCode;         /* hexadecimal code; -1 bad digit, 0 empty     */
  INT32 defaultWidth;     /* low 16 bits of the metrics offset, 81 for 0 */
  INT32 widthDelta;       /* the value at 41 less the default width      */
  DWORD directTable;      /* position of the direct widths, 0 none       */
  DWORD tableBase;        /* base of dfont_ReadU16 (M)                   */
  DWORD extension;        /* position of the extension, 0 none           */
  DWORD r1, r2, pairs;    /* positions of the range and pair tables       */
  WORD r1Count, r2Count, pairCount;
};

/* One offered font, on the PDEV heap; the parts follow this header at
 * the offsets it gives. */
struct DeviceFontRecord {
  DWORD version;          /* kDfontRecordVersion                         */
  DWORD totalSize;        /* bytes of the whole record                   */
  DWORD ifiOffset;        /* the IFIMETRICS (8-aligned)                  */
  DWORD kerningCount;     /* pairs (the terminator not counted)          */
  DWORD kerningOffset;    /* FD_KERNINGPAIR array, 0 when none           */
  DWORD blockLength;      /* the copy of the metric block                */
  DWORD blockOffset;
  DWORD fontCode;         /* the code text as a base-16 number           */
  SHORT extMetrics[kEtmFields]; /* copy of the extended text metrics     */
  DWORD readerValid;      /* 1 when dfont_OpenMetrics took the copy      */
  DeviceFontMetricsReader reader; /* over the block copy                 */
  WORD widths[256];       /* single-byte widths (dfont_FillWidths)       */
};

/* The record's IFIMETRICS part: the IFIMETRICS, the two names, then the
 * FONTSIM and its three FONTDIFFs (at 12, 32 and 52 from the FONTSIM). */
inline constexpr DWORD kIfiPartFixed = 264;
static_assert(sizeof(IFIMETRICS) + sizeof(FONTSIM) + 3 * sizeof(FONTDIFF) == kIfiPartFixed, "IFIMETRICS part");
static_assert(sizeof(FD_KERNINGPAIR) == 6 && sizeof(FD_DEVICEMETRICS) == 124, "device font records");

/* The Shift-JIS glyph set resource: header and run record. */
inline constexpr int kSjisGlyphSetName = 6;     /* resource name              */
inline constexpr int kSjisGlyphSetType = 260;   /* resource type              */
inline constexpr DWORD kGlyphResourceHeader = 16; /* size, flags, glyphs, runs */
inline constexpr DWORD kGlyphResourceRun = 8;   /* first, count, unused       */

/* ---- the reader ---- */
/* dfont_OpenMetrics: decodes the block (from M, `length` bytes) into the
 * reader.  0; -1 for a null argument. */
int dfont_OpenMetrics(const BYTE *block, DeviceFontMetricsReader *reader, DWORD length);
/* The width of code c: the direct table over first..last, else the pair
 * table, then the ranges; -1 when none holds it. */
INT32 dfont_GetGlyphWidth(DeviceFontMetricsReader *reader, WORD code);
/* The uint16 at the table base + offset; 0 (valid cleared) past the end. */
WORD dfont_ReadU16(DeviceFontMetricsReader *reader, DWORD offset);

/* ---- record parts (over a whole block: `length` bytes from offset 0) ---- */
void dfont_FillWidths(WORD widths[256], const BYTE *block, DWORD length);
/* Builds the IFIMETRICS part at `destination` (null: only sized); its
 * size.  `destination` is 8-aligned and zeroed by the caller. */
DWORD dfont_BuildIfiMetrics(BYTE *destination, const WORD widths[256], const BYTE *block, DWORD length);
/* The kerning pairs with their terminator (null: only counted); bytes
 * written, 0 without a table.  *count: the pairs. */
DWORD dfont_GetKerningPairs(FD_KERNINGPAIR *destination, const BYTE *block, DWORD length, DWORD *count);
/* Builds a record of the block on `heap`; null on failure. */
DeviceFontRecord *dfont_BuildRecord(HANDLE heap, const BYTE *block, DWORD length);
/* The record's IFIMETRICS. */
IFIMETRICS *dfont_Ifi(DeviceFontRecord *record);

/* ---- the PDEV's fonts ---- */
/* dfont_BuildTables: the offered fonts of the model (DrvEnablePDEV).
 * FALSE only for a bad PDEV; no fonts is not a failure. */
BOOL dfont_BuildTables(RenderPdev *pdev);
/* The record of face n (1-based), or null. */
DeviceFontRecord *dfont_Face(RenderPdev *pdev, ULONG face);
/* The glyph set of a face: Shift-JIS for character set 0x80, else
 * `defaultSet` (the driver's EngComputeGlyphSet(0, 0, 256)).  The caller
 * holds the device-font section. */
FD_GLYPHSET *dfont_GetGlyphSet(RenderPdev *pdev, ULONG face, FD_GLYPHSET *defaultSet);
/* The Shift-JIS glyph set rebuilt from a resource image; null when its
 * counts do not fit its size.  Freed with EngFreeMem. */
FD_GLYPHSET *dfont_GlyphSetFromResource(const BYTE *resource, DWORD size);

/* ---- the process's glyph sets (entry.h's section guards them) ---- */
/* The Shift-JIS set, made on first use from the resource file. */
FD_GLYPHSET *dfont_SjisGlyphSet();
/* Frees the Shift-JIS set (DrvDisableDriver, inside the section). */
void dfont_DropSjisGlyphSet();

/* ---- the engine's queries ---- */
IFIMETRICS *dfont_QueryFont(RenderPdev *pdev, ULONG face, ULONG_PTR *id);
/* Mode QFT_GLYPHSET is asked inside the device-font section. */
PVOID dfont_QueryFontTree(RenderPdev *pdev, ULONG face, ULONG mode, ULONG_PTR *id, FD_GLYPHSET *defaultSet);
LONG dfont_QueryFontData(RenderPdev *pdev, FONTOBJ *font, ULONG mode, HGLYPH glyph, GLYPHDATA *data, PVOID buffer,
                         ULONG size);
BOOL dfont_QueryAdvanceWidths(RenderPdev *pdev, FONTOBJ *font, ULONG mode, HGLYPH *glyphs, PVOID widths,
                              ULONG count);

}  // namespace pdrv

#endif /* PDRV_RENDER_DFONT_H */
