/*
 * be_calls.cpp - the typed back-end layer (backend.h): one be_ function
 * per KR_ function the library calls, each taking the OutputChannel,
 * converting its arguments as the back end takes them and passing the
 * back end's answer on.
 *
 * Converted arguments (float arrays, unpacked colours, corners) live in
 * counted buffers for the one call.  An image's pixel data is collected
 * into one buffer of the announced size (mask bytes, then pixel bytes)
 * and drawn with one call when the last byte arrives; sizes are summed in
 * 64 bits, and an announcement beyond 4 GiB - 1 is refused.
 */
#include <string.h>

#include "backend.h"
#include "kernel32.h"

namespace pdrv {

namespace {

/* The bound table and handle of a channel's back end. */
struct Bound {
  BackEndState *s = nullptr;
  KrFunctionTable *f = nullptr;
  KR_HANDLE h = nullptr;
  // Each step falls back to null, so a null channel, or a channel whose backEnd is not set yet,
  // gives an empty Bound instead of a crash. The be_ functions build one of these per call, so
  // they see the table and handle as they stand at that moment.
  explicit Bound(OutputChannel *c) {
    s = c ? c->backEnd : nullptr;
    f = s ? s->functions : nullptr;
    h = s ? s->handle : nullptr;
  }
  // f can only be set when s is, so once this is true the callers also use b.s without a check of
  // its own.
  bool ok() const { return f && h; }
};

// Every buffer taken here adds to backEndAllocations and must go back through Release on every
// path out, or the count does not return to 0.
void *Alloc(OutputChannel *c, SIZE_T n) { return be_AllocCounted(c, &c->backEndAllocations, n); }
/* An image's data buffer (written whole before it is read). */
/* Image data buffers from this size on are kept for the next image (a
 * page-sized image in fresh memory costs the system's zeroing of it). */
constexpr SIZE_T kKeptImageBytes = SIZE_T(1) << 20;

/* An image's data buffer (counted while it holds the image): the kept
 * one when it is large enough. */
BYTE *ImageBuffer(OutputChannel *c, SIZE_T n) {
  BackEndState *s = c->backEnd;
  // Ownership moves out of the spare slot: the pointer and size there are cleared, so one block is
  // never both the spare and the image in progress.
  if (s->spareImageData && s->spareImageBytes >= n) {
    BYTE *b = s->spareImageData;
    s->spareImageData = nullptr;
    // The true capacity is noted, not n. A 3 MiB spare lent to a 2 MiB image is later put back as
    // 3 MiB and can still serve a 3 MiB image.
    s->imageDataBytes = s->spareImageBytes;
    s->spareImageBytes = 0;
    // The spare was uncounted while it waited; ReleaseImageBuffer takes this one off again when it
    // keeps the buffer.
    ++c->backEndAllocations;
    return b;
  }
  s->imageDataBytes = n;
  return static_cast<BYTE *>(be_AllocCountedUncleared(c, &c->backEndAllocations, n));
}
void Release(OutputChannel *c, const void *p) { be_FreeCounted(c, &c->backEndAllocations, const_cast<void *>(p)); }

/* Gives back the image's data buffer: a large one is kept (uncounted)
 * in place of the one kept before. */
void ReleaseImageBuffer(OutputChannel *c) {
  BackEndState *s = c->backEnd;
  if (!s->imageData) return;
  // The buffer's capacity decides, not the image's length. A small image that borrowed the spare
  // therefore hands it back to the spare slot, while a fresh buffer below 1 MiB is freed at once.
  if (s->imageDataBytes < kKeptImageBytes) {
    Release(c, s->imageData);
  } else {
    // The null counter matches the spare's uncounted state. A spare is still here only when it was
    // too small for this image, so the kept buffer is replaced by a larger one and never shrinks.
    be_FreeCounted(c, nullptr, s->spareImageData);
    s->spareImageData = s->imageData;
    s->spareImageBytes = s->imageDataBytes;
    --c->backEndAllocations;
  }
  s->imageData = nullptr;
  s->imageDataBytes = 0;
}

/* A counted copy of `count` floats made by `convert(i)`; null when the
 * count is 0 or memory runs out (check `count`). */
template <class F>
FLOAT *Floats(OutputChannel *c, SIZE_T count, F convert) {
  // The caller owns the result and releases it after its one library call. The count is in floats,
  // not points: 3 line points ask for 6.
  auto *out = static_cast<FLOAT *>(Alloc(c, count * sizeof(FLOAT)));
  if (out)
    for (SIZE_T i = 0; i < count; ++i) out[i] = convert(i);
  return out;
}

/* A colour value unpacked into a counted buffer: kind 4 R, G, B (bits
 * 16-23, 8-15, 0-7), kind 3 the gray byte; null for other kinds. */
BYTE *Colour(OutputChannel *c, WORD kind, DWORD value) {
  // Callers treat null as failure, so a colour kind other than 3 or 4 ends in -1 without reaching
  // the library.
  if (kind != 3 && kind != 4) return nullptr;
  auto *b = static_cast<BYTE *>(Alloc(c, 4));
  if (!b) return nullptr;
  if (kind == 4) {
    // Red comes from the high byte, the reverse of a Windows COLORREF: 0x00102030 gives 0x10,
    // 0x20, 0x30 as R, G, B.
    b[0] = BYTE(value >> 16);
    b[1] = BYTE(value >> 8);
    b[2] = BYTE(value);
  } else {
    b[0] = BYTE(value);
  }
  return b;
}

/* Ends the image in progress: its buffer, palette copy and record. */
void DropImage(OutputChannel *c) {
  BackEndState *s = c->backEnd;
  // imageKind tells which record type image points to; only the colour record has a palette. The
  // palette goes first, because its pointer is read out of the record released next.
  if (s->imageKind == kImageColour && s->image)
    Release(c, static_cast<ColourImageParams *>(s->image)->palette);
  Release(c, s->image);
  ReleaseImageBuffer(c);
  s->image = nullptr;
  s->imageKind = kImageNone;
  s->imageExpected = s->imageReceived = 0;
}

// Shared by the collected and the immediate mask paths, so both hand over the arguments in the
// same order.
int CallMask(const Bound &b, const MaskImageParams *p, const BYTE *bits) {
  const FLOAT *t = p->transform;
  return b.f->KR_DrawImageMask(b.h, p->x, p->y, t[0], t[1], t[2], t[3], t[4], t[5], p->width, p->height,
                               p->invert ? 1 : 0, p->dataLength, bits);
}

// data holds the mask bytes and then the pixels in one block. With maskLength 100 the pixels start
// at data + 100; with maskLength 0 both pointers are the same.
int CallImage(const Bound &b, const ColourImageParams *p, const BYTE *data) {
  const FLOAT *t = p->transform;
  const BYTE *mask = data;
  // Without data both pointers stay null; adding maskLength to a null pointer would make a bogus
  // address.
  const BYTE *pixels = data ? data + p->maskLength : nullptr;
  return b.f->KR_DrawImage(b.h, p->x, p->y, t[0], t[1], t[2], t[3], t[4], t[5], p->width, p->height,
                           p->maskForm != 1, p->maskFlag != 0, p->maskLength, p->pixelForm != 1, p->pixelFormat,
                           p->paletteKind, p->paletteCount, p->paletteBytes, p->palette, p->parameter1,
                           p->bitsPerComponent, p->parameter3, p->pixelLength, mask, pixels, p->value);
}

}  // namespace

int be_SetAxis(OutputChannel *c, const FLOAT m[6]) {
  Bound b(c);
  if (!b.ok() || !m) return -1;
  return b.f->KR_SetAxis(b.h, m[0], m[1], m[2], m[3], m[4], m[5]);
}

int be_InitClip(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_InitClip(b.h) : -1;
}

// The two corners travel as separate x, y pairs of two INT32 each. If either buffer cannot be had,
// r stays -1 and no clip is set; whichever was obtained is still released.
int be_SetRectangleClip(OutputChannel *c, INT32 x0, INT32 y0, INT32 x1, INT32 y1) {
  Bound b(c);
  if (!b.ok()) return -1;
  auto *p0 = static_cast<INT32 *>(Alloc(c, 8));
  auto *p1 = static_cast<INT32 *>(Alloc(c, 8));
  int r = -1;
  if (p0 && p1) {
    p0[0] = x0, p0[1] = y0, p1[0] = x1, p1[1] = y1;
    r = b.f->KR_SetRectangleClip(b.h, 1, p0, p1);
  }
  Release(c, p0);
  Release(c, p1);
  return r;
}

int be_ClipPath(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_ClipPath(b.h, 2) : -1;
}

// The integer forms only widen and forward. A 16-bit value fits a float exactly, so nothing is
// lost by sharing one path.
int be_SetLineWidthInt(OutputChannel *c, SHORT width) { return be_SetLineWidth(c, FLOAT(width)); }
int be_SetLineWidth(OutputChannel *c, FLOAT width) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetLineWidth(b.h, width) : -1;
}

