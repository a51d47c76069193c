/*
 * units.cpp - conversions between 0.1 mm and 0.01 inch and the split of
 * a hundredths value into its whole and fraction parts.
 */
#include "units.h"

namespace pdrv {

namespace {
/* |a| in 64 bits, so the products below cannot overflow. */
INT64 Magnitude(LONG a) { return a < 0 ? -INT64(a) : INT64(a); }
LONG WithSign(LONG a, INT64 m) { return LONG(a < 0 ? -m : m); }
}  // namespace

LONG util_TenthMmToHundredthInch(LONG a) { return WithSign(a, (Magnitude(a) * 1000 / 254 + 5) / 10); }

LONG util_HundredthInchToTenthMm(LONG a) { return WithSign(a, (Magnitude(a) * 254 / 10 + 5) / 10); }

void util_SplitHundredths(BOOL oneDigit, WORD value, WORD *whole, WORD *fraction) {
  if (whole) *whole = WORD(value / 100);
  if (fraction) *fraction = WORD(oneDigit ? (value % 100) / 10 : value % 100);
}

}  // namespace pdrv
