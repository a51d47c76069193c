/*
 * devmode_compare.cpp - the comparison of two DEVMODEs over the range
 * table (location 2, the PrinterDataBlock, is not part of a DEVMODE).
 */
#include "devmode_compare.h"

#include "item_access.h"
#include "item_ids.h"
#include "item_table.h"
#include "item_value.h"

namespace pdrv {
namespace {

/* Items that are not compared, as inclusive ranges. */
constexpr WORD kSkipped[][2] = {{1, 6},       {9, 10},     {13, 14},     {17, 17},     {19, 22},
                                {24, 25},     {257, 258},  {260, 261},   {266, 266},   {349, 349},
                                {365, 372},   {374, 374},  {439, 439},   {442, 442},   {463, 463},
                                {1295, 1295}, {1793, 1793}, {1824, 1828}};
/* The stamp name. */
constexpr WORD kStampName = 297;

bool Skipped(WORD ddmid) {
  // The bounds are inclusive, so a single item is written as a pair of equal numbers, like {17,
  // 17}.
  for (const auto &r : kSkipped)
    if (ddmid >= r[0] && ddmid <= r[1]) return true;
  return false;
}

// For a text item the slot receives the address of the text rather than its characters, which is
// why the callers cast it to a WCHAR pointer.
bool Read(WORD ddmid, const DEVMODEW *dm, const BYTE *pd, WORD *type, INT32 *size, UINT64 *value) {
  return ddm_GetItem(ddmid, dm, pd, type, size, value) == kItemOk;
}

}  // namespace

// A failed read gives the same 0 as a difference, so 0 does not prove that the settings differ.
int ddm_CompareDevmodes(const DEVMODEW *a, const DEVMODEW *b, const BYTE *printerData) {
  WORD ta = 0, tb = 0;
  INT32 sa = 0, sb = 0;
  UINT64 va = 0, vb = 0;
  if (!Read(kStampName, a, printerData, &ta, &sa, &va) || !Read(kStampName, b, printerData, &tb, &sb, &vb)) return 0;
  // Worked out before the loop because the reads there reuse va and vb. A null address and an
  // empty text both count as no stamp.
  const bool stamps = (va && ((const WCHAR *)(ULONG_PTR)va)[0]) || (vb && ((const WCHAR *)(ULONG_PTR)vb)[0]);
  for (const SettingItemRange *rg = kSettingItemTable; rg->items; ++rg) {
    if (rg->location == kLocPrinterData) continue;
    for (const SettingItemDesc *d = rg->items; d->ddmid; ++d) {
      if (Skipped(d->ddmid) || d->storedType == kTypeLogFont || (!stamps && ddm_IsStampItem(d->ddmid))) continue;
      if (!Read(d->ddmid, a, printerData, &ta, &sa, &va) || !Read(d->ddmid, b, printerData, &tb, &sb, &vb)) return 0;
      // Comparing the slots of a text item would compare two addresses, so the characters are
      // compared instead. The capacity is in bytes and is halved to WCHAR units, which keeps the
      // comparison inside the field.
      if (ta == kTypeText) {
        const size_t units = d->capacity / sizeof(WCHAR);
        if (ddm_CompareText((const WCHAR *)(ULONG_PTR)va, (const WCHAR *)(ULONG_PTR)vb, units) != 0) return 0;
      } else if (ddm_CompareValue(ta, &va, &vb) != 0) {
        return 0;
      }
    }
  }
  return 1;
}

}  // namespace pdrv
