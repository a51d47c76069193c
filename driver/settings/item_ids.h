/*
 * item_ids.h - pure tests on item numbers and paper ids.
 */
#ifndef PDRV_ITEM_IDS_H
#define PDRV_ITEM_IDS_H

#include "item_table.h"

namespace pdrv {

/* ddm_IsStampItem: true for the stamp items 297-319 and 1286-1288. */
BOOL ddm_IsStampItem(DDMID ddmid);

/* ddm_IsCustomPaperId: true for the user-defined paper ids 262-266 and
 * 287-301 (values of item 8); any other value, negative ones included,
 * is not one. */
BOOL ddm_IsCustomPaperId(LONG paperId);

/* ddm_IsUserPaper: ddm_IsCustomPaperId, or DMPAPER_USER (256). */
BOOL ddm_IsUserPaper(LONG paperId);

}  // namespace pdrv

#endif /* PDRV_ITEM_IDS_H */
