/*
 * lmshare.h - the network management library's share table
 * (netapi32.dll): NetShareGetInfo and NetShareDel.
 *
 * The machine's shares are the spooler's shared printers (type
 * STYPE_PRINTQ, path the printer's name) and the shares its profile lists
 * in section [Shares] as NAME=PATH (STYPE_DISKTREE).  Only the local
 * computer has shares: NULL, "", the computer name or "\\NAME".
 */
#ifndef PL_LMSHARE_H
#define PL_LMSHARE_H

#include "lmcons.h"

/* Share types. */
#define STYPE_DISKTREE 0
#define STYPE_PRINTQ 1
#define STYPE_DEVICE 2
#define STYPE_IPC 3

typedef struct _SHARE_INFO_0 {
  LMSTR shi0_netname; /* the share's name */
} SHARE_INFO_0, *PSHARE_INFO_0, *LPSHARE_INFO_0;

typedef struct _SHARE_INFO_1 {
  LMSTR shi1_netname; /* the share's name */
  DWORD shi1_type;    /* STYPE_*          */
  LMSTR shi1_remark;  /* its comment      */
} SHARE_INFO_1, *PSHARE_INFO_1, *LPSHARE_INFO_1;

typedef struct _SHARE_INFO_2 {
  LMSTR shi2_netname;        /* the share's name              */
  DWORD shi2_type;           /* STYPE_*                       */
  LMSTR shi2_remark;         /* its comment                   */
  DWORD shi2_permissions;    /* 0 (user-level security)       */
  DWORD shi2_max_uses;       /* (DWORD)-1: no limit           */
  DWORD shi2_current_uses;   /* 0                             */
  LMSTR shi2_path;           /* local path, or printer name   */
  LMSTR shi2_passwd;         /* NULL                          */
} SHARE_INFO_2, *PSHARE_INFO_2, *LPSHARE_INFO_2;

#ifdef __cplusplus
extern "C" {
#endif

/* The share netname of the local computer at level 0, 1 or 2, in a buffer
 * for NetApiBufferFree (lmapibuf.h).  NERR_NetNameNotFound when there is
 * no such share, ERROR_BAD_NETPATH for another computer,
 * ERROR_INVALID_LEVEL, ERROR_INVALID_PARAMETER for a NULL name or output,
 * ERROR_ACCESS_DENIED at level 2 for a caller who is not an administrator
 * (as on Windows). */
PLAPI NET_API_STATUS WINAPI NetShareGetInfo(LMSTR servername, LMSTR netname, DWORD level, LPBYTE *bufptr);
/* Ends the share netname: a shared printer stops being shared.
 * NERR_NetNameNotFound (2310) for no such share, ERROR_ACCESS_DENIED for
 * a caller who is not an administrator, ERROR_NOT_SUPPORTED for a share
 * of the profile's [Shares], ERROR_BAD_NETPATH for another computer. */
PLAPI NET_API_STATUS WINAPI NetShareDel(LMSTR servername, LMSTR netname, DWORD reserved);

#ifdef __cplusplus
}
#endif

#endif /* PL_LMSHARE_H */
