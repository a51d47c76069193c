// The engine's path and clip objects as small fakes behind the
// engine-call table (gfx_EngineCalls): paths of point records, clip
// regions of one closed figure, transforms, and counters of the calls
// handed back to the engine.
#ifndef PDRV_RENDER_TESTS_FAKE_ENGINE_H
#define PDRV_RENDER_TESTS_FAKE_ENGINE_H

#include <algorithm>
#include <map>
#include <vector>

#include "gfx_draw.h"

namespace fakeeng {

/* A path the fake engine enumerates. */
struct FakePath {
  PATHOBJ obj{};
  std::vector<std::vector<POINTFIX>> points;
  std::vector<FLONG> flags;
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
inline Engine *g_engine = nullptr;

inline FakePath *Of(PATHOBJ *p) { return reinterpret_cast<FakePath *>(p); }

inline void WINAPI EnumStart(PATHOBJ *p) { Of(p)->at = 0; }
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
inline void WINAPI Bounds(PATHOBJ *p, RECTFX *r) {
  bool first = true;
  for (auto &pts : Of(p)->points)
    for (auto &q : pts) {
      if (first) *r = RECTFX{q.x, q.y, q.x, q.y}, first = false;
      r->xLeft = std::min(r->xLeft, q.x), r->yTop = std::min(r->yTop, q.y);
      r->xRight = std::max(r->xRight, q.x), r->yBottom = std::max(r->yBottom, q.y);
    }
}
inline PATHOBJ *WINAPI ClipPath(CLIPOBJ *c) {
  auto *f = new FakePath;
  f->owned = true;
  f->Add(g_engine->clipPaths[c], PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE);
  return &f->obj;
}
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

inline POINTFIX P(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }
inline std::vector<POINTFIX> Box(LONG x0, LONG y0, LONG x1, LONG y1) { return {P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1)}; }
inline constexpr FLONG kFigure = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;

/* The table of fakes. */
inline pdrv::GfxEngineCalls Calls() {
  return pdrv::GfxEngineCalls{EnumStart, Enum, Bounds, ClipPath, DeletePath, GetXform, BitBlt, StretchRop, Erase};
}

}  // namespace fakeeng

#endif  // PDRV_RENDER_TESTS_FAKE_ENGINE_H
