/*
 * fields.cpp - item <-> record field moves, and the record tag helpers.
 */
#include "fields.h"

#include <string.h>

#include "pl/le.h"

namespace pdrv {
namespace {

/* Longest text field of any record table, in units with the zero. */
constexpr DWORD kMaxFieldUnits = 1024;

}  // namespace

BOOL rec_TagEquals(const BYTE *p, const WCHAR (&tag)[8]) {
  for (int i = 0; i < 8; ++i)
    if (pl_get16(p + 2 * i) != tag[i]) return FALSE;
  return TRUE;
}

void rec_PutTag(BYTE *p, const WCHAR (&tag)[8]) {
  for (int i = 0; i < 8; ++i) pl_put16(p + 2 * i, tag[i]);
}

DWORD rec_TextUnits(const BYTE *p, DWORD maxUnits) {
  DWORD n = 0;
  while (n < maxUnits && pl_get16(p + 2 * n) != 0) ++n;
  return n;
}

const BYTE *rec_ItemAddress(WORD location, ULONG_PTR offset, const DEVMODEW *devmode, const BYTE *printerData) {
  const BYTE *dm = reinterpret_cast<const BYTE *>(devmode);
  switch (location) {
    case kLocDevmode: return dm ? dm + offset : nullptr;
    case kLocExtension: return dm ? dm + kExtensionBlockOffset + offset : nullptr;
    case kLocPrinterData: return printerData ? printerData + offset : nullptr;
    default: return nullptr;
  }
}

UINT rec_ReadField(const RecordField &row, const DEVMODEW *devmode, const BYTE *printerData, BYTE *record) {
  WORD type = 0, location = 0;
  INT32 size = 0;
  BYTE value[8] = {};
  const UINT rc = dma_GetValue(row.ddmid, devmode, printerData, &type, &size, value, &location);
  if (rc != kItemOk) return rc;
  BYTE *field = record + row.offset;
  const bool rowIsText = row.type == kTypeText, rowIsFont = row.type == kTypeLogFont;
  if ((type == kTypeText) != rowIsText || (type == kTypeLogFont) != rowIsFont) return kItemFailed;
  if (rowIsText || rowIsFont) {
    ULONG_PTR offset = 0;
    memcpy(&offset, value, sizeof offset);
    const BYTE *src = rec_ItemAddress(location, offset, devmode, printerData);
    if (!src) return kItemFailed;
    if (rowIsFont) {
      if (row.size != sizeof(LOGFONTW)) return kItemFailed;
      memcpy(field, src, sizeof(LOGFONTW));
      return kItemOk;
    }
    DWORD cap = 0;
    if (ddm_FindItem(row.ddmid, nullptr, nullptr, nullptr, &cap, devmode, printerData, nullptr, nullptr, nullptr) !=
        kItemOk)
      return kItemFailed;
    const DWORD fieldUnits = row.size / 2;
    const DWORD room = cap / 2 < fieldUnits ? cap / 2 : fieldUnits;
    DWORD n = rec_TextUnits(src, room);
    if (n == fieldUnits && n > 0) --n; /* the field always keeps its zero */
    memset(field, 0, row.size);
    memcpy(field, src, 2 * n);
    return kItemOk;
  }
  if (row.size > sizeof value || INT32(row.size) > (size > 4 ? size : 4)) return kItemFailed;
  memcpy(field, value, row.size);
  return kItemOk;
}

UINT rec_WriteField(const RecordField &row, DEVMODEW *devmode, BYTE *printerData, const BYTE *record) {
  const BYTE *field = record + row.offset;
  if (row.type == kTypeText) {
    WCHAR text[kMaxFieldUnits + 1];
    const DWORD fieldUnits = row.size / 2 < kMaxFieldUnits ? row.size / 2 : kMaxFieldUnits;
    const DWORD n = rec_TextUnits(field, fieldUnits);
    for (DWORD i = 0; i < n; ++i) text[i] = pl_get16(field + 2 * i);
    text[n] = 0;
    const WCHAR *p = text;
    return dma_SetValue(row.ddmid, devmode, printerData, kTypeText, INT32(2 * n + 2), &p);
  }
  if (row.type == kTypeLogFont) {
    LOGFONTW font;
    memcpy(&font, field, sizeof font);
    const LOGFONTW *p = &font;
    return dma_SetValue(row.ddmid, devmode, printerData, kTypeLogFont, INT32(sizeof(void *)), &p);
  }
  BYTE value[8] = {};
  if (row.size > sizeof value) return kItemFailed;
  memcpy(value, field, row.size);
  return dma_SetValue(row.ddmid, devmode, printerData, row.type, INT32(row.size), value);
}

}  // namespace pdrv
