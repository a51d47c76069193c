/*
 * helpers.h - small shared services: the administrator test, the tray
 * item table, settings-block helpers, the colour-to-gray row conversion,
 * the HTML Help viewer's loader and the protected-mode test.
 */
#ifndef PDRV_CORE_HELPERS_H
#define PDRV_CORE_HELPERS_H

#include <stddef.h>

#include "wintypes.h"

namespace pdrv {

/* True when the process token's groups hold BUILTIN\Administrators
 * enabled (a deny-only entry of a lowered token does not count). */
BOOL util_IsUserAdministrator();

/* The five PrinterDataBlock items of a paper source: paper size, paper
 * direction, media type, user width and user length.  1 when known. */
BOOL util_GetTrayItemIds(WORD binId, WORD items[5]);
/* Reverse lookup by a row's paper-size item. */
BOOL util_FindTrayByItem(WORD paperSizeItem, WORD *widthItem, WORD *lengthItem);

/* Settings blocks by kind: 1 the DEVMODE with its private part (1576
 * bytes), any other the whole SettingsBlock (5552 bytes). */
DWORD util_GetSettingsBlockSize(int kind);
BYTE *util_AllocSettingsBlock(int kind);
void util_CopySettingsBlock(BYTE *target, const BYTE *source, int kind);
void util_ClearSettingsBlock(BYTE *block, int kind);

/* util_ConvertBgrRowsToGray: B when B = G = R, else
 * ((B + R) * 85 + G * 86) >> 8, for `width` * `rows` BGR pixels. */
void util_ConvertBgrRowsToGray(const BYTE *pixels, BYTE *gray, DWORD width, DWORD rows);

/* util_CallHtmlHelp: HtmlHelpW (ordinal 15) of the HTML Help control,
 * the module named by HKCR CLSID\{ADB880A6-...}\InprocServer32, else
 * "hhctrl.ocx"; looked up once; when neither loads, nothing is done. */
void util_CallHtmlHelp(HWND window, const WCHAR *file, UINT command, DWORD_PTR data);

/* util_IsProtectedModeProcess: on Windows 6.0 or later, the answer of
 * IEIsProtectedModeProcess of ieframe.dll in the system folder (never a
 * copy found elsewhere); 0 before 6.0 or when it is missing. */
BOOL util_IsProtectedModeProcess();

/* util_IsComServerAvailable: when feature 0xFFFF002B is set in the
 * model's feature words, whether an object of the companion component
 * can be created (it is released at once); *available 0 otherwise.
 * Answers 0 only for missing arguments. */
BOOL util_IsComServerAvailable(const DWORD features[3], BOOL *available);

}  // namespace pdrv

#endif /* PDRV_CORE_HELPERS_H */
