/*
 * jpegref.h - the plain reference of band compression's JPEG: the same
 * pixels straight through libjpeg-turbo with the same parameters (library
 * defaults, JDCT_IFAST, quality 83 with baseline forced, one scanline a
 * call) into its memory destination.  For tests and benchmarks.
 */
#ifndef PDRV_IMAGING_JPEGREF_H
#define PDRV_IMAGING_JPEGREF_H

#include <stddef.h>
#include <stdint.h>

namespace pdrv::test {

/* Compresses width x height pixels (3 bytes RGB when color, else 1 byte
 * gray) into *out (malloc'd by libjpeg, reused and grown when given; the
 * caller frees it); the stream's size. */
size_t DirectJpeg(const uint8_t *pixels, int width, int height, bool color, unsigned char **out,
                  unsigned long *size);

}  // namespace pdrv::test

#endif
