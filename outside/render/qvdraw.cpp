/*
 * qvdraw.cpp - the stand-in's drawing: paths filled (even-odd or
 * winding) and stroked, rectangles, ellipses, path clips, the three
 * pattern kinds, colour and mask images, all under the raster operation.
 *
 * Meaning of what the stand-in draws (its own conventions):
 *   - Coordinates are device pixels after the axis of KR_SetAxis (2x3,
 *     x' = x m11 + y m21 + dx); a pixel is covered when its centre is.
 *   - Colour targets: 1 the pen (strokes), 2 the fill (fills, rectangles,
 *     images' pattern operand); patterns replace the fill colour.
 *   - Raster operations: kind 1 a binary mix code (R2, 1-16), kind 2 a
 *     ROP3 over pattern (the fill), source (the image) and destination,
 *     kind 3 the ROP4's foreground ROP3; bitwise on the page's light
 *     values (ink gray is inverted first).
 *   - Hatch codes 2-7: horizontal, vertical, forward and backward
 *     diagonal, cross, diagonal cross; lines every 8 device pixels from the
 *     pattern's origin.  Mask patterns tile their bits from the origin (0
 *     foreground, the colour of a mono pattern's 0 bits; 1 background);
 *     raster patterns tile their 8-bit pixels (kind 4 R G B, kind 3 ink
 *     gray).  A hatch's or mask's background is drawn under transparency
 *     code 2 and left as it is under code 1 (transparent).
 *   - Images: the transform's t0 and t3 are source pixels per device
 *     pixel, so an image covers width / t0 by height / t3 device pixels
 *     from (x, y); formats 4 (R G B), 3 (ink gray), 11 (palette of R G B,
 *     1/4/8 bits) and 10 (palette of ink gray); a mask (1 paints) limits
 *     it.  Pixel parameter 1 is the image's compression: 1 none; 4 JPEG
 *     (format 5: the stream decodes to R G B, or to gray in light sense,
 *     which is inverted back to ink); 8 the row codec (24 bits for format
 *     4, else 8).  Any other code, data that does not decode, or data
 *     shorter than its rows is refused.  The journal gives each image's
 *     66-byte header (qvimage.h's layout) in hex.
 *   - Mask images paint the fill where their bits are 1 (0 when the
 *     invert flag is set).
 *   - Lines are at least one pixel wide; joins and caps are not drawn.
 *   - Glyph records at KR_DrawDataFont are drawn with the fill at the
 *     glyph position (x, y): an outline record's points are device pixels
 *     from there, filled by the winding rule; its italic flag slants them
 *     (x - y / 4 against the glyph's baseline) and a bold strength code s
 *     above 8 also strokes the outline (s - 8) / 4 pixels wide.  A bitmap
 *     record paints its 1 bits from the position moved by its origin.
 *     Records are read only within their own total length.
 *   - Line styles and smoothing are journaled only.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "qvimage.h"
#include "standin.h"

namespace qvrender {

namespace {

constexpr WORD kTransparent = 1; /* the background's transparency code */

constexpr BYTE kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                              0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

/* A ROP3 over pattern, source and destination bytes. */
BYTE Rop3(BYTE rop, BYTE p, BYTE s, BYTE d) {
  /* The operations a page mostly sees, without the bit walk. */
  switch (rop) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x00: return 0;
    case 0xFF: return 0xFF;
    default: break;
  }
  BYTE out = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(rop & (1 << i))) continue;
    const BYTE mp = (i & 4) ? p : BYTE(~p), ms = (i & 2) ? s : BYTE(~s), md = (i & 1) ? d : BYTE(~d);
    out |= BYTE(mp & ms & md);
  }
  return out;
}

/* A coordinate as an integer inside [lo, hi] (NaN gives lo): the
 * stand-in's arithmetic never leaves the page's range. */
INT32 Clamp(double v, INT32 lo, INT32 hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return INT32(v);
}
constexpr INT32 kFar = 1 << 20; /* beyond any page side */

bool InClip(const Job *job, INT32 x, INT32 y) {
  if (x < job->clip[0] || y < job->clip[1] || x >= job->clip[2] || y >= job->clip[3]) return false;
  if (x < 0 || y < 0 || x >= INT32(job->page.width) || y >= INT32(job->page.height)) return false;
  return job->clipMask.empty() || job->clipMask[size_t(y) * job->page.width + size_t(x)];
}

