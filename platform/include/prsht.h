/*
 * prsht.h - property-sheet pages of comctl32: a page's description
 * (PROPSHEETPAGEW), its handle and its callback.
 *
 * comctl32 keeps the pages a sheet host shows (compstui.h): a page is a
 * copy of its description, made by CreatePropertySheetPageW and freed by
 * DestroyPropertySheetPage.  Drivers bind both by name.
 */
#ifndef PL_PRSHT_H
#define PL_PRSHT_H

#include <stddef.h>

#include "user32.h"
#include "wintypes.h"

typedef struct _PSP *HPROPSHEETPAGE;

struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK *LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW *ppsp);

typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;                    /* bytes of this description (96 on 64 bits)  */
  DWORD dwFlags;                   /* PSP_*                                      */
  HINSTANCE hInstance;             /* module of the template                     */
  union {
    LPCWSTR pszTemplate;           /* the dialog template (ordinal or name)      */
    const void *pResource;         /* or the template itself (PSP_DLGINDIRECT)   */
  };
  union {
    HICON hIcon;                   /* PSP_USEHICON                               */
    LPCWSTR pszIcon;               /* PSP_USEICONID                              */
  };
  LPCWSTR pszTitle;                /* PSP_USETITLE                               */
  DLGPROC pfnDlgProc;              /* the page's dialog procedure                */
  LPARAM lParam;                   /* handed to the page at WM_INITDIALOG        */
  LPFNPSPCALLBACKW pfnCallback;    /* PSP_USECALLBACK                            */
  UINT *pcRefParent;               /* PSP_USEREFPARENT                           */
  LPCWSTR pszHeaderTitle;          /* wizard headers                             */
  LPCWSTR pszHeaderSubTitle;
  HANDLE hActCtx;                  /* PSP_USEFUSIONCONTEXT                       */
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW *LPCPROPSHEETPAGEW;

/* dwFlags. */
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400

/* The page callback's messages. */
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

/* The smallest description CreatePropertySheetPageW takes: the first
 * version's, up to pcRefParent. */
#define PROPSHEETPAGEW_V1_SIZE (offsetof(PROPSHEETPAGEW, pcRefParent) + sizeof(UINT *))

/* Makes a page of the description `constPropSheetPagePointer` (dwSize
 * bytes of it, at least PROPSHEETPAGEW_V1_SIZE, at most the structure);
 * with PSP_USECALLBACK the callback gets PSPCB_ADDREF.  NULL with
 * ERROR_INVALID_PARAMETER for a null or wrongly sized description. */
PLAPI HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
/* Frees a page (PSPCB_RELEASE first); FALSE for an unknown handle. */
PLAPI BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPage);

#ifdef __cplusplus
#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(PROPSHEETPAGEW) == 96, "PROPSHEETPAGEW");
#else
static_assert(sizeof(PROPSHEETPAGEW) == 52, "PROPSHEETPAGEW");
#endif
#endif

#endif /* PL_PRSHT_H */
