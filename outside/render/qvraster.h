/*
 * qvraster.h - the raster form the render back-end stand-in writes to
 * the printer, and its decoder.
 *
 * The bytes a job sends are, in call order: the job data handed to the
 * back end (the PJL header and trailer) as they are, and each page shown
 * as one page record:
 *
 *   "QVRP"  uint32 width, uint32 height (pixels), uint16 x dpi, uint16 y dpi,
 *           uint8 kind (1: 8-bit ink gray, 0 no ink and 255 full ink;
 *           3: 24-bit RGB, R G B), uint8 coding (0 raw, 1 run-length)
 *   bands   "QVRB" uint32 first row, uint32 rows, uint32 byte count, bytes
 *           run-length: pairs (count 1-255, pixel), a pixel 1 or 3 bytes
 *   "QVRE"  uint32 checksum: FNV-1a (32 bits) over every pixel byte of
 *           the page in row order
 *
 * Numbers are little-endian.  A page never shown is not written.
 *
 * The stand-in's second form writes the pages as a PCL XL session after
 * the stream line instead (qvpclxl.h); Decode reads both, the session's
 * pages as pages and the bytes around it as data.
 */
#ifndef QV_RASTER_H
#define QV_RASTER_H

#include <stdint.h>

#include <string>
#include <vector>

namespace qvraster {

inline constexpr uint8_t kKindGray = 1;
inline constexpr uint8_t kKindRgb = 3;
inline constexpr uint32_t kBandRows = 64;

/* One decoded page. */
struct Page {
  uint32_t width = 0, height = 0;
  uint16_t xDpi = 0, yDpi = 0;
  uint8_t kind = 0;             /* kKindGray or kKindRgb */
  std::vector<uint8_t> pixels;  /* rows top-down, 1 or 3 bytes a pixel */
  uint32_t Bytes() const { return kind == kKindRgb ? 3 : 1; }
};

/* A decoded stream: the bytes outside the pages, in order, and the pages. */
struct Stream {
  std::vector<std::string> data; /* runs of bytes between page records */
  std::vector<Page> pages;
  std::vector<size_t> dataBefore; /* per page: how many data runs precede it */
};

/* FNV-1a over n bytes, continuing from `hash`. */
uint32_t Checksum(const uint8_t *p, size_t n, uint32_t hash = 2166136261u);

/* Encodes a page (coding 0 raw, 1 run-length). */
std::vector<uint8_t> EncodePage(const Page &page, uint8_t coding);

/* Decodes `bytes`; false with *error naming the offset of what is wrong. */
bool Decode(const std::vector<uint8_t> &bytes, Stream *out, std::string *error);

}  // namespace qvraster

#endif /* QV_RASTER_H */
