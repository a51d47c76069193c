/*
 * draw.cpp - the drawing calls of DCs that draw on a surface (memory,
 * display and window DCs): block transfers, lines, shapes, pixels and
 * region fills.  Each call maps its coordinates to the surface, realises
 * its pen or brush there and hands the pixels to the blit core (rop.cpp)
 * inside the DC's effective clip.  Pens and shape fills use the DC's ROP2
 * (as a ROP3 over the pen or brush); PatBlt and the blits their own ROP3.
 * A printer DC's drawing goes to its driver instead (printdraw.cpp).
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "gdi_internal.h"
#include "printdc.h"

namespace pl::gdi {

namespace {

BOOL Fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

RECT Normal(RECT r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

/* Fills a region (surface coordinates) with a pattern and a ROP3; a
 * hatch under TRANSPARENT leaves the spaces between its lines. */
void FillRegion(Dc &dc, const Region &r, const Pattern &pat, BYTE rop3) {
  Region c = Combine(r, EffectiveClip(dc), RGN_AND);
  if (c.Empty()) return;
  Blt b;
  b.dst = dc.surface.get();
  b.rect = c.Box();
  b.pat = &pat;
  b.rop4 = pat.hatchMask ? (0xAAu << 8) | rop3 : (DWORD(rop3) << 8) | rop3;
  b.clip = &c;
  DoBlt(b);
}

/* The pen of the DC as a solid pattern, its width and its style. */
struct PenInfo {
  bool null = false;
  Pattern pat;
  int width = 1;
  UINT style = PS_SOLID;
};

PenInfo DcPen(Dc &dc) {
  PenInfo p;
  ObjectPtr o = SelectedPen(dc);
  p.style = o->pen.style & PS_STYLE_MASK;
  p.null = p.style == PS_NULL;
  p.width = std::max(1, o->pen.width);
  p.pat.pixel = ColorToPixel(*dc.surface, ResolveColor(dc, o->pen.dcPen ? dc.st.dcPen : o->pen.color));
  return p;
}

/* The pixels of a pen along device points, by rows. */
class Stroke {
 public:
  void Pixel(int x, int y, bool on) { (on ? on_ : off_)[y].emplace_back(x, x + 1); }
  void Span(int y, int x0, int x1) { on_[y].emplace_back(x0, x1); }
  static Region ToRegion(std::map<int, std::vector<std::pair<int, int>>> &rows) {
    if (rows.empty()) return Region{};
    const int top = rows.begin()->first, bottom = rows.rbegin()->first + 1;
    Spans s(size_t(bottom - top));
    for (auto &[y, v] : rows) s[size_t(y - top)] = std::move(v);
    return FromSpans(top, s);
  }
  std::map<int, std::vector<std::pair<int, int>>> on_, off_;
};

/* Dash lengths of the cosmetic pen styles (on, off, ...). */
const std::vector<int> &StyleDashes(UINT style) {
  static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashdot;
    case PS_DASHDOTDOT: return dashdotdot;
    default: return solid;
  }
}

/* Strokes a polyline of surface points with the DC's pen (closed: back to
 * the first point).  The last point of an open line is not drawn. */
