/*
 * favorite.h - reading a favorite with its stored settings brought to the
 * current layout: the read that the settings pages and the job code use
 * (the raw records are userstores.h's).
 */
#ifndef PDRV_CORE_FAVORITE_H
#define PDRV_CORE_FAVORITE_H

#include "driver_context.h"

namespace pdrv {

/* store_ReadFavorite: favorite `n` of the printer's calling user.  With
 * `settings` (a 5552-byte SettingsBlock): its stored DEVMODE upgraded for
 * the printer into `settings`; when the identification text (item 259)
 * of `current` differs from the favorite's, the favorite must be a
 * preset (Flag readable and 0), and the model's presets are written again
 * for `current`'s identification text with a new index of `capacity`
 * numbers (UserIndex replaced).  Then Name and Comment (at most `units`
 * units each, terminated) and Flag where asked.  `printerData` is the
 * caller's PrinterDataBlock (not read).  1, or 0 for a missing argument
 * (printer, context, `current` when settings are asked, a text out
 * without room) or any failed step. */
BOOL store_ReadFavorite(HANDLE printer, DriverContext *context, const BYTE *current, const BYTE *printerData, int n,
                        BYTE *settings, WCHAR *name, WCHAR *comment, DWORD units, DWORD *flag, DWORD capacity);

}  // namespace pdrv

#endif /* PDRV_CORE_FAVORITE_H */
