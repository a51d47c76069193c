/*
 * item_access.h - the settings model's item access: ddm_GetItem and
 * ddm_SetItem.
 *
 * Every read and write of a settings item by the settings model goes
 * through these two calls.  In the user-interface library they call the
 * linked item core (item_value.h) directly; in the rendering library's
 * copy of the model (pdrv_settings_core) they call through a seam that
 * the library binds once to the data-access library's dma_GetValue and
 * dma_SetValue (ddm_BindItemAccess).  Both builds answer the two fixed
 * items outside the table themselves and turn the offset that the core
 * answers for texts and LOGFONTs into a pointer into the caller's block.
 */
#ifndef PDRV_ITEM_ACCESS_H
#define PDRV_ITEM_ACCESS_H

#include "wintypes.h"
#include "gdi/structs.h"

namespace pdrv {

/* The two fixed items answered without a block. */
inline constexpr WORD kItemAlwaysOne = 0x9029;  /* type 1, size 4, value 1 */
inline constexpr WORD kItemFixedFour = 0x9031;  /* type 3, size 2, value 4 */
/* Offset of the ExtensionBlock inside a SettingsBlock. */
inline constexpr DWORD kItemExtensionOffset = 1576;

/* The core operations behind the seam (dma_GetValue / dma_SetValue). */
using ItemGetFn = UINT (*)(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                           void *value, WORD *location);
using ItemSetFn = UINT (*)(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size,
                           const void *value);

/* ddm_BindItemAccess: binds the seam (seam build only; both null unbinds,
 * after which every access answers 16).  Ignored by the direct build. */
void ddm_BindItemAccess(ItemGetFn get, ItemSetFn set);

/* ddm_GetItem: reads item `ddmid` of the two blocks.  type, size and
 * value are required (16 when one is null); value holds a pointer-sized
 * number: the item's number zero-extended, or for types 6 and 9 a
 * pointer to the text or LOGFONTW inside the block.  Answers the core's
 * codes (0 success, 1 no range, 16 unknown item or missing block). */
UINT ddm_GetItem(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                 void *value);
/* ddm_SetItem: writes item `ddmid`; value points to the number in the
 * type's width, for type 6 to a pointer to the text.  The core's codes. */
UINT ddm_SetItem(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value);

}  // namespace pdrv

#endif /* PDRV_ITEM_ACCESS_H */
