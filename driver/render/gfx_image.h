/*
 * gfx_image.h - bitmap output: a blt's source rectangle (and its mask)
 * extracted row by row into palette indices, device RGB bytes or a
 * 1-bit mask, its image header, colour through the colour engine, and
 * the `Cq` (image) and `Cp` (mask image) records with their data.
 *
 * Sizes are checked before anything is read or sent: sides up to 65535
 * pixels, data lengths below 2^31, every row read inside its surface
 * (mask pixels outside the mask surface read as 0), palette indices at
 * or beyond the translation table's count read as entry 0 (black).
 * Results: 1 drawn, 0 failure (nothing sent for a size that does not
 * fit).
 */
#ifndef PDRV_RENDER_GFX_IMAGE_H
#define PDRV_RENDER_GFX_IMAGE_H

#include <vector>

#include "backend.h"
#include "winddi.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* XlateFlags of pix_ClassifyXlate. */
inline constexpr DWORD kXlateShift = 1;     /* rows start inside a byte     */
inline constexpr DWORD kXlateTranslate = 2; /* pixels need the XLATEOBJ     */
inline constexpr DWORD kXlateReverse = 4;   /* 24/32-bit: bytes reversed    */
inline constexpr DWORD kXlateRgb32 = 8;     /* 32-bit: first three bytes    */

/* BMF code -> 1, 4, 8, 16, 24, 32; 0 for others. */
int pix_FormatBits(ULONG format);
DWORD pix_ClassifyXlate(XLATEOBJ *xlate, int bits);
/* The row shifted left by `shift` (1-7) bits: `bits` bits out. */
void pix_ShiftRow(const BYTE *source, BYTE *destination, DWORD bitCount, int shift);
/* 16/24/32-bit pixels as device bytes (B, G, R, the colour's low bytes). */
void pix_RowToRgb(const BYTE *source, BYTE *destination, XLATEOBJ *xlate, DWORD flags, int bits, DWORD pixels);
/* A 1 bit, most significant first, for each white pixel. */
void pix_RowToWhiteMask(const BYTE *source, BYTE *destination, XLATEOBJ *xlate, DWORD flags, int bits, DWORD pixels);
/* The translation table's entry i, 0 beyond its count. */
ULONG pix_PaletteEntry(const XLATEOBJ *xlate, ULONG index);

/* The blt's source is a black-and-white mask operation: two operands,
 * ROP3 0xB8 or 0xE2, a solid brush, and a source of only black and
 * white (1, 4 and 8 bits through their palette). */
int gfx_IsBlackWhiteSource(SURFOBJ *source, SIZEL size, POINTL sourcePoint, XLATEOBJ *xlate, BRUSHOBJ *brush,
                           int operands, BYTE rop3);
int gfx_DrawMaskImage(RenderPdev *pdev, SURFOBJ *source, SIZEL size, POINTL sourcePoint, const RECTL &target,
                      XLATEOBJ *xlate, const FLOAT transform[6], BYTE rop3);
int gfx_DrawImage(RenderPdev *pdev, SURFOBJ *source, SURFOBJ *mask, SIZEL size, POINTL sourcePoint, POINTL maskPoint,
                  const RECTL &target, XLATEOBJ *xlate, const FLOAT transform[6]);
/* The source rectangle's rows (mode 0 pixels, mode 1 white mask), one
 * row of *rowBytes after the other into `out`; 4-bit indices widened to
 * a byte each with `expand4`.  False when a size does not fit. */
bool gfx_ExtractRows(SURFOBJ *source, LONG width, LONG height, POINTL at, XLATEOBJ *xlate, int mode, bool expand4,
                     std::vector<BYTE> *out, DWORD *rowBytes);
/* The clip-rectangle test of fills and images. */
int gfx_ClipCutsTarget(SIZEL size, const CLIPOBJ *clip, const RECTL &target);

/* The image branch of the blt core (gfx_blt.cpp). */
BOOL gfx_BltImage(RenderPdev *pdev, CLIPOBJ *clip, SURFOBJ *source, SURFOBJ *mask, const RECTL *sourceRect,
                  const POINTL *sourcePoint, const POINTL *maskPoint, const RECTL *targetRect, const RECTL &bounds,
                  XLATEOBJ *xlate, BRUSHOBJ *brush, const POINTL *brushOrigin, int operands, DWORD rop);

}  // namespace pdrv

#endif /* PDRV_RENDER_GFX_IMAGE_H */
