/*
 * item_ids.cpp - pure tests on item numbers and paper ids.
 */
#include "item_ids.h"

namespace pdrv {

BOOL ddm_IsStampItem(DDMID ddmid) { return (ddmid >= 297 && ddmid <= 319) || (ddmid >= 1286 && ddmid <= 1288); }

BOOL ddm_IsCustomPaperId(LONG paperId) {
  return (paperId >= 262 && paperId <= 266) || (paperId >= 287 && paperId <= 301);
}

BOOL ddm_IsUserPaper(LONG paperId) { return paperId == DMPAPER_USER || ddm_IsCustomPaperId(paperId); }

}  // namespace pdrv
