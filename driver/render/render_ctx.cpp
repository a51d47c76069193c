/*
 * render_ctx.cpp - the render context and its graphics-state cache
 * (render_ctx.h).
 *
 * Every cached setter has the same shape: with the cache enabled and the
 * value equal to the cached one nothing is recorded; otherwise the
 * record is sent and, when it succeeded, the cache takes the value.
 * Colours arrive as bytes and are cached packed (gray g as g x 0x010101,
 * RGB as r << 16 | g << 8 | b).
 */
#include "render_ctx.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "kernel32.h"
#include "pdev.h"
#include "recorder.h"
#include "util.h"

namespace pdrv {

namespace {

/* The values of a page reset that no setting matches. */
void ResetPage(GraphicsStateCache *c, bool resolutions) {
  memset(c->transform, 0, sizeof c->transform);
  c->lineWidth = 0;
  c->lineCap = c->lineJoin = -1;
  c->miterLimit = -1.0f;
  c->strokeAdjust = -1;
  c->fillMode = c->drawMode = 0;
  c->ropKind = 0; /* the operand is kept */
  c->solidTarget = c->solidKind = 0;
  c->solidValue = -1;
  c->lineType = 255;
  if (c->patternBytes) GlobalFree(c->patternBytes);
  c->patternBytes = nullptr;
  c->backgroundMode = c->backgroundKind = c->backgroundFlag = 0;
  c->backgroundColour = 0;
  c->graphicsMode[0] = c->graphicsMode[1] = -1;
  if (resolutions) c->resolutionTarget1 = c->resolutionOther = 0;
}

/* The cached raster pattern dropped (solid colour, hatch, mask set). */
void DropPattern(GraphicsStateCache *c) {
  if (c->patternBytes) GlobalFree(c->patternBytes);
  c->patternBytes = nullptr;
  c->patternCount = 0;
}

void SolidUnknown(GraphicsStateCache *c) {
  c->solidTarget = c->solidKind = 0;
  c->solidValue = -1;
}

/* A colour's bytes packed; -1 for a kind neither 3 nor 4. */
INT64 Pack(BYTE kind, const BYTE *b) {
  if (!b) return -1;
  if (kind == 3) return INT64(b[0]) * 0x010101;
  if (kind == 4) return (INT64(b[0]) << 16) | (INT64(b[1]) << 8) | b[2];
  return -1;
}

/* True when the cache is enabled and `same()` finds the value in it. */
template <class F>
bool Cached(const RenderContext *rc, F same) {
  return rc->cache && rc->cache->enabled && same();
}

OutputChannel *Ch(const RenderContext *rc) { return rc ? rc->channel : nullptr; }

FLOAT Fix(INT32 v) { return FLOAT(v) * 0.0625f; }

}  // namespace

bool rc_FitsInt16(FLOAT v) { return v >= -32768.0f && v <= 32767.0f && FLOAT(INT32(v)) == v; }
bool rc_FitsInt8(FLOAT v) { return v >= -128.0f && v <= 127.0f && FLOAT(INT32(v)) == v; }
bool rc_FixedFitsInt16(INT32 fix) {
  if (fix & 0xF) return false;
  const INT32 v = fix >> 4;
  return v >= -32768 && v <= 32767;
}

/* ---- life ---- */

RenderContext *rc_Create(RenderPdev *pdev, DWORD value) {
  if (!pdev || value == 0) return nullptr;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return nullptr;
  auto *rc = static_cast<RenderContext *>(GlobalAlloc(GPTR, sizeof(RenderContext)));
  if (!rc) return nullptr;
  rc->cache = static_cast<GraphicsStateCache *>(GlobalAlloc(GPTR, sizeof(GraphicsStateCache)));
  if (rc->cache) rc->cache->enabled = 1;
  rc->pageResetMode = 1;
  rc->channel = pdev->channel;
  rc->windowsClass = version.dwMajorVersion <= 4 ? 1 : (version.dwMajorVersion == 5 && version.dwMinorVersion == 0) ? 2 : 3;
  return rc;
}

int rc_Destroy(RenderContext *rc) {
  if (!rc) return 0;
  if (rc->cache) {
    DropPattern(rc->cache);
    GlobalFree(rc->cache);
  }
  GlobalFree(rc);
  return 0;
}

void rc_SetModes(RenderContext *rc, DWORD firstMode, DWORD pageResetMode) {
  if (!rc) return;
  rc->firstMode = firstMode;
  rc->pageResetMode = pageResetMode;
}

int rc_ResetState(RenderContext *rc) {
  if (rc && rc->cache) rc->cache->resolutionTarget1 = rc->cache->resolutionOther = 0;
  return 0;
}

int rc_ResetPageState(RenderContext *rc) {
  if (rc && rc->cache) ResetPage(rc->cache, rc->pageResetMode == 1);
  return 0;
}

DWORD rc_SetCacheEnabled(RenderContext *rc, DWORD enabled) {
  if (!rc || !rc->cache) return 0;
  const DWORD previous = rc->cache->enabled;
  rc->cache->enabled = enabled;
  return previous;
}

/* ---- cached setters ---- */

int rc_SetAxis(RenderContext *rc, const FLOAT m[6]) {
  if (!rc || !m) return -1;
  if (Cached(rc, [&] { return memcmp(rc->cache->transform, m, sizeof rc->cache->transform) == 0; })) return 0;
  if (dl_SetAxis(Ch(rc), m) != 0) return -1;
  if (rc->cache) memcpy(rc->cache->transform, m, sizeof rc->cache->transform);
  return 0;
}

int rc_CacheAxis(RenderContext *rc, const FLOAT m[6]) {
  if (!rc || !m) return -1;
  if (rc->cache) memcpy(rc->cache->transform, m, sizeof rc->cache->transform);
  return 0;
}

int rc_SetLineWidth(RenderContext *rc, FLOAT width) {
  if (!rc) return -1;
  if (Cached(rc, [&] { return rc->cache->lineWidth == width; })) return 0;
  const int r = rc_FitsInt16(width) ? dl_SetLineWidth(Ch(rc), SHORT(width)) : dl_SetLineWidthF(Ch(rc), width);
  if (r != 0) return -1;
  if (rc->cache) rc->cache->lineWidth = width;
  return 0;
}

int rc_SetMiterLimit(RenderContext *rc, FLOAT limit) {
  if (!rc) return -1;
  if (Cached(rc, [&] { return rc->cache->miterLimit == limit; })) return 0;
  const int r = rc_FitsInt8(limit) ? dl_SetMiterLimit(Ch(rc), (signed char)INT32(limit)) : dl_SetMiterLimitF(Ch(rc), limit);
  if (r != 0) return -1;
  if (rc->cache) rc->cache->miterLimit = limit;
  return 0;
}

namespace {
/* A byte setter cached as a 32-bit value. */
template <class F>
int Byte32(RenderContext *rc, INT32 GraphicsStateCache::*field, BYTE v, F record) {
  if (!rc) return -1;
  if (Cached(rc, [&] { return rc->cache->*field == INT32(v); })) return 0;
  if (record(Ch(rc), v) != 0) return -1;
  if (rc->cache) rc->cache->*field = v;
  return 0;
}
template <class F>
int Byte16(RenderContext *rc, WORD GraphicsStateCache::*field, BYTE v, F record) {
  if (!rc) return -1;
  if (Cached(rc, [&] { return rc->cache->*field == WORD(v); })) return 0;
  if (record(Ch(rc), v) != 0) return -1;
  if (rc->cache) rc->cache->*field = v;
  return 0;
}
}  // namespace

int rc_SetLineCap(RenderContext *rc, BYTE cap) { return Byte32(rc, &GraphicsStateCache::lineCap, cap, dl_SetLineCap); }
int rc_SetLineJoin(RenderContext *rc, BYTE join) {
  return Byte32(rc, &GraphicsStateCache::lineJoin, join, dl_SetLineJoin);
}
int rc_AdjustStroke(RenderContext *rc, BYTE mode) {
  return Byte32(rc, &GraphicsStateCache::strokeAdjust, mode, dl_AdjustStroke);
}
int rc_SetFillMode(RenderContext *rc, BYTE mode) {
  return Byte16(rc, &GraphicsStateCache::fillMode, mode, dl_SetFillMode);
}
int rc_SetDrawMode(RenderContext *rc, BYTE mode) {
  return Byte16(rc, &GraphicsStateCache::drawMode, mode, dl_SetDrawMode);
}

int rc_SetRopMode(RenderContext *rc, BYTE kind, INT32 operation) {
  if (!rc) return -1;
  if (Cached(rc, [&] { return rc->cache->ropKind == kind && rc->cache->ropOperand == operation; })) return 0;
  if (dl_SetRopMode(Ch(rc), kind, operation) != 0) return -1;
  if (rc->cache) {
    rc->cache->ropKind = kind;
    rc->cache->ropOperand = operation;
  }
  return 0;
}

int rc_SetLineType(RenderContext *rc, BYTE type, FLOAT offset, BYTE count, const FLOAT *dashes) {
  if (!rc) return -1;
  if (type != 6) {
    if (Cached(rc, [&] { return rc->cache->lineType == type; })) return 0;
    const int r = dl_SetLineTypeF(Ch(rc), type, offset, 0, nullptr);
    /* The type is cached even when its record failed. */
    if (rc->cache) rc->cache->lineType = type;
    return r == 0 ? 0 : -1;
  }
  if (count && !dashes) return -1;
  if (rc->cache) rc->cache->lineType = 255; /* a dashed type is never trusted */
  bool whole = rc_FitsInt16(offset);
  for (BYTE i = 0; i < count && whole; ++i) whole = rc_FitsInt16(dashes[i]);
  if (!whole) return dl_SetLineTypeF(Ch(rc), type, offset, count, dashes) == 0 ? 0 : -1;
  std::vector<SHORT> ints(count);
  for (BYTE i = 0; i < count; ++i) ints[i] = SHORT(dashes[i]);
  return dl_SetLineType(Ch(rc), type, SHORT(offset), count, ints.data()) == 0 ? 0 : -1;
}

int rc_SetLineTypeInt(RenderContext *rc, BYTE type, INT32 offset, BYTE count, const INT32 *dashes) {
  if (type != 6) return rc_SetLineType(rc, type, 0, 0, nullptr);
  if (count && !dashes) return -1;
  std::vector<FLOAT> f(count);
  for (BYTE i = 0; i < count; ++i) f[i] = FLOAT(dashes[i]);
  return rc_SetLineType(rc, type, FLOAT(offset), count, f.data());
}

int rc_SetSolidColor(RenderContext *rc, BYTE target, BYTE kind, const BYTE *colour) {
  if (!rc) return -1;
  const INT64 packed = Pack(kind, colour);
  if (packed < 0) return -1;
  if (Cached(rc, [&] { return rc->cache->solidTarget == target && rc->cache->solidKind == kind &&
                     rc->cache->solidValue == INT32(packed); }))
    return 0;
  if (dl_SetSolidColor(Ch(rc), target, kind, DWORD(packed)) != 0) return -1;
  if (rc->cache) {
    rc->cache->solidTarget = target;
    rc->cache->solidKind = kind;
    rc->cache->solidValue = INT32(packed);
    DropPattern(rc->cache);
  }
  return 0;
}

int rc_SetBackground(RenderContext *rc, BYTE mode, BYTE kind, BYTE transparentFlag, const BYTE *colour) {
  if (!rc) return -1;
  const INT64 packed = Pack(kind, colour);
  if (packed < 0) return -1;
  GraphicsStateCache *c = rc->cache;
  if (Cached(rc, [&] { return c->backgroundMode == mode && c->backgroundKind == kind && c->backgroundFlag == transparentFlag &&
                     c->backgroundColour == DWORD(packed); }))
    return 0;
  if (dl_SetBackground(Ch(rc), mode, kind, transparentFlag, DWORD(packed)) != 0) return -1;
  if (c) {
    c->backgroundMode = mode;
    c->backgroundKind = kind;
    c->backgroundFlag = transparentFlag;
    c->backgroundColour = DWORD(packed);
  }
  return 0;
}

int rc_SetRasterPattern(RenderContext *rc, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE bitsPerComponent,
                        WORD width, WORD height, BYTE parameter, DWORD byteCount, const BYTE *bytes) {
  if (!rc || (byteCount && !bytes)) return -1;
  GraphicsStateCache *c = rc->cache;
  if (Cached(rc, [&] { return c->patternBytes && c->patternX == x && c->patternY == y && c->patternTarget == target &&
                     c->patternKind == kind && c->patternBits == bitsPerComponent && c->patternWidth == width &&
                     c->patternHeight == height && c->patternParameter == parameter && c->patternCount == byteCount &&
                     memcmp(c->patternBytes, bytes, byteCount) == 0; }))
    return 0;
  if (dl_SetRasterPattern(Ch(rc), x, y, target, kind, bitsPerComponent, width, height, parameter, byteCount, bytes) != 0)
    return -1;
  if (c) {
    DropPattern(c);
    c->patternBytes = static_cast<BYTE *>(GlobalAlloc(GMEM_FIXED, byteCount ? byteCount : 1));
    if (c->patternBytes) {
      memcpy(c->patternBytes, bytes, byteCount);
      c->patternX = x, c->patternY = y, c->patternTarget = target, c->patternKind = kind;
      c->patternBits = bitsPerComponent, c->patternWidth = width, c->patternHeight = height;
      c->patternParameter = parameter, c->patternCount = byteCount;
    }
    SolidUnknown(c);
  }
  return 0;
}

int rc_SetPatternResolution(RenderContext *rc, BYTE target, WORD resolution) {
  if (!rc) return -1;
  WORD *slot = rc->cache ? (target == 1 ? &rc->cache->resolutionTarget1 : &rc->cache->resolutionOther) : nullptr;
  if (Cached(rc, [&] { return slot && *slot == resolution; })) return 0;
  if (dl_SetPatternResolution(Ch(rc), target, resolution) != 0) return -1;
  if (slot) *slot = resolution;
  return 0;
}

int rc_SetGraphicsMode(RenderContext *rc, INT32 first, INT32 second) {
  if (!rc) return -1;
  if (Cached(rc, [&] { return rc->cache->graphicsMode[0] == first && rc->cache->graphicsMode[1] == second; })) return 0;
  if (dl_SetGraphicsMode(Ch(rc), DWORD(first), DWORD(second)) != 0) return -1;
  if (rc->cache) rc->cache->graphicsMode[0] = first, rc->cache->graphicsMode[1] = second;
  return 0;
}

/* ---- uncached ---- */

namespace {
bool Fits16(INT32 v) { return v >= -32768 && v <= 32767; }
void Invalidate(RenderContext *rc) {
  if (!rc->cache) return;
  SolidUnknown(rc->cache);
  DropPattern(rc->cache);
}
}  // namespace

int rc_SetHatchPattern(RenderContext *rc, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE hatch, const BYTE *colour) {
  if (!rc) return -1;
  const INT64 packed = Pack(kind, colour);
  if (packed < 0) return -1;
  const int r = Fits16(x) && Fits16(y) ? dl_SetHatchPattern(Ch(rc), x, y, target, kind, hatch, DWORD(packed))
                                       : dl_SetHatchPatternF(Ch(rc), FLOAT(x), FLOAT(y), target, kind, hatch,
                                                             DWORD(packed));
  Invalidate(rc);
  return r == 0 ? 0 : -1;
}

int rc_SetMaskPattern(RenderContext *rc, INT32 x, INT32 y, BYTE target, BYTE kind, const BYTE *colour, WORD width,
                      WORD height, const BYTE *bits) {
  if (!rc) return -1;
  const INT64 packed = Pack(kind, colour);
  if (packed < 0) return -1;
  const int r = Fits16(x) && Fits16(y)
                    ? dl_SetMaskPattern(Ch(rc), x, y, target, kind, DWORD(packed), width, height, bits)
                    : dl_SetMaskPatternF(Ch(rc), FLOAT(x), FLOAT(y), target, kind, DWORD(packed), width, height, bits);
  Invalidate(rc);
  return r == 0 ? 0 : -1;
}

int rc_SetDitherPattern(RenderContext *rc, BYTE target, DWORD rgb) {
  static constexpr BYTE kRows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};
  const BYTE colour[3] = {BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb)};
  if (rc_SetBackground(rc, target, 4, 2, colour) != 0) return -1;
  return rc_SetMaskPattern(rc, 0, 0, target, 4, colour, 8, 8, kRows);
}

