/*
 * devm_upgrade.cpp - the upgrade of DEVMODEs and stored SettingsBlocks
 * (devm_upgrade.h).
 *
 * The input is read only within what its header says it holds
 * (dmSize + dmDriverExtra) and what the caller holds; every conversion
 * starts from a copy of the defaults and hands over a complete result or
 * the defaults.
 */
#include "devm_upgrade.h"

#include <stddef.h>
#include <string.h>

#include <vector>

#include "ddd_query.h"
#include "defaults.h"
#include "devm_old_layout.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "pl/le.h"
#include "printerdata.h"
#include "settings_blocks.h"
#include "util.h"
#include "value_helpers.h"
#include "winspool.h"

namespace pdrv {

namespace {

constexpr DWORD kMinPrivate = 69;           /* smallest private part with a layout */
constexpr WORD kTwoStepBelow = kIntermediateVersion; /* versions converted in two steps */
constexpr WORD kMovedValuesFrom = 20485;    /* printer values moved below this      */
constexpr DWORD kFeatureItem1328 = 0xFFFF002D; /* the device feature of item 1328's step */

/* The input DEVMODE as it is held. */
struct Held {
  const BYTE *p;  /* its bytes                                 */
  DWORD bytes;    /* dmSize + dmDriverExtra, or fewer if held  */

