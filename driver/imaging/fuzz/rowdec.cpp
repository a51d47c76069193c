/*
 * rowdec.cpp - fuzz entry of the row codec's stream: the printer's decoder
 * over any bytes, and the encoder over what it decoded.
 *
 * Input: width (two bytes, little-endian, 1-2048), rows (one byte, 0-31),
 * depth (one byte: 8, 24 or 32 bits), then the stream.  A stream that
 * decodes is encoded again from its pixels and decoded once more: the
 * pixels must come back.
 */
#include <stdlib.h>
#include <vector>

#include "fuzz.h"
#include "rowcodec.h"
#include "rowdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const int width = 1 + ((data[0] | data[1] << 8) % 2048), rows = data[2] % 32;
  static const int kDepths[3] = {8, 24, 32};
  const int bits = kDepths[data[3] % 3];
  std::vector<uint8_t> pixels;
  if (pdrv::test::DecodeRowStream(data + 4, size - 4, width, rows, bits, &pixels) != 0) return 0;

  const size_t stride = size_t(width) * (bits / 8);
  std::vector<uint8_t> stream(stride * (rows + 1) * 2 + 64);
  pdrv::RowCodec *codec = pdrv::rcodec_Create(width, rows, bits);
  if (!codec) abort();
  INT32 used = 0;
  for (int y = 0; y < rows; ++y) {
    const INT32 n = pdrv::rcodec_PutRow(codec, pixels.data() + y * stride, stream.data() + used,
                                        INT32(stream.size()) - used);
    if (n < 0) abort();
    used += n;
  }
  const INT32 n = pdrv::rcodec_Finish(codec, stream.data() + used, INT32(stream.size()) - used);
  if (n < 0) abort();
  std::vector<uint8_t> again;
  if (pdrv::test::DecodeRowStream(stream.data(), size_t(used + n), width, rows, bits, &again) != 0 ||
      again != pixels)
    abort();
  return 0;
}
