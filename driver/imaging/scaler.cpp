/*
 * scaler.cpp - the area-averaging image scaler (scaler.h).
 *
 * Each source row is reduced horizontally as it arrives and only its
 * reduced copy is held (reducing the held rows again when a target row is
 * due would give the same bytes: a row carried into the next target row
 * keeps its reduced copy).  When the rows of the
 * current target row are in, they are reduced vertically into the output
 * row; a last source row that also feeds the next target row (its weight
 * below 256) stays buffered as the first of the next.
 */
#include "scaler.h"

#include <new>
#include <stdint.h>
#include <string.h>
#include <utility>

namespace pdrv {

int scale_BuildSpans(UINT32 source, UINT32 target, ScaleSpan *spans) {
  if (!spans || target == 0 || target > source || source > 0xFFFF) return -1;
  auto boundary = [&](UINT32 i) { return UINT32((uint64_t(i) * source * 256 + target / 2) / target); };
  UINT32 from = 0;
  for (UINT32 i = 0; i < target; ++i) {
    const UINT32 to = boundary(i + 1);
    ScaleSpan &s = spans[i];
    s.first = WORD(from >> 8);
    s.last = WORD((to - 1) >> 8);
    if (s.first == s.last) {
      s.firstWeight = WORD(to - from);
      s.lastWeight = s.firstWeight;
    } else {
      s.firstWeight = WORD(256 - (from & 255));
      s.lastWeight = WORD(to - UINT32(s.last) * 256);
    }
    from = to;
  }
  return 0;
}

BYTE scale_Mean(const BYTE *v, size_t step, const ScaleSpan &span) {
  /* The plain form of the mean; the row paths below compute the same. */
  uint64_t sum = uint64_t(v[span.first * step]) * span.firstWeight;
  uint64_t weight = span.firstWeight;
  if (span.last != span.first) {
    for (size_t i = size_t(span.first) + 1; i < span.last; ++i) sum += uint64_t(v[i * step]) * 256;
    weight += uint64_t(span.last - span.first - 1) * 256;
    sum += uint64_t(v[span.last * step]) * span.lastWeight;
    weight += span.lastWeight;
  }
  return weight ? BYTE((sum + weight / 2) / weight) : 0;
}

namespace {

/* The total weight of a span. */
inline UINT32 WeightOf(const ScaleSpan &span) {
  if (span.last == span.first) return span.firstWeight;
  return UINT32(span.firstWeight) + UINT32(span.last - span.first - 1) * 256 + span.lastWeight;
}

/* (sum + f / 2) / f through a reciprocal: m = 2^40 / f + 1 gives the exact
 * quotient for sums below 256 f when f is below 2^16 (the error stays
 * under 1 / f); 0 marks a weight that divides. */
inline UINT32 ReciprocalOf(UINT32 f) { return f && f < 0x10000 ? UINT32((uint64_t(1) << 40) / f + 1) : 0; }
inline BYTE Divide(uint64_t sum, UINT32 f, UINT32 reciprocal) {
  sum += f / 2;
  return reciprocal ? BYTE((sum * reciprocal) >> 40) : BYTE(sum / f);
}

/* Spans of at most three source pixels (reductions up to 2:1): the sum
 * is first x its weight + middle x 256 + last x its weight, a weight of 0
 * standing for a pixel the span lacks, with no inner loop and no branch
 * per pixel. */
template <int Bpp>
void ReduceNarrow(const ImageScaler *s, const BYTE *row, BYTE *out) {
  const ScaleSpan *spans = s->columnWeights;
  const UINT32 *reciprocals = s->columnDivisors;
  const UINT32 width = s->targetWidth;
  for (UINT32 x = 0; x < width; ++x) {
    const ScaleSpan span = spans[x];
    const UINT32 n = UINT32(span.last - span.first);
    const UINT32 fw = span.firstWeight, mw = n == 2 ? 256 : 0, lw = n ? span.lastWeight : 0;
    const UINT32 f = fw + mw + lw, reciprocal = reciprocals[x];
    const BYTE *first = row + size_t(span.first) * Bpp, *last = row + size_t(span.last) * Bpp;
    const BYTE *middle = n ? first + Bpp : first;
    for (int k = 0; k < Bpp; ++k)
      out[size_t(x) * Bpp + size_t(k)] =
          Divide(UINT32(first[k]) * fw + UINT32(middle[k]) * mw + UINT32(last[k]) * lw, f, reciprocal);
  }
}

template <int Bpp>
void ReduceAt(const ImageScaler *s, const BYTE *row, BYTE *out) {
  /* Locals: the byte stores below may alias anything the scaler holds. */
  const ScaleSpan *spans = s->columnWeights;
  const UINT32 *reciprocals = s->columnDivisors;
  const UINT32 width = s->targetWidth;
  for (UINT32 x = 0; x < width; ++x) {
    const ScaleSpan span = spans[x];
    const UINT32 f = WeightOf(span), reciprocal = reciprocals[x];
    const BYTE *first = row + size_t(span.first) * Bpp, *last = row + size_t(span.last) * Bpp;
    for (int k = 0; k < Bpp; ++k) {
      /* At most 65535 pixels of 256 x 255: the sum stays in 32 bits. */
      UINT32 sum = UINT32(first[k]) * span.firstWeight;
      if (span.last != span.first) {
        UINT32 inner = 0;
        for (const BYTE *p = first + Bpp; p < last; p += Bpp) inner += p[k];
        sum += inner * 256 + UINT32(last[k]) * span.lastWeight;
      }
      out[size_t(x) * Bpp + size_t(k)] = Divide(sum, f, reciprocal);
    }
  }
}

void Reduce(const ImageScaler *s, const BYTE *row, BYTE *out) {
  if (s->narrowColumns) {
    if (s->bytesPerPixel == 1)
      ReduceNarrow<1>(s, row, out);
    else
      ReduceNarrow<3>(s, row, out);
    return;
  }
  if (s->bytesPerPixel == 1)
    ReduceAt<1>(s, row, out);
  else
    ReduceAt<3>(s, row, out);
}

}  // namespace

ImageScaler *scale_Create(UINT32 sw, UINT32 sh, UINT32 tw, UINT32 th, int bitsPerPixel) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return nullptr;
  if (!sw || !sh || !tw || !th || sw > 0xFFFF || sh > 0xFFFF || tw > sw || th > sh) return nullptr;
  ImageScaler *s = new (std::nothrow) ImageScaler{};
  if (!s) return nullptr;
  s->sourceWidth = WORD(sw);
  s->sourceHeight = WORD(sh);
  s->targetWidth = WORD(tw);
  s->targetHeight = WORD(th);
  s->bytesPerPixel = WORD(bitsPerPixel / 8);
  s->columnWeights = new (std::nothrow) ScaleSpan[tw];
  s->rowWeights = new (std::nothrow) ScaleSpan[th];
  s->outputRow = new (std::nothrow) BYTE[size_t(tw) * s->bytesPerPixel]();
  s->columnDivisors = new (std::nothrow) UINT32[tw];
  s->sums = new (std::nothrow) UINT32[size_t(tw) * s->bytesPerPixel];
  if (!s->columnWeights || !s->rowWeights || !s->outputRow || !s->columnDivisors || !s->sums ||
      scale_BuildSpans(sw, tw, s->columnWeights) || scale_BuildSpans(sh, th, s->rowWeights)) {
    scale_Destroy(s);
    return nullptr;
  }
  s->narrowColumns = TRUE;
  for (UINT32 x = 0; x < tw; ++x) {
    s->columnDivisors[x] = ReciprocalOf(WeightOf(s->columnWeights[x]));
    if (s->columnWeights[x].last - s->columnWeights[x].first > 2) s->narrowColumns = FALSE;
  }
  for (UINT32 y = 0; y < th; ++y) {
    if (s->rowWeights[y].last - s->rowWeights[y].first + 1 > kScaleMaxRows) {
      scale_Destroy(s);
      return nullptr;
    }
  }
  s->state = 1;
  return s;
}

