/*
 * printdraw.cpp - drawing on a printer DC: every call becomes the DDI
 * call of the driver that hooks it, with the engine's objects built for
 * it (platform/ddi):
 *
 *   PatBlt, FillRect, FillRgn    DrvBitBlt, ROP3 doubled into the ROP4 (a
 *                                hatch under TRANSPARENT: 0xAA << 8 | ROP3)
 *   BitBlt, StretchBlt  SRCCOPY  DrvCopyBits / DrvStretchBlt
 *                       others   DrvBitBlt / DrvStretchBltROP, with the
 *                                source, its XLATEOBJ and a mask
 *   text                         DrvTextOut (text.cpp builds the run)
 *   lines                        DrvStrokePath
 *   shapes                       DrvStrokeAndFillPath; DrvStrokePath with
 *                                NULL_BRUSH, DrvFillPath with NULL_PEN
 *
 * The CLIPOBJ is DC_TRIVIAL without a clip region, DC_RECT for a region
 * of one rectangle, DC_COMPLEX otherwise; its iUniq (and the path
 * CLIPOBJ_ppoGetPath makes of it) stays the same while the region does.
 * A brush is realised once per PDEV: its BRUSHOBJ is kept by the DC.
 * Coordinates are device pixels; paths are 28.4.
 */
#include <algorithm>
#include <cmath>

#include <optional>

#include "printdc.h"
#include "text_internal.h"

