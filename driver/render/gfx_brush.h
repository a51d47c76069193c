/*
 * gfx_brush.h - brushes: the realisation of hatch and pattern brushes
 * (DrvRealizeBrush) into the RealizedBrush record the engine keeps with
 * the brush, and a brush applied to the render context as fill state
 * (solid colour, hatch, mono mask pattern or colour raster pattern over
 * the background of its palette).  The mix tables and gfx_ApplyBrush
 * itself are declared in gfx_draw.h, where the drawing calls find them.
 *
 * A RealizedBrush is one allocation of BRUSHOBJ_pvAllocRbrush: the
 * 28-byte header, the pattern bits (top row first, rows padded to 4
 * bytes), and at palette offset (bit length + 40) a copy of the
 * translation table.  A palette index at or beyond the copied count
 * reads as 0 (black).  The engine's brush calls go through one named
 * table (gfx_BrushCalls) that tests replace.
 */
#ifndef PDRV_RENDER_GFX_BRUSH_H
#define PDRV_RENDER_GFX_BRUSH_H

#include <stddef.h>

#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* Stored pixel formats of a pattern. */
inline constexpr INT32 kBrush1Bpp = 1;
inline constexpr INT32 kBrush4Bpp = 2;
inline constexpr INT32 kBrush8Bpp = 3;
inline constexpr INT32 kBrush24Bpp = 5; /* 16-, 24- and 32-bit patterns */
/* Hatch indexes below this are hatch styles; this and above a pattern. */
inline constexpr ULONG kBrushFirstPattern = 6;
/* The largest brush allocation. */
inline constexpr unsigned long long kBrushMaxBytes = 1ull << 31;

/* The realised brush's header; the bits follow at offset 28. */
struct RealizedBrush {
  INT32 width;          /* pattern pixels across (patterns only)            */
  INT32 height;         /* pattern rows (patterns only)                     */
  INT32 format;         /* kBrush* (patterns only)                          */
  WORD flags;           /* the pattern's fjBitmap with BMF_TOPDOWN set       */
  WORD reserved;        /* 0                                                */
  DWORD paletteCount;   /* entries of the translation table copied, or 0    */
  DWORD paletteOffset;  /* byte offset of the palette: bit length + 40      */
  DWORD hatch;          /* the engine's hatch index (0-5 hatch, 6+ pattern) */
  BYTE bits[1];         /* the pattern rows                                 */
};
static_assert(offsetof(RealizedBrush, bits) == 28, "the realised brush's header is 28 bytes");
static_assert(offsetof(RealizedBrush, paletteCount) == 16 && offsetof(RealizedBrush, hatch) == 24,
              "realised brush field offsets");

/* The engine's brush services, in one table tests override. */
struct GfxBrushCalls {
  PVOID(WINAPI *allocRbrush)(BRUSHOBJ *, ULONG);
  PVOID(WINAPI *getRbrush)(BRUSHOBJ *);
  ULONG(WINAPI *xlate)(XLATEOBJ *, ULONG);
};
GfxBrushCalls &gfx_BrushCalls();

/* Bits per stored pixel of a pattern's engine format (BMF_*): 1, 4, 8
 * or 24; 0 for a format that cannot be stored. */
int gfx_BrushBits(ULONG bitmapFormat);
/* Bytes of one stored row: ((width x bits + 31) / 32) x 4. */
unsigned long long gfx_BrushRowBytes(INT32 width, int bits);
/* The brush's palette entry i (device colour), 0 beyond its count. */
ULONG gfx_BrushEntry(const RealizedBrush *brush, DWORD index);

/* The body of DrvRealizeBrush: TRUE with the brush attached; FALSE with
 * ERROR_INVALID_PARAMETER for a missing argument or PDEV, FALSE for a
 * format it cannot store, a size above 2^31 bytes or no memory. */
BOOL gfx_RealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *mask, XLATEOBJ *xlate,
                      ULONG hatch);

/* gfx_PatternToRgb: a 4-, 8- or 24-bit pattern as 3 bytes a pixel (the
 * palette entry's or pixel's three low bytes in memory order), rows top
 * down.  Without a buffer *size becomes the bytes needed (24 / bits x
 * row bytes x height); with one, *size must be at least that.  1 done,
 * 0 for a 1-bit pattern, a short buffer or bad arguments. */
int gfx_PatternToRgb(const RealizedBrush *brush, unsigned long long *size, BYTE *buffer);

/* pix_RgbToInkGray: pixels of blue, green, red to one ink byte each,
 * 255 - ((77 red + 151 green + 28 blue) >> 8). */
void pix_RgbToInkGray(const BYTE *source, BYTE *destination, int pixelsPerRow, int rows);

/* gfx_ConvertColors: width x height colours (B, G, R) through the page's
 * colour tracking and the job's colour conversion: 1 colour (R, G, B
 * bytes out, kind 4), 2 gray (one ink byte a pixel, kind 3), 0 failure.
 * `colourKind` is the colours' kind for the conversion (job.h). */
int gfx_ConvertColors(RenderPdev *pdev, const BYTE *colours, int width, int height, BYTE *out, int colourKind = 1);

/* The steps of gfx_ApplyBrush for a realised brush (1 done, 0 failed). */
int gfx_SetBackgroundFromPalette(RenderPdev *pdev, ULONG entry, BYTE target, const DWORD *rop);
int gfx_SetHatch(RenderPdev *pdev, ULONG entry, BYTE target, DWORD hatch, const POINTL *origin);
int gfx_SetMonoPattern(RenderPdev *pdev, const RealizedBrush *brush, BYTE target, const POINTL *origin);
int gfx_SetColorPattern(RenderPdev *pdev, const RealizedBrush *brush, BYTE target, const POINTL *origin);
int gfx_SetSolidBrush(RenderPdev *pdev, ULONG colour, BYTE target);

}  // namespace pdrv

#endif /* PDRV_RENDER_GFX_BRUSH_H */
