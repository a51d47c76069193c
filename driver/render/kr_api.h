/*
 * kr_api.h - the render back end's interface: its 59 KR_ functions in
 * the order of the rendering library's function table, and the blocks
 * the library hands to KR_Initialize and to each page start.
 *
 * The back end is an outside library bound by name at every job start
 * (backend.h).  Every function answers 0 for success; KR_Initialize
 * answers the handle that is the first argument of every later call.
 * The blocks begin with their own size as uint32 and are built zeroed by
 * the rendering library; the back end may read what they hold and, where
 * it announces something (the job parameter block's language word), write
 * into them.  Pointers in a block are the library's own memory.
 *
 * KR_FUNCTIONS(X) lists every function once: X(slot, name, result,
 * parameters).  The library's table and the stand-in's exports are both
 * built from it, so the two cannot drift.
 */
#ifndef PDRV_KR_API_H
#define PDRV_KR_API_H

#include <stddef.h>

#include "wintypes.h"

/* The back end's handle of one job. */
typedef void *KR_HANDLE;

/* ---- blocks ------------------------------------------------------------ */

/* KrDeviceBlock (296): the engine's and the job's resolutions. */
struct KrDeviceBlock {
  DWORD size;               /* 0: 296                                        */
  BYTE zero1[12];           /* 4                                             */
  WORD engineX, engineY;    /* 16, 18: 600, 600                              */
  SHORT jobX, jobY;         /* 20, 22: items 20 and 21 (the job's dpi)        */
  WORD rasterX, rasterY;    /* 24, 26: 200 with item 1302 = 1, else 600      */
  WORD maxWidth, maxLength; /* 28, 30: largest page in dots at offset 16/18  */
  char tempPath[260];       /* 32: a temp file name (deleted before handed)  */
  WORD duplexKind;          /* 292: 1 simplex, 2 long edge, 3 short edge     */
  WORD pad;                 /* 294                                           */
};

/* KrPathBlock (552): the job's printer and the back end's file name. */
struct KrPathBlock {
  DWORD size;               /* 0: 552                                        */
  DWORD zero1;              /* 4                                             */
  HANDLE printer;           /* 8: the job's spooler printer handle           */
  char libraryPath[520];    /* 16: library directory + string 12 (? as I)    */
  WORD zero2;               /* 536                                           */
  WORD pad1;                /* 538                                           */
  DWORD zero3;              /* 540                                           */
  WORD zero4;               /* 544                                           */
  BYTE pad2[6];             /* 546                                           */
};

/* KrJobParameterBlock (236): 59 uint32 words. */
inline constexpr int kKrJobWords = 59;
inline constexpr int kKrLanguageWord = 22;    /* 0x6200; a back end writes 7 for PCL XL */
inline constexpr int kKrParameterIdWord = 24; /* ids from here, values 16 words later  */
inline constexpr int kKrParameterSlots = 16;
inline constexpr DWORD kKrLanguagePclXl = 7;
struct KrJobParameterBlock {
  DWORD words[kKrJobWords]; /* word 0: 236 */
};

/* KrColorBlock (14392): the first 128 bytes are the library's. */
inline constexpr DWORD kKrColorBlockSize = 14392;
struct KrColorBlock {
  DWORD zero0;              /* 0                                             */
  DWORD kindFlags[3];       /* 4, 8, 12: object-kind flag words              */
  DWORD pairs[3][2];        /* 16-39: the table pair of each kind            */
  BYTE zero40[12];          /* 40                                            */
  WORD one;                 /* 52: 1                                         */
  WORD colourCode;          /* 54: 4 monochrome (item 270 = 1), else 3       */
  DWORD screen[3];          /* 56, 60, 64: screen codes                      */
  BYTE levels[12];          /* 68-79                                         */
  signed char kindLevels[3][16]; /* 80-127: level codes per kind             */
  BYTE rest[kKrColorBlockSize - 128];
};

/* KrDiagnosticBlock (268). */
struct KrDiagnosticBlock {
  DWORD size;               /* 0: 268                                        */
  char path[260];           /* 4: system directory\Spool\Drivers\x64\3\QVDBG.tmp */
  DWORD zero;               /* 264                                           */
};

/* KrDataPathBlock (264): the back end's data file. */
struct KrDataPathBlock {
  DWORD size;               /* 0: 264                                        */
  char path[260];           /* 4: driver directory + string 13               */
};

