/*
 * devq.h - the driver core's services over the settings model's defaults
 * and value checks: the printer's defaults for the capability and
 * property entry points, the DEVMODE check of the print-query entry
 * point, the printer's default ExtensionBlock, and the model's presets
 * added as favorites for a device.
 *
 * Kept apart because they call the settings model (which itself uses
 * the rest of the core): drvcore_base < drvcore < drvcore_model <
 * the settings model < drvcore_devq.
 */
#ifndef PDRV_CORE_DEVQ_H
#define PDRV_CORE_DEVQ_H

#include "model.h"
#include "winspool.h"

namespace pdrv {

/* devq_CheckQueryItems: 1 when the item check (no driver context, no
 * PrinterDataBlock, against the model's options) accepts items 2, 4, 5
 * and 258 of `devmode`, checked in this order and stopping at the first
 * refusal; else 0 (also for a null DEVMODE). */
BOOL devq_CheckQueryItems(DEVMODEW *devmode);

/* devq_GetPrinterDefaults: the printer's PRINTER_INFO_2 (a GlobalAlloc
 * block the caller frees) whose pDevMode points to `devmode`, which now
 * holds the printer's DEVMODE (or, when it has none, the defaults built
 * for the printer's name) converted for this driver (1576 bytes; *size
 * at least that on entry, 1576 after) with the enforced Special1 values
 * of `context` applied; *ok set.  Null on failure (*ok cleared). */
PRINTER_INFO_2W *devq_GetPrinterDefaults(HANDLE printer, DriverContext *context, DEVMODEW *devmode, INT32 *size,
                                         BOOL *ok);

/* store_GetDefaultExtension: fills the 3976-byte `extensionBlock` with the
 * printer's defaults: the ExtensionBlock of a default SettingsBlock built
 * for the device name "DummyName" over the printer's driver context.  0
 * without a printer or a target, or when the context or the defaults
 * cannot be had.  (The shape of FillDefaultExtension, transfer.h.) */
BOOL store_GetDefaultExtension(HANDLE printer, BYTE *extensionBlock);

/* store_AddPresetFavorites: the same as the form of model.h over a
 * default SettingsBlock built for `deviceName`. */
BOOL store_AddPresetFavorites(HANDLE printer, DriverContext *context, const WCHAR *deviceName, WORD *list,
                              DWORD capacity);

}  // namespace pdrv

#endif /* PDRV_CORE_DEVQ_H */
