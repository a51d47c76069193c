/*
 * lmcons.h - the network management library's common types and results
 * (netapi32.dll; its share table is in lmshare.h, its buffers in
 * lmapibuf.h).
 */
#ifndef PL_LMCONS_H
#define PL_LMCONS_H

#include "wintypes.h"
#include "winerror.h"

typedef DWORD NET_API_STATUS;
typedef WCHAR *LMSTR;
typedef const WCHAR *LMCSTR;

#define NERR_Success 0
#define NERR_BASE 2100
#define NERR_NetNameNotFound (NERR_BASE + 210) /* 2310: no share of that name */
#define MAX_PREFERRED_LENGTH ((DWORD)-1)

#endif /* PL_LMCONS_H */