void StrokePoints(Dc &dc, const std::vector<POINT> &pts, bool closed) {
  PenInfo pen = DcPen(dc);
  if (pen.null || pts.empty()) return;
  Stroke st;
  const size_t n = pts.size();
  const size_t segs = closed ? n : n - 1;
  const std::vector<int> &dashes = pen.width == 1 ? StyleDashes(pen.style) : StyleDashes(PS_SOLID);
  size_t dashAt = 0;
  int dashLeft = dashes.empty() ? 0 : dashes[0];
  for (size_t i = 0; i < segs; ++i) {
    const POINT a = pts[i], b = pts[(i + 1) % n];
    if (pen.width <= 1) {
      LinePixels(a, b, [&](int x, int y) {
        bool on = true;
        if (!dashes.empty()) {
          on = dashAt % 2 == 0;
          if (--dashLeft <= 0) {
            dashAt = (dashAt + 1) % dashes.size();
            dashLeft = dashes[dashAt];
          }
        }
        st.Pixel(x, y, on);
      });
      continue;
    }
    /* A wide pen: the segment as a quadrilateral, round at its ends. */
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    const double hw = pen.width / 2.0;
    if (len > 0) {
      const double nx = -dy / len * hw, ny = dx / len * hw;
      std::vector<POINT> quad{{LONG(std::lround(a.x + nx)), LONG(std::lround(a.y + ny))},
                              {LONG(std::lround(b.x + nx)), LONG(std::lround(b.y + ny))},
                              {LONG(std::lround(b.x - nx)), LONG(std::lround(b.y - ny))},
                              {LONG(std::lround(a.x - nx)), LONG(std::lround(a.y - ny))}};
      int top = 0;
      Spans s = PolygonSpans({quad}, WINDING, &top);
      for (size_t r = 0; r < s.size(); ++r)
        for (auto &sp : s[r]) st.Span(top + int(r), sp.first, sp.second);
    }
    for (POINT c : {a, b}) {
      int top = 0;
      const int h0 = pen.width / 2;
      Spans s = EllipseSpans(RECT{c.x - h0, c.y - h0, c.x - h0 + pen.width, c.y - h0 + pen.width}, &top);
      for (size_t r = 0; r < s.size(); ++r)
        for (auto &sp : s[r]) st.Span(top + int(r), sp.first, sp.second);
    }
  }
  const BYTE rop = Rop2ToRop3(dc.st.rop2);
  FillRegion(dc, Stroke::ToRegion(st.on_), pen.pat, rop);
  if (!st.off_.empty() && dc.st.bkMode == OPAQUE) {
    Pattern bk;
    bk.pixel = ColorToPixel(*dc.surface, ResolveColor(dc, dc.st.bk));
    FillRegion(dc, Stroke::ToRegion(st.off_), bk, rop);
  }
}

/* Fills a region (surface coordinates) with the selected brush and ROP2. */
void FillWithBrush(Dc &dc, const Region &r) {
  ObjectPtr br = SelectedBrush(dc);
  Pattern pat;
  if (!RealizePattern(dc, *br, *dc.surface, &pat)) return;
  FillRegion(dc, r, pat, Rop2ToRop3(dc.st.rop2));
}

/* Surface points of logical points. */
std::vector<POINT> SurfacePoints(const Dc &dc, const POINT *p, int n) {
  std::vector<POINT> out(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) out[size_t(i)] = ToSurface(dc, ToDevice(dc, p[i]));
  return out;
}

/* Two DCs locked together (in the order std::lock chooses). */
class TwoDcs {
 public:
  TwoDcs(HDC a, HDC b) {
    ObjectPtr oa = FindObject(a, Kind::Dc), ob = b ? FindObject(b, Kind::Dc) : nullptr;
    if (oa) a_ = oa->dc;
    if (ob) b_ = ob->dc;
    if (a_ && b_ && a_ != b_) std::lock(a_->guard, b_->guard);
    else if (a_) a_->guard.lock();
    else if (b_) b_->guard.lock();
  }
  ~TwoDcs() {
    if (a_) a_->guard.unlock();
    if (b_ && b_ != a_) b_->guard.unlock();
  }
  Dc *dst() const { return a_.get(); }
  Dc *src() const { return b_.get(); }

 private:
  DcPtr a_, b_;
};

/* HALFTONE's shrinking: the source rectangle averaged down to at most
 * w x h pixels (each axis only where it shrinks), as a 32-bit surface. */
