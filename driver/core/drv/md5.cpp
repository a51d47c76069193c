/*
 * md5.cpp - MD5 (RFC 1321): little-endian words, 64 steps a block.
 */
#include "md5.h"

#include <string.h>

#include "pl/le.h"

namespace pdrv {
namespace {

/* Per-step shift amounts, four per round. */
constexpr BYTE kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

/* floor(abs(sin(i + 1)) * 2^32). */
constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

DWORD Rotl(DWORD x, int c) { return (x << c) | (x >> (32 - c)); }

void Block(DWORD s[4], const BYTE *p) {
  DWORD w[16];
  for (int i = 0; i < 16; ++i) w[i] = pl_get32(p + 4 * i);
  DWORD a = s[0], b = s[1], c = s[2], d = s[3];
  for (int i = 0; i < 64; ++i) {
    DWORD f;
    int g;
    switch (i / 16) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const DWORD t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + w[g], kShift[(i / 16) * 4 + i % 4]);
    a = t;
  }
  s[0] += a;
  s[1] += b;
  s[2] += c;
  s[3] += d;
}

}  // namespace

void md5_Init(Md5 *m) {
  m->state[0] = 0x67452301;
  m->state[1] = 0xefcdab89;
  m->state[2] = 0x98badcfe;
  m->state[3] = 0x10325476;
  m->bytes = 0;
}

void md5_Update(Md5 *m, const void *data, size_t n) {
  const BYTE *p = static_cast<const BYTE *>(data);
  size_t have = size_t(m->bytes % 64);
  m->bytes += n;
  while (n > 0) {
    const size_t take = n < 64 - have ? n : 64 - have;
    memcpy(m->block + have, p, take);
    have += take;
    p += take;
    n -= take;
    if (have == 64) {
      Block(m->state, m->block);
      have = 0;
    }
  }
}

void md5_Final(Md5 *m, BYTE digest[16]) {
  const uint64_t bits = m->bytes * 8;
  const BYTE one = 0x80, zero = 0;
  md5_Update(m, &one, 1);
  while (m->bytes % 64 != 56) md5_Update(m, &zero, 1);
  BYTE len[8];
  pl_put64(len, bits);
  md5_Update(m, len, 8);
  for (int i = 0; i < 4; ++i) pl_put32(digest + 4 * i, m->state[i]);
}

}  // namespace pdrv