int be_SetLineCap(OutputChannel *c, WORD cap) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetLineCap(b.h, cap) : -1;
}

int be_SetLineJoin(OutputChannel *c, WORD join) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetLineJoin(b.h, join) : -1;
}

int be_SetMiterLimitInt(OutputChannel *c, SHORT limit) { return be_SetMiterLimit(c, FLOAT(limit)); }
int be_SetMiterLimit(OutputChannel *c, FLOAT limit) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetMiterLimit(b.h, limit) : -1;
}

int be_SetLineTypeInt(OutputChannel *c, WORD type, SHORT offset, WORD count, const SHORT *dashes) {
  Bound b(c);
  if (!b.ok()) return -1;
  FLOAT *f = count && dashes ? Floats(c, count, [&](SIZE_T i) { return FLOAT(dashes[i]); }) : nullptr;
  // Separates a failed conversion from a line type that has no dashes: the first returns -1, the
  // second goes on with count 0 and a null array.
  if (count && dashes && !f) return -1;
  const int r = b.f->KR_SetLineType(b.h, type, FLOAT(offset), f ? count : 0, f);
  Release(c, f);
  return r;
}

int be_SetLineType(OutputChannel *c, WORD type, FLOAT offset, WORD count, const FLOAT *dashes) {
  Bound b(c);
  // A null dash array forces the count to 0, so the library is never told of dashes that are not
  // there.
  return b.ok() ? b.f->KR_SetLineType(b.h, type, offset, dashes ? count : 0, dashes) : -1;
}

