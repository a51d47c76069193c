/*
 * recorder.cpp - the display-list recorder (recorder.h): one rule for
 * every operation (Rule: the back end in modes 1 and 4, the record in
 * modes 2, 3 and 4) and the operand layout of each record.
 *
 * A record is gathered whole and handed to the channel's buffered write
 * in one piece; raw runs (image data, job data) follow their record
 * without an opcode.
 */
#include "recorder.h"

#include <string.h>

#include <vector>

#include "pl/le.h"

namespace pdrv {

namespace {

/* One record's bytes, big-endian operands. */
class Record {
 public:
  // An opcode is two letters in one word, the first in the high byte, so it goes out in reading
  // order; the player puts it together the same way.
  void Op(WORD op) { U16(op); }
  void U8(BYTE v) { b_.push_back(v); }
  // High byte first, whatever the machine's own order: 0x4142 is written as 41 42.
  void U16(WORD v) {
    b_.push_back(BYTE(v >> 8));
    b_.push_back(BYTE(v));
  }
  // Keeps the low 16 bits of the value. -1 becomes FF FF, and 70000 (0x11170) becomes 0x1170,
  // which reads back as 4464.
  void I16(INT32 v) { U16(WORD(v)); }
  // Two words, the high one first. The shift is done on an unsigned value, so a negative number
  // brings in no sign bits.
  void I32(INT32 v) {
    U16(WORD(DWORD(v) >> 16));
    U16(WORD(v));
  }
  // Writes the float's bit pattern, not a rounded number: 1.0f is 0x3F800000 and goes out as 3F 80
  // 00 00. The memcpy reads the bits without breaking the aliasing rules.
  void F32(FLOAT f) {
    DWORD v;
    memcpy(&v, &f, 4);
    I32(INT32(v));
  }
  void Bytes(const void *p, size_t n) {
    // The test for zero lets callers pass a null pointer with an empty run, and an empty insert is
    // skipped.
    if (n) b_.insert(b_.end(), static_cast<const BYTE *>(p), static_cast<const BYTE *>(p) + n);
  }
  /* A colour by its kind; false for a kind that is neither 3 nor 4. */
  bool Colour(BYTE kind, DWORD v) {
    // Kind 4 writes three bytes from bits 16 to 23 downwards: 0x00112233 gives 11 22 33. Kind 3
    // writes the low byte alone, so a reader needs the kind before it can tell the length.
    if (kind == 4) {
      U8(BYTE(v >> 16));
      U8(BYTE(v >> 8));
      U8(BYTE(v));
      return true;
    }
    if (kind == 3) {
      U8(BYTE(v));
      return true;
    }
    return false;
  }
  const std::vector<BYTE> &bytes() const { return b_; }

