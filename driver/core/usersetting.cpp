/*
 * usersetting.cpp - UserSettingInfo tables, copies and upgrade.
 */
#include "usersetting.h"

#include <string.h>

#include "fields.h"
#include "pl/le.h"

namespace pdrv {

// Copies the user settings between a PrinterDataBlock and a flat record, and lays older records
// out in the current form. The three tables, each row giving item, type, record offset and size,
// drive both copy directions through the same row loops, so a changed row changes reading and
// applying together.
const RecordField kUsiHeaderRows[3] = {
    {8203, kTypeUInt16, 2, 2},
    {8204, kTypeUInt16, 4, 2},
    {5137, kTypeUInt16, 6, 2},
};

const RecordField kUsiPartARows[5] = {
    {5129, kTypeText, 74, 50},  {5130, kTypeText, 124, 10}, {5146, kTypeUInt16, 134, 2},
    {5147, kTypeText, 136, 258}, {5159, kTypeText, 394, 34},
};

const RecordField kUsiPartBRows[17] = {
    {5150, kTypeText, 432, 66},  {5148, kTypeText, 498, 26},  {5161, kTypeText, 524, 34},
    {5167, kTypeText, 558, 66},  {5165, kTypeByte, 624, 1},   {5169, kTypeFlag, 628, 4},
    {5171, kTypeFlag, 632, 4},   {5173, kTypeFlag, 636, 4},   {5178, kTypeUInt16, 640, 2},
    {5174, kTypeText, 642, 66},  {5175, kTypeText, 708, 34},  {5176, kTypeText, 742, 66},
    {5180, kTypeText, 808, 50},  {5182, kTypeText, 858, 34},  {5183, kTypeByte, 892, 1},
    {5184, kTypeText, 894, 50},  {5185, kTypeText, 944, 34},
};

namespace {

/* One field of a version-1 record and where version 3 keeps it. */
struct V1Move {
  WORD from; /* offset in a version-1 record */
  WORD size; /* bytes                        */
  WORD to;   /* offset in a version-3 record */
};
// The sources run without a gap from 72 to 484, while the targets split between part B (432, 498)
// and part A (74 to 394).
constexpr V1Move kV1Moves[6] = {
    {72, 66, 432}, {138, 26, 498}, {164, 50, 74}, {214, 10, 124}, {224, 2, 134}, {226, 258, 136},
};

template <size_t N>
bool ReadRows(const RecordField (&rows)[N], const BYTE *pd, BYTE *record) {
  for (const RecordField &r : rows)
    if (rec_ReadField(r, nullptr, pd, record) != kItemOk) return false;
  return true;
}

template <size_t N>
bool WriteRows(const RecordField (&rows)[N], BYTE *pd, const BYTE *record) {
  for (const RecordField &r : rows)
    if (rec_WriteField(r, nullptr, pd, record) != kItemOk) return false;
  return true;
}

}  // namespace

// The rows begin at offset 2, so the version word in bytes 0 and 1 is not filled here.
BOOL store_ReadUserSettingItems(const BYTE *printerData, BYTE *record) {
  if (!printerData || !record) return FALSE;
  return ReadRows(kUsiHeaderRows, printerData, record) && ReadRows(kUsiPartARows, printerData, record) &&
         ReadRows(kUsiPartBRows, printerData, record);
}

BOOL store_ApplyUserSettingInfo(BYTE *printerData, const BYTE *record, int mode) {
  if (!printerData || !record) return FALSE;
  // Each test names the modes that skip a part, so an unlisted mode such as 4 writes both, like 0.
  if (mode != 1 && !WriteRows(kUsiPartARows, printerData, record)) return FALSE;
  if (mode != 2 && mode != 3 && !WriteRows(kUsiPartBRows, printerData, record)) return FALSE;
  return TRUE;
}

// The copies are plain memcpy, so `stored` and `out` must not overlap.
BOOL store_UpgradeUserSettingInfo(const BYTE *stored, BYTE *out, BOOL flag) {
  if (!stored || !out) return FALSE;
  const WORD version = pl_get16(stored);
  switch (version) {
    case 3: memcpy(out, stored, kUsiSize); break;
    case 2: memcpy(out, stored, kUsiV2Size); break;
    case 1:
      for (const V1Move &m : kV1Moves) memcpy(out + m.to, stored + m.from, m.size);
      break;
    default: return FALSE;
  }
  // Neither older layout reaches offset 640: the version 2 copy ends at 556 and the version 1
  // moves at 524. Without `flag`, the item therefore keeps what `out` held before.
  if (version < 3 && flag) pl_put16(out + kUsiItem5178Offset, 7);
  return TRUE;
}

}  // namespace pdrv
