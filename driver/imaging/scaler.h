/*
 * scaler.h - the image scaler: reduces an image by area averaging while
 * its rows are copied, one source row at a time, so that a large image is
 * never held whole.  Each target pixel is the weighted mean of the source
 * pixels it covers, with weights in 8.8 fixed point (256: one whole
 * source pixel).  8-bit gray and 24-bit colour rows (averaged per byte).
 *
 * Use: s = scale_Create(sw, sh, tw, th, bits); for each source row
 * n = scale_PutRow(s, row, bytes, 0, bits), and when n > 0 take the
 * target row with scale_GetOutputRow; scale_Destroy(s) at the end.
 */
#ifndef PDRV_IMAGING_SCALER_H
#define PDRV_IMAGING_SCALER_H

#include "wintypes.h"

namespace pdrv {

/* The source pixels one target pixel (or row) covers. */
struct ScaleSpan {
  WORD first;       /* first source index                                 */
  WORD firstWeight; /* its weight, 8.8                                    */
  WORD last;        /* last source index                                  */
  WORD lastWeight;  /* its weight, 8.8 (unused when last = first)         */
};
static_assert(sizeof(ScaleSpan) == 8, "ScaleSpan is 8 bytes");

constexpr int kScaleMaxRows = 16; /* source rows one target row may need */

struct ImageScaler {
  SHORT state;                      /* 1 ready; rows refused otherwise          */
  WORD sourceWidth, sourceHeight;
  WORD targetWidth, targetHeight;
  WORD bytesPerPixel;             /* 1 or 3                                   */
  WORD bufferedCount;               /* source rows held (reduced) for the target row */
  BYTE *outputRow;                  /* the finished target row                  */
  WORD targetRow;                 /* the target row being built               */
  WORD sourceRowsReceived;
  BYTE *reduced[kScaleMaxRows];     /* the held rows, reduced horizontally      */
  ScaleSpan *columnWeights;         /* one span per target column               */
  ScaleSpan *rowWeights;            /* one span per target row                  */
  UINT32 *columnDivisors;           /* per target column: reciprocal of its weight */
  UINT32 *sums;                     /* per output byte: the vertical sums        */
  BOOL narrowColumns;               /* every column span covers 1 to 3 pixels    */
};

/* scale_BuildSpans: the spans of target pixels over source pixels, from
 * the boundaries round(i x source x 256 / target).  0, or -1 for a target
 * of 0 or larger than the source. */
int scale_BuildSpans(UINT32 source, UINT32 target, ScaleSpan *spans);

/* scale_Create: a scaler from source to target size at 8 or 24 bits.
 * Nothing for sizes of 0 or above 65535, a target larger than the source,
 * a target row that needs more than 16 source rows, or missing memory. */
ImageScaler *scale_Create(UINT32 sourceWidth, UINT32 sourceHeight, UINT32 targetWidth,
                          UINT32 targetHeight, int bitsPerPixel);

/* scale_PutRow: adds the next source row (byteCount bytes, at least one
 * source row; exactly one source row is taken).  The size of the finished
 * target row, 0 when more source rows are needed, -1 without a scaler or
 * row, a scaler not ready, another depth, a short row, all source rows
 * received, 16 rows already buffered, or missing memory. */
INT32 scale_PutRow(ImageScaler *scaler, const BYTE *row, UINT32 byteCount, UINT32 unused, int bitsPerPixel);

/* scale_GetOutputRow: copies the finished target row, at most its own
 * size and at most targetSize bytes; 1, or 0 for a missing argument. */
int scale_GetOutputRow(const ImageScaler *scaler, BYTE *target, UINT32 targetSize);

/* scale_Destroy: frees every buffer and the scaler. */
void scale_Destroy(ImageScaler *scaler);

/* scale_Mean: the weighted mean of one span over values step bytes apart. */
BYTE scale_Mean(const BYTE *values, size_t step, const ScaleSpan &span);

}  // namespace pdrv

#endif
