/*
 * entry.h - the rendering library's driver-level state: the process's
 * device-font section and default glyph set, made by DrvEnableDriver and
 * dropped by DrvDisableDriver, and the DRVFN table handed to the engine.
 */
#ifndef PDRV_RENDER_ENTRY_H
#define PDRV_RENDER_ENTRY_H

#include "winddi.h"

namespace pdrv {

/* Rows of the DRVFN table and the names the library exports. */
inline constexpr ULONG kDrvFnRows = 25;
inline constexpr DWORD kFontSectionSpinCount = 4000;

/* The table, in the engine's row order. */
const DRVFN *entry_Table();
/* The default glyph set while the driver is enabled, else null. */
FD_GLYPHSET *entry_DefaultGlyphSet();

}  // namespace pdrv

#endif /* PDRV_RENDER_ENTRY_H */
