/*
 * units.h - length units of the driver: 0.1 mm as the settings store
 * them, 0.01 inch as inch displays show them.
 *
 * Conversions round half away from zero and keep the sign; all are
 * integer arithmetic.
 */
#ifndef PDRV_CORE_UNITS_H
#define PDRV_CORE_UNITS_H

#include "wintypes.h"

namespace pdrv {

/* util_TenthMmToHundredthInch: (|a| * 1000 / 254 + 5) / 10 with the sign
 * of a (2100 gives 827). */
LONG util_TenthMmToHundredthInch(LONG a);
/* util_HundredthInchToTenthMm: (|a| * 254 / 10 + 5) / 10 with the sign of a. */
LONG util_HundredthInchToTenthMm(LONG a);
/* util_SplitHundredths: whole = value / 100; fraction = value mod 100, or
 * with the one-digit flag (value mod 100) / 10.  Null outputs are
 * skipped. */
void util_SplitHundredths(BOOL oneDigit, WORD value, WORD *whole, WORD *fraction);

}  // namespace pdrv

#endif /* PDRV_CORE_UNITS_H */