  /* The item's number, when it lies within the held bytes. */
  bool Item(WORD ddmid, UINT32 *out) const {
    WORD stored = 0, iface = 0, location = 0;
    DWORD natural = 0, capacity = 0;
    const BYTE *address = nullptr;
    ULONG_PTR offset = 0;
    const auto *dm = reinterpret_cast<const DEVMODEW *>(p);
    if (ddm_FindItem(ddmid, &stored, &iface, &natural, &capacity, dm, nullptr, &address, &offset, &location) != 0 ||
        location != 0 || offset + natural > bytes)
      return false;
    return ddm_ReadItemNumber(ddmid, dm, nullptr, out);
  }
};

/* What the input holds: dmSize + dmDriverExtra, bounded by `bytes`. */
DWORD HeldBytes(const DEVMODEW *dm, DWORD bytes) {
  if (bytes && bytes < offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD)) return 0;
  const DWORD claimed = DWORD(dm->dmSize) + dm->dmDriverExtra;
  return bytes && bytes < claimed ? bytes : claimed;
}

bool SameText(const WCHAR *a, const WCHAR *b) {
  for (int i = 0; i < 32; ++i) {
    WCHAR x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = WCHAR(x - 32);
    if (y >= u'a' && y <= u'z') y = WCHAR(y - 32);
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

/* The defaults of the device into a scratch SettingsBlock and its
 * PrinterDataBlock. */
struct Defaults {
  std::vector<BYTE> settings = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> data = std::vector<BYTE>(kPrinterDataBlockSize);
  DEVMODEW *dm() { return reinterpret_cast<DEVMODEW *>(settings.data()); }
  bool Build(DriverContext *c, const WCHAR *device) { return devm_BuildDefaults(c, dm(), data.data(), device) != 0; }
};

bool SetNumber(DEVMODEW *dm, WORD ddmid, INT32 value) {
  WORD type = 0;
  INT32 size = 0;
  INT_PTR slot = 0;
  if (ddm_GetItem(ddmid, dm, nullptr, &type, &size, &slot) != 0 || type == 6 || type == 9) return false;
  slot = 0;
  return ddm_IntToValue(type, &slot, value) == 1 && ddm_SetItem(ddmid, dm, nullptr, type, size, &slot) == 0;
}
bool Reset(DriverContext *c, DEVMODEW *dm, BYTE *pd, WORD ddmid) { return devm_ResetItemToDefault(c, dm, ddmid, pd) == 1; }

/* The version steps of the current family on `out` (input `in`). */
bool VersionSteps(DriverContext *c, const DevmodeLayoutInfo &info, const Held &in, DEVMODEW *out, BYTE *pd,
                  UINT32 model, const WCHAR *device) {
  const WORD v = info.version;
  const WORD family = WORD(model & 0xFFF0);
  UINT32 x = 0, y = 0;
  if (family == 0x20 && !Reset(c, out, pd, 271)) return false;
  if (!in.Item(350, &x)) return false;
  if (x == 0 && !Reset(c, out, pd, 350)) return false;
  if (v < kMovedValuesFrom) {
    if (!in.Item(1308, &x) || !in.Item(1311, &y) || !SetNumber(out, 454, (x == 1 ? 1 : 0) + (y == 1 ? 2 : 0)))
      return false;
    if (!in.Item(1306, &x) || !in.Item(1309, &y) || !SetNumber(out, 455, (x == 1 ? 1 : 0) + (y == 1 ? 2 : 0)))
      return false;
  }
  if (v < 20544) {
    DWORD words[3];
    ddd_GetFeatureWords(&c->primary, words);
    if (util_TestFeatureBit(words, kFeatureItem1328)) {
      if (!in.Item(321, &x)) return false;
      if ((x & 0xFF) != 2) {
        if (!SetNumber(out, 1328, 0)) return false;
      } else {
        if (!in.Item(1328, &y)) return false;
        if (y != 0 && (!SetNumber(out, 1328, 0) || !SetNumber(out, 320, 11) || !SetNumber(out, 448, 5) ||
                       !SetNumber(out, 465, 2)))
          return false;
      }
    }
  }
  if (((family == 0x770 || family == 0x930) && info.revision <= 4099) || (family == 0x920 && info.revision <= 8585))
    if (!SetNumber(out, 1371, 1)) return false;
  /* The settings old versions kept in the printer's values. */
  return v >= kMovedValuesFrom || devm_MovePrinterValues(c, device, out);
}

/* The input laid over the defaults, then the version steps. */
bool ConvertOlder(DriverContext *c, const DevmodeLayoutInfo &info, const Held &in, Defaults &d, DEVMODEW *out,
                  const WCHAR *device) {
  memcpy(out, d.dm(), kPrivateDevmodeSize);
  auto *o = reinterpret_cast<BYTE *>(out);
  const DWORD pub = info.publicSize < kPublicDevmodeSize ? info.publicSize : kPublicDevmodeSize;
  const DWORD priv = info.privateSize < kPrivatePartSize ? info.privateSize : kPrivatePartSize;
  if (DWORD(info.publicSize) + info.privateSize > in.bytes || pub + priv != DWORD(info.publicSize) + info.privateSize)
    return false;
  /* The public part, keeping the output's dmDriverVersion, dmSize and
   * dmDriverExtra; the private part, keeping items 257 and 258. */
  const DWORD keepFrom = offsetof(DEVMODEW, dmDriverVersion), keepTo = offsetof(DEVMODEW, dmDriverExtra) + 2;
  for (DWORD i = 0; i < pub; ++i)
    if (i < keepFrom || i >= keepTo) o[i] = in.p[i];
  for (DWORD i = 4; i < priv; ++i) o[kPublicDevmodeSize + i] = in.p[info.publicSize + i];
  UINT32 model = 0;
  if (!ddm_ReadItemNumber(5137, nullptr, d.data.data(), &model)) return false;
  return VersionSteps(c, info, in, out, d.data.data(), model, device);
}

}  // namespace

bool devm_ReadLayoutInfo(const DEVMODEW *devmode, DWORD bytes, DevmodeLayoutInfo *info) {
  if (!devmode || !info) return false;
  const DWORD held = HeldBytes(devmode, bytes);
  if (held == 0 || devmode->dmDriverExtra < kMinPrivate || DWORD(devmode->dmSize) + kMinPrivate > held) return false;
  const BYTE *p = reinterpret_cast<const BYTE *>(devmode) + devmode->dmSize;
  DevmodeLayoutInfo r{};
  r.publicSize = devmode->dmSize;
  r.specVersion = devmode->dmSpecVersion;
  r.privateSize = devmode->dmDriverExtra;
  r.version = pl_get16(p);
  r.revision = pl_get16(p + 2);
  for (int i = 0; i < 31; ++i) r.model[i] = WCHAR(pl_get16(p + 4 + 2 * i));
  r.model[31] = 0;
  *info = r;
  return true;
}

int devm_Classify(const DEVMODEW *input, DWORD bytes, DEVMODEW *output, const WCHAR *deviceName,
                  DriverContext *context) {
  if (!output || !context) return kUpgradeFailed;
  Defaults d;
  if (!d.Build(context, deviceName)) return kUpgradeFailed;
  DevmodeLayoutInfo in{}, def{};
  const bool ok = input && devm_ReadLayoutInfo(input, bytes, &in) && devm_ReadLayoutInfo(d.dm(), 0, &def);
  if (ok && in.publicSize == def.publicSize && in.specVersion == def.specVersion && SameText(in.model, def.model) &&
      in.revision <= def.revision) {
    const Held held{reinterpret_cast<const BYTE *>(input), HeldBytes(input, bytes)};
    if (in.revision == def.revision) {
      if (in.version == def.version && held.bytes >= kPrivateDevmodeSize) {
        memcpy(output, input, kPrivateDevmodeSize);
        return kUpgradeCopied;
      }
    } else if (in.version >= kTwoStepBelow) {
      if (ConvertOlder(context, in, held, d, output, deviceName)) return kUpgradeConverted;
    } else {
      /* Two steps: the oldest layouts to an intermediate block of the
       * current sizes at version 20483, then that block as any older one. */
      DevmodeLayoutInfo mid = def;
      mid.version = kIntermediateVersion;
      std::vector<BYTE> scratch(kSettingsBlockSize);
      if (devm_ConvertOldestLayout(context, held.p, held.bytes, in, mid, scratch.data(), deviceName) &&
          ConvertOlder(context, mid, Held{scratch.data(), kPrivateDevmodeSize}, d, output, deviceName))
        return kUpgradeConverted;
    }
  }
  memcpy(output, d.dm(), kPrivateDevmodeSize);
  return kUpgradeDefaults;
}

int devm_UpgradeForPrinter(HANDLE printer, const BYTE *stored, DWORD size, BYTE *output) {
  if (!stored || !output || size < offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD)) return kUpgradeFailed;
  auto *info = reinterpret_cast<PRINTER_INFO_1W *>(util_GetPrinterInfo(printer, 1));
  DriverContext *c = info ? dctx_Open(printer) : nullptr;
  int r = kUpgradeFailed;
  if (c) {
    auto *dm = reinterpret_cast<const DEVMODEW *>(stored);
    r = devm_Classify(dm, size, reinterpret_cast<DEVMODEW *>(output), info->pName, c);
    BYTE *ext = output + kExtensionBlockOffset;
    if (r == kUpgradeCopied && size >= kSettingsBlockSize) {
      memcpy(ext, stored + kExtensionBlockOffset, kExtensionBlockSize);
    } else if (r != kUpgradeFailed) {
      Defaults d;
      if (!d.Build(c, info->pName)) {
        r = kUpgradeFailed;
      } else {
        memcpy(ext, d.settings.data() + kExtensionBlockOffset, kExtensionBlockSize);
        if (r == kUpgradeCopied) {
          /* A stored block cut short before its ExtensionBlock: the defaults. */
          memcpy(output, d.settings.data(), kSettingsBlockSize);
          r = kUpgradeDefaults;
        }
        const DWORD after = DWORD(dm->dmSize) + dm->dmDriverExtra;
        if (r == kUpgradeConverted && size > after) {
          const DWORD n = size - after < kExtensionBlockSize ? size - after : kExtensionBlockSize;
          memcpy(ext, stored + after, n);
          if (!Reset(c, reinterpret_cast<DEVMODEW *>(output), nullptr, 1793)) r = kUpgradeDefaults;
        }
      }
    }
    dctx_Close(c);
  }
  GlobalFree(info);
  return r;
}

}  // namespace pdrv
