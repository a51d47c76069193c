/*
 * gfx_image.cpp - bitmap output (gfx_image.h): pixel extraction, the
 * image header, colour through the colour engine and the image records.
 *
 * Extracted RGB pixels are the device colours' three low bytes in memory
 * order (blue, green, red); the colour engine's image conversion
 * (cms_ConvertImageOf) turns palettes and pixels into the back end's
 * red, green, blue bytes (or one gray byte), at once or, while the
 * engine works in four components, when the queue is flushed
 * (cms_ConvertPendingImages).  Before an image is drawn the colour
 * engine chooses its stages and engine group (cms_PrepareImage, which
 * may flush the queue); the bands of one image share its identity, the
 * source and target widths.  Every image is offered to band
 * compression with the method the image cache's temp file asks (none
 * from its creation: pixel parameter 1 stays 1), and turned by a quarter
 * when the job asks for turned images.
 */
#include "gfx_image.h"

#include <string.h>

#include <new>
#include <vector>

#include "band.h"
#include "colour_cms.h"
#include "gfx_draw.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pending_images.h"
#include "render_ctx.h"
#include "rotate.h"
#include "spool.h"

namespace pdrv {

namespace {

constexpr UINT64 kMaxImageBytes = 0x7FFFFFFF; /* lengths are int32 in the records */
constexpr LONG kMaxSide = 65535;

ULONG Translate(XLATEOBJ *x, ULONG v) {
  if (!x || (x->flXlate & XO_TRIVIAL)) return v;
  if (x->flXlate & XO_TABLE) return pix_PaletteEntry(x, v);
  return XLATEOBJ_iXlate(x, v);
}

const BYTE *Row(const SURFOBJ *s, LONG y) { return static_cast<const BYTE *>(s->pvScan0) + INT64(y) * s->lDelta; }

/* The source rectangle's pixels (mode 0) or white mask (mode 1), one
 * output row of `rowBytes` after the other; false when a size does not
 * fit.  `expand4` widens 4-bit indices to one byte each. */
}  // namespace

bool gfx_ScalerApplies(const ImageScaler *scaler, int bits, int mode) {
  return scaler && scaler->state == 1 && mode == 0 && bits > 8 && scaler->bytesPerPixel == 3;
}

bool gfx_ExtractRows(SURFOBJ *s, LONG w, LONG h, POINTL at, XLATEOBJ *x, int mode, bool expand4,
                     std::vector<BYTE> *out, DWORD *rowBytes, ImageScaler *scaler) {
  const int b = pix_FormatBits(s->iBitmapFormat);
  if (b == 0 || w <= 0 || h <= 0) return false;
  if (gfx_ScalerApplies(scaler, b, mode)) {
    /* Each RGB row through the scaler; its finished rows appended. */
    if (scaler->sourceWidth != w || scaler->sourceHeight != h) return false;
    std::vector<BYTE> whole;
    DWORD row = 0;
    if (!gfx_ExtractRows(s, w, h, at, x, 0, false, &whole, &row, nullptr)) return false;
    const DWORD targetRow = DWORD(scaler->targetWidth) * 3;
    out->assign(size_t(targetRow) * scaler->targetHeight, 0);
    DWORD made = 0;
    for (LONG y = 0; y < h; ++y) {
      const INT32 n = scale_PutRow(scaler, whole.data() + size_t(row) * size_t(y), row, 0, 24);
      if (n < 0) return false;
      if (n > 0 && made < scaler->targetHeight)
        scale_GetOutputRow(scaler, out->data() + size_t(targetRow) * made++, targetRow);
    }
    if (made != scaler->targetHeight) return false;
    *rowBytes = targetRow;
    return true;
  }
  const UINT64 startBit = UINT64(b) * UINT64(at.x);
  const int shift = int(startBit % 8);
  DWORD flags = pix_ClassifyXlate(x, b) | (shift ? kXlateShift : 0);
  UINT64 row;
  if (mode == 1) row = (UINT64(w) + 7) / 8;
  else if (b <= 8) row = expand4 && b == 4 ? UINT64(w) : (UINT64(b) * w + 7) / 8;
  else row = UINT64(w) * 3;
  if (row * UINT64(h) > kMaxImageBytes) return false;
  *rowBytes = DWORD(row);
  /* RGB rows are written whole: no clearing first. */
  if (mode == 0 && b > 8) out->resize(size_t(row) * size_t(h));
  else out->assign(size_t(row) * size_t(h), 0);
  const UINT64 inBits = UINT64(b) * w;
  std::vector<BYTE> shifted(size_t((inBits + 7) / 8) + 1);
  for (LONG y = 0; y < h; ++y) {
    const BYTE *src = Row(s, at.y + y) + startBit / 8;
    if (flags & kXlateShift) {
      pix_ShiftRow(src, shifted.data(), DWORD(inBits), shift);
      src = shifted.data();
    }
    BYTE *dst = out->data() + size_t(row) * size_t(y);
    if (mode == 1) {
      if (b == 1) memcpy(dst, src, size_t(row));
      else pix_RowToWhiteMask(src, dst, x, flags, b, DWORD(w));
    } else if (b <= 8) {
      if (expand4 && b == 4) {
        for (LONG i = 0; i < w; ++i) dst[i] = BYTE(i & 1 ? src[i / 2] & 0x0F : src[i / 2] >> 4);
      } else {
        memcpy(dst, src, size_t(row));
      }
    } else {
      pix_RowToRgb(src, dst, x, flags, b, DWORD(w));
    }
  }
  return true;
}

namespace {

/* The mask surface's bits for the rectangle: pixels outside read 0. */
void ExtractMask(SURFOBJ *m, LONG w, LONG h, POINTL at, std::vector<BYTE> *out) {
  const size_t row = size_t((w + 7) / 8);
  out->assign(row * size_t(h), 0);
  if (!m || pix_FormatBits(m->iBitmapFormat) != 1) return;
  for (LONG y = 0; y < h; ++y) {
    const LONG sy = at.y + y;
    if (sy < 0 || sy >= m->sizlBitmap.cy) continue;
    const BYTE *src = Row(m, sy);
    for (LONG x = 0; x < w; ++x) {
      const LONG sx = at.x + x;
      if (sx < 0 || sx >= m->sizlBitmap.cx) continue;
      if (src[sx / 8] & (0x80 >> (sx % 8))) (*out)[size_t(y) * row + size_t(x / 8)] |= BYTE(0x80 >> (x % 8));
    }
  }
}

}  // namespace

int pix_FormatBits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
  }
  return 0;
}