SurfacePtr Averaged(const Surface &src, const RECT &sr, int w, int h) {
  const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const int tw = std::min(sw, w), th = std::min(sh, h);
  SurfacePtr t = NewSurface(tw, th, 32);
  if (!t) return nullptr;
  for (int ty = 0; ty < th; ++ty) {
    const int y0 = sr.top + int(int64_t(ty) * sh / th), y1 = std::max(y0 + 1, sr.top + int(int64_t(ty + 1) * sh / th));
    for (int tx = 0; tx < tw; ++tx) {
      const int x0 = sr.left + int(int64_t(tx) * sw / tw),
                x1 = std::max(x0 + 1, sr.left + int(int64_t(tx + 1) * sw / tw));
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int y = std::max(y0, 0); y < std::min(y1, src.h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, src.w); ++x) {
          const COLORREF c = PixelToColor(src, ReadPixel(src, x, y));
          r += GetRValue(c);
          g += GetGValue(c);
          b += GetBValue(c);
          ++n;
        }
      if (n) WritePixel(*t, tx, ty, ColorToPixel(*t, RGB((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n)));
    }
  }
  return t;
}

/* The blit of StretchBlt, BitBlt, MaskBlt and TransparentBlt. */
BOOL BltCommon(HDC hdcDest, int x, int y, int w, int h, HDC hdcSrc, int xs, int ys, int ws, int hs, DWORD rop4,
               HBITMAP mask, int xm, int ym, bool transparent, COLORREF key, bool noMirror) {
  const BYTE fg = BYTE(rop4), bg = BYTE(rop4 >> 8);
  const bool needSrc = RopUsesSrc(fg) || RopUsesSrc(bg) || transparent;
  TwoDcs dcs(hdcDest, needSrc ? hdcSrc : nullptr);
  Dc *d = dcs.dst(), *s = dcs.src();
  if (!d || (needSrc && !s)) return Fail(ERROR_INVALID_HANDLE);
  if (s && !s->surface) return Fail(ERROR_INVALID_HANDLE); /* a printer DC is no source */
  ObjectPtr maskObj;
  if (mask) {
    maskObj = FindObject(mask, Kind::Bitmap);
    if (!maskObj || maskObj->bitmap->bpp != 1) return Fail(ERROR_INVALID_PARAMETER);
  }
  RECT sr{};
  if (s) sr = Normal(ToSurface(*s, Normal(ToDevice(*s, RECT{xs, ys, xs + ws, ys + hs}))));
  if (d->printer) {
    return prn::PrinterBlt(*d, RECT{x, y, x + w, y + h}, s ? s->surface.get() : nullptr, sr,
                           s ? ResolveColor(*s, s->st.bk) : 0, rop4, maskObj ? maskObj->bitmap.get() : nullptr,
                           POINT{xm, ym}, transparent, key);
  }
  /* Mirroring: negative extents, and a right-to-left destination. */
  bool mirrorX = (w < 0) != (ws < 0), mirrorY = (h < 0) != (hs < 0);
  RECT dr = Normal(ToDevice(*d, RECT{x, y, x + w, y + h}));
  if ((d->st.layout & LAYOUT_RTL) && !(d->st.layout & LAYOUT_BITMAPORIENTATIONPRESERVED) && !noMirror) {
    mirrorX = !mirrorX;
  }
  dr = Normal(ToSurface(*d, dr));
  Blt b;
  b.dst = d->surface.get();
  b.rect = dr;
  b.mirrorX = mirrorX;
  b.mirrorY = mirrorY;
  b.rop4 = rop4;
  b.clip = &EffectiveClip(*d);
  b.dstText = ResolveColor(*d, d->st.text);
  b.dstBk = ResolveColor(*d, d->st.bk);
  b.transparent = transparent;
  b.keyColor = key;
  SurfacePtr shrunk;
  if (s) {
    b.src = s->surface.get();
    b.srcRect = sr;
    b.srcBk = ResolveColor(*s, s->st.bk);
    /* HALFTONE averages what a shrinking blit leaves out (colour sources). */
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    if (d->st.stretchMode == HALFTONE && !maskObj && !transparent && s->surface->bpp >= 8 && dw > 0 && dh > 0 &&
        (sr.right - sr.left > dw || sr.bottom - sr.top > dh) && (shrunk = Averaged(*s->surface, sr, dw, dh))) {
      b.src = shrunk.get();
      b.srcRect = RECT{0, 0, shrunk->w, shrunk->h};
    }
  }
  Pattern pat;
  if (RopUsesPat(fg) || RopUsesPat(bg)) {
    ObjectPtr br = SelectedBrush(*d);
    if (!RealizePattern(*d, *br, *d->surface, &pat)) {
      /* A null brush: the pattern is black, as Windows draws it. */
      pat = Pattern{};
      pat.pixel = ColorToPixel(*d->surface, 0);
    }
    b.pat = &pat;
  }
  if (maskObj) {
    b.mask = maskObj->bitmap.get();
    b.maskOrg = POINT{xm, ym};
  }
  DoBlt(b);
  return TRUE;
}

}  // namespace

}  // namespace pl::gdi

