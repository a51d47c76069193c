/*
 * pset_upgrade.h - the upgrade of a stored PrinterDataBlock from older
 * layouts: classified against the driver's own defaults, then copied,
 * converted item by item, or replaced by the defaults.
 */
#ifndef PDRV_PSET_UPGRADE_H
#define PDRV_PSET_UPGRADE_H

#include "driver_context.h"

namespace pdrv {

/* Results of the upgrade. */
inline constexpr int kUpgradeConverted = 0; /* converted from an older layout      */
inline constexpr int kUpgradeCopied = 1;    /* the current layout, copied unchanged */
inline constexpr int kUpgradeDefaults = 2;  /* replaced by the defaults             */
inline constexpr int kUpgradeFailed = -1;   /* not even the defaults could be built */

/* What identifies the layout of a PrinterDataBlock. */
struct PrinterDataLayoutInfo {
  WORD revision;  /* format revision (item 8203)           */
  WORD version;   /* driver version (item 8204)            */
  WORD size;      /* size the block claims (item 8202)     */
  DWORD model;    /* model code (item 5137)                */
};

/* pset_ReadLayoutInfo: the layout of `block` of `bytes` bytes; the
 * model code comes from `defaults` where old versions did not store
 * theirs (null: the block's own).  True when every field could be read
 * within the block. */
bool pset_ReadLayoutInfo(const BYTE *block, DWORD bytes, const PrinterDataLayoutInfo *defaults,
                         PrinterDataLayoutInfo *info);

/* pset_UpgradePrinterData: `input` (`bytes` bytes as the caller holds
 * them) into `output` (5432 bytes) for the model of `context`.  Every
 * read of the input stays within `bytes`; a read beyond, a failed step
 * or an unknown model ends at the defaults.  kUpgrade* results. */
int pset_UpgradePrinterData(const BYTE *input, DWORD bytes, BYTE *output, DriverContext *context);

}  // namespace pdrv

#endif /* PDRV_PSET_UPGRADE_H */
