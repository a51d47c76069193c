/*
 * winddiui.h - the document events a printer DC delivers to the
 * configuration module of its driver (DrvDocumentEvent), with the records
 * they carry.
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

#ifdef __cplusplus
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(DOCEVENT_CREATEDCPRE) == 32, "DOCEVENT_CREATEDCPRE");
static_assert(sizeof(DOCEVENT_ESCAPE) == 16, "DOCEVENT_ESCAPE");
#endif
static_assert(sizeof(DOCEVENT_FILTER) == 20, "DOCEVENT_FILTER");
#endif

#endif /* PL_WINDDIUI_H */
