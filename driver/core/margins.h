/*
 * margins.h - the two orders of a paper's four margins.
 *
 * Margins are kept in a stored order and shown in the caller's order; the
 * two differ by the orientation kind (item 7: 1 portrait, 2 landscape).
 */
#ifndef PDRV_CORE_MARGINS_H
#define PDRV_CORE_MARGINS_H

#include "records.h"

namespace pdrv {

inline constexpr int kMarginToStored = 1; /* caller's order -> stored order */
inline constexpr int kMarginToCaller = 2; /* stored order -> caller's order */
inline constexpr short kMarginDone = 1;       /* converted                     */
inline constexpr short kMarginBadKind = -5;   /* orientation or direction bad  */

/* store_ConvertMargins: direction 1 fills `stored` from `caller`,
 * direction 2 `caller` from `stored` (four int32 each):
 *   kind 1: s0 = c0, s1 = c1, s2 = c3, s3 = c2
 *   kind 2: s0 = c2, s1 = c3, s2 = c0, s3 = c1
 * Answers 1; -5 for another kind or direction or a null pointer, with
 * nothing written. */
short store_ConvertMargins(int direction, int orientation, INT32 *stored, INT32 *caller);

}  // namespace pdrv

#endif /* PDRV_CORE_MARGINS_H */
