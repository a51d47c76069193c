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
#include "gfx_draw.h"
#include "scaler.h"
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
 * white (1, 4 and 8 bits through their palette, 16, 24 and 32 bits
 * translated where the translation asks for it). */
int gfx_IsBlackWhiteSource(SURFOBJ *source, SIZEL size, POINTL sourcePoint, XLATEOBJ *xlate, BRUSHOBJ *brush,
                           int operands, BYTE rop3);
/* A black-and-white source as a mask image (`Cp`); never scaled. */
int gfx_DrawMaskImage(RenderPdev *pdev, SURFOBJ *source, SIZEL size, POINTL sourcePoint, const RECTL &target,
                      XLATEOBJ *xlate, const FLOAT transform[6], BYTE rop3);
/* An image (`Cq`): extracted, colour-tracked, then queued while the
 * colour engine works in four components (images with a mask are drawn
 * at once, after a flush), else converted, turned when the job asks and
 * both sides exceed 64, offered to band compression and sent.  1 drawn
 * or queued, 0 failure. */
int gfx_DrawImage(RenderPdev *pdev, SURFOBJ *source, SURFOBJ *mask, SIZEL size, POINTL sourcePoint, POINTL maskPoint,
                  const RECTL &target, XLATEOBJ *xlate, const FLOAT transform[6], CLIPOBJ *clip,
                  ImageScaler *scaler = nullptr);

/* The image path's buffers of a PDEV, kept from image to image (a
 * page-sized image in fresh memory costs the system's zeroing of it every
 * time): the extracted rows and their colour-converted copy. */
struct ImageScratch {
  std::vector<BYTE> pixels, converted;
};
/* Frees the PDEV's kept buffers (at the job's release). */
void gfx_FreeImageScratch(RenderPdev *pdev);

/* The last steps of an image, direct or queued: turned by a quarter
 * when the job asks and both sides exceed 64 (width and height swap, the
 * position becomes the target's left and bottom, the transform (-t1, t0,
 * -t3, t2, 0, 0)), offered to band compression, then `Cq` with the mask
 * bits (when given) and the pixel data.  `pixels` may be compressed in
 * place.  1, 0 on failure (compression's page failure included). */
int gfx_SendImage(RenderPdev *pdev, ColourImageParams *header, BYTE *pixels, const BYTE *maskBits,
                  const RECTL &target);

/* The colour engine's output components for the image in hand: 4
 * queues it.  The job's colour engine answers (cms_GetComponentCount;
 * 3 without one); tests may set another. */
extern int (*gfx_ImageComponents)(RenderPdev *pdev);

/* A pending image's parameter block: its target, its clip and, for a
 * complex clip, the copied clip path (GlobalAlloc, owned). */
struct ClipRecord {
  RECTL target;            /* the image's target rectangle              */
  CLIPOBJ clip;            /* the CLIPOBJ's public part (DC_TRIVIAL for none) */
  GfxPathRecord *path;     /* DC_COMPLEX: gfx_CopyPath's copy, else null */
  DWORD pathBytes;         /* its size                                  */
  DWORD pathCount;         /* its records                               */
};
/* gfx_BuildClipRecord: 0; -1 for an unknown complexity or a clip path
 * that cannot be copied.  A missing CLIPOBJ is recorded as DC_TRIVIAL. */
int gfx_BuildClipRecord(const RECTL &target, CLIPOBJ *clip, ClipRecord *out);
/* The intersection of the target with the clip bounds. */
void gfx_ClipTargetRect(const CLIPOBJ *clip, RECTL *out, const RECTL &target);
/* gfx_QueueImage: 0 queued (*pixels then belongs to the entry and is
 * cleared), -2 no entry could be made, -1 other failure. */
int gfx_QueueImage(RenderPdev *pdev, CLIPOBJ *clip, const RECTL &target, const ColourImageParams &header,
                   HGLOBAL *pixels);
/* gfx_DrawPendingImages: every queued image drawn in its order (the
 * flush's drawing, one entry at a time through img_DrawPendingImage):
 * 1, 0 at the first failure. */
int gfx_DrawPendingImages(RenderPdev *pdev);
/* The source rectangle's rows (mode 0 pixels, mode 1 white mask), one
 * row of *rowBytes after the other into `out`; 4-bit indices widened to
 * a byte each with `expand4`.  With an active image scaler (state 1)
 * the RGB rows of a 16, 24 or 32-bit source pass through it and `out`
 * holds its target rows (palette indices and masks are never averaged).
 * False when a size does not fit or the scaler fails. */
bool gfx_ExtractRows(SURFOBJ *source, LONG width, LONG height, POINTL at, XLATEOBJ *xlate, int mode, bool expand4,
                     std::vector<BYTE> *out, DWORD *rowBytes, ImageScaler *scaler = nullptr);
/* True when rows of a source of `bits` go through the scaler. */
bool gfx_ScalerApplies(const ImageScaler *scaler, int bits, int mode);
/* The clip-rectangle test of fills and images. */
int gfx_ClipCutsTarget(SIZEL size, const CLIPOBJ *clip, const RECTL &target);

/* The image branch of the blt core (gfx_blt.cpp). */
BOOL gfx_BltImage(RenderPdev *pdev, CLIPOBJ *clip, SURFOBJ *source, SURFOBJ *mask, const RECTL *sourceRect,
                  const POINTL *sourcePoint, const POINTL *maskPoint, const RECTL *targetRect, const RECTL &bounds,
                  XLATEOBJ *xlate, BRUSHOBJ *brush, const POINTL *brushOrigin, int operands, DWORD rop);

}  // namespace pdrv

#endif /* PDRV_RENDER_GFX_IMAGE_H */
