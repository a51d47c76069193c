/*
 * qvimage.h - the stand-in's view of one KR_DrawImage call: the image
 * header it journals, and the decoding of compressed image data.
 *
 * The 66-byte header, packed, little-endian, in this order: f32 x, f32 y,
 * six f32 transform; uint16 width, height; uint8 mask form (2 with a
 * mask, else 1), uint8 mask flag, int32 mask byte count; uint8 pixel form
 * (2 with pixels, else 1), uint8 pixel format, uint8 palette kind; uint16
 * palette entries, uint16 palette bytes; 4 bytes where the palette
 * pointer lies in memory (0 here); uint8 pixel parameter 1, uint8 bits
 * per component, uint8 pixel parameter 3; uint32 pixel data length (60
 * bytes so far); then uint16 compression code and uint32 the value an
 * application handed on with the image.
 */
#ifndef QV_RENDER_QVIMAGE_H
#define QV_RENDER_QVIMAGE_H

#include <string>
#include <vector>

#include "wintypes.h"

namespace qvrender {

inline constexpr size_t kImageHeaderBytes = 66;

struct ImageHeaderFields {
  FLOAT x, y;
  const FLOAT *transform; /* six */
  WORD width, height;
  DWORD maskForm, maskFlag, maskLength, pixelForm;
  WORD pixelFormat, paletteKind, paletteCount, paletteBytes;
  WORD parameter1, bitsPerComponent, parameter3;
  DWORD pixelLength, value;
};

std::vector<BYTE> PackImageHeader(const ImageHeaderFields &f);
std::string Hex(const std::vector<BYTE> &bytes);

/* Decodes the data of compression `code` (4 JPEG of format 5, 8 row
 * codec) into uncompressed rows; *format becomes the rows' format (4 R G
 * B, 3 ink gray).  False for another code or data that does not decode
 * to width x height. */
bool DecodeImageData(WORD code, WORD *format, WORD bitsPerComponent, WORD width, WORD height, const BYTE *data,
                     DWORD length, std::vector<BYTE> *rows);

}  // namespace qvrender

#endif
