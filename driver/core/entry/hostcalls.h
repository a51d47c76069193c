/*
 * hostcalls.h - the windowing calls of the user-interface library's
 * entry points, through one named table that tests override: the modal
 * dialog (user32's DialogBoxParamW), the property-sheet pages (comctl32's
 * CreatePropertySheetPageW and DestroyPropertySheetPage) and the common
 * property sheet host (compstui's CommonPropertySheetUIW).
 *
 * The real entries bind their function by name at the call: user32 as
 * the process has it, compstui.dll by full path from the system folder
 * (never a copy found by the search order), comctl32 as the process has
 * it (the sheet host loaded it: its pages must be that library's), else
 * by full path from the system folder.  A function that cannot be bound fails the call
 * (-1, NULL or ERR_CPSUI_GETLASTERROR with ERROR_PROC_NOT_FOUND), so a
 * sheet or prompt that cannot be shown fails visibly.
 */
#ifndef PDRV_ENTRY_HOSTCALLS_H
#define PDRV_ENTRY_HOSTCALLS_H

#include "compstui.h"
#include "user32.h"

namespace pdrv {

struct HostCalls {
  INT_PTR(WINAPI *dialogBox)(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM); /* DialogBoxParamW          */
  HPROPSHEETPAGE(WINAPI *createPage)(LPCPROPSHEETPAGEW);                 /* CreatePropertySheetPageW */
  BOOL(WINAPI *destroyPage)(HPROPSHEETPAGE);                             /* DestroyPropertySheetPage */
  LONG(WINAPI *runSheet)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);         /* CommonPropertySheetUIW   */
};

/* The table in use; ui_SetHostCalls installs another (null: the real
 * one) and answers the one it replaces. */
const HostCalls &ui_HostCalls();
const HostCalls *ui_SetHostCalls(const HostCalls *calls);

/* ui_RunCommonPropertySheet: the sheet host run with the four arguments;
 * -1 when it cannot be had. */
LONG ui_RunCommonPropertySheet(HWND owner, PFNPROPSHEETUI callback, LPARAM parameter, DWORD *result);

}  // namespace pdrv

#endif /* PDRV_ENTRY_HOSTCALLS_H */
