/*
 * dl_player.cpp - the display list's opcode table and its player
 * (dl_player.h): the reader over the page store, one handler per opcode
 * and dl_Play's dispatch.
 *
 * Long runs (patterns, image data, glyph records) are read straight into
 * their destination, in pieces of at most kRunPiece bytes, so that a
 * corrupt length costs no more memory than the page data really holds.
 */
#include "dl_player.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "backend.h"
#include "band.h"
#include "pl/le.h"

namespace pdrv {

namespace {

constexpr DWORD kRunPiece = 1u << 20;    /* the largest piece a run is read in      */
constexpr size_t kRunReserve = 64u << 20; /* a run's room taken at once, at most     */

/* A run's bytes: room taken without clearing it, grown as bytes arrive. */
class Run {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  BYTE *data() { return bytes_.get(); }
  const BYTE *data() const { return bytes_.get(); }
  void Reserve(size_t n) {
    if (n <= capacity_) return;
    std::unique_ptr<BYTE[]> grown(new BYTE[n]);
    if (size_) memcpy(grown.get(), bytes_.get(), size_);
    bytes_.swap(grown);
    capacity_ = n;
  }
  /* Room for n more bytes at the end; their address. */
  BYTE *Grow(size_t n) {
    if (size_ + n > capacity_) Reserve(std::max(size_ + n, capacity_ * 2));
    BYTE *at = bytes_.get() + size_;
    size_ += n;
    return at;
  }

