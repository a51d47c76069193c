/*
 * devmode_compare.h - whether two DEVMODEs hold the same settings: every
 * item of their two locations compared through the item access, less the
 * header, size and bookkeeping items.
 */
#ifndef PDRV_DEVMODE_COMPARE_H
#define PDRV_DEVMODE_COMPARE_H

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* ddm_CompareDevmodes: 1 when `a` and `b` (SettingsBlocks) hold equal
 * values in every compared item (stamp items only when either stamp name
 * is set), 0 at the first difference or failed read.  Texts are compared
 * within their fields only. */
int ddm_CompareDevmodes(const DEVMODEW *a, const DEVMODEW *b, const BYTE *printerData);

}  // namespace pdrv

#endif /* PDRV_DEVMODE_COMPARE_H */