ULONG pix_PaletteEntry(const XLATEOBJ *x, ULONG index) {
  return x && x->pulXlate && index < x->cEntries ? x->pulXlate[index] : 0;
}

DWORD pix_ClassifyXlate(XLATEOBJ *x, int bits) {
  if (!x || bits < 16) return 0;
  if (bits == 16) return kXlateTranslate;
  const ULONG t[4] = {Translate(x, 0xFF), Translate(x, 0xFF00), Translate(x, 0xFF0000), Translate(x, 0xFF000000)};
  if (t[0] == 0xFF0000 && t[1] == 0xFF00 && t[2] == 0xFF && t[3] == 0) return kXlateReverse | kXlateTranslate;
  if (t[0] == 0xFF && t[1] == 0xFF00 && t[2] == 0xFF0000 && t[3] == 0)
    return bits == 24 ? kXlateTranslate : kXlateRgb32 | kXlateTranslate;
  if (t[0] == 0xFF && t[1] == 0xFF00 && t[2] == 0xFF0000 && t[3] == 0xFF000000 && bits == 24) return 0;
  return kXlateTranslate;
}

void pix_ShiftRow(const BYTE *source, BYTE *destination, DWORD bitCount, int shift) {
  const DWORD bytes = (bitCount + 7) / 8;
  /* The last output byte takes bits of the next source byte only while
   * they belong to the row. */
  const DWORD sourceBytes = (bitCount + DWORD(shift) + 7) / 8;
  for (DWORD i = 0; i < bytes; ++i) {
    const BYTE next = i + 1 < sourceBytes ? source[i + 1] : 0;
    destination[i] = BYTE((source[i] << shift) | (next >> (8 - shift)));
  }
}

