/*
 * pset_upgrade.cpp - the upgrade of a stored PrinterDataBlock
 * (pset_upgrade.h).
 *
 * Every conversion starts from a copy of the defaults and hands over a
 * complete result or the defaults.  The old block is read only through
 * OldBlock, which refuses any item or byte range that does not lie
 * within the bytes the caller holds.
 */
#include "pset_upgrade.h"

#include <string.h>

#include <vector>

#include "config.h"
#include "ddd_query.h"
#include "defaults.h"
#include "item_access.h"
#include "item_table.h"
#include "pl/le.h"
#include "settings_blocks.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

constexpr const WCHAR *kDummyName = u"DummyName";  /* device name of the defaults */
constexpr WORD kIntermediateVersion = 20480;       /* the two-step path's middle  */
constexpr DWORD kOldestCopied = 1608;              /* bytes copied from 16390 on  */
constexpr DWORD kSlotBytes = 34;                   /* one stored user paper slot  */
constexpr DWORD kSlotNameBytes = 30;               /* its name's bytes            */

/* The old block as the caller holds it. */
struct OldBlock {
  const BYTE *p;  /* its bytes          */
  DWORD bytes;    /* how many there are */

  /* The item's field in the block and its bytes (a text's or LOGFONT's
   * capacity, else its natural size), when it lies within the bytes. */
  bool Field(WORD ddmid, const BYTE **field, DWORD *length) const {
    WORD stored = 0, iface = 0, location = 0;
    DWORD natural = 0, capacity = 0;
    const BYTE *address = nullptr;
    ULONG_PTR offset = 0;
    if (ddm_FindItem(ddmid, &stored, &iface, &natural, &capacity, nullptr, p, &address, &offset, &location) != 0 ||
        location != 2)
      return false;
    const DWORD n = capacity ? capacity : natural;
    if (offset + n > bytes) return false;
    *field = address;
    *length = n;
    return true;
  }
  bool Within(WORD ddmid) const {
    const BYTE *f = nullptr;
    DWORD n = 0;
    return Field(ddmid, &f, &n);
  }
  /* The item's number, when the whole item lies within the bytes. */
  bool Item(WORD ddmid, UINT32 *out) const { return Within(ddmid) && ddm_ReadItemNumber(ddmid, nullptr, p, out); }
  /* The unsigned 16-bit value at `at`. */
  bool U16(DWORD at, WORD *out) const {
    if (at + 2 > bytes) return false;
    *out = pl_get16(p + at);
    return true;
  }
};

/* Item `to` of `out` = item `from` of the old block, in its own type and
 * size; a text as at most its field's bytes, terminated. */
bool CopyItem(const OldBlock &old, WORD from, BYTE *out, WORD to) {
  if (!old.Within(from)) return false;
  WORD type = 0;
  INT32 size = 0;
  BYTE slot[16] = {};
  if (ddm_GetItem(from, nullptr, old.p, &type, &size, slot) != 0) return false;
  if (type != 6) return ddm_SetItem(to, nullptr, out, type, size, slot) == 0;
  const BYTE *field = nullptr;
  DWORD capacity = 0;
  if (!old.Field(from, &field, &capacity)) return false;
  std::vector<WCHAR> text(capacity / 2 + 1, 0);
  size_t n = 0;
  while (n < capacity / 2 && (text[n] = WCHAR(pl_get16(field + 2 * n))) != 0) ++n;
  text[n] = 0;
  const WCHAR *p = text.data();
  return ddm_SetItem(to, nullptr, out, 6, INT32((n + 1) * 2), &p) == 0;
}

WORD Family(DWORD model) { return WORD(model & 0xFFF0); }

bool Set(BYTE *pd, WORD ddmid, INT32 value) { return cfg_SetItemValue(ddmid, nullptr, pd, value) == 0; }
bool Reset(DriverContext *c, BYTE *pd, WORD ddmid) { return devm_ResetItemToDefault(c, nullptr, ddmid, pd) == 1; }