/* The fill state's pixel at (x, y); false where a transparent pattern
 * leaves the page as it is. */
bool PatternAt(const Job *job, INT32 x, INT32 y, BYTE out[3]) {
  const Job::Pattern &p = job->pattern;
  const uint32_t n = job->page.Bytes();
  if (p.kind == 0) {
    memcpy(out, job->colour, n);
    return true;
  }
  const INT32 dx = x - p.x, dy = y - p.y;
  bool on = false;
  if (p.kind == 1) {
    const bool h = (dy & 7) == 0, v = (dx & 7) == 0, f = ((dx + dy) & 7) == 0, b = ((dx - dy) & 7) == 0;
    on = p.hatch == 2 ? h : p.hatch == 3 ? v : p.hatch == 4 ? f : p.hatch == 5 ? b : p.hatch == 6 ? h || v : f || b;
  } else if (p.kind == 2) {
    if (!p.width || !p.height) return false;
    const INT32 mx = ((dx % p.width) + p.width) % p.width, my = ((dy % p.height) + p.height) % p.height;
    on = !(p.bits[size_t(my) * ((p.width + 7) / 8) + size_t(mx / 8)] & (0x80 >> (mx % 8)));
  } else {
    if (!p.width || !p.height) return false;
    const INT32 mx = ((dx % p.width) + p.width) % p.width, my = ((dy % p.height) + p.height) % p.height;
    memcpy(out, &p.bits[(size_t(my) * p.width + size_t(mx)) * n], n);
    return true;
  }
  if (on) memcpy(out, p.fg, n);
  else if (p.transparent) return false;
  else memcpy(out, p.bg, n);
  return true;
}

/* Paints one pixel: pattern p, source s (or p again), the raster
 * operation over the page's light values. */
void Paint(Job *job, INT32 x, INT32 y, const BYTE *p, const BYTE *s) {
  if (!InClip(job, x, y)) return;
  const uint32_t n = job->page.Bytes();
  BYTE *d = &job->page.pixels[(size_t(y) * job->page.width + size_t(x)) * n];
  const bool gray = job->page.kind == qvraster::kKindGray;
  for (uint32_t i = 0; i < n; ++i) {
    const BYTE pl = gray ? BYTE(255 - p[i]) : p[i];
    const BYTE sl = gray ? BYTE(255 - s[i]) : s[i];
    const BYTE dl = gray ? BYTE(255 - d[i]) : d[i];
    const BYTE r = Rop3(job->rop3, pl, sl, dl);
    d[i] = gray ? BYTE(255 - r) : r;
  }
}

/* The fill state painted where it is not transparent. */
void PaintFill(Job *job, INT32 x, INT32 y) {
  BYTE p[3];
  if (PatternAt(job, x, y, p)) Paint(job, x, y, p, p);
}

void Apply(const Job *job, double x, double y, double *ox, double *oy) {
  const FLOAT *m = job->axis;
  *ox = x * m[0] + y * m[2] + m[4];
  *oy = x * m[1] + y * m[3] + m[5];
}

using Polygon = std::vector<std::vector<std::pair<double, double>>>;