void pix_RowToRgb(const BYTE *s, BYTE *d, XLATEOBJ *x, DWORD flags, int bits, DWORD pixels) {
  /* A trivial translation keeps each pixel's low three bytes. */
  if (bits >= 24 && !(flags & kXlateReverse) && (!x || (x->flXlate & XO_TRIVIAL))) {
    const int step = bits / 8;
    for (DWORD i = 0; i < pixels; ++i, s += step, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    return;
  }
  for (DWORD i = 0; i < pixels; ++i, d += 3) {
    ULONG v;
    if (bits == 16) {
      v = Translate(x, ULONG(s[2 * i] | (s[2 * i + 1] << 8)));
    } else {
      const BYTE *p = s + size_t(i) * (bits / 8);
      if (flags & kXlateReverse) {
        d[0] = p[2], d[1] = p[1], d[2] = p[0];
        continue;
      }
      if ((flags & kXlateRgb32) || !(flags & kXlateTranslate)) {
        d[0] = p[0], d[1] = p[1], d[2] = p[2];
        continue;
      }
      v = ULONG(p[0] | (p[1] << 8) | (p[2] << 16)) | (bits == 32 ? ULONG(p[3]) << 24 : 0);
      v = Translate(x, v);
    }
    d[0] = BYTE(v), d[1] = BYTE(v >> 8), d[2] = BYTE(v >> 16);
  }
}

void pix_RowToWhiteMask(const BYTE *s, BYTE *d, XLATEOBJ *x, DWORD flags, int bits, DWORD pixels) {
  memset(d, 0, (pixels + 7) / 8);
  for (DWORD i = 0; i < pixels; ++i) {
    ULONG v;
    if (bits == 4) v = pix_PaletteEntry(x, i & 1 ? s[i / 2] & 0x0F : s[i / 2] >> 4);
    else if (bits == 8) v = pix_PaletteEntry(x, s[i]);
    else if (bits == 16) v = s[2 * i] | (s[2 * i + 1] << 8);
    else v = s[size_t(i) * (bits / 8)] | (s[size_t(i) * (bits / 8) + 1] << 8) | (s[size_t(i) * (bits / 8) + 2] << 16);
    if (bits >= 16 && (flags & kXlateTranslate)) v = Translate(x, v);
    if ((v & 0xFFFFFF) == 0xFFFFFF) d[i / 8] |= BYTE(0x80 >> (i % 8));
  }
}

int gfx_IsBlackWhiteSource(SURFOBJ *source, SIZEL size, POINTL at, XLATEOBJ *x, BRUSHOBJ *brush, int operands,
                           BYTE rop3) {
  if (operands != 2 || (rop3 != 0xB8 && rop3 != 0xE2) || !brush || brush->iSolidColor == 0xFFFFFFFF || !source)
    return 0;
  const int b = pix_FormatBits(source->iBitmapFormat);
  auto bw = [](ULONG v) { return (v & 0xFFFFFF) == 0 || (v & 0xFFFFFF) == 0xFFFFFF; };
  if (b == 1) return bw(pix_PaletteEntry(x, 0)) && bw(pix_PaletteEntry(x, 1)) ? 1 : 0;
  if (b == 0 || size.cx <= 0 || size.cy <= 0 || at.x < 0 || at.y < 0 || size.cx > source->sizlBitmap.cx - at.x ||
      size.cy > source->sizlBitmap.cy - at.y)
    return 0;
  /* Reversing or keeping the bytes leaves black and white as they are:
   * only a translation proper is applied. */
  const bool translate = b >= 16 && (pix_ClassifyXlate(x, b) & kXlateTranslate) &&
                         !(pix_ClassifyXlate(x, b) & (kXlateReverse | kXlateRgb32));
  for (LONG y = 0; y < size.cy; ++y) {
    const BYTE *row = Row(source, at.y + y);
    for (LONG i = 0; i < size.cx; ++i) {
      const LONG px = at.x + i;
      ULONG v;
      if (b == 4) v = pix_PaletteEntry(x, px & 1 ? row[px / 2] & 0x0F : row[px / 2] >> 4);
      else if (b == 8) v = pix_PaletteEntry(x, row[px]);
      else if (b == 16) v = ULONG(row[2 * px] | (row[2 * px + 1] << 8));
      else {
        const BYTE *p = row + size_t(px) * size_t(b / 8);
        v = ULONG(p[0] | (p[1] << 8) | (p[2] << 16)) | (b == 32 ? ULONG(p[3]) << 24 : 0);
      }
      if (translate || (b == 16 && x)) v = Translate(x, v);
      if (!bw(v)) return 0;
    }
  }
  return 1;
}

int gfx_DrawMaskImage(RenderPdev *pdev, SURFOBJ *source, SIZEL size, POINTL at, const RECTL &target, XLATEOBJ *x,
                      const FLOAT transform[6], BYTE rop3) {
  if (!pdev || !pdev->renderContext || !source) return 0;
  std::vector<BYTE> bits;
  DWORD row = 0;
  if (!gfx_ExtractRows(source, size.cx, size.cy, at, x, 1, false, &bits, &row)) return 0;
  MaskImageParams p{};
  p.x = FLOAT(target.left), p.y = FLOAT(target.top);
  p.width = WORD(size.cx), p.height = WORD(size.cy);
  const bool oneBit = pix_FormatBits(source->iBitmapFormat) == 1;
  p.invert = BYTE(oneBit && pix_PaletteEntry(x, 0) != 0 ? rop3 != 0xB8 : rop3 == 0xB8);
  memcpy(p.transform, transform, sizeof p.transform);
  p.dataLength = DWORD(bits.size());
  return rc_DrawImageMask(pdev->renderContext, &p) == 0 &&
                 rc_DrawImageBlock(pdev->renderContext, bits.data(), p.dataLength) == 0
             ? 1
             : 0;
}

namespace {

constexpr LONG kTurnAbove = 64; /* both sides must exceed it to turn */

/* The colour engine's output components for the image in hand. */
int EngineComponents(RenderPdev *pdev) {
  return pdev && pdev->colour && cms_GetComponentCount(pdev->colour) == 4 ? 4 : 3;
}

/* Every palette entry black or white (the image needs no colour). */
bool BlackAndWhite(const std::vector<BYTE> &palette) {
  for (size_t i = 0; i + 2 < palette.size(); i += 3) {
    const unsigned v = palette[i] | palette[i + 1] << 8 | palette[i + 2] << 16;
    if (v != 0 && v != 0xFFFFFF) return false;
  }
  return true;
}

/* The image cache's temp file as band compression meets it. */
int FileOpen(void *c) {
  auto *f = static_cast<SpoolTempFile *>(c);
  return spool_IsOpen(f) == 1 || spool_Open(f) == 0 ? 0 : -1;
}
int FileSeek(void *c, DWORD offset) { return spool_Seek(static_cast<SpoolTempFile *>(c), offset) < 0 ? -1 : 0; }
int FileWrite(void *c, const void *bytes, DWORD count, DWORD *written) {
  const int n = spool_Write(static_cast<SpoolTempFile *>(c), bytes, count);
  if (written) *written = n < 0 ? 0 : DWORD(n);
  return n == int(count) ? 0 : -1;
}
int FileRead(void *c, void *bytes, DWORD count, DWORD *read) {
  const int n = spool_Read(static_cast<SpoolTempFile *>(c), bytes, count);
  if (read) *read = n < 0 ? 0 : DWORD(n);
  return n == int(count) ? 0 : -1;
}

}  // namespace

int (*gfx_ImageComponents)(RenderPdev *pdev) = EngineComponents;

int gfx_SendImage(RenderPdev *pdev, ColourImageParams *p, BYTE *pixels, const BYTE *maskBits, const RECTL &target) {
  if (!pdev || !pdev->renderContext || !p) return 0;
  RenderContext *rc = pdev->renderContext;
  const int pixelBits = p->pixelFormat == 4 ? 24 : p->bitsPerComponent;
  /* A quarter turn of the pixels into the rotation buffer. */
  RotationBuffer *turned = nullptr;
  if (pdev->job.turnedImages && pixels && p->width > kTurnAbove && p->height > kTurnAbove &&
      (turned = img_CreateRotationBuffer()) != nullptr) {
    BYTE *out = nullptr;
    const UINT32 stride = (UINT32(pixelBits) * p->width + 7) / 8;
    if (img_RotateBand(turned, p->width, p->height, stride, pixelBits, pixels, 1, &out) == 0 && out) {
      pixels = out;
      const WORD w = p->width;
      p->width = p->height, p->height = w;
      p->x = FLOAT(target.left), p->y = FLOAT(target.bottom);
      const FLOAT *t = p->transform;
      const FLOAT n[6] = {0.0f - t[1], t[0], 0.0f - t[3], t[2], 0, 0}; /* never -0 */
      memcpy(p->transform, n, sizeof n);
    }
  }
  int ok = 1;
  if (pixels && p->pixelLength) {
    SpoolTempFile *file = pdev->imageFile;
    PageImageFile scratch{file, FileOpen, FileSeek, FileWrite, FileRead};
    BandDescriptor d{};
    d.compressionAllowed = p->maskForm == 2 ? 0 : 1;
    d.bitsPerPixel = BYTE(pixelBits);
    d.width = p->width, d.height = p->height;
    d.resultCode = &p->parameter1;
    d.requestedMethod = file ? file->tag : BYTE(kBandNone);
    d.pixelFormat = &p->pixelFormat;
    d.dataLength = &p->pixelLength;
    d.pageImage = file ? &scratch : nullptr;
    rc_GetRopMode(rc, &d.ropMode, &d.ropOperand);
    if (band_Compress(&d, pixels) == kBandPageFailure) ok = 0;
  }
  if (ok && rc_DrawImage(rc, p) != 0) ok = 0;
  if (ok && p->maskForm == 2 && rc_DrawImageBlock(rc, maskBits, p->maskLength) != 0) ok = 0;
  if (ok && p->pixelLength && rc_DrawImageBlock(rc, pixels, p->pixelLength) != 0) ok = 0;
  if (turned) img_FreeRotationBuffer(turned);
  return ok;
}

int gfx_DrawImage(RenderPdev *pdev, SURFOBJ *source, SURFOBJ *mask, SIZEL size, POINTL at, POINTL maskAt,
                  const RECTL &target, XLATEOBJ *x, const FLOAT transform[6], CLIPOBJ *clip, ImageScaler *scaler) {
  if (!pdev || !pdev->renderContext || size.cx <= 0 || size.cy <= 0 || size.cx > kMaxSide || size.cy > kMaxSide)
    return 0;
  ColourImageParams p{};
  p.x = FLOAT(target.left), p.y = FLOAT(target.top);
  memcpy(p.transform, transform, sizeof p.transform);
  p.width = WORD(size.cx), p.height = WORD(size.cy);
  p.maskForm = mask ? 2 : 1;
  const UINT64 maskBytes = (UINT64(size.cx) + 7) / 8 * UINT64(size.cy);
  p.maskLength = mask ? DWORD(maskBytes) : 0;
  p.pixelForm = source ? 2 : 1;
  if (!pdev->imageScratch) pdev->imageScratch = new (std::nothrow) ImageScratch;
  ImageScratch local, &kept = pdev->imageScratch ? *pdev->imageScratch : local;
  std::vector<BYTE> &pixels = kept.pixels, palette;
  int b = 0;
  if (source) {
    b = pix_FormatBits(source->iBitmapFormat);
    const bool widen = b == 4 && !pdev->job.fourBitImages;
    DWORD row = 0;
    /* A scaled image (never one with a mask) has the scaler's size. */
    if (mask) scaler = nullptr;
    if (!gfx_ExtractRows(source, size.cx, size.cy, at, x, 0, widen, &pixels, &row, scaler)) return 0;
    if (gfx_ScalerApplies(scaler, b, 0)) {
      p.transform[0] *= FLOAT(scaler->targetWidth) / FLOAT(size.cx);
      p.transform[3] *= FLOAT(scaler->targetHeight) / FLOAT(size.cy);
      p.width = scaler->targetWidth, p.height = scaler->targetHeight;
      size = SIZEL{scaler->targetWidth, scaler->targetHeight};
    }
    if (widen) b = 8;
    p.parameter1 = 1, p.parameter3 = 1;
    p.bitsPerComponent = BYTE(b <= 8 ? b : 8);
    p.pixelLength = DWORD(pixels.size());
    p.pixelFormat = b <= 8 ? 11 : 4;
    if (b <= 8) {
      const ULONG count = x && x->cEntries < (1u << b) ? x->cEntries : (1u << b);
      palette.resize(size_t(count) * 3);
      for (ULONG i = 0; i < count; ++i) {
        const ULONG v = pix_PaletteEntry(x, i);
        palette[3 * i] = BYTE(v), palette[3 * i + 1] = BYTE(v >> 8), palette[3 * i + 2] = BYTE(v >> 16);
      }
      p.paletteKind = 8;
      p.paletteCount = WORD(count);
      p.paletteBytes = WORD(palette.size());
    }
    std::vector<DWORD> entries(palette.size() / 3); /* the palette as colour detection reads it */
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i] = DWORD(palette[3 * i]) | DWORD(palette[3 * i + 1]) << 8 | DWORD(palette[3 * i + 2]) << 16;
    if (img_TrackPageColor(pdev, pixels.data(), size.cx, size.cy, entries.data(), int(entries.size()), b) != 0)
      return 0;
  }
  if (UINT64(p.maskLength) + p.pixelLength > kMaxImageBytes) return 0;

  /* Four components: queued for the colour engine (an image with a mask
   * is drawn now).  Anything drawn directly keeps the order: the queue
   * is flushed first. */
  const bool queueing = source && !mask && gfx_ImageComponents(pdev) == 4;
  if (queueing) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(p.pixelLength) + p.paletteBytes + 1);
    BYTE *to = memory ? static_cast<BYTE *>(GlobalLock(memory)) : nullptr;
    int queued = -1;
    if (to) {
      memcpy(to, pixels.data(), p.pixelLength);
      if (p.paletteBytes) memcpy(to + p.pixelLength, palette.data(), p.paletteBytes);
      GlobalUnlock(memory);
      queued = gfx_QueueImage(pdev, clip, target, p, &memory);
    }
    if (memory) GlobalFree(memory);
    if (queued == 0) return 1;
    if (queued != -2) return 0;
  }
  const bool flushing = pdev->pendingImages && pdev->pendingImages->count;
  if (flushing || queueing) {
    /* An image that could not be queued is drawn now, after the queue
     * (its group converted with the engine), whose drawing sets its own
     * raster operation and clips: this image's are set again (a queued
     * image's clip was left to its drawing). */
    BYTE mode = 0;
    INT32 operand = 0;
    rc_GetRopMode(pdev->renderContext, &mode, &operand);
    if ((flushing && gfx_FlushPendingImages(pdev, queueing ? 1 : 0) != 0) ||
        rc_SetRopMode(pdev->renderContext, mode, operand) != 0 || gfx_SetClipFromClipObj(pdev, clip, &target) != 1)
      return 0;
  }

  /* Colour now. */
  if (source) {
    std::vector<BYTE> &converted = kept.converted;
    if (b <= 8) {
      BYTE mode = 0;
      INT32 operand = 0;
      rc_GetRopMode(pdev->renderContext, &mode, &operand);
      const BOOL noColour = !(mode == 2 && operand == 0xCC) && BlackAndWhite(palette);
      converted.assign(palette.size(), 0);
      const int r = cms_ConvertImageOf(pdev, nullptr, nullptr, p.width, p.height, palette.data(), converted.data(),
                                       p.paletteCount, 11, b, noColour);
      if (r == 2) converted.resize(p.paletteCount), p.pixelFormat = 10;
      else if (r != 1) return 0;
      palette.swap(converted);
      p.paletteBytes = WORD(palette.size());
      p.palette = palette.data();
    } else {
      converted.resize(pixels.size()); /* every pixel written by the conversion */
      const int r = cms_ConvertImageOf(pdev, pixels.data(), converted.data(), p.width, p.height, nullptr, nullptr, 0,
                                       4, 24, FALSE);
      if (r == 2) converted.resize(pixels.size() / 3), p.pixelFormat = 3;
      else if (r != 1) return 0;
      pixels.swap(converted);
      p.pixelLength = DWORD(pixels.size());
    }
  }
  std::vector<BYTE> maskBits;
  if (mask) ExtractMask(mask, size.cx, size.cy, maskAt, &maskBits);
  return gfx_SendImage(pdev, &p, source ? pixels.data() : nullptr, mask ? maskBits.data() : nullptr, target);
}

