/*
 * page_order.cpp - the page-order value maps over their constant tables.
 *
 * Order indexes 1-8 (and layout values 1-4 of item 325) need the group of
 * the orientation and page count: the choice between the upright and the
 * turned column is made by ddm_MapValueByOrientation over four rows built
 * for the call.  Order indexes 0 and 9-11, layout indexes 0 and 9-11 and
 * layout value 0 need no group.
 */
#include "page_order.h"

namespace pdrv {
namespace {

constexpr int kNone = -1; /* no value in this column */

/* Order table: index -> value of item 320, value of item 341. */
constexpr int kOrder[12][2] = {{0, 0}, {3, 2},     {5, 3},     {7, 4},  {1, 1},  {4, kNone},
                               {2, kNone}, {6, kNone}, {8, kNone}, {9, 5}, {10, kNone}, {11, kNone}};
/* Layout table: index -> value of item 326, value of item 344. */
constexpr int kLayout[12][2] = {{0, 0},        {257, 257},    {514, 514},    {771, 771},
                                {1028, 1028},  {259, kNone},  {260, kNone},  {516, kNone},
                                {515, kNone},  {1542, 1542},  {1799, kNone}, {2056, kNone}};
/* Order index 0-8 -> layout index {upright, turned}. */
constexpr WORD kOrderToLayout[9][2] = {{0, 0}, {1, 3}, {4, 1}, {2, 4}, {3, 2}, {6, 5}, {5, 8}, {7, 6}, {8, 7}};
/* Value of item 325 (0-4) -> value of item 267 {upright, turned}. */
constexpr WORD kLayoutToOrder267[5][2] = {{0, 0}, {6, 5}, {8, 4}, {1, 3}, {2, 7}};

constexpr int kUpright = 0; /* column of an upright combination */
constexpr int kTurned = 1;  /* column of a turned combination   */

/* Column of the order and layout tables for DDMID 320 or 341; -1 else. */
int ColumnOf(DDMID ddmid) { return ddmid == 320 ? 0 : ddmid == 341 ? 1 : -1; }

/* First index of a 12-row table whose column `col` holds `value`; -1
 * when none does. */
int FirstIndexOf(const int (&table)[12][2], int col, WORD value) {
  for (int i = 0; i < 12; ++i)
    if (table[i][col] == value) return i;
  return -1;
}

/* The group that holds `pages`, 0 for none. */
WORD GroupOf(WORD pages) {
  switch (pages) {
    case 1: case 4: case 16: return kGroupSquare;
    case 2: case 8: case 32: return kGroupOblong;
    default: return 0;
  }
}

/* Looks the record's group up over the four rows of one call: `upright`
 * and `turned` are the {A, B} answers of each kind of combination. */
UINT ByGroup(int mode, const WORD upright[2], const WORD turned[2], const PageOrderRecord *record, WORD *value) {
  const OrientationRow rows[] = {
      {1, kGroupSquare, upright[0], upright[1]}, {1, kGroupOblong, turned[0], turned[1]},
      {2, kGroupSquare, turned[0], turned[1]},   {2, kGroupOblong, upright[0], upright[1]},
      {0, kGroupEnd, 0, 0}};
  return ddm_MapValueByOrientation(mode, rows, record, value);
}

}  // namespace

UINT ddm_MapValueByOrientation(int mode, const OrientationRow *rows, const PageOrderRecord *record, WORD *value) {
  if (!rows || !record || !value) return 1;
  const WORD group = GroupOf(record->pagesPerSheet);
  for (const OrientationRow *r = rows;; ++r) {
    if (r->group != kGroupSquare && r->group != kGroupOblong) return 1;
    if (r->orientation == record->orientation && r->group == group) {
      *value = mode == 1 ? r->valueB : r->valueA;
      return 0;
    }
  }
}

UINT ddm_MapOrderToLayout(WORD value267, WORD *value325) {
  if (!value325) return 1;
  switch (value267) {
    case 0: *value325 = 0; return 0;
    case 1: case 3: *value325 = 3; return 0;
    case 2: case 7: *value325 = 4; return 0;
    case 4: case 8: *value325 = 2; return 0;
    case 5: case 6: *value325 = 1; return 0;
    default: return 1;
  }
}

UINT ddm_MapNupOrder(DDMID ddmid, const PageOrderRecord *record, WORD *layoutValue) {
  const int col = ColumnOf(ddmid);
  if (col < 0 || !record || !layoutValue) return 1;
  const int i = FirstIndexOf(kOrder, col, record->orderValue);
  if (i < 0) return 1;
  WORD k = WORD(i);
  if (i >= 1 && i <= 8) {
    const WORD up[2] = {0, kOrderToLayout[i][kUpright]}, tu[2] = {0, kOrderToLayout[i][kTurned]};
    if (ByGroup(1, up, tu, record, &k)) return 1;
  }
  if (kLayout[k][col] == kNone) return 1;
  *layoutValue = WORD(kLayout[k][col]);
  return 0;
}

UINT ddm_MapDerivedValueBack(DDMID ddmid, const PageOrderRecord *record, WORD *orderValue) {
  const int col = ColumnOf(ddmid);
  if (col < 0 || !record || !orderValue) return 1;
  const int k = FirstIndexOf(kLayout, col, record->layoutValue);
  if (k < 0) return 1;
  WORD i = WORD(k);
  if (k >= 1 && k <= 8) {
    /* the order index that each kind of combination maps to k */
    WORD up[2] = {0, 0}, tu[2] = {0, 0};
    for (WORD j = 1; j <= 8; ++j) {
      if (kOrderToLayout[j][kUpright] == k) up[0] = j;
      if (kOrderToLayout[j][kTurned] == k) tu[0] = j;
    }
    if (ByGroup(0, up, tu, record, &i)) return 1;
  }
  if (kOrder[i][col] == kNone) return 1;
  *orderValue = WORD(kOrder[i][col]);
  return 0;
}

UINT ddm_MapDerivedValue(const PageOrderRecord *record, WORD *value267) {
  if (!record || !value267) return 1;
  const WORD v = record->layoutValue;
  if (v == 0) {
    *value267 = 0;
    return 0;
  }
  if (v > 4) return 1;
  const WORD up[2] = {kLayoutToOrder267[v][kUpright], 0}, tu[2] = {kLayoutToOrder267[v][kTurned], 0};
  return ByGroup(0, up, tu, record, value267);
}

}  // namespace pdrv