namespace pl::gdi::prn {

namespace {

std::atomic<ULONG> gClipUniq{1}; /* iUniq of new clip regions */

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

RECT Normal(RECT r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

/* The device rectangle of a logical one. */
RECT DeviceRect(const Dc &dc, RECT r) { return Normal(ToSurface(dc, Normal(ToDevice(dc, r)))); }

/* The DC's clip as the driver's CLIPOBJ; null when nothing of the device
 * is left to draw on. */
CLIPOBJ *ClipOf(Dc &dc, PrinterDc &p) {
  ddi::ClipState &c = p.clip;
  if (p.clipVersion != dc.clipVersion) {
    Region r;
    const RECT dev{0, 0, dc.width, dc.height};
    bool trivial = !dc.st.hasClip;
    if (!trivial) {
      r = (dc.st.layout & LAYOUT_RTL) ? Mirror(dc.st.clip, dc.width) : dc.st.clip;
      r = Intersect(r, dev);
    }
    const bool same = p.clipVersion != 0 && !trivial && c.obj.pub.iDComplexity != DC_TRIVIAL && r == c.region;
    const bool sameTrivial = p.clipVersion != 0 && trivial && c.obj.pub.iDComplexity == DC_TRIVIAL;
    if (!same && !sameTrivial) {
      CLIPOBJ &co = c.obj.pub;
      co = CLIPOBJ{};
      co.iUniq = gClipUniq++;
      c.region = r;
      if (trivial) {
        co.iDComplexity = DC_TRIVIAL;
        co.rclBounds = RECTL{0, 0, dc.width, dc.height};
      } else {
        const RECT b = r.Box();
        co.rclBounds = RECTL{b.left, b.top, b.right, b.bottom};
        co.iDComplexity = r.rects.size() <= 1 ? DC_RECT : DC_COMPLEX;
        co.iFComplexity = BYTE(r.rects.size() <= 1 ? FC_RECT : r.rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX);
        co.iMode = TC_RECTANGLES;
      }
    }
    p.clipVersion = dc.clipVersion;
  }
  if (c.obj.pub.iDComplexity != DC_TRIVIAL && c.region.Empty()) return nullptr;
  return &c.obj.pub;
}

/* The BRUSHOBJ of a brush for this PDEV (null for a null brush). */
BRUSHOBJ *BrushOf(Dc &dc, PrinterDc &p, const Object &brush) {
  const BrushData &b = brush.brush;
  if (!b.dcBrush && b.style == BS_NULL) return nullptr;
  const COLORREF text = ResolveColor(dc, dc.st.text), bk = ResolveColor(dc, dc.st.bk);
  const COLORREF colour = ResolveColor(dc, b.dcBrush ? dc.st.dcBrush : b.color);
  const bool patterned = !b.dcBrush && b.style != BS_SOLID;
  const auto key = std::make_tuple(brush.uniq, colour, patterned ? text : 0, patterned ? bk : 0, 0);
  auto &slot = p.brushes[key];
  if (slot) return &slot->obj.pub;
  auto st = std::make_unique<ddi::BrushState>();
  st->device = p.pdev.eng;
  st->key = brush.uniq;
  st->text = text;
  st->bk = bk;
  if (!patterned) {
    ddi::MakeSolidBrush(st.get(), colour);
  } else if (b.style == BS_HATCHED) {
    const int hs = std::clamp(b.hatch, 0, 5);
    st->obj.pub.iSolidColor = 0xFFFFFFFF;
    st->hatch = ULONG(hs);
    st->pattern = NewSurface(8, 8, 1);
    for (int y = 0; y < 8; ++y) st->pattern->Row(y)[0] = kHatchBits[hs][y];
    ddi::MakeTableXlate(&st->xlate, {ddi::DeviceColor(bk), ddi::DeviceColor(colour)});
  } else {
    if (!b.pattern) return nullptr;
    st->obj.pub.iSolidColor = 0xFFFFFFFF;
    st->hatch = HS_DDI_MAX;
    st->pattern = b.pattern;
    ddi::MakeXlate(&st->xlate, *b.pattern, text, bk);
  }
  slot = std::move(st);
  return &slot->obj.pub;
}

BRUSHOBJ *SolidOf(Dc &dc, PrinterDc &p, COLORREF c, uint64_t key) {
  auto &slot = p.brushes[std::make_tuple(key, ResolveColor(dc, c), 0, 0, 1)];
  if (!slot) {
    slot = std::make_unique<ddi::BrushState>();
    slot->device = p.pdev.eng;
    ddi::MakeSolidBrush(slot.get(), ResolveColor(dc, c));
  }
  return &slot->obj.pub;
}

bool Hooked(const PrinterDc &p, FLONG hook) { return (p.pdev.eng->hooks & hook) != 0; }

/* DrvBitBlt of a brush over a rectangle (device coordinates). */
BOOL FillDevice(Dc &dc, PrinterDc &p, RECT r, BYTE rop3, const Object *brush, CLIPOBJ *pco) {
  if (r.left >= r.right || r.top >= r.bottom) return TRUE;
  if (!pco) return TRUE; /* clipped away */
  auto blt = p.pdev.eng->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  if (!blt || !Hooked(p, HOOK_BITBLT)) return Fail(ERROR_NOT_SUPPORTED);
  BRUSHOBJ *pbo = nullptr;
  DWORD rop4 = (DWORD(rop3) << 8) | rop3;
  if (RopUsesPat(rop3) && brush) {
    pbo = BrushOf(dc, p, *brush);
    if (!pbo) return TRUE; /* a null brush paints nothing */
    if (brush->brush.style == BS_HATCHED && !brush->brush.dcBrush && dc.st.bkMode == TRANSPARENT) {
      rop4 = (0xAAu << 8) | rop3;
    }
  }
  RECTL trg{r.left, r.top, r.right, r.bottom};
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
  return blt(p.pdev.so(), nullptr, nullptr, pco, nullptr, &trg, nullptr, nullptr, pbo, &org, rop4) ? TRUE : FALSE;
}

/* ---- paths ---- */

POINTFIX Fix(POINT p) { return POINTFIX{p.x * 16, p.y * 16}; }

/* A path of device points: an open or closed polyline. */
void AddPolyline(ddi::PathState &path, const std::vector<POINT> &pts, bool closed) {
  std::vector<POINTFIX> f;
  for (POINT q : pts) f.push_back(Fix(q));
  path.Add(f, closed, false);
}

/* An ellipse in [l, r] x [t, b] (inclusive device corners) as four
 * Bézier quarters. */
void AddEllipse(ddi::PathState &path, double l, double t, double r, double b) {
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2, k = 0.5522847498;
  auto fx = [](double x, double y) { return POINTFIX{FIX(std::lround(x * 16)), FIX(std::lround(y * 16))}; };
  std::vector<POINTFIX> pts{fx(cx + rx, cy),
                            fx(cx + rx, cy - k * ry), fx(cx + k * rx, cy - ry), fx(cx, cy - ry),
                            fx(cx - k * rx, cy - ry), fx(cx - rx, cy - k * ry), fx(cx - rx, cy),
                            fx(cx - rx, cy + k * ry), fx(cx - k * rx, cy + ry), fx(cx, cy + ry),
                            fx(cx + k * rx, cy + ry), fx(cx + rx, cy + k * ry), fx(cx + rx, cy)};
  path.Add(pts, true, true);
}

/* The pen of the DC as LINEATTRS (styles live in `style`). */
struct Pen {
  bool null = false;
  LINEATTRS la{};
  std::vector<FLOAT_LONG> style;
  COLORREF color = 0;
  bool geometric = false;
};

Pen PenOf(Dc &dc) {
  Pen pen;
  ObjectPtr o = SelectedPen(dc);
  const UINT style = o->pen.style & PS_STYLE_MASK;
  pen.null = style == PS_NULL;
  pen.color = ResolveColor(dc, o->pen.dcPen ? dc.st.dcPen : o->pen.color);
  pen.geometric = o->pen.width > 1 || (o->pen.style & PS_TYPE_MASK) == PS_GEOMETRIC;
  LINEATTRS &la = pen.la;
  la.eMiterLimit = 10.0f;
  if (pen.geometric) {
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = FLOATL(std::max(1, o->pen.width));
    const UINT cap = o->pen.style & PS_ENDCAP_MASK, join = o->pen.style & PS_JOIN_MASK;
    la.iEndCap = cap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : cap == PS_ENDCAP_FLAT ? ENDCAP_BUTT : ENDCAP_ROUND;
    la.iJoin = join == PS_JOIN_BEVEL ? JOIN_BEVEL : join == PS_JOIN_MITER ? JOIN_MITER : JOIN_ROUND;
  } else {
    la.elWidth.l = 1;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    /* Cosmetic styles in style units. */
    static const std::vector<LONG> dash{6, 2}, dot{1, 1}, dashdot{3, 2, 1, 2}, dashdotdot{3, 1, 1, 1, 1, 1};
    const std::vector<LONG> *s = style == PS_DASH         ? &dash
                                 : style == PS_DOT        ? &dot
                                 : style == PS_DASHDOT    ? &dashdot
                                 : style == PS_DASHDOTDOT ? &dashdotdot
                                                          : nullptr;
    if (style == PS_ALTERNATE) la.fl |= LA_ALTERNATE;
    if (s) {
      for (LONG v : *s) pen.style.push_back(FLOAT_LONG{.l = v});
      la.fl |= LA_STYLED;
    }
  }
  if (!pen.style.empty()) {
    la.cstyle = ULONG(pen.style.size());
    la.pstyle = pen.style.data();
  }
  return pen;
}

MIX MixOf(const Dc &dc) {
  return MIX((dc.st.bkMode == TRANSPARENT ? R2_NOP : dc.st.rop2) << 8) | MIX(dc.st.rop2);
}

/* Hands a path to the driver: stroked with the pen, filled with the
 * brush, or both, by the calls the driver hooks. */
BOOL DrawPath(Dc &dc, PrinterDc &p, ddi::PathState &path, bool ellipse, bool fill) {
  path.Finish(ellipse);
  CLIPOBJ *pco = ClipOf(dc, p);
  if (!pco) return TRUE;
  Pen pen = PenOf(dc);
  ObjectPtr brushObj = SelectedBrush(dc);
  BRUSHOBJ *fillBrush = fill ? BrushOf(dc, p, *brushObj) : nullptr;
  BRUSHOBJ *strokeBrush = pen.null ? nullptr : SolidOf(dc, p, pen.color, ~uint64_t(0));
  ddi::XformState world;
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y};
  const MIX mix = MixOf(dc);
  const FLONG fillMode = dc.st.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  SURFOBJ *so = p.pdev.so();
  auto stroke = p.pdev.eng->Fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  auto fillFn = p.pdev.eng->Fn<PFN_DrvFillPath>(INDEX_DrvFillPath);
  auto both = p.pdev.eng->Fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
  if (fillBrush && strokeBrush && both && Hooked(p, HOOK_STROKEANDFILLPATH)) {
    return both(so, &path.obj.pub, pco, &world.obj.pub, strokeBrush, &pen.la, fillBrush, &org, mix, fillMode);
  }
  BOOL ok = TRUE;
  if (fillBrush) {
    if (!fillFn || !Hooked(p, HOOK_FILLPATH)) return Fail(ERROR_NOT_SUPPORTED);
    PATHOBJ_vEnumStart(&path.obj.pub);
    ok = fillFn(so, &path.obj.pub, pco, fillBrush, &org, mix, fillMode);
  }
  if (strokeBrush) {
    if (!stroke || !Hooked(p, HOOK_STROKEPATH)) return Fail(ERROR_NOT_SUPPORTED);
    PATHOBJ_vEnumStart(&path.obj.pub);
    ok = stroke(so, &path.obj.pub, pco, &world.obj.pub, strokeBrush, &org, &pen.la, mix) && ok;
  }
  return ok;
}

}  // namespace

BOOL PrinterPatBlt(Dc &dc, RECT r, BYTE rop3) {
  PrinterDc &p = *Of(dc);
  ObjectPtr brush = SelectedBrush(dc);
  return FillDevice(dc, p, DeviceRect(dc, r), rop3, brush.get(), ClipOf(dc, p));
}

BOOL PrinterFillRegion(Dc &dc, const Region &r, const Object &brush) {
  PrinterDc &p = *Of(dc);
  /* The region becomes the clip of one DrvBitBlt over its bounds. */
  Region dev = r;
  const POINT o = ToDevice(dc, POINT{0, 0});
  dev.Offset(o.x, o.y);
  CLIPOBJ *dcClip = ClipOf(dc, p);
  if (!dcClip) return TRUE;
  if (dcClip->iDComplexity != DC_TRIVIAL) dev = Combine(dev, p.clip.region, RGN_AND);
  dev = Intersect(dev, RECT{0, 0, dc.width, dc.height});
  if (dev.Empty()) return TRUE;
  ddi::ClipState clip;
  clip.region = dev;
  CLIPOBJ &co = clip.obj.pub;
  co.iUniq = gClipUniq++;
  const RECT b = dev.Box();
  co.rclBounds = RECTL{b.left, b.top, b.right, b.bottom};
  co.iDComplexity = dev.rects.size() == 1 ? DC_RECT : DC_COMPLEX;
  co.iFComplexity = BYTE(dev.rects.size() == 1 ? FC_RECT : FC_COMPLEX);
  co.iMode = TC_RECTANGLES;
  return FillDevice(dc, p, b, 0xF0, &brush, &co);
}

BOOL PrinterSetPixel(Dc &dc, int x, int y, COLORREF c) {
  PrinterDc &p = *Of(dc);
  CLIPOBJ *pco = ClipOf(dc, p);
  if (!pco) return TRUE;
  auto blt = p.pdev.eng->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  if (!blt || !Hooked(p, HOOK_BITBLT)) return Fail(ERROR_NOT_SUPPORTED);
  const RECT r = DeviceRect(dc, RECT{x, y, x + 1, y + 1});
  RECTL trg{r.left, r.top, r.right, r.bottom};
  POINTL org{0, 0};
  return blt(p.pdev.so(), nullptr, nullptr, pco, nullptr, &trg, nullptr, nullptr, SolidOf(dc, p, c, ~uint64_t(1)),
             &org, 0xF0F0);
}

BOOL PrinterBlt(Dc &dc, RECT dr, const Surface *src, RECT sr, COLORREF srcBk, DWORD rop4, const Surface *mask,
                POINT maskOrg, bool transparent, COLORREF key) {
  PrinterDc &p = *Of(dc);
  const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
  if (!src || !(RopUsesSrc(fg) || RopUsesSrc(bg) || transparent)) {
    ObjectPtr brush = SelectedBrush(dc);
    return FillDevice(dc, p, DeviceRect(dc, dr), fg, brush.get(), ClipOf(dc, p));
  }
  CLIPOBJ *pco = ClipOf(dc, p);
  if (!pco) return TRUE;
  RECT d = DeviceRect(dc, dr);
  if (d.left >= d.right || d.top >= d.bottom) return TRUE;
  const bool mirrorX = (dr.right < dr.left) != (sr.right < sr.left);
  const bool mirrorY = (dr.bottom < dr.top) != (sr.bottom < sr.top);
  sr = Normal(sr);
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const bool stretched = sw != d.right - d.left || sh != d.bottom - d.top || mirrorX || mirrorY;
  /* TransparentBlt: SRCCOPY through a mask of the pixels that are not the
   * key colour (the source brought to the destination's size first). */
  SurfacePtr scaled, keyMask;
  const Surface *source = src;
  RECT srcRect = sr;
  if (transparent) {
    if (stretched) {
      const int w = d.right - d.left, h = d.bottom - d.top;
      scaled = NewSurface(w, h, src->bpp, 2, &src->table);
      if (!scaled) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      Blt b;
      b.dst = scaled.get();
      b.rect = RECT{0, 0, w, h};
      b.src = src;
      b.srcRect = sr;
      b.mirrorX = mirrorX;
      b.mirrorY = mirrorY;
      DoBlt(b);
      source = scaled.get();
      srcRect = RECT{0, 0, w, h};
    }
    keyMask = NewSurface(srcRect.right - srcRect.left, srcRect.bottom - srcRect.top, 1);
    if (!keyMask) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    for (int y = 0; y < keyMask->h; ++y)
      for (int x = 0; x < keyMask->w; ++x)
        WritePixel(*keyMask, x, y,
                   PixelToColor(*source, ReadPixel(*source, srcRect.left + x, srcRect.top + y)) != (key & 0xFFFFFF));
    mask = keyMask.get();
    maskOrg = POINT{0, 0};
    rop4 = 0xAACC;
  }
  ddi::BitmapSurf srcSo(*source);
  ddi::XlateState xlate;
  ddi::MakeXlate(&xlate, *source, ResolveColor(dc, dc.st.text), ResolveColor(dc, dc.st.bk));
  (void)srcBk;
  std::optional<ddi::BitmapSurf> maskSo;
  if (mask && BYTE(rop4) != BYTE(rop4 >> 8)) maskSo.emplace(*mask);
  RECTL trg{d.left, d.top, d.right, d.bottom};
  POINTL from{srcRect.left, srcRect.top}, mpt{maskOrg.x, maskOrg.y};
  POINTL org{dc.st.brushOrg.x, dc.st.brushOrg.y}, ht{0, 0};
  RECTL sRect{mirrorX ? srcRect.right : srcRect.left, mirrorY ? srcRect.bottom : srcRect.top,
              mirrorX ? srcRect.left : srcRect.right, mirrorY ? srcRect.top : srcRect.bottom};
  BRUSHOBJ *pbo = nullptr;
  if (RopUsesPat(BYTE(rop4)) || RopUsesPat(BYTE(rop4 >> 8))) {
    ObjectPtr brush = SelectedBrush(dc);
    pbo = BrushOf(dc, p, *brush);
  }
  SURFOBJ *so = p.pdev.so();
  const bool copy = rop4 == 0xCCCC && !maskSo;
  const bool sized = !transparent && stretched;
  if (copy && !sized) {
    auto f = p.pdev.eng->Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
    if (f && Hooked(p, HOOK_COPYBITS)) return f(so, srcSo.so(), pco, &xlate.obj.pub, &trg, &from);
  }
  if (copy && sized) {
    auto f = p.pdev.eng->Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
    if (f && Hooked(p, HOOK_STRETCHBLT)) {
      return f(so, srcSo.so(), nullptr, pco, &xlate.obj.pub, nullptr, &ht, &trg, &sRect, nullptr,
               ULONG(dc.st.stretchMode));
    }
  }
  if (!sized) {
    auto f = p.pdev.eng->Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
    if (!f || !Hooked(p, HOOK_BITBLT)) return Fail(ERROR_NOT_SUPPORTED);
    return f(so, srcSo.so(), maskSo ? maskSo->so() : nullptr, pco, &xlate.obj.pub, &trg, &from,
             maskSo ? &mpt : nullptr, pbo, &org, rop4);
  }
  auto f = p.pdev.eng->Fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP);
  if (!f || !Hooked(p, HOOK_STRETCHBLTROP)) return Fail(ERROR_NOT_SUPPORTED);
  return f(so, srcSo.so(), maskSo ? maskSo->so() : nullptr, pco, &xlate.obj.pub, nullptr, &ht, &trg, &sRect,
           maskSo ? &mpt : nullptr, ULONG(dc.st.stretchMode), pbo, rop4);
}

