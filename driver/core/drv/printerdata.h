/*
 * printerdata.h - the printer as the driver core reaches it: its values
 * (the spooler's printer data, kept under the printer's PrinterDriverData
 * key), its name, and its PRINTER_INFO and DRIVER_INFO structures.
 *
 * Value calls go to a table of PrinterDataOps.  By default that is the
 * spooler's own GetPrinterDataW, SetPrinterDataW and DeletePrinterDataW
 * (and GetPrinterW level 1 for the name); a host or a test may install
 * another table of the same shape and results (Win32 error codes,
 * ERROR_MORE_DATA and the needed size when a buffer is too small).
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

/* Installs `ops` (null: the spooler's table again).  The table must
 * outlive its use. */
void store_SetPrinterDataOps(const PrinterDataOps *ops);
/* The spooler's table, the default. */
const PrinterDataOps *store_SpoolerPrinterDataOps();

DWORD store_GetPrinterData(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed);
DWORD store_SetPrinterData(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size);
DWORD store_DeletePrinterData(HANDLE printer, const WCHAR *name);
BOOL store_GetPrinterName(HANDLE printer, WCHAR *buffer, DWORD units);

/* util_GetPrinterInfo: GetPrinterW of `level` into a new GlobalAlloc
 * block that the caller frees; null when the size query does not fail
 * with ERROR_INSUFFICIENT_BUFFER or the second call fails. */
BYTE *util_GetPrinterInfo(HANDLE printer, DWORD level);
/* util_GetPrinterDriverInfo: the same with GetPrinterDriverW (the
 * native environment). */
BYTE *util_GetPrinterDriverInfo(HANDLE printer, DWORD level);

}  // namespace pdrv

#endif /* PDRV_CORE_PRINTERDATA_H */