int be_AdjustStroke(OutputChannel *c, DWORD mode) {
  Bound b(c);
  // Only the low byte is passed on: 0x0102 arrives as 2.
  return b.ok() ? b.f->KR_AdjustStroke(b.h, mode & 0xFF) : -1;
}

int be_SetFillMode(OutputChannel *c, WORD mode) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetFillMode(b.h, mode) : -1;
}

int be_SetDrawMode(OutputChannel *c, WORD mode) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetDrawMode(b.h, mode) : -1;
}

int be_SetRopMode(OutputChannel *c, WORD kind, DWORD operation) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetRopMode(b.h, kind, operation) : -1;
}

int be_SetSolidColor(OutputChannel *c, WORD target, WORD kind, DWORD colour) {
  Bound b(c);
  if (!b.ok()) return -1;
  BYTE *bytes = Colour(c, kind, colour);
  if (!bytes) return -1;
  const int r = b.f->KR_SetSolidColor(b.h, target, kind, bytes);
  Release(c, bytes);
  return r;
}

int be_SetHatchPattern(OutputChannel *c, INT32 x, INT32 y, WORD target, WORD kind, BYTE hatch, DWORD colour) {
  Bound b(c);
  if (!b.ok()) return -1;
  BYTE *fg = Colour(c, kind, colour);
  // The background is not an argument: it comes from the channel's state, so backgroundKind,
  // backgroundColour and transparency must be set before a pattern is. A backgroundKind other than
  // 3 or 4 makes bg null and the call returns -1.
  BYTE *bg = Colour(c, b.s->backgroundKind, b.s->backgroundColour);
  int r = -1;
  if (fg && bg) {
    const INT32 origin[2] = {x, y};
    // The hatch byte carries two values: 0x53 is handed over as 5 from the high half and 3 from
    // the low half, at different argument places.
    r = b.f->KR_SetHatchPattern(b.h, origin, target, kind, b.s->backgroundKind, DWORD(hatch >> 4), fg, bg,
                                b.s->transparency, BYTE(hatch & 0xF));
  }
  Release(c, fg);
  Release(c, bg);
  return r;
}

