/*
 * winsplp.h - the interface between the spooler and the monitors it hosts:
 * port monitors and language monitors, both loaded by name and started
 * through InitializePrintMonitor2, which answers their MONITOR2 table.
 *
 * A language monitor is a MONITOR2 with OpenPortEx and no OpenPort; the
 * spooler opens a path through it with OpenPortEx(its handle, the port
 * monitor's instance handle, port, printer, &h, the port monitor's table).
 * MONITORREG gives a monitor its own registry key (the one named in
 * MONITORINIT) without registry rights of its own.
 */
#ifndef PL_WINSPLP_H
#define PL_WINSPLP_H

#include "wintypes.h"
#include "winerror.h"
#include "kernel/sectypes.h"
#include "winspool.h"

#ifndef PL_COMMTIMEOUTS_DEFINED
#define PL_COMMTIMEOUTS_DEFINED
/* Time-outs of a port (milliseconds). */
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;         /* between two bytes read          */
  DWORD ReadTotalTimeoutMultiplier;  /* per byte read                   */
  DWORD ReadTotalTimeoutConstant;    /* per read call                   */
  DWORD WriteTotalTimeoutMultiplier; /* per byte written                */
  DWORD WriteTotalTimeoutConstant;   /* per write call                  */
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;
#endif

typedef HANDLE HKEYMONITOR; /* a monitor's registry key (MONITORREG) */

/* Registry calls over a monitor's own key. */
typedef struct _MONITORREG {
  DWORD cbSize; /* sizeof(MONITORREG) */
  LONG(WINAPI *fpCreateKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD dwOptions, REGSAM samDesired,
                            PSECURITY_ATTRIBUTES pSecurityAttributes, PHANDLE phckResult, PDWORD pdwDisposition,
                            HANDLE hSpooler);
  LONG(WINAPI *fpOpenKey)(HANDLE hcKey, LPCWSTR pszSubKey, REGSAM samDesired, PHANDLE phkResult, HANDLE hSpooler);
  LONG(WINAPI *fpCloseKey)(HANDLE hcKey, HANDLE hSpooler);
  LONG(WINAPI *fpDeleteKey)(HANDLE hcKey, LPCWSTR pszSubKey, HANDLE hSpooler);
  LONG(WINAPI *fpEnumKey)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszName, PDWORD pcchName, PFILETIME pftLastWriteTime,
                          HANDLE hSpooler);
  LONG(WINAPI *fpQueryInfoKey)(HANDLE hcKey, PDWORD pcSubKeys, PDWORD pcbKey, PDWORD pcValues, PDWORD pcbValue,
                               PDWORD pcbData, PDWORD pcbSecurityDescriptor, PFILETIME pftLastWriteTime,
                               HANDLE hSpooler);
  LONG(WINAPI *fpSetValue)(HANDLE hcKey, LPCWSTR pszValue, DWORD dwType, const BYTE *pData, DWORD cbData,
                           HANDLE hSpooler);
  LONG(WINAPI *fpDeleteValue)(HANDLE hcKey, LPCWSTR pszValue, HANDLE hSpooler);
  LONG(WINAPI *fpEnumValue)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszValue, PDWORD pcbValue, PDWORD pType,
                            PBYTE pData, PDWORD pcbData, HANDLE hSpooler);
  LONG(WINAPI *fpQueryValue)(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData, PDWORD pcbData,
                             HANDLE hSpooler);
} MONITORREG, *PMONITORREG;

/* What a monitor is started with. */
typedef struct _MONITORINIT {
  DWORD cbSize;                /* sizeof(MONITORINIT)                  */
  HANDLE hSpooler;             /* the spooler's handle for MONITORREG  */
  HKEYMONITOR hckRegistryRoot; /* the monitor's own key                */
  PMONITORREG pMonitorReg;     /* the registry calls                   */
  BOOL bLocal;                 /* TRUE: the local spooler              */
  LPCWSTR pszServerName;       /* NULL for the local spooler           */
} MONITORINIT, *PMONITORINIT;

/* A monitor's entry points. */
typedef struct _MONITOR2 {
  DWORD cbSize; /* sizeof(MONITOR2) */
  BOOL(WINAPI *pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                             LPDWORD pcbNeeded, LPDWORD pcReturned);
  BOOL(WINAPI *pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  BOOL(WINAPI *pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                              PHANDLE pHandle, struct _MONITOR2 *pMonitor2);
  BOOL(WINAPI *pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL(WINAPI *pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL(WINAPI *pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL(WINAPI *pfnEndDocPort)(HANDLE hPort);
  BOOL(WINAPI *pfnClosePort)(HANDLE hPort);
  BOOL(WINAPI *pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL(WINAPI *pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL(WINAPI *pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL(WINAPI *pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL(WINAPI *pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                          DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                          LPDWORD lpcbReturned);
  BOOL(WINAPI *pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
  BOOL(WINAPI *pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD(WINAPI *pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                                PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL(WINAPI *pfnXcvClosePort)(HANDLE hXcv);
  VOID(WINAPI *pfnShutdown)(HANDLE hMonitor);
  DWORD(WINAPI *pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction, PVOID pReqData,
                                             PVOID *ppResData);
} MONITOR2, *PMONITOR2, *LPMONITOR2;

/* The one export every monitor has. */
typedef LPMONITOR2(WINAPI *PFN_InitializePrintMonitor2)(PMONITORINIT pMonitorInit, PHANDLE phMonitor);

#ifdef __cplusplus
extern "C++" {
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(MONITOR2) == 160 && sizeof(MONITORINIT) == 48 && sizeof(MONITORREG) == 88, "monitor tables");
#else
static_assert(sizeof(MONITOR2) == 80 && sizeof(MONITORINIT) == 24 && sizeof(MONITORREG) == 44, "monitor tables");
#endif
}
#endif

/* The Standard TCP/IP monitor's XcvData "DeletePort" input. */
#define MAX_PORTNAME_LEN 64
typedef struct _DELETE_PORT_DATA_1 {
  WCHAR psztPortName[MAX_PORTNAME_LEN]; /* the port, NUL-terminated */
  BYTE Reserved[98];                    /* unused                   */
  DWORD dwVersion;                      /* 1                        */
  DWORD dwReserved;                     /* 0                        */
} DELETE_PORT_DATA_1, *PDELETE_PORT_DATA_1;
#ifdef __cplusplus
static_assert(sizeof(DELETE_PORT_DATA_1) == 236, "DELETE_PORT_DATA_1");
#endif

#endif /* PL_WINSPLP_H */
