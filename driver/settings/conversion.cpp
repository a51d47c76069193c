/*
 * conversion.cpp - the DEVMODE conversion core.
 *
 * The caller's DEVMODE is of unknown length: it is first copied, at most
 * dmSize + dmDriverExtra bytes (and never more than a SettingsBlock),
 * into a zeroed SettingsBlock, and only that copy is looked at.  The copy
 * is classified against the driver's defaults: handed back as it is when
 * it carries the current layout, converted when it carries an older one,
 * rebuilt from the defaults otherwise.
 */
#include "conversion.h"

#include <string.h>
#include <vector>

#include "defaults.h"
#include "devm_merge.h"
#include "devm_sync.h"
#include "devm_upgrade.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "printer_level.h"
#include "settings_blocks.h"
#include "winspool.h"

namespace pdrv {
namespace {

/* The caller's DEVMODE copied into a zeroed SettingsBlock; answers the
 * number of bytes copied. */
DWORD CopyIn(const DEVMODEW *in, std::vector<BYTE> &block) {
  const DWORD declared = DWORD(in->dmSize) + in->dmDriverExtra;
  /* The header itself is read only as far as the DEVMODE declares it. */
  const DWORD n = declared < kSettingsBlockSize ? declared : kSettingsBlockSize;
  memcpy(block.data(), in, n);
  return n;
}

}  // namespace

int devm_ConvertCore(const WCHAR *printerName, DriverContext *context, const DEVMODEW *in, DEVMODEW *out,
                     INT32 *size, int mode) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kConvertFailed;
  }
  if (!context) return kConvertFailed;
  if (mode != kConvertMode && mode != kConvertDefaultMode) return kConvertFailed;
  if (*size < INT32(kPrivateDevmodeSize)) {
    *size = kPrivateDevmodeSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return kConvertTooSmall;
  }
  *size = kPrivateDevmodeSize;
  std::vector<BYTE> block(kSettingsBlockSize, 0), pd(kPrinterDataBlockSize, 0);
  auto *dm = (DEVMODEW *)block.data();
  if (mode == kConvertMode) {
    if (!in || !out) return kConvertFailed;
    const DWORD held = CopyIn(in, block);
    std::vector<BYTE> result(kPrivateDevmodeSize, 0);
    switch (devm_Classify(dm, held, (DEVMODEW *)result.data(), printerName, context)) {
      case kUpgradeConverted:
        memcpy(out, result.data(), kPrivateDevmodeSize);
        return kConvertedOlder;
      case kUpgradeCopied:
        memcpy(out, result.data(), kPrivateDevmodeSize);
        return kConvertedCopied;
      case kUpgradeDefaults:
        memcpy(out, result.data(), kPrivateDevmodeSize);
        return kConvertedDefaults;
      default:
        return kConvertFailed;
    }
  }
  if (!out) return kConvertFailed;
  bool ok = devm_BuildDefaults(context, dm, nullptr, printerName) != 0;
  HANDLE printer = nullptr;
  if (ok) ok = printerName && OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, nullptr);
  if (ok) ok = pset_LoadPrinterData(printer, pd.data(), context);
  if (ok) ok = devm_SyncFormName(context, printer, dm, pd.data());
  if (printer) ClosePrinter(printer);
  memcpy(out, block.data(), kPrivateDevmodeSize);
  return ok ? kConvertedDefaults : kConvertFailed;
}

}  // namespace pdrv
