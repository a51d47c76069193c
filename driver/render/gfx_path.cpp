/*
 * gfx_path.cpp - clip and path translation (gfx_draw.h): the page's clip
 * state machine with its cached clip path, the sending of a path as
 * path records (Bézier runs in pieces of 21845 segments, line runs in
 * pieces of 65535 points), the line attributes as pen state, and the
 * path core behind DrvStrokePath, DrvFillPath and DrvStrokeAndFillPath.
 */
#include <string.h>

#include <vector>

#include "gfx_draw.h"
#include "kernel32.h"
#include "job.h"
#include "pdev.h"
#include "pending_images.h"
#include "render_ctx.h"

namespace pdrv {

// Hands out the one table through which the drawing code reaches the graphics engine. The
// initialiser is positional, so its entries must keep the order of GfxEngineCalls' members. The
// reference is not const: a replaced entry takes effect for later callers.
GfxEngineCalls &gfx_EngineCalls() {
  static GfxEngineCalls calls = {PATHOBJ_vEnumStart, PATHOBJ_bEnum,    PATHOBJ_vGetBounds,
                                 CLIPOBJ_ppoGetPath, EngDeletePath,    XFORMOBJ_iGetXform,
                                 EngBitBlt,          EngStretchBltROP, EngEraseSurface,
                                 STROBJ_vEnumStart,  STROBJ_bEnum,     FONTOBJ_cGetGlyphs,
                                 FONTOBJ_pifi,       FONTOBJ_pxoGetXform, XFORMOBJ_bApplyXform};
  return calls;
}

namespace {

constexpr DWORD kDdiNoOutput = 0x200000; /* the job prints nothing */
constexpr WORD kMaxLinePoints = 65535;
// 21845 segments of three points are 65535 points, so a full piece's point count still fits a
// WORD.
constexpr WORD kMaxBezierSegments = 21845;

// Orders the edges, so {10, 0, 2, 5} becomes {2, 0, 10, 5}. Inside and the comparison with the
// stored clip rectangle rely on ordered edges.
RECTL Normalised(const RECTL &r) {
  return RECTL{r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
               r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}

// Shared edges count as inside, so a rectangle is inside itself.
bool Inside(const RECTL &inner, const RECTL &outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

/* Every record of a path, enumerated once. */
template <class F>
void EachRecord(PATHOBJ *path, F f) {
  GfxEngineCalls &e = gfx_EngineCalls();
  e.pathEnumStart(path);
  BOOL more;
  // The last record arrives together with a FALSE answer, so the record is handled before the
  // answer is tested. The zeroed PATHDATA lets an enumeration that yields nothing be told from a
  // real record.
  do {
    PATHDATA pd{};
    more = e.pathEnum(path, &pd);
    if (pd.count || pd.flags) f(pd);
  } while (more);
}

/* Sets kind 0 after an AR when a clip is set; false when AR failed. */
bool ResetClip(RenderPdev *pdev) {
  // Kind 0 means no clip, 1 the stored rectangle, 2 the cached path and 3 an unknown state. When
  // the reset fails the kind stays as it was. The cached path is not freed here.
  if (pdev->clip.kind == 0) return true;
  if (rc_InitClip(pdev->renderContext) != 0) return false;
  pdev->clip.kind = 0;
  return true;
}

// The heap is chosen by the same rule as where the copy is allocated, so both must change
// together. Clearing pointer and sizes makes a second call harmless.
void FreeCached(RenderPdev *pdev) {
  if (pdev->clip.cached) HeapFree(pdev->heap ? pdev->heap : GetProcessHeap(), 0, pdev->clip.cached);
  pdev->clip.cached = nullptr;
  pdev->clip.cachedSize = pdev->clip.cachedCount = 0;
}

}  // namespace

// Forgets what is known about the back end's clip without sending anything. Kind 3 makes the next
// gfx_ApplyClip or gfx_ApplyClipPath send a clip reset before it trusts the state again.
void gfx_ResetClipState(RenderPdev *pdev) {
  if (!pdev) return;
  pdev->clip.kind = 3;
  pdev->clip.rectangle = RECTL{};
  FreeCached(pdev);
}

// Measures the block gfx_CopyPath fills: 16 bytes a record and 8 a point, so 2 records with 5
// points in all need (4 + 5) * 8 = 72 bytes. The sums are 64-bit, and a size above 0x7FFFFFFF is
// answered as 0, which callers take as "no copy can be made". The record count is still stored
// then.
DWORD gfx_PathBytes(PATHOBJ *path, DWORD *count) {
  UINT64 records = 0, points = 0;
  if (path) EachRecord(path, [&](const PATHDATA &pd) { ++records, points += pd.count; });
  if (count) *count = DWORD(records);
  const UINT64 bytes = (2 * records + points) * 8;
  return bytes > 0x7FFFFFFF ? 0 : DWORD(bytes);
}

// Lays the path out as `count` records followed by all their points, each record pointing into the
// same block. Size and count must come from gfx_PathBytes for the same path, because this
// enumerates it a second time.
BOOL gfx_CopyPath(GfxPathRecord *destination, PATHOBJ *path, DWORD size, DWORD count) {
  if (!destination || !path) return FALSE;
  auto *points = reinterpret_cast<POINTFIX *>(destination + count);
  const auto *end = reinterpret_cast<const BYTE *>(destination) + size;
  DWORD at = 0;
  BOOL ok = TRUE;
  EachRecord(path, [&](const PATHDATA &pd) {
    // Checked before anything is written, so a path that yields more than was measured cannot run
    // past the block. The enumeration cannot be stopped from here, so later records are just
    // passed over.
    if (!ok || at == count || reinterpret_cast<const BYTE *>(points + pd.count) > end) {
      ok = FALSE;
      return;
    }
    destination[at++] = GfxPathRecord{pd.flags, pd.count, points};
    if (pd.count) memcpy(points, pd.pptfx, pd.count * sizeof(POINTFIX));
    points += pd.count;
  });
  // Fewer records than measured is a failure too, since the tail of the record array would be
  // unset.
  return ok && at == count;
}

// Both blocks must have been built with this same count and size. The records' point pointers
// differ between any two blocks, so flags and counts are compared one by one and the points behind
// them as one run of bytes.
BOOL gfx_SamePath(const GfxPathRecord *a, const GfxPathRecord *b, DWORD count, DWORD size) {
  if (!a || !b) return FALSE;
  for (DWORD i = 0; i < count; ++i)
    if (a[i].flags != b[i].flags || a[i].count != b[i].count) return FALSE;
  const DWORD pointBytes = size - count * DWORD(sizeof(GfxPathRecord));
  return memcmp(a + count, b + count, pointBytes) == 0;
}

// Accepts four points whose first edge is horizontal: (0,0) (10,0) (10,5) (0,5) passes, while the
// same corners starting downwards, (0,0) (0,5) (10,5) (10,0), do not and are drawn as a general
// path. A rectangle of no width or height passes as well.
BOOL gfx_IsClosedRectangle(const PATHDATA &r) {
  if (r.count != 4 || (r.flags & PD_BEZIERS) || !(r.flags & PD_CLOSEFIGURE) || !r.pptfx) return FALSE;
  const POINTFIX *p = r.pptfx;
  return p[1].x == p[2].x && p[0].y == p[1].y && p[2].y == p[3].y && p[3].x == p[0].x;
}

namespace {

/* One record as path operations. */
bool SendRecord(RenderContext *rc, const PATHDATA &pd, BOOL *added) {
  const POINTFIX *p = pd.pptfx;
  DWORD n = pd.count;
  if (n && !p) return false;
  if (pd.flags & PD_BEGINSUBPATH) {
    if (n == 0 || rc_MovePoint(rc, p[0]) != 0) return false;
    // The move has used up the first point; what remains belongs to the curves or lines.
    ++p, --n;
  }
  if (pd.flags & PD_BEZIERS) {
    // Each segment takes three points, the start being the current position. A record of 7 points
    // that begins a subpath leaves 6, which is two segments.
    if (n % 3 != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    for (DWORD segments = n / 3; segments;) {
      // 30000 segments go out as 21845 and then 8155.
      const WORD piece = WORD(segments > kMaxBezierSegments ? kMaxBezierSegments : segments);
      if (rc_AddBezierPath(rc, piece, p) != 0) return false;
      p += size_t(piece) * 3, segments -= piece;
      if (added) *added = TRUE;
    }
  } else {
    while (n) {
      // 70000 points go out as 65535 and then 4465. A record holding nothing but its start point
      // sends no piece and leaves `added` alone.
      const WORD piece = WORD(n > kMaxLinePoints ? kMaxLinePoints : n);
      if (rc_AddLinePath(rc, piece, p) != 0) return false;
      p += piece, n -= piece;
      if (added) *added = TRUE;
    }
  }
  if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE) && rc_ClosePath(rc) != 0) return false;
  return true;
}

}  // namespace

// Sends either the engine's path or stored records; the engine's path wins when both are given.
// Answers 1 when the whole path was accepted, otherwise 0, in which case part of it may already
// have been sent.
int gfx_SendPath(RenderContext *rc, PATHOBJ *path, const GfxPathRecord *records, DWORD count, BOOL *added) {
  if (added) *added = FALSE;
  if (!rc || (!path && !records)) return 0;
  if (rc_InitPath(rc) != 0) return 0;
  bool ok = true;
  if (path) {
    // After a failure the remaining records are still enumerated but no longer sent.
    EachRecord(path, [&](const PATHDATA &pd) { ok = ok && SendRecord(rc, pd, added); });
  } else {
    for (DWORD i = 0; ok && i < count; ++i)
      ok = SendRecord(rc, PATHDATA{records[i].flags, records[i].count, records[i].points}, added);
  }
  return ok ? 1 : 0;
}

namespace {

/* A copy of `count` path records (`size` bytes) on `heap`, its point
 * pointers moved into the new block; null without memory. */
GfxPathRecord *ClonePath(HANDLE heap, const GfxPathRecord *from, DWORD count, DWORD size) {
  // The cached clip must outlive the caller's records, hence a block of its own. A pointer to byte
  // 48 of the old block becomes one to byte 48 of the new, which requires the points to lie in the
  // same block as the records.
  auto *to = static_cast<GfxPathRecord *>(HeapAlloc(heap, 0, size));
  if (!to) return nullptr;
  memcpy(to, from, size);
  const BYTE *base = reinterpret_cast<const BYTE *>(from);
  for (DWORD i = 0; i < count; ++i)
    if (to[i].points)
      to[i].points = reinterpret_cast<POINTFIX *>(reinterpret_cast<BYTE *>(to) +
                                                  (reinterpret_cast<const BYTE *>(from[i].points) - base));
  return to;
}

/* The clip path (a copy on the PDEV heap, taken over, or the engine's
 * path when no copy could be made) made the clip unless it is the
 * cached one already. */
int ApplyPath(RenderPdev *pdev, HANDLE heap, GfxPathRecord *copy, PATHOBJ *path, DWORD count, DWORD size) {
  // Owns `copy` from here on: it either becomes the cached path or is freed at the end. The heap
  // must be the one FreeCached will pick.
  int result = 0;
  if (count == 0) {
    result = 0; /* an empty clip path */
  } else if (copy && pdev->clip.kind == 2 && pdev->clip.cachedCount == count && pdev->clip.cachedSize == size &&
             gfx_SamePath(copy, pdev->clip.cached, count, size)) {
    // Kind 2 is part of the test because ResetClip leaves the cached path in place; equal points
    // alone do not show that the path is still the clip in force.
    result = 1; /* the same path is already the clip */
  } else if (ResetClip(pdev)) {
    // The old cached path goes before its pointer is overwritten, and after the comparison that
    // read it.
    FreeCached(pdev);
    BOOL added = FALSE;
    int sent;
    if (copy) {
      pdev->clip.cached = copy, pdev->clip.cachedSize = size, pdev->clip.cachedCount = count;
      // The PDEV owns the block now; clearing the pointer keeps the final HeapFree from taking it
      // away.
      copy = nullptr;
      sent = gfx_SendPath(pdev->renderContext, nullptr, pdev->clip.cached, count, &added);
    } else {
      // Nothing is cached on this way, so the next request for the same path finds no match and
      // sends it again.
      sent = gfx_SendPath(pdev->renderContext, path, nullptr, 0, &added);
    }
    // The path has to be complete before rc_ClipPath turns it into the clip, so a partly sent path
    // is not used.
    if (sent == 1 && rc_SetDrawMode(pdev->renderContext, 2) == 0 && rc_ClipPath(pdev->renderContext) == 0) {
      pdev->clip.kind = 2;
      result = 1;
    } else {
      pdev->clip.kind = 3; /* the back end's clip is unknown now */
    }
  }
  if (copy) HeapFree(heap, 0, copy);
  return result;
}

/* DC_COMPLEX: the clip path compared with the cached one, sent when new. */
int ComplexClip(RenderPdev *pdev, CLIPOBJ *clip) {
  // The engine's path is obtained here and given back here. Having no memory for a copy is not
  // fatal: ApplyPath then sends the engine's path directly and does without the cache.
  GfxEngineCalls &e = gfx_EngineCalls();
  PATHOBJ *path = e.clipPath(clip);
  if (!path) return 0;
  DWORD count = 0;
  const DWORD size = gfx_PathBytes(path, &count);
  HANDLE heap = pdev->heap ? pdev->heap : GetProcessHeap();
  auto *copy = count && size ? static_cast<GfxPathRecord *>(HeapAlloc(heap, 0, size)) : nullptr;
  if (copy && !gfx_CopyPath(copy, path, size, count)) {
    HeapFree(heap, 0, copy);
    copy = nullptr;
  }
  const int result = ApplyPath(pdev, heap, copy, path, count, size);
  // Comes after ApplyPath, which may still enumerate the path.
  e.deletePath(path);
  return result;
}

}  // namespace

// Brings the back end's clip in line with `clip`, sending as little as the remembered state
// allows; 1 on success, 0 on failure. `bounds` is optional and tells what is about to be drawn.
int gfx_ApplyClip(RenderPdev *pdev, CLIPOBJ *clip, const RECTL *bounds) {
  if (!pdev || !pdev->renderContext) return 0;
  GfxClipState &s = pdev->clip;
  // An unknown clip is reset first, so the comparisons below start from a known state.
  if (s.kind == 3) {
    if (rc_InitClip(pdev->renderContext) != 0) return 0;
    s.kind = 0;
  }
  if (!clip || clip->iDComplexity == DC_TRIVIAL) return ResetClip(pdev) ? 1 : 0;
  if (clip->iDComplexity == DC_RECT) {
    const RECTL r = Normalised(clip->rclBounds);
    // A clip that cannot cut the drawing is dropped: bounds {10, 10, 50, 50} under a clip {0, 0,
    // 100, 100} need none.
    if (bounds && Inside(Normalised(*bounds), r)) return ResetClip(pdev) ? 1 : 0;
    if (s.kind == 1 && memcmp(&s.rectangle, &r, sizeof r) == 0) return 1;
    // A rectangle within the present one is set directly: {10, 10, 20, 20} after {0, 0, 100, 100}.
    // One reaching outside, such as {50, 50, 150, 150}, or one following a path clip needs the old
    // clip gone first, so the result stays right even where a new clip is intersected with the
    // old.
    if (s.kind == 2 || (s.kind == 1 && !Inside(r, s.rectangle))) {
      if (!ResetClip(pdev)) return 0;
    }
    const INT32 q[4] = {r.left, r.top, r.right, r.bottom};
    if (rc_SetRectangleClip(pdev->renderContext, q) != 0) {
      // The request may have taken effect in part, so the remembered rectangle no longer counts.
      s.kind = 3;
      return 0;
    }
    s.kind = 1;
    s.rectangle = r;
    return 1;
  }
  if (clip->iDComplexity == DC_COMPLEX) return ComplexClip(pdev, clip);
  return 0;
}

int gfx_SetClipFromClipObj(RenderPdev *pdev, CLIPOBJ *clip, const RECTL *bounds) {
  return gfx_ApplyClip(pdev, clip, bounds);
}

// The counterpart of ComplexClip for a path kept as records, such as a queued image's. The caller
// keeps its block; a clone goes to ApplyPath, and without memory for it the clip fails, as there
// is no engine path to fall back on.
int gfx_ApplyClipPath(RenderPdev *pdev, const GfxPathRecord *records, DWORD count, DWORD size) {
  if (!pdev || !pdev->renderContext || !records || !count || size < count * sizeof(GfxPathRecord)) return 0;
  GfxClipState &s = pdev->clip;
  if (s.kind == 3) {
    if (rc_InitClip(pdev->renderContext) != 0) return 0;
    s.kind = 0;
  }
  HANDLE heap = pdev->heap ? pdev->heap : GetProcessHeap();
  GfxPathRecord *copy = ClonePath(heap, records, count, size);
  return copy ? ApplyPath(pdev, heap, copy, nullptr, count, size) : 0;
}

namespace {

/* The style array as dashes (geometric floats or cosmetic integers
 * scaled), the last moved to the front with LA_STARTGAP. */
int SetStyle(RenderPdev *pdev, const LINEATTRS *la, bool geometric) {
  RenderContext *rc = pdev->renderContext;
  std::vector<FLOAT> dashes;
  // The style state is a union: a float for geometric lines, an integer for cosmetic ones.
  FLOAT offset = geometric ? la->elStyleState.e : FLOAT(la->elStyleState.l);
  if (!geometric && (la->fl & LA_ALTERNATE)) {
    dashes = {1, 1};
  } else if (la->cstyle && la->pstyle) {
    // Integer division: an item value of 600 gives a scale of 24. Geometric dashes are taken
    // unscaled.
    const INT32 scale = pdev_GetItem(pdev, 21) / 25;
    // The dash count is sent as a BYTE, hence the limit of 255.
    const ULONG n = la->cstyle > 255 ? 255 : la->cstyle;
    for (ULONG i = 0; i < n; ++i)
      dashes.push_back(geometric ? la->pstyle[i].e : FLOAT(INT64(la->pstyle[i].l) * scale));
    // The array sent begins with a dash, but here the style begins with a gap. {3, 5} becomes {5,
    // 3} with the offset raised by 5, so the line starts in the gap of 3 and goes on with the dash
    // of 5.
    if (la->fl & LA_STARTGAP) {
      const FLOAT last = dashes.back();
      dashes.pop_back();
      dashes.insert(dashes.begin(), last);
      offset += last;
    }
  } else {
    return rc_SetLineType(rc, 1, 0, 0, nullptr) == 0 ? 1 : 0;
  }
  return rc_SetLineType(rc, 6, offset, BYTE(dashes.size()), dashes.data()) == 0 ? 1 : 0;
}

}  // namespace

// Geometric lines get join, cap, miter limit and a float width; cosmetic ones get an integer width
// and leave join, cap and miter limit as they were. Both end in SetStyle, which also puts back a
// solid line when there is no style.
int gfx_SetLineAttributes(RenderPdev *pdev, const LINEATTRS *la) {
  if (!pdev || !la || !pdev->renderContext) return 0;
  RenderContext *rc = pdev->renderContext;
  if (la->fl & LA_GEOMETRIC) {
    const BYTE join = la->iJoin == JOIN_ROUND ? 2 : la->iJoin == JOIN_BEVEL ? 3 : 1;
    const BYTE cap = la->iEndCap == ENDCAP_ROUND ? 2 : la->iEndCap == ENDCAP_SQUARE ? 3 : 1;
    if (rc_SetLineJoin(rc, join) != 0 || rc_SetLineCap(rc, cap) != 0) return 0;
    // Limits below 1 are raised to 1.
    if (rc_SetMiterLimit(rc, la->eMiterLimit < 1.0f ? 1.0f : la->eMiterLimit) != 0) return 0;
    if (rc_SetLineWidth(rc, la->elWidth.e) != 0) return 0;
    return SetStyle(pdev, la, true);
  }
  if (rc_SetLineWidth(rc, FLOAT(la->elWidth.l)) != 0) return 0;
  return SetStyle(pdev, la, false);
}

// Tells whether a stroke may be drawn as a whole shape. A geometric line needs an identity
// transform for that, because the shape calls in gfx_PathCore do not apply the line's world
// transform; a missing transform counts as not identity.
BOOL gfx_IsSolidSimpleLine(const LINEATTRS *la, XFORMOBJ *xform) {
  if (!la) return FALSE;
  if (la->cstyle && la->pstyle) return FALSE;
  if (!(la->fl & LA_GEOMETRIC)) return !(la->fl & LA_ALTERNATE);
  XFORML m{};
  return xform && gfx_EngineCalls().getXform(xform, &m) == GX_IDENTITY;
}

namespace {

enum Shape { kEllipse = 1, kRectangle = 2, kGeneral = 3 };

/* The first record and whether it is the path's only one. */
bool SingleRecord(PATHOBJ *path, PATHDATA *first, std::vector<POINTFIX> *points) {
  // The points are copied because the enumeration goes on after the first record. `first` then
  // points into the vector, which must stay alive and unchanged as long as `first` is used.
  DWORD n = 0;
  EachRecord(path, [&](const PATHDATA &pd) {
    if (n++ == 0) {
      *first = pd;
      points->assign(pd.pptfx, pd.pptfx + pd.count);
      first->pptfx = points->data();
    }
  });
  return n == 1;
}

/* 2x3 a then b. */
void Compose(const FLOAT a[6], const FLOAT b[6], FLOAT out[6]) {
  // Row vector order: `a` applies first, then `b`. A shift by 10 followed by a scale of 2 gives
  // out[4] = 10 * 2 = 20. `out` must be a separate array, as it is written while the inputs are
  // still read.
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
  out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
}

}  // namespace

// Shared by the three entry points. Answers 1 when drawn or when there is nothing to draw, 0 when
// a drawing step failed, and -1 when the job, the queued images or the page were not ready.
// `operation` selects the pen and brush set up and is also sent as the draw mode.
int gfx_PathCore(SURFOBJ *surface, PATHOBJ *path, CLIPOBJ *clip, XFORMOBJ *xform, BRUSHOBJ *strokeBrush,
                 LINEATTRS *la, BRUSHOBJ *fillBrush, POINTL *brushOrigin, MIX mix, FLONG fillOptions, int operation) {
  RenderPdev *pdev = pdev_OfSurface(surface);
  if (!pdev_IsValid(pdev) || (pdev->ddiFlags & kDdiJobFailed)) return -1;
  // Images queued earlier have to reach the page before this path, or they would end up on top of
  // it.
  if (gfx_FlushPendingImages(pdev, 0) != 0) return -1;
  if (pdev->ddiFlags & kDdiNoOutput) return 1;
  if (doc_EnsurePage(pdev) != 0 || !pdev->renderContext) return -1;
  RenderContext *rc = pdev->renderContext;
  const bool strokes = operation != kPathFill, fills = operation != kPathStroke;

  /* Clip from the path's bounds. */
  RECTFX fx{};
  gfx_EngineCalls().pathBounds(path, &fx);
  // From 1/16 units outwards to whole ones: a left edge of 35 becomes 2, a right edge of 35
  // becomes 51 >> 4 = 3.
  const RECTL bounds{fx.xLeft >> 4, fx.yTop >> 4, (fx.xRight + 16) >> 4, (fx.yBottom + 16) >> 4};
  PATHDATA first{};
  std::vector<POINTFIX> firstPoints;
  const bool single = SingleRecord(path, &first, &firstPoints);
  const bool closedRect = single && gfx_IsClosedRectangle(first);
  const bool rectClipMatters = clip && clip->iDComplexity == DC_RECT &&
                               !Inside(bounds, Normalised(clip->rclBounds)) && closedRect;
  // A filled rectangle cut by a rectangular clip needs no clip at all: the clip is reset and the
  // rectangle itself is trimmed. A stroke cannot be handled so, since trimming would draw edges
  // along the clip.
  const bool cutToClip = operation == kPathFill && rectClipMatters;
  if (!doc_OverlayOnTop(pdev)) {
    /* A rectangle fill the clip rectangle cuts is cut below instead. */
    if (cutToClip ? !ResetClip(pdev) : gfx_ApplyClip(pdev, clip, &bounds) != 1) return 0;
  }

  /* Classify. */
  Shape shape = kGeneral;
  if (!strokes) {
    if (path->fl & PO_ELLIPSE) shape = kEllipse;
    else if (closedRect) shape = kRectangle;
  } else {
    const bool solid = la && gfx_IsSolidSimpleLine(la, xform);
    const bool cosmetic = la && !(la->fl & LA_GEOMETRIC);
    if ((path->fl & PO_ELLIPSE) && solid && cosmetic) shape = kEllipse;
    else if (closedRect && solid) shape = kRectangle;
  }

  /* Pen and fill state. */
  LINEATTRS round{};
  LINEATTRS *pen = la;
  // Opposite corners 1 and 3 coincide, so the rectangle is a single point. It gets round joins
  // through a local copy, leaving the caller's attributes untouched. `la` is set here, because a
  // stroke is classed as a rectangle only when it is.
  if (strokes && shape == kRectangle && first.pptfx[1].x == first.pptfx[3].x && first.pptfx[1].y == first.pptfx[3].y) {
    round = *la;
    round.iJoin = JOIN_ROUND;
    pen = &round;
  }
  const DWORD rop = gfx_MixToRop(mix);
  if (strokes) {
    if (!pen || gfx_SetLineAttributes(pdev, pen) != 1) return 0;
    if (gfx_ApplyBrush(pdev, 1, brushOrigin, strokeBrush, &rop) != 1) return 0;
  }
  if (fills) {
    if (gfx_ApplyBrush(pdev, 2, brushOrigin, fillBrush, &rop) != 1) return 0;
    const BYTE mode = fillOptions == FP_ALTERNATEMODE ? 1 : fillOptions == FP_WINDINGMODE ? 2 : 0;
    if (mode == 0 || rc_SetFillMode(rc, mode) != 0) return 0;
  }
  if (rc_SetDrawMode(rc, BYTE(operation)) != 0) return 0;

  if (shape == kEllipse) {
    // Half the width and height, in whole units. Edges at 16 and 48 give w = 32 / 16 / 2 = 1 and a
    // centre at 1 + 1 = 2. An ellipse without width or height falls through to a rectangle.
    const FLOAT w = FLOAT(fx.xRight - fx.xLeft) * 0.0625f / 2, h = FLOAT(fx.yBottom - fx.yTop) * 0.0625f / 2;
    if (w > 0 && h > 0) {
      const FLOAT v[6] = {FLOAT(fx.xLeft) * 0.0625f + w, FLOAT(fx.yTop) * 0.0625f + h, w, h, 0, 360.0f};
      return rc_DrawEllipseArc(rc, v) == 0 ? 1 : 0;
    }
    return rc_DrawRectangleFixed(rc, fx) == 0 ? 1 : 0;
  }
  if (shape == kRectangle) {
    // Points 0 and 2 are opposite corners in either direction, so they are sorted into left, top,
    // right and bottom.
    const POINTFIX a = first.pptfx[0], c = first.pptfx[2];
    RECTFX r{a.x < c.x ? a.x : c.x, a.y < c.y ? a.y : c.y, a.x < c.x ? c.x : a.x, a.y < c.y ? c.y : a.y};
    // A side of no length is widened by 1/16 unit so that the rectangle is not empty.
    if (r.xLeft == r.xRight) ++r.xRight;
    if (r.yTop == r.yBottom) ++r.yBottom;
    if (cutToClip) {
      const RECTL k = Normalised(clip->rclBounds);
      // The clip's whole units are brought to 1/16 units: a rectangle from 0 to 160 under a clip
      // from 2 to 5 is cut to 32 to 80.
      r.xLeft = r.xLeft > k.left * 16 ? r.xLeft : k.left * 16;
      r.yTop = r.yTop > k.top * 16 ? r.yTop : k.top * 16;
      r.xRight = r.xRight < k.right * 16 ? r.xRight : k.right * 16;
      r.yBottom = r.yBottom < k.bottom * 16 ? r.yBottom : k.bottom * 16;
      if (r.xLeft >= r.xRight || r.yTop >= r.yBottom) return 1; /* cut away */
    }
    return rc_DrawRectangleFixed(rc, r) == 0 ? 1 : 0;
  }

  /* A general path; geometric lines under the line's world transform. */
  FLOAT previous[6];
  bool transformed = false;
  if (strokes && la && (la->fl & LA_GEOMETRIC) && xform) {
    XFORML m{};
    const ULONG kind = gfx_EngineCalls().getXform(xform, &m);
    if (kind != GX_IDENTITY) {
      rc_GetAxis(rc, previous);
      // For GX_SCALE just the two diagonal factors are used; the other entries are taken as 0.
      const FLOAT world[6] = {m.eM11, kind == GX_SCALE ? 0 : m.eM12, kind == GX_SCALE ? 0 : m.eM21, m.eM22,
                              kind == GX_SCALE ? 0 : m.eDx, kind == GX_SCALE ? 0 : m.eDy};
      FLOAT combined[6];
      // The line's world transform applies first, then the axis already in force.
      Compose(world, previous, combined);
      if (job_SetTransform(pdev, combined) != 0) return 0;
      transformed = true;
    }
  }
  BOOL added = FALSE;
  int result = gfx_SendPath(rc, path, nullptr, 0, &added);
  if (result == 1) {
    const int drawn = rc_DrawPath(rc);
    /* A fill succeeds whatever the draw answered: a failure would make
     * the engine draw the fill again. */
    if (drawn != 0 && strokes && !fills) result = 0;
  }
  // Runs after a failed send as well, so the line's transform does not stay in force for later
  // drawing.
  if (transformed && job_SetTransform(pdev, previous) != 0) result = 0;
  return result;
}

namespace {
// Hands its argument back, so a caller can set the last error and test in one condition.
bool Missing(bool missing) {
  if (missing) SetLastError(ERROR_INVALID_PARAMETER);
  return missing;
}
}  // namespace

// A geometric line without a transform is refused before any work is done. Both 0 and -1 from
// gfx_PathCore become FALSE.
BOOL gfx_StrokePath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *b, POINTL *o, LINEATTRS *la, MIX mix) {
  if (Missing(!s || !p || !la || ((la->fl & LA_GEOMETRIC) && !x))) return FALSE;
  return gfx_PathCore(s, p, c, x, b, la, nullptr, o, mix, 0, kPathStroke) == 1;
}

BOOL gfx_FillPath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, BRUSHOBJ *b, POINTL *o, MIX mix, FLONG options) {
  if (Missing(!s || !p)) return FALSE;
  return gfx_PathCore(s, p, c, nullptr, nullptr, nullptr, b, o, mix, options, kPathFill) == 1;
}

BOOL gfx_StrokeAndFillPath(SURFOBJ *s, PATHOBJ *p, CLIPOBJ *c, XFORMOBJ *x, BRUSHOBJ *stroke, LINEATTRS *la,
                           BRUSHOBJ *fill, POINTL *o, MIX mix, FLONG options) {
  if (Missing(!s || !p || !la || ((la->fl & LA_GEOMETRIC) && !x))) return FALSE;
  return gfx_PathCore(s, p, c, x, stroke, la, fill, o, mix, options, kPathStrokeAndFill) == 1;
}

}  // namespace pdrv
