/*
 * gfx_brush.cpp - brushes (gfx_brush.h, gfx_draw.h): the mix and
 * raster-operation tables, the realisation of hatch and pattern brushes
 * into RealizedBrush records, and a brush as fill state.
 *
 * A solid brush becomes a solid colour through the colour engine.  A
 * realised hatch brush sets the background from palette entry 0 and the
 * hatch from entry 1; a 1-bit pattern the background from entry 1 and a
 * mask pattern in the colour of entry 0 (the colour of its 0 bits); any
 * other pattern becomes a raster pattern of converted pixels.  Every
 * size is computed in 64 bits; a brush above 2^31 bytes is refused.
 */
#include "gfx_brush.h"

#include <string.h>

#include <vector>

#include "gfx_draw.h"
#include "job.h"
#include "kernel32.h"
#include "pdev.h"
#include "pl/le.h"
#include "render_ctx.h"

namespace pdrv {

namespace {
/* The pattern ROP3 of each binary raster operation (index = code mod 16). */
constexpr BYTE kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                              0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
constexpr BYTE kMixNop = 11;          /* R2_NOP: the background left as it is */
constexpr DWORD kPaletteGap = 40;     /* palette offset = bit length + 40     */
constexpr ULONG kSolidIndex = 0xFFFFFFFF; /* iSolidColor of a patterned brush */
constexpr DWORD kOverlayStampItem = 301;  /* the overlay text's stamp colour  */

bool FitsInt16(INT32 v) { return v > 0 && v <= 32767; }

/* The brush origin, (0, 0) when none. */
POINTL Origin(const POINTL *o) { return o ? *o : POINTL{0, 0}; }

/* The three low bytes of a device colour in memory order. */
void EntryBytes(ULONG c, BYTE out[3]) { out[0] = BYTE(c), out[1] = BYTE(c >> 8), out[2] = BYTE(c >> 16); }

/* A stored row of the brush: top-down rows as stored, else reversed. */
const BYTE *BrushRow(const RealizedBrush *b, unsigned long long rowBytes, INT32 y) {
  const INT32 row = (b->flags & BMF_TOPDOWN) ? y : b->height - 1 - y;
  return b->bits + rowBytes * (unsigned long long)row;
}

GfxBrushCalls DefaultCalls() { return GfxBrushCalls{&BRUSHOBJ_pvAllocRbrush, &BRUSHOBJ_pvGetRbrush, &XLATEOBJ_iXlate}; }
}  // namespace

GfxBrushCalls &gfx_BrushCalls() {
  static GfxBrushCalls calls = DefaultCalls();
  return calls;
}

DWORD gfx_MixToRop(MIX mix) {
  const BYTE fg = BYTE(mix), bg = BYTE(mix >> 8);
  return kMixRop[fg % 16] | (bg ? DWORD(kMixRop[bg % 16]) << 8 : 0);
}

BYTE gfx_RopToMix(BYTE rop3) {
  for (int i = 0; i < 16; ++i)
    if (kMixRop[i] == rop3) return BYTE(i == 0 ? 16 : i);
  return 13; /* R2_COPYPEN */
}

int gfx_BrushBits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP:
    case BMF_24BPP:
    case BMF_32BPP: return 24;
    default: return 0;
  }
}

unsigned long long gfx_BrushRowBytes(INT32 width, int bits) {
  if (width <= 0 || bits <= 0) return 0;
  return ((unsigned long long)width * unsigned(bits) + 31) / 32 * 4;
}

ULONG gfx_BrushEntry(const RealizedBrush *b, DWORD index) {
  if (!b || index >= b->paletteCount) return 0;
  return pl_get32(reinterpret_cast<const BYTE *>(b) + b->paletteOffset + 4ull * index);
}

