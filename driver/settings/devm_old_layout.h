/*
 * devm_old_layout.h - the conversion of DEVMODEs of the two oldest
 * layout families (driver versions 256-16391 and 20480-20482) into an
 * intermediate block of driver version 20483, and the printer-value
 * steps that move settings old versions kept in the printer's data.
 */
#ifndef PDRV_DEVM_OLD_LAYOUT_H
#define PDRV_DEVM_OLD_LAYOUT_H

#include "devm_upgrade.h"

namespace pdrv {

/* The driver version an oldest block is first brought to. */
inline constexpr WORD kIntermediateVersion = 20483;

/* devm_ConvertOldestLayout: builds in `intermediate` (a whole
 * SettingsBlock, 5552 bytes) the defaults for `deviceName`, then lays
 * over them the items of `input` (an old DEVMODE of which `held` bytes
 * may be read; its layout `in`) from the old family's tables, sets the
 * sizes of `mid`, and runs the family's fix steps.  False on any failed
 * read of the input, failed write, unknown family or printer-value step
 * that fails; the intermediate block is then not to be used. */
bool devm_ConvertOldestLayout(DriverContext *context, const BYTE *input, DWORD held, const DevmodeLayoutInfo &in,
                              const DevmodeLayoutInfo &mid, BYTE *intermediate, const WCHAR *deviceName);

/* devm_MovePrinterValues: the printer `deviceName` opened with
 * PRINTER_ALL_ACCESS; seven items of its PrinterDataBlock written into
 * `output` (1576 bytes) over the printer's transfer ExtensionBlock (its
 * defaults when none is stored), which is saved back with the printer's
 * fax list.  False when the printer cannot be opened, its data loaded,
 * an item moved or the transfer data saved; `output` is then untouched. */
bool devm_MovePrinterValues(DriverContext *context, const WCHAR *deviceName, DEVMODEW *output);

}  // namespace pdrv

#endif /* PDRV_DEVM_OLD_LAYOUT_H */