int be_SetMaskPattern(OutputChannel *c, INT32 x, INT32 y, WORD target, WORD kind, DWORD colour, WORD width,
                      WORD height, const BYTE *bits) {
  Bound b(c);
  if (!b.ok()) return -1;
  BYTE *fg = Colour(c, kind, colour);
  BYTE *bg = Colour(c, b.s->backgroundKind, b.s->backgroundColour);
  // Foreground and background may use different colour kinds, so each is unpacked by its own. r
  // remains -1 unless both succeed, and both are released on either path.
  int r = -1;
  if (fg && bg) {
    const INT32 origin[2] = {x, y};
    r = b.f->KR_SetMaskPattern(b.h, origin, target, kind, b.s->backgroundKind, 1, fg, bg, b.s->transparency, width,
                               height, bits);
  }
  Release(c, fg);
  Release(c, bg);
  return r;
}

int be_SetRasterPattern(OutputChannel *c, SHORT x, SHORT y, WORD target, WORD kind, WORD bitsPerComponent,
                        WORD width, WORD height, WORD parameter, DWORD byteCount, const BYTE *bytes) {
  Bound b(c);
  if (!b.ok()) return -1;
  // Patterns share a 32-bit origin, so the 16-bit position is widened here; negative values keep
  // their sign.
  const INT32 origin[2] = {x, y};
  /* The whole 32-bit count: a 256 x 256 colour pattern is 196608 bytes. */
  return b.f->KR_SetRasterPattern(b.h, origin, target, kind, bitsPerComponent, width, height, parameter, byteCount,
                                  bytes);
}

int be_SetGraphicsMode(OutputChannel *c, WORD first, WORD second) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetGraphicsMode(b.h, first, second) : -1;
}

int be_InitPath(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_InitPath(b.h) : -1;
}

int be_ClosePath(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_ClosePath(b.h) : -1;
}

int be_DrawPath(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_DrawPath(b.h) : -1;
}

int be_MovePointInt(OutputChannel *c, SHORT x, SHORT y) { return be_MovePoint(c, FLOAT(x), FLOAT(y)); }
int be_MovePoint(OutputChannel *c, FLOAT x, FLOAT y) {
  Bound b(c);
  return b.ok() ? b.f->KR_MovePoint(b.h, x, y) : -1;
}

int be_AddLinePathInt(OutputChannel *c, WORD count, const SHORT *points) {
  Bound b(c);
  if (!b.ok() || (count && !points)) return -1;
  // count is in points, so twice as many values are converted. A count of 0 still reaches the
  // library with a null array, unlike the Bezier functions, which answer 0 without a call.
  FLOAT *f = count ? Floats(c, SIZE_T(count) * 2, [&](SIZE_T i) { return FLOAT(points[i]); }) : nullptr;
  if (count && !f) return -1;
  const int r = b.f->KR_AddLinePath(b.h, count, f);
  Release(c, f);
  return r;
}

int be_AddLinePath(OutputChannel *c, WORD count, const FLOAT *points) {
  Bound b(c);
  return b.ok() && (points || !count) ? b.f->KR_AddLinePath(b.h, count, points) : -1;
}

