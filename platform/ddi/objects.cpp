/*
 * objects.cpp - the functions of the objects a driver receives: brushes
 * (realised once through the driver's DrvRealizeBrush), colour
 * translations, clips as paths, paths enumerated record by record, and
 * transforms.
 */
#include <algorithm>
#include <cmath>

#include "engine.h"

namespace pl::ddi {

ULONG XlateState::Translate(ULONG v) const {
  if (!table.empty()) return v < table.size() ? table[v] : 0;
  switch (srcBpp) {
    case 16: {
      const ULONG r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
      return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    default: return v & 0xFFFFFF; /* B, G, R bytes: already the device's order */
  }
}

void MakeXlate(XlateState *x, const gdi::Surface &src, COLORREF text, COLORREF bk) {
  XLATEOBJ &xo = x->obj.pub;
  xo = XLATEOBJ{};
  x->table.clear();
  x->srcBpp = src.bpp;
  xo.iDstType = PAL_BGR;
  if (src.bpp == 1) {
    x->table = {DeviceColor(text), DeviceColor(bk)};
  } else if (src.bpp <= 8) {
    for (COLORREF c : src.table) x->table.push_back(DeviceColor(c));
  }
  if (!x->table.empty()) {
    xo.flXlate = XO_TABLE;
    xo.iSrcType = PAL_INDEXED;
    xo.cEntries = ULONG(x->table.size());
    xo.pulXlate = x->table.data();
  } else {
    xo.iSrcType = src.bpp == 16 ? PAL_BITFIELDS : PAL_BGR;
    xo.flXlate = src.bpp == 16 ? 0 : XO_TRIVIAL;
  }
}

void MakeTableXlate(XlateState *x, std::vector<ULONG> table) {
  XLATEOBJ &xo = x->obj.pub;
  xo = XLATEOBJ{};
  x->table = std::move(table);
  x->srcBpp = 8;
  xo.flXlate = XO_TABLE;
  xo.iSrcType = PAL_INDEXED;
  xo.iDstType = PAL_BGR;
  xo.cEntries = ULONG(x->table.size());
  xo.pulXlate = x->table.data();
}

void MakeSolidBrush(BrushState *b, COLORREF c) {
  b->obj.pub = BRUSHOBJ{};
  b->obj.pub.iSolidColor = DeviceColor(c);
}

void PathState::Add(const std::vector<POINTFIX> &pts, bool closed, bool beziers) {
  if (pts.empty()) return;
  if (!beziers) {
    records.push_back(Record{PD_BEGINSUBPATH | PD_ENDSUBPATH | (closed ? PD_CLOSEFIGURE : 0u), pts});
    return;
  }
  /* The start point, then the Bézier triples in a record of their own. */
  records.push_back(Record{PD_BEGINSUBPATH, {pts.front()}});
  records.push_back(Record{PD_BEZIERS | PD_ENDSUBPATH | (closed ? PD_CLOSEFIGURE : 0u),
                           std::vector<POINTFIX>(pts.begin() + 1, pts.end())});
}

void PathState::Finish(bool ellipse) {
  PATHOBJ &po = obj.pub;
  po.fl = ellipse ? PO_ELLIPSE : 0;
  po.cCurves = 0;
  bool ints = true;
  for (const Record &r : records) {
    if (r.flags & PD_BEZIERS) {
      po.fl |= PO_BEZIERS;
      po.cCurves += ULONG(r.pts.size() / 3);
    } else {
      po.cCurves += ULONG(r.pts.size() > 1 ? r.pts.size() - 1 : 0) + ((r.flags & PD_CLOSEFIGURE) ? 1 : 0);
    }
    for (const POINTFIX &p : r.pts) ints = ints && (p.x & 15) == 0 && (p.y & 15) == 0;
  }
  if (ints) po.fl |= PO_ALL_INTEGERS;
  at = 0;
}

void PathOfRegion(PathState *p, const gdi::Region &r) {
  p->records.clear();
  for (const RECT &q : r.rects) {
    p->Add({{q.left * 16, q.top * 16}, {q.right * 16, q.top * 16}, {q.right * 16, q.bottom * 16}, {q.left * 16, q.bottom * 16}},
           true, false);
  }
  p->Finish(false);
}

}  // namespace pl::ddi

using namespace pl::ddi;

/* ---- brushes ---- */

PLAPI PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj) {
  BrushState *b = EngBrushObj::Of(pbo);
  if (!b || cj == 0 || cj > (64u << 20)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  b->rbrush.assign(cj, 0);
  return b->rbrush.data();
}

PLAPI PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo) {
  BrushState *b = EngBrushObj::Of(pbo);
  if (!b) return nullptr;
  if (pbo->pvRbrush || pbo->iSolidColor != 0xFFFFFFFF || b->tried) return pbo->pvRbrush;
  b->tried = true;
  EngDevice *dev = b->device;
  auto realize = dev ? dev->Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush) : nullptr;
  SurfaceState *target = dev ? FindSurface(dev->surface) : nullptr;
  if (!realize || !target || !b->pattern) return nullptr;
  BitmapSurf pattern(*b->pattern);
  if (realize(pbo, &target->obj.pub, pattern.so(), nullptr, &b->xlate.obj.pub, b->hatch) && !b->rbrush.empty()) {
    pbo->pvRbrush = b->rbrush.data();
  }
  return pbo->pvRbrush;
}

