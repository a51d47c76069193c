/*
 * dma_lists.cpp - the user settings record, the fax list count and the
 * caller-held entry lists (stamps, five-text records, paper margins, fax
 * destinations).
 *
 * Lists are checked before anything is touched: an entry size below the
 * kind's record size, or a missing state or entry array, is refused.  An
 * entry filled from the settings is built in a work copy and stored,
 * with its state byte, only when every step succeeded.
 */
#include <stdint.h>
#include <string.h>

#include "b64.h"
#include "dma_internal.h"
#include "fields.h"
#include "kernel32.h"
#include "margins.h"
#include "pl/le.h"
#include "usersetting.h"

namespace pdrv {
namespace {

/* Field tables of the kinds. */
constexpr RecordField kStampRows[] = {
    {297, kTypeText, 0, 66},     {299, kTypeText, 66, 130},  {301, kTypeUInt32, 196, 4},
    {300, kTypeByte, 200, 1},    {1287, kTypeFlag, 204, 4},  {302, kTypeByte, 208, 1},
    {303, kTypeUInt16, 210, 2},  {1288, kTypeFlag, 212, 4},  {304, kTypeLogFont, 216, 92},
};
// Each row gives item, type, offset in the entry and size in bytes. A text's size includes its
// zero, so 82 bytes hold at most 40 units of text. The first row doubles as the name field, so its
// position matters to kKinds.
constexpr RecordField kText5Rows[] = {
    {1819, kTypeText, 0, 82},   {1820, kTypeText, 82, 82},  {1821, kTypeText, 164, 418},
    {1822, kTypeText, 582, 62}, {1823, kTypeText, 644, 62},
};
/* Kind 4: the name (paper id) and the 16-byte margin block in the
 * caller's order. */
constexpr RecordField kMarginNameRow = {1824, kTypeUInt16, 0, 2};
// These offsets count from a separate 16-byte block, not from the entry. The entry keeps its
// margins at kMarginValuesOffset in stored form, and store_ConvertMargins stands between the two.
constexpr RecordField kMarginRows[] = {
    {1827, kTypeInt32, 0, 4}, {1828, kTypeInt32, 4, 4}, {1826, kTypeInt32, 8, 4}, {1825, kTypeInt32, 12, 4},
};
// The longest entry: its last field ends at 700 + 42 = 742, against 706 for the five-text rows and
// 308 for the stamps. It sizes the work copy in DMA_ApplyData.
constexpr RecordField kFaxRows[] = {
    {1794, kTypeUInt16, 0, 2},    {1795, kTypeText, 2, 258},    {1796, kTypeUInt16, 260, 2},
    {1797, kTypeText, 262, 82},   {1798, kTypeText, 344, 166},  {1810, kTypeUInt16, 510, 2},
    {1811, kTypeUInt16, 512, 2},  {1812, kTypeUInt16, 514, 2},  {1813, kTypeText, 516, 18},
    {1814, kTypeUInt16, 534, 2},  {1815, kTypeUInt16, 536, 2},  {1816, kTypeText, 538, 120},
    {1817, kTypeText, 658, 42},   {1818, kTypeText, 700, 42},
};

// The row counts are written by hand and must follow the tables above. The last kind has no list,
// so a function must refuse it before calling CheckedList.
constexpr DmaKind kKinds[] = {
    {DMA_KIND_STAMP, kStampRecordSize, kStampRows, 9, &kStampRows[0], &DmaContext::stampList, DMA_E_NO_ENTRY},
    {DMA_KIND_TEXT5, kTextRecord5Size, kText5Rows, 5, &kText5Rows[0], &DmaContext::textList, DMA_E_NO_ENTRY},
    {DMA_KIND_MARGIN, kMarginEntrySize, kMarginRows, 4, &kMarginNameRow, &DmaContext::marginList, DMA_E_NO_MARGIN},
    {DMA_KIND_FAX, kFaxDestinationSize, kFaxRows, 14, nullptr, &DmaContext::faxList, DMA_E_FAX_INDEX},
    {DMA_KIND_FAXHEADER, kFaxListHeaderSize, nullptr, 0, nullptr, nullptr, DMA_E_FAILED},
};

/* Largest entry of a kind with a list (the work copy's room). */
constexpr DWORD kMaxEntry = kFaxDestinationSize;
/* Room of an entry name as ANSI text with its zero. */
constexpr int kNameRoom = 256;

constexpr WORD kItemOrientation = 7;  /* dmOrientation            */
constexpr WORD kItemFaxCount = 380;   /* destinations of the job  */
constexpr WORD kItemAccountMode = 5163; /* 1: account mode         */

/* A checked list: count (low 16 bits), entries and states. */
struct List {
  DWORD count;
  DWORD entrySize;
  BYTE *states;
  BYTE *entries;
  // Steps by the caller's entry size, which may exceed the kind's record: with 320-byte entries,
  // entry 2 starts at 640.
  BYTE *Entry(DWORD i) const { return entries + size_t(i) * entrySize; }
};

/* The context's list of `kind`, checked: 1, or -10. */
int CheckedList(DmaContext *ctx, const DmaKind &kind, List *out) {
  // Dereferences the member pointer, so the kind must have a list; callers let only kinds 2 to 5
  // through.
  const DmaEntryList &l = ctx->*kind.list;
  if (l.entrySize < kind.size || !l.states || !l.entries) return DMA_E_FAILED;
  *out = List{l.count & 0xFFFF, l.entrySize, l.states, l.entries};
  return DMA_OK;
}

/* An entry's name as ANSI text into name (room kNameRoom): its length,
 * or -1 when it has none or the conversion fails. */
int EntryName(const BYTE *entry, const DmaKind &kind, char *name) {
  const RecordField *row = kind.nameRow;
  if (!row) return -1;
  if (row->type == kTypeUInt16) {
    // A margin entry is named by its paper id in plain decimal, so id 9 matches the key "9" but
    // not "09".
    const int n = wsprintfA(name, "%u", unsigned(pl_get16(entry + row->offset)));
    return n > 0 ? n : -1;
  }
  if (row->type != kTypeText) return -1;
  WCHAR text[kMaxItemUnits];
  const DWORD units = dma_LoadText(entry + row->offset, row->size / 2, text);
  const int n = dma_WideToAnsi(text, int(units), name, kNameRoom - 1);
  if (n < 0) return -1;
  name[n] = 0;
  return n;
}

/* Index of the first entry named `key` whose state & mask is nonzero,
 * or -1. */
long FindByName(const List &list, const DmaKind &kind, const char *key, BYTE mask) {
  char name[kNameRoom];
  for (DWORD i = 0; i < list.count; ++i) {
    // An entry whose name cannot be converted ends the search, and the entries after it are not
    // looked at.
    if (EntryName(list.Entry(i), kind, name) < 0) return -1;
    // The mask decides which states count: 0xFF accepts any nonzero state, 0xFD ignores bit 1, so
    // a state of exactly 2 is passed over.
    if (strcmp(name, key) == 0 && (list.states[i] & mask)) return long(i);
  }
  return -1;
}

/* A kind-4 key: 1-5 characters starting with a digit whose leading
 * digits give 1..65535: the paper id, or -1. */
long MarginKey(const char *key) {
  // Looking at six bytes is enough to tell a key of five characters from a longer one.
  const DWORD n = dma_NarrowLength(key, 6);
  if (n < 1 || n > 5 || key[0] < '0' || key[0] > '9') return -1;
  long v = 0;
  // Stops at the first character that is no digit: "12ab" gives 12, while "0" and "65536" fall
  // outside the range and give -1.
  for (DWORD i = 0; i < n && key[i] >= '0' && key[i] <= '9'; ++i) v = v * 10 + (key[i] - '0');
  return v >= 1 && v <= 65535 ? v : -1;
}

/* Reads item 7: the orientation kind, or -1. */
int Orientation(DmaContext *ctx) {
  DWORD v = 0;
  // The value arrives zero-extended; the cast restores the sign of a 16-bit item, so 65535 becomes
  // -1.
  return dma_ReadNumber(ctx, kItemOrientation, &v) == kItemOk ? int(int16_t(v)) : -1;
}

}  // namespace

const DmaKind *dma_FindKind(int kind) {
  for (const DmaKind &k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

}  // namespace pdrv

using namespace pdrv;

PLAPI int WINAPI DMA_GetUserSettingInfo(DmaContext *ctx, DmaUserSettingInfo *out, DWORD *size) {
  if (!ctx || !size) return DMA_E_FAILED;
  if (!out) {
    if (*size != 0) return DMA_E_FAILED;
    *size = kUsiSize;
    return DMA_E_MORE_DATA;
  }
  if (*size < kUsiSize) {
    *size = kUsiSize;
    return DMA_E_MORE_DATA;
  }
  // Checked only after the size questions, which can be answered without the block.
  if (!ctx->printerData) return DMA_E_FAILED;
  BYTE work[kUsiSize] = {};
  pl_put16(work, kUsiVersion);
  // One unit per byte is enough, as an ANSI byte never yields more than one UTF-16 unit.
  WCHAR name[sizeof ctx->printerName];
  const DWORD n = dma_NarrowLength(ctx->printerName, sizeof ctx->printerName);
  int units = dma_AnsiToWide(ctx->printerName, int(n), name, int(sizeof ctx->printerName));
  int rc = DMA_E_FAILED;
  if (units >= 0) {
    // A long printer name is cut, not refused; the last unit stays zero from the cleared record.
    if (DWORD(units) > kUsiNameUnits - 1) units = int(kUsiNameUnits - 1);
    for (int i = 0; i < units; ++i) pl_put16(work + kUsiNameOffset + 2 * i, name[i]);
    // The items are added to the record that already holds version and name. The caller's record
    // is written only if this succeeds.
    if (store_ReadUserSettingItems(ctx->printerData, work)) {
      memcpy(out, work, kUsiSize);
      rc = DMA_OK;
    }
  }
  b64_Wipe(work, sizeof work);
  return rc;
}

PLAPI int WINAPI DMA_SetUserSettingInfo(DmaContext *ctx, const DmaUserSettingInfo *record, DWORD) {
  if (!ctx || !record || !ctx->printerData) return DMA_E_FAILED;
  DWORD mode = 0;
  // A failed read of the mode counts as not being in account mode.
  const BOOL flag = dma_ReadNumber(ctx, kItemAccountMode, &mode) == kItemOk && mode == 1;
  BYTE work[kUsiSize] = {};
  int rc = DMA_E_FAILED;
  // The order matters: the present items fill the work record, the caller's record is then brought
  // into it, and the result is applied last. A failing step stops the chain, so nothing is applied
  // after a failed read or upgrade.
  if (store_ReadUserSettingItems(ctx->printerData, work) &&
      store_UpgradeUserSettingInfo(reinterpret_cast<const BYTE *>(record), work, flag) &&
      store_ApplyUserSettingInfo(ctx->printerData, work, 0))
    rc = DMA_OK;
  b64_Wipe(work, sizeof work);
  return rc;
}

PLAPI int WINAPI DMA_QueryStructSize(int kind) {
  // Kinds 2 to 6 have a size, including the header kind, which has no list; others answer 0.
  const DmaKind *k = kind >= 2 ? dma_FindKind(kind) : nullptr;
  return k ? int(k->size) : 0;
}

PLAPI int WINAPI DMA_GetFaxAddressNum(const DmaFaxListHeader *header, WORD *count) {
  if (!header || !count) return DMA_E_FAILED;
  const BYTE *p = reinterpret_cast<const BYTE *>(header);
  if (!rec_TagEquals(p, kFaxTag)) return DMA_E_FAILED;
  *count = pl_get16(p + kFaxCountOffset);
  return DMA_OK;
}

PLAPI int WINAPI DMA_SetFaxAddressNum(DmaContext *ctx, int count, BOOL relative) {
  if (!ctx || !ctx->faxHeader) return DMA_E_FAILED;
  // Wider than int, so that adding the present count cannot overflow before the range check. With
  // 3 destinations, a relative -1 gives 2 and a relative -5 gives -2, which is refused.
  long long value = count;
  if (relative) {
    DWORD now = 0;
    if (dma_ReadNumber(ctx, kItemFaxCount, &now) != kItemOk) return DMA_E_FAILED;
    value += now;
  }
  if (value < 0 || value > 0xFFFF) return DMA_E_FAILED;
  BYTE v[2];
  pl_put16(v, WORD(value));
  // The item is set first; if the core refuses it, the header keeps its old count.
  if (pdrv::dma_SetValue(kItemFaxCount, ctx->settings, ctx->printerData, kTypeUInt16, 2, v) != kItemOk)
    return DMA_E_FAILED;
  pl_put16(ctx->faxHeader + kFaxCountOffset, WORD(value));
  return DMA_OK;
}

PLAPI int WINAPI DMA_GetNameFromInfo(const void *entry, int kind, DWORD *size, char *name) {
  if (!entry || !size) return DMA_E_FAILED;
  const DmaKind *k = kind >= 2 && kind <= 4 ? dma_FindKind(kind) : nullptr;
  if (!k) return DMA_E_KIND;
  char text[kNameRoom];
  const int n = EntryName(static_cast<const BYTE *>(entry), *k, text);
  if (n < 0) return DMA_E_FAILED;
  // *size is left unchanged on success. A null name or too little room reports the need with the
  // zero: paper id 9 answers 2.
  if (name && *size >= DWORD(n) + 1) {
    memcpy(name, text, size_t(n) + 1);
    return DMA_OK;
  }
  *size = DWORD(n) + 1;
  return DMA_E_MORE_DATA;
}

PLAPI int WINAPI DMA_AccessibleData(DmaContext *ctx, int kind, const char *key) {
  if (!ctx) return DMA_E_FAILED;
  const DmaKind *k = kind >= 2 && kind <= 5 ? dma_FindKind(kind) : nullptr;
  if (!k) return DMA_E_KIND;
  List list;
  if (CheckedList(ctx, *k, &list) != DMA_OK) return DMA_E_FAILED;
  long index;
  if (kind == DMA_KIND_FAX) {
    // For fax destinations the key is no text: the low 16 bits of the pointer value carry an index
    // counted from 1.
    const DWORD i = DWORD(reinterpret_cast<ULONG_PTR>(key) & 0xFFFF);
    if (i < 1 || i > list.count || !(list.states[i - 1] & 0xFD)) return DMA_E_FAX_INDEX;
    index = long(i - 1);
  } else {
    if (!key) return DMA_E_FAILED;
    index = FindByName(list, *k, key, 0xFD);
    if (index < 0) return k->notFound;
  }
  const BYTE *entry = list.Entry(DWORD(index));
  if (kind == DMA_KIND_MARGIN) {
    INT32 stored[4], caller[4];
    for (int i = 0; i < 4; ++i) stored[i] = INT32(pl_get32(entry + kMarginValuesOffset + 4 * i));
    // The caller form depends on the present orientation, so item 7 is read at each call.
    if (store_ConvertMargins(kMarginToCaller, Orientation(ctx), stored, caller) != kMarginDone) return DMA_E_FAILED;
    BYTE block[16];
    for (int i = 0; i < 4; ++i) pl_put32(block + 4 * i, DWORD(caller[i]));
    // The rows address the converted block here, not the entry.
    for (int i = 0; i < k->rowCount; ++i)
      if (rec_WriteField(k->rows[i], ctx->settings, ctx->printerData, block) != kItemOk) return DMA_E_FAILED;
    return DMA_OK;
  }
  for (int i = 0; i < k->rowCount; ++i)
    if (rec_WriteField(k->rows[i], ctx->settings, ctx->printerData, entry) != kItemOk) return DMA_E_FAILED;
  return DMA_OK;
}

PLAPI int WINAPI DMA_DeleteData(DmaContext *ctx, int kind, const char *name) {
  if (!ctx) return DMA_E_FAILED;
  const DmaKind *k = kind >= 2 && kind <= 4 ? dma_FindKind(kind) : nullptr;
  if (!k) return DMA_E_KIND;
  List list;
  if (CheckedList(ctx, *k, &list) != DMA_OK || !name) return DMA_E_FAILED;
  // Any nonzero state will do here, unlike in DMA_AccessibleData.
  const long index = FindByName(list, *k, name, 0xFF);
  if (index < 0) return k->notFound;
  // Only the state changes; the entry's bytes and the list's count stay as they are.
  list.states[index] = DMA_STATE_DELETED;
  return DMA_OK;
}

PLAPI int WINAPI DMA_ApplyData(DmaContext *ctx, int kind, int mode, const char *key) {
  if (!ctx) return DMA_E_FAILED;
  const DmaKind *k = kind >= 2 && kind <= 5 ? dma_FindKind(kind) : nullptr;
  if (!k) return DMA_E_KIND;
  List list;
  if (CheckedList(ctx, *k, &list) != DMA_OK) return DMA_E_FAILED;
  if (mode != 0 && mode != 1) return DMA_E_MODE;

  /* The key first: nothing is touched for a bad one. */
  long paperId = 0;
  if (kind == DMA_KIND_FAX) {
    if (!ctx->faxHeader) return DMA_E_FAILED;
  } else if (!key) {
    return DMA_E_FAILED;
  } else if (kind == DMA_KIND_MARGIN) {
    // Checked in mode 1 too, because the id is written into the entry in both modes.
    paperId = MarginKey(key);
    if (paperId < 0) return DMA_E_FAILED;
  }
  WCHAR keyText[kMaxItemUnits];
  int keyUnits = 0;
  if (kind == DMA_KIND_STAMP || kind == DMA_KIND_TEXT5) {
    const DWORD room = k->nameRow->size / 2;
    // Reads just far enough to recognise a key that is too long: the stamp name has 66 / 2 = 33
    // units of room, so the converted key may have 32.
    const DWORD n = dma_NarrowLength(key, (room - 1) * dma_MaxCharBytes() + 1);
    keyUnits = dma_AnsiToWide(key, int(n), keyText, int(room));
    if (keyUnits < 0 || DWORD(keyUnits) + 1 > room) return DMA_E_FAILED;
  }

  long index;
  // Mode 1 fills the last entry, whatever its state, and does not search for the key; mode 0 needs
  // an entry that already matches it.
  if (mode == 1) {
    if (list.count == 0) return k->notFound;
    index = long(list.count - 1);
  } else if (kind == DMA_KIND_FAX) {
    const DWORD i = DWORD(reinterpret_cast<ULONG_PTR>(key) & 0xFFFF);
    if (i < 1 || i > list.count || list.states[i - 1] == DMA_STATE_EMPTY) return DMA_E_FAX_INDEX;
    index = long(i - 1);
  } else {
    index = FindByName(list, *k, key, 0xFF);
    if (index < 0) return k->notFound;
  }

  BYTE *entry = list.Entry(DWORD(index));
  BYTE work[kMaxEntry];
  // Starting from the present entry keeps the bytes that no row covers.
  memcpy(work, entry, k->size);
  if (kind == DMA_KIND_MARGIN) {
    BYTE block[16] = {};
    for (int i = 0; i < k->rowCount; ++i)
      if (rec_ReadField(k->rows[i], ctx->settings, ctx->printerData, block) != kItemOk) return DMA_E_FAILED;
    INT32 caller[4], stored[4];
    for (int i = 0; i < 4; ++i) caller[i] = INT32(pl_get32(block + 4 * i));
    // The reverse of DMA_AccessibleData: the settings' margins are in the caller's form and are
    // converted before they enter the entry.
    if (store_ConvertMargins(kMarginToStored, Orientation(ctx), stored, caller) != kMarginDone) return DMA_E_FAILED;
    for (int i = 0; i < 4; ++i) pl_put32(work + kMarginValuesOffset + 4 * i, DWORD(stored[i]));
    pl_put16(work + k->nameRow->offset, WORD(paperId));
  } else {
    for (int i = 0; i < k->rowCount; ++i)
      if (rec_ReadField(k->rows[i], ctx->settings, ctx->printerData, work) != kItemOk) return DMA_E_FAILED;
    if (k->nameRow) {
      BYTE *field = work + k->nameRow->offset;
      // The rows have just read the settings' own name into this field. The key replaces it, and
      // clearing first removes any tail of a longer name and supplies the zero.
      memset(field, 0, k->nameRow->size);
      for (int i = 0; i < keyUnits; ++i) pl_put16(field + 2 * i, keyText[i]);
    }
  }
  // Copies the kind's record size only, so extra bytes of a larger caller entry are not touched.
  memcpy(entry, work, k->size);
  list.states[index] = DMA_STATE_USED;
  if (kind == DMA_KIND_FAX) rec_PutTag(ctx->faxHeader, kFaxTag);
  return DMA_OK;
}
