// A number written into the settings blocks of a test in the item's own
// type, through the item core.
#ifndef PDRV_ITEM_SET_H
#define PDRV_ITEM_SET_H

#include <gtest/gtest.h>

#include "item_access.h"
#include "item_table.h"
#include "value_helpers.h"

inline void SetItemNumber(WORD ddmid, DEVMODEW *dm, BYTE *pd, UINT32 value) {
  WORD t = 0;
  INT32 s = 0;
  UINT64 v = 0;
  ASSERT_EQ(pdrv::ddm_GetItem(ddmid, dm, pd, &t, &s, &v), pdrv::kItemOk) << ddmid;
  UINT64 n = 0;
  ASSERT_EQ(pdrv::ddm_IntToValue(t, &n, INT_PTR(value)), 1) << ddmid;
  ASSERT_EQ(pdrv::ddm_SetItem(ddmid, dm, pd, t, s, &n), pdrv::kItemOk) << ddmid;
}

#endif /* PDRV_ITEM_SET_H */