int rc_SetRectangleClip(RenderContext *rc, const INT32 q[4]) {
  if (!rc || !q) return -1;
  if (Fits16(q[0]) && Fits16(q[1]) && Fits16(q[2]) && Fits16(q[3])) return dl_SetRectangleClip(Ch(rc), q);
  const FLOAT f[4] = {FLOAT(q[0]), FLOAT(q[1]), FLOAT(q[2]), FLOAT(q[3])};
  return dl_SetRectangleClipF(Ch(rc), f);
}

int rc_InitClip(RenderContext *rc) { return rc ? dl_InitClip(Ch(rc)) : -1; }
int rc_ClipPath(RenderContext *rc) { return rc ? dl_ClipPath(Ch(rc)) : -1; }
int rc_InitPath(RenderContext *rc) { return rc ? dl_InitPath(Ch(rc)) : -1; }
int rc_ClosePath(RenderContext *rc) { return rc ? dl_ClosePath(Ch(rc)) : -1; }
int rc_DrawPath(RenderContext *rc) { return rc ? dl_DrawPath(Ch(rc)) : -1; }

int rc_MovePoint(RenderContext *rc, POINTFIX p) {
  if (!rc) return -1;
  if (rc_FixedFitsInt16(p.x) && rc_FixedFitsInt16(p.y)) return dl_MovePoint(Ch(rc), p.x >> 4, p.y >> 4);
  return dl_MovePointF(Ch(rc), Fix(p.x), Fix(p.y));
}

