/*
 * lzdecode.h - the decoder of the classic compressed file format (files
 * named with '_' as their last character on installation media), shared
 * by lz32.dll's LZ functions and expand.exe.
 *
 * Format: a 14-byte header, "SZDD" 0x88 0xF0 0x27 0x33, the method 'A',
 * the name's missing last character, the expanded size (32 bits,
 * little-endian); then LZSS data: a flag byte whose bits, lowest first,
 * say literal (1: one byte follows) or match (0: two bytes b0 b1, window
 * position b0 | (b1 & 0xF0) << 4, length (b1 & 0x0F) + 3) in a 4096-byte
 * window filled with blanks, written from position 4080.
 * The decoder writes exactly the size the header states (at most
 * kMaxExpanded) and fails on a short or malformed input.
 */
#ifndef PL_LZ32_LZDECODE_H
#define PL_LZ32_LZDECODE_H

#include <string>
#include <string_view>

#include "wintypes.h"

namespace lz {

constexpr size_t kHeaderBytes = 14;
constexpr size_t kMaxExpanded = 256u << 20; /* the largest expanded file */

/* True when `bytes` begin with the format's header. */
PL_INTERNAL bool IsCompressed(std::string_view bytes);

/* The expanded bytes of a compressed file.  False (out untouched) when
 * the header is not the format's, the method unknown, the size too large,
 * or the data end before the stated size. */
PL_INTERNAL bool Decode(std::string_view bytes, std::string *out);

/* The name's missing last character the header records (0 for none). */
PL_INTERNAL char MissingChar(std::string_view bytes);

}  // namespace lz

#endif /* PL_LZ32_LZDECODE_H */
