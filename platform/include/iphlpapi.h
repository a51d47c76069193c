/*
 * iphlpapi.h - the IP helper library of the platform layer
 * (iphlpapi.dll): GetAdaptersInfo.
 *
 * The machine has the one adapter its profile describes, section
 * [Adapter]: IPAddress, SubnetMask, Gateway (may be empty), MACAddress
 * (six hex bytes, "02-00-5E-10-00-01"), Name and Description.  Without an
 * IPAddress the machine has no adapter and GetAdaptersInfo answers
 * ERROR_NO_DATA.
 */
#ifndef PL_IPHLPAPI_H
#define PL_IPHLPAPI_H

#include "wintypes.h"
#include "winerror.h"

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MIB_IF_TYPE_ETHERNET 6

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif

/* A dotted IPv4 text. */
typedef struct {
  char String[4 * 4]; /* "255.255.255.255" and a NUL */
} IP_ADDRESS_STRING, *PIP_ADDRESS_STRING, IP_MASK_STRING, *PIP_MASK_STRING;

/* One address of an adapter with its mask. */
typedef struct _IP_ADDR_STRING {
  struct _IP_ADDR_STRING *Next; /* the next one, or NULL */
  IP_ADDRESS_STRING IpAddress;  /* the address           */
  IP_MASK_STRING IpMask;        /* its mask              */
  DWORD Context;                /* the address's context */
} IP_ADDR_STRING, *PIP_ADDR_STRING;

/* One adapter. */
typedef struct _IP_ADAPTER_INFO {
  struct _IP_ADAPTER_INFO *Next;                       /* the next adapter, or NULL   */
  DWORD ComboIndex;                                    /* reserved                    */
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];       /* its name ("{GUID}")         */
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4]; /* its description           */
  UINT AddressLength;                                  /* bytes of Address            */
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];            /* hardware address            */
  DWORD Index;                                         /* interface index             */
  UINT Type;                                           /* MIB_IF_TYPE_*               */
  UINT DhcpEnabled;                                    /* 0                           */
  PIP_ADDR_STRING CurrentIpAddress;                    /* reserved (NULL)             */
  IP_ADDR_STRING IpAddressList;                        /* its addresses               */
  IP_ADDR_STRING GatewayList;                          /* its gateways                */
  IP_ADDR_STRING DhcpServer;                           /* empty                       */
  BOOL HaveWins;                                       /* FALSE                       */
  IP_ADDR_STRING PrimaryWinsServer;                    /* empty                       */
  IP_ADDR_STRING SecondaryWinsServer;                  /* empty                       */
  int64_t LeaseObtained __attribute__((aligned(8)));   /* 0                           */
  int64_t LeaseExpires __attribute__((aligned(8)));    /* 0                           */
} IP_ADAPTER_INFO, *PIP_ADAPTER_INFO;

#ifdef __cplusplus
extern "C" {
#endif

/* The adapters into pAdapterInfo (*pOutBufLen bytes).  Answers
 * ERROR_SUCCESS; ERROR_BUFFER_OVERFLOW with the size needed in
 * *pOutBufLen; ERROR_INVALID_PARAMETER for a NULL size; ERROR_NO_DATA
 * when the machine has no adapter. */
PLAPI ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO pAdapterInfo, PULONG pOutBufLen);

#ifdef __cplusplus
}
#endif

#endif /* PL_IPHLPAPI_H */
