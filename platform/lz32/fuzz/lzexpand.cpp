/*
 * lzexpand.cpp - fuzz entry of the compressed-file decoder: the input is
 * a file's bytes as they stand on the media, decoded as LZCopy and
 * expand.exe decode them; an answer never exceeds the stated size.
 */
#include <cstdlib>
#include <string>

#include "fuzz.h"
#include "lzdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view in(reinterpret_cast<const char *>(data), size);
  std::string out;
  if (lz::Decode(in, &out)) {
    const size_t stated = size_t(data[10]) | size_t(data[11]) << 8 | size_t(data[12]) << 16 | size_t(data[13]) << 24;
    if (out.size() != stated) std::abort();
  }
  lz::MissingChar(in);
  return 0;
}
