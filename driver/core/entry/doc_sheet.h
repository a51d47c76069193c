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

}  // namespace pdrv

#endif /* PDRV_ENTRY_DOC_SHEET_H */
