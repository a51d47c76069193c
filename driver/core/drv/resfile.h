/*
 * resfile.h - the driver's resource file (pdrvres.vrs) with its reference
 * count, its texts, the interface language and message boxes in it.
 *
 * The file's name is string 32767 of the driver library itself; it is
 * loaded from the driver directory as a data module.  Handle and count
 * live under the module slot.
 */
#ifndef PDRV_CORE_RESFILE_H
#define PDRV_CORE_RESFILE_H

#include "wintypes.h"

namespace pdrv {

/* Takes one reference, loading the file on the first. */
void util_AcquireResourceModule();
/* Drops one reference, unloading the file with the last. */
void util_ReleaseResourceModule();
/* The handle, acquiring a reference first when none is held; null when
 * the file cannot be loaded. */
HMODULE util_GetResourceModule();
/* References held now. */
int util_ResourceModuleRefs();
/* String `id` of the resource file into `buffer`; its length, 0 when
 * missing (the buffer then holds ""). */
int util_LoadResString(UINT id, WCHAR *buffer, int units);
/* The interface language: the host's language string as a decimal id,
 * 0 when missing. */
LANGID util_GetUiLanguageId();
/* True for Hebrew (1037) and Arabic (1025). */
BOOL util_IsRightToLeftUi();
/* MessageBoxW, with MB_RTLREADING | MB_RIGHT for a right-to-left language. */
int util_MessageBox(HWND owner, const WCHAR *text, const WCHAR *caption, UINT style);

}  // namespace pdrv

#endif /* PDRV_CORE_RESFILE_H */
