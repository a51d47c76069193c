/*
 * codepage.cpp - fuzz entry of the code-page conversions, both ways.
 *
 * Input: byte 0 picks the code page (the table below, an unknown page
 * among them), byte 1 the flags, byte 2 the output buffer (asked size,
 * exact, short, none); the rest is the text: bytes for
 * MultiByteToWideChar, the same bytes as UTF-16 units for
 * WideCharToMultiByte, each also NUL-terminated (length -1).  What one
 * direction answers is converted back.
 */
#include <string.h>

#include <vector>

#include "fuzz.h"
#include "windows.h"

namespace {
const UINT kPages[] = {CP_ACP, CP_OEMCP, 3, 1252, 932, 437, 850, 1250, 1251, 20127, 28591, CP_UTF8, 1255, 42};
const DWORD kMbFlags[] = {0, MB_PRECOMPOSED, MB_ERR_INVALID_CHARS, MB_COMPOSITE, MB_USEGLYPHCHARS,
                          MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, MB_COMPOSITE | MB_PRECOMPOSED};
const DWORD kWcFlags[] = {0, WC_NO_BEST_FIT_CHARS, WC_COMPOSITECHECK, WC_DEFAULTCHAR, WC_ERR_INVALID_CHARS,
                          WC_DISCARDNS, WC_SEPCHARS, WC_COMPOSITECHECK | WC_DEFAULTCHAR,
                          WC_COMPOSITECHECK | WC_DISCARDNS, WC_NO_BEST_FIT_CHARS | WC_COMPOSITECHECK};

/* The output size to offer for an answer of need units. */
int Offer(BYTE mode, int need) {
  switch (mode % 4) {
    case 0: return need;
    case 1: return need > 0 ? need - 1 : 0;
    case 2: return need + 8;
    default: return 0;
  }
}

void ToWide(UINT cp, DWORD flags, BYTE mode, const char *s, int n) {
  int need = MultiByteToWideChar(cp, flags, s, n, nullptr, 0);
  if (need <= 0 || need > (1 << 20)) return;
  int cap = Offer(mode, need);
  std::vector<WCHAR> out(size_t(cap) + 1);
  int got = MultiByteToWideChar(cp, flags, s, n, cap ? out.data() : nullptr, cap);
  if (got > 0 && cap) WideCharToMultiByte(cp, 0, out.data(), got, nullptr, 0, nullptr, nullptr);
}

void ToBytes(UINT cp, DWORD flags, BYTE mode, const WCHAR *s, int n) {
  BOOL usedDefault = FALSE;
  const char *def = (mode & 4) ? "*" : nullptr;
  BOOL *used = (mode & 8) ? &usedDefault : nullptr;
  int need = WideCharToMultiByte(cp, flags, s, n, nullptr, 0, def, used);
  if (need <= 0 || need > (1 << 20)) return;
  int cap = Offer(mode, need);
  std::vector<char> out(size_t(cap) + 1);
  int got = WideCharToMultiByte(cp, flags, s, n, cap ? out.data() : nullptr, cap, def, used);
  if (got > 0 && cap) MultiByteToWideChar(cp, 0, out.data(), got, nullptr, 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  UINT cp = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
  BYTE f = data[1];
  BYTE mode = data[2];
  data += 3;
  size -= 3;
  std::vector<char> bytes(data, data + size);
  ToWide(cp, kMbFlags[f % (sizeof kMbFlags / sizeof kMbFlags[0])], mode, bytes.data(), int(bytes.size()));
  bytes.push_back(0);
  ToWide(cp, kMbFlags[(f >> 4) % (sizeof kMbFlags / sizeof kMbFlags[0])], mode, bytes.data(), -1);
  std::vector<WCHAR> wide(size / 2);
  if (!wide.empty()) memcpy(wide.data(), data, wide.size() * 2);
  ToBytes(cp, kWcFlags[f % (sizeof kWcFlags / sizeof kWcFlags[0])], mode, wide.data(), int(wide.size()));
  wide.push_back(0);
  ToBytes(cp, kWcFlags[(f >> 4) % (sizeof kWcFlags / sizeof kWcFlags[0])], mode, wide.data(), -1);
  return 0;
}