 private:
  std::unique_ptr<BYTE[]> bytes_;
  size_t size_ = 0, capacity_ = 0;
};

/* ---- the reader ---- */

/* Refills the buffer: the read position goes back over the unread
 * bytes, then up to a chunk is read.  false (and the status) at the end
 * or on a read error. */
bool Refill(DisplayListReader *r) {
  const DWORD unread = r->size > r->position ? r->size - r->position : 0;
  r->channel->readPosition -= unread;
  const int got = chan_ReadStored(r->channel, r->chunk, r->buffer);
  r->position = 0;
  if (got > 0) {
    r->size = DWORD(got);
    return true;
  }
  r->size = 0;
  r->status = got == 0 ? -2 : -1;
  return false;
}

/* At least n bytes in the buffer (n <= chunk). */
bool Need(DisplayListReader *r, DWORD n) {
  if (r->size - r->position >= n) return true;
  if (!Refill(r)) return false;
  if (r->size - r->position >= n) return true;
  r->status = -2; /* a short refill: the data ends inside the operand */
  return false;
}

/* n bytes of one operand: through the buffer, or byte by byte when the
 * chunk is smaller than the operand. */
bool Take(DisplayListReader *r, BYTE *out, DWORD n) {
  if (r->chunk >= n) {
    if (!Need(r, n)) return false;
    memcpy(out, r->buffer + r->position, n);
    r->position += n;
    return true;
  }
  for (DWORD i = 0; i < n; ++i) {
    if (r->position >= r->size && !Refill(r)) return false;
    out[i] = r->buffer[r->position++];
  }
  return true;
}

}  // namespace

int dl_ReadU8(DisplayListReader *r, BYTE *out) { return Take(r, out, 1) ? 0 : -1; }

int dl_ReadU16(DisplayListReader *r, WORD *out) {
  BYTE p[2];
  if (!Take(r, p, 2)) return -1;
  *out = WORD((p[0] << 8) | p[1]);
  return 0;
}

int dl_ReadU32(DisplayListReader *r, DWORD *out) {
  BYTE p[4];
  if (!Take(r, p, 4)) return -1;
  *out = (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
  return 0;
}

int dl_ReadRgb(DisplayListReader *r, DWORD *out) {
  BYTE p[3];
  if (!Take(r, p, 3)) return -1;
  *out = DWORD(p[0]) * 65536 + DWORD(p[1]) * 256 + p[2];
  return 0;
}

int dl_ReadGray(DisplayListReader *r, DWORD *out) {
  BYTE g = 0;
  if (dl_ReadU8(r, &g) != 0) return -1;
  *out = DWORD(g) * 0x010101u;
  return 0;
}

int dl_ReadBytes(DisplayListReader *r, BYTE *destination, DWORD n) {
  if (n == 0) return 0;
  if (!destination) return -1;
  const DWORD held = r->size - r->position < n ? r->size - r->position : n;
  memcpy(destination, r->buffer + r->position, held);
  r->position += held;
  if (held == n) return 0;
  /* The rest straight into the destination: whole chunks, then the
   * remainder; the reader's own buffer is then marked empty. */
  DWORD done = held;
  int result = 0;
  while (done < n) {
    const DWORD want = n - done > r->chunk ? r->chunk : n - done;
    const int got = chan_ReadStored(r->channel, want, destination + done);
    if (got <= 0) {
      r->status = got == 0 ? -2 : -1;
      result = -1;
      break;
    }
    done += DWORD(got);
  }
  r->size = r->position = r->chunk;
  return result;
}

int dl_ReadU16Array(DisplayListReader *r, WORD *destination, DWORD n) {
  for (DWORD i = 0; i < n; ++i)
    if (dl_ReadU16(r, &destination[i]) != 0) return -1;
  return 0;
}

int dl_ReadVarInt(DisplayListReader *r, INT32 *out) {
  BYTE b = 0;
  if (dl_ReadU8(r, &b) != 0) return -1;
  const bool negative = (b & 0x40) != 0;
  INT64 v = b & 0x3F;
  int used = 1;
  while (b & 0x80) {
    /* 6 + 4 x 7 bits hold every 32-bit value; a longer one is corrupt. */
    if (used == 5 || dl_ReadU8(r, &b) != 0) return -1;
    v = (v << 7) | (b & 0x7F);
    ++used;
  }
  *out = INT32(negative ? -v : v);
  return used;
}

int dl_ReadVarTriple(DisplayListReader *r, INT32 out[3]) {
  int used = 0;
  for (int i = 0; i < 3; ++i) {
    const int n = dl_ReadVarInt(r, &out[i]);
    if (n < 0) return -1;
    used += n;
  }
  return used;
}

namespace {

/* ---- operand reading for the handlers ---- */

/* Reads operands one by one; the first failure sticks. */
struct In {
  DisplayListReader *r;
  bool ok = true;
  bool corrupt = false; /* a length no recorder writes */
  INT64 used = 0;       /* operand bytes read (informational) */

  /* One value by its primitive; the first failure sticks. */
  template <class T>
  T Read(int (*primitive)(DisplayListReader *, T *)) {
    T v = 0;
    if (ok && primitive(r, &v) != 0) ok = false;
    used += int(sizeof(T));
    return v;
  }
  BYTE U8() { return Read<BYTE>(dl_ReadU8); }
  WORD U16() { return Read<WORD>(dl_ReadU16); }
  SHORT S16() { return SHORT(U16()); }
  DWORD U32() { return Read<DWORD>(dl_ReadU32); }
  INT32 I32() { return INT32(U32()); }
  FLOAT F32() {
    const DWORD v = U32();
    FLOAT f;
    memcpy(&f, &v, 4);
    return f;
  }
  void Floats(FLOAT *out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = F32();
  }
  /* A position: two floats (the records with a small second letter) or
   * two int16. */
  void Point(bool floats, INT32 *x, INT32 *y) {
    if (floats) *x = be_FloatToInt(F32()), *y = be_FloatToInt(F32());
    else *x = S16(), *y = S16();
  }
  /* A colour by its kind: 3 gray, 4 RGB; another kind fails. */
  DWORD Colour(BYTE kind) {
    DWORD v = 0;
    if (!ok) return 0;
    if (kind == 3) ok = dl_ReadGray(r, &v) == 0, used += 1;
    else if (kind == 4) ok = dl_ReadRgb(r, &v) == 0, used += 3;
    else ok = false;
    return v;
  }
  /* A length read as int32: a negative one is corrupt. */
  DWORD Length() {
    const INT32 v = I32();
    if (ok && v < 0) ok = false, corrupt = true;
    return ok ? DWORD(v) : 0;
  }
  /* n bytes appended to `out`, read in bounded pieces: a corrupt length
   * costs no more room than the page data holds (beyond kRunReserve). */
  void Take(Run &out, size_t n) {
    if (!ok) return;
    out.Reserve(out.size() + std::min(n, kRunReserve));
    size_t done = 0;
    while (ok && done < n) {
      const size_t piece = n - done > kRunPiece ? kRunPiece : n - done;
      if (dl_ReadBytes(r, out.Grow(piece), DWORD(piece)) != 0) ok = false;
      done += piece;
    }
    used += INT64(n);
  }
  void Skip(size_t n) {
    BYTE dropped[256];
    while (ok && n) {
      const DWORD piece = DWORD(n > sizeof dropped ? sizeof dropped : n);
      if (dl_ReadBytes(r, dropped, piece) != 0) ok = false;
      n -= piece;
    }
  }
  /* The handler's answer after the back-end call's. */
  int Done(int call = 0) const {
    if (corrupt) return kDlCorrupt;
    return ok && call == 0 ? int(used > 0x7FFFFFFF ? 0x7FFFFFFF : used) : -1;
  }
};

const BYTE *DataOrNull(const Run &v) { return v.empty() ? nullptr : v.data(); }

/* ---- handlers: graphics state ---- */

/* The AD width is read unsigned. */
int LineWidthU16(OutputChannel *c, WORD width) { return be_SetLineWidth(c, FLOAT(width)); }

/* A handler of one operand read by `Read` and passed to `Call`. */
template <auto Read, auto Call>
int One(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const auto v = (in.*Read)();
  return in.ok ? in.Done(Call(c, v)) : in.Done();
}

/* Four coordinates (int16, or f32) to one call. */
template <auto Call>
int Quad16(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const SHORT a = in.S16(), b = in.S16(), x = in.S16(), y = in.S16();
  return in.ok ? in.Done(Call(c, a, b, x, y)) : in.Done();
}
template <auto Call>
int QuadF(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  FLOAT v[4];
  in.Floats(v, 4);
  return in.ok ? in.Done(Call(c, v[0], v[1], v[2], v[3])) : in.Done();
}
/* Ab: the float corners truncated to integers. */
int ClipF(OutputChannel *c, FLOAT a, FLOAT b, FLOAT x, FLOAT y) {
  return be_SetRectangleClip(c, be_FloatToInt(a), be_FloatToInt(b), be_FloatToInt(x), be_FloatToInt(y));
}

int H_AC(OutputChannel *c, DisplayListReader *) { return be_ClipPath(c) == 0 ? 0 : -1; }
int H_AR(OutputChannel *c, DisplayListReader *) { return be_InitClip(c) == 0 ? 0 : -1; }
/* The limit byte is the recorder's signed byte: the same call as direct. */
int H_AG(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const BYTE v = in.U8();
  return in.ok ? in.Done(be_SetMiterLimitInt(c, SHORT(static_cast<signed char>(v)))) : in.Done();
}
/* AH / Ah: offset, count and dashes only for line type 6. */
template <class T, T (In::*Read)(), auto Call>
int LineType(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const BYTE type = in.U8();
  T offset = 0;
  BYTE count = 0;
  T dashes[255];
  if (type == 6) {
    offset = (in.*Read)();
    count = in.U8();
    for (BYTE i = 0; i < count; ++i) dashes[i] = (in.*Read)();
  }
  return in.ok ? in.Done(Call(c, type, offset, count, count ? dashes : nullptr)) : in.Done();
}
int H_AL(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const BYTE kind = in.U8();
  const DWORD op = in.U32();
  return in.ok ? in.Done(be_SetRopMode(c, kind, op)) : in.Done();
}
int H_AM(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const BYTE target = in.U8(), kind = in.U8();
  const DWORD colour = in.Colour(kind);
  return in.ok ? in.Done(be_SetSolidColor(c, target, kind, colour)) : in.Done();
}

/* AN / An: the record's own background reaches the call; the job's
 * background state is left as it was. */
int Hatch(OutputChannel *c, DisplayListReader *r, bool floats) {
  In in{r};
  INT32 x, y;
  in.Point(floats, &x, &y);
  const BYTE target = in.U8(), kind = in.U8();
  const DWORD fg = in.Colour(kind);
  const BYTE hatch = in.U8(), transparency = in.U8(), bgKind = in.U8();
  const DWORD bg = in.Colour(bgKind);
  if (!in.ok || !c->backEnd) return in.ok ? -1 : in.Done();
  BackEndState *s = c->backEnd;
  const BYTE keptKind = s->backgroundKind, keptTransparency = s->transparency;
  const DWORD keptColour = s->backgroundColour;
  s->backgroundKind = bgKind, s->transparency = transparency, s->backgroundColour = bg;
  const int call = be_SetHatchPattern(c, x, y, target, kind, hatch, fg);
  s->backgroundKind = keptKind, s->transparency = keptTransparency, s->backgroundColour = keptColour;
  return in.Done(call);
}
int H_AN(OutputChannel *c, DisplayListReader *r) { return Hatch(c, r, false); }
int H_An(OutputChannel *c, DisplayListReader *r) { return Hatch(c, r, true); }

/* AO / Ao: the record's background is stored as the job's, then used. */
int MaskPattern(OutputChannel *c, DisplayListReader *r, bool floats) {
  In in{r};
  INT32 x, y;
  in.Point(floats, &x, &y);
  const BYTE target = in.U8(), kind = in.U8();
  const DWORD fg = in.Colour(kind);
  in.U8(); /* the constant 1 */
  const WORD width = in.U16(), height = in.U16();
  Run bits;
  if (in.ok) in.Take(bits, size_t((width + 7) / 8) * height);
  const BYTE transparency = in.U8(), bgKind = in.U8();
  const DWORD bg = in.Colour(bgKind);
  if (!in.ok || !c->backEnd) return in.ok ? -1 : in.Done();
  c->backEnd->backgroundKind = bgKind, c->backEnd->transparency = transparency, c->backEnd->backgroundColour = bg;
  return in.Done(be_SetMaskPattern(c, x, y, target, kind, fg, width, height, DataOrNull(bits)));
}
int H_AO(OutputChannel *c, DisplayListReader *r) { return MaskPattern(c, r, false); }
int H_Ao(OutputChannel *c, DisplayListReader *r) { return MaskPattern(c, r, true); }

int H_AP(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const SHORT x = in.S16(), y = in.S16();
  const BYTE target = in.U8(), kind = in.U8(), bits = in.U8();
  const WORD width = in.U16(), height = in.U16();
  const BYTE parameter = in.U8();
  const DWORD count = in.Length();
  Run bytes;
  if (in.ok) in.Take(bytes, count);
  if (!in.ok) return in.Done();
  return in.Done(be_SetRasterPattern(c, x, y, target, kind, bits, width, height, parameter, count, DataOrNull(bytes)));
}
int H_Aa(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  FLOAT m[6];
  in.Floats(m, 6);
  return in.ok ? in.Done(be_SetAxis(c, m)) : in.Done();
}

/* ---- handlers: path ---- */

int H_BA(OutputChannel *c, DisplayListReader *) { return be_InitPath(c) == 0 ? 0 : -1; }
int H_BC(OutputChannel *c, DisplayListReader *) { return be_ClosePath(c) == 0 ? 0 : -1; }
int H_BD(OutputChannel *c, DisplayListReader *) { return be_DrawPath(c) == 0 ? 0 : -1; }
/* BV: the integer operands as floats. */
int RectanglePath16(OutputChannel *c, SHORT a, SHORT b) { return be_AddRectanglePath(c, FLOAT(a), FLOAT(b)); }
/* Two values (x, y) to one call. */
template <class T, T (In::*Read)(), auto Call>
int Pair(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const T a = (in.*Read)(), b = (in.*Read)();
  return in.ok ? in.Done(Call(c, a, b)) : in.Done();
}
/* A count, then `Per` floats for each: the run's call. */
template <auto Call, size_t Per>
int FloatRun(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const WORD n = in.U16();
  std::vector<FLOAT> v(size_t(n) * Per);
  in.Floats(v.data(), v.size());
  return in.ok ? in.Done(Call(c, n, v.data())) : in.Done();
}
int H_BP(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const WORD n = in.U16();
  std::vector<SHORT> points(size_t(n) * 2);
  for (auto &p : points) p = in.S16();
  return in.ok ? in.Done(be_AddLinePathInt(c, n, points.data())) : in.Done();
}

/* The float shapes: five or six floats to one call. */
template <BeShape S, int N>
int Shape(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  FLOAT v[6] = {};
  in.Floats(v, N);
  return in.ok ? in.Done(be_Shape(c, S, v)) : in.Done();
}

/* ---- handlers: drawing ---- */

int H_CA(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const WORD n = in.U16();
  std::vector<SHORT> v(size_t(n) * 2 + 2);
  for (auto &x : v) x = in.S16();
  return in.ok ? in.Done(be_DrawLine(c, n, v.data())) : in.Done();
}
int H_Ca(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const WORD n = in.U16();
  std::vector<FLOAT> v(size_t(n) * 2 + 2);
  in.Floats(v.data(), v.size());
  return in.ok ? in.Done(be_DrawLine(c, n, v.data())) : in.Done();
}
int H_Cf(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const WORD n = in.U16();
  const FLOAT x = in.F32(), y = in.F32();
  std::vector<FLOAT> v(size_t(n) * 6);
  in.Floats(v.data(), v.size());
  return in.ok ? in.Done(be_DrawBezier(c, n, x, y, v.data())) : in.Done();
}
/* C, : spans decoded and dropped. */
int H_Cspan(OutputChannel *, DisplayListReader *r) {
  In in{r};
  const WORD n = in.U16();
  INT32 t[3];
  for (WORD i = 0; in.ok && i < n; ++i) {
    const int used = dl_ReadVarTriple(r, t);
    if (used < 0) in.ok = false;
    else in.used += used;
  }
  return in.Done();
}
int H_Cp(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  MaskImageParams p{};
  p.x = in.F32(), p.y = in.F32();
  p.width = in.U16(), p.height = in.U16();
  p.invert = in.U8();
  in.Floats(p.transform, 6);
  p.dataLength = in.Length();
  Run bits;
  if (in.ok) in.Take(bits, p.dataLength);
  return in.ok ? in.Done(be_DrawImageMaskNow(c, &p, DataOrNull(bits))) : in.Done();
}
int H_Cq(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  ColourImageParams p{};
  p.x = in.F32(), p.y = in.F32();
  in.Floats(p.transform, 6);
  p.width = in.U16(), p.height = in.U16();
  p.maskForm = in.U8();
  if (p.maskForm == 2) {
    p.maskFlag = in.U8();
    p.maskLength = in.Length();
  }
  p.pixelForm = in.U8();
  if (!in.ok) return in.Done();
  if (p.pixelForm != 2) return in.Done(); /* nothing to draw */
  Run palette;
  p.pixelFormat = in.U8();
  if (p.pixelFormat >= 8 && p.pixelFormat <= 11) {
    p.paletteKind = in.U8();
    p.paletteCount = in.U16();
    p.paletteBytes = in.U16();
    if (in.ok) in.Take(palette, p.paletteBytes);
    p.palette = DataOrNull(palette);
  }
  p.parameter1 = in.U8(), p.bitsPerComponent = in.U8(), p.parameter3 = in.U8();
  const DWORD pixels = in.Length();
  Run data;
  if (in.ok) in.Take(data, p.maskLength);
  if (!in.ok) return in.Done();
  /* An image without rows takes no pixel bytes and draws nothing.  Plain
   * pixels are taken in whole rows; a band compressed before it was
   * recorded (any result code but none) has no rows to round to, and is
   * taken at the length recorded, as the direct call sent it. */
  if (p.height == 0) return in.Done();
  p.pixelLength = p.parameter1 == kBandNone ? pixels - pixels % p.height : pixels;
  in.Take(data, p.pixelLength);
  return in.ok ? in.Done(be_DrawImageNow(c, &p, DataOrNull(data))) : in.Done();
}

/* ---- handlers: fonts ---- */

int H_DA(OutputChannel *, DisplayListReader *r) {
  In in{r};
  for (int i = 0; i < 5; ++i) in.F32();
  for (int i = 0; i < 8; ++i) in.U8();
  const BYTE n = in.U8();
  in.Skip(n);
  in.U8(), in.U8();
  return in.Done();
}
int H_DC(OutputChannel *, DisplayListReader *r) {
  In in{r};
  in.F32(), in.F32(), in.U8();
  const WORD n = in.U16();
  for (WORD i = 0; in.ok && i < n; ++i) in.F32();
  const WORD m = in.U16();
  in.Skip(m);
  in.U8(), in.U16(), in.U16();
  const WORD kind = in.U16();
  in.Skip(kind == 3 ? 1 : 3);
  in.U16();
  for (int i = 0; i < 4; ++i) in.F32();
  return in.Done();
}
int H_DE(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const FLOAT x = in.F32(), y = in.F32();
  const DWORD parameter = in.U32();
  Run record;
  in.Take(record, 8);
  if (!in.ok) return in.Done();
  const DWORD length = pl_get32(record.data() + 4);
  if (length < 8 || length > kDlMaxGlyphRecord) return kDlCorrupt;
  in.Take(record, length - 8);
  return in.ok ? in.Done(be_DrawDataFont(c, x, y, parameter, record.data())) : in.Done();
}
int H_DH(OutputChannel *, DisplayListReader *r) {
  In in{r};
  in.F32();
  const DWORD head = in.U32();
  if (!in.ok) return in.Done();
  const DWORD n = head & 0x3FFFF;
  if (n < 4) return kDlCorrupt;
  in.Skip(n - 4);
  return in.Done();
}
int H_DI(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const WORD x = in.U16(), y = in.U16();
  in.F32();
  if (!in.ok) return in.Done();
  be_Probe(c, x, y);
  return in.Done();
}

/* ---- handlers: job, page and modes ---- */

int H_EA(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const BYTE mode = in.U8();
  const WORD s1 = in.U16(), s2 = in.U16();
  return in.ok ? in.Done(be_StartJob(c, WORD((mode >> 6) & 3), s1, s2)) : in.Done();
}
int H_EB(OutputChannel *c, DisplayListReader *) { return be_EndJob(c) == 0 ? 0 : -1; }
int H_ED(OutputChannel *c, DisplayListReader *) { return be_EndPage(c) == 0 ? 0 : -1; }
int H_Ec(OutputChannel *c, DisplayListReader *r) {
  KrPageBlock page;
  KrPathBlock path;
  KrPageExtraBlock extra;
  if (dl_ReadBytes(r, reinterpret_cast<BYTE *>(&page), sizeof page) != 0 ||
      dl_ReadBytes(r, reinterpret_cast<BYTE *>(&path), sizeof path) != 0 ||
      dl_ReadBytes(r, reinterpret_cast<BYTE *>(&extra), sizeof extra) != 0)
    return -1;
  /* The printer is the one the job writes to now, not the recorded one. */
  if (c && c->backEnd && c->backEnd->path) path.printer = c->backEnd->path->printer;
  return be_StartPageBlocks(c, &page, &path, &extra) == 0 ? int(sizeof page + sizeof path + sizeof extra) : -1;
}
int H_FA(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  in.U8();
  const WORD resolution = in.U16();
  return in.ok ? in.Done(be_SetPatternResolution(c, resolution)) : in.Done();
}
int H_FB(OutputChannel *c, DisplayListReader *) { return be_ShowPage(c) == 0 ? 0 : -1; }
int H_FF(OutputChannel *c, DisplayListReader *r) {
  In in{r};
  const BYTE b = in.U8();
  return in.ok ? in.Done(be_SetGraphicsMode(c, WORD((b >> 2) & 1), WORD(b & 1))) : in.Done();
}

/* Opcodes the player cannot replay. */
int H_Fail(OutputChannel *, DisplayListReader *) { return -1; }

const DlOpcode kOpcodes[kDlOpcodeCount] = {
    {'A', 'B', "ssss", true, Quad16<be_SetRectangleClip>},
    {'A', 'C', "", true, H_AC},
    {'A', 'D', "w", true, One<&In::U16, LineWidthU16>},
    {'A', 'E', "b", true, One<&In::U8, be_SetLineCap>},
    {'A', 'F', "b", true, One<&In::U8, be_SetLineJoin>},
    {'A', 'G', "b", true, H_AG},
    {'A', 'H', "b*", true, LineType<SHORT, &In::S16, be_SetLineTypeInt>},
    {'A', 'I', "b", true, One<&In::U8, be_AdjustStroke>},
    {'A', 'J', "b", true, One<&In::U8, be_SetFillMode>},
    {'A', 'K', "b", true, One<&In::U8, be_SetDrawMode>},
    {'A', 'L', "bi", true, H_AL},
    {'A', 'M', "bbc", true, H_AM},
    {'A', 'N', "ssbbcbbbc", true, H_AN},
    {'A', 'O', "ssbbcbww*bbc", true, H_AO},
    {'A', 'P', "ssbbbwwbi*", true, H_AP},
    {'A', 'Q', "", false, H_Fail},
    {'A', 'R', "", true, H_AR},
    {'A', 'a', "ffffff", true, H_Aa},
    {'A', 'b', "ffff", true, QuadF<ClipF>},
    {'A', 'd', "f", true, One<&In::F32, be_SetLineWidth>},
    {'A', 'g', "f", true, One<&In::F32, be_SetMiterLimit>},
    {'A', 'h', "b*", true, LineType<FLOAT, &In::F32, be_SetLineType>},
    {'A', 'n', "ffbbcbbbc", true, H_An},
    {'A', 'o', "ffbbcbww*bbc", true, H_Ao},
    {'B', '0', "", false, H_Fail},
    {'B', 'A', "", true, H_BA},
    {'B', 'B', "ss", true, Pair<SHORT, &In::S16, be_MovePointInt>},
    {'B', 'C', "", true, H_BC},
    {'B', 'D', "", true, H_BD},
    {'B', 'P', "w*", true, H_BP},
    {'B', 'V', "ss", false, Pair<SHORT, &In::S16, RectanglePath16>},
    {'B', 'b', "ff", true, Pair<FLOAT, &In::F32, be_MovePoint>},
    {'B', 'o', "ffffff", false, Shape<kShapeAddEllipsePiePath, 6>},
    {'B', 'p', "w*", true, FloatRun<be_AddLinePath, 2>},
    {'B', 'r', "ffffff", false, Shape<kShapeAddEllipseArcPath, 6>},
    {'B', 's', "ffffff", false, Shape<kShapeAddEllipseChordPath, 6>},
    {'B', 'u', "w*", true, FloatRun<be_AddBezierPath, 6>},
    {'B', 'v', "ff", false, Pair<FLOAT, &In::F32, be_AddRectanglePath>},
    {'B', 'w', "ffffff", false, Shape<kShapeAddRoundRectanglePath, 6>},
    {'C', '!', "", false, H_Fail},
    {'C', ',', "w*", false, H_Cspan},
    {'C', 'A', "w*", false, H_CA},
    {'C', 'G', "ssss", true, Quad16<be_DrawRectangleInt>},
    {'C', 'a', "w*", false, H_Ca},
    {'C', 'b', "fffff", false, Shape<kShapeDrawCircleArc, 5>},
    {'C', 'c', "ffffff", true, Shape<kShapeDrawEllipseArc, 6>},
    {'C', 'd', "ffffff", false, Shape<kShapeDrawEllipseChord, 6>},
    {'C', 'e', "fffff", false, Shape<kShapeDrawCirclePie, 5>},
    {'C', 'f', "wff*", false, H_Cf},
    {'C', 'g', "ffff", true, QuadF<be_DrawRectangle>},
    {'C', 'h', "ffffff", false, Shape<kShapeDrawRoundRectangle, 6>},
    {'C', 'j', "ffffff", false, Shape<kShapeDrawEllipsePie, 6>},
    {'C', 'p', "ffwwbffffffi*", true, H_Cp},
    {'C', 'q', "ffffffffwwb*", true, H_Cq},
    {'D', 'A', "fffffbbbbbbbbb*bb", false, H_DA},
    {'D', 'C', "ffbw*", false, H_DC},
    {'D', 'D', "ffbw*", false, H_DC},
    {'D', 'E', "ffi*", true, H_DE},
    {'D', 'F', "", false, H_Fail},
    {'D', 'H', "f*", false, H_DH},
    {'D', 'I', "wwf", false, H_DI},
    {'D', 'L', "", false, H_Fail},
    {'D', 'M', "", false, H_Fail},
    {'D', 'b', "", false, H_Fail},
    {'E', 'A', "bww", true, H_EA},
    {'E', 'B', "", true, H_EB},
    {'E', 'D', "", true, H_ED},
    {'E', 'c', "*", true, H_Ec},
    {'F', 'A', "bw", true, H_FA},
    {'F', 'B', "", true, H_FB},
    {'F', 'F', "b", true, H_FF},
    {'F', 'a', "", false, H_Fail},
};

/* The three dispatch levels, built once from the table. */
struct Dispatch {
  struct Group {
    BYTE slot[256] = {};               /* second byte -> slot (0 unknown) */
    std::vector<const DlOpcode *> ops; /* slot n at n - 1                 */
  } groups[6];
  Dispatch() {
    for (const DlOpcode &op : kOpcodes) {
      Group &g = groups[op.group - 'A'];
      g.ops.push_back(&op);
      g.slot[BYTE(op.name)] = BYTE(g.ops.size());
    }
  }
};

const Dispatch &Levels() {
  static const Dispatch d;
  return d;
}

}  // namespace

const DlOpcode *dl_Opcodes() { return kOpcodes; }

const DlOpcode *dl_FindOpcode(BYTE group, BYTE name) {
  if (group < 'A' || group > 'F') return nullptr;
  const Dispatch::Group &g = Levels().groups[group - 'A'];
  const BYTE slot = g.slot[name];
  if (slot == 0) return nullptr;
  const DlOpcode *op = g.ops[slot - 1];
  return BYTE(op->name) == name ? op : nullptr; /* the check table */
}

int dl_Play(OutputChannel *channel, DWORD chunk, BYTE *buffer) {
  if (!channel || !buffer || chunk == 0) return -1;
  DisplayListReader r{buffer, chunk, chunk, chunk, channel, 0};
  /* Where the data ends or fails between records. */
  auto ended = [&] { return r.status == -2 ? 0 : r.status; };
  for (;;) {
    BYTE group = 0;
    if (dl_ReadU8(&r, &group) != 0) return ended();
    if (group == 0) continue; /* padding */
    if (group < 'A' || group > 'F') return -3;
    BYTE name = 0;
    if (dl_ReadU8(&r, &name) != 0) return ended();
    const DlOpcode *op = dl_FindOpcode(group, name);
    if (!op) return -3;
    const int result = op->handler(channel, &r);
    if (result == kDlCorrupt) return -3;
    if (result < 0) return r.status == 0 ? -4 : r.status == -2 ? -3 : r.status;
  }
}

}  // namespace pdrv