/* The pixels whose centres the polygon covers, by the fill rule. */
template <class F>
void Scan(const Job *job, const Polygon &poly, bool winding, F f) {
  double ymin = 1e30, ymax = -1e30;
  for (auto &c : poly)
    for (auto &p : c)
      if (std::isfinite(p.second)) ymin = std::min(ymin, p.second), ymax = std::max(ymax, p.second);
  if (ymin > ymax) return;
  const INT32 y0 = Clamp(floor(ymin), 0, INT32(job->page.height)), y1 = Clamp(ceil(ymax), -1, INT32(job->page.height) - 1);
  std::vector<std::pair<double, int>> xs;
  for (INT32 y = y0; y <= y1; ++y) {
    const double yc = y + 0.5;
    xs.clear();
    for (auto &c : poly) {
      for (size_t i = 0; i < c.size(); ++i) {
        const auto &a = c[i], &b = c[(i + 1) % c.size()];
        if (!std::isfinite(a.first) || !std::isfinite(a.second) || !std::isfinite(b.first) || !std::isfinite(b.second))
          continue; /* a corrupt point draws nothing */
        if ((a.second <= yc) == (b.second <= yc)) continue;
        const double t = (yc - a.second) / (b.second - a.second);
        xs.push_back({a.first + t * (b.first - a.first), b.second > a.second ? 1 : -1});
      }
    }
    std::sort(xs.begin(), xs.end());
    int w = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      w += winding ? xs[i].second : 1;
      const bool inside = winding ? w != 0 : (w & 1) != 0;
      if (!inside) continue;
      const INT32 from = Clamp(ceil(xs[i].first - 0.5), 0, INT32(job->page.width));
      const INT32 to = Clamp(ceil(xs[i + 1].first - 0.5), 0, INT32(job->page.width)) - 1;
      for (INT32 x = from; x <= to; ++x) f(x, y);
    }
  }
}

/* Every segment of the path as a quad of the line's width. */
Polygon StrokeQuads(const Job *job, const Polygon &path, bool closed) {
  Polygon quads;
  const double half = std::max(0.5, double(job->lineWidth) / 2);
  for (auto &c : path) {
    const size_t n = c.size();
    for (size_t i = 0; i + 1 < n + (closed && n > 2 ? 1 : 0); ++i) {
      const auto a = c[i], b = c[(i + 1) % n];
      double dx = b.first - a.first, dy = b.second - a.second;
      const double len = sqrt(dx * dx + dy * dy);
      if (len == 0) dx = 1, dy = 0;
      else dx /= len, dy /= len;
      const double nx = -dy * half, ny = dx * half;
      const double ex = dx * (len == 0 ? half : 0), ey = dy * (len == 0 ? half : 0);
      quads.push_back({{a.first + nx - ex, a.second + ny - ey}, {b.first + nx + ex, b.second + ny + ey},
                       {b.first - nx + ex, b.second - ny + ey}, {a.first - nx - ex, a.second - ny - ey}});
    }
  }
  return quads;
}

/* A polygon by the draw mode: filled with the fill state, stroked with
 * the pen. */
void DrawPolygon(Job *job, const Polygon &poly, bool closedStroke) {
  if (job->drawMode & 2) Scan(job, poly, job->fillMode == 2, [&](INT32 x, INT32 y) { PaintFill(job, x, y); });
  if (job->drawMode & 1) {
    Polygon quads = StrokeQuads(job, poly, closedStroke);
    for (auto &q : quads)
      Scan(job, Polygon{q}, true, [&](INT32 x, INT32 y) { Paint(job, x, y, job->pen, job->pen); });
  }
}

bool Live(Job *job, const char *name, const std::string &detail = std::string()) {
  return job && job->pageOpen && !Called(job, name, detail);
}

}  // namespace

void DrawRectangle(Job *job, double x0, double y0, double x1, double y1) {
  double ax, ay, bx, by, cx, cy, dx, dy;
  Apply(job, x0, y0, &ax, &ay);
  Apply(job, x1, y0, &bx, &by);
  Apply(job, x1, y1, &cx, &cy);
  Apply(job, x0, y1, &dx, &dy);
  const WORD mode = job->drawMode;
  if (mode & 2 || mode == 0) {
    /* Filled rectangles cover [x0, x1) x [y0, y1) of whole pixels. */
    const INT32 l = Clamp(std::min(ax, cx), -kFar, kFar), r = Clamp(std::max(ax, cx), -kFar, kFar),
                t = Clamp(std::min(ay, cy), -kFar, kFar), b = Clamp(std::max(ay, cy), -kFar, kFar);
    if (job->pattern.kind == 0 && job->rop3 == 0xF0 && job->clipMask.empty()) {
      /* A solid colour copied (P): the colour's bytes across each row
       * inside the clip, the pixels PaintFill gives. */
      const INT32 x0 = std::max({l, 0, job->clip[0]}), x1 = std::min({r, INT32(job->page.width), job->clip[2]});
      const INT32 y0 = std::max({t, 0, job->clip[1]}), y1 = std::min({b, INT32(job->page.height), job->clip[3]});
      const size_t n = job->page.Bytes();
      for (INT32 y = y0; y < y1 && x0 < x1; ++y) {
        BYTE *d = &job->page.pixels[(size_t(y) * job->page.width + size_t(x0)) * n];
        for (INT32 x = x0; x < x1; ++x, d += n) memcpy(d, job->colour, n);
      }
    } else {
      for (INT32 y = std::max(t, 0); y < b && y < INT32(job->page.height); ++y)
        for (INT32 x = std::max(l, 0); x < r && x < INT32(job->page.width); ++x) PaintFill(job, x, y);
    }
  }
  if (mode & 1) {
    job->drawMode = 1;
    DrawPolygon(job, Polygon{{{ax, ay}, {bx, by}, {cx, cy}, {dx, dy}}}, true);
    job->drawMode = mode;
  }
}

}  // namespace qvrender

