/*
 * devq.cpp - the core's services over the settings model's defaults and
 * value checks (devq.h).
 */
#include "devq.h"

#include <string.h>

#include <vector>

#include "conversion.h"
#include "defaults.h"
#include "devm_sync.h"
#include "kernel32.h"
#include "printerdata.h"
#include "settings_blocks.h"

namespace pdrv {

namespace {
/* Items of a queried DEVMODE, checked in this order. */
constexpr WORD kQueryItems[] = {2, 4, 5, 258};
/* Device name of the default block whose ExtensionBlock is the printer's. */
constexpr WCHAR kDummyDeviceName[] = u"DummyName";

/* A default SettingsBlock for `deviceName` into `block` (with a scratch
 * PrinterDataBlock). */
bool BuildDefaults(DriverContext *context, const WCHAR *deviceName, std::vector<BYTE> &block) {
  block.assign(kSettingsBlockSize, 0);
  std::vector<BYTE> printerData(kPrinterDataBlockSize, 0);
  return devm_BuildDefaults(context, reinterpret_cast<DEVMODEW *>(block.data()), printerData.data(), deviceName) != 0;
}
}  // namespace

PRINTER_INFO_2W *devq_GetPrinterDefaults(HANDLE printer, DriverContext *context, DEVMODEW *devmode, INT32 *size,
                                         BOOL *ok) {
  if (ok) *ok = FALSE;
  if (!printer || !context || !devmode || !size || !ok) return nullptr;
  auto *info = reinterpret_cast<PRINTER_INFO_2W *>(util_GetPrinterInfo(printer, 2));
  if (!info) return nullptr;
  std::vector<BYTE> built;
  const DEVMODEW *source = info->pDevMode;
  if (!source) {
    if (!BuildDefaults(context, info->pPrinterName, built)) {
      GlobalFree(info);
      return nullptr;
    }
    source = reinterpret_cast<const DEVMODEW *>(built.data());
  }
  const int rc = devm_ConvertCore(info->pPrinterName, context, source, devmode, size, kConvertMode);
  if (rc != kConvertedOlder && rc != kConvertedCopied && rc != kConvertedDefaults) {
    GlobalFree(info);
    return nullptr;
  }
  // The enforced values go into a whole SettingsBlock, so an item of the
  // ExtensionBlock cannot write past the caller's 1576 bytes; only the
  // DEVMODE part goes back.
  std::vector<BYTE> block(kSettingsBlockSize, 0);
  memcpy(block.data(), devmode, kPrivateDevmodeSize);
  cfg_ApplySpecialSettings(static_cast<const SpecialSettings *>(context->special),
                           reinterpret_cast<DEVMODEW *>(block.data()), nullptr, 1);
  memcpy(devmode, block.data(), kPrivateDevmodeSize);
  info->pDevMode = devmode;
  *ok = TRUE;
  return info;
}

BOOL devq_CheckQueryItems(DEVMODEW *devmode) {
  if (!devmode) return FALSE;
  for (WORD ddmid : kQueryItems)
    if (!devm_CheckItemValue(nullptr, ddmid, devmode, nullptr, kOpCheck)) return FALSE;
  return TRUE;
}

BOOL store_GetDefaultExtension(HANDLE printer, BYTE *extensionBlock) {
  if (!printer || !extensionBlock) return FALSE;
  DriverContext *context = dctx_Open(printer);
  if (!context) return FALSE;
  std::vector<BYTE> block;
  const bool ok = BuildDefaults(context, kDummyDeviceName, block);
  dctx_Close(context);
  if (!ok) return FALSE;
  memcpy(extensionBlock, block.data() + kPrivateDevmodeSize, kExtensionBlockSize);
  return TRUE;
}

BOOL store_AddPresetFavorites(HANDLE printer, DriverContext *context, const WCHAR *deviceName, WORD *list,
                              DWORD capacity) {
  std::vector<BYTE> block;
  if (!context || !BuildDefaults(context, deviceName, block)) return FALSE;
  return store_AddPresetFavorites(printer, context, block.data(), list, capacity);
}

}  // namespace pdrv
