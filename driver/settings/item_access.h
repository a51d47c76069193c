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
/* ddm_GetItemThrough: ddm_GetItem's work over the core read `core` (a
 * callable of the ItemGetFn signature).  ddm_GetItem passes the seam; the
 * rendering library's binding passes its own read, so that a read of a
 * PDEV's item costs one indirect call. */
template <class Core>
inline UINT ddm_GetItemThrough(Core &&core, WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type,
                               INT32 *size, void *value) {
  if (!type || !size || !value) return 16;
  if (ddmid == kItemAlwaysOne || ddmid == kItemFixedFour) {
    const UINT_PTR v = ddmid == kItemAlwaysOne ? 1 : 4;
    *type = ddmid == kItemAlwaysOne ? 1 : 3;
    *size = ddmid == kItemAlwaysOne ? 4 : 2;
    __builtin_memcpy(value, &v, sizeof v);
    return 0;
  }
  WORD location = 0;
  BYTE bytes[sizeof(UINT_PTR)] = {};
  const UINT rc = core(ddmid, devmode, printerData, type, size, bytes, &location);
  if (rc != 0) return rc;
  /* A number is read in its own width (the core zero-extends it to that
   * width and no further). */
  UINT_PTR raw = 0;
  const bool number = *type != 6 && *type != 9;
  if (number && *size == 1) raw = bytes[0];
  else if (number && *size == 2) raw = UINT_PTR(bytes[0]) | UINT_PTR(bytes[1]) << 8;
  else if (number && *size == 4) {
    UINT32 v;
    __builtin_memcpy(&v, bytes, 4);
    raw = v;
  } else {
    __builtin_memcpy(&raw, bytes, sizeof raw);
  }
  if (!number) {
    const BYTE *base = location == 2   ? printerData
                       : location == 1 ? reinterpret_cast<const BYTE *>(devmode) + kItemExtensionOffset
                                       : reinterpret_cast<const BYTE *>(devmode);
    if (!base) return 16;
    raw = reinterpret_cast<UINT_PTR>(base + raw);
  }
  __builtin_memcpy(value, &raw, sizeof raw);
  return 0;
}

/* ddm_SetItem: writes item `ddmid`; value points to the number in the
 * type's width, for type 6 to a pointer to the text.  The core's codes. */
UINT ddm_SetItem(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size, const void *value);

}  // namespace pdrv

#endif /* PDRV_ITEM_ACCESS_H */
