/*
 * vlist_finish.h - the last touches to the paper lists of the settings
 * pages: the user-defined papers of the slots shown by their own name and
 * size, and a tray's user-defined size on its entry.
 */
#ifndef PDRV_VLIST_FINISH_H
#define PDRV_VLIST_FINISH_H

#include "value_list.h"

namespace pdrv {

/* Most entries vlist_SetSlotPaperTexts replaces. */
inline constexpr int kSlotTextsMax = 20;

/* vlist_SetSlotPaperTexts: the text of each entry whose value (unsigned,
 * in the list's value type) is a user-defined paper of a slot becomes the
 * slot's name (items 5929 + slot, read within its field) with its size
 * (5889 + slot, 5909 + slot), at most kSlotTextsMax entries.  A text that
 * cannot be made keeps the old one.  1, or 0 for a missing list or units
 * or a failed read. */
int vlist_SetSlotPaperTexts(HMODULE module, ValueList *list, const DEVMODEW *settings, const BYTE *printerData,
                            const VlistUnits *units);

/* vlist_SetTrayCustomPaperText: the first entry of value 275 (read as an
 * unsigned number of `valueType`) of the paper list of a tray (its DDMID
 * the tray's paper size item, util_FindTrayByItem) gets the tray's user
 * size as its text (the separator and the size).  A list without such an
 * entry, or of an item that is no tray's, is left as it is: 1.  0 for a
 * missing list or units, a failed read or text. */
int vlist_SetTrayCustomPaperText(HMODULE module, WORD valueType, ValueList *list, const DEVMODEW *settings,
                                 const BYTE *printerData, const VlistUnits *units);

}  // namespace pdrv

#endif /* PDRV_VLIST_FINISH_H */
