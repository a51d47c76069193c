/*
 * printerdata.h - the printer's values as the driver core reaches them.
 *
 * The core reads and writes a printer's values (the spooler's printer
 * data, kept under the printer's PrinterDriverData key) and asks for the
 * printer's name only through these calls.  They go to the table of
 * PrinterDataOps installed by the host; with none installed every call
 * answers ERROR_NOT_SUPPORTED.  The table has the shape of the spooler's
 * GetPrinterDataW, SetPrinterDataW, DeletePrinterDataW and of GetPrinterW
 * level 1, with their results (Win32 error codes, ERROR_MORE_DATA and
 * the needed size when a buffer is too small).
 */
#ifndef PDRV_CORE_PRINTERDATA_H
#define PDRV_CORE_PRINTERDATA_H

#include "wintypes.h"

namespace pdrv {

struct PrinterDataOps {
  /* value `name` into `data` (`size` bytes); *needed its size. */
  DWORD (*get)(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed);
  /* sets value `name`. */
  DWORD (*set)(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size);
  /* deletes value `name`. */
  DWORD (*remove)(HANDLE printer, const WCHAR *name);
  /* the printer's name (pName of level 1) into `buffer` of `units`. */
  BOOL (*name)(HANDLE printer, WCHAR *buffer, DWORD units);
};

/* Installs `ops` (null: none).  The table must outlive its use. */
void store_SetPrinterDataOps(const PrinterDataOps *ops);

DWORD store_GetPrinterData(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed);
DWORD store_SetPrinterData(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size);
DWORD store_DeletePrinterData(HANDLE printer, const WCHAR *name);
BOOL store_GetPrinterName(HANDLE printer, WCHAR *buffer, DWORD units);

}  // namespace pdrv

#endif /* PDRV_CORE_PRINTERDATA_H */
