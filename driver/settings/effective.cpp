/*
 * effective.cpp - effective item values: the applicability table and the
 * zero forms of items that do not apply.
 */
#include "effective.h"

#include "item_access.h"
#include "item_table.h"

namespace pdrv {
namespace {

/* Rules of the applicability table. */
enum Rule : BYTE {
  kRule293 = 1,       /* 1 when item 293 is 2 or 4, else 2          */
  kRuleNot270Then293, /* 2 when 270 is 1, else the 293 rule         */
  kRuleNot270,        /* 2 when 270 is 1, else 1                    */
  kRuleOnly270,       /* 1 when 270 is 1, else 2                    */
  kRule271Is8,        /* 1 when 271 is 8, else 2                    */
};
struct RuleRow {
  WORD first, last; /* inclusive DDMIDs */
  Rule rule;
};
constexpr RuleRow kRules[] = {
    {273, 277, kRule293},        {282, 288, kRule293},          {1303, 1304, kRule293},
    {1832, 1833, kRule293},      {278, 281, kRuleNot270Then293}, {291, 291, kRuleNot270Then293},
    {392, 400, kRuleNot270},     {1317, 1317, kRuleNot270},     {454, 454, kRuleOnly270},
    {1308, 1308, kRuleOnly270},  {1311, 1311, kRuleOnly270},    {1318, 1318, kRuleOnly270},
    {1307, 1307, kRule271Is8},
};

/* Zero forms of items that do not apply. */
enum Zero : BYTE { kZero32 = 1, kZero16, kZeroByte, kZeroText };
struct ZeroRow {
  WORD first, last;
  Zero zero;
};
constexpr ZeroRow kZeros[] = {
    {273, 273, kZero32},   {392, 400, kZero32},   {1303, 1304, kZero32}, {1307, 1308, kZero32},
    {1311, 1311, kZero32}, {1317, 1318, kZero32}, {274, 288, kZero16},   {291, 291, kZero16},
    {454, 454, kZeroByte}, {1832, 1833, kZeroText},
};

/* Item 8205's value when item 336 is 1. */
constexpr INT_PTR kOutput8205 = 0x01010802;
/* The print quality (item 20) at which item 346 applies. */
constexpr INT32 kQuality346 = 600;

bool ReadNumber(WORD ddmid, const DEVMODEW *dm, const BYTE *pd, INT32 *out) {
  WORD type = 0;
  INT32 size = 0;
  UINT64 v = 0;
  if (ddm_GetItem(ddmid, dm, pd, &type, &size, &v) != kItemOk) return false;
  *out = type == kTypeInt16 ? INT32(SHORT(v)) : INT32(v);
  return true;
}

}  // namespace

int ddm_IsItemApplicable(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData) {
  const RuleRow *row = nullptr;
  for (const RuleRow &r : kRules)
    if (ddmid >= r.first && ddmid <= r.last) row = &r;
  if (!row) return kApplies;
  INT32 v = 0;
  auto rule293 = [&]() {
    INT32 m = 0;
    if (!ReadNumber(293, devmode, printerData, &m)) return kApplyUnknown;
    return m == 2 || m == 4 ? kApplies : kNotApplies;
  };
  switch (row->rule) {
    case kRule293: return rule293();
    case kRuleNot270Then293:
      if (!ReadNumber(270, devmode, printerData, &v)) return kApplyUnknown;
      return v == 1 ? kNotApplies : rule293();
    case kRuleNot270:
      if (!ReadNumber(270, devmode, printerData, &v)) return kApplyUnknown;
      return v == 1 ? kNotApplies : kApplies;
    case kRuleOnly270:
      if (!ReadNumber(270, devmode, printerData, &v)) return kApplyUnknown;
      return v == 1 ? kApplies : kNotApplies;
    case kRule271Is8:
      if (!ReadNumber(271, devmode, printerData, &v)) return kApplyUnknown;
      return v == 8 ? kApplies : kNotApplies;
  }
  return kApplies;
}

int ddm_GetEffectiveItem(WORD ddmid, const DEVMODEW *devmode, const BYTE *printerData, WORD *type, INT32 *size,
                         INT_PTR *value) {
  if (!type || !size || !value) return 3;
  UINT64 v = 0;
  if (ddm_GetItem(ddmid, devmode, printerData, type, size, &v) != kItemOk) return 3;
  *value = INT_PTR(v);
  if (ddmid == 346) {
    INT32 quality = 0;
    if (!ReadNumber(20, devmode, printerData, &quality)) return 3;
    if (quality != kQuality346) *value = 0;
    return 0;
  }
  if (ddmid == 8205) {
    INT32 v336 = 0;
    if (!ReadNumber(336, devmode, printerData, &v336)) return 3;
    if (v336 == 1) *value = kOutput8205;
    return 0;
  }
  const int applies = ddm_IsItemApplicable(ddmid, devmode, printerData);
  if (applies == kApplies) return 0;
  if (applies != kNotApplies) return 3;
  for (const ZeroRow &z : kZeros) {
    if (ddmid < z.first || ddmid > z.last) continue;
    *value = 0;
    *size = z.zero == kZero32 ? 4 : z.zero == kZero16 ? 2 : z.zero == kZeroByte ? 1 : 0;
    return 0;
  }
  return 3;
}

INT_PTR ddm_GetEffectiveInt(const DEVMODEW *devmode, const BYTE *printerData, WORD ddmid, WORD) {
  WORD type = 0;
  INT32 size = 0;
  INT_PTR value = 0;
  if (ddm_GetEffectiveItem(ddmid, devmode, printerData, &type, &size, &value) != 0) return -1;
  if (type == kTypeInt16) return INT_PTR(SHORT(value));
  if (type == kTypeInt32) return INT_PTR(INT32(value));
  return value;
}

}  // namespace pdrv
