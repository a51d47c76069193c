/*
 * lmapibuf.h - the buffers the network management library hands out
 * (netapi32.dll).
 */
#ifndef PL_LMAPIBUF_H
#define PL_LMAPIBUF_H

#include "lmcons.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frees a buffer of the library; NERR_Success (NULL too). */
PLAPI NET_API_STATUS WINAPI NetApiBufferFree(LPVOID Buffer);

#ifdef __cplusplus
}
#endif

#endif /* PL_LMAPIBUF_H */