using namespace qvrender;

extern "C" {

PLAPI int WINAPI KR_SetAxis(KR_HANDLE h, FLOAT a, FLOAT b, FLOAT c, FLOAT d, FLOAT e, FLOAT f) {
  Job *job = JobOf(h);
  if (!job) return 1;
  /* The journal keeps the six entries (so a test can place what it drew). */
  char detail[160];
  snprintf(detail, sizeof detail, "%.9g %.9g %.9g %.9g %.9g %.9g", double(a), double(b), double(c), double(d),
           double(e), double(f));
  if (Called(job, "KR_SetAxis", detail)) return 1;
  const FLOAT m[6] = {a, b, c, d, e, f};
  memcpy(job->axis, m, sizeof m);
  return 0;
}

PLAPI int WINAPI KR_SetLineWidth(KR_HANDLE h, FLOAT width) {
  Job *job = JobOf(h);
  if (!job || Called(job, "KR_SetLineWidth")) return 1;
  job->lineWidth = width;
  return 0;
}

PLAPI int WINAPI KR_SetDrawMode(KR_HANDLE h, WORD mode) {
  Job *job = JobOf(h);
  if (!job || mode > 3 || Called(job, "KR_SetDrawMode")) return 1;
  job->drawMode = mode;
  return 0;
}

PLAPI int WINAPI KR_SetFillMode(KR_HANDLE h, WORD mode) {
  Job *job = JobOf(h);
  if (!job || (mode != 1 && mode != 2) || Called(job, "KR_SetFillMode")) return 1;
  job->fillMode = mode;
  return 0;
}

PLAPI int WINAPI KR_SetRopMode(KR_HANDLE h, WORD kind, DWORD operation) {
  Job *job = JobOf(h);
  if (!job || kind < 1 || kind > 3 || Called(job, "KR_SetRopMode")) return 1;
  job->rop3 = kind == 1 ? kMixRop[operation % 16] : BYTE(operation);
  return 0;
}

PLAPI int WINAPI KR_SetHatchPattern(KR_HANDLE h, const INT32 *origin, WORD, WORD fgKind, WORD bgKind, DWORD hatchHigh,
                                    const BYTE *fg, const BYTE *bg, WORD transparency, BYTE hatchLow) {
  Job *job = JobOf(h);
  if (!job || !origin || !fg || !bg || (fgKind != 3 && fgKind != 4) || (bgKind != 3 && bgKind != 4) ||
      Called(job, "KR_SetHatchPattern"))
    return 1;
  Job::Pattern p;
  p.kind = 1, p.x = origin[0], p.y = origin[1], p.hatch = int(hatchHigh << 4 | hatchLow);
  ToPage(job, fgKind, fg, p.fg);
  ToPage(job, bgKind, bg, p.bg);
  p.transparent = transparency == kTransparent;
  job->pattern = p;
  return 0;
}

PLAPI int WINAPI KR_SetMaskPattern(KR_HANDLE h, const INT32 *origin, WORD, WORD fgKind, WORD bgKind, DWORD,
                                   const BYTE *fg, const BYTE *bg, WORD transparency, WORD width, WORD height,
                                   const BYTE *bits) {
  Job *job = JobOf(h);
  const size_t n = size_t((width + 7) / 8) * height;
  if (!job || !origin || !fg || !bg || (n && !bits) || (fgKind != 3 && fgKind != 4) || (bgKind != 3 && bgKind != 4) ||
      Called(job, "KR_SetMaskPattern"))
    return 1;
  Job::Pattern p;
  p.kind = 2, p.x = origin[0], p.y = origin[1], p.width = width, p.height = height;
  ToPage(job, fgKind, fg, p.fg);
  ToPage(job, bgKind, bg, p.bg);
  p.transparent = transparency == kTransparent;
  p.bits.assign(bits, bits + n);
  job->pattern = p;
  return 0;
}

PLAPI int WINAPI KR_SetRasterPattern(KR_HANDLE h, const INT32 *origin, WORD, WORD kind, WORD bitsPerComponent,
                                     WORD width, WORD height, WORD, DWORD byteCount, const BYTE *bytes) {
  Job *job = JobOf(h);
  if (!job || !origin || (byteCount && !bytes)) return 1;
  const std::string detail = std::to_string(width) + "x" + std::to_string(height) + " kind=" + std::to_string(kind) +
                             " bits=" + std::to_string(bitsPerComponent) + " count=" + std::to_string(byteCount);
  if (Called(job, "KR_SetRasterPattern", detail)) return 1;
  const size_t per = kind == 4 ? 3 : 1;
  if ((kind != 3 && kind != 4) || bitsPerComponent != 8 || byteCount < size_t(width) * height * per) return 1;
  Job::Pattern p;
  p.kind = 3, p.x = origin[0], p.y = origin[1], p.width = width, p.height = height;
  const uint32_t n = job->page.Bytes();
  p.bits.resize(size_t(width) * height * n);
  for (size_t i = 0; i < size_t(width) * height; ++i) ToPage(job, kind, bytes + i * per, &p.bits[i * n]);
  job->pattern = p;
  return 0;
}

PLAPI int WINAPI KR_InitPath(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!job || Called(job, "KR_InitPath")) return 1;
  job->path.clear();
  return 0;
}

