/*
 * dma_exports.cpp - the library's entry point and the item core's two
 * exports, bound by name by the rendering library.
 *
 * The core is the settings item core linked in unchanged; these wrappers
 * only give it C linkage, the platform's calling convention and a 32-bit
 * answer whose low 16 bits are the core's code.  Each export is tied at
 * compile time to its pointer type.
 */
#include <type_traits>

#include "dma_internal.h"

PLAPI BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

PLAPI DWORD WINAPI dma_GetValue(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type,
                                INT32 *size, void *value, WORD *location) {
  return DWORD(WORD(pdrv::dma_GetValue(ddmid, devmode, printerData, type, size, value, location)));
}

PLAPI DWORD WINAPI dma_SetValue(WORD ddmid, DEVMODEW *devmode, BYTE *printerData, WORD type, INT32 size,
                                const void *value) {
  return DWORD(WORD(pdrv::dma_SetValue(ddmid, devmode, printerData, type, size, value)));
}

#define PDRV_TIE(name) static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name " and its pointer type")
PDRV_TIE(dma_GetValue);
PDRV_TIE(dma_SetValue);
PDRV_TIE(DMA_GetValue);
PDRV_TIE(DMA_SetValue);
PDRV_TIE(DMA_GetStringData);
PDRV_TIE(DMA_SetStringData);
PDRV_TIE(DMA_GetStringData_StrLength);
PDRV_TIE(DMA_SetStringData_StrLength);
PDRV_TIE(DMA_GetLogFontData);
PDRV_TIE(DMA_SetLogFontData);
PDRV_TIE(DMA_EnumDMAID_ByTargetInfo);
PDRV_TIE(DMA_GetUserSettingInfo);
PDRV_TIE(DMA_SetUserSettingInfo);
PDRV_TIE(DMA_QueryStructSize);
PDRV_TIE(DMA_GetFaxAddressNum);
PDRV_TIE(DMA_SetFaxAddressNum);
PDRV_TIE(DMA_GetNameFromInfo);
PDRV_TIE(DMA_AccessibleData);
PDRV_TIE(DMA_DeleteData);
PDRV_TIE(DMA_ApplyData);
PDRV_TIE(DMA_ExtractDocProp);
PDRV_TIE(DMA_ReplaceDocProp);
PDRV_TIE(DMA_ExtractOneTime);
#undef PDRV_TIE
