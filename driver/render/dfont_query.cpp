/*
 * dfont_query.cpp - the graphics engine's four font queries over a
 * PDEV's device-font records (dfont.h): a face's IFIMETRICS, its kerning
 * pairs or glyph set, its glyph advances and realised metrics.
 *
 * Face numbers run from 1 to the offered count; every other number is
 * refused with ERROR_INVALID_PARAMETER.  Lengths through the font's
 * transform are integer vector lengths (gfx_VectorLength, 64-bit), and
 * advances are rounded to whole pixels in 28.4: r(x) = (x + 8) & ~15.
 */
#include <math.h>
#include <string.h>

#include <algorithm>

#include "dfont.h"
#include "gfx_draw.h"
#include "gfx_text.h"
#include "kernel32.h"
#include "pdev.h"

namespace pdrv {

namespace {

constexpr WORD kItemYResolution = 21; /* dmYResolution, the em's dots per inch */

INT64 Round16(INT64 x) { return (x + 8) & ~INT64(15); }

/* The font's transform applied to one vector in `mode`: true when done. */
bool Apply(XFORMOBJ *xo, ULONG mode, LONG x, LONG y, INT64 *outX, INT64 *outY) {
  POINTL in{x, y};
  POINTL out{0, 0};
  if (!gfx_EngineCalls().applyXform(xo, mode, 1, &in, &out)) return false;
  *outX = out.x, *outY = out.y;
  return true;
}

/* L(T(v)): the vector's length through the transform (FIX output unless
 * asked otherwise); 0 when the transform fails. */
INT64 Length(XFORMOBJ *xo, LONG x, LONG y, ULONG mode = XF_LTOFX) {
  INT64 tx, ty;
  return Apply(xo, mode, x, y, &tx, &ty) ? INT64(gfx_VectorLength(tx, ty)) : 0;
}

/* The design width of a glyph handle: the reader's, else the average. */
INT64 DesignWidth(DeviceFontRecord *r, HGLYPH glyph) {
  const INT32 w = r->reader.valid ? dfont_GetGlyphWidth(&r->reader, WORD(glyph & 0xFFFF)) : -1;
  return w >= 0 && r->reader.valid ? w : dfont_Ifi(r)->fwdAveCharWidth;
}

POINTL Point(XFORMOBJ *xo, LONG x, LONG y) {
  INT64 tx = 0, ty = 0;
  Apply(xo, XF_LTOL, x, y, &tx, &ty);
  return POINTL{LONG(tx), LONG(ty)};
}

/* The unit vector of T(v). */
POINTE Unit(XFORMOBJ *xo, LONG x, LONG y, double *length) {
  INT64 tx = 0, ty = 0;
  Apply(xo, XF_LTOFX, x, y, &tx, &ty);
  const double l = sqrt(double(tx) * double(tx) + double(ty) * double(ty));
  if (length) *length = l;
  return l > 0 ? POINTE{FLOATL(tx / l), FLOATL(ty / l)} : POINTE{0, 0};
}

}  // namespace

IFIMETRICS *dfont_QueryFont(RenderPdev *pdev, ULONG face, ULONG_PTR *id) {
  if (id) *id = 0;
  DeviceFontRecord *r = dfont_Face(pdev, face);
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return dfont_Ifi(r);
}

PVOID dfont_QueryFontTree(RenderPdev *pdev, ULONG face, ULONG mode, ULONG_PTR *id, FD_GLYPHSET *defaultSet) {
  if (id) *id = 0;
  DeviceFontRecord *r = dfont_Face(pdev, face);
  if (!r || (mode != QFT_KERNPAIRS && mode != QFT_GLYPHSET)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (mode == QFT_KERNPAIRS) return r->kerningOffset ? reinterpret_cast<BYTE *>(r) + r->kerningOffset : nullptr;
  return dfont_GetGlyphSet(pdev, face, defaultSet);
}

BOOL dfont_QueryAdvanceWidths(RenderPdev *pdev, FONTOBJ *font, ULONG mode, HGLYPH *glyphs, PVOID widths,
                              ULONG count) {
  DeviceFontRecord *r = font ? dfont_Face(pdev, font->iFace) : nullptr;
  if (!r || !glyphs || !widths || (mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (count == 0) return TRUE;
  XFORMOBJ *xo = gfx_EngineCalls().fontXform(font);
  if (!xo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const INT64 s = Length(xo, 4096, 0);
  auto *out = static_cast<USHORT *>(widths);
  for (ULONG i = 0; i < count; ++i) out[i] = USHORT(Round16((s * DesignWidth(r, glyphs[i])) >> 12));
  return TRUE;
}

LONG dfont_QueryFontData(RenderPdev *pdev, FONTOBJ *font, ULONG mode, HGLYPH glyph, GLYPHDATA *data, PVOID buffer,
                         ULONG size) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DeviceFontRecord *r = dfont_Face(pdev, font->iFace);
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  XFORMOBJ *xo = gfx_EngineCalls().fontXform(font);
  if (!xo) return -1;
  const IFIMETRICS *m = dfont_Ifi(r);
  const LONG top = m->rclFontBox.top, bottom = m->rclFontBox.bottom;
  const LONG units = m->fwdUnitsPerEm;
  if (mode == QFD_GLYPHANDBITMAP) {
    if (data) {
      const INT64 w = DesignWidth(r, glyph);
      *data = GLYPHDATA{};
      const INT64 inkTop = Round16(Length(xo, 0, top)), inkBottom = Round16(Length(xo, 0, bottom));
      data->fxInkTop = FIX(top < 0 ? -inkTop : inkTop);
      data->fxInkBottom = FIX(bottom < 0 ? -inkBottom : inkBottom);
      INT64 x = 0, y = 0;
      Apply(xo, XF_LTOFX, 4096, 0, &x, &y);
      const INT64 s = INT64(gfx_VectorLength(x, y));
      data->fxD = data->fxAB = FIX(Round16((s * w) >> 12));
      data->fxA = 0;
      data->ptqD.x.HighPart = LONG(Round16((x * w) >> 12));
      data->ptqD.y.HighPart = LONG(Round16((y * w) >> 12));
      data->hg = glyph;
    }
    return 0;
  }
  if (mode != QFD_MAXEXTENTS) return -1;
  if (!buffer) return LONG(sizeof(FD_DEVICEMETRICS));
  FD_DEVICEMETRICS d{};
  d.pteBase = Unit(xo, units, 0, nullptr);
  double h = 0;
  d.pteSide = Unit(xo, 0, -units, &h);
  const int o = int(fabs(h / 16));
  const int dpi = pdev_GetItemInt(pdev, kItemYResolution);
  const int p = MulDiv(o, 72, dpi);
  int q;
  if (m->jWinPitchAndFamily & 0x10) q = 2;
  else if (m->jWinPitchAndFamily & 0x20) q = p <= 12 ? 2 : p == 13 ? 3 : 4;
  else q = MulDiv(p, 196, units);
  const bool fixed = (m->jWinPitchAndFamily & 1) != 0, dbcsFixed = (m->flInfo & FM_INFO_DBCS_FIXED_PITCH) != 0;
  if (!fixed && !dbcsFixed) {
    const int internal = std::max(0, MulDiv(top - bottom - units, o, units));
    d.lNonLinearIntLeading = 16 * internal;
    d.lNonLinearExtLeading = std::max(0, 16 * (MulDiv(q, dpi, 72) - internal));
  }
  d.cxMax = ULONG(Length(xo, m->fwdMaxCharInc, 0, XF_LTOL));
  d.lD = (m->flInfo & FM_INFO_CONSTANT_WIDTH) ? LONG(d.cxMax) : 0;
  d.fxMaxAscender = FIX(Round16(Length(xo, 0, top)));
  LONG below = bottom < 0 ? -bottom : bottom;
  if (fixed && !dbcsFixed) below += std::max<LONG>(0, units - top + bottom);
  d.fxMaxDescender = FIX(Round16(Length(xo, 0, below)));
  d.ptlUnderline1 = Point(xo, 0, -m->fwdUnderscorePosition);
  d.ptlStrikeOut = Point(xo, 0, -m->fwdStrikeoutPosition);
  d.ptlULThickness = d.ptlSOThickness = Point(xo, 0, m->fwdUnderscoreSize);
  memcpy(buffer, &d, size < sizeof d ? size : sizeof d);
  return LONG(sizeof(FD_DEVICEMETRICS));
}

}  // namespace pdrv