PLAPI int WINAPI KR_MovePoint(KR_HANDLE h, FLOAT x, FLOAT y) {
  Job *job = JobOf(h);
  if (!job || Called(job, "KR_MovePoint")) return 1;
  double dx, dy;
  Apply(job, x, y, &dx, &dy);
  job->path.push_back({{dx, dy}});
  return 0;
}

PLAPI int WINAPI KR_AddLinePath(KR_HANDLE h, WORD count, const FLOAT *points) {
  Job *job = JobOf(h);
  if (!job || (count && !points) || Called(job, "KR_AddLinePath", std::to_string(count))) return 1;
  if (job->path.empty()) job->path.emplace_back();
  for (WORD i = 0; i < count; ++i) {
    double dx, dy;
    Apply(job, points[2 * i], points[2 * i + 1], &dx, &dy);
    job->path.back().push_back({dx, dy});
  }
  return 0;
}

PLAPI int WINAPI KR_AddBezierPath(KR_HANDLE h, WORD segments, const FLOAT *points) {
  Job *job = JobOf(h);
  if (!job || (segments && !points) || Called(job, "KR_AddBezierPath", std::to_string(segments))) return 1;
  if (job->path.empty() || job->path.back().empty()) return 1; /* a curve needs its start */
  for (WORD s = 0; s < segments; ++s) {
    const auto p0 = job->path.back().back();
    double c[6];
    for (int i = 0; i < 3; ++i) Apply(job, points[6 * s + 2 * i], points[6 * s + 2 * i + 1], &c[2 * i], &c[2 * i + 1]);
    for (int k = 1; k <= 16; ++k) {
      const double t = k / 16.0, u = 1 - t;
      const double x = u * u * u * p0.first + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * c[4];
      const double y = u * u * u * p0.second + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * c[5];
      job->path.back().push_back({x, y});
    }
  }
  return 0;
}

PLAPI int WINAPI KR_ClosePath(KR_HANDLE h) {
  Job *job = JobOf(h);
  return !job || Called(job, "KR_ClosePath") ? 1 : 0;
}

