/*
 * prsht.h - property sheets and wizards of comctl32.
 *
 * A sheet is a "#32770" dialog holding the tab control (id 12320), the
 * pages (child dialogs made when first shown, their WM_INITDIALOG lParam
 * the sheet's own copy of the PROPSHEETPAGE) and the buttons OK (IDOK),
 * Cancel (IDCANCEL), Apply (12321: hidden, not absent, under
 * PSH_NOAPPLYNOW; disabled until PSM_CHANGED) and Help (IDHELP, with
 * PSH_HASHELP); a wizard has Back 12323, Next 12324 and Finish 12325 in
 * place of the tab and OK/Apply.
 *
 * The notifications (WM_NOTIFY with a PSHNOTIFY; a page answers through
 * DWLP_MSGRESULT), in order:
 *   start       WM_INITDIALOG, PSN_SETACTIVE to the start page
 *   tab change  PSN_KILLACTIVE to the old page (nonzero keeps it),
 *               WM_INITDIALOG on a first visit, PSN_SETACTIVE
 *   OK, Apply   PSN_KILLACTIVE to the current page, then PSN_APPLY to
 *               every page made so far in order (lParam TRUE for OK);
 *               PSNRET_INVALID shows the refusing page and stops,
 *               PSNRET_INVALID_NOCHANGEPAGE stops on the current one
 *   Cancel      PSN_QUERYCANCEL (nonzero keeps the sheet), then
 *               PSN_RESET to every page made so far
 *   wizard      PSN_WIZBACK / PSN_WIZNEXT: 0 moves one page, -1 stays, a
 *               page's template id jumps to it; PSN_WIZFINISH: nonzero
 *               refuses
 * Pages never shown get neither PSN_APPLY nor PSN_RESET.
 * PropertySheet answers 1 once an Apply or Finish went through, 0
 * otherwise, -1 on failure (bad header, no pages, a page that cannot be
 * made); a modeless sheet (PSH_MODELESS) answers its window.
 */
#ifndef PL_PRSHT_H
#define PL_PRSHT_H

#include "user32.h"

struct _PSP;
typedef struct _PSP *HPROPSHEETPAGE;
struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK *LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW *ppsp);
typedef int(CALLBACK *PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;  /* sizeof(PROPSHEETPAGEW), or an older size            */
  DWORD dwFlags; /* PSP_*                                                */
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATE pResource; /* PSP_DLGINDIRECT                        */
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle; /* PSP_USETITLE: the tab's text                       */
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback; /* PSP_USECALLBACK                        */
  UINT *pcRefParent;            /* PSP_USEREFPARENT                       */
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  HANDLE hActCtx;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW *LPCPROPSHEETPAGEW;
typedef PROPSHEETPAGEW PROPSHEETPAGE;
#ifdef __cplusplus
static_assert(sizeof(PROPSHEETPAGEW) == (sizeof(void *) == 8 ? 96 : 52), "PROPSHEETPAGEW");
#endif
/* The older sizes a page's dwSize may announce. */
#define PROPSHEETPAGEW_V1_SIZE (sizeof(void *) == 8 ? 72 : 40)
#define PROPSHEETPAGEW_V2_SIZE (sizeof(void *) == 8 ? 88 : 48)

typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;  /* sizeof(PROPSHEETHEADERW), or an older size           */
  DWORD dwFlags; /* PSH_*                                                */
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage; /* PSH_USEPSTARTPAGE                            */
  };
  union {
    LPCPROPSHEETPAGEW ppsp; /* PSH_PROPSHEETPAGE                         */
    HPROPSHEETPAGE *phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback; /* PSH_USECALLBACK                    */
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW *LPCPROPSHEETHEADERW;
typedef PROPSHEETHEADERW PROPSHEETHEADER;
#ifdef __cplusplus
static_assert(sizeof(PROPSHEETHEADERW) == (sizeof(void *) == 8 ? 96 : 52), "PROPSHEETHEADERW");
#endif
#define PROPSHEETHEADERW_V1_SIZE (sizeof(void *) == 8 ? 72 : 40)

typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam; /* PSN_APPLY: TRUE for OK                               */
} PSHNOTIFY, *LPPSHNOTIFY;
#ifdef __cplusplus
static_assert(sizeof(PSHNOTIFY) == (sizeof(void *) == 8 ? 32 : 16), "PSHNOTIFY");
#endif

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
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_WIZARD97 0x01000000
#define PSH_NOCONTEXTHELP 0x02000000
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INSERTPAGE (WM_USER + 119)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETFINISHTEXTW (WM_USER + 121)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_GETRESULT (WM_USER + 135)
#define PSM_SETTITLE PSM_SETTITLEW
#define PSM_SETFINISHTEXT PSM_SETFINISHTEXTW
#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

/* The sheet's control ids. */
#define IDC_PS_TAB 12320
#define IDC_PS_APPLYNOW 12321
#define IDC_PS_BACK 12323
#define IDC_PS_NEXT 12324
#define IDC_PS_FINISH 12325

#define PropSheet_Changed(s, p) SendMessageW(s, PSM_CHANGED, (WPARAM)(p), 0)
#define PropSheet_UnChanged(s, p) SendMessageW(s, PSM_UNCHANGED, (WPARAM)(p), 0)
#define PropSheet_SetWizButtons(s, f) PostMessageW(s, PSM_SETWIZBUTTONS, 0, (LPARAM)(f))
#define PropSheet_SetCurSel(s, h, i) SendMessageW(s, PSM_SETCURSEL, (WPARAM)(i), (LPARAM)(h))
#define PropSheet_PressButton(s, b) PostMessageW(s, PSM_PRESSBUTTON, (WPARAM)(b), 0)
#define PropSheet_GetTabControl(s) ((HWND)SendMessageW(s, PSM_GETTABCONTROL, 0, 0))
#define PropSheet_GetCurrentPageHwnd(s) ((HWND)SendMessageW(s, PSM_GETCURRENTPAGEHWND, 0, 0))

/* A page from its description (copied, with the extra bytes past the
 * structure when dwSize is larger); NULL with ERROR_INVALID_PARAMETER for
 * a size below the first version's. */
PLAPI HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
PLAPI BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
PLAPI INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW

#endif /* PL_PRSHT_H */
