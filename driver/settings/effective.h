/*
 * effective.h - settings as they take effect: an item that the model or
 * the current mode does not have is read as its zero form.
 *
 * Pure item logic over ddm_GetItem, so the rendering library's build of
 * the model carries it too.
 */
#ifndef PDRV_EFFECTIVE_H
#define PDRV_EFFECTIVE_H

#include "gdi/structs.h"
#include "wintypes.h"

namespace pdrv {

/* Answers of ddm_IsItemApplicable. */
inline constexpr int kApplies = 1;       /* use the stored value   */
inline constexpr int kNotApplies = 2;    /* use the zero form      */
inline constexpr int kApplyUnknown = 3;  /* a needed read failed   */

/* ddm_IsItemApplicable: whether an item applies under items 270, 271
 * and 293 of the blocks. */
int ddm_IsItemApplicable(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData);
/* ddm_GetEffectiveItem: reads like ddm_GetItem (value: pointer-sized,
 * texts as pointers), then applies the effective-value rules.  0, or 3
 * for a null output, a failed read, or an item that does not apply and
 * has no zero form. */
int ddm_GetEffectiveItem(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                         INT_PTR *value);
/* ddm_GetEffectiveInt: the effective value, pointer-sized (a number, or a
 * text as its pointer); -1 on failure.  `type` is not used. */
INT_PTR ddm_GetEffectiveInt(const DEVMODEW *devmode, const BYTE *printerData, WORD ddmid, WORD type);

}  // namespace pdrv

#endif /* PDRV_EFFECTIVE_H */
