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
 *   "QVRE"  uint32 checksum over every pixel byte of the page in row
 *           order (Checksum below)
 *
 * Numbers are little-endian.  A page never shown is not written.
 *
 * The stand-in's second form writes the pages as a PCL XL session after
 * the stream line instead (qvpclxl.h); Decode reads both, the session's
 * pages as pages and the bytes around it as data.
 */
#ifndef QV_RASTER_H
#define QV_RASTER_H

#include <stddef.h>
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

/* The page checksum, FNV-1a taken a 64-bit word at a time in four lanes:
 * the bytes, read as little-endian 64-bit words (the last one completed
 * with zero bytes), go in turn to four lanes (word i to lane i mod 4);
 * each lane starts at FNV-1a's 64-bit offset basis and takes a word w as
 * h = (h ^ w) * FNV-1a's 64-bit prime.  Then h starts at the basis again
 * and takes the four lanes in order, then the byte count, the same way;
 * the checksum is the low 32 bits of h ^ (h >> 32).  Fed in pieces of any
 * size, it gives what one call over all the bytes gives. */
class Checksummer {
 public:
  Checksummer();
  /* Takes n more bytes (p may be null when n is 0). */
  void Add(const uint8_t *p, size_t n);
  /* The checksum of every byte taken so far. */
  uint32_t Value() const;

 private:
  uint64_t lane_[4];
  uint8_t pending_[32]; /* the bytes of a block not yet whole */
  size_t pendingBytes_ = 0;
  uint64_t count_ = 0; /* bytes taken */
};

/* The checksum of n bytes. */
uint32_t Checksum(const uint8_t *p, size_t n);

/* Encodes a page (coding 0 raw, 1 run-length) and hands the record to
 * `put` in pieces, in order: the page header, each band with its header,
 * the end record.  `scratch` holds a band's bytes and is kept for the
 * next call (no fresh memory for every page).  A `put` answering false
 * stops the encoding, which then answers false. */
template <class Put>
bool EncodePageTo(const Page &page, uint8_t coding, std::vector<uint8_t> *scratch, Put &&put);

/* Encodes a page (coding 0 raw, 1 run-length) into one buffer. */
std::vector<uint8_t> EncodePage(const Page &page, uint8_t coding);

/* The band of `rows` rows of `page` from row `first` as its band record
 * (header and bytes) into *scratch, with the checksum fed its pixels;
 * answers the record's size.  (EncodePageTo's step.) */
size_t EncodeBand(const Page &page, uint8_t coding, uint32_t first, uint32_t rows, std::vector<uint8_t> *scratch,
                  Checksummer *sum);
/* The page header (18 bytes) and the end record (8 bytes) into `out`. */
void PageHeader(const Page &page, uint8_t coding, uint8_t out[18]);
void EndRecord(uint32_t checksum, uint8_t out[8]);

template <class Put>
bool EncodePageTo(const Page &page, uint8_t coding, std::vector<uint8_t> *scratch, Put &&put) {
  uint8_t header[18], end[8];
  PageHeader(page, coding, header);
  if (!put(header, sizeof header)) return false;
  Checksummer sum;
  for (uint32_t y = 0; y < page.height; y += kBandRows) {
    const uint32_t rows = page.height - y < kBandRows ? page.height - y : kBandRows;
    const size_t n = EncodeBand(page, coding, y, rows, scratch, &sum);
    if (!put(scratch->data(), n)) return false;
  }
  EndRecord(sum.Value(), end);
  return put(end, sizeof end);
}

/* Decodes `bytes`; false with *error naming the offset of what is wrong. */
bool Decode(const std::vector<uint8_t> &bytes, Stream *out, std::string *error);

}  // namespace qvraster

#endif /* QV_RASTER_H */
