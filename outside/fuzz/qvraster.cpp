/*
 * qvraster.cpp - fuzz entry of the raster-form decoder: the bytes a
 * printer received from the render back-end stand-in.  A stream that
 * decodes must encode back to pages that decode to the same pixels.
 */
#include <stdlib.h>

#include "fuzz.h"
#include "qvraster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  qvraster::Stream stream;
  std::string error;
  if (!qvraster::Decode(bytes, &stream, &error)) return 0;
  for (const qvraster::Page &page : stream.pages) {
    if (page.pixels.size() > (1u << 20)) continue;
    qvraster::Stream again;
    if (!qvraster::Decode(qvraster::EncodePage(page, 1), &again, &error) || again.pages.size() != 1 ||
        again.pages[0].pixels != page.pixels)
      abort();
  }
  return 0;
}
