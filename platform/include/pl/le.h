/*
 * pl/le.h - little-endian access to bytes at any alignment.
 *
 * Stored and exchanged records (settings blocks, registry values, wire
 * formats) are read and written through these helpers, never through a cast
 * of a pointer that may be misaligned.
 */
#ifndef PL_LE_H
#define PL_LE_H

#include <stdint.h>
#include <string.h>

static inline uint16_t pl_get16(const void *p) {
  const unsigned char *b = (const unsigned char *)p;
  return (uint16_t)(b[0] | (b[1] << 8));
}
static inline uint32_t pl_get32(const void *p) {
  const unsigned char *b = (const unsigned char *)p;
  return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}
static inline uint64_t pl_get64(const void *p) {
  const unsigned char *b = (const unsigned char *)p;
  return (uint64_t)pl_get32(b) | ((uint64_t)pl_get32(b + 4) << 32);
}
static inline void pl_put16(void *p, uint16_t v) {
  unsigned char *b = (unsigned char *)p;
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
}
static inline void pl_put32(void *p, uint32_t v) {
  unsigned char *b = (unsigned char *)p;
  b[0] = (unsigned char)v;
  b[1] = (unsigned char)(v >> 8);
  b[2] = (unsigned char)(v >> 16);
  b[3] = (unsigned char)(v >> 24);
}
static inline void pl_put64(void *p, uint64_t v) {
  pl_put32(p, (uint32_t)v);
  pl_put32((unsigned char *)p + 4, (uint32_t)(v >> 32));
}

#endif /* PL_LE_H */
