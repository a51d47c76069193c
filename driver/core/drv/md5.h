/*
 * md5.h - the MD5 message digest (RFC 1321), for the printer id.
 */
#ifndef PDRV_CORE_MD5_H
#define PDRV_CORE_MD5_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

struct Md5 {
  DWORD state[4];   /* A, B, C, D                      */
  uint64_t bytes;   /* message bytes taken so far      */
  BYTE block[64];   /* the block being filled          */
};

void md5_Init(Md5 *m);
void md5_Update(Md5 *m, const void *data, size_t n);
void md5_Final(Md5 *m, BYTE digest[16]);

}  // namespace pdrv

#endif /* PDRV_CORE_MD5_H */