BOOL PrinterPolyline(Dc &dc, const POINT *pts, int n, bool closed) {
  PrinterDc &p = *Of(dc);
  std::vector<POINT> dev;
  for (int i = 0; i < n; ++i) dev.push_back(ToSurface(dc, ToDevice(dc, pts[i])));
  ddi::PathState path;
  AddPolyline(path, dev, closed);
  return DrawPath(dc, p, path, false, false);
}

BOOL PrinterPolygons(Dc &dc, const std::vector<std::vector<POINT>> &contours) {
  PrinterDc &p = *Of(dc);
  ddi::PathState path;
  for (const auto &c : contours) {
    std::vector<POINT> dev;
    for (POINT q : c) dev.push_back(ToSurface(dc, ToDevice(dc, q)));
    AddPolyline(path, dev, true);
  }
  return DrawPath(dc, p, path, false, true);
}

BOOL PrinterShape(Dc &dc, RECT box, int kind, int rw, int rh) {
  PrinterDc &p = *Of(dc);
  const RECT r = DeviceRect(dc, box);
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
  /* The inclusive corners: a shape leaves out its right and bottom edge. */
  const LONG l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
  ddi::PathState path;
  if (kind == 0) {
    AddPolyline(path, {{l, t}, {rr, t}, {rr, b}, {l, b}}, true);
  } else if (kind == 1) {
    AddEllipse(path, l, t, rr, b);
  } else {
    /* Lines between quarter ellipses of the corners. */
    const double ex = std::min<double>(rw, rr - l) / 2, ey = std::min<double>(rh, b - t) / 2, k = 0.5522847498;
    auto fx = [](double x, double y) { return POINTFIX{FIX(std::lround(x * 16)), FIX(std::lround(y * 16))}; };
    std::vector<POINTFIX> pts{fx(rr, t + ey),
                              fx(rr, t + ey - k * ey), fx(rr - ex + k * ex, t), fx(rr - ex, t),
                              fx(l + ex, t), fx(l + ex, t), fx(l + ex, t),
                              fx(l + ex - k * ex, t), fx(l, t + ey - k * ey), fx(l, t + ey),
                              fx(l, b - ey), fx(l, b - ey), fx(l, b - ey),
                              fx(l, b - ey + k * ey), fx(l + ex - k * ex, b), fx(l + ex, b),
                              fx(rr - ex, b), fx(rr - ex, b), fx(rr - ex, b),
                              fx(rr - ex + k * ex, b), fx(rr, b - ey + k * ey), fx(rr, b - ey),
                              fx(rr, t + ey), fx(rr, t + ey), fx(rr, t + ey)};
    path.Add(pts, true, true);
  }
  return DrawPath(dc, p, path, kind == 1, true);
}