/* KrPageBlock (48): the page geometry at 600 dpi, filled before each page. */
struct KrPageBlock {
  DWORD size;               /* 0: 48                                         */
  WORD flag;                /* 4                                             */
  WORD paperCode;           /* 6: 255 marks a custom size                    */
  FLOAT width, length;      /* 8, 12: page size in dots                      */
  DWORD customWidth;        /* 16: custom width x 10                         */
  DWORD customLength;       /* 20: custom length x 10                        */
  WORD customMark;          /* 24: 2 for a custom size                       */
  WORD paperCode2;          /* 26                                            */
  WORD item266;             /* 28                                            */
  WORD lastFlag;            /* 30                                            */
  WORD zero32;              /* 32                                            */
  WORD side;                /* 34: 0 simplex, 1 front, 2 back                */
  FLOAT offsetX, offsetY;   /* 36, 40: first offsets in dots                 */
  BYTE zero44[4];           /* 44                                            */
};

/* KrPageExtraBlock (20). */
inline constexpr WORD kKrPageMonochrome = 1; /* colour kind: a gray page  */
inline constexpr WORD kKrPageColour = 2;     /* colour kind: a colour page */
struct KrPageExtraBlock {
  DWORD size;               /* 0: 20                                         */
  WORD colourKind;          /* 4: 1 monochrome, 2 colour                     */
  SHORT offsetX, offsetY;   /* 6, 8: second offsets, rounded                 */
  WORD pageKind;            /* 10: 1 or 3                                    */
  FLOAT exactX, exactY;     /* 12, 16: second offsets, exact                 */
};

/* A job data buffer (KR_SendJobHeader, KR_SendJobTrailer). */
struct KrJobData {
  DWORD total;              /* bytes of the buffer, these 8 included         */
  DWORD count;              /* bytes of text                                 */
  BYTE bytes[1];            /* the text, no terminator                       */
};

static_assert(sizeof(KrDeviceBlock) == 296 && offsetof(KrDeviceBlock, engineX) == 16 &&
                  offsetof(KrDeviceBlock, jobX) == 20 && offsetof(KrDeviceBlock, rasterX) == 24 &&
                  offsetof(KrDeviceBlock, maxWidth) == 28 && offsetof(KrDeviceBlock, tempPath) == 32 &&
                  offsetof(KrDeviceBlock, duplexKind) == 292,
              "KrDeviceBlock");
static_assert(sizeof(void *) != 8 || (sizeof(KrPathBlock) == 552 && offsetof(KrPathBlock, printer) == 8 &&
                                      offsetof(KrPathBlock, libraryPath) == 16 && offsetof(KrPathBlock, zero2) == 536 &&
                                      offsetof(KrPathBlock, zero3) == 540 && offsetof(KrPathBlock, zero4) == 544),
              "KrPathBlock");
static_assert(sizeof(KrJobParameterBlock) == 236, "KrJobParameterBlock");
static_assert(sizeof(KrColorBlock) == kKrColorBlockSize && offsetof(KrColorBlock, kindFlags) == 4 &&
                  offsetof(KrColorBlock, pairs) == 16 && offsetof(KrColorBlock, one) == 52 &&
                  offsetof(KrColorBlock, colourCode) == 54 && offsetof(KrColorBlock, screen) == 56 &&
                  offsetof(KrColorBlock, levels) == 68 && offsetof(KrColorBlock, kindLevels) == 80 &&
                  offsetof(KrColorBlock, rest) == 128,
              "KrColorBlock");
static_assert(sizeof(KrDiagnosticBlock) == 268 && offsetof(KrDiagnosticBlock, zero) == 264, "KrDiagnosticBlock");
static_assert(sizeof(KrDataPathBlock) == 264, "KrDataPathBlock");
static_assert(sizeof(KrPageBlock) == 48 && offsetof(KrPageBlock, width) == 8 && offsetof(KrPageBlock, customWidth) == 16 &&
                  offsetof(KrPageBlock, customMark) == 24 && offsetof(KrPageBlock, item266) == 28 &&
                  offsetof(KrPageBlock, side) == 34 && offsetof(KrPageBlock, offsetX) == 36,
              "KrPageBlock");
static_assert(sizeof(KrPageExtraBlock) == 20 && offsetof(KrPageExtraBlock, colourKind) == 4 &&
                  offsetof(KrPageExtraBlock, pageKind) == 10 && offsetof(KrPageExtraBlock, exactX) == 12,
              "KrPageExtraBlock");

/* ---- functions ----------------------------------------------------------- */

/* X(slot, name, result, (parameters)); slot 1 first, as in the table.
 * Colours are byte runs (kind 4: R, G, B; kind 3: one ink gray byte);
 * points and corners are pointers to int32 pairs; transforms six f32. */
