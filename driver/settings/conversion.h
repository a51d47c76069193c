/*
 * conversion.h - the DEVMODE conversion core behind DrvConvertDevMode:
 * a caller's DEVMODE converted to the driver's current one, or the
 * driver's default DEVMODE.  The DEVMODE handed out is always the
 * 1576-byte PrivateDevmode, never more.
 */
#ifndef PDRV_CONVERSION_H
#define PDRV_CONVERSION_H

#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

/* Modes (the CDM_ codes). */
inline constexpr int kConvertMode = 1;        /* CDM_CONVERT        */
inline constexpr int kConvertDefaultMode = 4; /* CDM_DRIVER_DEFAULT */
/* Results. */
inline constexpr int kConvertedOlder = 1;   /* converted from an older layout   */
inline constexpr int kConvertedCopied = 2;  /* already current, copied          */
inline constexpr int kConvertedDefaults = 3; /* rebuilt from the driver's defaults */
inline constexpr int kConvertTooSmall = -1; /* *size set to 1576, last error 122 */
inline constexpr int kConvertFailed = -2;   /* see devm_ConvertCore              */

/* devm_ConvertCore: mode 1 converts `in` into `out`, mode 4 writes the
 * printer's default DEVMODE into `out`; *size must be at least 1576 and
 * becomes 1576.  -2 for a null size (last error 87), a null context, any
 * other mode, a missing DEVMODE or a failure (mode 4: `out` still holds
 * the defaults).  `in` is read only within its dmSize + dmDriverExtra
 * bytes. */
int devm_ConvertCore(const WCHAR *printerName, DriverContext *context, const DEVMODEW *in, DEVMODEW *out,
                     INT32 *size, int mode);

}  // namespace pdrv

#endif /* PDRV_CONVERSION_H */