PLAPI int WINAPI KR_DrawPath(KR_HANDLE h) {
  Job *job = JobOf(h);
  if (!Live(job, "KR_DrawPath")) return 1;
  DrawPolygon(job, job->path, false);
  return 0;
}

PLAPI int WINAPI KR_ClipPath(KR_HANDLE h, WORD) {
  Job *job = JobOf(h);
  if (!Live(job, "KR_ClipPath")) return 1;
  std::vector<BYTE> mask(size_t(job->page.width) * job->page.height, 0);
  Scan(job, job->path, job->fillMode == 2, [&](INT32 x, INT32 y) {
    if (job->clipMask.empty() || job->clipMask[size_t(y) * job->page.width + size_t(x)])
      mask[size_t(y) * job->page.width + size_t(x)] = 1;
  });
  job->clipMask.swap(mask);
  return 0;
}

PLAPI int WINAPI KR_DrawEllipseArc(KR_HANDLE h, FLOAT cx, FLOAT cy, FLOAT rx, FLOAT ry, FLOAT start, FLOAT end) {
  Job *job = JobOf(h);
  if (!Live(job, "KR_DrawEllipseArc")) return 1;
  std::vector<std::pair<double, double>> ring;
  const double a0 = start * M_PI / 180, a1 = end * M_PI / 180;
  for (int i = 0; i <= 64; ++i) {
    const double a = a0 + (a1 - a0) * i / 64;
    double x, y;
    Apply(job, cx + rx * cos(a), cy + ry * sin(a), &x, &y);
    ring.push_back({x, y});
  }
  DrawPolygon(job, Polygon{ring}, true);
  return 0;
}

PLAPI int WINAPI KR_DrawImageMask(KR_HANDLE h, FLOAT x, FLOAT y, FLOAT t0, FLOAT, FLOAT, FLOAT t3, FLOAT, FLOAT,
                                  WORD width, WORD height, DWORD invert, DWORD length, const BYTE *bits) {
  Job *job = JobOf(h);
  const size_t row = size_t((width + 7) / 8);
  if (!job || (length && !bits) || length < row * height) return 1;
  if (!Live(job, "KR_DrawImageMask", std::to_string(width) + "x" + std::to_string(height))) return 1;
  const double sx = t0 > 0 ? t0 : 1, sy = t3 > 0 ? t3 : 1;
  /* The covered pixels, no more than the page holds. */
  const INT32 w = Clamp(floor(width / sx + 0.5), 0, INT32(job->page.width)),
              hgt = Clamp(floor(height / sy + 0.5), 0, INT32(job->page.height));
  const INT32 x0 = Clamp(x, -kFar, kFar), y0 = Clamp(y, -kFar, kFar);
  for (INT32 j = 0; j < hgt; ++j)
    for (INT32 i = 0; i < w; ++i) {
      const size_t u = std::min<size_t>(width - 1, size_t((i + 0.5) * sx)), v = std::min<size_t>(height - 1, size_t((j + 0.5) * sy));
      const bool on = (bits[v * row + u / 8] & (0x80 >> (u % 8))) != 0;
      if (on != (invert != 0)) PaintFill(job, x0 + i, y0 + j);
    }
  return 0;
}

