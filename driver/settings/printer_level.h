/*
 * printer_level.h - the printer-level settings: the PrinterDataBlock
 * loaded from the printer's stored value (upgraded, completed, or made
 * of defaults), the driver's files beside the driver, the user-mode
 * driver value, and the size protocol of GetUpgradedPrinterData.
 */
#ifndef PDRV_PRINTER_LEVEL_H
#define PDRV_PRINTER_LEVEL_H

#include "driver_context.h"

namespace pdrv {

/* The stored block's version at or below which the per-user settings
 * still live in the block. */
inline constexpr WORD kPrinterDataUserPartVersion = 16388;

/* pset_LoadPrinterData: fills `printerData` (5432 bytes) from the
 * printer's stored value, or with defaults; then the enforced Special1
 * values.  TRUE on success; FALSE for a null argument or when even the
 * defaults fail. */
BOOL pset_LoadPrinterData(HANDLE printer, BYTE *printerData, DriverContext *context);
/* pset_GetUpgradedPrinterData: the size protocol of the export: with a
 * buffer of at least 5432 bytes the loaded block (a context opened for the
 * printer); no buffer and *size 0: *size = 5432, 1; otherwise 0. */
BOOL pset_GetUpgradedPrinterData(HANDLE printer, BYTE *buffer, DWORD *size);
/* pset_GetDriverDirectory: a new text (GlobalFree): the driver path up to
 * and including the last "\" before its first ".DLL" (any case); null
 * when there is none. */
WCHAR *pset_GetDriverDirectory(HANDLE printer);
/* pset_GetCompanionFilePath: the driver directory followed by name-table
 * string n of the printer's description file; a new text (GlobalFree),
 * or null. */
WCHAR *pset_GetCompanionFilePath(HANDLE printer, WORD n);
/* pset_SetUserModeDriverValue: "SPLUserModePrinterDriver" (REG_SZ) =
 * name-table string 2 of the printer's description file, through a
 * second PRINTER_ALL_ACCESS handle.  TRUE when written. */
BOOL pset_SetUserModeDriverValue(HANDLE printer);
/* pset_InitializePrinterData: sets the user-mode driver value; with
 * `store` writes the block (its per-user part at initial values) as the
 * printer value PrinterData, the caller's block keeping its own part.
 * The last step's result; 0 when store is 0. */
BOOL pset_InitializePrinterData(HANDLE printer, BYTE *printerData, DriverContext *context, BOOL store);
/* pset_StubQuery: always 0. */
int pset_StubQuery(HANDLE printer);

}  // namespace pdrv

#endif /* PDRV_PRINTER_LEVEL_H */
