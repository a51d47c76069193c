/*
 * caller.h - who opened a document sheet: an application, the printers
 * folder's "Printing Preferences" (found by the title of the window that
 * opened the sheet), or the printers folder's own settings.  The kind
 * decides where the sheet's extension settings are saved.
 */
#ifndef PDRV_ENTRY_CALLER_H
#define PDRV_ENTRY_CALLER_H

#include "wintypes.h"

namespace pdrv {

/* The caller kinds of ddi_GetPreferencesCaller. */
enum PreferencesCaller : int {
  kCallerNone = 0,         /* the check applied and matched nothing: the printers folder */
  kCallerApplication = 1,  /* an ordinary caller                                          */
  kCallerOwnTitle = 2,     /* the title holds resource string 751                         */
  kCallerBuiltInTitle = 3, /* the title holds one of the built-in titles                 */
  kCallerSystemTitle = 4,  /* the title holds the system's own "Printing Preferences"     */
};

/* ddi_GetPreferencesCaller: the kind of the caller whose window is
 * `window` (may be null), for the printer `printerName` and the sheet
 * kind word `sheetKind`. */
int ddi_GetPreferencesCaller(HWND window, const WCHAR *printerName, WORD sheetKind);

/* ddi_LoadPrintingPreferencesTitle: string 15380 of the system's
 * printui.dll (its MUI file of the user's interface language, when one is
 * set), loaded as a data file; at most `capacity` units with the
 * terminator.  1, or 0 when the file or the string cannot be had. */
int ddi_LoadPrintingPreferencesTitle(WCHAR *buffer, int capacity);

/* ddi_TitleContains: whether `title` holds `text`; twice when the
 * printer's name holds it too (so the name alone does not count). */
bool ddi_TitleContains(const WCHAR *title, const WCHAR *text, const WCHAR *printerName);

}  // namespace pdrv

#endif /* PDRV_ENTRY_CALLER_H */