PLAPI int WINAPI KR_DrawImage(KR_HANDLE h, FLOAT x, FLOAT y, FLOAT t0, FLOAT t1, FLOAT t2, FLOAT t3, FLOAT t4,
                              FLOAT t5, WORD width, WORD height, DWORD maskForm, DWORD maskFlag, DWORD maskLength,
                              DWORD pixelForm, WORD pixelFormat, WORD paletteKind, WORD paletteCount,
                              WORD paletteBytes, const BYTE *palette, WORD parameter1, WORD bitsPerComponent,
                              WORD parameter3, DWORD pixelLength, const BYTE *mask, const BYTE *pixels, DWORD value) {
  Job *job = JobOf(h);
  if (!job || (maskLength && !mask) || (pixelLength && !pixels) || (paletteBytes && !palette)) return 1;
  /* The stand-in reads the bytes it was given, and no more; the journal
   * (when there is one) gets their checksum and the header. */
  std::string detail;
  if (!job->journal.empty()) {
    qvraster::Checksummer checksum;
    checksum.Add(pixels, pixelLength);
    checksum.Add(mask, maskLength);
    const uint32_t sum = checksum.Value();
    const FLOAT t[6] = {t0, t1, t2, t3, t4, t5};
    const ImageHeaderFields f{x, y, t, width, height, maskForm, maskFlag, maskLength, pixelForm, pixelFormat,
                              paletteKind, paletteCount, paletteBytes, parameter1, bitsPerComponent, parameter3,
                              pixelLength, value};
    detail = std::to_string(width) + "x" + std::to_string(height) + " format=" + std::to_string(pixelFormat) +
             " pixels=" + std::to_string(pixelLength) + " mask=" + std::to_string(maskLength) +
             " sum=" + std::to_string(sum) + " code=" + std::to_string(parameter1) +
             " value=" + std::to_string(value) + " header=" + Hex(PackImageHeader(f));
  }
  if (Called(job, "KR_DrawImage", detail)) return 1;
  if (!job->pageOpen || !pixelForm) return 0;
  /* Compressed data decodes into the rows of its format first. */
  std::vector<BYTE> decoded;
  if (parameter1 != 1) {
    if (!DecodeImageData(parameter1, &pixelFormat, bitsPerComponent, width, height, pixels, pixelLength, &decoded))
      return 1;
    pixels = decoded.data();
    pixelLength = DWORD(decoded.size());
  }
  const int bits = pixelFormat == 4 ? 24 : pixelFormat == 3 ? 8 : bitsPerComponent;
  const bool palettised = pixelFormat == 11 || pixelFormat == 10;
  if ((!palettised && pixelFormat != 4 && pixelFormat != 3) || (palettised && bits != 1 && bits != 4 && bits != 8))
    return 1;
  const size_t row = (size_t(bits) * width + 7) / 8, maskRow = size_t((width + 7) / 8);
  if (pixelLength < row * height || (maskForm && maskLength < maskRow * height)) return 1;
  const size_t entry = pixelFormat == 11 ? 3 : 1;
  const size_t entries = std::min<size_t>(paletteCount, paletteBytes / entry);
  const double sx = t0 > 0 ? t0 : 1, sy = t3 > 0 ? t3 : 1;
  /* The covered pixels, no more than the page holds. */
  const INT32 w = Clamp(floor(width / sx + 0.5), 0, INT32(job->page.width)),
              hgt = Clamp(floor(height / sy + 0.5), 0, INT32(job->page.height));
  const INT32 x0 = Clamp(x, -kFar, kFar), y0 = Clamp(y, -kFar, kFar);
  /* An unscaled colour image copied onto a colour page (source copy, no
   * mask, a rectangle clip): whole row spans, the same pixels as below. */
  if (job->rop3 == 0xCC && !maskForm && sx == 1 && sy == 1 && pixelFormat == 4 &&
      job->page.kind == qvraster::kKindRgb && job->clipMask.empty()) {
    const INT32 left = std::max({x0, job->clip[0], 0}),
                right = std::min({x0 + w, job->clip[2], INT32(job->page.width)});
    for (INT32 j = 0; j < hgt && left < right; ++j) {
      const INT32 py = y0 + j;
      if (py < job->clip[1] || py < 0 || py >= job->clip[3] || py >= INT32(job->page.height)) continue;
      const size_t v = std::min<size_t>(height - 1, size_t(j));
      memcpy(&job->page.pixels[(size_t(py) * job->page.width + size_t(left)) * 3],
             pixels + v * row + size_t(left - x0) * 3, size_t(right - left) * 3);
    }
    return 0;
  }
  const BYTE black[3] = {0, 0, 0};
  for (INT32 j = 0; j < hgt; ++j)
    for (INT32 i = 0; i < w; ++i) {
      const size_t u = std::min<size_t>(width - 1, size_t((i + 0.5) * sx)), v = std::min<size_t>(height - 1, size_t((j + 0.5) * sy));
      if (maskForm && !(mask[v * maskRow + u / 8] & (0x80 >> (u % 8)))) continue;
      const BYTE *px = pixels + v * row;
      BYTE s[3];
      if (pixelFormat == 4) {
        ToPage(job, 4, px + 3 * u, s);
      } else if (pixelFormat == 3) {
        ToPage(job, 3, px + u, s);
      } else {
        const unsigned index = bits == 8 ? px[u] : bits == 4 ? (u & 1 ? px[u / 2] & 15 : px[u / 2] >> 4)
                                                             : (px[u / 8] >> (7 - u % 8)) & 1;
        const BYTE *c = index < entries ? palette + index * entry : black;
        ToPage(job, pixelFormat == 11 ? 4 : 3, c, s);
      }
      BYTE p[3];
      if (!PatternAt(job, x0 + i, y0 + j, p)) memcpy(p, s, 3);
      Paint(job, x0 + i, y0 + j, p, s);
    }
  return 0;
}