int rc_AddLinePath(RenderContext *rc, WORD count, const POINTFIX *points) {
  if (!rc || (count && !points)) return -1;
  bool whole = true;
  for (WORD i = 0; i < count && whole; ++i) whole = rc_FixedFitsInt16(points[i].x) && rc_FixedFitsInt16(points[i].y);
  if (whole) {
    std::vector<INT32> v(size_t(count) * 2);
    for (WORD i = 0; i < count; ++i) v[2 * i] = points[i].x >> 4, v[2 * i + 1] = points[i].y >> 4;
    return dl_AddLinePath(Ch(rc), count, v.data());
  }
  std::vector<FLOAT> f(size_t(count) * 2);
  for (WORD i = 0; i < count; ++i) f[2 * i] = Fix(points[i].x), f[2 * i + 1] = Fix(points[i].y);
  return dl_AddLinePathF(Ch(rc), count, f.data());
}

int rc_AddBezierPath(RenderContext *rc, WORD segments, const POINTFIX *points) {
  if (!rc || (segments && !points)) return -1;
  std::vector<FLOAT> f(size_t(segments) * 6);
  for (size_t i = 0; i < size_t(segments) * 3; ++i) f[2 * i] = Fix(points[i].x), f[2 * i + 1] = Fix(points[i].y);
  return dl_AddBezierPath(Ch(rc), segments, f.data());
}

