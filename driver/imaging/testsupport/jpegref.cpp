/*
 * jpegref.cpp - the direct libjpeg-turbo reference (jpegref.h).
 */
#include "jpegref.h"

#include <stdio.h>

extern "C" {
#include <jpeglib.h>
}

namespace pdrv::test {

// Compresses 8-bit gray or RGB rows, packed without padding, to a JPEG in memory through
// libjpeg-turbo. The library sets *out and *size, and the caller frees the buffer.
size_t DirectJpeg(const uint8_t *pixels, int width, int height, bool color, unsigned char **out,
                  unsigned long *size) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, out, size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = color ? 3 : 1;
  c.in_color_space = color ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  // Has to follow jpeg_set_defaults, which would reset it; the defaults in turn depend on the
  // input colour space set before them.
  c.dct_method = JDCT_IFAST;
  jpeg_set_quality(&c, 83, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(y) * size_t(width) * (color ? 3 : 1));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return *size;
}

}  // namespace pdrv::test