int be_AddBezierPathFixed(OutputChannel *c, WORD segments, const INT32 *points) {
  Bound b(c);
  if (!b.ok() || (segments && !points)) return -1;
  if (segments == 0) return 0;
  // A segment is three points, six values. The input is fixed point with four fraction bits, so
  // each is divided by 16: 40 becomes 2.5.
  FLOAT *f = Floats(c, SIZE_T(segments) * 6, [&](SIZE_T i) { return FLOAT(points[i]) * 0.0625f; });
  if (!f) return -1;
  const int r = b.f->KR_AddBezierPath(b.h, segments, f);
  Release(c, f);
  return r;
}

int be_AddBezierPath(OutputChannel *c, WORD segments, const FLOAT *points) {
  Bound b(c);
  if (!b.ok() || (segments && !points)) return -1;
  return segments ? b.f->KR_AddBezierPath(b.h, segments, points) : 0;
}

int be_DrawRectangleInt(OutputChannel *c, SHORT x0, SHORT y0, SHORT x1, SHORT y1) {
  return be_DrawRectangle(c, FLOAT(x0), FLOAT(y0), FLOAT(x1), FLOAT(y1));
}
int be_DrawRectangle(OutputChannel *c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
  Bound b(c);
  return b.ok() ? b.f->KR_DrawRectangle(b.h, x0, y0, x1, y1, 1) : -1;
}

int be_DrawEllipseArc(OutputChannel *c, const FLOAT v[6]) {
  Bound b(c);
  return b.ok() && v ? b.f->KR_DrawEllipseArc(b.h, v[0], v[1], v[2], v[3], v[4], v[5]) : -1;
}

/* ---- images ---- */

int be_DrawImageMask(OutputChannel *c, const MaskImageParams *p) {
  Bound b(c);
  if (!b.ok() || !p || b.s->imageKind != kImageNone) return -1;
  auto *record = static_cast<MaskImageParams *>(Alloc(c, sizeof(MaskImageParams)));
  if (!record) return -1;
  *record = *p;
  record->invert = p->invert ? 1 : 0;
  // An image without data must be drawn here: be_PutImageData ignores empty pieces, so it would
  // never complete.
  if (record->dataLength == 0) {
    const int r = CallMask(b, record, nullptr);
    Release(c, record);
    return r;
  }
  b.s->imageData = ImageBuffer(c, record->dataLength);
  if (!b.s->imageData) {
    Release(c, record);
    return -1;
  }
  // The state is marked only after both allocations have succeeded, so a failed start leaves no
  // image in progress.
  b.s->image = record;
  b.s->imageKind = kImageMask;
  b.s->imageExpected = record->dataLength;
  b.s->imageReceived = 0;
  return 0;
}

int be_DrawImage(OutputChannel *c, const ColourImageParams *p) {
  Bound b(c);
  if (!b.ok() || !p || b.s->imageKind != kImageNone) return -1;
  /* The two lengths in 64 bits: a total beyond 32 bits draws nothing. */
  const UINT64 total = UINT64(p->maskLength) + p->pixelLength;
  // In 32 bits a mask of 0xFFFFFFFF bytes plus 1 pixel byte would wrap to 0 and pass for an empty
  // image.
  if (total > 0xFFFFFFFFull) return -1;
  auto *record = static_cast<ColourImageParams *>(Alloc(c, sizeof(ColourImageParams)));
  if (!record) return -1;
  *record = *p;
  // The copied record still holds the caller's pointer. Clearing it ensures that Release only ever
  // gets a palette allocated here.
  record->palette = nullptr;
  if (p->palette && p->paletteBytes) {
    // The draw may happen in a later be_PutImageData call, when the caller's palette may be gone,
    // so the record needs its own copy.
    auto *copy = static_cast<BYTE *>(Alloc(c, p->paletteBytes));
    if (!copy) {
      Release(c, record);
      return -1;
    }
    memcpy(copy, p->palette, p->paletteBytes);
    record->palette = copy;
  }
  if (total == 0) {
    const int r = CallImage(b, record, nullptr);
    Release(c, record->palette);
    Release(c, record);
    return r;
  }
  b.s->imageData = ImageBuffer(c, SIZE_T(total));
  if (!b.s->imageData) {
    Release(c, record->palette);
    Release(c, record);
    return -1;
  }
  b.s->image = record;
  b.s->imageKind = kImageColour;
  // The cast loses nothing, as larger totals were refused above.
  b.s->imageExpected = DWORD(total);
  b.s->imageReceived = 0;
  return 0;
}