int rc_DrawRectangle(RenderContext *rc, const INT32 q[4]) {
  if (!rc || !q) return -1;
  if (Fits16(q[0]) && Fits16(q[1]) && Fits16(q[2]) && Fits16(q[3])) return dl_DrawRectangle(Ch(rc), q[0], q[1], q[2], q[3]);
  return dl_DrawRectangleF(Ch(rc), FLOAT(q[0]), FLOAT(q[1]), FLOAT(q[2]), FLOAT(q[3]));
}

int rc_DrawRectangleFixed(RenderContext *rc, const RECTFX &q) {
  if (!rc) return -1;
  if (rc_FixedFitsInt16(q.xLeft) && rc_FixedFitsInt16(q.yTop) && rc_FixedFitsInt16(q.xRight) &&
      rc_FixedFitsInt16(q.yBottom))
    return dl_DrawRectangle(Ch(rc), q.xLeft >> 4, q.yTop >> 4, q.xRight >> 4, q.yBottom >> 4);
  return dl_DrawRectangleF(Ch(rc), Fix(q.xLeft), Fix(q.yTop), Fix(q.xRight), Fix(q.yBottom));
}

int rc_DrawEllipseArc(RenderContext *rc, const FLOAT v[6]) { return rc ? dl_DrawEllipseArc(Ch(rc), v) : -1; }
int rc_DrawImage(RenderContext *rc, const ColourImageParams *p) { return rc ? dl_DrawImage(Ch(rc), p) : -1; }
int rc_DrawImageMask(RenderContext *rc, const MaskImageParams *p) { return rc ? dl_DrawImageMask(Ch(rc), p) : -1; }
int rc_DrawImageBlock(RenderContext *rc, const BYTE *bytes, DWORD length) {
  return rc ? dl_PutImageData(Ch(rc), bytes, length) : -1;
}
int rc_DrawDataFont(RenderContext *rc, FLOAT x, FLOAT y, const BYTE *glyph) {
  return rc ? dl_DrawDataFont(Ch(rc), x, y, 0, glyph) : -1;
}

