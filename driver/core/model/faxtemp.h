/*
 * faxtemp.h - the registry of temporary files made for direct-fax jobs
 * (the transfer files of sheets opened by applications) and their
 * clean-up.
 *
 * Two HKCU keys hold the records: <entry 30>DirectFax\TempFile and
 * <entry 33>TempFile (the model's two registry roots); new records go to
 * the second.  Each record is a REG_BINARY value "DFaxInfo_<n>" of 544
 * bytes (records.h: the file's path, the owner's top-level window and
 * that window's module instance).  A file is kept while its window lives
 * or for 7 days after.
 *
 * The paths come from settings that documents carry, so only a path the
 * settings path check accepts (inside the user's temp folder) is recorded,
 * and the purge deletes a file only at such a path: any other record
 * loses its value alone.
 */
#ifndef PDRV_CORE_FAXTEMP_H
#define PDRV_CORE_FAXTEMP_H

#include "driver_context.h"

namespace pdrv {

inline constexpr DWORD kFaxTempKeepSeconds = 604800; /* 7 days */

/* store_RegisterFaxTempFile: purges both keys, then records `path` for
 * the top-level window above `window` unless the same path (any case),
 * window and instance are recorded already; the record takes the
 * smallest free number.  1 recorded (or there already), 0 for a missing
 * root or a refused path, or a failed write. */
BOOL store_RegisterFaxTempFile(DriverContext *context, HWND window, const WCHAR *path);
/* store_PurgeFaxTempFiles: cleans both keys; `root0` and `root1` (the
 * two header texts) replace the context's when given, and both must be
 * given without a context. */
void store_PurgeFaxTempFiles(DriverContext *context, const WCHAR *root0, const WCHAR *root1);

}  // namespace pdrv

#endif /* PDRV_CORE_FAXTEMP_H */
