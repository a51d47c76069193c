/*
 * user/dialog.h - the dialog manager of user32: dialog templates
 * (DLGTEMPLATE and DLGTEMPLATEEX), the dialog class "#32770" with
 * DefDlgProc and its DWLP_ slots, modal and modeless dialogs, keyboard
 * navigation, and the small dialog helpers.
 *
 * Creation, in Windows' order: the dialog window (hidden; the client
 * area is the template's size in dialog units of the template's font),
 * WM_SETFONT to the dialog when the template names a font, the controls
 * in template order (each created, then given the dialog's font with
 * WM_SETFONT), WM_INITDIALOG (wParam: the first WS_TABSTOP control; a
 * TRUE answer gives it the focus), then WS_VISIBLE shows the window.
 * A template may name its own class (a copy of "#32770" another program
 * registered: programs find such a dialog by that class).  Controls come
 * by ordinal (0x80 Button .. 0x85 ComboBox) or by class name; an SS_ICON
 * or SS_BITMAP static's ordinal text names a resource of the dialog's
 * module.  Failures: NULL (CreateDialog*) or -1 (DialogBox*) with
 * Windows' error: ERROR_RESOURCE_NAME_NOT_FOUND (no template),
 * ERROR_INVALID_WINDOW_HANDLE (bad owner), ERROR_INVALID_DATA (a template
 * that does not hold what it claims), ERROR_CANNOT_FIND_WND_CLASS (a
 * control's class, unless DS_NOFAILCREATE).
 *
 * DefDlgProc calls the dialog procedure first (DWLP_MSGRESULT set to 0
 * before): TRUE makes DWLP_MSGRESULT the answer, FALSE runs the default
 * handling and its answer counts; WM_CTLCOLOR*, WM_VKEYTOITEM,
 * WM_CHARTOITEM, WM_COMPAREITEM, WM_QUERYDRAGICON and WM_INITDIALOG
 * answer the procedure's own value.
 *
 * A modal dialog (DialogBox*) disables its owner, runs its own message
 * loop (sent and posted messages of every thread and process are served
 * meanwhile; each message passes CallMsgFilter(MSGF_DIALOGBOX) and
 * IsDialogMessage first), shows itself at its first idle moment, and
 * ends when EndDialog was called, also from WM_INITDIALOG; dialogs nest.
 * A WM_QUIT ends the loop and is posted again.  Under a UI script
 * (pl/uiscript.h) the script answers the dialog from inside the loop.
 */
#ifndef PL_USER_DIALOG_H
#define PL_USER_DIALOG_H

#include "../wintypes.h"

typedef INT_PTR(CALLBACK *DLGPROC)(HWND, UINT, WPARAM, LPARAM);

/* ---- templates ----------------------------------------------------------------- */
#pragma pack(push, 2)
typedef struct {
  DWORD style;           /* WS_* and DS_*                                */
  DWORD dwExtendedStyle; /* WS_EX_*                                      */
  WORD cdit;             /* controls                                     */
  short x;               /* dialog units                                 */
  short y;
  short cx;
  short cy;
  /* then menu, class, title (sz_Or_Ord), and with DS_SETFONT the point
   * size and the face name; then the DLGITEMTEMPLATEs, DWORD-aligned */
} DLGTEMPLATE, *LPDLGTEMPLATEW, *LPDLGTEMPLATEA, *LPDLGTEMPLATE;
typedef const DLGTEMPLATE *LPCDLGTEMPLATEW, *LPCDLGTEMPLATEA, *LPCDLGTEMPLATE;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
  /* then class, title (sz_Or_Ord), and a WORD count of creation data */
} DLGITEMTEMPLATE, *PDLGITEMTEMPLATEW, *LPDLGITEMTEMPLATE;

/* The extended template: dlgVer 1 and signature 0xFFFF first. */
typedef struct {
  WORD dlgVer;           /* 1                                            */
  WORD signature;        /* 0xFFFF                                       */
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  WORD cDlgItems;
  short x;
  short y;
  short cx;
  short cy;
  /* then menu, class, title, and with DS_SETFONT: WORD pointsize, WORD
   * weight, BYTE italic, BYTE charset, typeface; then the items */
} DLGTEMPLATEEX;

