/*
 * app_image.h - the application image pass-through: the feature table
 * of the application escapes and the image requests that go to the back
 * end as they are (JPEG data, raw RGB or palette pixels), placed by
 * their rotation and scale and clipped to the current sheet.
 *
 * A request is the escape's input as a whole: its first 32-bit word is
 * the offset of the image description, its second the offset of the part
 * header the escape handler reads (app_escapes.cpp).  Every offset of the
 * description counts from the start of the input, and every part it
 * locates (the description itself, the format record with its palette,
 * the clip, the pixel data) must lie inside the input.  All fields are
 * little-endian; AppImageRequest gives their offsets.
 */
#ifndef PDRV_RENDER_APP_IMAGE_H
#define PDRV_RENDER_APP_IMAGE_H

#include "backend.h"
#include "wintypes.h"

namespace pdrv {

struct RenderPdev;

/* Offsets inside the image description. */
enum AppImageField : DWORD {
  kAppImgX = 0,             /* int16 target x (device pixels)                 */
  kAppImgY = 2,             /* int16 target y                                 */
  kAppImgPlacedWidth = 4,   /* uint16 placed size; 0: the pixel size          */
  kAppImgPlacedHeight = 6,
  kAppImgReserved1 = 8,     /* uint16, must be 0                              */
  kAppImgReserved2 = 10,    /* uint16, must be 0                              */
  kAppImgPixelWidth = 12,   /* uint16 pixels of the image                     */
  kAppImgPixelHeight = 14,
  kAppImgRopOperand = 16,   /* uint32 raster-operation operand                */
  kAppImgPixelOffset = 20,  /* uint32 offset of the pixel data                */
  kAppImgFormatOffset = 24, /* uint32 offset of the format record             */
  kAppImgRecord2 = 28,      /* uint32 offsets of two records not used here    */
  kAppImgRecord3 = 32,
  kAppImgClipOffset = 36,   /* uint32 offset of the clip (4 x int16), 0: none */
  kAppImgRotation = 40,     /* int16 degrees: 0, 90, 180, 270                 */
  kAppImgValue = 42,        /* uint32 handed on with the image                */
  kAppImgContinued = 46,    /* uint16 nonzero: further pixel data only        */
  kAppImgPixelLength = 48,  /* uint32 bytes of pixel data                     */
  kAppImgDescriptionSize = 52,
};

/* Offsets inside the format record. */
enum AppFormatField : DWORD {
  kAppFmtWidth = 0,         /* uint16 pixel width, as the description's       */
  kAppFmtHeight = 2,        /* uint16 pixel height                            */
  kAppFmtBits = 4,          /* uint16 bits per pixel: 24 or 8                 */
  kAppFmtKind = 6,          /* uint16 4 JPEG data, 5 raw pixels               */
  kAppFmtEntries = 8,       /* uint16 palette entries (8 bits; 0 or > 255: 256) */
  kAppFmtPalette = 10,      /* the palette, 4 bytes an entry (B, G, R, unused) */
  kAppFormatSize = 10,
};

/* The most pixel bytes one request sends. */
inline constexpr DWORD kAppMaxImagePart = 65280;

/* app_SetImageRotation: the image's transform for 0, 90, 180 or 270
 * degrees with the scales (pixel size over placed size) for an image of
 * width x height pixels; false for another angle. */
bool app_SetImageRotation(ColourImageParams *image, int angle, FLOAT sx, FLOAT sy);
/* app_FlushImages: the pending images flushed; 1, or -1. */
int app_FlushImages(RenderPdev *pdev);

}  // namespace pdrv

#endif /* PDRV_RENDER_APP_IMAGE_H */
