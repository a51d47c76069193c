/*
 * compstui.h - the common property sheet host (compstui.dll): a caller's
 * function (PFNPROPSHEETUI) adds pages and groups through ComPropSheet and
 * describes the sheet; the host runs it as one property sheet.
 *
 * The function is called with these reasons, in order: INIT (it adds its
 * pages; an answer <= 0 shows nothing), GET_INFO_HEADER (it fills the
 * header: title, flags, icon), then the sheet runs, then SET_RESULT (the
 * value a page gave CPSFUNC_SET_RESULT, else CPSUI_OK or CPSUI_CANCEL as
 * the sheet ended), then DESTROY.  CommonPropertySheetUI answers
 * CPSUI_OK, CPSUI_CANCEL, CPSUI_RESTARTWINDOWS, CPSUI_REBOOTSYSTEM or a
 * negative ERR_CPSUI_ code, and stores the function's last Result in
 * *pResult.
 */
#ifndef PL_COMPSTUI_H
#define PL_COMPSTUI_H

#include "commctrl.h"

typedef LONG_PTR(CALLBACK *PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

typedef struct _PROPSHEETUI_INFO {
  WORD cbSize;                      /* sizeof(PROPSHEETUI_INFO)                */
  WORD Version;                     /* PROPSHEETUI_INFO_VERSION                */
  WORD Flags;                       /* PSUIINFO_UNICODE                        */
  WORD Reason;                      /* PROPSHEETUI_REASON_*                    */
  HANDLE hComPropSheet;             /* the group, for pfnComPropSheet          */
  PFNCOMPROPSHEET pfnComPropSheet;  /* the host's ComPropSheet                 */
  LPARAM lParamInit;                /* the caller's lParam                     */
  ULONG_PTR UserData;               /* the function's own, kept between calls  */
  ULONG_PTR Result;                 /* the function's result, kept             */
} PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;
#ifdef __cplusplus
static_assert(sizeof(PROPSHEETUI_INFO) == (sizeof(void *) == 8 ? 48 : 28), "PROPSHEETUI_INFO");
#endif
typedef LONG(CALLBACK *PFNPROPSHEETUI)(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam);

#define PROPSHEETUI_INFO_VERSION 0x0100
#define PSUIINFO_UNICODE 0x0001
#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4

typedef struct _PROPSHEETUI_INFO_HEADER {
  WORD cbSize;     /* sizeof(PROPSHEETUI_INFO_HEADER)                       */
  WORD Flags;      /* PSUIHDRF_*                                            */
  LPWSTR pTitle;   /* the sheet's title                                     */
  HWND hWndParent; /* the owner                                            */
  HINSTANCE hInst; /* where IconID and a resource title live               */
  union {
    HICON hIcon;      /* PSUIHDRF_USEHICON                                  */
    ULONG_PTR IconID; /* otherwise                                           */
  };
} PROPSHEETUI_INFO_HEADER, *PPROPSHEETUI_INFO_HEADER;
#ifdef __cplusplus
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == (sizeof(void *) == 8 ? 40 : 20), "PROPSHEETUI_INFO_HEADER");
#endif
#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

typedef struct _SETRESULT_INFO {
  WORD cbSize;        /* sizeof(SETRESULT_INFO)                              */
  WORD wReserved;
  HANDLE hSetResult;  /* the page or group whose result this is              */
  LRESULT Result;     /* the result                                          */
} SETRESULT_INFO, *PSETRESULT_INFO;
#ifdef __cplusplus
static_assert(sizeof(SETRESULT_INFO) == (sizeof(void *) == 8 ? 24 : 12), "SETRESULT_INFO");
#endif

/* ComPropSheet functions. */
#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PCOMPROPSHEETUIA 2
#define CPSFUNC_ADD_PCOMPROPSHEETUIW 3
#define CPSFUNC_ADD_PFNPROPSHEETUIA 4
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9
#define CPSFUNC_GET_HPSUIPAGES 10
#define CPSFUNC_IGNORE_CPSUI_PSN_APPLY 18
#define CPSFUNC_ADD_PROPSHEETPAGE CPSFUNC_ADD_PROPSHEETPAGEW
#define CPSFUNC_ADD_PFNPROPSHEETUI CPSFUNC_ADD_PFNPROPSHEETUIW

#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

#define ERR_CPSUI_GETLASTERROR (-1)
#define ERR_CPSUI_ALLOCMEM_FAILED (-2)
#define ERR_CPSUI_INVALID_PDATA (-3)
#define ERR_CPSUI_INVALID_LPARAM (-4)
#define ERR_CPSUI_NULL_HINST (-5)
#define ERR_CPSUI_NULL_CALLERNAME (-6)
#define ERR_CPSUI_NULL_OPTITEMNAME (-7)
#define ERR_CPSUI_NO_PROPSHEETPAGE (-8)
#define ERR_CPSUI_TOO_MANY_PROPSHEETPAGES (-9)
#define ERR_CPSUI_CREATEPROPPAGE_FAILED (-10)

/* Runs pfnPropSheetUI's sheet, owned by hWndOwner; see above. */
PLAPI LONG WINAPI CommonPropertySheetUIW(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                         LPDWORD pResult);
PLAPI LONG WINAPI CommonPropertySheetUIA(HWND hWndOwner, PFNPROPSHEETUI pfnPropSheetUI, LPARAM lParam,
                                         LPDWORD pResult);

#endif /* PL_COMPSTUI_H */