typedef struct {
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  short x;
  short y;
  short cx;
  short cy;
  DWORD id;
  /* then class, title, WORD extraCount and the creation data */
} DLGITEMTEMPLATEEX;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE");
static_assert(sizeof(DLGITEMTEMPLATE) == 18, "DLGITEMTEMPLATE");
static_assert(sizeof(DLGTEMPLATEEX) == 26, "DLGTEMPLATEEX");
static_assert(sizeof(DLGITEMTEMPLATEEX) == 24, "DLGITEMTEMPLATEEX");
#endif

/* ---- dialog styles --------------------------------------------------------------- */
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

/* The dialog class and what its windows hold. */
#define WC_DIALOG (MAKEINTATOM(0x8002))
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (int)sizeof(DLGPROC))
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
#define DLGWINDOWEXTRA 30

/* ---- messages -------------------------------------------------------------------- */
#define WM_NEXTDLGCTL 0x0028
#define WM_ENTERIDLE 0x0121
#define WM_QUERYDRAGICON 0x0037
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define MSGF_SCROLLBAR 5
#define MSGF_NEXTWINDOW 6
#define MSGF_USER 4096

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

/* ---- creation -------------------------------------------------------------------- */
/* Modeless: the dialog window, or NULL with the error above. */
PLAPI HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam);
PLAPI HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam);
PLAPI HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);
PLAPI HWND WINAPI CreateDialogIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);
#define CreateDialogW(i, t, p, f) CreateDialogParamW(i, t, p, f, 0)
#define CreateDialogA(i, t, p, f) CreateDialogParamA(i, t, p, f, 0)
#define CreateDialogIndirectW(i, t, p, f) CreateDialogIndirectParamW(i, t, p, f, 0)
/* Modal: the EndDialog result, or -1 with the error above. */
PLAPI INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam);
PLAPI INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                     DLGPROC lpDialogFunc, LPARAM dwInitParam);
PLAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);
PLAPI INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA hDialogTemplate, HWND hWndParent,
                                             DLGPROC lpDialogFunc, LPARAM dwInitParam);
#define DialogBoxW(i, t, p, f) DialogBoxParamW(i, t, p, f, 0)
#define DialogBoxA(i, t, p, f) DialogBoxParamA(i, t, p, f, 0)
/* Ends a modal dialog with nResult (its loop ends before the next
 * message); FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is
 * not a dialog of this process. */
PLAPI BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
PLAPI LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);

/* ---- navigation ------------------------------------------------------------------ */
/* CallMsgFilter(MSGF_DIALOGBOX) first; then keyboard navigation of a
 * message for the dialog or its controls (Tab and Shift+Tab through
 * WS_TABSTOP controls, arrows within a WS_GROUP, Enter to the default
 * button, Esc to IDCANCEL, Alt+mnemonic); TRUE when the message was
 * the dialog's (it is then handled: dispatched unless navigation took
 * it). */
PLAPI BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
PLAPI BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg);
#define IsDialogMessage IsDialogMessageW
PLAPI HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
PLAPI HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);

/* ---- helpers ----------------------------------------------------------------------- */
PLAPI HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
PLAPI int WINAPI GetDlgCtrlID(HWND hWnd);
PLAPI LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
PLAPI BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
PLAPI BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
PLAPI UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
PLAPI UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
PLAPI BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
/* The number a control shows (leading and trailing blanks allowed);
 * *lpTranslated FALSE for no number or one out of range. */
PLAPI UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL *lpTranslated, BOOL bSigned);
PLAPI BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
PLAPI UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
/* Checks nIDCheckButton and unchecks the other buttons first..last. */
PLAPI BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
/* Dialog units of the dialog's font to pixels. */
PLAPI BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
/* The system font's base units: LOWORD width, HIWORD height. */
PLAPI LONG WINAPI GetDialogBaseUnits(void);

/* Activation contexts: accepted and ignored (there are no manifests). */
PLAPI HANDLE WINAPI CreateActCtxW(const void *pActCtx);
PLAPI BOOL WINAPI ActivateActCtx(HANDLE hActCtx, ULONG_PTR *lpCookie);
PLAPI BOOL WINAPI DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie);
PLAPI void WINAPI ReleaseActCtx(HANDLE hActCtx);

#endif /* PL_USER_DIALOG_H */