/* A user paper slot's name: at most the listed bytes, terminated. */
bool SetSlotName(BYTE *pd, int slot, const BYTE *stored) {
  WCHAR name[kSlotNameBytes / 2 + 1] = {};
  for (DWORD i = 0; i < kSlotNameBytes / 2; ++i) name[i] = WCHAR(pl_get16(stored + 2 * i));
  name[kSlotNameBytes / 2] = 0;
  const WCHAR *text = name;
  INT32 bytes = 0;
  while (name[bytes / 2]) bytes += 2;
  return ddm_SetItem(WORD(5929 + slot), nullptr, pd, 6, bytes + 2, &text) == 0;
}

/* A user paper slot from (width, length, name) at three offsets. */
bool CopySlot(const OldBlock &in, BYTE *pd, int slot, DWORD width, DWORD length, DWORD name) {
  WORD w = 0, l = 0;
  if (!in.U16(width, &w) || !in.U16(length, &l) || name + kSlotNameBytes > in.bytes) return false;
  return Set(pd, WORD(5889 + slot), w) && Set(pd, WORD(5909 + slot), l) && SetSlotName(pd, slot, in.p + name);
}

bool BuildDefaults(DriverContext *c, BYTE *pd) {
  memset(pd, 0, kPrinterDataBlockSize);
  return devm_BuildDefaults(c, nullptr, pd, kDummyName) != 0;
}

/* The input laid over a copy of the defaults, with the current marks and
 * the version steps. */
bool ConvertOlder(DriverContext *c, const PrinterDataLayoutInfo &in, const OldBlock &old,
                  const PrinterDataLayoutInfo &d, const BYTE *defaults, BYTE *out) {
  memcpy(out, defaults, kPrinterDataBlockSize);
  DWORD n = in.size < kPrinterDataBlockSize ? in.size : kPrinterDataBlockSize;
  if (n > old.bytes || n != in.size) return false;
  memcpy(out, old.p, n);
  if (!Set(out, 8203, d.revision) || !Set(out, 8204, d.version) || !Set(out, 8202, d.size) ||
      !Set(out, 5137, INT32(d.model)))
    return false;
  const WORD v = in.version;
  const WORD family = Family(d.model);
  UINT32 x = 0, y = 0, z = 0;
  if (v == 20482 && ddm_ReadItemNumber(4364, nullptr, out, &x) && x == 0 && !Reset(c, out, 4364)) return false;
  if (v < 20497) {
    if (!old.Item(4101, &x)) return false;
    if (x != 0) {
      INT32 value;
      if (family == 0x20) value = 4;
      else if (family == 0x30 || family == 0x40 || family == 0xA0 || family == 0x110) value = 1;
      else if (family == 0x190) value = 2;
      else return false;
      if (!Set(out, 4359, value)) return false;
    }
  }
  if (v < 20485) {
    if (!old.Item(4104, &x) || !old.Item(4117, &y)) return false;
    WORD option = 1;
    if (x) option = d.model != 0x37 ? 2 : 1;
    if (y) ++option;
    DddOptionInfo *info = nullptr;
    int error = 0;
    INT32 value = 0;
    if (dctx_GetItemOption(c, 4355, option, &info, &error) && info->value && info->valueLength > 0)
      value = info->value[0];
    dctx_FreeOption(info);
    if (!Set(out, 4355, value)) return false;
  }
  if (v < 20496 && family == 0x30) {
    INT32 value = 2;
    if (d.model != 0x37) {
      if (!old.Item(4107, &x) || !old.Item(4106, &y) || !old.Item(4105, &z)) return false;
      value = x ? 3 : y ? 2 : z ? 1 : 0;
    }
    if (!Set(out, 4357, value)) return false;
  }
  if (v < 20496) {
    if (!old.Item(5127, &x) || !Set(out, 5163, x == 5 || x == 6 ? 1 : 0)) return false;
    if (x == 1 && !Set(out, 5127, 7)) return false;
    if (x == 5 && (!Reset(c, out, 5127) || !Set(out, 5178, 7))) return false;
  }
  if (!Reset(c, out, 4129) || !Reset(c, out, 5153)) return false;
  if (v < 20544 && (!old.Item(4097, &x) || !Set(out, 4362, x ? 1 : 0))) return false;
  if (v < 20800 && !CopyItem(old, 8209, out, 8213)) return false;
  return true;
}

/* The intermediate block (driver version 20480) from an input of a
 * version below it. */