// Collects the data in pieces of whatever size. A piece that leaves the image incomplete returns
// 0; the one that completes it returns the library's answer, so a draw failure shows up only
// there.
int be_PutImageData(OutputChannel *c, const BYTE *bytes, DWORD length) {
  Bound b(c);
  if (!b.ok() || b.s->imageKind == kImageNone) return -1;
  if (length == 0) return 0;
  // Too much data ends the whole image instead of being cut: with 100 bytes expected and 80
  // received, a piece of 30 drops it. Later pieces then get -1, as no image is in progress.
  if (!bytes || UINT64(b.s->imageReceived) + length > b.s->imageExpected) {
    DropImage(c);
    return -1;
  }
  memcpy(b.s->imageData + b.s->imageReceived, bytes, length);
  b.s->imageReceived += length;
  if (b.s->imageReceived < b.s->imageExpected) return 0;
  const int r = b.s->imageKind == kImageMask ? CallMask(b, static_cast<MaskImageParams *>(b.s->image), b.s->imageData)
                                             : CallImage(b, static_cast<ColourImageParams *>(b.s->image), b.s->imageData);
  // The image ends whatever the library answered; r was taken first because the draw reads the
  // buffers freed here.
  DropImage(c);
  return r;
}

int be_DrawDataFont(OutputChannel *c, FLOAT x, FLOAT y, DWORD parameter, const void *glyph) {
  Bound b(c);
  return b.ok() ? b.f->KR_DrawDataFont(b.h, x, y, parameter, glyph) : -1;
}

/* ---- job and page ---- */

int be_StartJob(OutputChannel *c, WORD mode, WORD smoothing1, WORD smoothing2) {
  Bound b(c);
  if (!b.ok()) return -1;
  const int r = b.f->KR_StartJob(b.h, mode);
  // A job that did not start gets no smoothing call, and the caller sees the start's own answer,
  // not a plain -1.
  if (r != 0) return r;
  return b.f->KR_SetRasterSmoothingMode(b.h, smoothing1, smoothing2);
}

int be_EndJob(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_EndJob(b.h) : -1;
}

// Sends the page blocks held in the state, so they must be filled beforehand. The colour block
// follows on each page, after the page start has succeeded.
int be_StartPage(OutputChannel *c) {
  Bound b(c);
  if (!b.ok()) return -1;
  // Only -1 counts as failure here; any other answer lets the page go on, and the function then
  // returns 0.
  if (b.f->KR_StartPage(b.h, &b.s->pageExtra, b.s->path, &b.s->page) == -1) return -1;
  return b.f->KR_SetColorParameter(b.h, b.s->colour) == -1 ? -1 : 0;
}

int be_EndPage(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_EndPage(b.h, nullptr) : -1;
}

int be_ShowPage(OutputChannel *c) {
  Bound b(c);
  return b.ok() ? b.f->KR_ShowPage(b.h) : -1;
}

int be_SetPatternResolution(OutputChannel *c, WORD resolution) {
  Bound b(c);
  return b.ok() ? b.f->KR_SetPatternResolution(b.h, resolution) : -1;
}

int be_SendJobData(OutputChannel *c, const KrJobData *data, BOOL header) {
  Bound b(c);
  if (!b.ok() || !data) return -1;
  const int r = header ? b.f->KR_SendJobHeader(b.h, data) : b.f->KR_SendJobTrailer(b.h, data);
  /* 1 is the back end's failure answer like -1: a write it could not
   * make is a failure, not a success. */
  return r == -1 || r == 1 ? -1 : 0;
}

