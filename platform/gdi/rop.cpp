/*
 * rop.cpp - the raster-operation evaluator and the blit core.
 *
 * A ROP3 is the truth table of a function of pattern P, source S and
 * destination D: bit P*4 + S*2 + D of the code is the result for those
 * input bits.  Every one of the 256 codes is one instantiation of the same
 * template, which splits the table on D into two functions of P and S
 * (r = f0 ^ (D & (f0 ^ f1))), so the compiler reduces each code to the few
 * bit operations it needs; the operation then runs on whole 64-bit words
 * of pixel bits, as Windows applies ROPs to the destination's pixel bits
 * (palette indexes at 8 bits and below).
 *
 * The blit core (DoBlt) brings the source and the brush into the
 * destination's format row by row (mono to colour by the destination's
 * text and background colours, colour to mono by the source's background
 * colour, other depths through RGB), stretches and mirrors by nearest
 * pixel, applies a ROP4 through a mask where the two ROP3s differ, and
 * writes only the pixels of the clip.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "gdi_internal.h"

/* The evaluator's vectors never cross a function boundary that another
 * compilation sees (everything below is inlined into its row loop). */
#pragma GCC diagnostic ignored "-Wpsabi"

namespace pl::gdi {

namespace {

/* The function of P and S whose truth table is T (bit P*2 + S). */
template <unsigned T, class V>
inline __attribute__((always_inline)) V F2(V p, V s) {
  if constexpr (T == 0) return p & ~p;
  else if constexpr (T == 1) return ~(p | s);
  else if constexpr (T == 2) return s & ~p;
  else if constexpr (T == 3) return ~p;
  else if constexpr (T == 4) return p & ~s;
  else if constexpr (T == 5) return ~s;
  else if constexpr (T == 6) return p ^ s;
  else if constexpr (T == 7) return ~(p & s);
  else if constexpr (T == 8) return p & s;
  else if constexpr (T == 9) return ~(p ^ s);
  else if constexpr (T == 10) return s;
  else if constexpr (T == 11) return s | ~p;
  else if constexpr (T == 12) return p;
  else if constexpr (T == 13) return p | ~s;
  else if constexpr (T == 14) return p | s;
  else return p | ~p;
}

/* The halves of a ROP3: the table for D = 0 and for D = 1. */
constexpr unsigned Half(unsigned r, unsigned d) {
  return ((r >> d) & 1) | (((r >> (2 + d)) & 1) << 1) | (((r >> (4 + d)) & 1) << 2) | (((r >> (6 + d)) & 1) << 3);
}

template <unsigned R, class V>
inline __attribute__((always_inline)) V Eval(V p, V s, V d) {
  constexpr unsigned f0 = Half(R, 0), f1 = Half(R, 1);
  if constexpr (f0 == f1) return F2<f0, V>(p, s);
  else if constexpr (f0 == 0) return d & F2<f1, V>(p, s);
  else if constexpr (f1 == 0) return ~d & F2<f0, V>(p, s);
  else if constexpr (f0 == 15) return ~d | F2<f1, V>(p, s);
  else if constexpr (f1 == 15) return d | F2<f0, V>(p, s);
  else if constexpr ((f0 ^ f1) == 15) return d ^ F2<f0, V>(p, s);
  else {
    const V a = F2<f0, V>(p, s), b = F2<f1, V>(p, s);
    return a ^ (d & (a ^ b));
  }
}

constexpr bool UsesS(unsigned r) { return ((r >> 2) & 0x33) != (r & 0x33); }
constexpr bool UsesP(unsigned r) { return ((r >> 4) & 0x0F) != (r & 0x0F); }
constexpr bool UsesD(unsigned r) { return ((r >> 1) & 0x55) != (r & 0x55); }

/* 32 bytes at a time: two SSE2 instructions a step, or one AVX2
 * instruction on a processor that has it (the table is chosen once). */
typedef uint64_t V4 __attribute__((vector_size(32)));

template <unsigned R>
inline __attribute__((always_inline)) void RopRowBody(BYTE *d, const BYTE *s, const BYTE *p, size_t n) {
  constexpr bool us = UsesS(R), up = UsesP(R), ud = UsesD(R);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    V4 dv{}, sv{}, pv{};
    if constexpr (ud) std::memcpy(&dv, d + i, 32);
    if constexpr (us) std::memcpy(&sv, s + i, 32);
    if constexpr (up) std::memcpy(&pv, p + i, 32);
    const V4 r = Eval<R, V4>(pv, sv, dv);
    std::memcpy(d + i, &r, 32);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t dv = 0, sv = 0, pv = 0;
    if constexpr (ud) std::memcpy(&dv, d + i, 8);
    if constexpr (us) std::memcpy(&sv, s + i, 8);
    if constexpr (up) std::memcpy(&pv, p + i, 8);
    const uint64_t r = Eval<R, uint64_t>(pv, sv, dv);
    std::memcpy(d + i, &r, 8);
  }
  for (; i < n; ++i) {
    const uint64_t dv = ud ? d[i] : 0, sv = us ? s[i] : 0, pv = up ? p[i] : 0;
    d[i] = BYTE(Eval<R, uint64_t>(pv, sv, dv));
  }
}

template <unsigned R>
void RopRowT(BYTE *d, const BYTE *s, const BYTE *p, size_t n) {
  RopRowBody<R>(d, s, p, n);
}

#if defined(__x86_64__)
template <unsigned R>
__attribute__((target("avx2"))) void RopRowAvx2(BYTE *d, const BYTE *s, const BYTE *p, size_t n) {
  RopRowBody<R>(d, s, p, n);
}
#endif

template <size_t... I>
constexpr std::array<RopRowFn, sizeof...(I)> MakeTable(std::index_sequence<I...>) {
  return {&RopRowT<unsigned(I)>...};
}
#if defined(__x86_64__)
template <size_t... I>
constexpr std::array<RopRowFn, sizeof...(I)> MakeAvx2Table(std::index_sequence<I...>) {
  return {&RopRowAvx2<unsigned(I)>...};
}
#endif

/* The table of this processor. */
const std::array<RopRowFn, 256> kRops = [] {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) return MakeAvx2Table(std::make_index_sequence<256>());
#endif
  return MakeTable(std::make_index_sequence<256>());
}();

