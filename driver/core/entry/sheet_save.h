/*
 * sheet_save.h - what a confirmed document sheet saves: the edited
 * DEVMODE into the caller's, and the extension settings by who opened
 * the sheet (caller.h): an application's go to a transfer file in the
 * user's temp folder named in the DEVMODE, the printers folder's
 * "Printing Preferences" to the user's values, the folder's own settings
 * to the printer's values.
 */
#ifndef PDRV_ENTRY_SHEET_SAVE_H
#define PDRV_ENTRY_SHEET_SAVE_H

#include "driver_context.h"
#include "winspool.h"

namespace pdrv {

/* The edited settings of a sheet, as the save reads them. */
struct SheetEdit {
  BYTE *settings;      /* SettingsBlock (5552): its DEVMODE part is copied out */
  BYTE *printerData;   /* PrinterDataBlock (5432)                              */
  const BYTE *faxList; /* the fax destination list, or null                    */
  WORD faxListLength;  /* its bytes                                            */
  const BYTE *tmbData; /* the TMB data, or null                                */
  DWORD tmbLength;     /* its bytes                                            */
};

/* ui_MakeTransferFileName: a new unique file ("QVF" prefix) in the user's
 * temp folder into `out` (MAX_PATH units); false when none can be made. */
bool ui_MakeTransferFileName(WCHAR *out);

/* ui_SaveDocumentResult: the confirmed sheet's save for caller kind
 * `caller` into the header's output DEVMODE and the store; `owner` the
 * window that opened the sheet (the transfer file's owner).  An item 374
 * that the settings path check refuses counts as empty.  1 saved, -1
 * without an output DEVMODE, a name, the printer, or a failed save (the
 * file is registered for clean-up only once saved). */
LONG ui_SaveDocumentResult(DOCUMENTPROPERTYHEADER *header, DriverContext *context, int caller, HWND owner,
                           SheetEdit *edit);

}  // namespace pdrv

#endif /* PDRV_ENTRY_SHEET_SAVE_H */
