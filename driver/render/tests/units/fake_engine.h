// The engine's path and clip objects as small fakes behind the
// engine-call table (gfx_EngineCalls): paths of point records, clip
// regions of one closed figure, transforms, and counters of the calls
// handed back to the engine.
#ifndef PDRV_RENDER_TESTS_FAKE_ENGINE_H
#define PDRV_RENDER_TESTS_FAKE_ENGINE_H

#include <algorithm>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "gfx_draw.h"

namespace fakeeng {

/* A path the fake engine enumerates. */
struct FakePath {
  // Must stay the first member: Of turns the address of a PATHOBJ back into its FakePath by a
  // plain cast.
  PATHOBJ obj{};
  // points and flags run in parallel, one entry for each record; Add is what keeps them and
  // cCurves in step.
  std::vector<std::vector<POINTFIX>> points;
  std::vector<FLONG> flags;
  // Index of the next record to hand out. EnumStart puts it back to 0, so a path can be walked
  // again.
  size_t at = 0;
  bool owned = false;
  FakePath &Add(std::vector<POINTFIX> pts, FLONG f) {
    points.push_back(std::move(pts)), flags.push_back(f);
    obj.cCurves = ULONG(points.size());
    return *this;
  }
};

struct Engine {
  std::map<CLIPOBJ *, std::vector<POINTFIX>> clipPaths; /* one closed figure each */
  int deleted = 0, blts = 0, stretches = 0, erased = 0;
  ULONG erasedColour = 0;
  XFORML xform{1, 0, 0, 1, 0, 0};
  ULONG xformKind = GX_IDENTITY;
};
// A test has to point this at its Engine before the clip, transform and drawing fakes run, as they
// use it without a check. The path enumeration and Bounds do not need it.
inline Engine *g_engine = nullptr;

inline FakePath *Of(PATHOBJ *p) { return reinterpret_cast<FakePath *>(p); }

inline void WINAPI EnumStart(PATHOBJ *p) { Of(p)->at = 0; }
// Returns TRUE while more records follow, so the last record comes together with FALSE and a
// caller must use it before it tests the result. With two records the calls give TRUE, FALSE, and
// then FALSE with a count of 0.
inline BOOL WINAPI Enum(PATHOBJ *p, PATHDATA *pd) {
  FakePath *f = Of(p);
  if (f->at >= f->points.size()) {
    *pd = PATHDATA{};
    return FALSE;
  }
  pd->flags = f->flags[f->at];
  pd->count = ULONG(f->points[f->at].size());
  pd->pptfx = f->points[f->at].data();
  ++f->at;
  return f->at < f->points.size();
}
// Takes the extent of all points, Bezier control points included. The first point seeds the
// rectangle; for a path without points *r is left unwritten.
inline void WINAPI Bounds(PATHOBJ *p, RECTFX *r) {
  bool first = true;
  for (auto &pts : Of(p)->points)
    for (auto &q : pts) {
      if (first) *r = RECTFX{q.x, q.y, q.x, q.y}, first = false;
      r->xLeft = std::min(r->xLeft, q.x), r->yTop = std::min(r->yTop, q.y);
      r->xRight = std::max(r->xRight, q.x), r->yBottom = std::max(r->yBottom, q.y);
    }
}
// Makes a new path on each call, which the caller must hand to DeletePath. A clip that has no
// entry gets an empty one from the map, and so a figure with no points.
inline PATHOBJ *WINAPI ClipPath(CLIPOBJ *c) {
  auto *f = new FakePath;
  f->owned = true;
  f->Add(g_engine->clipPaths[c], PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  return &f->obj;
}
// Takes just paths made by ClipPath, since it deletes them. The counter lets a test compare
// deletions with the paths it caused to be made.
inline void WINAPI DeletePath(PATHOBJ *p) {
  ++g_engine->deleted;
  delete Of(p);
}
inline ULONG WINAPI GetXform(XFORMOBJ *, XFORML *m) {
  *m = g_engine->xform;
  return g_engine->xformKind;
}
inline BOOL WINAPI BitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *, BRUSHOBJ *,
                   POINTL *, ROP4) {
  ++g_engine->blts;
  return TRUE;
}
inline BOOL WINAPI StretchRop(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *, RECTL *,
                       RECTL *, POINTL *, ULONG, BRUSHOBJ *, DWORD) {
  ++g_engine->stretches;
  return TRUE;
}
inline BOOL WINAPI Erase(SURFOBJ *, RECTL *, ULONG c) {
  ++g_engine->erased, g_engine->erasedColour = c;
  return TRUE;
}

// Pixels to 28.4 fixed point, 16 units a pixel: P(3, 5) is {48, 80}.
inline POINTFIX P(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }
inline std::vector<POINTFIX> Box(LONG x0, LONG y0, LONG x1, LONG y1) { return {P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1)}; }
// Begins, ends and closes a subpath in one record, so the four corners of a Box need no repeated
// first point.
inline constexpr FLONG kFigure = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;

