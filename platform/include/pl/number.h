/*
 * pl/number.h - a whole number read strictly from text, the one reading
 * of numbers that settings (profile.ini) and command lines share: decimal,
 * or hexadecimal after "0x"; no sign, no blank, no other character;
 * nothing past the largest value asked.  Header only, so the stand-ins of
 * outside/ take it without linking the layer.
 */
#ifndef PL_NUMBER_H
#define PL_NUMBER_H

#include <stdint.h>

#include <string_view>

namespace pl {

/* The value of text when it is a whole number of at most max; false (out
 * untouched) for anything else. */
inline bool ParseWholeNumber(std::string_view text, uint64_t max, uint64_t *out) {
  unsigned base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) {
    return false;
  }
  uint64_t v = 0;
  for (char c : text) {
    const int d = c >= '0' && c <= '9'                    ? c - '0'
                  : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1;
    if (d < 0 || v > max / base || static_cast<uint64_t>(d) > max - v * base) {
      return false;
    }
    v = v * base + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

}  // namespace pl

#endif /* PL_NUMBER_H */
