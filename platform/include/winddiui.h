/*
 * winddiui.h - the document events a printer DC delivers to the
 * configuration module of its driver (DrvDocumentEvent), with the records
 * they carry; the records of the driver's other user-interface entry
 * points (device sheets, printer events, the upgrade, DEVMODE
 * conversion, the colour profile query).
 */
#ifndef PL_WINDDIUI_H
#define PL_WINDDIUI_H

#include "wintypes.h"
#include "gdi/structs.h"

/* Events (iEsc of DrvDocumentEvent). */
#define DOCUMENTEVENT_FIRST 1
#define DOCUMENTEVENT_CREATEDCPRE 1  /* in: DOCEVENT_CREATEDCPRE; out: PDEVMODEW  */
#define DOCUMENTEVENT_CREATEDCPOST 2 /* in: the PDEVMODEW that CREATEDCPRE gave   */
#define DOCUMENTEVENT_RESETDCPRE 3   /* in: PDEVMODEW of ResetDC; out: PDEVMODEW  */
#define DOCUMENTEVENT_RESETDCPOST 4  /* in: the PDEVMODEW that RESETDCPRE gave    */
#define DOCUMENTEVENT_STARTDOC 5     /* in: the application's DOCINFOW pointer    */
#define DOCUMENTEVENT_STARTDOCPRE DOCUMENTEVENT_STARTDOC
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE DOCUMENTEVENT_ENDDOC
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11      /* in: DOCEVENT_ESCAPE; out: the escape's output */
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13 /* in: the job id (LONG)                  */
#define DOCUMENTEVENT_QUERYFILTER 14 /* out: DOCEVENT_FILTER                      */
#define DOCUMENTEVENT_LAST 15

/* Results. */
#define DOCUMENTEVENT_SUCCESS 1
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_FAILURE (-1)

typedef struct _DOCEVENT_CREATEDCPRE {
  PWSTR pszDriver;   /* the driver name of CreateDC ("WINSPOOL") */
  PWSTR pszDevice;   /* the printer's name                       */
  PDEVMODEW pdm;     /* the application's DEVMODE, or null       */
  BOOL bIC;          /* an information context (never here)      */
} DOCEVENT_CREATEDCPRE, *PDCEVENT_CREATEDCPRE;

typedef struct _DOCEVENT_ESCAPE {
  int iEscape;       /* the escape code                          */
  int cjInput;       /* bytes of the input                       */
  PVOID pvInData;    /* the input                                */
} DOCEVENT_ESCAPE, *PDOCEVENT_ESCAPE;

typedef struct _DOCEVENT_FILTER {
  UINT cbSize;              /* sizeof(DOCEVENT_FILTER) + room for entries */
  UINT cElementsAllocated;  /* entries the caller has room for            */
  UINT cElementsNeeded;     /* entries the driver has                     */
  UINT cElementsReturned;   /* entries filled                             */
  DWORD aDocEventCall[1];   /* the events the driver wants                */
} DOCEVENT_FILTER, *PDOCEVENT_FILTER;

typedef int(WINAPI *PFN_DrvDocumentEvent)(HANDLE hPrinter, HDC hdc, int iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut);


/* ---- the other entry points of a configuration module ---- */

/* DrvDevicePropertySheets' header (the host's lParamInit). */
typedef struct _DEVICEPROPERTYHEADER {
  WORD cbSize;           /* sizeof this header                  */
  WORD Flags;            /* DPS_NOPERMISSION                    */
  HANDLE hPrinter;       /* the printer                         */
  LPWSTR pszPrinterName; /* its name, or NULL                   */
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;
#define DPS_NOPERMISSION 0x0001 /* the user may not change the printer */

/* Document-sheet modes beyond DM_UPDATE, DM_COPY and DM_PROMPT (winspool.h). */
#define DM_ADVANCED 0x10     /* the advanced sheet                  */
#define DM_NOPERMISSION 0x20 /* shown read-only                     */
#define DM_USER_DEFAULT 0x40 /* the user's default settings         */

/* DrvUpgradePrinter level 1. */
typedef struct _DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;        /* the printer to upgrade                 */
  LPWSTR pOldDriverDirectory; /* where the old driver's files were      */
} DRIVER_UPGRADE_INFO_1, *PDRIVER_UPGRADE_INFO_1;

/* DrvPrinterEvent. */
#define PRINTER_EVENT_CONFIGURATION_CHANGE 0
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7

/* DrvConvertDevMode modes. */
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

/* DrvQueryColorProfile: the query and the answer's flags. */
#define QCP_DEVICEPROFILE 0x0000
#define QCP_SOURCEPROFILE 0x0001
#define QCP_PROFILEMEMORY 0x0001
#define QCP_PROFILEDISK 0x0002

#ifdef __cplusplus
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32, "DOCEVENT_CREATEDCPRE");
static_assert(sizeof(DOCEVENT_ESCAPE) == 16, "DOCEVENT_ESCAPE");
static_assert(sizeof(DEVICEPROPERTYHEADER) == 24, "DEVICEPROPERTYHEADER");
static_assert(sizeof(DRIVER_UPGRADE_INFO_1) == 16, "DRIVER_UPGRADE_INFO_1");
#endif
static_assert(sizeof(DOCEVENT_FILTER) == 20, "DOCEVENT_FILTER");
#endif

#endif /* PL_WINDDIUI_H */
