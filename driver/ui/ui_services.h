/*
 * ui_services.h - the window-free services of the settings pages that
 * the settings model and the driver core call: the pages' counted list
 * (UiList), the fax destination record, value conversions between the
 * stored and the shown form of an item, text conversions and the small
 * text helpers, and the dialog's session lookup with its unit flags.
 *
 * Everything allocated here comes from GlobalAlloc; the caller frees it
 * with GlobalFree unless a function says otherwise.
 */
#ifndef PDRV_UI_SERVICES_H
#define PDRV_UI_SERVICES_H

#include <stddef.h>

#include "compstui.h"
#include "ulist.h"
#include "wintypes.h"

namespace pdrv {

/* UiList is in ulist.h; the fax destination record (FaxDestinationSet)
 * in the driver core's fax.h. */

/* ---- Values ---- */

/* uik_ConvertItemValue: direction 1 shown -> stored, any other stored ->
 * shown.  Items 268, 269, 311, 324, 1856 in tenths (x 10 / truncating
 * / 10; 1856 to stored clamped by type 3 or 2); items 392-403 as
 * power-of-two codes.  The input is read as a signed 32-bit value for
 * 392-403 and 1856, as a signed 16-bit value for the others.  1 for these
 * items; 0 for others, whose value (read as its type's width) is copied.
 * 0 and nothing written for null pointers. */
int uik_ConvertItemValue(int direction, WORD ddmid, WORD type, const void *value, INT32 *converted);
/* uik_ItemValueToInches: 0.1 mm to 0.01 inch; items 268, 269 and 324
 * clamped to -19..19. */
LONG uik_ItemValueToInches(LONG tenthMm, WORD ddmid);

/* ---- Texts ---- */

/* uik_WideToAnsi / uik_AnsiToWide: a new text in the ANSI code page (or
 * from it) and its length without the terminator; 1, 0 on a null text
 * or output, a failed conversion or no memory. */
int uik_WideToAnsi(const WCHAR *text, char **out, INT32 *length);
int uik_AnsiToWide(const char *text, WCHAR **out, INT32 *length);
/* uik_StripParenthesis: mode 0 cuts the text before its last '('; mode 2
 * removes the part from the last '(' through the last ')' after it.
 * Other modes, or a text without the marks, stay unchanged. */
void uik_StripParenthesis(WCHAR *text, int mode);
/* uik_ExtractBetween: a new text of what lies after the first `start`
 * up to the last `end` after it ("()" gives the empty text); 1, 0 for a
 * text of one character or none, no start or end mark, or no memory. */
int uik_ExtractBetween(WCHAR **out, INT32 *length, const WCHAR *text, WCHAR start, WCHAR end);

/* ---- Dialog session ---- */

struct DriverContext;

/* The property sheet's session record (the sheet state): what the core
 * and the sheet entry points read and set; the sheet code makes it and
 * owns what it points to. */
struct UiDocument;
struct UiSession {
  WCHAR *printerName;      /* the printer's name                          */
  HANDLE printer;          /* the printer handle of the sheet              */
  DWORD monitorFlag;       /* 1: the document monitor is used              */
  DriverContext *context;  /* the printer's driver context                 */
  WCHAR *portName;         /* the printer's port                           */
  DWORD features[3];       /* the model's device feature words             */
  WORD shownUnits;         /* 0 metric, 1 inch                             */
  WORD sheetKind;          /* 0x21 document, 0x11 the user's defaults, 0x12 device */
  DWORD editable;          /* 1: the user may change the settings          */
  WCHAR *machineRoot;      /* the model's machine-wide registry root (margins) */
  PFNCOMPROPSHEET hostCallback; /* the sheet host's function             */
  HANDLE hostHandle;       /* the host's handle of the sheet               */
  HPROPSHEETPAGE *pages;   /* the pages added (GlobalAlloc)                */
  DWORD pageCount;         /* entries of pages                             */
  HWND owner;              /* the window that opened the sheet             */
  void *tabSet;            /* the pages' tab set                           */
  void *favorites;         /* the favorites record                         */
  DWORD savedFlag;         /* settings saved by a page                     */
  DWORD comAvailable;      /* the companion component is there             */
  WORD measureSystem;      /* the user's measurement system (0 metric)     */
  WCHAR helpFile[260];     /* the driver's help file                       */
  UiDocument *document;    /* the settings being edited                    */
  DWORD holdsResources;    /* 1: the sheet holds a resource-file reference */
};

/* The settings a sheet works on: the SettingsBlock and PrinterDataBlock
 * with the hand-over's TMB data. */
struct UiSettingsCopy {
  BYTE *settings;     /* SettingsBlock (5552 bytes)     */
  BYTE *printerData;  /* PrinterDataBlock (5432 bytes)  */
  DWORD extraSize;    /* bytes of extra                 */
  BYTE *extra;        /* the fax destination list, or null */
  DWORD tmbLength;    /* bytes of tmbData               */
  BYTE *tmbData;      /* the TMB data, or null          */
};

/* The record a page keeps in its dialog window's DWLP_USER: its first
 * field leads to the session, its second holds the working settings. */
struct UiDocument {
  UiSession *session;      /* the sheet's session                      */
  UiSettingsCopy working;  /* the working settings                     */
  UiSettingsCopy initial;  /* the settings as the sheet opened         */
};

/* A control's context in a dialog: its settings and session. */
struct DialogContext {
  UiSession *session;  /* the sheet's session       */
  BYTE *settings;      /* SettingsBlock             */
  BYTE *printerData;   /* PrinterDataBlock          */
  HWND window;         /* the dialog                */
};

/* uik_GetDialogSession: the session of the record in the dialog window's
 * DWLP_USER, or null when the window keeps none. */
UiSession *uik_GetDialogSession(HWND window);
/* uik_GetDialogPrinter: the printer handle of the window's sheet, or null. */
HANDLE uik_GetDialogPrinter(HWND window);
/* uik_GetDialogSettings: the working SettingsBlock and PrinterDataBlock
 * of the window's record; 1 when it holds both, else 0. */
int uik_GetDialogSettings(HWND window, BYTE **settings, BYTE **printerData);
/* uisess_HasCapability: nonzero when the session's model has device
 * feature `code` (util_TestFeatureBit); 0 for a null session. */
BOOL uisess_HasCapability(const UiSession *session, DWORD code);
/* uisess_GetUnitFlags: *inch 1 when lengths are shown in inches (the
 * session has capability 0xFFFF0022 and shows inches), *oneDecimal 1 with
 * capability 0xFFFF0023; 1, or 0 for a null session or output. */
int uisess_GetUnitFlags(const UiSession *session, DWORD *inch, DWORD *oneDecimal);
/* uictx_GetItem: item `ddmid` of the context's settings: *value the
 * number zero-extended, or for texts a pointer into the block; 1 ok, 0
 * when it cannot be read. */
int uictx_GetItem(const DialogContext *context, WORD ddmid, UINT64 *value);
/* uictx_GetSettings: the context's two blocks; 1 when both are there. */
int uictx_GetSettings(const DialogContext *context, BYTE **settings, BYTE **printerData);

}  // namespace pdrv

#endif /* PDRV_UI_SERVICES_H */
