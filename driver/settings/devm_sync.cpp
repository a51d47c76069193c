/*
 * devm_sync.cpp - public DEVMODE fields in step with their private items
 * (devm_sync.h).
 */
#include "devm_sync.h"

#include <initializer_list>
#include <string.h>

#include "ddd_query.h"
#include "devm_items.h"
#include "kernel/memory.h"
#include "printerdata.h"
#include "settings_blocks.h"
#include "winspool.h"

namespace pdrv {

using devm::Get;
using devm::Put;
using devm::PutLike;
using devm::Read;

namespace {

// The sync functions below pair these public items with the driver's own: 15 is derived from 270
// and 345, 22 from 293, while 17 and 292 can be carried either way.
constexpr WORD kItemFields = 6;         /* dmFields             */
constexpr WORD kItemColour = 15;        /* dmColor              */
constexpr WORD kItemTTOption = 17;      /* dmTTOption           */
constexpr WORD kItemQuality = 20;       /* dmPrintQuality       */
constexpr WORD kItemYResolution = 21;   /* dmYResolution        */
constexpr WORD kItemIcmMethod = 22;     /* dmICMMethod          */
constexpr WORD kItemResolution = 14;    /* dmPrintQuality << 16 | dmYResolution */
constexpr WORD kItemColourMode = 270;   /* the driver's colour mode  */
constexpr WORD kItemTrueType = 292;     /* the driver's TrueType mode */
constexpr WORD kItemIcm = 293;          /* the driver's ICM mode     */
constexpr WORD kItemMonoMode = 345;     /* the second colour mode    */
constexpr WORD kItemCopyRule = 457;     /* 0 and 2: no tray copies   */
constexpr WORD kItemForceMono = 5202;   /* printer forced to monochrome */

/* Sets or clears `bits` of dmFields. */
BOOL SetFields(DEVMODEW *devmode, DWORD bits, BOOL on) {
  // The current value is read first so that bits outside `bits` survive, and it goes back with the
  // type and size just read.
  Read f;
  if (!Get(kItemFields, devmode, nullptr, &f)) return FALSE;
  const DWORD v = on ? DWORD(f.value) | bits : DWORD(f.value) & ~bits;
  return Put(kItemFields, devmode, nullptr, f.type, f.size, v);
}

/* dmFields bits by a flag item. */
BOOL FieldsByFlag(DEVMODEW *devmode, WORD flag, DWORD bits) {
  Read r;
  if (!Get(flag, devmode, nullptr, &r)) return FALSE;
  // Only an exact 1 sets the bits; any other flag value clears them.
  return SetFields(devmode, bits, r.value == 1);
}

/* Whether any of `ids` reads nonzero; FALSE in *ok when a read fails. */
BOOL AnySet(const DEVMODEW *devmode, const BYTE *printerData, std::initializer_list<WORD> ids, BOOL *ok) {
  // `ok` is only ever lowered, so the caller must start it at TRUE and can share it over several
  // calls. A failed read does not end the loop.
  BOOL any = FALSE;
  for (WORD id : ids) {
    Read r;
    if (!Get(id, devmode, printerData, &r)) *ok = FALSE;
    else if (r.Int() != 0) any = TRUE;
  }
  return any;
}

}  // namespace

BOOL devm_SyncScaleField(DEVMODEW *devmode) { return FieldsByFlag(devmode, 1324, DM_SCALE); }

BOOL devm_SyncPaperDimFields(DEVMODEW *devmode) {
  return FieldsByFlag(devmode, 1331, DM_PAPERLENGTH | DM_PAPERWIDTH);
}

// Item 1314 selects how the result is built. At 1, three groups of items each give one bit: with
// only 279 and 277 nonzero the result is 1 | 4 = 5. At any other value, one nonzero item among
// 274, 278 and 282 gives all three bits, 7, and otherwise the result is 0.
BOOL devm_SyncItem273(DEVMODEW *devmode, BYTE *printerData) {
  Read mode;
  if (!Get(1314, devmode, printerData, &mode)) return FALSE;
  BOOL ok = TRUE;
  DWORD result = 0;
  if (mode.value == 1) {
    if (AnySet(devmode, printerData, {275, 279, 283}, &ok)) result |= 1;
    if (AnySet(devmode, printerData, {276, 280, 284}, &ok)) result |= 2;
    if (AnySet(devmode, printerData, {277, 281, 285}, &ok)) result |= 4;
  } else if (AnySet(devmode, printerData, {274, 278, 282}, &ok)) {
    result = 7;
  }
  // Testing `ok` first leaves item 273 as it was when any of the reads failed.
  return ok && Put(273, devmode, printerData, kTypeUInt32, 4, result);
}

// TRUE does not mean that a copy took place: a copy rule of 0 or 2, or a source equal to `skip`,
// also succeeds and leaves the target alone.
BOOL devm_CopyItemUnless(DEVMODEW *devmode, BYTE *printerData, INT32 skip, WORD source, WORD target) {
  Read rule, s;
  if (!Get(kItemCopyRule, devmode, printerData, &rule)) return FALSE;
  if (rule.value == 0 || rule.value == 2) return TRUE;
  if (!Get(source, devmode, printerData, &s)) return FALSE;
  if (s.Int() == skip) return TRUE;
  return PutLike(target, devmode, printerData, s.value);
}

BOOL devm_SyncDefaultSource(DEVMODEW *devmode, BYTE *printerData) {
  return devm_CopyItemUnless(devmode, printerData, 258, 265, 13);
}

// Monochrome (1) needs both modes to be 1; 270 at 1 with 345 at 2 still gives colour (2).
BOOL devm_ColorFromModes(WORD type345, WORD type270, const void *value345, const void *value270, SHORT *colour) {
  if (!colour) return FALSE;
  *colour = ddm_ValueToInt(type270, value270) == 1 && ddm_ValueToInt(type345, value345) == 1 ? 1 : 2;
  return TRUE;
}

BOOL devm_SyncColor(DEVMODEW *devmode, BYTE *printerData) {
  Read force, mode, mono;
  if (!Get(kItemForceMono, devmode, printerData, &force) || !Get(kItemColourMode, devmode, printerData, &mode))
    return FALSE;
  if (force.value == 1 && mode.Int() != 1) {
    if (!Put(kItemColourMode, devmode, printerData, mode.type, mode.size, 1)) return FALSE;
    // The local copy must follow the stored item, because the colour below is computed from `mode`
    // and not read again.
    mode.value = 1;
  }
  if (!Get(kItemMonoMode, devmode, printerData, &mono)) return FALSE;
  SHORT colour = 2;
  devm_ColorFromModes(mono.type, mode.type, &mono.value, &mode.value, &colour);
  return PutLike(kItemColour, devmode, printerData, UINT64(WORD(colour))) && SetFields(devmode, DM_COLOR, TRUE);
}

// From the public side, 1 gives 1, and any other value turns a nonzero private mode into 2 but
// keeps 0. Private 1 with public 3 thus becomes 2. Towards the public side, 1 gives DMTT_BITMAP
// (1) and the rest DMTT_SUBDEV (3), so a private 0 survives the round trip.
BOOL devm_SyncTrueTypeOption(DEVMODEW *devmode, BYTE *printerData, int direction) {
  Read tt, pub;
  if (!Get(kItemTrueType, devmode, printerData, &tt)) return FALSE;
  if (direction == kTrueTypeFromPublic) {
    if (!Get(kItemTTOption, devmode, printerData, &pub)) return FALSE;
    const UINT64 v = pub.Int() == 1 ? 1 : tt.value != 0 ? 2 : 0;
    return Put(kItemTrueType, devmode, printerData, tt.type, tt.size, v);
  }
  return PutLike(kItemTTOption, devmode, printerData, tt.value == 1 ? 1 : 3);
}

BOOL devm_SyncIcmMethod(DEVMODEW *devmode, BYTE *printerData) {
  Read icm;
  if (!Get(kItemIcm, devmode, printerData, &icm)) return FALSE;
  // Private mode 3 becomes DMICMMETHOD_SYSTEM (2), all others DMICMMETHOD_NONE (1).
  return PutLike(kItemIcmMethod, devmode, printerData, icm.value == 3 ? 2 : 1) &&
         SetFields(devmode, DM_ICMMETHOD, TRUE);
}

BOOL devm_CopyPaperFromPrinter(DriverContext *context, DEVMODEW *target, BYTE *printerData, HANDLE printer) {
  (void)context;
  if (!target) return FALSE;
  BYTE *info = util_GetPrinterInfo(printer, 2);
  if (!info) return FALSE;
  const DEVMODEW *dm = ((const PRINTER_INFO_2W *)info)->pDevMode;
  // The zeroed, full-size copy lets items be read from a DEVMODE shorter than a SettingsBlock;
  // what the printer's block lacks reads as zero.
  auto *copy = (SettingsBlock *)GlobalAlloc(GPTR, sizeof(SettingsBlock));
  BOOL ok = dm && copy;
  if (ok) {
    size_t bytes = size_t(dm->dmSize) + dm->dmDriverExtra;
    // A longer block is cut here, or the memcpy would run past the copy.
    if (bytes > sizeof(SettingsBlock)) bytes = sizeof(SettingsBlock);
    memcpy(copy, dm, bytes);
    const DEVMODEW *from = &copy->dm.pub;
    for (WORD id : {WORD(8), WORD(9), WORD(10)}) {
      Read r;
      // The first failure ends the loop, but items already written stay in `target`.
      if (!(ok = Get(id, from, printerData, &r) && Put(id, target, printerData, r.type, r.size, r.value))) break;
    }
    if (ok) ok = devm::CopyText(19, from, printerData, target, printerData);
  }
  if (copy) GlobalFree(copy);
  // `dm` points into `info`, so this must wait until the copying is over.
  GlobalFree(info);
  return ok;
}

int devm_CheckPublicField(DriverContext *context, DEVMODEW *devmode, BYTE *printerData, WORD ddmid, int operation) {
  if (!devmode) return 0;
  // A DEVMODEW this short does not hold the later ICM fields in full, so the items are refused
  // before any lookup: item 22 with dmSize 188 returns 0, with 220 it is checked.
  if (ddmid >= 22 && ddmid <= 25 && devmode->dmSize <= 211) return 0;
  switch (ddmid) {
    case 12: case 13: case 16: case 7: case 17: case 22: case 15: case 11: case 18: case 23:
      return devm_CheckItemValue(context, ddmid, devmode, printerData, operation);
    default:
      // Items not listed pass unchecked, among them 24 and 25 once dmSize is large enough.
      return 1;
  }
}

int devm_CheckHeader(DriverContext *context, DEVMODEW *devmode, BYTE *printerData) {
  if (!devmode) return 0;
  for (WORD id : {WORD(2), WORD(4), WORD(5), WORD(258), WORD(259)})
    if (!devm_CheckItemValue(context, id, devmode, printerData, kOpCheck)) return 0;
  return 1;
}

// The early TRUE returns leave both `target` and its dmFields bits untouched; the bits are set
// only after a value was copied.
BOOL devm_CopyPrintQuality(DriverContext *context, DEVMODEW *target, DEVMODEW *source, BYTE *printerData,
                           int operation) {
  if (operation == kOpCheck) {
    Read r;
    if (!context || !Get(kItemResolution, source, printerData, &r)) return FALSE;
    const DWORD v = DWORD(r.value);
    WORD kind = 0;
    void *node = nullptr;
    // The packed value must be one the primary or chained data knows; 600 by 600 is looked up as
    // 600 << 16 | 600 = 39322200.
    if (ddd_FindItemNode(0, &context->primary, &context->chained, kItemResolution, &v, &kind, &node) != kDddOk)
      return TRUE;
    // The search serves only as an existence test, so the node is released at once.
    ddd_FreeNode(&node, -1);
    if (!Put(kItemResolution, target, printerData, r.type, r.size, r.value)) return FALSE;
  } else if (operation == kOpCheckAny) {
    Read q;
    if (!Get(kItemQuality, source, printerData, &q)) return FALSE;
    // Negative qualities are the DMRES_ constants such as DMRES_HIGH (-4), not dots per inch, and
    // could not serve as a Y resolution.
    if (q.Int() <= 0) return TRUE;
    if (!Put(kItemQuality, target, printerData, q.type, q.size, q.value) ||
        !PutLike(kItemYResolution, target, printerData, q.value))
      return FALSE;
  } else {
    return FALSE;
  }
  return SetFields(target, DM_PRINTQUALITY | DM_YRESOLUTION, TRUE);
}

// A result of 0 can mean a missing block or failed read as well as a stored 0.
INT32 ddm_GetUserSizeFlag(const DEVMODEW *devmode, const BYTE *printerData) {
  Read r;
  if (!devmode || !printerData || !Get(5200, devmode, printerData, &r)) return 0;
  return r.Int();
}

BOOL ddm_SyncUserPaperSize(int direction, DEVMODEW *devmode, BYTE *printerData) {
  if (!devmode || !printerData || (direction != 0 && direction != 1)) return FALSE;
  static constexpr WORD kPairs[2][2] = {{1864, 9}, {1863, 10}}; /* {custom, public} */
  for (const auto &p : kPairs) {
    // Direction 0 goes from custom to public, 1 the other way. If the second pair fails, the first
    // stays copied.
    const WORD from = direction == 0 ? p[0] : p[1], to = direction == 0 ? p[1] : p[0];
    Read r;
    if (!Get(from, devmode, printerData, &r) || !Put(to, devmode, printerData, r.type, r.size, r.value)) return FALSE;
  }
  return TRUE;
}

}  // namespace pdrv
