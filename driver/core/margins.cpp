/*
 * margins.cpp - margin order conversion by one table per orientation.
 */
#include "margins.h"

namespace pdrv {
namespace {

/* kStoredFrom[kind - 1][i]: the caller's index that stored value i takes. */
constexpr int kStoredFrom[2][4] = {{0, 1, 3, 2}, {2, 3, 0, 1}};

}  // namespace

short store_ConvertMargins(int direction, int orientation, INT32 *stored, INT32 *caller) {
  if (!stored || !caller || (orientation != 1 && orientation != 2)) return kMarginBadKind;
  if (direction != kMarginToStored && direction != kMarginToCaller) return kMarginBadKind;
  const int *map = kStoredFrom[orientation - 1];
  INT32 s[4], c[4];
  for (int i = 0; i < 4; ++i) { s[i] = stored[i]; c[i] = caller[i]; }
  for (int i = 0; i < 4; ++i) {
    if (direction == kMarginToStored) s[i] = c[map[i]];
    else c[map[i]] = s[i];
  }
  for (int i = 0; i < 4; ++i) {
    if (direction == kMarginToStored) stored[i] = s[i];
    else caller[i] = c[i];
  }
  return kMarginDone;
}

}  // namespace pdrv