void gfx_FreeImageScratch(RenderPdev *pdev) {
  if (!pdev) return;
  delete pdev->imageScratch;
  pdev->imageScratch = nullptr;
}

int gfx_ClipCutsTarget(SIZEL size, const CLIPOBJ *clip, const RECTL &t) {
  if (!clip || clip->iDComplexity != DC_RECT) return 0;
  if (t.right - t.left != size.cx || t.bottom - t.top != size.cy) return 0;
  const RECTL &k = clip->rclBounds;
  return t.left >= k.left && t.top >= k.top && t.right <= k.right && t.bottom <= k.bottom ? 0 : 1;
}

BOOL gfx_BltImage(RenderPdev *pdev, CLIPOBJ *clip, SURFOBJ *source, SURFOBJ *mask, const RECTL *sourceRect,
                  const POINTL *sourcePoint, const POINTL *maskPoint, const RECTL *, const RECTL &bounds,
                  XLATEOBJ *xlate, BRUSHOBJ *brush, const POINTL *brushOrigin, int operands, DWORD rop) {
  RenderContext *rc = pdev->renderContext;
  const LONG tw = bounds.right - bounds.left, th = bounds.bottom - bounds.top;
  if (tw <= 0 || th <= 0) return TRUE; /* an empty target draws nothing */
  POINTL at{0, 0};
  SIZEL size{tw, th};
  if (sourceRect) {
    at = POINTL{sourceRect->left < sourceRect->right ? sourceRect->left : sourceRect->right,
                sourceRect->top < sourceRect->bottom ? sourceRect->top : sourceRect->bottom};
    size = SIZEL{sourceRect->right > sourceRect->left ? sourceRect->right - sourceRect->left
                                                      : sourceRect->left - sourceRect->right,
                 sourceRect->bottom > sourceRect->top ? sourceRect->bottom - sourceRect->top
                                                      : sourceRect->top - sourceRect->bottom};
  } else if (sourcePoint) {
    at = *sourcePoint;
  }
  POINTL maskAt = maskPoint ? *maskPoint : POINTL{0, 0};
  if (source) {
    if (!xlate && pix_FormatBits(source->iBitmapFormat) != 24) return FALSE;
    if (at.x < 0) size.cx += at.x, at.x = 0;
    if (at.y < 0) size.cy += at.y, at.y = 0;
    if (size.cx > source->sizlBitmap.cx - at.x) size.cx = source->sizlBitmap.cx - at.x;
    if (size.cy > source->sizlBitmap.cy - at.y) size.cy = source->sizlBitmap.cy - at.y;
    if (size.cx <= 0 || size.cy <= 0) return TRUE;
  }
  if (maskAt.x < 0) maskAt.x = 0;
  if (maskAt.y < 0) maskAt.y = 0;
  if (size.cx > kMaxSide || size.cy > kMaxSide) return FALSE;

  /* The colour engine's stages and group for this image (a group that
   * ends is flushed); whatever is drawn at once comes after the queue. */
  const UINT64 identity = UINT64(size.cx) << 32 | UINT64(UINT32(tw));
  const int bits = source ? pix_FormatBits(source->iBitmapFormat) : 0;
  const INT32 operand = operands == 2 ? INT32(rop & 0xFF) : INT32(rop);
  if (cms_PrepareImage(pdev, identity, bounds.left, bounds.top, bits, operands, operand) != 0) return FALSE;
  const bool converted = gfx_IsBlackWhiteSource(source, size, at, xlate, brush, operands, BYTE(rop)) == 1;
  const bool queued = !converted && source && !mask && gfx_ImageComponents(pdev) == 4;
  if (!queued && pdev->pendingImages && pdev->pendingImages->count && gfx_FlushPendingImages(pdev, 0) != 0)
    return FALSE;
  if (rc_SetRopMode(rc, converted ? 1 : BYTE(operands), converted ? 13 : INT32(rop)) != 0) return FALSE;
  if (converted) {
    BYTE bytes[3] = {};
    BYTE kind = 0;
    if (!gfx_ConvertColour(pdev, brush->iSolidColor, bytes, &kind) || rc_SetSolidColor(rc, 2, kind, bytes) != 0)
      return FALSE;
  } else if (brush && gfx_ApplyBrush(pdev, 2, brushOrigin, brush, nullptr) != 1) {
    return FALSE;
  }
  /* A queued image keeps its clip for its drawing. */
  if (!queued && gfx_SetClipFromClipObj(pdev, clip, &bounds) != 1) return FALSE;
  const FLOAT t[6] = {FLOAT(size.cx) / FLOAT(tw), 0, 0, FLOAT(size.cy) / FLOAT(th), 0, 0};
  const int r = converted ? gfx_DrawMaskImage(pdev, source, size, at, bounds, xlate, t, BYTE(rop))
                          : gfx_DrawImage(pdev, source, mask, size, at, maskAt, bounds, xlate, t, clip);
  return r == 1;
}

}  // namespace pdrv
