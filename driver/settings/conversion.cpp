/*
 * conversion.cpp - the DEVMODE conversion core.
 *
 * The caller's DEVMODE is of unknown length: it is first copied, at most
 * dmSize + dmDriverExtra bytes (and never more than a SettingsBlock),
 * into a zeroed SettingsBlock, and only that copy is looked at.  A copy
 * that carries the current layout is handed back as it is; anything else
 * is rebuilt from the driver's defaults (the upgrade of older layouts is
 * not part of this library yet).
 */
#include "conversion.h"

#include <string.h>
#include <vector>

#include "defaults.h"
#include "devm_merge.h"
#include "devm_sync.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "printer_level.h"
#include "settings_blocks.h"
#include "winspool.h"

namespace pdrv {
namespace {

/* The caller's DEVMODE copied into a zeroed SettingsBlock. */
void CopyIn(const DEVMODEW *in, std::vector<BYTE> &block) {
  const DWORD declared = DWORD(in->dmSize) + in->dmDriverExtra;
  /* The header itself is read only as far as the DEVMODE declares it. */
  const DWORD n = declared < kSettingsBlockSize ? declared : kSettingsBlockSize;
  memcpy(block.data(), in, n);
}

INT32 Number(WORD ddmid, const DEVMODEW *dm) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 v = 0;
  if (ddm_GetItem(ddmid, dm, nullptr, &type, &size, &v) != kItemOk) return -1;
  return INT32(v);
}

/* True when the copy is a DEVMODE of the current layout in full. */
bool IsCurrent(DriverContext *context, DEVMODEW *dm, BYTE *printerData) {
  const DWORD declared = DWORD(dm->dmSize) + dm->dmDriverExtra;
  return dm->dmSize == kPublicDevmodeSize && declared >= kPrivateDevmodeSize &&
         Number(257, dm) == kLayoutVersion && Number(258, dm) == kLayoutRevision &&
         devm_CheckHeader(context, dm, printerData) == 1;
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
    CopyIn(in, block);
    if (IsCurrent(context, dm, pd.data())) {
      memcpy(out, block.data(), kPrivateDevmodeSize);
      return kConvertedCopied;
    }
    if (!devm_BuildDefaults(context, dm, nullptr, printerName)) return kConvertFailed;
    memcpy(out, block.data(), kPrivateDevmodeSize);
    return kConvertedDefaults;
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
