/*
 * doc_sheet.h - the document settings sheet as the common sheet host
 * drives it: the sheet state made at INIT with the settings the pages
 * edit and the pages added through the host, the header, DESTROY, and
 * at SET_RESULT the confirmed settings saved by who opened the sheet
 * (sheet_save.h).
 */
#ifndef PDRV_ENTRY_DOC_SHEET_H
#define PDRV_ENTRY_DOC_SHEET_H

#include "compstui.h"
#include "winspool.h"

namespace pdrv {

/* ui_DocumentSheets: the body of DrvDocumentPropertySheets: without a
 * PROPSHEETUI_INFO the query without user interface of the header in
 * `lParam`; else the reason's work.  1 handled, 0 not, -1 failure. */
LONG ui_DocumentSheets(PPROPSHEETUI_INFO info, LPARAM lParam);
/* ui_DeviceSheets: the body of DrvDevicePropertySheets (the
 * DEVICEPROPERTYHEADER in lParamInit); at SET_RESULT the device settings
 * saved (ui_SaveDeviceSettings).  1 handled, -1 failure. */
LONG ui_DeviceSheets(PPROPSHEETUI_INFO info, LPARAM lParam);

/* ui_SaveDeviceSettings: the edited PrinterDataBlock of the sheet's
 * session saved (the user settings record, the printer values with the
 * editable flag as write request) and the capabilities published, unless
 * the stored block has a newer revision (item 8203): then nothing is
 * written.  True whenever a session is given. */
bool ui_SaveDeviceSettings(struct UiSession *session);
/* ds_PublishCapabilities: "DsDriver" printDuplexSupported and
 * printStaplingSupported (one byte each) of `printerData`; true when
 * both were written. */
BOOL ds_PublishCapabilities(HANDLE printer, const BYTE *printerData);

}  // namespace pdrv

#endif /* PDRV_ENTRY_DOC_SHEET_H */
