/*
 * value_helpers.cpp - item value sizes, numbers, texts and colours.
 */
#include "value_helpers.h"

#include <stdio.h>
#include <string.h>

#include "item_access.h"
#include "kernel/memory.h"
#include "pl/le.h"

namespace pdrv {

namespace {

/* COLORREF of each colour index. */
constexpr DWORD kColours[7] = {0x000033FF, 0x003399FF, 0x0000CCFF, 0x00658963,
                               0x00CC6633, 0x0093518D, 0x00000000};
/* Values a colour choice may hold, by index (8 has no colour). */
constexpr DWORD kColourValues[8] = {1, 2, 3, 4, 5, 6, 7, 8};

bool Is32(WORD type) { return type == 1 || type == 4 || type == 5 || type == 10; }

}  // namespace

INT32 ddm_GetValueSize(const void *value, WORD type, INT32 size) {
  if (Is32(type)) return 4;
  switch (type) {
    case 2:
    case 3:
      return 2;
    case 8:
      return 1;
    case 9:
      return 92;
    case 6: {
      if (size != -1) return size;
      const WCHAR *s = (const WCHAR *)value;
      if (!s) return 0;
      INT32 n = 0;
      while (s[n]) ++n;
      return (n + 1) * 2;
    }
    default:
      return 0;
  }
}

INT32 ddm_ValueToInt(WORD type, const void *value) {
  if (!value) return 0;
  if (Is32(type)) return (INT32)pl_get32(value);
  if (type == 2) return (SHORT)pl_get16(value);
  if (type == 3) return pl_get16(value);
  if (type == 8) return *(const BYTE *)value;
  return 0;
}

UINT32 ddm_ValueToUInt(WORD type, const void *value) { return (UINT32)ddm_ValueToInt(type, value); }

SHORT ddm_ValueToShort(WORD type, const void *value) {
  if (!value) return 0;
  if ((type >= 1 && type <= 5) || type == 10) return (SHORT)pl_get16(value);
  if (type == 8) return *(const BYTE *)value;
  return 0;
}

int ddm_IntToValue(WORD type, void *slot, INT_PTR value) {
  if (!slot) return 0;
  if (!Is32(type) && type != 2 && type != 3 && type != 8 && type != 6) return 0;
  memset(slot, 0, 4);
  if (Is32(type)) pl_put32(slot, (UINT32)value);
  else if (type == 2 || type == 3) pl_put16(slot, (WORD)value);
  else if (type == 8) *(BYTE *)slot = (BYTE)value;
  else memcpy(slot, &value, sizeof value);
  return 1;
}

WCHAR *ddm_FormatValue(WORD type, const void *value, WCHAR *text) {
  if (!value || !text) return nullptr;
  if (type == 6) {
    const WCHAR *s = (const WCHAR *)value;
    size_t i = 0;
    for (; s[i]; ++i) text[i] = s[i];
    text[i] = 0;
    return text;
  }
  if (!Is32(type) && type != 2 && type != 3 && type != 8) return nullptr;
  char narrow[16];
  snprintf(narrow, sizeof narrow, "%ld", (long)ddm_ValueToInt(type, value));
  size_t i = 0;
  for (; narrow[i]; ++i) text[i] = (WCHAR)narrow[i];
  text[i] = 0;
  return text;
}

int ddm_ValueToColorRef(DWORD value, DWORD *colour, int index) {
  if (!colour) return 0;
  if (index == -1) {
    for (int i = 0; i < 8; ++i)
      if (kColourValues[i] == value) {
        index = i;
        break;
      }
  }
  if (index < 0 || index > 6) return 0;
  *colour = kColours[index];
  return 1;
}

ConflictEntry *devm_NewConflictTable(void) {
  return (ConflictEntry *)GlobalAlloc(GPTR, sizeof(ConflictEntry) * kConflictTableRows);
}

void devm_FreeConflictTable(ConflictEntry *table) {
  if (table) GlobalFree(table);
}

bool ddm_ReadItemNumber(WORD ddmid, const DEVMODEW *settings, const BYTE *printerData, UINT32 *out) {
  WORD type = 0;
  INT32 size = 0;
  INT_PTR slot = 0;
  if (!out || ddm_GetItem(ddmid, settings, printerData, &type, &size, &slot) != 0 || type == 6 || type == 9)
    return false;
  *out = ddm_ValueToUInt(type, &slot);
  return true;
}

}  // namespace pdrv