#define KR_FUNCTIONS(X)                                                                                                \
  X(1, KR_SetAxis, int, (KR_HANDLE h, FLOAT m11, FLOAT m12, FLOAT m21, FLOAT m22, FLOAT dx, FLOAT dy))                  \
  X(2, KR_InitClip, int, (KR_HANDLE h))                                                                                \
  X(3, KR_SetRectangleClip, int, (KR_HANDLE h, WORD one, const INT32 *corner0, const INT32 *corner1))                   \
  X(4, KR_ClipPath, int, (KR_HANDLE h, WORD mode))                                                                     \
  X(5, KR_SetLineWidth, int, (KR_HANDLE h, FLOAT width))                                                                \
  X(6, KR_SetLineCap, int, (KR_HANDLE h, WORD cap))                                                                     \
  X(7, KR_SetLineJoin, int, (KR_HANDLE h, WORD join))                                                                   \
  X(8, KR_SetMiterLimit, int, (KR_HANDLE h, FLOAT limit))                                                               \
  X(9, KR_SetLineType, int, (KR_HANDLE h, WORD type, FLOAT offset, WORD count, const FLOAT *dashes))                    \
  X(10, KR_AdjustStroke, int, (KR_HANDLE h, DWORD mode))                                                                \
  X(11, KR_SetFillMode, int, (KR_HANDLE h, WORD mode))                                                                  \
  X(12, KR_SetDrawMode, int, (KR_HANDLE h, WORD mode))                                                                  \
  X(13, KR_SetRopMode, int, (KR_HANDLE h, WORD kind, DWORD operation))                                                  \
  X(14, KR_SetSolidColor, int, (KR_HANDLE h, WORD target, WORD kind, const BYTE *colour))                               \
  X(15, KR_SetHatchPattern, int,                                                                                       \
    (KR_HANDLE h, const INT32 *origin, WORD target, WORD fgKind, WORD bgKind, DWORD hatchHigh, const BYTE *fg,          \
     const BYTE *bg, WORD transparency, BYTE hatchLow))                                                                 \
  X(16, KR_SetMaskPattern, int,                                                                                        \
    (KR_HANDLE h, const INT32 *origin, WORD target, WORD fgKind, WORD bgKind, DWORD one, const BYTE *fg,                \
     const BYTE *bg, WORD transparency, WORD width, WORD height, const BYTE *bits))                                     \
  X(17, KR_SetRasterPattern, int,                                                                                      \
    (KR_HANDLE h, const INT32 *origin, WORD target, WORD kind, WORD bitsPerComponent, WORD width, WORD height,          \
     WORD parameter, DWORD byteCount, const BYTE *bytes))                                                               \
  X(18, KR_SetGraphicsMode, int, (KR_HANDLE h, WORD first, WORD second))                                                \
  X(19, KR_InitPath, int, (KR_HANDLE h))                                                                                \
  X(20, KR_ClosePath, int, (KR_HANDLE h))                                                                               \
  X(21, KR_DrawPath, int, (KR_HANDLE h))                                                                                \
  X(22, KR_AddLinePath, int, (KR_HANDLE h, WORD count, const FLOAT *points))                                            \
  X(23, KR_AddRectanglePath, int, (KR_HANDLE h, FLOAT a, FLOAT b))                                                      \
  X(24, KR_DrawLine, int, (KR_HANDLE h, WORD n, const void *values))                                                    \
  X(25, KR_DrawScanline, int, (KR_HANDLE h, WORD n, const void *spans))                                                 \
  X(26, KR_DrawRectangle, int, (KR_HANDLE h, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, WORD one))                         \
  X(27, KR_DrawImageMask, int,                                                                                         \
    (KR_HANDLE h, FLOAT x, FLOAT y, FLOAT t0, FLOAT t1, FLOAT t2, FLOAT t3, FLOAT t4, FLOAT t5, WORD width, WORD height,  \
     DWORD invert, DWORD length, const BYTE *bits))                                                                     \
  X(28, KR_DrawImage, int,                                                                                             \
    (KR_HANDLE h, FLOAT x, FLOAT y, FLOAT t0, FLOAT t1, FLOAT t2, FLOAT t3, FLOAT t4, FLOAT t5, WORD width, WORD height,  \
     DWORD maskForm, DWORD maskFlag, DWORD maskLength, DWORD pixelForm, WORD pixelFormat, WORD paletteKind,            \
     WORD paletteCount, WORD paletteBytes, const BYTE *palette, WORD parameter1, WORD bitsPerComponent,               \
     WORD parameter3, DWORD pixelLength, const BYTE *mask, const BYTE *pixels, DWORD value))                             \
  X(29, KR_DrawFont, int, (KR_HANDLE h, const void *record))                                                            \
  X(30, KR_StartJob, int, (KR_HANDLE h, WORD mode))                                                                     \
  X(31, KR_EndJob, int, (KR_HANDLE h))                                                                                  \
  X(32, KR_StartPage, int,                                                                                             \
    (KR_HANDLE h, const KrPageExtraBlock *extra, const KrPathBlock *path, const KrPageBlock *page))                    \
  X(33, KR_EndPage, int, (KR_HANDLE h, const KrPageBlock *page))                                                        \
  X(34, KR_ShowPage, int, (KR_HANDLE h))                                                                                \
  X(35, KR_SetPatternResolution, int, (KR_HANDLE h, WORD resolution))                                                   \
  X(36, KR_SetColorParameter, int, (KR_HANDLE h, const KrColorBlock *colour))                                           \
  X(37, KR_MovePoint, int, (KR_HANDLE h, FLOAT x, FLOAT y))                                                             \
  X(38, KR_Initialize, KR_HANDLE,                                                                                      \
    (KrDeviceBlock * device, KrPathBlock * path, KrJobParameterBlock * job, KrColorBlock * colour,                      \
     KrDiagnosticBlock * diagnostic, KrDataPathBlock * dataPath))                                                       \
  X(39, KR_Finalize, int, (KR_HANDLE h))                                                                                \
  X(40, KR_GetMemSize, int, (KR_HANDLE h, DWORD *size))                                                                 \
  X(41, KR_AddEllipseArcPath, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))                 \
  X(42, KR_AddEllipseChordPath, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))               \
  X(43, KR_AddEllipsePiePath, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))                 \
  X(44, KR_AddBezierPath, int, (KR_HANDLE h, WORD segments, const FLOAT *points))                                       \
  X(45, KR_AddRoundRectanglePath, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))             \
  X(46, KR_DrawCircleArc, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e))                              \
  X(47, KR_DrawEllipseArc, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))                    \
  X(48, KR_DrawEllipseChord, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))                  \
  X(49, KR_DrawCirclePie, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e))                              \
  X(50, KR_DrawEllipsePie, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))                    \
  X(51, KR_DrawBezier, int, (KR_HANDLE h, WORD count, FLOAT startX, FLOAT startY, const FLOAT *points))                 \
  X(52, KR_DrawRoundRectangle, int, (KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f))                \
  X(53, KR_SetLogFont, int, (KR_HANDLE h, const void *font))                                                            \
  X(54, KR_DrawCodeFont, int, (KR_HANDLE h, const void *record))                                                        \
  X(55, KR_DrawDataFont, int, (KR_HANDLE h, FLOAT x, FLOAT y, DWORD parameter, const void *glyph))                      \
  X(56, KR_SendJobHeader, int, (KR_HANDLE h, const KrJobData *data))                                                    \
  X(57, KR_SendJobTrailer, int, (KR_HANDLE h, const KrJobData *data))                                                   \
  X(58, KR_ErrorFinalize, int, (KR_HANDLE h))                                                                           \
  X(59, KR_SetRasterSmoothingMode, int, (KR_HANDLE h, WORD first, WORD second))