/* A font: glyph outlines and bitmaps by handle, IFIMETRICS with names,
 * and a transform of `scale` device pixels per design unit. */
struct FakeFont {
  FONTOBJ obj{};
  std::map<HGLYPH, FakePath> outlines;
  std::map<HGLYPH, std::vector<BYTE>> bitmaps; /* GLYPHBITS */
  std::vector<BYTE> ifi;
  XFORMOBJ xo{};
  double scale = 1;
  // One block shared by all glyph requests: a pointer from GetGlyphs shows the new glyph after the
  // next call.
  GLYPHDATA data{};
  FakeFont(const char16_t *family, WORD unitsPerEm) {
    const size_t n = std::char_traits<char16_t>::length(family);
    // The name follows the structure in the same block, with room for its terminating zero: five
    // letters add 2 x (5 + 1) = 12 bytes. Family and face offsets both lead to it.
    ifi.assign(sizeof(IFIMETRICS) + 2 * (n + 1), 0);
    auto *m = reinterpret_cast<IFIMETRICS *>(ifi.data());
    m->cjThis = ULONG(ifi.size());
    m->dpwszFamilyName = m->dpwszFaceName = PTRDIFF(sizeof(IFIMETRICS));
    m->fwdUnitsPerEm = FWORD(unitsPerEm);
    memcpy(ifi.data() + sizeof(IFIMETRICS), family, 2 * n);
  }
};
inline FakeFont *g_font = nullptr;

// Serves one glyph at a time. FO_PATHOBJ looks in the outlines and other modes in the bitmaps; an
// unknown handle returns 0 and leaves *out unwritten.
inline ULONG WINAPI GetGlyphs(FONTOBJ *, ULONG mode, ULONG n, HGLYPH *hg, PVOID *out) {
  if (!g_font || n != 1) return 0;
  g_font->data = GLYPHDATA{};
  if (mode == FO_PATHOBJ) {
    auto it = g_font->outlines.find(hg[0]);
    if (it == g_font->outlines.end()) return 0;
    g_font->data.gdf.ppo = &it->second.obj;
  } else {
    auto it = g_font->bitmaps.find(hg[0]);
    if (it == g_font->bitmaps.end()) return 0;
    g_font->data.gdf.pgb = reinterpret_cast<GLYPHBITS *>(it->second.data());
  }
  *out = &g_font->data;
  return 1;
}
inline IFIMETRICS *WINAPI FontMetrics(FONTOBJ *) {
  return g_font ? reinterpret_cast<IFIMETRICS *>(g_font->ifi.data()) : nullptr;
}
inline XFORMOBJ *WINAPI FontXform(FONTOBJ *) { return g_font ? &g_font->xo : nullptr; }
inline BOOL WINAPI ApplyXform(XFORMOBJ *, ULONG mode, ULONG n, PVOID in, PVOID out) {
  if (!g_font || mode != XF_LTOFX) return FALSE;
  for (ULONG i = 0; i < n; ++i) {
    const POINTL p = static_cast<POINTL *>(in)[i];
    // The result is in sixteenths of a pixel, cut toward zero: 3 units at scale 0.5 are 1.5
    // pixels, stored as 24.
    static_cast<POINTFIX *>(out)[i] = POINTFIX{FIX(p.x * g_font->scale * 16), FIX(p.y * g_font->scale * 16)};
  }
  return TRUE;
}
/* Strings enumerated in one batch. */
inline void WINAPI StrStart(STROBJ *) {}
inline std::map<STROBJ *, std::vector<GLYPHPOS>> g_strings;
inline BOOL WINAPI StrEnum(STROBJ *s, ULONG *n, PGLYPHPOS *pos) {
  auto &v = g_strings[s];
  *n = ULONG(v.size());
  *pos = v.data();
  // FALSE means that no further batch follows, not that nothing was found; the count and the
  // positions are already set.
  return FALSE;
}

/* The table of fakes. */
inline pdrv::GfxEngineCalls Calls() {
  // Starts from the current table, so entries that are not replaced below keep their functions.
  // The fakes take effect only where the returned table is put to use.
  pdrv::GfxEngineCalls c = pdrv::gfx_EngineCalls();
  c.pathEnumStart = EnumStart, c.pathEnum = Enum, c.pathBounds = Bounds, c.clipPath = ClipPath;
  c.deletePath = DeletePath, c.getXform = GetXform, c.bitBlt = BitBlt, c.stretchBltRop = StretchRop;
  c.eraseSurface = Erase;
  c.strEnumStart = StrStart, c.strEnum = StrEnum, c.getGlyphs = GetGlyphs, c.fontMetrics = FontMetrics;
  c.fontXform = FontXform, c.applyXform = ApplyXform;
  return c;
}

}  // namespace fakeeng

#endif  // PDRV_RENDER_TESTS_FAKE_ENGINE_H
