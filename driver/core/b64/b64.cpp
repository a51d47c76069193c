/*
 * b64.cpp - base64 encoder and decoder, the XOR scrambler and the wipe.
 */
#include "b64.h"

#include "scramble_key.h"

namespace pdrv {
namespace {

/* The RFC 4648 alphabet. */
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Value of a character: 0-63 for the alphabet, 255 for any other byte. */
constexpr BYTE ValueOf(BYTE c) {
  if (c >= 'A' && c <= 'Z') return BYTE(c - 'A');
  if (c >= 'a' && c <= 'z') return BYTE(c - 'a' + 26);
  if (c >= '0' && c <= '9') return BYTE(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 255;
}

/* A bounded reader over the text: the end reads as a zero byte. */
struct Cursor {
  const BYTE *text; /* the caller's text        */
  int length;       /* bytes that may be read   */
  int pos = 0;      /* next byte                */
  BYTE Peek() const { return pos < length ? text[pos] : 0; }
  void SkipSpace() {
    while (pos < length && b64_IsSpace(text[pos])) ++pos;
  }
  BYTE Take() {
    const BYTE c = Peek();
    if (pos < length) ++pos;
    return c;
  }
};

}  // namespace

BOOL b64_IsSpace(BYTE c) { return (c >= 9 && c <= 13) || c == 32; }

void b64_Wipe(void *p, size_t n) {
  volatile BYTE *v = static_cast<volatile BYTE *>(p);
  while (n--) *v++ = 0;
}

int b64_Scramble(const BYTE *data, int length, BYTE *out, int *outLength, int capacity) {
  if (!data || !out || !outLength) return kB64NullPointer;
  *outLength = 0;
  if (length <= 0 || capacity <= 0) return kB64BadLength;
  int i = 0;
  for (; i + 4 <= length; i += 4) {
    if (i + 4 > capacity) return kB64NoRoom;
    for (int k = 0; k < 4; ++k) out[i + k] = BYTE(data[i + k] ^ kScrambleKey[k]);
    *outLength = i + 4;
  }
  if (i < length) {
    if (length > capacity) return kB64NoRoom;
    for (int k = 0; i + k < length; ++k) out[i + k] = BYTE(data[i + k] ^ kScrambleKey[k]);
    *outLength = length;
  }
  return kB64Ok;
}

int b64_Encode(const BYTE *data, int length, char *out, int *outLength, int capacity) {
  if (!data || !out || !outLength) return kB64NullPointer;
  *outLength = 0;
  if (length <= 0 || capacity <= 0) return kB64BadLength;
  const long long need = 4LL * ((length + 2LL) / 3);
  if (need > capacity) return kB64NoRoom;
  int o = 0;
  for (int i = 0; i < length; i += 3) {
    const int n = length - i < 3 ? length - i : 3;
    const DWORD g = DWORD(data[i]) << 16 | DWORD(n > 1 ? data[i + 1] : 0) << 8 | DWORD(n > 2 ? data[i + 2] : 0);
    out[o++] = kAlphabet[(g >> 18) & 63];
    out[o++] = kAlphabet[(g >> 12) & 63];
    out[o++] = n > 1 ? kAlphabet[(g >> 6) & 63] : '=';
    out[o++] = n > 2 ? kAlphabet[g & 63] : '=';
  }
  *outLength = o;
  return kB64Ok;
}

int b64_Decode(const char *text, int length, BYTE *out, int *outLength, int capacity) {
  if (!text || !out || !outLength) return kB64NullPointer;
  *outLength = 0;
  if (length <= 0 || capacity <= 0) return kB64BadLength;
  const long long groups = (length + 3LL) / 4;
  if (3 * groups > capacity) return kB64NoRoom;
  Cursor c{reinterpret_cast<const BYTE *>(text), length};
  int o = 0;
  c.SkipSpace();
  for (;;) {
    const BYTE c1 = c.Take();
    if (c1 == 0) break;
    c.SkipSpace();
    const BYTE c2 = c.Take();
    if (c2 == 0) break;
    c.SkipSpace();
    const BYTE c3 = c.Take();
    if (c3 == 0) break;
    out[o++] = BYTE(ValueOf(c1) << 2 | ValueOf(c2) >> 4);
    if (c3 == '=') break;
    c.SkipSpace();
    const BYTE c4 = c.Take();
    if (c4 == 0) break;
    out[o++] = BYTE(ValueOf(c2) << 4 | ValueOf(c3) >> 2);
    if (c4 == '=') break;
    out[o++] = BYTE(ValueOf(c3) << 6 | ValueOf(c4));
    c.SkipSpace();
  }
  *outLength = o;
  return kB64Ok;
}

}  // namespace pdrv
