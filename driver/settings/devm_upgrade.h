/*
 * devm_upgrade.h - the upgrade of a DEVMODE, or of a whole stored
 * SettingsBlock, from an older layout of the driver: classified against
 * the driver's own defaults, then copied, converted, or replaced.
 */
#ifndef PDRV_DEVM_UPGRADE_H
#define PDRV_DEVM_UPGRADE_H

#include "driver_context.h"
#include "gdi/structs.h"
#include "pset_upgrade.h" /* kUpgrade* results */

namespace pdrv {

/* What identifies the layout of a DEVMODE. */
struct DevmodeLayoutInfo {
  WORD publicSize;   /* item 4 (dmSize)                            */
  WORD specVersion;  /* item 2 (dmSpecVersion)                     */
  WORD privateSize;  /* item 5 (dmDriverExtra)                     */
  WORD version;      /* item 257: the driver version               */
  WORD revision;     /* item 258: the layout revision              */
  WCHAR model[32];   /* the model text of the private part         */
};

/* devm_ReadLayoutInfo: the layout of `devmode`, of which `bytes` are
 * held (0: dmSize + dmDriverExtra).  False for a private part below 69
 * bytes or one that does not lie within what is held. */
bool devm_ReadLayoutInfo(const DEVMODEW *devmode, DWORD bytes, DevmodeLayoutInfo *info);

/* devm_Classify: `input` (`bytes` held, 0: dmSize + dmDriverExtra) into
 * the current layout in `output` (1576 bytes) for `deviceName`: copied
 * (kUpgradeCopied), converted from an older layout (kUpgradeConverted)
 * or replaced by the defaults (kUpgradeDefaults); kUpgradeFailed when
 * not even the defaults can be built.  No read goes beyond the input's
 * dmSize + dmDriverExtra or `bytes`. */
int devm_Classify(const DEVMODEW *input, DWORD bytes, DEVMODEW *output, const WCHAR *deviceName,
                  DriverContext *context);

/* devm_UpgradeForPrinter: a stored SettingsBlock of `size` bytes into
 * `output` (a whole SettingsBlock, 5552 bytes) for the printer: its
 * DEVMODE by devm_Classify, its ExtensionBlock the stored one (copied),
 * or the defaults' (converted or replaced; a converted block's stored
 * bytes after its DEVMODE laid over it).  kUpgrade* results; -1 also
 * when the printer's information or context cannot be had. */
int devm_UpgradeForPrinter(HANDLE printer, const BYTE *stored, DWORD size, BYTE *output);

}  // namespace pdrv

#endif /* PDRV_DEVM_UPGRADE_H */
