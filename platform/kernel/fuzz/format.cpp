/*
 * format.cpp - fuzz entry of wsprintf and FormatMessage with a caller's
 * format.
 *
 * Input: byte 0 picks the call (wsprintfA, wsprintfW, FormatMessageW or
 * FormatMessageA from a string, with or without an argument array), byte 1
 * the FormatMessage flags (inserts ignored, allocated buffer, line width),
 * byte 2 its buffer size; the rest is the format (bytes for the A forms,
 * UTF-16 units for the W forms).  Every argument is the address of one
 * text that reads the same as a narrow or a wide string, so any conversion
 * the layer allows (%s %S %c %d %x %p, !s! !d! ...) gets an argument it
 * may read.  A wsprintf format with more conversions than arguments is the
 * caller's fault, not the formatter's: such inputs are skipped.
 */
#include <string.h>

#include <vector>

#include "fuzz.h"
#include "windows.h"

namespace {
/* "a" as a narrow string, "ab" as a wide one. */
const WCHAR kText[] = u"ab";
#define A ((const void *)kText)
constexpr int kArgs = 16;   /* arguments wsprintf is given          */
constexpr int kArray = 512; /* entries of FormatMessage's array     */

/* FormatMessage (A or W form) into the caller's buffer of nsize % 300
 * characters or into an allocated one of at least nsize. */
template <typename C>
void Message(DWORD(WINAPI *fm)(DWORD, LPCVOID, DWORD, DWORD, C *, DWORD, va_list *), DWORD flags, const C *text,
             BYTE nsize, DWORD_PTR *array) {
  C out[300];
  C *alloc = nullptr;
  bool allocate = flags & FORMAT_MESSAGE_ALLOCATE_BUFFER;
  fm(flags, text, 0, 0, allocate ? reinterpret_cast<C *>(&alloc) : out, allocate ? nsize : (nsize % 300),
     reinterpret_cast<va_list *>(array));
  if (alloc) LocalFree(alloc);
}

template <typename C>
size_t Percents(const std::vector<C> &f) {
  size_t n = 0;
  for (C c : f) n += c == C('%');
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  BYTE which = data[0] % 6, flags = data[1], nsize = data[2];
  data += 3;
  size -= 3;
  std::vector<char> narrow(data, data + size);
  narrow.push_back(0);
  std::vector<WCHAR> wide(size / 2);
  if (!wide.empty()) memcpy(wide.data(), data, wide.size() * 2);
  wide.push_back(0);
  static DWORD_PTR array[kArray];
  for (auto &a : array) a = DWORD_PTR(kText);
  DWORD fmFlags = FORMAT_MESSAGE_FROM_STRING | (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK & 0x8F) |
                  ((flags & 0x10) ? FORMAT_MESSAGE_IGNORE_INSERTS : 0) |
                  ((flags & 0x20) ? FORMAT_MESSAGE_ALLOCATE_BUFFER : 0);
  if (which < 4) fmFlags |= FORMAT_MESSAGE_ARGUMENT_ARRAY;
  else fmFlags |= FORMAT_MESSAGE_IGNORE_INSERTS; /* no va_list to offer */
  switch (which) {
    case 0:
    case 1: {
      if (which == 0) {
        if (Percents(narrow) >= kArgs) return 0;
        char out[1100];
        wsprintfA(out, narrow.data(), A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A);
      } else {
        if (Percents(wide) >= kArgs) return 0;
        WCHAR out[1100];
        wsprintfW(out, wide.data(), A, A, A, A, A, A, A, A, A, A, A, A, A, A, A, A);
      }
      break;
    }
    case 2:
    case 4:
      Message(FormatMessageW, fmFlags, wide.data(), nsize, array);
      break;
    default:
      Message(FormatMessageA, fmFlags, narrow.data(), nsize, array);
      break;
  }
  return 0;
}