/* Pointer types PFN_KR_<name>. */
#define KR_PFN_TYPE(slot, name, result, params) typedef result(WINAPI *PFN_##name) params;
KR_FUNCTIONS(KR_PFN_TYPE)
#undef KR_PFN_TYPE

inline constexpr int kKrFunctionCount = 59;

/* The names in slot order (index 0 = slot 1). */
inline constexpr const char *kKrFunctionNames[kKrFunctionCount] = {
#define KR_NAME(slot, name, result, params) #name,
    KR_FUNCTIONS(KR_NAME)
#undef KR_NAME
};

/* KrFunctionTable (480 bytes in the 64-bit tree): the module, then the
 * 59 pointers in slot order. */
struct KrFunctionTable {
  HMODULE module;
#define KR_SLOT(slot, name, result, params) PFN_##name name;
  KR_FUNCTIONS(KR_SLOT)
#undef KR_SLOT
};
static_assert(sizeof(void *) != 8 || sizeof(KrFunctionTable) == 480, "KrFunctionTable");
static_assert(offsetof(KrFunctionTable, KR_SetAxis) == sizeof(void *) &&
                  offsetof(KrFunctionTable, KR_SetRasterSmoothingMode) == 59 * sizeof(void *),
              "KrFunctionTable slots");

#endif /* PDRV_KR_API_H */
