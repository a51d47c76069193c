/*
 * rule_derive.cpp - deriving the output item 266 from the finishing and
 * output items (rule_derive.h).
 *
 * The mapping is a table of the finisher's output (item 444) with, for
 * no finisher output, a small decision on the model's output kind (the
 * low byte of item 4359).  Items are read and written only through the
 * item seam; nothing is written unless the value changes.
 */
#include "rule_derive.h"

#include "item_access.h"
#include "item_table.h"
#include "model.h"
#include "value_helpers.h"

namespace pdrv {
namespace {

constexpr WORD kOutputItem = 266;             /* the derived item                  */
constexpr DWORD kFeatureJoinedOutput = 0xFFFF002D; /* device feature 45: item 465 decides g */

/* Values of item 266 for the finisher outputs 0..14 (0: decided by the
 * output kind). */
constexpr WORD kByFinisherOutput[] = {0, 12, 15, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 /* 13: below */, 23};

/* The value for no finisher output, by the output kind a. */
WORD ByOutputKind(const OutputSettings &s) {
  const bool plain = s.d == 0 || s.c != 0; /* the start value is kept */
  const bool joined = s.f == 2 && s.g != 0;
  switch (s.a) {
    case 0:
      return s.k != 0 ? 26 : 1;
    case 1:
    case 2: {
      const WORD start = s.a == 1 ? 1 : 24;
      if (s.e != 0 && s.e != 11) return 12;
      return plain ? start : 12;
    }
    case 3:
      if (s.e == 11) return 21;
      if (s.e != 0) return 12;
      return (joined || s.h == 4 || s.h == 5) ? 21 : 23;
    case 4:
      if (s.e == 11) return 21;
      if (s.e != 0) return 12;
      if (joined) return 21;
      if (s.h == 2 || s.h == 3) return 20;
      if (s.h == 4 || s.h == 5) return 21;
      return plain ? 1 : 12;
    default:
      return 1;
  }
}

}  // namespace

int rule_ReadOutputSettings(DriverContext *context, DEVMODEW *settings, BYTE *printerData, OutputSettings *out) {
  if (!context || !out) return 0;
  OutputSettings s{};
  if (!ddm_ReadItemNumber(4359, settings, printerData, &s.a) || !ddm_ReadItemNumber(444, settings, printerData, &s.b) ||
      !ddm_ReadItemNumber(4098, settings, printerData, &s.c) || !ddm_ReadItemNumber(331, settings, printerData, &s.d) ||
      !ddm_ReadItemNumber(320, settings, printerData, &s.e) || !ddm_ReadItemNumber(321, settings, printerData, &s.f))
    return 0;
  s.a &= 0xFF;
  if (!context->printer) return 0;
  UINT32 v465 = 0;
  if (!ddm_ReadItemNumber(465, settings, printerData, &v465)) return 0;
  if (util_HasDeviceFeature(&context->primary, kFeatureJoinedOutput)) {
    s.g = v465 == 2 ? 1 : 0;
  } else if (!ddm_ReadItemNumber(1328, settings, printerData, &s.g)) {
    return 0;
  }
  if (!ddm_ReadItemNumber(448, settings, printerData, &s.h) || !ddm_ReadItemNumber(4126, settings, printerData, &s.k))
    return 0;
  *out = s;
  return 1;
}

int rule_MapOutputCode(DEVMODEW *settings, BYTE *printerData, const OutputSettings *in, WORD *value) {
  if (!settings || !printerData || !in || !value) return 0;
  WORD v = 1;
  if (in->b == 0)
    v = ByOutputKind(*in);
  else if (in->b == 13)
    v = (in->a == 0 && in->k != 0) ? 25 : 1;
  else if (in->b < sizeof(kByFinisherOutput) / sizeof(kByFinisherOutput[0]))
    v = kByFinisherOutput[in->b];
  *value = v;
  return 1;
}

int rule_DeriveOutputItem(DriverContext *context, DEVMODEW *settings, BYTE *printerData, ItemChange *change) {
  if (!change || !change->value) return 0;
  WORD type = 0;
  INT32 size = 0;
  UINT64 slot = 0;
  if (ddm_GetItem(kOutputItem, settings, printerData, &type, &size, &slot) != kItemOk) return 0;
  const UINT32 current = ddm_ValueToUInt(type, &slot);
  OutputSettings s{};
  WORD v = 0;
  if (!rule_ReadOutputSettings(context, settings, printerData, &s) || !rule_MapOutputCode(settings, printerData, &s, &v))
    return 0;
  change->ddmid = kOutputItem;
  change->type = type;
  *(WORD *)const_cast<void *>(change->value) = v;
  if (v == current) return 1;
  UINT64 next = 0;
  if (!ddm_IntToValue(type, &next, INT_PTR(v))) return 0;
  return ddm_SetItem(kOutputItem, settings, printerData, type, size, &next) == kItemOk ? 1 : 0;
}

}  // namespace pdrv
