/*
 * rowcodec.cpp - the row codec's encoder (rowcodec.h).
 *
 * Runs are found by direct comparison inside the row buffers, eight bytes
 * at a time, with no bounds test: the sentinel byte written after the
 * current row differs from every byte a predictor could compare it with,
 * so every run stops at the row's end, and the fill margins stand before
 * the rows.  The buffers carry a slack of fill bytes past the 12-byte
 * right margin so that an eight-byte load that starts at the sentinel
 * stays inside them.  Pixels of 3 and 4 bytes are compared as 4-byte
 * words (the fourth byte of a 24-bit slot keeps the fill value).
 */
#include "rowcodec.h"

#include <new>
#include <stdint.h>
#include <string.h>

namespace pdrv {
namespace {

constexpr INT32 kFrontMargin = 8;   /* margin bytes before each row          */
constexpr INT32 kBackMargin = 12;   /* margin bytes after each row           */
constexpr INT32 kLoadSlack = 24;    /* fill bytes past the margin for loads  */

/* The prefix codes of symbols 0-6 in table modes 0 and 1: value, bits. */
struct Code {
  UINT32 value;
  int bits;
};
constexpr Code kSymbols[2][7] = {
    {{0b10, 2}, {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
    {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
};
constexpr int kEscape = 6;

/* The length classes: first length, prefix, prefix bits, extra bits. */
struct LengthClass {
  INT32 base;
  UINT32 prefix;
  int prefixBits;
  int extraBits;
};
constexpr LengthClass kClasses[14] = {
    {1, 0b00, 2, 0},        {2, 0b010, 3, 0},       {3, 0b011, 3, 0},       {4, 0b100, 3, 1},
    {6, 0b101, 3, 2},       {10, 0b110, 3, 4},      {26, 0b111000, 6, 3},   {34, 0b111001, 6, 3},
    {42, 0b111010, 6, 3},   {50, 0b111011, 6, 4},   {66, 0b111100, 6, 5},   {98, 0b111101, 6, 6},
    {162, 0b111110, 6, 9},  {674, 0b111111, 6, 14},
};

/* The code of a length 1..17057 (class prefix and extra bits). */
inline Code LengthCode(INT32 length) {
  int k = 13;
  while (kClasses[k].base > length) --k;
  const LengthClass &c = kClasses[k];
  return {(c.prefix << c.extraBits) | UINT32(length - c.base), c.prefixBits + c.extraBits};
}

/* The code of a delta of magnitude 0..128 and sign (1 negative). */
constexpr Code DeltaCode(int magnitude, int negative) {
  if (magnitude == 0) return {0b000, 3};
  if (magnitude == 1) return {negative ? 0b010u : 0b001u, 3};
  if (magnitude < 4) return {(0b011u << 2) | UINT32(negative << 1) | UINT32(magnitude - 2), 5};
  if (magnitude < 8) return {(0b100u << 3) | UINT32(negative << 2) | UINT32(magnitude - 4), 6};
  if (magnitude < 16) return {(0b101u << 4) | UINT32(negative << 3) | UINT32(magnitude - 8), 7};
  if (magnitude < 48) return {(0b110u << 6) | UINT32(negative << 5) | UINT32(magnitude - 16), 9};
  if (magnitude < 80) return {(0b1110u << 6) | UINT32(negative << 5) | UINT32(magnitude - 48), 10};
  return {(0b1111u << 7) | UINT32(negative << 6) | UINT32(magnitude - 80), 11};
}

/* Delta codes by the byte difference (value - left) mod 256, folded: 1..127
 * positive, 129..255 negative 256 - d; 128 is +128 here (kMinus128 for -128). */
struct DeltaTable {
  Code byDifference[256];
  Code minus128;
  constexpr DeltaTable() : byDifference{}, minus128{DeltaCode(128, 1)} {
    for (int d = 0; d < 256; ++d) byDifference[d] = d <= 128 ? DeltaCode(d, 0) : DeltaCode(256 - d, 1);
  }
};
constexpr DeltaTable kDeltas;

inline Code DeltaOf(BYTE value, BYTE left) {
  if (value - left == -128) return kDeltas.minus128;
  return kDeltas.byDifference[BYTE(value - left)];
}

/* Adds bits (1..56) of value to the stream, completing bytes into the
 * output; -1 when a completed byte would pass the capacity. */
inline int Push(RowCodecBitWriter *w, uint64_t value, int bits) {
  const int pending = w->pendingCount;
  const uint64_t acc = (uint64_t(w->pendingBits >> (8 - pending)) << bits) | value;
  int total = pending + bits;
  while (total >= 8) {
    total -= 8;
    if (w->length >= w->capacity) return -1;
    w->output[w->length++] = BYTE(acc >> total);
  }
  w->pendingCount = WORD(total);
  w->pendingBits = WORD((acc << (8 - total)) & 0xFF);
  return 0;
}

inline uint64_t Load64(const BYTE *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

/* Bytes from a on that equal those from b on (stops at the sentinel). */
inline INT32 MatchingBytes(const BYTE *a, const BYTE *b) {
  INT32 i = 0;
  for (;;) {
    const uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x) return i + (__builtin_ctzll(x) >> 3);
    i += 8;
  }
}

/* The comparison rows of the five predictors, as byte offsets of one
 * position: for 1 byte per pixel left, up-left, up, up-right and 8 bytes
 * back; for 4-byte slots left, up-left, up, up-right and two to the right. */
struct References {
  const BYTE *of[5];
};
inline References ReferencesOf(const RowCodec *c) {
  const BYTE *cur = c->currentRow, *prev = c->previousRow;
  if (c->bytesPerPixel == 1) return {{cur - 1, prev - 1, prev, prev + 1, cur - 8}};
  return {{cur - 4, prev - 4, prev, prev + 4, prev + 8}};
}

inline void MoveToFront(RowCodec *c, int slot) {
  const BYTE p = c->order[slot - 1];
  memmove(c->order + 1, c->order, size_t(slot - 1));
  c->order[0] = p;
}

}  // namespace

int rcodec_PushByte(RowCodecBitWriter *w, UINT32 value, int bits) {
  if (!w || bits < 0 || bits > 32) return -1;
  return Push(w, value, bits);
}

int rcodec_PutSymbol(RowCodecBitWriter *w, int symbol) {
  if (!w || symbol < 0 || symbol > kEscape) return -1;
  const Code &s = kSymbols[w->tableMode & 1][symbol];
  return Push(w, s.value, s.bits);
}

int rcodec_RunLength(RowCodecBitWriter *w, INT32 length) {
  if (!w || length < 1 || length > kRowCodecChunk) return -1;
  const Code l = LengthCode(length);
  return Push(w, l.value, l.bits);
}

int rcodec_PutRun(RowCodecBitWriter *w, int symbol, INT32 length) {
  if (!w || symbol < 1 || symbol > 5) return -1;
  while (length > 0) {
    const Code &s = kSymbols[w->tableMode & 1][symbol];
    const Code l = LengthCode(length < kRowCodecChunk ? length : kRowCodecChunk);
    if (Push(w, (uint64_t(s.value) << l.bits) | l.value, s.bits + l.bits)) return -1;
    length -= kRowCodecChunk;
    symbol = 1;
  }
  return 0;
}

int rcodec_PutDelta(RowCodecBitWriter *w, BYTE value, BYTE left) {
  if (!w) return -1;
  const Code d = DeltaOf(value, left);
  return Push(w, d.value, d.bits);
}

int rcodec_ToggleMode(RowCodecBitWriter *w) {
  if (!w) return -1;
  w->tableMode ^= 1;
  const Code &e = kSymbols[w->tableMode][kEscape];
  return Push(w, uint64_t(e.value) << 1, e.bits + 1);
}

RowCodec *rcodec_Create(INT32 width, INT32 rowLimit, INT32 bitsPerPixel) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  if (width < 1 || rowLimit < 0) return nullptr;
  const int64_t rowBytes = bitsPerPixel == 8 ? int64_t(width) : int64_t(width) * 4;
  if (rowBytes + kFrontMargin + kBackMargin > kRowCodecMaxBuffer) return nullptr;
  RowCodec *c = new (std::nothrow) RowCodec{};
  if (!c) return nullptr;
  c->writer = new (std::nothrow) RowCodecBitWriter{};
  c->rowBytes = INT32(rowBytes);
  c->bytesPerPixel = bitsPerPixel / 8;
  c->fill = bitsPerPixel == 8 ? 0 : 0xFF;
  const size_t size = size_t(rowBytes) + kFrontMargin + kBackMargin + kLoadSlack;
  for (BYTE *&b : c->buffers) {
    b = new (std::nothrow) BYTE[size];
    if (b) memset(b, c->fill, size);
  }
  if (!c->writer || !c->buffers[0] || !c->buffers[1]) {
    rcodec_Finish(c, nullptr, 0);
    return nullptr;
  }
  c->state = 1;
  c->rowLimit = rowLimit;
  c->width = width;
  c->previousRow = c->buffers[0] + kFrontMargin;
  c->currentRow = c->buffers[1] + kFrontMargin;
  c->runSlot = 1;
  static constexpr BYTE kStartOrder[5] = {0, 2, 1, 3, 4};
  memcpy(c->order, kStartOrder, sizeof kStartOrder);
  return c;
}

INT32 rcodec_PutRow(RowCodec *codec, const BYTE *row, BYTE *output, INT32 capacity) {
  if (!codec || !row || !output || capacity < 0) return -1;
  if (codec->state <= 0) return -1;
  RowCodecBitWriter *w = codec->writer;
  w->output = output;
  w->capacity = capacity;
  w->length = 0;
  BYTE *cur = codec->currentRow;
  if (codec->bytesPerPixel == 3) {
    /* Four source bytes at a time, the fourth replaced by the slot's fill
     * (0xFF); the last pixel by its three bytes, not to read past the row. */
    const INT32 last = codec->width - 1;
    for (INT32 x = 0; x < last; ++x, row += 3, cur += 4) {
      UINT32 v;
      memcpy(&v, row, 4);
      v |= 0xFF000000u;
      memcpy(cur, &v, 4);
    }
    memcpy(cur, row, 3);
  } else {
    memcpy(cur, row, size_t(codec->rowBytes));
  }
  return rcodec_EncodeRow(codec);
}

INT32 rcodec_EncodeRow(RowCodec *c) {
  if (!c || c->state <= 0) return -1;
  if (c->rowLimit > 0 && c->rowsDone >= c->rowLimit) {
    c->state = 0;
    return -1;
  }
  RowCodecBitWriter *w = c->writer;
  const INT32 step = c->bytesPerPixel == 1 ? 1 : 4, rowBytes = c->rowBytes, width = c->width;
  BYTE *cur = c->currentRow, *prev = c->previousRow;
  prev[rowBytes] = BYTE(c->fill);
  BYTE sentinel = BYTE((c->fill + 1) & 0xFF);
  while (sentinel == cur[rowBytes - step] || sentinel == prev[rowBytes - step] || sentinel == cur[rowBytes - 8])
    sentinel = BYTE((sentinel + 1) % 255);
  cur[rowBytes] = sentinel;

  const References refs = ReferencesOf(c);
  auto runOf = [&](int predictor, INT32 pos) {
    const INT32 at = pos * step;
    return MatchingBytes(cur + at, refs.of[predictor] + at) / step;
  };
  const int literalBytes = c->bytesPerPixel;
  int balance = 0;
  INT32 pos = 0;
  if (c->runLength > 0) {
    const INT32 more = runOf(c->order[c->runSlot - 1], 0);
    c->runLength += more;
    if (more == width) goto rowEnd;
    const int symbol = c->runSlot - c->continuation;
    if (symbol == 1) balance = 1;
    if (rcodec_PutRun(w, symbol, c->runLength)) goto overflow;
    c->continuation = c->runLength % kRowCodecChunk != 0;
    MoveToFront(c, c->runSlot);
    c->runLength = 0;
    pos = more;
  }
  while (pos < width) {
    INT32 best = 0;
    int bestSlot = 0;
    for (int slot = 1; slot <= 5; ++slot) {
      const INT32 n = runOf(c->order[slot - 1], pos);
      if (n > best) {
        best = n;
        bestSlot = slot;
      }
    }
    if (best == 0) {
      const BYTE *p = cur + pos * step;
      const Code &s = kSymbols[w->tableMode][0];
      uint64_t bits = s.value;
      int count = s.bits;
      for (int k = 0; k < literalBytes; ++k) {
        const Code d = DeltaOf(p[k], p[k - step]);
        bits = (bits << d.bits) | d.value;
        count += d.bits;
      }
      if (Push(w, bits, count)) goto overflow;
      ++pos;
      c->continuation = 0;
      --balance;
    } else if (pos + best == width) {
      c->runLength = best;
      c->runSlot = bestSlot;
      break;
    } else {
      const int symbol = bestSlot - c->continuation;
      if (symbol == 1) ++balance;
      if (rcodec_PutRun(w, symbol, best)) goto overflow;
      MoveToFront(c, bestSlot);
      c->continuation = best % kRowCodecChunk != 0;
      pos += best;
    }
  }
rowEnd:
  if ((balance >= 8 && w->tableMode == 1) || (balance <= -8 && w->tableMode == 0)) {
    if (rcodec_ToggleMode(w)) c->state = -4;
  }
  ++c->rowsDone;
  c->previousRow = cur;
  c->currentRow = prev;
  return w->length;
overflow:
  c->state = -4;
  return -1;
}

INT32 rcodec_Finish(RowCodec *codec, BYTE *output, INT32 capacity) {
  if (!codec) return -1;
  INT32 result = -1;
  RowCodecBitWriter *w = codec->writer;
  if (output && w && capacity >= 0) {
    w->output = output;
    w->capacity = capacity;
    w->length = 0;
    int r = 0;
    if (codec->runLength > 0) r |= rcodec_PutRun(w, codec->runSlot - codec->continuation, codec->runLength);
    if (!r) r |= Push(w, 0xFF, 8); /* the escape, then 111 */
    if (!r && w->pendingCount) r |= Push(w, (1u << (8 - w->pendingCount)) - 1, 8 - w->pendingCount);
    result = r ? -1 : w->length;
  }
  delete[] codec->buffers[0];
  delete[] codec->buffers[1];
  delete w;
  delete codec;
  return result;
}

}  // namespace pdrv
