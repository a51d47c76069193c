/*
 * papername.h - the shown name of a user-defined paper: a base text (the
 * resource file's name for such papers, or a built-in one) followed by
 * the paper's number.
 *
 * Registry-free, so the settings model and the data-access library of
 * either width format the same names.
 */
#ifndef PDRV_CORE_PAPERNAME_H
#define PDRV_CORE_PAPERNAME_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

inline constexpr int kPaperNameBaseMax = 31; /* units of the base text kept */

/* util_FormatCustomPaperName: `base` (null or empty: the built-in name),
 * at most 31 units of it, with any trailing decimal digits removed, then
 * `number` in decimal ("%s%d"), into `out` of `cchOut` units.  The base
 * is cut further so that base, number and terminator fit.  Answers the
 * length in units; 0 for a null `out` or a buffer too small for the
 * number and its terminator (the buffer then holds "" when it has room
 * for that). */
int util_FormatCustomPaperName(const WCHAR *base, int number, WCHAR *out, size_t cchOut);

}  // namespace pdrv

#endif /* PDRV_CORE_PAPERNAME_H */
