/*
 * scaler.cpp - the area-averaging image scaler (scaler.h).
 *
 * Each source row is reduced horizontally as it arrives (the Part's
 * reduction of every buffered row gives the same bytes: a row carried
 * into the next target row keeps its reduced copy).  When the rows of the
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

void Reduce(const ImageScaler *s, const BYTE *row, BYTE *out) {
  const int bpp = s->bytesPerPixel;
  for (UINT32 x = 0; x < s->targetWidth; ++x)
    for (int k = 0; k < bpp; ++k) out[x * bpp + k] = scale_Mean(row + k, size_t(bpp), s->columnWeights[x]);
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
  if (!s->columnWeights || !s->rowWeights || !s->outputRow || scale_BuildSpans(sw, tw, s->columnWeights) ||
      scale_BuildSpans(sh, th, s->rowWeights)) {
    scale_Destroy(s);
    return nullptr;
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
  const WORD slot = s->bufferedCount;
  if (!s->buffered[slot]) s->buffered[slot] = new (std::nothrow) BYTE[sourceBytes];
  if (!s->reduced[slot]) s->reduced[slot] = new (std::nothrow) BYTE[targetBytes];
  if (!s->buffered[slot] || !s->reduced[slot]) return -1;
  memcpy(s->buffered[slot], row, sourceBytes);
  if (s->targetWidth < s->sourceWidth)
    Reduce(s, s->buffered[slot], s->reduced[slot]);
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
    /* The buffered rows are source rows first .. last of this span. */
    const ScaleSpan local{0, span.firstWeight, WORD(span.last - span.first), span.lastWeight};
    BYTE column[kScaleMaxRows];
    for (size_t i = 0; i < targetBytes; ++i) {
      for (WORD r = 0; r <= local.last; ++r) column[r] = s->reduced[r][i];
      s->outputRow[i] = scale_Mean(column, 1, local);
    }
    if (span.lastWeight != 256) {
      std::swap(s->buffered[0], s->buffered[local.last]);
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
    delete[] s->buffered[i];
    delete[] s->reduced[i];
  }
  delete[] s->outputRow;
  delete[] s->columnWeights;
  delete[] s->rowWeights;
  delete s;
}

}  // namespace pdrv
