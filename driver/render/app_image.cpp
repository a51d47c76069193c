/*
 * app_image.cpp - the feature table of the application escapes and the
 * image pass-through (app_image.h), the strong definitions of the two
 * entries app_escapes.h declares.
 *
 * A request is checked whole before anything is drawn: its reserved
 * fields, its sizes against the format record's, its rotation, and that
 * every part it locates lies inside the input (-5, 251 as a byte).  A
 * part of pixel data above 65280 bytes is not sent and the request still
 * answers 0, as applications send their images in parts of that size.
 */
#include "app_image.h"

#include <vector>

#include "app_escapes.h"
#include "imposition.h"
#include "pdev.h"
#include "pending_images.h"
#include "pl/le.h"
#include "render_ctx.h"

namespace pdrv {
namespace {

constexpr int kMalformed = -5;
/* The output versions the features are offered to. */
constexpr DWORD kFirstVersion = 0x3000000, kLastVersion = 0x3010000;

const AppFeatureRow kFeatures[] = {
    {4353, 4209, 0x3000000, 15, 65280, 65280}, {4354, 4210, 0x3000000, 0, 0, 0},
    {4355, 4211, 0x3010000, 31, 0, 0},         {4356, 4212, 0x3000000, 799, 139, 0},
    {4357, 4213, 0x3000000, 0, 0, 0},          {4358, 4215, 0x3000000, 0, 0, 0},
    {4359, 4215, 0x3000000, 0, 0, 0},
};

/* [at, at + size) inside [0, total). */
bool Inside(UINT64 at, UINT64 size, DWORD total) { return at <= total && size <= total - at; }

}  // namespace

int app_GetFeature(const RenderPdev *pdev, WORD code, AppFeatureRow *row) {
  if (!pdev || (code == 4354 && pdev_GetItem(pdev, 1333))) return -1;
  const AppEscapeState &a = pdev->appEscapes;
  if (a.callerVersion < kFirstVersion || a.callerVersion > kLastVersion) return -1;
  for (const AppFeatureRow &r : kFeatures) {
    if (r.code != code || a.callerVersion < r.minimumVersion) continue;
    if (code == 4355 && (!a.modeAllowed || pdev_GetItem(pdev, 5202) == 1 || pdev->colourEnforced != 0)) continue;
    if (row) {
      *row = r;
      if (code == 4356 && !a.layoutFlags) row->flags &= ~DWORD(0xC);
    }
    return 0;
  }
  return -1;
}

bool app_SetImageRotation(ColourImageParams *image, int angle, FLOAT sx, FLOAT sy) {
  if (!image) return false;
  const FLOAT w = image->width, h = image->height;
  FLOAT *t = image->transform;
  switch (angle) {
    case 0: t[0] = sx, t[1] = 0, t[2] = 0, t[3] = sy, t[4] = 0, t[5] = 0; return true;
    case 90: t[0] = 0, t[1] = -sy, t[2] = sx, t[3] = 0, t[4] = 0, t[5] = h; return true;
    case 180: t[0] = -sx, t[1] = 0, t[2] = 0, t[3] = -sy, t[4] = w, t[5] = h; return true;
    case 270: t[0] = 0, t[1] = sy, t[2] = -sx, t[3] = 0, t[4] = w, t[5] = 0; return true;
    default: return false;
  }
}

int app_FlushImages(RenderPdev *pdev) { return gfx_FlushPendingImages(pdev, 1) == 0 ? 1 : -1; }

int app_DrawImageRequest(RenderPdev *pdev, DWORD size, const BYTE *in) {
  if (!pdev || !in) return -1;
  RenderContext *rc = pdev->renderContext;
  /* The description and the format record lie inside the input. */
  if (size < 4) return kMalformed;
  const DWORD at = pl_get32(in);
  if (!Inside(at, kAppImgDescriptionSize, size)) return kMalformed;
  const BYTE *d = in + at;
  const DWORD fmtAt = pl_get32(d + kAppImgFormatOffset);
  if (!Inside(fmtAt, kAppFormatSize, size)) return kMalformed;
  const BYTE *f = in + fmtAt;
  const WORD width = pl_get16(d + kAppImgPixelWidth), height = pl_get16(d + kAppImgPixelHeight);
  const WORD bits = pl_get16(f + kAppFmtBits), kind = pl_get16(f + kAppFmtKind);
  const INT32 rotation = SHORT(pl_get16(d + kAppImgRotation));
  bool malformed = pl_get16(d + kAppImgReserved1) != 0 || pl_get16(d + kAppImgReserved2) != 0 ||
                   width != pl_get16(f + kAppFmtWidth) || height != pl_get16(f + kAppFmtHeight) ||
                   (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270);
  /* The palette of an 8-bit raw image: 256 entries for a count of 0 or above 255. */
  const WORD given = pl_get16(f + kAppFmtEntries);
  const DWORD entries = kind == 5 && bits == 8 ? (given == 0 || given > 255 ? 256 : given) : 0;
  if (!Inside(UINT64(fmtAt) + kAppFmtPalette, UINT64(entries) * 4, size)) malformed = true;
  const DWORD clipAt = pl_get32(d + kAppImgClipOffset);
  if (clipAt && !Inside(clipAt, 8, size)) malformed = true;
  const DWORD pixelsAt = pl_get32(d + kAppImgPixelOffset), length = pl_get32(d + kAppImgPixelLength);
  if (!Inside(pixelsAt, length, size)) malformed = true;
  if (kind != 4 && kind != 5) return malformed ? kMalformed : -1;
  if (malformed) return kMalformed;
  if (!rc) return -1;

  if (!pl_get16(d + kAppImgContinued)) {
    INT32 clip[4];
    if (clipAt) {
      for (int i = 0; i < 4; ++i) clip[i] = SHORT(pl_get16(in + clipAt + 2 * i));
    } else {
      SheetGeometry g;
      imp_BuildGeometry(pdev->imposition, &g);
      clip[0] = 0, clip[1] = 0;
      clip[2] = INT32(g.x1 - g.x0) + 1, clip[3] = INT32(g.y1 - g.y0) + 1;
    }
    if (rc_InitClip(rc) != 0 || rc_SetRectangleClip(rc, clip) != 0) return -1;
    if (rc_SetRopMode(rc, 2, INT32(pl_get32(d + kAppImgRopOperand))) != 0) return -1;

    ColourImageParams p{};
    p.x = FLOAT(SHORT(pl_get16(d + kAppImgX)));
    p.y = FLOAT(SHORT(pl_get16(d + kAppImgY)));
    p.width = width, p.height = height;
    p.maskForm = 1; /* no mask: the data is all pixels */
    p.pixelForm = 2;
    /* The data goes as the application coded it: JPEG (compression
     * code 4), or raw pixels under code 8. */
    p.parameter1 = kind == 4 ? 4 : 8;
    p.parameter3 = 1, p.bitsPerComponent = 8;
    p.pixelLength = length;
    p.value = pl_get32(d + kAppImgValue);
    std::vector<BYTE> palette;
    if (kind == 4) {
      p.pixelFormat = 5; /* JPEG data */
    } else if (bits == 24) {
      p.pixelFormat = 4;
    } else if (bits == 8) {
      p.pixelFormat = 11;
      palette.resize(size_t(entries) * 3);
      const BYTE *e = f + kAppFmtPalette;
      for (DWORD i = 0; i < entries; ++i)
        palette[3 * i] = e[4 * i], palette[3 * i + 1] = e[4 * i + 1], palette[3 * i + 2] = e[4 * i + 2];
      p.paletteKind = 8;
      p.paletteCount = WORD(entries);
      p.paletteBytes = WORD(palette.size());
      p.palette = palette.data();
    } else {
      return kMalformed;
    }
    const WORD pw = pl_get16(d + kAppImgPlacedWidth), ph = pl_get16(d + kAppImgPlacedHeight);
    const FLOAT sx = pw ? FLOAT(width) / FLOAT(pw) : 1, sy = ph ? FLOAT(height) / FLOAT(ph) : 1;
    app_SetImageRotation(&p, rotation, sx, sy);
    if (rc_DrawImage(rc, &p) != 0) return -1;
  }
  if (length <= kAppMaxImagePart && rc_DrawImageBlock(rc, in + pixelsAt, length) != 0) return -1;
  return 0;
}

}  // namespace pdrv