BOOL gfx_RealizeBrush(BRUSHOBJ *brush, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *, XLATEOBJ *xlate, ULONG hatch) {
  if (!brush || !target || !pattern || !xlate || !pdev_IsValid(reinterpret_cast<RenderPdev *>(target->dhpdev))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool isPattern = hatch >= kBrushFirstPattern;
  int bits = 0;
  unsigned long long rowBytes = 0, bitLength = 0;
  const INT32 width = pattern->sizlBitmap.cx, height = pattern->sizlBitmap.cy;
  if (isPattern) {
    bits = gfx_BrushBits(pattern->iBitmapFormat);
    if (!bits || width <= 0 || height <= 0 || !pattern->pvScan0) return FALSE;
    rowBytes = gfx_BrushRowBytes(width, bits);
    bitLength = rowBytes * (unsigned long long)height;
  }
  const DWORD count = (xlate->flXlate & XO_TABLE) && xlate->pulXlate ? xlate->cEntries : 0;
  const unsigned long long total = bitLength + 4ull * count + kPaletteGap;
  if (total > kBrushMaxBytes) return FALSE;
  auto *rb = static_cast<RealizedBrush *>(gfx_BrushCalls().allocRbrush(brush, ULONG(total)));
  if (!rb) return FALSE;
  memset(rb, 0, size_t(total));
  rb->hatch = hatch;
  rb->paletteCount = count;
  rb->paletteOffset = DWORD(bitLength + kPaletteGap);
  BYTE *palette = reinterpret_cast<BYTE *>(rb) + rb->paletteOffset;
  for (DWORD i = 0; i < count; ++i) pl_put32(palette + 4ull * i, xlate->pulXlate[i]);
  if (isPattern) {
    rb->width = width, rb->height = height;
    rb->flags = WORD(pattern->fjBitmap | BMF_TOPDOWN);
    const ULONG format = pattern->iBitmapFormat;
    rb->format = bits == 24 ? kBrush24Bpp : INT32(format);
    /* The bytes that hold a source row's pixels: nothing beyond is read. */
    const unsigned long long used =
        format == BMF_16BPP ? 2ull * unsigned(width) : format == BMF_32BPP ? 4ull * unsigned(width)
                                                     : ((unsigned long long)width * unsigned(bits) + 7) / 8;
    for (INT32 y = 0; y < height; ++y) {
      const BYTE *src = static_cast<const BYTE *>(pattern->pvScan0) + (long long)y * pattern->lDelta;
      BYTE *dst = rb->bits + rowBytes * unsigned(y);
      if (format == BMF_16BPP || format == BMF_32BPP) {
        for (INT32 x = 0; x < width; ++x) {
          const ULONG v = format == BMF_16BPP ? pl_get16(src + 2ull * x) : pl_get32(src + 4ull * x);
          EntryBytes(gfx_BrushCalls().xlate(xlate, v), dst + 3ull * x);
        }
      } else {
        memcpy(dst, src, size_t(used));
      }
    }
  }
  brush->pvRbrush = rb;
  return TRUE;
}

int gfx_PatternToRgb(const RealizedBrush *b, unsigned long long *size, BYTE *buffer) {
  if (!b || !size || b->width <= 0 || b->height <= 0) return 0;
  const int bits = b->format == kBrush4Bpp ? 4 : b->format == kBrush8Bpp ? 8 : b->format == kBrush24Bpp ? 24 : 0;
  if (!bits) return 0;
  const unsigned long long rowBytes = gfx_BrushRowBytes(b->width, bits);
  const unsigned long long need = (unsigned long long)(24 / bits) * rowBytes * unsigned(b->height);
  if (!buffer) {
    *size = need;
    return 1;
  }
  if (*size < need) return 0;
  const size_t width = size_t(b->width);
  BYTE *out = buffer;
  if (bits == 24) {
    for (INT32 y = 0; y < b->height; ++y, out += 3 * width) memcpy(out, BrushRow(b, rowBytes, y), 3 * width);
    return 1;
  }
  /* The palette as a table of every index the bits can hold, entries
   * beyond the brush's count black: the loop looks up without a check. */
  BYTE table[256][4];
  for (DWORD i = 0; i < 256; ++i) EntryBytes(gfx_BrushEntry(b, i), table[i]);
  for (INT32 y = 0; y < b->height; ++y) {
    const BYTE *row = BrushRow(b, rowBytes, y);
    if (bits == 8) {
      for (size_t x = 0; x < width; ++x, out += 3) memcpy(out, table[row[x]], 3);
    } else {
      for (size_t x = 0; x < width; ++x, out += 3) memcpy(out, table[(x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4], 3);
    }
  }
  return 1;
}

void pix_RgbToInkGray(const BYTE *source, BYTE *destination, int pixelsPerRow, int rows) {
  if (!source || !destination || pixelsPerRow <= 0 || rows <= 0) return;
  const size_t n = size_t(pixelsPerRow) * size_t(rows);
  for (size_t i = 0; i < n; ++i, source += 3)
    destination[i] = BYTE(255 - ((77u * source[2] + 151u * source[1] + 28u * source[0]) >> 8));
}

int gfx_ConvertColors(RenderPdev *pdev, const BYTE *colours, int width, int height, BYTE *out, int colourKind) {
  if (!colours || !out || width < 0 || height < 0) return 0;
  const long long n = (long long)width * height;
  if (n > 0x7FFFFFFF) return 0;
  img_TrackPageColor(pdev, colours, width, height, nullptr, 0, 24);
  const int r = cms_ConvertDrawColors(pdev, colours, out, int(n), colourKind);
  return r == 1 ? 1 : r == 2 ? 2 : 0;
}

int gfx_ConvertColour(RenderPdev *pdev, ULONG colour, BYTE out[3], BYTE *kind, int colourKind) {
  if (!out || !kind) return 0;
  BYTE in[3];
  EntryBytes(colour, in); /* B, G, R */
  const int r = gfx_ConvertColors(pdev, in, 1, 1, out, colourKind);
  if (!r) return 0;
  *kind = r == 1 ? 4 : 3;
  return 1;
}

int gfx_SetSolidBrush(RenderPdev *pdev, ULONG colour, BYTE target) {
  BYTE bytes[3] = {};
  BYTE kind = 0;
  if (!gfx_ConvertColour(pdev, colour, bytes, &kind)) return 0;
  return rc_SetSolidColor(pdev->renderContext, target, kind, bytes) == 0 ? 1 : 0;
}

int gfx_SetBackgroundFromPalette(RenderPdev *pdev, ULONG entry, BYTE target, const DWORD *rop) {
  RenderContext *rc = pdev->renderContext;
  BYTE bytes[3] = {};
  if (rop && gfx_RopToMix(BYTE(*rop >> 8)) == kMixNop) {
    EntryBytes(entry, bytes); /* transparent: the colour plays no part */
    return rc_SetBackground(rc, target, 4, 2, bytes) == 0 ? 1 : 0;
  }
  BYTE kind = 0;
  if (!gfx_ConvertColour(pdev, entry, bytes, &kind)) return 0;
  return rc_SetBackground(rc, target, kind, 1, bytes) == 0 ? 1 : 0;
}

int gfx_SetHatch(RenderPdev *pdev, ULONG entry, BYTE target, DWORD hatch, const POINTL *origin) {
  BYTE bytes[3] = {};
  BYTE kind = 0;
  if (!gfx_ConvertColour(pdev, entry, bytes, &kind)) return 0;
  const BYTE code = hatch < kBrushFirstPattern ? BYTE(hatch + 2) : 1;
  const POINTL o = Origin(origin);
  return rc_SetHatchPattern(pdev->renderContext, o.x, o.y, target, kind, code, bytes) == 0 ? 1 : 0;
}

int gfx_SetMonoPattern(RenderPdev *pdev, const RealizedBrush *b, BYTE target, const POINTL *origin) {
  BYTE bytes[3] = {};
  BYTE kind = 0;
  if (!gfx_ConvertColour(pdev, gfx_BrushEntry(b, 0), bytes, &kind)) return 0;
  if (!FitsInt16(b->width) || !FitsInt16(b->height)) return 0;
  const unsigned long long rowBytes = gfx_BrushRowBytes(b->width, 1);
  const size_t packed = size_t(b->width + 7) / 8;
  std::vector<BYTE> mask(packed * size_t(b->height));
  for (INT32 y = 0; y < b->height; ++y) memcpy(&mask[packed * size_t(y)], BrushRow(b, rowBytes, y), packed);
  const POINTL o = Origin(origin);
  return rc_SetMaskPattern(pdev->renderContext, o.x, o.y, target, kind, bytes, WORD(b->width), WORD(b->height),
                           mask.data()) == 0
             ? 1
             : 0;
}

int gfx_SetColorPattern(RenderPdev *pdev, const RealizedBrush *b, BYTE target, const POINTL *origin) {
  unsigned long long size = 0;
  if (!gfx_PatternToRgb(b, &size, nullptr) || !FitsInt16(b->width) || !FitsInt16(b->height)) return 0;
  std::vector<BYTE> rgb(static_cast<size_t>(size)), converted(size_t(b->width) * size_t(b->height) * 3);
  if (!gfx_PatternToRgb(b, &size, rgb.data())) return 0;
  const int r = gfx_ConvertColors(pdev, rgb.data(), b->width, b->height, converted.data());
  if (!r) return 0;
  const BYTE kind = r == 1 ? 4 : 3;
  const DWORD count = DWORD(size_t(b->width) * size_t(b->height) * (kind == 4 ? 3 : 1));
  const POINTL o = Origin(origin);
  return rc_SetRasterPattern(pdev->renderContext, o.x, o.y, target, kind, 8, WORD(b->width), WORD(b->height), 1, count,
                             converted.data()) == 0
             ? 1
             : 0;
}

int gfx_ApplyBrush(RenderPdev *pdev, BYTE target, const POINTL *origin, BRUSHOBJ *brush, const DWORD *rop) {
  if (!pdev || !pdev->renderContext || !brush) return 0;
  RenderContext *rc = pdev->renderContext;
  const RealizedBrush *rb = nullptr;
  if (brush->iSolidColor == kSolidIndex) {
    rb = static_cast<const RealizedBrush *>(brush->pvRbrush ? brush->pvRbrush : gfx_BrushCalls().getRbrush(brush));
    if (!rb) return 0;
  }
  if (rop && rc_SetRopMode(rc, 1, gfx_RopToMix(BYTE(*rop))) != 0) return 0;
  if (rb && rb->hatch < kBrushFirstPattern)
    return gfx_SetBackgroundFromPalette(pdev, gfx_BrushEntry(rb, 0), target, rop) &&
                   gfx_SetHatch(pdev, gfx_BrushEntry(rb, 1), target, rb->hatch, origin)
               ? 1
               : 0;
  /* A realised brush of index 6 (the engine's index of every pattern) is
   * a pattern too: only an unrealised brush is solid. */
  if (rb && rb->format == kBrush1Bpp)
    return gfx_SetBackgroundFromPalette(pdev, gfx_BrushEntry(rb, 1), target, rop) &&
                   gfx_SetMonoPattern(pdev, rb, target, origin)
               ? 1
               : 0;
  if (rb) return gfx_SetColorPattern(pdev, rb, target, origin);
  if (doc_InOverlayDrawing(pdev) && doc_GetOverlayStyle(pdev)) {
    const DWORD stamp = DWORD(pdev_GetItemInt(pdev, kOverlayStampItem));
    BYTE bytes[3];
    EntryBytes(stamp, bytes);
    img_TrackPageColor(pdev, bytes, 1, 1, &stamp, 1, 24);
    return rc_SetDitherPattern(rc, 3, stamp) == 0 ? 1 : 0;
  }
  return gfx_SetSolidBrush(pdev, brush->iSolidColor, target);
}

}  // namespace pdrv
