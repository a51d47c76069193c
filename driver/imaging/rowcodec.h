/*
 * rowcodec.h - the row codec: lossless compression of the rows of one
 * raster band (8-bit gray, 24-bit or 32-bit colour) into one continuous
 * bit stream that the printer decodes (compression code 8).  Every bit of
 * the stream is wire format.
 *
 * Each pixel is coded as a run (pixels that one of five predictors
 * reproduces; runs continue across rows) or as a literal (per-byte deltas
 * against the pixel to the left).  A move-to-front order of the
 * predictors and two prefix tables, switched at row ends, keep common
 * codes short.  The codec touches no PDEV: one codec per band, created
 * with the band's width, row count and depth, fed each row once, finished
 * once.  Its two row buffers are allocated at creation and never again.
 *
 * Use:
 *     RowCodec *c = rcodec_Create(width, rows, 24);
 *     for each row: n = rcodec_PutRow(c, row, out + used, cap - used); used += n;
 *     n = rcodec_Finish(c, out + used, cap - used);       (frees the codec)
 */
#ifndef PDRV_IMAGING_ROWCODEC_H
#define PDRV_IMAGING_ROWCODEC_H

#include "wintypes.h"

namespace pdrv {

/* The bit writer: pending bits carry over from call to call. */
struct RowCodecBitWriter {
  WORD pendingCount; /* bits waiting to complete a byte (0..7)              */
  WORD pendingBits;  /* the waiting bits in the low byte, bit 7 the oldest  */
  INT32 tableMode;     /* 0 or 1: the prefix table of the symbols             */
  BYTE *output;        /* the caller's buffer of the current call             */
  INT32 capacity;      /* its size in bytes                                   */
  INT32 length;        /* bytes completed into it during the current call     */
};

struct RowCodec {
  INT32 state;          /* 1 ready; 0 row limit reached; -4 output overflow  */
  INT32 rowLimit;       /* rows that may be encoded; 0 no limit               */
  INT32 rowsDone;       /* rows encoded so far                                */
  INT32 width;          /* pixels per row                                     */
  INT32 rowBytes;       /* bytes of a stored row: width, or width x 4         */
  INT32 bytesPerPixel;  /* 1, 3 (24-bit in 4-byte slots) or 4                 */
  INT32 fill;           /* margin byte: 0 for 8-bit rows, else 0xFF           */
  BYTE *previousRow;    /* row start, 8 bytes into its buffer                 */
  BYTE *currentRow;     /* the same for the row being encoded                 */
  RowCodecBitWriter *writer;
  INT32 runLength;      /* pixels of the run not yet written (0 none)         */
  INT32 runSlot;        /* slot 1..5 of that run's predictor                  */
  INT32 continuation;   /* 1 after a run whose length is not a multiple of 17057 */
  BYTE order[5];        /* predictor held by slots 1..5; starts 0, 2, 1, 3, 4 */
  BYTE *buffers[2];     /* the two row buffers as allocated                   */
};

constexpr INT32 kRowCodecChunk = 17057;   /* longest length one run code carries */
constexpr INT32 kRowCodecMaxBuffer = 0xFFFF; /* row bytes + 20 at most           */

/* rcodec_Create: a codec for rows of width pixels at 8, 24 or 32 bits, at
 * most rowLimit rows (0: no limit).  Nothing for another depth, a width
 * below 1, row bytes + 20 above 0xFFFF, or missing memory. */
RowCodec *rcodec_Create(INT32 width, INT32 rowLimit, INT32 bitsPerPixel);

/* rcodec_PutRow: encodes one source row (width x 1, 3 or 4 bytes) into
 * output (capacity bytes).  Returns the bytes completed in this call (0 is
 * possible), or -1: no codec, row or output, the codec refusing rows
 * (state 0 or below; the row limit sets state 0), or the output full
 * (state -4, every later row refused). */
INT32 rcodec_PutRow(RowCodec *codec, const BYTE *row, BYTE *output, INT32 capacity);

/* rcodec_EncodeRow: the encoder over the codec's current row. */
INT32 rcodec_EncodeRow(RowCodec *codec);

/* rcodec_Finish: with an output, writes the pending run, the end mark and
 * the padding and returns the bytes completed (-1 when they do not fit);
 * without one writes nothing and returns -1.  Frees the codec either way. */
INT32 rcodec_Finish(RowCodec *codec, BYTE *output, INT32 capacity);

/* The writers of the codes; each returns 0, or -1 when a completed byte
 * would pass the output's capacity. */
int rcodec_PushByte(RowCodecBitWriter *w, UINT32 value, int bits);
int rcodec_PutSymbol(RowCodecBitWriter *w, int symbol);
int rcodec_RunLength(RowCodecBitWriter *w, INT32 length);
int rcodec_PutRun(RowCodecBitWriter *w, int symbol, INT32 length);
int rcodec_PutDelta(RowCodecBitWriter *w, BYTE value, BYTE left);
int rcodec_ToggleMode(RowCodecBitWriter *w);

}  // namespace pdrv

#endif
