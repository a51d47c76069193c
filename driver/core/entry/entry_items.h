/*
 * entry_items.h - item reads and writes of the user-interface library's
 * entry points on a SettingsBlock and PrinterDataBlock, in the few
 * shapes they need (a number, on/off, a bounded text, a write in the
 * item's own type).
 *
 * Every access goes through the settings model's item access; a failed
 * read counts as 0 (or the empty text), which is how every caller here
 * treats an unreadable item.
 */
#ifndef PDRV_ENTRY_ITEMS_H
#define PDRV_ENTRY_ITEMS_H

#include "config.h"
#include "defaults.h"
#include "item_access.h"
#include "value_helpers.h"

namespace pdrv::entry {

inline const DEVMODEW *Dm(const BYTE *settings) { return reinterpret_cast<const DEVMODEW *>(settings); }
inline DEVMODEW *Dm(BYTE *settings) { return reinterpret_cast<DEVMODEW *>(settings); }

/* The item's number, 0 when it cannot be read. */
inline UINT32 Num(WORD ddmid, const BYTE *settings, const BYTE *printerData) {
  UINT32 v = 0;
  return ddm_ReadItemNumber(ddmid, Dm(settings), printerData, &v) ? v : 0;
}
inline bool On(WORD ddmid, const BYTE *settings, const BYTE *printerData) {
  return Num(ddmid, settings, printerData) != 0;
}
/* The item's text inside the block and its length in units (bounded by
 * the item's room), or null when it is no text or cannot be read. */
inline const WCHAR *Text(WORD ddmid, const BYTE *settings, const BYTE *printerData, DWORD *units = nullptr) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 value = 0;
  if (ddm_GetItem(ddmid, Dm(settings), printerData, &type, &size, &value) != 0 || type != 6 || !value) return nullptr;
  const auto *t = reinterpret_cast<const WCHAR *>(uintptr_t(value));
  DWORD n = 0;
  const DWORD room = size > 0 ? DWORD(size) / 2 : 0;
  while (n < room && t[n]) ++n;
  if (units) *units = n;
  return t;
}
/* True when the text item is missing or empty. */
inline bool TextEmpty(WORD ddmid, const BYTE *settings, const BYTE *printerData) {
  DWORD n = 0;
  return !Text(ddmid, settings, printerData, &n) || n == 0;
}
/* Writes a number in the item's own type; true when written. */
inline bool SetNum(WORD ddmid, BYTE *settings, BYTE *printerData, INT32 value) {
  return cfg_SetItemValue(ddmid, Dm(settings), printerData, value) == 0;
}
/* Writes a text item; true when written. */
inline bool SetText(WORD ddmid, BYTE *settings, BYTE *printerData, const WCHAR *text) {
  return ddm_SetItemValue(ddmid, Dm(settings), printerData, -1, 6, text);
}

}  // namespace pdrv::entry

#endif /* PDRV_ENTRY_ITEMS_H */
