/*
 * winnetwk.h - mpr.dll, the network provider router: the enumeration of
 * network resources.  This machine has no network provider: the
 * enumeration answers from the machine profile's [Network] section, key
 * Present ("0" = no network; anything else, or no key, a network with no
 * resources to list).
 */
#ifndef PL_WINNETWK_H
#define PL_WINNETWK_H

#include "wintypes.h"

/* dwScope */
#define RESOURCE_CONNECTED 0x00000001
#define RESOURCE_GLOBALNET 0x00000002
#define RESOURCE_REMEMBERED 0x00000003
/* dwType */
#define RESOURCETYPE_ANY 0x00000000
#define RESOURCETYPE_DISK 0x00000001
#define RESOURCETYPE_PRINT 0x00000002

typedef struct _NETRESOURCEA {
  DWORD dwScope;        /* RESOURCE_*        */
  DWORD dwType;         /* RESOURCETYPE_*    */
  DWORD dwDisplayType;  /* how it is shown   */
  DWORD dwUsage;        /* what it is for    */
  LPSTR lpLocalName;    /* local device      */
  LPSTR lpRemoteName;   /* network name      */
  LPSTR lpComment;      /* provider comment  */
  LPSTR lpProvider;     /* provider name     */
} NETRESOURCEA, *LPNETRESOURCEA;

/* Opens an enumeration: NO_ERROR and a handle, or ERROR_NO_NETWORK when
 * the profile says there is no network (ERROR_INVALID_PARAMETER for an
 * unknown scope, ERROR_INVALID_ADDRESS without lphEnum). */
PLAPI DWORD WINAPI WNetOpenEnumA(DWORD dwScope, DWORD dwType, DWORD dwUsage, LPNETRESOURCEA lpNetResource,
                                 LPHANDLE lphEnum);
/* Ends an enumeration (ERROR_INVALID_HANDLE for any other handle). */
PLAPI DWORD WINAPI WNetCloseEnum(HANDLE hEnum);

#endif /* PL_WINNETWK_H */