PLAPI int WINAPI KR_DrawDataFont(KR_HANDLE h, FLOAT x, FLOAT y, DWORD parameter, const void *glyph) {
  Job *job = JobOf(h);
  if (!job || !glyph) return 1;
  const BYTE *g = static_cast<const BYTE *>(glyph);
  DWORD total;
  memcpy(&total, g + 4, 4);
  if (Called(job, "KR_DrawDataFont", std::to_string(parameter) + " " + std::to_string(total))) return 1;
  if (!job->pageOpen) return 0;
  if (g[0] == 1) {
    WORD P, C;
    memcpy(&P, g + 12, 2);
    memcpy(&C, g + 14, 2);
    if (total < 16 + 8u * P + (C + 1u) / 2) return 1;
    const bool italic = g[3] == 1;
    const BYTE bold = g[1];
    Polygon poly;
    size_t at = 0;
    auto point = [&](double *px, double *py) {
      if (at >= P) return false;
      FLOAT fx, fy;
      memcpy(&fx, g + 16 + 8 * at, 4);
      memcpy(&fy, g + 20 + 8 * at, 4);
      ++at;
      double gx = fx, gy = fy;
      if (italic) gx -= gy / 4;
      Apply(job, x + gx, y + gy, px, py);
      return true;
    };
    for (size_t i = 0; i < C; ++i) {
      const BYTE code = (g[16 + 8 * P + i / 2] >> (i % 2 ? 0 : 4)) & 15;
      double px, py;
      if (code == 1) {
        if (!point(&px, &py)) return 1;
        poly.push_back({{px, py}});
      } else if (code == 2 || code == 4) {
        if (poly.empty()) return 1;
        double c[6];
        for (int k = 0; k < (code == 4 ? 3 : 1); ++k)
          if (!point(&c[2 * k], &c[2 * k + 1])) return 1;
        if (code == 2) {
          poly.back().push_back({c[0], c[1]});
        } else {
          const auto p0 = poly.back().back();
          for (int k = 1; k <= 8; ++k) {
            const double t = k / 8.0, u = 1 - t;
            poly.back().push_back({u * u * u * p0.first + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * c[4],
                                   u * u * u * p0.second + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * c[5]});
          }
        }
      } else if (code == 6) {
        break;
      }
    }
    Scan(job, poly, true, [&](INT32 px, INT32 py) { PaintFill(job, px, py); });
    if (bold > 8) {
      const FLOAT width = job->lineWidth;
      job->lineWidth = FLOAT(bold - 8) / 4;
      for (auto &q : StrokeQuads(job, poly, true))
        Scan(job, Polygon{q}, true, [&](INT32 px, INT32 py) { PaintFill(job, px, py); });
      job->lineWidth = width;
    }
    return 0;
  }
  if (g[0] == 2) {
    WORD height, width;
    FLOAT ox, oy;
    memcpy(&ox, g + 8, 4);
    memcpy(&oy, g + 12, 4);
    memcpy(&height, g + 16, 2);
    memcpy(&width, g + 18, 2);
    const size_t row = g[20];
    if (row < size_t((width + 7) / 8) || total < 22 + row * height) return 1;
    for (WORD j = 0; j < height; ++j)
      for (WORD i = 0; i < width; ++i)
        if (g[22 + j * row + i / 8] & (0x80 >> (i % 8))) PaintFill(job, Clamp(x + ox, -kFar, kFar) + i, Clamp(y + oy, -kFar, kFar) + j);
    return 0;
  }
  return 1;
}

}  // extern "C"