int rc_StartJob(RenderContext *rc, BYTE a, BYTE b, BYTE c, WORD smoothing1, WORD smoothing2) {
  if (!rc) return -1;
  const BYTE mode = BYTE(c | ((b | (a << 2)) << 4));
  return dl_StartJob(Ch(rc), mode, smoothing1, smoothing2);
}

int rc_EndJob(RenderContext *rc) { return rc ? dl_EndJob(Ch(rc)) : -1; }
int rc_StartPage(RenderContext *rc) { return rc ? dl_StartPage(Ch(rc)) : -1; }
int rc_EndPage(RenderContext *rc) { return rc ? dl_EndPage(Ch(rc)) : -1; }
int rc_ShowPage(RenderContext *rc) { return rc ? dl_ShowPage(Ch(rc)) : -1; }

int rc_SendJobData(RenderContext *rc, DWORD total, const KrJobData *data, BOOL header) {
  return rc ? dl_SendJobData(Ch(rc), data, total, header) : -1;
}

int rc_SendComment(RenderContext *rc, const char *text) {
  (void)rc;
  (void)text;
  return 0;
}

void rc_GetAxis(const RenderContext *rc, FLOAT out[6]) {
  if (!out) return;
  if (rc && rc->cache) memcpy(out, rc->cache->transform, 6 * sizeof(FLOAT));
  else memset(out, 0, 6 * sizeof(FLOAT));
}

void rc_GetRopMode(const RenderContext *rc, BYTE *kind, INT32 *operand) {
  const GraphicsStateCache *c = rc ? rc->cache : nullptr;
  if (kind) *kind = c ? BYTE(c->ropKind) : 0;
  if (operand) *operand = c ? c->ropOperand : 0;
}

/* ---- job helpers ---- */

int gfx_SetJobId(RenderPdev *pdev, DWORD jobId) {
  if (!pdev) return 1;
  pdev->jobId = jobId;
  return 0;
}

int job_GetUserName(WCHAR out[64]) {
  if (!out) return 0;
  out[0] = 0;
  WCHAR name[64] = {};
  util_GetUserName(name, 64);
  for (int i = 0; i < 64; ++i) out[i] = name[i];
  out[63] = 0;
  return 0;
}

}  // namespace pdrv