/* Binary raster operations R2_* as ROP3s over the pattern (the pen or
 * brush) and the destination, index = code mod 16. */
constexpr BYTE kRop2[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                            0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

inline int FloorMod(int a, int m) {
  const int r = a % m;
  return r < 0 ? r + m : r;
}

/* Turns the source's pixel values into the destination's. */
class Converter {
 public:
  Converter(const Blt &b) : b_(b), src_(*b.src), dst_(*b.dst) {
    const std::vector<COLORREF> &st = b.srcTable ? *b.srcTable : src_.table;
    srcTable_ = &st;
    if (src_.bpp == 1 && dst_.bpp != 1) {
      kind_ = kMonoToColor;
      text_ = ColorToPixel(dst_, b.dstText);
      bk_ = ColorToPixel(dst_, b.dstBk);
    } else if (src_.bpp != 1 && dst_.bpp == 1) {
      kind_ = kColorToMono;
      /* The source's background colour as the source holds it. */
      srcBkColor_ = src_.bpp <= 8 ? (*srcTable_)[NearestIndex(*srcTable_, b.srcBk)] & 0xFFFFFF
                                  : PixelToColor(src_, ColorToPixel(src_, b.srcBk));
    } else if (src_.bpp == dst_.bpp && (src_.bpp > 8 || *srcTable_ == dst_.table)) {
      kind_ = kSame;
    } else {
      kind_ = kViaRgb;
    }
  }
  bool Same() const { return kind_ == kSame; }
  COLORREF SourceColor(uint32_t v) const {
    if (src_.bpp <= 8) return v < srcTable_->size() ? (*srcTable_)[v] & 0xFFFFFF : 0;
    return PixelToColor(src_, v);
  }
  uint32_t operator()(uint32_t v) {
    switch (kind_) {
      case kSame: return v;
      case kMonoToColor: return v ? bk_ : text_;
      case kColorToMono: return SourceColor(v) == srcBkColor_ ? 1 : 0;
      default:
        if (!haveLast_ || v != lastIn_) {
          lastIn_ = v;
          lastOut_ = ColorToPixel(dst_, SourceColor(v));
          haveLast_ = true;
        }
        return lastOut_;
    }
  }

 private:
  enum { kSame, kMonoToColor, kColorToMono, kViaRgb };
  const Blt &b_;
  const Surface &src_, &dst_;
  const std::vector<COLORREF> *srcTable_;
  int kind_ = kSame;
  uint32_t text_ = 0, bk_ = 0;
  COLORREF srcBkColor_ = 0;
  bool haveLast_ = false;
  uint32_t lastIn_ = 0, lastOut_ = 0;
};

inline bool BitAt(const Surface &s, int x, int y) { return (s.Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }

}  // namespace

RopRowFn RopRow(BYTE rop3) { return kRops[rop3]; }

BYTE Rop2ToRop3(int rop2) { return kRop2[(rop2 & 0xFF) % 16]; }

void DoBlt(const Blt &b) {
  Surface &dst = *b.dst;
  const BYTE fg = BYTE(b.rop4), bgRaw = BYTE(b.rop4 >> 8);
  const bool hatchMasked = b.pat && b.pat->hatchMask;
  const bool masked = fg != bgRaw && (b.mask || hatchMasked);
  const BYTE bg = masked ? bgRaw : fg;
  const bool needS = b.src && (RopUsesSrc(fg) || RopUsesSrc(bg) || b.transparent);
  const bool needP = b.pat && (RopUsesPat(fg) || RopUsesPat(bg));
  const int bpp = dst.bpp;

  /* The whole (unclipped) destination rectangle, and the source's. */
  const RECT d = b.rect;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  if (dw <= 0 || dh <= 0) return;
  const int sw = b.src ? b.srcRect.right - b.srcRect.left : 0, sh = b.src ? b.srcRect.bottom - b.srcRect.top : 0;
  if (needS && (sw <= 0 || sh <= 0)) return;
  const bool stretch = needS && (sw != dw || sh != dh);

  /* The part of the destination that has a source pixel (a blit reads no
   * pixel outside its source). */
  RECT area{std::max<LONG>(d.left, 0), std::max<LONG>(d.top, 0), std::min<LONG>(d.right, dst.w),
            std::min<LONG>(d.bottom, dst.h)};
  if (needS && !stretch) {
    /* Source x of destination x: srcRect.left + (x - left), or mirrored
     * srcRect.left + (right - 1 - x); likewise y. */
    if (!b.mirrorX) {
      area.left = std::max<LONG>(area.left, d.left - b.srcRect.left);
      area.right = std::min<LONG>(area.right, d.left - b.srcRect.left + b.src->w);
    } else {
      area.left = std::max<LONG>(area.left, b.srcRect.left + d.right - b.src->w);
      area.right = std::min<LONG>(area.right, b.srcRect.left + d.right);
    }
    const int offY = d.top - b.srcRect.top;
    if (!b.mirrorY) {
      area.top = std::max<LONG>(area.top, offY);
      area.bottom = std::min<LONG>(area.bottom, offY + b.src->h);
    } else {
      area.top = std::max<LONG>(area.top, d.bottom - b.src->h + b.srcRect.top);
      area.bottom = std::min<LONG>(area.bottom, d.bottom + b.srcRect.top);
    }
  }
  if (area.left >= area.right || area.top >= area.bottom) return;

  std::optional<Converter> conv;
  if (needS) conv.emplace(b);
  const bool directSrc = needS && conv->Same() && !stretch && !b.mirrorX && bpp >= 8 && !b.transparent;

  /* Row buffers: whole destination rows, indexed by destination x. */
  const size_t rowBytes = size_t(dst.stride) + 8;
  std::vector<BYTE> srcRow(needS && !directSrc ? rowBytes : 0), patRow(needP ? rowBytes : 0);
  std::vector<BYTE> res1, res2, maskRow;
  if (masked || b.transparent || bpp < 8) res1.resize(rowBytes);
  if (masked || b.transparent) {
    res2.resize(rowBytes);
    maskRow.resize(rowBytes);
  }
  /* A solid pattern is the same on every row: fill it once. */
  if (needP && b.pat->solid) {
    for (int x = area.left; x < area.right; ++x) PutRowPixel(patRow.data(), bpp, x, b.pat->pixel);
  }
  const int B = bpp / 8;
  RECT whole{0, 0, dst.w, dst.h};
  const RECT *rects = b.clip ? b.clip->rects.data() : &whole;
  const size_t nrects = b.clip ? b.clip->rects.size() : 1;

  for (size_t ri = 0; ri < nrects; ++ri) {
    const RECT &c = rects[ri];
    const int x0 = std::max(area.left, c.left), x1 = std::min(area.right, c.right);
    const int y0 = std::max(area.top, c.top), y1 = std::min(area.bottom, c.bottom);
    if (x0 >= x1 || y0 >= y1) continue;
    /* Byte range of [x0, x1) and the pixel bits of its edge bytes. */
    const size_t bx0 = size_t(x0) * bpp / 8, bx1 = (size_t(x1) * bpp + 7) / 8;
    for (int y = y0; y < y1; ++y) {
      BYTE *drow = dst.Row(y);
      int sy = 0;
      if (needS) {
        int ty = y - d.top;
        if (b.mirrorY) ty = dh - 1 - ty;
        sy = b.srcRect.top + (stretch ? int(int64_t(ty) * sh / dh) : ty);
        sy = std::clamp(sy, 0, b.src->h - 1);
      }
      const BYTE *s = nullptr;
      if (needS && directSrc) {
        const int sx0 = b.srcRect.left + (x0 - d.left);
        s = b.src->Row(sy) + size_t(sx0) * B - size_t(x0) * B; /* indexed by destination byte */
      } else if (needS) {
        for (int x = x0; x < x1; ++x) {
          int tx = x - d.left;
          if (b.mirrorX) tx = dw - 1 - tx;
          int sx = b.srcRect.left + (stretch ? int(int64_t(tx) * sw / dw) : tx);
          sx = std::clamp(sx, 0, b.src->w - 1);
          const uint32_t v = ReadPixel(*b.src, sx, sy);
          if (b.transparent) {
            const bool key = conv->SourceColor(v) == (b.keyColor & 0xFFFFFF);
            PutRowPixel(maskRow.data(), bpp, x, key ? 0 : 0xFFFFFFFF);
          }
          PutRowPixel(srcRow.data(), bpp, x, (*conv)(v));
        }
        s = srcRow.data();
      }
      const BYTE *p = nullptr;
      if (needP) {
        if (!b.pat->solid) {
          const Surface &t = *b.pat->tile;
          const int ty = FloorMod(y - b.pat->orgY, t.h);
          for (int x = x0; x < x1; ++x) {
            PutRowPixel(patRow.data(), bpp, x, ReadPixel(t, FloorMod(x - b.pat->orgX, t.w), ty));
          }
        }
        p = patRow.data();
      }
      if (masked) {
        for (int x = x0; x < x1; ++x) {
          bool bit;
          if (b.mask) {
            const int mx = b.maskOrg.x + (x - d.left), my = b.maskOrg.y + (y - d.top);
            bit = mx >= 0 && my >= 0 && mx < b.mask->w && my < b.mask->h && BitAt(*b.mask, mx, my);
          } else {
            const Surface &h = *b.pat->hatchMask;
            bit = BitAt(h, FloorMod(x - b.pat->orgX, h.w), FloorMod(y - b.pat->orgY, h.h));
          }
          PutRowPixel(maskRow.data(), bpp, x, bit ? 0xFFFFFFFF : 0);
        }
      }
      const size_t n = bx1 - bx0;
      if (!masked && !b.transparent && bpp >= 8) {
        if (fg == 0xCC && s) std::memcpy(drow + bx0, s + bx0, n);
        else if (fg == 0xF0 && p) std::memcpy(drow + bx0, p + bx0, n);
        else kRops[fg](drow + bx0, s ? s + bx0 : nullptr, p ? p + bx0 : nullptr, n);
        continue;
      }
      /* Into a copy of the destination bytes, then merged back. */
      std::memcpy(res1.data() + bx0, drow + bx0, n);
      kRops[fg](res1.data() + bx0, s ? s + bx0 : nullptr, p ? p + bx0 : nullptr, n);
      if (masked || b.transparent) {
        std::memcpy(res2.data() + bx0, drow + bx0, n);
        if (masked) kRops[bg](res2.data() + bx0, s ? s + bx0 : nullptr, p ? p + bx0 : nullptr, n);
        for (size_t i = bx0; i < bx1; ++i) {
          res1[i] = BYTE((res1[i] & maskRow[i]) | (res2[i] & ~maskRow[i]));
        }
      }
      if (bpp >= 8) {
        std::memcpy(drow + bx0, res1.data() + bx0, n);
      } else {
        /* Only the bits of [x0, x1) in the edge bytes. */
        for (size_t i = bx0; i < bx1; ++i) {
          BYTE m = 0xFF;
          const int firstBit = int(i * 8), lastBit = firstBit + 8; /* bit positions of byte i */
          const int from = std::max(firstBit, x0 * bpp), to = std::min(lastBit, x1 * bpp);
          m = BYTE((0xFF >> (from - firstBit)) & (0xFF << (lastBit - to)));
          drow[i] = BYTE((res1[i] & m) | (drow[i] & ~m));
        }
      }
    }
  }
}

}  // namespace pl::gdi