INT32 scale_PutRow(ImageScaler *s, const BYTE *row, UINT32 byteCount, UINT32, int bitsPerPixel) {
  if (!s || !row || s->state != 1) return -1;
  const size_t sourceBytes = size_t(s->sourceWidth) * s->bytesPerPixel;
  const size_t targetBytes = size_t(s->targetWidth) * s->bytesPerPixel;
  if (bitsPerPixel != s->bytesPerPixel * 8 || byteCount < sourceBytes) return -1;
  if (s->bufferedCount >= kScaleMaxRows || s->targetRow >= s->targetHeight) return -1;
  /* The row is reduced as it comes (its reduced copy is all that later
   * steps read), so the source row itself needs no copy. */
  const WORD slot = s->bufferedCount;
  if (!s->reduced[slot]) s->reduced[slot] = new (std::nothrow) BYTE[targetBytes];
  if (!s->reduced[slot]) return -1;
  if (s->targetWidth < s->sourceWidth)
    Reduce(s, row, s->reduced[slot]);
  else
    memcpy(s->reduced[slot], row, targetBytes);
  ++s->bufferedCount;
  ++s->sourceRowsReceived;

  const ScaleSpan &span = s->rowWeights[s->targetRow];
  if (s->sourceRowsReceived < UINT32(span.last) + 1) return 0;
  if (s->targetHeight >= s->sourceHeight) {
    memcpy(s->outputRow, s->reduced[0], targetBytes);
    s->bufferedCount = 0;
  } else {
    /* The buffered rows are source rows first .. last of this span; at
     * most 16 rows of 16 x 256 weight, so the sums stay in 32 bits. */
    const WORD lastSlot = WORD(span.last - span.first);
    const UINT32 f = WeightOf(span), reciprocal = ReciprocalOf(f);
    BYTE *output = s->outputRow;
    const BYTE *r0 = s->reduced[0];
    if (lastSlot <= 2) {
      /* Up to three rows: the sum and the division in one pass. */
      const BYTE *r1 = s->reduced[lastSlot ? 1 : 0], *r2 = s->reduced[lastSlot];
      const UINT32 fw = span.firstWeight, mw = lastSlot == 2 ? 256 : 0, lw = lastSlot ? span.lastWeight : 0;
      for (size_t i = 0; i < targetBytes; ++i)
        output[i] = Divide(UINT32(r0[i]) * fw + UINT32(r1[i]) * mw + UINT32(r2[i]) * lw, f, reciprocal);
    } else {
      UINT32 *sums = s->sums;
      for (size_t i = 0; i < targetBytes; ++i) sums[i] = UINT32(r0[i]) * span.firstWeight;
      for (WORD r = 1; r < lastSlot; ++r) {
        const BYTE *row = s->reduced[r];
        for (size_t i = 0; i < targetBytes; ++i) sums[i] += UINT32(row[i]) * 256;
      }
      const BYTE *row = s->reduced[lastSlot];
      for (size_t i = 0; i < targetBytes; ++i) sums[i] += UINT32(row[i]) * span.lastWeight;
      for (size_t i = 0; i < targetBytes; ++i) output[i] = Divide(sums[i], f, reciprocal);
    }
    const ScaleSpan local{0, span.firstWeight, lastSlot, span.lastWeight};
    if (span.lastWeight != 256) {
      std::swap(s->reduced[0], s->reduced[local.last]);
      s->bufferedCount = 1;
    } else {
      s->bufferedCount = 0;
    }
  }
  ++s->targetRow;
  return INT32(targetBytes);
}

int scale_GetOutputRow(const ImageScaler *s, BYTE *target, UINT32 targetSize) {
  if (!s || !target || !s->outputRow) return 0;
  const size_t rowBytes = size_t(s->targetWidth) * s->bytesPerPixel;
  memcpy(target, s->outputRow, rowBytes < targetSize ? rowBytes : targetSize);
  return 1;
}

void scale_Destroy(ImageScaler *s) {
  if (!s) return;
  for (int i = 0; i < kScaleMaxRows; ++i) {
    delete[] s->reduced[i];
  }
  delete[] s->outputRow;
  delete[] s->columnWeights;
  delete[] s->rowWeights;
  delete[] s->columnDivisors;
  delete[] s->sums;
  delete s;
}

}  // namespace pdrv