using namespace pl::gdi;

/* ---- block transfers ---- */

PLAPI BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  const BYTE rop3 = BYTE(rop >> 16);
  if (RopUsesSrc(rop3)) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  if (dc->printer) return prn::PrinterPatBlt(*dc, RECT{x, y, x + w, y + h}, rop3);
  RECT r = Normal(ToSurface(*dc, Normal(ToDevice(*dc, RECT{x, y, x + w, y + h}))));
  ObjectPtr br = SelectedBrush(*dc);
  Pattern pat;
  if (RopUsesPat(rop3) && !RealizePattern(*dc, *br, *dc->surface, &pat)) return TRUE; /* null brush */
  FillRegion(*dc, Region::FromRect(r), pat, rop3);
  return TRUE;
}

PLAPI BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  const BYTE rop3 = BYTE(rop >> 16);
  if (!RopUsesSrc(rop3)) return PatBlt(hdc, x, y, cx, cy, rop & 0x00FFFFFF);
  return BltCommon(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, (DWORD(rop3) << 8) | rop3, nullptr, 0, 0, false, 0,
                   (rop & NOMIRRORBITMAP) != 0);
}

PLAPI BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                             int wSrc, int hSrc, DWORD rop) {
  const BYTE rop3 = BYTE(rop >> 16);
  if (!RopUsesSrc(rop3)) return PatBlt(hdcDest, xDest, yDest, wDest, hDest, rop & 0x00FFFFFF);
  return BltCommon(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, (DWORD(rop3) << 8) | rop3,
                   nullptr, 0, 0, false, 0, (rop & NOMIRRORBITMAP) != 0);
}

PLAPI BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                          HBITMAP hbmMask, int xMask, int yMask, DWORD rop) {
  const BYTE fg = BYTE(rop >> 16), bg = BYTE(rop >> 24);
  if (!hbmMask) return BitBlt(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, DWORD(fg) << 16);
  return BltCommon(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, width, height, (DWORD(bg) << 8) | fg,
                   hbmMask, xMask, yMask, false, 0, false);
}

PLAPI BOOL WINAPI TransparentBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                                 int ySrc, int wSrc, int hSrc, UINT crTransparent) {
  if (wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0) return Fail(ERROR_INVALID_PARAMETER);
  return BltCommon(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, 0xCCCC, nullptr, 0, 0, true,
                   crTransparent, false);
}

PLAPI BOOL WINAPI GdiTransparentBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                                    int ySrc, int wSrc, int hSrc, UINT crTransparent) {
  return TransparentBlt(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, crTransparent);
}

/* ---- lines ---- */

PLAPI BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.cur;
  dc->st.cur = POINT{x, y};
  return TRUE;
}

PLAPI BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT p) {
  DcLock dc(hdc);
  if (!dc || !p) return FALSE;
  *p = dc->st.cur;
  return TRUE;
}

PLAPI BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  const POINT pts[2] = {dc->st.cur, POINT{x, y}};
  dc->st.cur = POINT{x, y};
  if (dc->printer) return prn::PrinterPolyline(*dc, pts, 2, false);
  StrokePoints(*dc, SurfacePoints(*dc, pts, 2), false);
  return TRUE;
}

PLAPI BOOL WINAPI Polyline(HDC hdc, const POINT *apt, int cpt) {
  if (!apt || cpt < 2) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  if (dc->printer) return prn::PrinterPolyline(*dc, apt, cpt, false);
  StrokePoints(*dc, SurfacePoints(*dc, apt, cpt), false);
  return TRUE;
}

