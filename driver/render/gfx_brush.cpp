/*
 * gfx_brush.cpp - the least of the brushes that the blt and path
 * translation needs (gfx_draw.h): the mix and raster-operation tables
 * and a brush as fill state.  A solid brush becomes a solid colour
 * through the colour engine; a patterned brush needs its realisation
 * (DrvRealizeBrush), and without one the brush is refused, so the
 * engine draws it itself.
 */
#include "gfx_draw.h"
#include "job.h"
#include "pdev.h"
#include "render_ctx.h"

namespace pdrv {

namespace {
/* The pattern ROP3 of each binary raster operation (index = code mod 16). */
constexpr BYTE kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                              0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
}  // namespace

DWORD gfx_MixToRop(MIX mix) {
  const BYTE fg = BYTE(mix), bg = BYTE(mix >> 8);
  return kMixRop[fg % 16] | (bg ? DWORD(kMixRop[bg % 16]) << 8 : 0);
}

BYTE gfx_RopToMix(BYTE rop3) {
  for (int i = 0; i < 16; ++i)
    if (kMixRop[i] == rop3) return BYTE(i == 0 ? 16 : i);
  return 13; /* R2_COPYPEN */
}

int gfx_ConvertColour(RenderPdev *pdev, ULONG colour, BYTE out[3], BYTE *kind) {
  if (!out || !kind) return 0;
  const BYTE in[3] = {BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16)}; /* B, G, R */
  const DWORD tracked = colour & 0xFFFFFF;
  img_TrackPageColor(pdev, in, 1, 1, &tracked, 1, 24);
  const int r = cms_ConvertDrawColors(pdev, in, out, 1);
  if (r == 1) *kind = 4;
  else if (r == 2) *kind = 3;
  else return 0;
  return 1;
}

int gfx_ApplyBrush(RenderPdev *pdev, BYTE target, const POINTL *, BRUSHOBJ *brush, const DWORD *rop) {
  if (!pdev || !pdev->renderContext || !brush) return 0;
  RenderContext *rc = pdev->renderContext;
  if (rop && rc_SetRopMode(rc, 1, gfx_RopToMix(BYTE(*rop))) != 0) return 0;
  if (brush->iSolidColor == 0xFFFFFFFF) return 0; /* a pattern without its realisation */
  BYTE bytes[3] = {};
  BYTE kind = 0;
  if (!gfx_ConvertColour(pdev, brush->iSolidColor, bytes, &kind)) return 0;
  return rc_SetSolidColor(rc, target, kind, bytes) == 0 ? 1 : 0;
}

}  // namespace pdrv