BOOL PrinterText(Dc &dc, const TextRun &run) {
  PrinterDc &p = *Of(dc);
  CLIPOBJ *pco = ClipOf(dc, p);
  if (!pco) return TRUE;
  ddi::ClipState clipped;
  if (run.hasClip) {
    /* ETO_CLIPPED: the DC's clip less what lies outside the rectangle. */
    Region r = pco->iDComplexity == DC_TRIVIAL ? Region::FromRect(RECT{0, 0, dc.width, dc.height}) : p.clip.region;
    r = Intersect(r, run.clip);
    if (r.Empty()) return TRUE;
    clipped.region = r;
    CLIPOBJ &co = clipped.obj.pub;
    co.iUniq = gClipUniq++;
    const RECT b = r.Box();
    co.rclBounds = RECTL{b.left, b.top, b.right, b.bottom};
    co.iDComplexity = r.rects.size() == 1 ? DC_RECT : DC_COMPLEX;
    co.iFComplexity = BYTE(r.rects.size() == 1 ? FC_RECT : FC_COMPLEX);
    co.iMode = TC_RECTANGLES;
    pco = &co;
  }
  auto text = p.pdev.eng->Fn<PFN_DrvTextOut>(INDEX_DrvTextOut);
  if (!text || !Hooked(p, HOOK_TEXTOUT)) return Fail(ERROR_NOT_SUPPORTED);
  auto &font = p.fonts[run.font->uniq];
  if (!font) {
    font = std::make_unique<ddi::FontState>();
    ddi::MakeFont(font.get(), run.font, int(p.pdev.gdi.ulLogPixelsY ? p.pdev.gdi.ulLogPixelsY : 300));
    if (auto mode = p.pdev.eng->Fn<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)) mode(p.pdev.dhpdev, &font->obj.pub);
  }
  ddi::StrState str;
  for (size_t i = 0; i < run.handles.size(); ++i) {
    str.pos.push_back(GLYPHPOS{run.handles[i], nullptr, POINTL{run.origins[i].x, run.origins[i].y}});
  }
  str.text.assign(run.text.begin(), run.text.end());
  str.text.push_back(0);
  STROBJ &so = str.obj.pub;
  so.cGlyphs = ULONG(str.pos.size());
  so.flAccel = (run.font->escapement % 3600 == 0 ? SO_HORIZONTAL : 0) |
               (run.fixedIncrement ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
  so.rclBkGround = RECTL{run.box.left, run.box.top, run.box.right, run.box.bottom};
  so.pgp = str.pos.data();
  so.pwszOrg = str.text.data();
  std::vector<RECTL> extras;
  for (const RECT &r : run.extras) extras.push_back(RECTL{r.left, r.top, r.right, r.bottom});
  if (!extras.empty()) extras.push_back(RECTL{0, 0, 0, 0});
  RECTL opaque{run.opaque.left, run.opaque.top, run.opaque.right, run.opaque.bottom};
  BRUSHOBJ *fore = SolidOf(dc, p, run.text_, ~uint64_t(2));
  BRUSHOBJ *back = run.hasOpaque ? SolidOf(dc, p, run.bk, ~uint64_t(3)) : nullptr;
  POINTL org{0, 0};
  const MIX mix = MIX(((run.transparent ? R2_NOP : R2_COPYPEN) << 8) | R2_COPYPEN);
  return text(p.pdev.so(), &so, &font->obj.pub, pco, extras.empty() ? nullptr : extras.data(),
              run.hasOpaque ? &opaque : nullptr, fore, back, &org, mix);
}

}  // namespace pl::gdi::prn