 private:
  std::vector<BYTE> b_;
};

// kChannelDirectFile is in this test and in Records, so in that mode each operation is both
// carried out and recorded.
bool Direct(const OutputChannel *c) { return c->mode == kChannelDirect || c->mode == kChannelDirectFile; }
bool Records(const OutputChannel *c) {
  return c->mode == kChannelRecord || c->mode == kChannelFile || c->mode == kChannelDirectFile;
}

// A short write counts as a failure, since a record cut off in the middle would put the reader out
// of step for everything after it. An empty record is a success and does not reach the channel.
int Write(OutputChannel *c, const BYTE *p, size_t n) {
  if (n == 0) return 0;
  return chan_Write(c, DWORD(n), p) == int(n) ? 0 : -1;
}

/* The recorder's rule: the back end first (its failure records
 * nothing), then the record; `record` answers false for an operand it
 * cannot write. */
template <class D, class R>
int Rule(OutputChannel *c, D direct, R record) {
  // Tested before the mode is read, so the operations below can pass on a null channel and get -1.
  if (!c) return -1;
  // The work is run only in a direct mode, so conversions placed inside that lambda cost nothing
  // when just recording.
  if (Direct(c) && direct() != 0) return -1;
  if (Records(c)) {
    Record r;
    // The record is still in memory here, so a refused operand leaves no partial record in the
    // channel. In the mode that does both, the back end has already acted by then.
    if (!record(r)) return -1;
    return Write(c, r.bytes().data(), r.bytes().size());
  }
  return 0;
}

// Null for a missing channel and for a channel without a back-end state; callers turn both into
// -1.
BackEndState *State(OutputChannel *c) { return c ? c->backEnd : nullptr; }

}  // namespace

// Six floats after the opcode, 2 + 6 * 4 = 26 bytes. `m` is read without a null test, so the
// caller must supply all six values.
int dl_SetAxis(OutputChannel *c, const FLOAT m[6]) {
  return Rule(c, [&] { return be_SetAxis(c, m); }, [&](Record &r) {
    r.Op(DlOp('A', 'a'));
    for (int i = 0; i < 6; ++i) r.F32(m[i]);
    return true;
  });
}

int dl_InitClip(OutputChannel *c) {
  // An operation without operands is just its two-byte opcode. The comma expression writes it and
  // then yields the true that Rule expects.
  return Rule(c, [&] { return be_InitClip(c); }, [&](Record &r) { return r.Op(DlOp('A', 'R')), true; });
}

int dl_SetRectangleClip(OutputChannel *c, const INT32 q[4]) {
  return Rule(c, [&] { return be_SetRectangleClip(c, q[0], q[1], q[2], q[3]); }, [&](Record &r) {
    r.Op(DlOp('A', 'B'));
    // Four 16-bit coordinates, so the record is 10 bytes; compare the 18 of the float form below.
    for (int i = 0; i < 4; ++i) r.I16(q[i]);
    return true;
  });
}

int dl_SetRectangleClipF(OutputChannel *c, const FLOAT q[4]) {
  return Rule(c,
              [&] {
                // The back end's clip takes integers, so the floats are converted for it alone;
                // the record keeps them in full.
                return be_SetRectangleClip(c, be_FloatToInt(q[0]), be_FloatToInt(q[1]), be_FloatToInt(q[2]),
                                           be_FloatToInt(q[3]));
              },
              [&](Record &r) {
                r.Op(DlOp('A', 'b'));
                for (int i = 0; i < 4; ++i) r.F32(q[i]);
                return true;
              });
}

int dl_ClipPath(OutputChannel *c) {
  // Has no operands, as the path it refers to is the one built by the path operations before it.
  // Their order in the record is therefore part of the meaning.
  return Rule(c, [&] { return be_ClipPath(c); }, [&](Record &r) { return r.Op(DlOp('A', 'C')), true; });
}

int dl_InitPath(OutputChannel *c) {
  return Rule(c, [&] { return be_InitPath(c); }, [&](Record &r) { return r.Op(DlOp('B', 'A')), true; });
}

int dl_ClosePath(OutputChannel *c) {
  return Rule(c, [&] { return be_ClosePath(c); }, [&](Record &r) { return r.Op(DlOp('B', 'C')), true; });
}

int dl_DrawPath(OutputChannel *c) {
  return Rule(c, [&] { return be_DrawPath(c); }, [&](Record &r) { return r.Op(DlOp('B', 'D')), true; });
}

int dl_MovePoint(OutputChannel *c, INT32 x, INT32 y) {
  // Both sides cut the coordinates to 16 bits, the back end by the SHORT casts and the record by
  // I16, so direct output and replay see the same point.
  return Rule(c, [&] { return be_MovePointInt(c, SHORT(x), SHORT(y)); }, [&](Record &r) {
    r.Op(DlOp('B', 'B'));
    r.I16(x);
    r.I16(y);
    return true;
  });
}

int dl_MovePointF(OutputChannel *c, FLOAT x, FLOAT y) {
  // The lower-case opcode letter marks the float form of the same operation: b here, B above, with
  // 10 bytes against 6.
  return Rule(c, [&] { return be_MovePoint(c, x, y); }, [&](Record &r) {
    r.Op(DlOp('B', 'b'));
    r.F32(x);
    r.F32(y);
    return true;
  });
}

int dl_AddLinePath(OutputChannel *c, WORD count, const INT32 *points) {
  // A null pointer is accepted with a count of 0, which still writes a record with its count word.
  if (count && !points) return -1;
  return Rule(c,
              [&] {
                /* The points as 16-bit pairs, which the typed layer turns into floats. */
                std::vector<SHORT> pairs(size_t(count) * 2);
                // The points are x, y pairs, so there are twice as many values as points. Each is
                // cut to 16 bits, as I16 does for the record.
                for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = SHORT(points[i]);
                return be_AddLinePathInt(c, count, pairs.data());
              },
              [&](Record &r) {
                r.Op(DlOp('B', 'P'));
                // The count of points, not of values: 3 points give a 3, then 6 words, 16 bytes
                // with the opcode.
                r.U16(count);
                for (size_t i = 0; i < size_t(count) * 2; ++i) r.I16(points[i]);
                return true;
              });
}

int dl_AddLinePathF(OutputChannel *c, WORD count, const FLOAT *points) {
  if (count && !points) return -1;
  return Rule(c, [&] { return be_AddLinePath(c, count, points); }, [&](Record &r) {
    r.Op(DlOp('B', 'p'));
    r.U16(count);
    // Two floats for each point, so 3 points take 24 bytes after the count.
    for (size_t i = 0; i < size_t(count) * 2; ++i) r.F32(points[i]);
    return true;
  });
}

int dl_AddBezierPath(OutputChannel *c, WORD segments, const FLOAT *points) {
  if (segments && !points) return -1;
  return Rule(c, [&] { return be_AddBezierPath(c, segments, points); }, [&](Record &r) {
    r.Op(DlOp('B', 'u'));
    r.U16(segments);
    // A segment is three points of two floats, the start being the current point. Two segments
    // give 12 floats, and the record is 2 + 2 + 48 = 52 bytes.
    for (size_t i = 0; i < size_t(segments) * 6; ++i) r.F32(points[i]);
    return true;
  });
}

int dl_SetLineWidth(OutputChannel *c, SHORT width) {
  return Rule(c, [&] { return be_SetLineWidthInt(c, width); }, [&](Record &r) {
    r.Op(DlOp('A', 'D'));
    // The cast keeps the bit pattern, so a negative width survives as two's complement.
    r.U16(WORD(width));
    return true;
  });
}

int dl_SetLineWidthF(OutputChannel *c, FLOAT width) {
  return Rule(c, [&] { return be_SetLineWidth(c, width); }, [&](Record &r) {
    r.Op(DlOp('A', 'd'));
    r.F32(width);
    return true;
  });
}

namespace {
// The shared form of the one-byte settings below: a three-byte record whose opcode starts with A,
// followed by `name` and the value. The value is not checked here, so its range is up to the back
// end.
template <class D>
int ByteOp(OutputChannel *c, char name, BYTE v, D direct) {
  return Rule(c, direct, [&](Record &r) {
    r.Op(DlOp('A', name));
    r.U8(v);
    return true;
  });
}
}  // namespace

int dl_SetLineCap(OutputChannel *c, BYTE cap) { return ByteOp(c, 'E', cap, [&] { return be_SetLineCap(c, cap); }); }
int dl_SetLineJoin(OutputChannel *c, BYTE join) {
  return ByteOp(c, 'F', join, [&] { return be_SetLineJoin(c, join); });
}
int dl_SetMiterLimit(OutputChannel *c, signed char limit) {
  // The record holds the limit as an unsigned byte, -1 as 0xFF, so a reader has to turn it back
  // into a signed value.
  return ByteOp(c, 'G', BYTE(limit), [&] { return be_SetMiterLimitInt(c, limit); });
}
int dl_AdjustStroke(OutputChannel *c, BYTE mode) {
  return ByteOp(c, 'I', mode, [&] { return be_AdjustStroke(c, mode); });
}
int dl_SetFillMode(OutputChannel *c, BYTE mode) {
  return ByteOp(c, 'J', mode, [&] { return be_SetFillMode(c, mode); });
}
int dl_SetDrawMode(OutputChannel *c, BYTE mode) {
  return ByteOp(c, 'K', mode, [&] { return be_SetDrawMode(c, mode); });
}

int dl_SetMiterLimitF(OutputChannel *c, FLOAT limit) {
  return Rule(c, [&] { return be_SetMiterLimit(c, limit); }, [&](Record &r) {
    r.Op(DlOp('A', 'g'));
    r.F32(limit);
    return true;
  });
}

int dl_SetLineType(OutputChannel *c, BYTE type, SHORT offset, BYTE count, const SHORT *dashes) {
  if (count && !dashes) return -1;
  return Rule(c, [&] { return be_SetLineTypeInt(c, type, offset, count, dashes); }, [&](Record &r) {
    r.Op(DlOp('A', 'H'));
    r.U8(type);
    // Only type 6 carries an offset and dashes; other types end after the type byte, so a reader
    // must look at the type first. Type 6 with two dashes takes 2 + 1 + 2 + 1 + 4 = 10 bytes,
    // another type 3.
    if (type == 6) {
      r.U16(WORD(offset));
      r.U8(count);
      for (BYTE i = 0; i < count; ++i) r.U16(WORD(dashes[i]));
    }
    return true;
  });
}

int dl_SetLineTypeF(OutputChannel *c, BYTE type, FLOAT offset, BYTE count, const FLOAT *dashes) {
  if (count && !dashes) return -1;
  return Rule(c, [&] { return be_SetLineType(c, type, offset, count, dashes); }, [&](Record &r) {
    r.Op(DlOp('A', 'h'));
    r.U8(type);
    // The same layout rule as the integer form, with four-byte values: two dashes make 2 + 1 + 4 +
    // 1 + 8 = 16 bytes.
    if (type == 6) {
      r.F32(offset);
      r.U8(count);
      for (BYTE i = 0; i < count; ++i) r.F32(dashes[i]);
    }
    return true;
  });
}

int dl_SetRopMode(OutputChannel *c, BYTE kind, INT32 operation) {
  // The operation is written as a full 32-bit value after the kind, 7 bytes in all.
  return Rule(c, [&] { return be_SetRopMode(c, kind, DWORD(operation)); }, [&](Record &r) {
    r.Op(DlOp('A', 'L'));
    r.U8(kind);
    r.I32(operation);
    return true;
  });
}

int dl_SetSolidColor(OutputChannel *c, BYTE target, BYTE kind, DWORD colour) {
  // Checked before Rule, so a colour that could not be recorded does not reach the back end
  // either.
  if (kind != 3 && kind != 4) return -1;
  return Rule(c, [&] { return be_SetSolidColor(c, target, kind, colour); }, [&](Record &r) {
    r.Op(DlOp('A', 'M'));
    r.U8(target);
    r.U8(kind);
    // The colour's length follows from the kind just written: the record has 7 bytes for kind 4
    // and 5 for kind 3.
    return r.Colour(kind, colour);
  });
}

// Calls no back-end function and writes no record: it stores the values in the back-end state, and
// each later hatch or mask record takes them from there. It must therefore come before the pattern
// it is meant for, and it needs a state even on a channel that only records.
int dl_SetBackground(OutputChannel *c, DWORD mode, BYTE kind, BYTE transparentFlag, DWORD colour) {
  (void)mode;
  BackEndState *s = State(c);
  if (!s) return -1;
  s->backgroundKind = kind;
  // A flag of exactly 1 is stored as 2, anything else as 1.
  s->transparency = transparentFlag == 1 ? 2 : 1;
  s->backgroundColour = colour;
  return 0;
}

namespace {
/* The background part of AN and AO (from the back end's state). */
bool Background(Record &r, const BackEndState *s) {
  r.U8(s->transparency);
  r.U8(s->backgroundKind);
  // The kind was stored without a check, so it is here that one other than 3 or 4 is noticed; the
  // whole pattern record is then dropped.
  return r.Colour(s->backgroundKind, s->backgroundColour);
}

// One body for the integer and the float form. `origin` writes the position in the form's own
// width, while x and y are the integers for the back end.
template <class Origin>
int Hatch(OutputChannel *c, char name, Origin origin, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE hatch,
          DWORD colour) {
  BackEndState *s = State(c);
  if (!s || (kind != 3 && kind != 4)) return -1;
  return Rule(c, [&] { return be_SetHatchPattern(c, x, y, target, kind, hatch, colour); }, [&](Record &r) {
    r.Op(DlOp('A', name));
    origin(r);
    r.U8(target);
    r.U8(kind);
    if (!r.Colour(kind, colour)) return false;
    r.U8(hatch);
    // The background closes the record. With integer origin and both colours of kind 4 it comes to
    // 17 bytes: 12 for the hatch part and 5 for the background.
    return Background(r, s);
  });
}

template <class Origin>
int Mask(OutputChannel *c, char name, Origin origin, INT32 x, INT32 y, BYTE target, BYTE kind, DWORD colour,
         WORD width, WORD height, const BYTE *bits) {
  BackEndState *s = State(c);
  // One bit for each pixel, rows padded to whole bytes: a width of 10 and a height of 4 give 2 * 4
  // = 8 bytes. `bits` must hold that many, because the record copies all of them.
  const size_t n = size_t((width + 7) / 8) * height;
  if (!s || (kind != 3 && kind != 4) || (n && !bits)) return -1;
  return Rule(c, [&] { return be_SetMaskPattern(c, x, y, target, kind, colour, width, height, bits); },
              [&](Record &r) {
                r.Op(DlOp('A', name));
                origin(r);
                r.U8(target);
                r.U8(kind);
                if (!r.Colour(kind, colour)) return false;
                r.U8(1);
                // Width and height come before the bits, since a reader has to work out the length
                // of the run from them; no separate byte count is written.
                r.U16(width);
                r.U16(height);
                r.Bytes(bits, n);
                return Background(r, s);
              });
}
}  // namespace

int dl_SetHatchPattern(OutputChannel *c, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE hatch, DWORD colour) {
  // The lambda writes the origin as two 16-bit words, which is what sets the N record apart from
  // the n record below.
  return Hatch(c, 'N', [&](Record &r) { r.I16(x), r.I16(y); }, x, y, target, kind, hatch, colour);
}

int dl_SetHatchPatternF(OutputChannel *c, FLOAT x, FLOAT y, BYTE target, BYTE kind, BYTE hatch, DWORD colour) {
  // The record keeps the fractional origin; the rounded one is for the back end alone.
  return Hatch(c, 'n', [&](Record &r) { r.F32(x), r.F32(y); }, be_FloatToInt(x), be_FloatToInt(y), target, kind,
               hatch, colour);
}

int dl_SetMaskPattern(OutputChannel *c, INT32 x, INT32 y, BYTE target, BYTE kind, DWORD colour, WORD width,
                      WORD height, const BYTE *bits) {
  return Mask(c, 'O', [&](Record &r) { r.I16(x), r.I16(y); }, x, y, target, kind, colour, width, height, bits);
}

int dl_SetMaskPatternF(OutputChannel *c, FLOAT x, FLOAT y, BYTE target, BYTE kind, DWORD colour, WORD width,
                       WORD height, const BYTE *bits) {
  // Converts the origin for the back end as the float hatch does and records the floats
  // themselves.
  return Mask(c, 'o', [&](Record &r) { r.F32(x), r.F32(y); }, be_FloatToInt(x), be_FloatToInt(y), target, kind, colour, width,
              height, bits);
}

int dl_SetRasterPattern(OutputChannel *c, INT32 x, INT32 y, BYTE target, BYTE kind, BYTE bitsPerComponent, WORD width,
                        WORD height, BYTE parameter, DWORD byteCount, const BYTE *bytes) {
  // A count without bytes is refused before the back end is called; a count of 0 may come with a
  // null pointer.
  if (byteCount && !bytes) return -1;
  return Rule(c,
              [&] {
                return be_SetRasterPattern(c, SHORT(x), SHORT(y), target, kind, bitsPerComponent, width, height,
                                           parameter, byteCount, bytes);
              },
              [&](Record &r) {
                r.Op(DlOp('A', 'P'));
                r.I16(x);
                r.I16(y);
                r.U8(target);
                r.U8(kind);
                r.U8(bitsPerComponent);
                r.U16(width);
                r.U16(height);
                r.U8(parameter);
                // Unlike the mask pattern, the byte count is written out, so a reader can find the
                // end of the data without knowing the pixel layout. The fixed part is 18 bytes,
                // then the data.
                r.I32(INT32(byteCount));
                r.Bytes(bytes, byteCount);
                return true;
              });
}

int dl_DrawRectangle(OutputChannel *c, INT32 x0, INT32 y0, INT32 x1, INT32 y1) {
  // The corners are cut to 16 bits for both sides, in the order x0, y0, x1, y1.
  return Rule(c, [&] { return be_DrawRectangleInt(c, SHORT(x0), SHORT(y0), SHORT(x1), SHORT(y1)); },
              [&](Record &r) {
                r.Op(DlOp('C', 'G'));
                r.I16(x0), r.I16(y0), r.I16(x1), r.I16(y1);
                return true;
              });
}

int dl_DrawRectangleF(OutputChannel *c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
  return Rule(c, [&] { return be_DrawRectangle(c, x0, y0, x1, y1); }, [&](Record &r) {
    r.Op(DlOp('C', 'g'));
    r.F32(x0), r.F32(y0), r.F32(x1), r.F32(y1);
    return true;
  });
}

int dl_DrawEllipseArc(OutputChannel *c, const FLOAT v[6]) {
  return Rule(c, [&] { return be_DrawEllipseArc(c, v); }, [&](Record &r) {
    r.Op(DlOp('C', 'c'));
    // The six values are written in the order of the array and not interpreted here.
    for (int i = 0; i < 6; ++i) r.F32(v[i]);
    return true;
  });
}

int dl_DrawImageMask(OutputChannel *c, const MaskImageParams *p) {
  if (!p) return -1;
  return Rule(c, [&] { return be_DrawImageMask(c, p); }, [&](Record &r) {
    r.Op(DlOp('C', 'p'));
    r.F32(p->x), r.F32(p->y);
    r.U16(p->width), r.U16(p->height);
    r.U8(p->invert);
    for (int i = 0; i < 6; ++i) r.F32(p->transform[i]);
    // Only the length of the bits is recorded. The bits themselves follow through dl_PutImageData,
    // so no other operation may come in between, or a reader would take its opcode for image data.
    r.I32(INT32(p->dataLength));
    return true;
  });
}

int dl_DrawImage(OutputChannel *c, const ColourImageParams *p) {
  if (!p) return -1;
  return Rule(c, [&] { return be_DrawImage(c, p); }, [&](Record &r) {
    r.Op(DlOp('C', 'q'));
    r.F32(p->x), r.F32(p->y);
    for (int i = 0; i < 6; ++i) r.F32(p->transform[i]);
    r.U16(p->width), r.U16(p->height);
    r.U8(p->maskForm);
    // The flag and the mask length are there only for form 2; a reader has to test the form byte
    // to know whether these five bytes follow.
    if (p->maskForm == 2) {
      r.U8(p->maskFlag);
      r.I32(INT32(p->maskLength));
    }
    r.U8(p->pixelForm);
    if (p->pixelForm == 2) {
      r.U8(p->pixelFormat);
      // Only formats 8 to 11 carry a palette: its kind, entry count and byte count, then the
      // bytes. It is written inside the record, while the pixel data comes later as raw runs.
      if (p->pixelFormat >= 8 && p->pixelFormat <= 11) {
        r.U8(p->paletteKind);
        r.U16(p->paletteCount);
        r.U16(p->paletteBytes);
        // A palette size without a palette makes the record fail as a whole, so no header with a
        // missing palette gets into the channel.
        if (p->paletteBytes && !p->palette) return false;
        r.Bytes(p->palette, p->paletteBytes);
      }
      r.U8(p->parameter1), r.U8(p->bitsPerComponent), r.U8(p->parameter3);
      // An image with mask form 2 and pixel form 2 but no palette makes a record of 53 bytes: 40
      // fixed, 5 for the mask and 8 for the pixels.
      r.I32(INT32(p->pixelLength));
    }
    return true;
  });
}

// Writes the bytes with no opcode or length in front, so it makes sense only after an image record
// that announced the length. The data may come in several calls, since the runs simply join up.
int dl_PutImageData(OutputChannel *c, const BYTE *bytes, DWORD length) {
  if (length && !bytes) return -1;
  return Rule(c, [&] { return be_PutImageData(c, bytes, length); }, [&](Record &r) {
    r.Bytes(bytes, length);
    return true;
  });
}

int dl_DrawDataFont(OutputChannel *c, FLOAT x, FLOAT y, INT32 parameter, const BYTE *glyph) {
  if (!glyph) return -1;
  // The glyph block states its own size in the four bytes at offset 4, read as little-endian. That
  // size counts the block's first 8 bytes too, so a smaller value is refused.
  const DWORD length = pl_get32(glyph + 4);
  if (length < 8) return -1;
  return Rule(c, [&] { return be_DrawDataFont(c, x, y, DWORD(parameter), glyph); }, [&](Record &r) {
    r.Op(DlOp('D', 'E'));
    r.F32(x), r.F32(y);
    r.I32(parameter);
    // The block is copied whole, its own size field included, so a reader can find the end of the
    // record from it.
    r.Bytes(glyph, length);
    return true;
  });
}

int dl_StartJob(OutputChannel *c, BYTE mode, WORD smoothing1, WORD smoothing2) {
  // The back end gets the top two bits of the mode as a number: 0x80 gives 2 and 0xC0 gives 3. The
  // record keeps the whole byte, so the other six bits are still there at replay.
  return Rule(c, [&] { return be_StartJob(c, WORD((mode >> 6) & 3), smoothing1, smoothing2); }, [&](Record &r) {
    r.Op(DlOp('E', 'A'));
    r.U8(mode);
    r.U16(smoothing1), r.U16(smoothing2);
    return true;
  });
}

int dl_EndJob(OutputChannel *c) {
  return Rule(c, [&] { return be_EndJob(c); }, [&](Record &r) { return r.Op(DlOp('E', 'B')), true; });
}

int dl_StartPage(OutputChannel *c) {
  BackEndState *s = State(c);
  // The path block is needed for the record, but the test stands before Rule and so applies in the
  // direct modes as well.
  if (!s || !s->path) return -1;
  return Rule(c, [&] { return be_StartPage(c); }, [&](Record &r) {
    r.Op(DlOp('E', 'c'));
    // Three blocks copied as they lie in memory, not as big-endian operands. A change to the size
    // or layout of any of these structures changes the record, and its reader has to change with
    // it.
    r.Bytes(&s->page, sizeof s->page);
    r.Bytes(s->path, sizeof *s->path);
    r.Bytes(&s->pageExtra, sizeof s->pageExtra);
    return true;
  });
}

int dl_EndPage(OutputChannel *c) {
  // The two bytes E D are what dl_Play matches to end the page, so the opcode must stay the same
  // on both sides.
  return Rule(c, [&] { return be_EndPage(c); }, [&](Record &r) { return r.Op(DlOp('E', 'D')), true; });
}

int dl_ShowPage(OutputChannel *c) {
  // Read back by dl_Play as the call to be_ShowPage.
  return Rule(c, [&] { return be_ShowPage(c); }, [&](Record &r) { return r.Op(DlOp('F', 'B')), true; });
}

int dl_SetPatternResolution(OutputChannel *c, BYTE which, WORD resolution) {
  return Rule(c, [&] { return be_SetPatternResolution(c, resolution); }, [&](Record &r) {
    r.Op(DlOp('F', 'A'));
    // `which` is kept in the record only; the back end is given just the resolution.
    r.U8(which);
    r.U16(resolution);
    return true;
  });
}

int dl_SetGraphicsMode(OutputChannel *c, DWORD first, DWORD second) {
  // The back end takes the two values in the opposite order, second before first.
  return Rule(c, [&] { return be_SetGraphicsMode(c, WORD(second), WORD(first)); }, [&](Record &r) {
    r.Op(DlOp('F', 'F'));
    // The two values shrink to flags, bit 0 for the first and bit 2 for the second: both set give
    // 5, the second alone 4. Their actual numbers are not in the record.
    r.U8(BYTE((first != 0 ? 1 : 0) | (second != 0 ? 4 : 0)));
    return true;
  });
}

int dl_SendJobData(OutputChannel *c, const KrJobData *data, DWORD total, BOOL header) {
  // `total` counts 8 bytes that come before the data, so anything less is refused; it also keeps
  // the subtraction below from wrapping round.
  if (!data || total < 8) return -1;
  return Rule(c, [&] { return be_SendJobData(c, data, header); }, [&](Record &r) {
    // The data goes out raw, with no opcode: a total of 20 writes 12 bytes. A total of 8 writes
    // nothing and still succeeds.
    r.Bytes(data->bytes, total - 8);
    return true;
  });
}

}  // namespace pdrv
