/*
 * lzdecode.cpp - the classic compressed file format's decoder (lzdecode.h).
 */
#include "lzdecode.h"

#include <cstring>

namespace lz {

namespace {
// Recognises a compressed file by its magic bytes and the length of its header, then expands the
// data behind it through a ring of the latest 4096 bytes. The other two functions call
// IsCompressed first, which makes every header byte readable without further checks. Decode builds
// into a local string, so a failure halfway never reaches the caller's.
const unsigned char kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kWindow = 4096;
constexpr size_t kStart = kWindow - 16;
}  // namespace

bool IsCompressed(std::string_view b) { return b.size() >= kHeaderBytes && std::memcmp(b.data(), kMagic, 8) == 0; }

char MissingChar(std::string_view b) { return IsCompressed(b) ? b[9] : 0; }

bool Decode(std::string_view b, std::string *out) {
  if (!IsCompressed(b) || b[8] != 'A') return false;
  const auto u8 = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  const size_t size = size_t(u8(10)) | size_t(u8(11)) << 8 | size_t(u8(12)) << 16 | size_t(u8(13)) << 24;
  // Tested before reserve, since the size comes straight from the input.
  if (size > kMaxExpanded) return false;
  std::string result;
  result.reserve(size);
  unsigned char window[kWindow];
  std::memset(window, ' ', sizeof window);
  size_t pos = kStart, in = kHeaderBytes;
  while (result.size() < size) {
    if (in >= b.size()) return false; /* short: the header promised more */
    const unsigned flags = u8(in++);
    for (int bit = 0; bit < 8 && result.size() < size; ++bit) {
      if (flags & (1u << bit)) {
        if (in >= b.size()) return false;
        const unsigned char c = u8(in++);
        result += char(c);
        window[pos] = c;
        pos = (pos + 1) % kWindow;
      } else {
        if (in + 1 >= b.size()) return false;
        const unsigned b0 = u8(in), b1 = u8(in + 1);
        in += 2;
        size_t from = b0 | (b1 & 0xF0u) << 4;
        const size_t len = (b1 & 0x0Fu) + 3;
        // Copied bytewise, as a match may reach into its own output: after a single literal 'a' at
        // 4080, the pair F0 F1 reads 4 bytes from 4080 and gives "aaaa".
        for (size_t k = 0; k < len && result.size() < size; ++k) {
          const unsigned char c = window[from];
          from = (from + 1) % kWindow;
          result += char(c);
          window[pos] = c;
          pos = (pos + 1) % kWindow;
        }
      }
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace lz