PLAPI ULONG WINAPI BRUSHOBJ_ulGetBrushColor(BRUSHOBJ *pbo) { return pbo ? pbo->iSolidColor : 0xFFFFFFFF; }

/* ---- clips and paths ---- */

PLAPI PATHOBJ *WINAPI CLIPOBJ_ppoGetPath(CLIPOBJ *pco) {
  if (!pco) return nullptr;
  auto *p = new PathState;
  p->owned = true;
  const ClipState *c = EngClipObj::Of(pco);
  if (c && pco->iDComplexity == DC_COMPLEX) PathOfRegion(p, c->region);
  else PathOfRegion(p, pl::gdi::Region::FromRect(RECT{pco->rclBounds.left, pco->rclBounds.top, pco->rclBounds.right,
                                                       pco->rclBounds.bottom}));
  return &p->obj.pub;
}

PLAPI void WINAPI EngDeletePath(PATHOBJ *ppo) {
  PathState *p = EngPathObj::Of(ppo);
  if (p && p->owned) delete p;
}

PLAPI void WINAPI PATHOBJ_vEnumStart(PATHOBJ *ppo) {
  if (PathState *p = EngPathObj::Of(ppo)) p->at = 0;
}

PLAPI BOOL WINAPI PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd) {
  PathState *p = EngPathObj::Of(ppo);
  if (!p || !ppd) return FALSE;
  if (p->at >= p->records.size()) {
    *ppd = PATHDATA{0, 0, nullptr};
    return FALSE;
  }
  PathState::Record &r = p->records[p->at++];
  *ppd = PATHDATA{r.flags, ULONG(r.pts.size()), r.pts.data()};
  return p->at < p->records.size();
}

PLAPI void WINAPI PATHOBJ_vGetBounds(PATHOBJ *ppo, PRECTFX b) {
  PathState *p = EngPathObj::Of(ppo);
  if (!b) return;
  *b = RECTFX{0, 0, 0, 0};
  bool first = true;
  for (const auto &r : p ? p->records : std::vector<PathState::Record>{}) {
    for (const POINTFIX &q : r.pts) {
      if (first) {
        *b = RECTFX{q.x, q.y, q.x, q.y};
        first = false;
      }
      b->xLeft = std::min(b->xLeft, q.x);
      b->yTop = std::min(b->yTop, q.y);
      b->xRight = std::max(b->xRight, q.x);
      b->yBottom = std::max(b->yBottom, q.y);
    }
  }
}

/* ---- colour translation ---- */

PLAPI ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor) {
  const XlateState *x = EngXlateObj::Of(pxlo);
  if (!x) return pxlo && pxlo->pulXlate && iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : iColor;
  return x->Translate(iColor);
}

PLAPI ULONG WINAPI XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal) {
  const XlateState *x = EngXlateObj::Of(pxlo);
  if (!x || iPal != XO_SRCPALETTE || x->table.empty()) return 0;
  if (!pPal) return ULONG(x->table.size());
  const ULONG n = std::min<ULONG>(cPal, ULONG(x->table.size()));
  std::copy(x->table.begin(), x->table.begin() + n, pPal);
  return n;
}

/* ---- transforms ---- */

PLAPI ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ *pxo, XFORML *out) {
  const XformState *x = EngXformObj::Of(pxo);
  if (!x) return 0xFFFFFFFF;
  if (out) *out = XFORML{x->m11, x->m12, x->m21, x->m22, x->dx, x->dy};
  if (x->m12 != 0 || x->m21 != 0) return GX_GENERAL;
  if (x->m11 != 1 || x->m22 != 1) return GX_SCALE;
  return x->dx != 0 || x->dy != 0 ? GX_OFFSET : GX_IDENTITY;
}

PLAPI BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ *pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  const XformState *x = EngXformObj::Of(pxo);
  if (!x || !pvIn || !pvOut || iMode > XF_INV_FXTOL) return FALSE;
  const auto *in = static_cast<const POINTL *>(pvIn);
  auto *out = static_cast<POINTL *>(pvOut);
  const double det = double(x->m11) * x->m22 - double(x->m12) * x->m21;
  for (ULONG i = 0; i < cPoints; ++i) {
    double px = in[i].x, py = in[i].y, rx, ry;
    if (iMode == XF_INV_FXTOL) {
      px /= 16.0;
      py /= 16.0;
    }
    if (iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL) {
      if (det == 0) return FALSE;
      const double ux = px - x->dx, uy = py - x->dy;
      rx = (ux * x->m22 - uy * x->m21) / det;
      ry = (uy * x->m11 - ux * x->m12) / det;
    } else {
      rx = px * x->m11 + py * x->m21 + x->dx;
      ry = px * x->m12 + py * x->m22 + x->dy;
    }
    if (iMode == XF_LTOFX) {
      rx *= 16.0;
      ry *= 16.0;
    }
    out[i] = POINTL{LONG(std::lround(rx)), LONG(std::lround(ry))};
  }
  return TRUE;
}
