/*
 * rotate.cpp - quarter turns into the job's rotation buffer, and the gray
 * tests and colour collection of the automatic colour mode (rotate.h).
 *
 * The turn walks the source in blocks of 32 x 32 pixels so that both the
 * rows it reads and the columns it writes stay in cache.  Sizes are in
 * 64-bit arithmetic; a turn whose buffer would pass 32 bits is refused.
 */
#include "rotate.h"

#include <initializer_list>
#include <new>
#include <stdint.h>
#include <string.h>

namespace pdrv {

// Turns pixel rows by a quarter into a buffer that one record keeps between calls, and tests or
// gathers the colours of pixels. A turn checks its sizes, grows the buffer if needed, clears row
// padding, then runs either the 8 x 8 byte transposer or a generic pixel copier. The gray tests
// share one pixel test, except the run test, which compares bytes itself and can reuse a stored
// answer. Colour lists and pixel rows both end in the same single-colour add, whose collecting
// flag tells the row walk when to stop.
RotationBuffer *img_CreateRotationBuffer() { return new (std::nothrow) RotationBuffer{}; }

void img_FreeRotationBuffer(RotationBuffer *b) {
  if (!b) return;
  delete[] b->buffer;
  delete b;
}

namespace {

// Only x is cut into blocks: each strip takes 32 source columns over the full height, so its
// writes stay within 32 target rows. N is the pixel size in bytes.
template <int N>
void Turn(const BYTE *src, UINT32 width, UINT32 height, UINT32 stride, BYTE *dst, size_t dstride, int direction) {
  constexpr UINT32 kBlock = 32;
  /* Direction 0: (x, y) to row x, column height - 1 - y; direction 1:
   * row width - 1 - x, column y.  Each source row walks down a column. */
  const ptrdiff_t rowStep = direction == 0 ? ptrdiff_t(dstride) : -ptrdiff_t(dstride);
  for (UINT32 x0 = 0; x0 < width; x0 += kBlock) {
    const UINT32 x1 = x0 + kBlock < width ? x0 + kBlock : width;
    for (UINT32 y = 0; y < height; ++y) {
      const BYTE *s = src + size_t(y) * stride + size_t(x0) * N;
      // Start of the strip in the target. For direction 1 it is the strip's lowest row, and the
      // negative rowStep climbs from there: width 100, x0 32 starts at row 67.
      const size_t row = direction == 0 ? x0 : width - 1 - x0;
      const size_t col = direction == 0 ? height - 1 - y : y;
      BYTE *d = dst + row * dstride + col * N;
      for (UINT32 x = x0; x < x1; ++x, s += N, d += rowStep) memcpy(d, s, N);
    }
  }
}

/* Eight rows of eight bytes turned a quarter clockwise: row i of the
 * block (a uint64, byte j the pixel of column j) becomes byte 7 - i of
 * target row j. */
inline void Turn8x8(const BYTE *src, size_t stride, BYTE *dst, size_t dstride) {
  uint64_t r[8];
  // Loading the rows bottom first turns the plain transpose below into a clockwise turn: r[0]
  // holds source row 7, which must end up in target column 0.
  for (int i = 0; i < 8; ++i) memcpy(&r[i], src + size_t(7 - i) * stride, 8);
  /* Transpose bytes: swap 4x4 blocks, then 2x2, then single bytes. */
  for (int i = 0; i < 4; ++i) {
    // An exclusive-or swap: t holds the differing bits of the high half of r[i] and the low half
    // of r[i + 4], so applying it to both exchanges them. Byte j must be bits 8j and up, which is
    // little-endian order.
    const uint64_t t = ((r[i] >> 32) ^ r[i + 4]) & 0x00000000FFFFFFFFull;
    r[i] ^= t << 32;
    r[i + 4] ^= t;
  }
  for (int i : {0, 1, 4, 5}) {
    const uint64_t t = ((r[i] >> 16) ^ r[i + 2]) & 0x0000FFFF0000FFFFull;
    r[i] ^= t << 16;
    r[i + 2] ^= t;
  }
  for (int i : {0, 2, 4, 6}) {
    const uint64_t t = ((r[i] >> 8) ^ r[i + 1]) & 0x00FF00FF00FF00FFull;
    r[i] ^= t << 8;
    r[i + 1] ^= t;
  }
  for (int j = 0; j < 8; ++j) memcpy(dst + size_t(j) * dstride, &r[j], 8);
}

/* 8-bit turns of direction 0 in 8 x 8 blocks; the ragged edges pixel by pixel. */
void Turn8(const BYTE *src, UINT32 width, UINT32 height, UINT32 stride, BYTE *dst, size_t dstride) {
  const UINT32 fullW = width & ~7u, fullH = height & ~7u;
  // Source rows y to y + 7 land in columns height - 1 - y down to height - 8 - y, so the block
  // starts at the latter. With height 20, rows 0 to 7 fill columns 19 to 12.
  for (UINT32 x = 0; x < fullW; x += 8)
    for (UINT32 y = 0; y < fullH; y += 8)
      Turn8x8(src + size_t(y) * stride + x, stride, dst + size_t(x) * dstride + (height - 8 - y), dstride);
  // Rows covered by blocks need only their right edge, the rows below them their full width. For
  // 10 x 9 pixels, rows 0 to 7 copy columns 8 and 9, and row 8 copies all ten.
  for (UINT32 y = 0; y < height; ++y)
    for (UINT32 x = (y < fullH ? fullW : 0); x < width; ++x)
      dst[size_t(x) * dstride + (height - 1 - y)] = src[size_t(y) * stride + x];
}

}  // namespace

int img_RotateBand(RotationBuffer *b, UINT32 width, UINT32 height, UINT32 sourceStride, int bitsPerPixel,
                   const BYTE *source, UINT32 alignment, BYTE **target, UINT32 *targetStride, int direction) {
  if (!b || !source || !target) return 1;
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return 1;
  const uint64_t bpp = uint64_t(bitsPerPixel / 8);
  if (alignment == 0) alignment = 1;
  // Rounds up by division, so the alignment need not be a power of two. Height 5 at 24 bits with
  // alignment 4 gives 15, then 16 bytes.
  const uint64_t row = (uint64_t(height) * bpp + alignment - 1) / alignment * alignment;
  const uint64_t need = uint64_t(width) * row;
  // A source row must fit its stride unless there is just one row, since the stride is then never
  // stepped over.
  if (need > 0xFFFFFFFFu || (uint64_t(width) * bpp > sourceStride && height > 1)) return 1;
  // The null test also gives an empty record a buffer when need is 0, so *target is not null on
  // success. The old buffer is released only after the new one exists, so a failed allocation
  // leaves the record as it was.
  if (need > b->capacity || !b->buffer) {
    BYTE *fresh = new (std::nothrow) BYTE[need ? size_t(need) : 1]();
    if (!fresh) return 1;
    delete[] b->buffer;
    b->buffer = fresh;
    b->capacity = UINT32(need);
  }
  /* Every pixel byte is written below: only the rows' padding needs clearing. */
  const size_t used = size_t(height) * size_t(bpp);
  // A reused buffer still holds bytes of an earlier turn, which would otherwise show up in the
  // padding.
  if (row > used)
    for (size_t x = 0; x < width; ++x) memset(b->buffer + x * size_t(row) + used, 0, size_t(row) - used);
  switch (bpp) {
    case 1:
      if (direction == 0)
        Turn8(source, width, height, sourceStride, b->buffer, size_t(row));
      else
        Turn<1>(source, width, height, sourceStride, b->buffer, size_t(row), direction);
      break;
    case 2: Turn<2>(source, width, height, sourceStride, b->buffer, size_t(row), direction); break;
    case 3: Turn<3>(source, width, height, sourceStride, b->buffer, size_t(row), direction); break;
    default: Turn<4>(source, width, height, sourceStride, b->buffer, size_t(row), direction); break;
  }
  *target = b->buffer;
  if (targetStride) *targetStride = UINT32(row);
  return 0;
}

bool img_IsGrayPixel(BYTE r, BYTE g, BYTE b, bool tolerant) {
  if (r == g && g == b) return true;
  if (!tolerant) return false;
  // The mean is truncated. (100, 104, 108) has mean 104 and passes within 99..109; (200, 203, 206)
  // has mean 203 and fails, as 200 lies outside 201..205.
  const int mean = (r + g + b) / 3, t = mean < 192 ? 5 : 2;
  auto near = [&](int v) { return v >= mean - t && v <= mean + t; };
  return near(r) && near(g) && near(b);
}

namespace {

/* Palette entry i as B, G, R, or black past the entries. */
inline const BYTE *Entry(const BYTE *palette, UINT32 entries, UINT32 i) {
  static constexpr BYTE kBlack[4] = {0, 0, 0, 0};
  return i < entries ? palette + size_t(i) * 4 : kBlack;
}

/* The palette index of pixel x of a row of 1, 4 or 8 bits. */
inline UINT32 IndexAt(const BYTE *row, UINT32 x, int bits) {
  if (bits == 8) return row[x];
  // The left pixel sits in the high bits: byte 0xA3 gives index 10 for even x and 3 for odd x.
  if (bits == 4) return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
  return (row[x / 8] >> (7 - (x & 7))) & 1;
}

}  // namespace

int img_TestImageGray(const BYTE *pixels, UINT32 width, UINT32 height, const BYTE *palette, UINT32 entries,
                      int format, int bitsPerPixel, bool tolerant) {
  const int gray = tolerant ? kGrayTolerant : kGrayExact;
  if (!pixels) return kColorNotTested;
  if (format == 4 && bitsPerPixel == 24) {
    const size_t stride = size_t(width) * 3;
    for (UINT32 y = 0; y < height; ++y) {
      const BYTE *p = pixels + y * stride;
      for (UINT32 x = 0; x < width; ++x, p += 3)
        if (!img_IsGrayPixel(p[2], p[1], p[0], tolerant)) return kColorFound;
    }
    return gray;
  }
  if (format == 11 && palette && (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8)) {
    // If the whole palette is gray, no pixel needs reading, because indexes past the entries read
    // as black, which is gray too. Otherwise the pixels decide, as a coloured entry may be unused.
    bool allGray = true;
    for (UINT32 i = 0; i < entries && allGray; ++i) {
      const BYTE *e = palette + size_t(i) * 4;
      allGray = img_IsGrayPixel(e[2], e[1], e[0], tolerant);
    }
    if (allGray) return gray;
    const size_t stride = (size_t(width) * bitsPerPixel + 7) / 8;
    for (UINT32 y = 0; y < height; ++y) {
      const BYTE *row = pixels + y * stride;
      for (UINT32 x = 0; x < width; ++x) {
        const BYTE *e = Entry(palette, entries, IndexAt(row, x, bitsPerPixel));
        if (!img_IsGrayPixel(e[2], e[1], e[0], tolerant)) return kColorFound;
      }
    }
    return gray;
  }
  return kColorNotTested;
}

int img_CreateColorAnswer(INT32 **answer) {
  if (!answer) return -1;
  *answer = new (std::nothrow) INT32(0);
  return *answer ? 0 : -2;
}

int img_FreeColorAnswer(INT32 **answer) {
  if (!answer) return -1;
  delete *answer;
  *answer = nullptr;
  return 0;
}

int img_IsGrayRun(INT32 *answer, const BYTE *pixels, UINT32 width, UINT32 rows, int format, int bitsPerPixel,
                  BOOL useCached) {
  if (format != 4 || bitsPerPixel != 24 || !pixels) return -1;
  // The format check comes first, so a wrong format gives -1 even with a stored answer. The
  // initial 0 of img_CreateColorAnswer matches neither value and leads to a real test.
  if (useCached && answer && (*answer == kColorFound || *answer == kGrayExact)) return *answer;
  int result = kGrayExact;
  const size_t count = size_t(width) * rows;
  // Stops at the first coloured pixel; an empty run counts as gray.
  for (size_t i = 0; i < count && result == kGrayExact; ++i, pixels += 3)
    if (pixels[0] != pixels[1] || pixels[1] != pixels[2]) result = kColorFound;
  if (answer) *answer = result;
  return result;
}

void img_AddColor(PageColorSet *set, INT32 rgb) {
  if (!set || set->collecting != 1) return;
  rgb &= 0xFFFFFF;
  // White leaves before the mode 2 step, which would otherwise turn it into black as a gray.
  if (rgb == 0xFFFFFF) return;
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (set->mode == 2 && r == g && g == b) rgb = 0;
  if (set->mode == 1 && rgb == 0) return;
  const WORD capacity = set->capacity < kPageColorSlots ? set->capacity : kPageColorSlots;
  const WORD count = set->count < capacity ? set->count : capacity;
  for (WORD i = 0; i < count; ++i)
    if (set->colors[i] == rgb) return;
  // Reached only by a colour not yet held, so a full set goes on collecting while colours repeat.
  // The colours already held stay.
  if (count >= capacity) {
    set->collecting = 0;
    return;
  }
  set->colors[count] = rgb;
  set->count = WORD(count + 1);
}

int img_AddColors(PageColorSet *set, const BYTE *list, UINT32 listBytes) {
  if (!set || !list || listBytes < 12) return -1;
  UINT32 count = UINT32(list[4] | list[5] << 8);
  const UINT32 room = (listBytes - 12) / 4;
  // The count is cut to what the bytes can hold: 30 bytes leave room for (30 - 12) / 4 = 4
  // colours. The slot limit then counts list entries, not distinct colours.
  if (count > room) count = room;
  if (count > kPageColorSlots) count = kPageColorSlots;
  for (UINT32 i = 0; i < count; ++i) {
    const BYTE *c = list + 12 + i * 4;
    // The low byte comes first, so c[0] is blue in the 0xRRGGBB value.
    img_AddColor(set, INT32(c[0] | c[1] << 8 | c[2] << 16));
  }
  return 0;
}

int img_CollectRowColors(PageColorSet *set, const BYTE *pixels, UINT32 width, UINT32 height, int bits,
                         bool colorForm, const BYTE *palette, UINT32 entries) {
  if (!set || !pixels) return -1;
  auto fromEntry = [&](UINT32 i) {
    // Without a palette the entry count becomes 0, so every index reads as black.
    const BYTE *e = Entry(palette, palette ? entries : 0, i);
    return INT32(e[2] << 16 | e[1] << 8 | e[0]);
  };
  if (bits == 24) {
    const size_t stride = colorForm ? size_t(width) * 3 : width;
    // The flag is checked once a row; after an overflow the rest of that row falls through
    // img_AddColor without effect.
    for (UINT32 y = 0; y < height && set->collecting == 1; ++y) {
      const BYTE *p = pixels + y * stride;
      for (UINT32 x = 0; x < width; ++x) {
        if (colorForm)
          img_AddColor(set, INT32(p[x * 3] << 16 | p[x * 3 + 1] << 8 | p[x * 3 + 2]));
        else
          img_AddColor(set, INT32(p[x] * 0x010101));
      }
    }
    return 0;
  }
  if (bits != 1 && bits != 4 && bits != 8) return -1;
  const size_t stride = bits == 8 ? width : bits == 4 ? (size_t(width) + 1) / 2 : (size_t(width) + 7) / 8;
  // One-bit rows can yield only two colours, so each index is added once and the walk ends when
  // both have been seen.
  bool seen[2] = {false, false};
  for (UINT32 y = 0; y < height && set->collecting == 1; ++y) {
    const BYTE *row = pixels + y * stride;
    for (UINT32 x = 0; x < width; ++x) {
      const UINT32 i = IndexAt(row, x, bits);
      if (bits == 1) {
        if (seen[i]) continue;
        seen[i] = true;
      }
      img_AddColor(set, fromEntry(i));
      if (bits == 1 && seen[0] && seen[1]) return 0;
    }
  }
  return 0;
}

}  // namespace pdrv