int be_Probe(OutputChannel *c, WORD x, WORD y) {
  if (!c) return -1;
  auto *record = static_cast<WORD *>(Alloc(c, 8));
  if (record) {
    record[0] = x;
    record[1] = y;
  }
  Release(c, record);
  return 0;
}

/* ---- the player's calls ---- */

int be_Shape(OutputChannel *c, BeShape shape, const FLOAT v[6]) {
  Bound b(c);
  if (!b.ok() || !v) return -1;
  switch (shape) {
    case kShapeAddEllipseArcPath: return b.f->KR_AddEllipseArcPath(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeAddEllipseChordPath: return b.f->KR_AddEllipseChordPath(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeAddEllipsePiePath: return b.f->KR_AddEllipsePiePath(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeAddRoundRectanglePath:
      return b.f->KR_AddRoundRectanglePath(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeDrawCircleArc: return b.f->KR_DrawCircleArc(b.h, v[0], v[1], v[2], v[3], v[4]);
    case kShapeDrawEllipseArc: return b.f->KR_DrawEllipseArc(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeDrawEllipseChord: return b.f->KR_DrawEllipseChord(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeDrawCirclePie: return b.f->KR_DrawCirclePie(b.h, v[0], v[1], v[2], v[3], v[4]);
    case kShapeDrawEllipsePie: return b.f->KR_DrawEllipsePie(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
    case kShapeDrawRoundRectangle: return b.f->KR_DrawRoundRectangle(b.h, v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  // Reached only by a value outside the named shapes, which the WORD-based enum can hold; nothing
  // is drawn.
  return -1;
}

int be_AddRectanglePath(OutputChannel *c, FLOAT a, FLOAT bValue) {
  Bound b(c);
  return b.ok() ? b.f->KR_AddRectanglePath(b.h, a, bValue) : -1;
}

// The values are passed on untyped and unconverted, in the form the caller read them.
int be_DrawLine(OutputChannel *c, WORD n, const void *values) {
  Bound b(c);
  return b.ok() && values ? b.f->KR_DrawLine(b.h, n, values) : -1;
}

int be_DrawBezier(OutputChannel *c, WORD n, FLOAT startX, FLOAT startY, const FLOAT *points) {
  Bound b(c);
  return b.ok() && (points || !n) ? b.f->KR_DrawBezier(b.h, n, startX, startY, points) : -1;
}

// Runs the same two steps as be_StartPage, but with the caller's page, path and extra blocks. The
// colour block still comes from the channel's state.
int be_StartPageBlocks(OutputChannel *c, const KrPageBlock *page, const KrPathBlock *path,
                       const KrPageExtraBlock *extra) {
  Bound b(c);
  if (!b.ok() || !page || !path || !extra) return -1;
  if (b.f->KR_StartPage(b.h, extra, path, page) == -1) return -1;
  return b.f->KR_SetColorParameter(b.h, b.s->colour) == -1 ? -1 : 0;
}

// Neither reads nor changes the image in progress, so no be_PutImageData follows. The work is done
// on a local copy, which leaves the caller's record untouched.
int be_DrawImageMaskNow(OutputChannel *c, const MaskImageParams *p, const BYTE *bits) {
  Bound b(c);
  if (!b.ok() || !p || (p->dataLength && !bits)) return -1;
  MaskImageParams q = *p;
  q.invert = p->invert ? 1 : 0;
  return CallMask(b, &q, p->dataLength ? bits : nullptr);
}

// The call is made before returning, so the caller's record, palette and data are used in place
// without copies. The data must hold maskLength + pixelLength bytes, under the same 32-bit limit
// as be_DrawImage.
int be_DrawImageNow(OutputChannel *c, const ColourImageParams *p, const BYTE *data) {
  Bound b(c);
  if (!b.ok() || !p) return -1;
  const UINT64 total = UINT64(p->maskLength) + p->pixelLength;
  if (total > 0xFFFFFFFFull || (total && !data)) return -1;
  return CallImage(b, p, total ? data : nullptr);
}

}  // namespace pdrv
