/*
 * vlist_finish.cpp - user-defined papers and tray sizes in the paper
 * lists (vlist_finish.h).
 *
 * The slot's name is a raw field of the settings block that need not be
 * terminated: it is copied within its field's size before it is shown.
 */
#include "vlist_finish.h"

#include <string>

#include "helpers.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "rule_checks.h"
#include "value_helpers.h"

namespace pdrv {
namespace {

/* Items of the user-defined papers of the slots: width, length, name. */
constexpr WORD kSlotWidthItem = 5889, kSlotLengthItem = 5909, kSlotNameItem = 5929;
/* The user-size entry of a tray's paper list. */
constexpr UINT32 kTrayUserSizeValue = 275;

/* An entry's value as an unsigned number of `type`. */
UINT32 EntryValue(const ValueListEntry &e, WORD type) { return ddm_ValueToUInt(type, &e.value); }

/* The slot's name, bounded by its field. */
bool ReadSlotName(int slot, const DEVMODEW *settings, const BYTE *printerData, std::u16string *out) {
  WORD type = 0;
  INT32 size = 0;
  const WCHAR *text = nullptr;
  if (ddm_GetItem(WORD(kSlotNameItem + slot), settings, printerData, &type, &size, &text) != kItemOk) return false;
  out->clear();
  for (INT32 i = 0; text && i < size / 2 && text[i]; ++i) out->push_back(text[i]);
  return true;
}

/* Replaces the entry's text by `paper`'s text; false (the old text kept)
 * when it cannot be made. */
bool SetPaperText(HMODULE module, ValueListEntry *e, const DEVMODEW *settings, const BYTE *printerData,
                  const VlistPaper &paper, const VlistUnits *units) {
  WCHAR *text = vlist_FormatPaperText(module, settings, printerData, &paper, units);
  if (!text) return false;
  GlobalFree(e->text);
  e->text = text;
  return true;
}

}  // namespace

int vlist_SetSlotPaperTexts(HMODULE module, ValueList *list, const DEVMODEW *settings, const BYTE *printerData,
                            const VlistUnits *units) {
  if (!list || !units) return 0;
  int replaced = 0;
  for (INT32 k = 0; list->entries && k < list->count && replaced < kSlotTextsMax; ++k) {
    const UINT32 paper = EntryValue(list->entries[k], list->valueType);
    const int slot = rule_CustomPaperSlot(paper);
    if (slot < 0) continue;
    UINT32 w = 0, l = 0;
    std::u16string name;
    if (!ddm_ReadItemNumber(WORD(kSlotWidthItem + slot), settings, printerData, &w) ||
        !ddm_ReadItemNumber(WORD(kSlotLengthItem + slot), settings, printerData, &l) ||
        !ReadSlotName(slot, settings, printerData, &name))
      return 0;
    const VlistPaper slotPaper{WORD(paper), WORD(w), WORD(l), name.c_str()};
    SetPaperText(module, &list->entries[k], settings, printerData, slotPaper, units);
    ++replaced;
  }
  return 1;
}

int vlist_SetTrayCustomPaperText(HMODULE module, WORD valueType, ValueList *list, const DEVMODEW *settings,
                                 const BYTE *printerData, const VlistUnits *units) {
  if (!list || !units) return 0;
  ValueListEntry *entry = nullptr;
  for (INT32 k = 0; list->entries && k < list->count && !entry; ++k)
    if (EntryValue(list->entries[k], valueType) == kTrayUserSizeValue) entry = &list->entries[k];
  WORD widthItem = 0, lengthItem = 0;
  if (!entry || !util_FindTrayByItem(list->ddmid, &widthItem, &lengthItem)) return 1;
  UINT32 w = 0, l = 0;
  if (!ddm_ReadItemNumber(widthItem, settings, printerData, &w) ||
      !ddm_ReadItemNumber(lengthItem, settings, printerData, &l))
    return 0;
  const VlistPaper paper{WORD(kTrayUserSizeValue), WORD(w), WORD(l), nullptr};
  return SetPaperText(module, entry, settings, printerData, paper, units) ? 1 : 0;
}

}  // namespace pdrv
