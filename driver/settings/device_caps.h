/*
 * device_caps.h - the answers to the Windows DeviceCapabilities queries
 * (DC_ indexes) for a printer of the model, from its prepared settings
 * and its description: papers, bins, resolutions, extents, copies,
 * duplex, colour, stapling, print rate and the DEVMODE's own sizes.
 */
#ifndef PDRV_DEVICE_CAPS_H
#define PDRV_DEVICE_CAPS_H

#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

/* What the preparation could make (CapsState bits). */
inline constexpr DWORD kCapsContext = 1;  /* the driver context is open           */
inline constexpr DWORD kCapsSettings = 6; /* both blocks loaded (and merged)      */
/* The context holds the paper table fdb_Load would make for these
 * settings (a kept preparation's): the paper answers use it as it is. */
inline constexpr DWORD kCapsPapersReady = 8;

/* DC_ indexes answered (Windows values). */
inline constexpr WORD kDcFields = 1, kDcPapers = 2, kDcPaperSize = 3, kDcMinExtent = 4, kDcMaxExtent = 5,
                      kDcBins = 6, kDcDuplex = 7, kDcSize = 8, kDcExtra = 9, kDcVersion = 10, kDcDriver = 11,
                      kDcBinNames = 12, kDcEnumResolutions = 13, kDcFileDependencies = 14, kDcTrueType = 15,
                      kDcPaperNames = 16, kDcOrientation = 17, kDcCopies = 18, kDcCollate = 22,
                      kDcPrintRate = 26, kDcPrintRateUnit = 27, kDcMediaReady = 29, kDcStaple = 30,
                      kDcPrintRatePpm = 31, kDcColorDevice = 32;

/* Element sizes of the list answers, in bytes. */
inline constexpr DWORD kDcPaperNameBytes = 128; /* DC_PAPERNAMES, DC_MEDIAREADY: 64 units */
inline constexpr DWORD kDcBinNameBytes = 48;    /* DC_BINNAMES: 24 units                */

/* dcap_Dispatch: the answer to DC_ index `index` from the prepared state
 * (kCaps* bits), the settings blocks and the context: a value, the
 * number of elements written to `output` (or that would be, when it is
 * null), or -1 (also for every index not answered). */
LONG dcap_Dispatch(HANDLE printer, WORD index, void *output, DWORD state, DEVMODEW *settings, BYTE *printerData,
                   DriverContext *context);

/* dcap_Capabilities: DrvDeviceCapabilities' work: the printer's context
 * and settings as the process keeps them prepared (printer_cache.h: made
 * again when a source changed), copied for this call and merged with
 * `devmode` when given (its paper size, width and length taken over in
 * any case), then dispatched. */
LONG dcap_Capabilities(HANDLE printer, WORD index, void *output, const DEVMODEW *devmode);

}  // namespace pdrv

#endif /* PDRV_DEVICE_CAPS_H */
