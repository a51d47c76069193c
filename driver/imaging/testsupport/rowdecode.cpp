/*
 * rowdecode.cpp - the test decoder of the row codec's stream (rowdecode.h).
 *
 * Rows are kept as 4-byte slots (or bytes at 8 bits) with fill margins
 * (0 at 8 bits, 0xFF otherwise): 8 bytes before, 16 after.  A run copies
 * each pixel from its predictor's reference and carries on into the next
 * row; a literal adds its deltas to the pixel on its left.
 */
#include "rowdecode.h"

#include <string.h>

namespace pdrv::test {
namespace {

class Bits {
 public:
  Bits(const uint8_t *data, size_t size) : data_(data), bits_(size * 8) {}
  /* One bit, or -1 past the end. */
  int One() {
    if (at_ >= bits_) return -1;
    const int b = (data_[at_ >> 3] >> (7 - (at_ & 7))) & 1;
    ++at_;
    return b;
  }
  /* n bits as an unsigned number, or -1. */
  long Many(int n) {
    long v = 0;
    for (int i = 0; i < n; ++i) {
      const int b = One();
      if (b < 0) return -1;
      v = (v << 1) | b;
    }
    return v;
  }
  size_t at() const { return at_; }
  size_t size() const { return bits_; }

 private:
  const uint8_t *data_;
  size_t bits_;
  size_t at_ = 0;
};

/* Reads a symbol 0..6 in the given table mode, or -1. */
int ReadSymbol(Bits &in, int mode) {
  const int a = in.One();
  if (a < 0) return -1;
  if (a == 0) return mode == 0 ? 1 : 0;
  const int b = in.One();
  if (b < 0) return -1;
  if (b == 0) return mode == 0 ? 0 : 1;
  const int c = in.One();
  if (c < 0) return -1;
  if (c == 0) return 2;
  const long d = in.Many(2);
  if (d < 0) return -1;
  return 3 + int(d);  /* 00 -> 3, 01 -> 4, 10 -> 5, 11 -> escape (6) */
}

/* Reads a run length, or -1. */
long ReadLength(Bits &in) {
  const long p = in.Many(2);
  if (p < 0) return -1;
  if (p == 0) return 1;
  const int q = in.One();
  if (q < 0) return -1;
  const int three = int(p << 1 | q);  /* 010 .. 111 as 2..7 */
  static const long kBase3[] = {0, 0, 2, 3, 4, 6, 10};
  static const int kExtra3[] = {0, 0, 0, 0, 1, 2, 4};
  if (three < 7) {
    const long e = in.Many(kExtra3[three]);
    return e < 0 ? -1 : kBase3[three] + e;
  }
  const long r = in.Many(3);
  if (r < 0) return -1;
  static const long kBase6[] = {26, 34, 42, 50, 66, 98, 162, 674};
  static const int kExtra6[] = {3, 3, 3, 4, 5, 6, 9, 14};
  const long e = in.Many(kExtra6[r]);
  return e < 0 ? -1 : kBase6[r] + e;
}

/* Reads one delta, or returns false. */
bool ReadDelta(Bits &in, int *delta) {
  const long p = in.Many(3);
  if (p < 0) return false;
  int magnitudeBits = 0, base = 0;
  switch (p) {
    case 0: *delta = 0; return true;
    case 1: *delta = 1; return true;
    case 2: *delta = -1; return true;
    case 3: base = 2, magnitudeBits = 1; break;
    case 4: base = 4, magnitudeBits = 2; break;
    case 5: base = 8, magnitudeBits = 3; break;
    case 6: base = 16, magnitudeBits = 5; break;
    default: {
      const int q = in.One();
      if (q < 0) return false;
      base = q ? 80 : 48;
      magnitudeBits = q ? 6 : 5;
    }
  }
  const int sign = in.One();
  const long m = in.Many(magnitudeBits);
  if (sign < 0 || m < 0) return false;
  *delta = sign ? -int(base + m) : int(base + m);
  return true;
}

}  // namespace

int DecodeRowStream(const uint8_t *stream, size_t size, int width, int rows, int bitsPerPixel,
                    std::vector<uint8_t> *rowsOut) {
  if (!rowsOut || width < 1 || rows < 0 || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32))
    return kRowDecodeBadArguments;
  if (!stream && size) return kRowDecodeBadArguments;
  const int source = bitsPerPixel / 8;       /* bytes per pixel in the source rows */
  const int slot = source == 1 ? 1 : 4;      /* bytes per pixel in the decoder's rows */
  const uint8_t fill = source == 1 ? 0 : 0xFF;
  const size_t line = size_t(width) * slot;
  std::vector<uint8_t> a(line + 24, fill), b(line + 24, fill);
  uint8_t *up = a.data() + 8, *row = b.data() + 8;
  rowsOut->assign(size_t(width) * source * rows, 0);

  Bits in(stream, size);
  uint8_t order[5] = {0, 2, 1, 3, 4};
  int mode = 0, continuation = 0;
  long x = 0, y = 0;  /* the next pixel */
  const long total = long(width) * rows;
  auto finishRow = [&]() {
    uint8_t *out = rowsOut->data() + size_t(y) * width * source;
    for (int i = 0; i < width; ++i) memcpy(out + size_t(i) * source, row + size_t(i) * slot, source);
    uint8_t *t = up;
    up = row;
    row = t;
    memset(row - 8, fill, line + 24);
    x = 0;
    ++y;
  };
  for (;;) {
    const int symbol = ReadSymbol(in, mode);
    if (symbol < 0) return (y * width + x == total) ? kRowDecodeNoEndMark : kRowDecodeTruncated;
    if (symbol == 6) {
      const int first = in.One();
      if (first < 0) return kRowDecodeTruncated;
      if (first == 0) {
        mode ^= 1;
        continue;
      }
      const long rest = in.Many(2);
      if (rest < 0) return kRowDecodeTruncated;
      if (rest != 3) return kRowDecodeBadEscape;
      if (y * width + x != total) return kRowDecodePixelsLeft;
      while (in.at() % 8) {
        if (in.One() != 1) return kRowDecodeBadPadding;
      }
      return in.at() == in.size() ? kRowDecodeOk : kRowDecodeBadPadding;
    }
    if (symbol == 0) {
      if (y >= rows) return kRowDecodeTooManyPixels;
      uint8_t *p = row + x * slot;
      for (int k = 0; k < source; ++k) {
        int d = 0;
        if (!ReadDelta(in, &d)) return kRowDecodeTruncated;
        p[k] = uint8_t(p[k - slot] + d);
      }
      continuation = 0;
      if (++x == width) finishRow();
      continue;
    }
    const int which = symbol + continuation;
    if (which > 5) return kRowDecodeBadSlot;
    const long length = ReadLength(in);
    if (length < 0) return kRowDecodeTruncated;
    const uint8_t predictor = order[which - 1];
    for (int i = which - 1; i > 0; --i) order[i] = order[i - 1];
    order[0] = predictor;
    continuation = length != 17057;
    if (y * width + x + length > total) return kRowDecodeTooManyPixels;
    for (long n = 0; n < length; ++n) {
      uint8_t *p = row + x * slot;
      const uint8_t *from = nullptr;
      switch (predictor) {
        case 0: from = p - slot; break;
        case 1: from = up + (x - 1) * slot; break;
        case 2: from = up + x * slot; break;
        case 3: from = up + (x + 1) * slot; break;
        default: from = slot == 1 ? p - 8 : up + (x + 2) * slot; break;
      }
      memcpy(p, from, slot);
      if (++x == width) finishRow();
    }
  }
}

}  // namespace pdrv::test