/* ---- shapes ---- */

PLAPI BOOL WINAPI PolyPolygon(HDC hdc, const POINT *apt, const INT *asz, int csz) {
  if (!apt || !asz || csz < 1) return Fail(ERROR_INVALID_PARAMETER);
  DcLock dc(hdc);
  if (!dc) return FALSE;
  std::vector<std::vector<POINT>> contours;
  const POINT *p = apt;
  for (int i = 0; i < csz; ++i) {
    if (asz[i] < 2) return Fail(ERROR_INVALID_PARAMETER);
    contours.emplace_back(p, p + asz[i]);
    p += asz[i];
  }
  if (dc->printer) return prn::PrinterPolygons(*dc, contours);
  std::vector<std::vector<POINT>> surf;
  for (auto &c : contours) surf.push_back(SurfacePoints(*dc, c.data(), int(c.size())));
  int top = 0;
  Spans s = PolygonSpans(surf, dc->st.fillMode, &top);
  FillWithBrush(*dc, FromSpans(top, s));
  for (auto &c : surf) StrokePoints(*dc, c, true);
  return TRUE;
}

PLAPI BOOL WINAPI Polygon(HDC hdc, const POINT *apt, int cpt) {
  const INT n = cpt;
  return PolyPolygon(hdc, apt, &n, 1);
}

namespace {

/* The frame of a box of a pen width: the box less its inside. */
Region Frame(const RECT &box, int w) {
  Region all = Region::FromRect(box);
  const RECT in{box.left + w, box.top + w, box.right - w, box.bottom - w};
  if (in.left >= in.right || in.top >= in.bottom) return all;
  return Combine(all, Region::FromRect(in), RGN_DIFF);
}

/* Rectangle, Ellipse and RoundRect of a box (logical coordinates). */
BOOL Shape(HDC hdc, RECT box, int kind, int rw, int rh) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  if (dc->printer) return prn::PrinterShape(*dc, box, kind, rw, rh);
  RECT r = Normal(ToSurface(*dc, Normal(ToDevice(*dc, box))));
  PenInfo pen = DcPen(*dc);
  const int w = pen.null ? 0 : pen.width;
  auto shapeOf = [&](RECT b) -> Region {
    int top = 0;
    if (kind == 0) return Region::FromRect(b);
    if (kind == 1) {
      Spans e = EllipseSpans(b, &top);
      return FromSpans(top, e);
    }
    /* A rounded rectangle: the corners are quarter ellipses of rw x rh. */
    const int ew = std::min<int>(rw, b.right - b.left), eh = std::min<int>(rh, b.bottom - b.top);
    Region out = Region::FromRect(RECT{b.left + ew / 2, b.top, b.right - ew / 2, b.bottom});
    out = Combine(out, Region::FromRect(RECT{b.left, b.top + eh / 2, b.right, b.bottom - eh / 2}), RGN_OR);
    for (RECT c : {RECT{b.left, b.top, b.left + ew, b.top + eh}, RECT{b.right - ew, b.top, b.right, b.top + eh},
                   RECT{b.left, b.bottom - eh, b.left + ew, b.bottom},
                   RECT{b.right - ew, b.bottom - eh, b.right, b.bottom}}) {
      Spans e = EllipseSpans(c, &top);
      out = Combine(out, FromSpans(top, e), RGN_OR);
    }
    return out;
  };
  if (w == 0) {
    /* A null pen: the shape is one pixel smaller on the right and bottom. */
    FillWithBrush(*dc, shapeOf(RECT{r.left, r.top, r.right - 1, r.bottom - 1}));
    return TRUE;
  }
  const Region outer = shapeOf(r);
  const RECT innerBox{r.left + w, r.top + w, r.right - w, r.bottom - w};
  const Region inner = innerBox.left < innerBox.right && innerBox.top < innerBox.bottom ? shapeOf(innerBox) : Region{};
  FillWithBrush(*dc, inner);
  if (kind == 0 && pen.style != PS_SOLID && pen.style != PS_INSIDEFRAME && w == 1) {
    /* A styled frame walks the rectangle's edges. */
    std::vector<POINT> pts{{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    StrokePoints(*dc, pts, true);
    return TRUE;
  }
  FillRegion(*dc, kind == 0 ? Frame(r, w) : Combine(outer, inner, RGN_DIFF), pen.pat, Rop2ToRop3(dc->st.rop2));
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, RECT{left, top, right, bottom}, 0, 0, 0);
}

PLAPI BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, RECT{left, top, right, bottom}, 1, 0, 0);
}

