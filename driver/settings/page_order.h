/*
 * page_order.h - the maps between the page-order items and their stored
 * layout codes.
 *
 * For pages printed several to a sheet the user's order (items 267, 320,
 * 341) is kept beside a layout code derived from it (items 325, 326, 344)
 * whose meaning depends on the orientation (item 7) and the pages per
 * sheet (item 295).  A combination is upright when it is portrait with a
 * square count (1, 4, 16) or landscape with an oblong count (2, 8, 32),
 * turned when it is portrait oblong or landscape square; any other
 * orientation or count has no group.  Every map answers 0 on success and
 * 1 when there is no mapping (unknown value, no group where one is
 * needed, or a null argument).  Pure functions over constant tables.
 */
#ifndef PDRV_PAGE_ORDER_H
#define PDRV_PAGE_ORDER_H

#include "item_table.h"

namespace pdrv {

/* What a map is asked about. */
struct PageOrderRecord {
  WORD orientation;   /* item 7: 1 portrait, 2 landscape       */
  WORD pagesPerSheet; /* item 295                              */
  WORD orderValue;    /* new value of an order item (320, 341) */
  WORD layoutValue;   /* value of a layout item (325, 326, 344) */
};

/* One row of the orientation lookup; a row whose group is neither square
 * nor oblong (kGroupEnd) ends the rows. */
struct OrientationRow {
  WORD orientation; /* 1 portrait, 2 landscape              */
  WORD group;       /* kGroupSquare or kGroupOblong         */
  WORD valueA;      /* answered for mode other than 1       */
  WORD valueB;      /* answered for mode 1                  */
};
inline constexpr WORD kGroupSquare = 1;  /* 1, 4, 16 pages per sheet */
inline constexpr WORD kGroupOblong = 2;  /* 2, 8, 32 pages per sheet */
inline constexpr WORD kGroupEnd = 99;    /* ends a row list          */

/* ddm_MapOrderToLayout: item 267 to item 325, whatever the orientation:
 * 0 -> 0; 1, 3 -> 3; 2, 7 -> 4; 4, 8 -> 2; 5, 6 -> 1; else 1 (no map). */
UINT ddm_MapOrderToLayout(WORD value267, WORD *value325);

/* ddm_MapNupOrder: the layout value (326 for DDMID 320, 344 for 341) of
 * the record's new order value under the record's group. */
UINT ddm_MapNupOrder(DDMID ddmid, const PageOrderRecord *record, WORD *layoutValue);

/* ddm_MapDerivedValueBack: the inverse of ddm_MapNupOrder: the order
 * value (of 320 or 341) whose layout is the record's layout value. */
UINT ddm_MapDerivedValueBack(DDMID ddmid, const PageOrderRecord *record, WORD *orderValue);

/* ddm_MapDerivedValue: item 267 from the record's layout value (item 325). */
UINT ddm_MapDerivedValue(const PageOrderRecord *record, WORD *value267);

/* ddm_MapValueByOrientation: the first row whose orientation equals the
 * record's and whose group holds its page count gives valueB for mode 1,
 * else valueA; reaching a row of another group answers 1. */
UINT ddm_MapValueByOrientation(int mode, const OrientationRow *rows, const PageOrderRecord *record, WORD *value);

}  // namespace pdrv

#endif /* PDRV_PAGE_ORDER_H */
