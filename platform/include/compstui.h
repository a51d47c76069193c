/*
 * compstui.h - the common property sheet host (compstui.dll): a driver's
 * sheet callback called by reason, the host's function that adds pages,
 * and the records handed between them.
 *
 * The host calls the callback with PROPSHEETUI_REASON_INIT (the caller's
 * lParam in lParamInit; the callback adds its pages with
 * CPSFUNC_ADD_HPROPSHEETPAGE), GET_INFO_HEADER (title, icon, flags),
 * shows the sheet, then SET_RESULT (SETRESULT_INFO: CPSUI_OK or
 * CPSUI_CANCEL) and DESTROY.
 */
#ifndef PL_COMPSTUI_H
#define PL_COMPSTUI_H

#include "prsht.h"
#include "wintypes.h"

typedef LONG_PTR(CALLBACK *PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;                      /* sizeof this record                        */
  WORD Version;                     /* PROPSHEETUI_INFO_VERSION                  */
  WORD Flags;                       /* PSUIINFO_*                                */
  WORD Reason;                      /* PROPSHEETUI_REASON_*                      */
  HANDLE hComPropSheet;             /* the host's handle of this sheet           */
  PFNCOMPROPSHEET pfnComPropSheet;  /* the host's function (CPSFUNC_*)           */
  LPARAM lParamInit;                /* the caller's lParam                       */
  ULONG_PTR UserData;               /* the callback's own (kept by the host)     */
  ULONG_PTR Result;                 /* the callback's result for the caller      */
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

typedef LONG(CALLBACK *PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;         /* sizeof this record         */
  WORD Flags;          /* PSUIHDRF_*                 */
  LPWSTR pTitle;       /* the sheet's title          */
  HWND hWndParent;     /* the owner                  */
  HINSTANCE hInst;     /* module of the icon         */
  union {
    HICON hIcon;
    ULONG_PTR IconID;  /* an icon id of hInst        */
  };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;

typedef struct _SETRESULT_INFO {
  WORD cbSize;         /* sizeof this record         */
  WORD wReserved;      /* 0                          */
  HANDLE hSetResult;   /* the page set it concerns   */
  LRESULT Result;      /* CPSUI_OK or CPSUI_CANCEL   */
} SETRESULT_INFO, *PSETRESULT_INFO;

#define PROPSHEETUI_INFO_VERSION 0x0100

/* Reasons. */
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4

/* Header flags. */
#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

/* The host's functions. */
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1

/* Results. */
#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3
#define ERR_CPSUI_GETLASTERROR (-1)
#define ERR_CPSUI_ALLOCMEM_FAILED (-2)

/* Runs a sheet: the callback by reason (see above); CPSUI_OK when the user
 * confirmed, CPSUI_CANCEL when the user cancelled or a reason failed,
 * ERR_CPSUI_GETLASTERROR when it could not be shown.  *pResult (when
 * given) receives the PROPSHEETUI_INFO's Result at the end. */
PLAPI LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                         LPDWORD pResult);

#ifdef __cplusplus
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(PROPSHEETUI_INFO) == 48, "PROPSHEETUI_INFO");
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40, "PROPSHEETUI_INFO_HEADER");
static_assert(sizeof(SETRESULT_INFO) == 24, "SETRESULT_INFO");
#else
static_assert(sizeof(PROPSHEETUI_INFO) == 28, "PROPSHEETUI_INFO");
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 20, "PROPSHEETUI_INFO_HEADER");
static_assert(sizeof(SETRESULT_INFO) == 12, "SETRESULT_INFO");
#endif
#endif

#endif /* PL_COMPSTUI_H */