bool ConvertOldest(DriverContext *c, const PrinterDataLayoutInfo &in, const OldBlock &old,
                   const PrinterDataLayoutInfo &d, BYTE *mid) {
  if (!BuildDefaults(c, mid)) return false;
  const WORD v = in.version;
  if (v < 16390) {
    /* The bytes as they are, never more than the block holds. */
    if (in.size > kPrinterDataBlockSize || in.size > old.bytes) return false;
    memcpy(mid, old.p, in.size);
  } else {
    if (kOldestCopied + 10 * kSlotBytes > old.bytes) return false;
    memcpy(mid, old.p, kOldestCopied);
    for (int i = 0; i < 10; ++i) {
      const DWORD at = kOldestCopied + DWORD(i) * kSlotBytes;
      if (!CopySlot(old, mid, i, at, at + 2, at + 4)) return false;
    }
  }
  if (!Set(mid, 8202, kPrinterDataBlockSize)) return false;
  if (v == 256 && ddd_TestOptionMask(&c->primary, &c->chained, 4103) == 0 && !Set(mid, 4103, 1)) return false;
  if ((v == 16385 || v == 16386 || (v == 16389 && d.model == 115)) && !Set(mid, 5137, INT32(d.model))) return false;
  if (v <= 12288 && Family(d.model) == 0x10) {
    UINT32 x = 0;
    if (!ddm_ReadItemNumber(4365, nullptr, mid, &x)) return false;
    if (x == 0 && !Set(mid, 8205, 0x01010501)) return false;
    if (x == 1 && !Set(mid, 8205, 0x01010702)) return false;
  }
  if (v < 16389 && !Reset(c, mid, 8206)) return false;
  if (v < 16390)
    for (int i = 0; i < 5; ++i)
      if (!CopySlot(old, mid, i, 896 + 2 * DWORD(i), 906 + 2 * DWORD(i), 916 + 30 * DWORD(i))) return false;
  return true;
}

}  // namespace

bool pset_ReadLayoutInfo(const BYTE *block, DWORD bytes, const PrinterDataLayoutInfo *defaults,
                         PrinterDataLayoutInfo *info) {
  if (!block || !info) return false;
  const OldBlock b{block, bytes};
  UINT32 revision = 0, version = 0, size = 0, model = 0;
  if (!b.Item(8203, &revision) || !b.Item(8204, &version) || !b.Item(8202, &size)) return false;
  const bool fromDefaults =
      defaults && (version < 16387 || (version == 16389 && defaults->model == 115) ||
                   (version == 20736 && Family(defaults->model) == 0x350));
  if (fromDefaults) model = defaults->model;
  else if (!b.Item(5137, &model)) return false;
  *info = PrinterDataLayoutInfo{WORD(revision), WORD(version), WORD(size), model};
  return true;
}

int pset_UpgradePrinterData(const BYTE *input, DWORD bytes, BYTE *output, DriverContext *context) {
  if (!output || !context) return kUpgradeFailed;
  std::vector<BYTE> defaults(kPrinterDataBlockSize), mid(kPrinterDataBlockSize);
  if (!BuildDefaults(context, defaults.data())) return kUpgradeFailed;
  PrinterDataLayoutInfo d{}, in{};
  const OldBlock old{input, input ? bytes : 0};
  bool ok = pset_ReadLayoutInfo(defaults.data(), kPrinterDataBlockSize, nullptr, &d) &&
            pset_ReadLayoutInfo(input, old.bytes, &d, &in);
  if (ok && in.model == d.model && in.revision <= d.revision) {
    if (in.revision == d.revision) {
      if (in.version == d.version && old.bytes >= kPrinterDataBlockSize) {
        memcpy(output, input, kPrinterDataBlockSize);
        return kUpgradeCopied;
      }
    } else if (in.version < kIntermediateVersion) {
      PrinterDataLayoutInfo m = d;
      m.version = kIntermediateVersion;
      if (ConvertOldest(context, in, old, d, mid.data()) &&
          ConvertOlder(context, m, OldBlock{mid.data(), kPrinterDataBlockSize}, d, defaults.data(), output))
        return kUpgradeConverted;
    } else if (ConvertOlder(context, in, old, d, defaults.data(), output)) {
      return kUpgradeConverted;
    }
  }
  memcpy(output, defaults.data(), kPrinterDataBlockSize);
  return kUpgradeDefaults;
}

}  // namespace pdrv
