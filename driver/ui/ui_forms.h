/*
 * ui_forms.h - the first forms of the settings pages' services that the
 * driver's entry points call (the sheet's session and document, the
 * favorites record, the pages, the print-time prompt and the stamp
 * drawing).
 *
 * These are the least the entry points need until the settings pages
 * exist: the document holds its own copies of the settings, the
 * favorites record is empty and writes nothing back, the pages are one
 * blank page of the resource file's template, the print-time prompt ends
 * with Cancel and the stamp drawing fails (-1), so a job that needs
 * either fails visibly rather than printing without them.  The settings
 * pages replace them with the same contracts.  Everything allocated here
 * comes from GlobalAlloc.
 */
#ifndef PDRV_UI_FORMS_H
#define PDRV_UI_FORMS_H

#include "driver_context.h"
#include "gdi32.h"
#include "ui_services.h"

namespace pdrv {

/* Resources of the resource file the entry points name. */
inline constexpr WORD kPromptTemplateId = 3550;   /* the print-time prompt's dialog */
inline constexpr WORD kBlankPageTemplateId = 3601; /* the first form's page          */
inline constexpr WORD kSheetIconId = 64082;        /* the sheets' icon               */

/* The settings a sheet document is made from (copied, never kept). */
struct UiSettingsPair {
  const BYTE *settings;     /* SettingsBlock (5552)            */
  const BYTE *printerData;  /* PrinterDataBlock (5432)         */
  DWORD tmbLength;          /* bytes of tmbData                */
  const BYTE *tmbData;      /* the TMB data, or null           */
};

/* ---- sessions and documents ---- */

/* uidoc_Create: the sheet's document with its own working and initial
 * copies of `pair` (the second pair, when given, is the initial one).
 * Null for a missing session or blocks, a settings block whose private
 * part is not the current layout (item 257), or no memory. */
UiDocument *uidoc_Create(void *node, UiSession *session, const UiSettingsPair *pair, const UiSettingsPair *second);
/* uidoc_Destroy: frees the document and its copies (null is harmless). */
void uidoc_Destroy(UiDocument *document);

/* fav_CreateStore: attaches an empty favorites record; 0 without a
 * session or memory. */
BOOL fav_CreateStore(UiSession *session);
/* fav_CloseStore: frees the favorites record (the first form writes
 * nothing back). */
void fav_CloseStore(UiSession *session, BYTE *settings, BYTE *printerData, DWORD flag);

/* uisess_LoadPortName: copies the printer's port name (PRINTER_INFO_2)
 * into the session once; 0 on success, 1 on failure. */
int uisess_LoadPortName(UiSession *session);
/* uisess_LoadCapabilities: the model's device feature words; nonzero on
 * success. */
BOOL uisess_LoadCapabilities(UiSession *session, DriverContext *model);
/* uisess_InitMeasureSystem: LOCALE_IMEASURE of the user when the model
 * has capability bit 0x800000, else 0 (metric). */
void uisess_InitMeasureSystem(UiSession *session);
/* uisess_ClearSavedFlag: the settings-already-saved flag cleared. */
void uisess_ClearSavedFlag(UiSession *session);
/* uisess_CheckComComponent: whether the companion component is there. */
void uisess_CheckComComponent(UiSession *session, DriverContext *model);
/* uisess_LoadHelpFile: the driver's help file (DRIVER_INFO_3 pHelpFile). */
void uisess_LoadHelpFile(void *unused, UiSession *session);
/* The frees of a session's parts (each harmless when the part is absent). */
void uisess_FreeHelpTips(UiSession *session);
void uisess_FreeTipTexts(UiSession *session);
void uisess_FreePageTitles(UiSession *session);
void uisess_FreePortName(UiSession *session);
void uisess_FreeExtraBuffer(UiSession *session);
void prev_FreeBitmapChain(UiSession *session);
void uik_FreeStringPair(UiSession *session);

/* ui_GetResourceModule: the resource file's module (util_GetResourceModule). */
HMODULE ui_GetResourceModule();

/* ---- pages ---- */

/* One window-information entry of the page layout. */
struct UiTabEntry {
  WORD templateId;  /* the page's dialog template */
  WORD slot;        /* the page's slot            */
};

/* uipage_CountTabEntries: the entries of the sheet kind's layout (the
 * first form: one) in a new array, *count their number; null on failure. */
UiTabEntry *uipage_CountTabEntries(BYTE *settings, BYTE *printerData, int sheetKind, UiSession *session,
                                   DWORD *count, int zero, int modelClass);
/* uipage_FillTabEntries: fills them (the blank page's template); nonzero
 * on success. */
BOOL uipage_FillTabEntries(BYTE *settings, BYTE *printerData, int sheetKind, UiSession *session, DWORD *count,
                           int zero, int modelClass, UiTabEntry *entries);
/* uipage_BuildSheetPages: the page descriptions (96 bytes each: the
 * template and the page procedure; the caller sets flags, callback,
 * instance and lParam) in a new array, *pageCount their number. */
PROPSHEETPAGEW *uipage_BuildSheetPages(const UiTabEntry *entries, UiSession *session, DWORD count,
                                       DWORD *pageCount);
/* uipage_CreateTabSet: the sheet's tab set; null on failure.
 * uipage_FreeTabSet frees it (null is harmless). */
void *uipage_CreateTabSet(const UiTabEntry *entries, DWORD count);
void uipage_FreeTabSet(void *tabSet);

/* ---- the print-time prompt ---- */

/* The prompt's record, owned by the caller; the dialog keeps its address
 * in DWLP_USER. */
struct PromptRecord {
  HANDLE printer;          /* the job's printer                                */
  BYTE *settings;          /* the private SettingsBlock copy being edited      */
  BYTE *printerData;       /* the job's PrinterDataBlock                       */
  DriverContext *context;  /* the printer's driver context                     */
  DWORD modeFixed;         /* nonzero: mode 0 forced (class 2, item 381 not 1) */
  DWORD itemSet;           /* 1 when item 5163 is 0 (prompt item 5164), else 0 */
  DWORD busy;              /* an input message is up; 0 at the start           */
};

/* uiprompt_DlgProc: the procedure of dialog template 3550.  The first
 * form ends the dialog with IDCANCEL at WM_INITDIALOG. */
INT_PTR CALLBACK uiprompt_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* ---- the stamp drawing ---- */

/* uik_DrawStampText: draws one stamp text or annotation line into the
 * printer DC: `marks` the 44-byte answer of DRVESC_GET_PAGE_MARKS,
 * `resolution` in dpi, `position` the placement code (0 tiles), `font`
 * with sizes in points, `fill` 75 or 0, `work` the caller's work record
 * (may be null), `frameKind` 0 none / 1 rectangle / 2 circle, `area`
 * nonzero for the mark area, 0 for the paper's with the rendering
 * library placing each copy (DRVESC_UI_DRAW_POSITION before it).  1
 * when done; -1 without a DC or when a step fails (the first form: -1). */
int uik_DrawStampText(HDC dc, const BYTE *marks, WORD resolution, SHORT position, const LOGFONTW *font,
                      const WCHAR *text, COLORREF colour, WORD fill, void *work, WORD frameKind, SHORT area);

}  // namespace pdrv

#endif /* PDRV_UI_FORMS_H */