PLAPI BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return Shape(hdc, RECT{left, top, right, bottom}, 2, std::abs(width), std::abs(height));
}

/* ---- regions and pixels ---- */

namespace {

/* A region of logical coordinates in a DC's surface coordinates. */
Region RegionToSurface(const Dc &dc, const Region &r) {
  Region out = r;
  const POINT o = ToDevice(dc, POINT{0, 0});
  out.Offset(o.x, o.y);
  if (dc.st.layout & LAYOUT_RTL) out = Mirror(out, dc.width);
  out.Offset(dc.origin.x, dc.origin.y);
  return out;
}

BOOL FillRgnWith(HDC hdc, HRGN hrgn, HBRUSH hbr, int frameW, int frameH) {
  DcLock dc(hdc);
  if (!dc) return FALSE;
  ObjectPtr rgn = FindObject(hrgn, Kind::Region);
  ObjectPtr br = hbr ? FindObject(hbr, Kind::Brush) : SelectedBrush(*dc);
  if (!rgn || !br) return Fail(ERROR_INVALID_HANDLE);
  Region r = *rgn->region;
  if (frameW > 0 || frameH > 0) {
    Region inner = r;
    for (POINT d : {POINT{frameW, 0}, POINT{-frameW, 0}, POINT{0, frameH}, POINT{0, -frameH}}) {
      Region moved = r;
      moved.Offset(d.x, d.y);
      inner = Combine(inner, moved, RGN_AND);
    }
    r = Combine(r, inner, RGN_DIFF);
  }
  if (dc->printer) return prn::PrinterFillRegion(*dc, r, *br);
  Pattern pat;
  if (!RealizePattern(*dc, *br, *dc->surface, &pat)) return TRUE;
  FillRegion(*dc, RegionToSurface(*dc, r), pat, 0xF0);
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  if (!hbr) return Fail(ERROR_INVALID_PARAMETER);
  return FillRgnWith(hdc, hrgn, hbr, 0, 0);
}

PLAPI BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn) { return FillRgnWith(hdc, hrgn, nullptr, 0, 0); }

PLAPI BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
  if (!hbr || w < 1 || h < 1) return Fail(ERROR_INVALID_PARAMETER);
  return FillRgnWith(hdc, hrgn, hbr, w, h);
}

PLAPI COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  DcLock dc(hdc);
  if (!dc || !dc->surface) return CLR_INVALID;
  const POINT s = ToSurface(*dc, ToDevice(*dc, POINT{x, y}));
  if (!EffectiveClip(*dc).Contains(s.x, s.y)) return CLR_INVALID;
  return PixelToColor(*dc->surface, ReadPixel(*dc->surface, s.x, s.y));
}

PLAPI COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DcLock dc(hdc);
  if (!dc) return CLR_INVALID;
  if (dc->printer) return prn::PrinterSetPixel(*dc, x, y, color) ? color : CLR_INVALID;
  const POINT s = ToSurface(*dc, ToDevice(*dc, POINT{x, y}));
  if (!EffectiveClip(*dc).Contains(s.x, s.y)) return CLR_INVALID;
  const uint32_t v = ColorToPixel(*dc->surface, ResolveColor(*dc, color));
  WritePixel(*dc->surface, s.x, s.y, v);
  return PixelToColor(*dc->surface, v);
}

PLAPI BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color) { return SetPixel(hdc, x, y, color) != CLR_INVALID; }
