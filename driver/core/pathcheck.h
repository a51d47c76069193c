/*
 * pathcheck.h - which file a path taken from the settings may name.
 *
 * The settings carry the names of the hand-over and one-time files
 * (items 374 and 375).  Settings come with documents, so a path in them
 * is outside input: it may only name a file inside the calling user's
 * temp folder.  Every reader and writer of those files asks this one
 * check first and opens the file with FILE_FLAG_OPEN_REPARSE_POINT, so a
 * link planted after the check is not followed either.
 */
#ifndef PDRV_CORE_PATHCHECK_H
#define PDRV_CORE_PATHCHECK_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* store_IsSafeSettingsPath: true when `path` (UTF-16, terminated within
 * its first `maxUnits` units) names a file strictly inside the user's
 * temp folder (GetTempPathW): an absolute drive path already in its full
 * form (GetFullPathNameW gives it back unchanged, case aside: no "." or
 * ".." parts, no "/" or doubled separators), no "\\" prefix (UNC, device
 * or pipe names), no device name as its last part, and no link
 * (FILE_ATTRIBUTE_REPARSE_POINT) among the parts below the temp folder
 * that exist.  False for null, empty or unterminated input. */
BOOL store_IsSafeSettingsPath(const WCHAR *path, size_t maxUnits);

/* store_PathHasLink: true when a part of the absolute `path` that ends
 * at or after unit `from` (a separator or the end) exists and is a link,
 * cannot be looked at, or is a file with more path below it.  Parts that
 * do not exist end the walk (nothing below them exists either).  True for
 * null or over-long input. */
BOOL store_PathHasLink(const WCHAR *path, DWORD from);

}  // namespace pdrv

#endif /* PDRV_CORE_PATHCHECK_H */
