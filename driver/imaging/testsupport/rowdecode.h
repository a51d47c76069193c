/*
 * rowdecode.h - a decoder of the row codec's stream, for tests, the
 * benchmarks and the fuzz target only: the printer's side of the wire
 * format, written from the format's description and sharing no code or
 * table with the encoder, so that a round trip checks both.
 *
 * It reads the stream bit by bit and rebuilds the band's rows in their
 * source layout (width x 1, 3 or 4 bytes), and refuses every malformed
 * stream with its own code.
 */
#ifndef PDRV_IMAGING_ROWDECODE_H
#define PDRV_IMAGING_ROWDECODE_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace pdrv::test {

enum RowDecodeResult {
  kRowDecodeOk = 0,
  kRowDecodeTruncated = -1,     /* the bits ran out before the end mark        */
  kRowDecodeBadEscape = -2,     /* an escape not followed by 0 or 111          */
  kRowDecodeBadSlot = -3,       /* a run symbol naming a slot above 5          */
  kRowDecodeNoEndMark = -4,     /* every pixel decoded, no end mark follows    */
  kRowDecodePixelsLeft = -5,    /* the end mark came before the band was full  */
  kRowDecodeTooManyPixels = -6, /* a run or literal past the band's last pixel */
  kRowDecodeBadPadding = -7,    /* bits after the end mark not all ones        */
  kRowDecodeBadArguments = -8,  /* a width, row count or depth not accepted    */
};

/* Decodes a stream of rows pixels high, width wide at bitsPerPixel 8, 24
 * or 32 into rowsOut (width x bytes per pixel per row, rows after each
 * other).  Bytes after the padded end byte are refused as padding. */
int DecodeRowStream(const uint8_t *stream, size_t size, int width, int rows, int bitsPerPixel,
                    std::vector<uint8_t> *rowsOut);

}  // namespace pdrv::test

#endif
