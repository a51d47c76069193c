/*
 * rule_range.cpp - the first step of a settings page's change: the value
 * range of numeric controls, the stamp limit and the choice of dialog by
 * the control's item flags.
 */
#include <string.h>

#include "ddd_query.h"
#include "rule_checks.h"
#include "rule_messages.h"
#include "ui_services.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

/* Title strings of the page-defined ranges. */
constexpr UINT kIdsRangeOffsets = 300; /* items 309-311              */
constexpr UINT kIdsRangeCounts = 301;  /* items 306, 359 and 385     */
/* Stamps a printer keeps at most. */
constexpr int kStampLimit = 32;

/* A range the page defines for one of its own controls. */
struct PageRange {
  WORD ddmid;     /* the item                         */
  INT32 min, max; /* limits in the stored form        */
  LONG divisor;   /* divisor of the message's numbers */
  bool isSigned;  /* read with the item's type (else unsigned 16-bit) */
  UINT title;     /* title string                     */
};
// Limits are compared in the stored form and the divisor serves the message alone: item 385
// accepts 50 to 240, which the message gives as 5 to 24.
constexpr PageRange kPageRanges[] = {
    {306, 7, 600, 1, false, kIdsRangeCounts},       {359, 5, 24, 1, false, kIdsRangeCounts},
    {385, 50, 240, 10, false, kIdsRangeCounts},     {309, -900, 900, 10, true, kIdsRangeOffsets},
    {310, -900, 900, 10, true, kIdsRangeOffsets},   {311, -900, 900, 10, true, kIdsRangeOffsets},
};

/* The value of an item's option n (1-based) as a signed number read by
 * `type`: 16-bit options for types 2 and 3, else 32-bit. */
bool OptionLimit(DriverContext *ctx, WORD ddmid, WORD n, WORD type, INT32 *out) {
  WCHAR *text = nullptr;
  void *value = nullptr;
  WORD optionType = 0;
  // Text and value are both handed over for release with ddd_MemFree, though only the value is
  // used here.
  if (ddd_GetItemOptionValue(&ctx->primary, &ctx->chained, ddmid, n, &text, &value, &optionType) != kDddOk)
    return false;
  ddd_MemFree(text);
  bool ok = value != nullptr && optionType != 6 && optionType != 9;
  if (ok) {
    BYTE raw[4] = {};
    // Only as many bytes are copied as the option's own type holds, 2, 1 or 4; the rest stay zero.
    // The bytes are then read by the caller's type, so that limits and value compare alike.
    memcpy(raw, value, (optionType == 2 || optionType == 3) ? 2 : optionType == 8 ? 1 : 4);
    *out = ddm_ValueToInt(type, raw);
  }
  ddd_MemFree(value);
  return ok;
}

WORD OutOfRange(WORD *dialogKind) {
  *dialogKind = kDialogRange;
  return kRuleNoCompare;
}

}  // namespace

// Answers kRuleHolds inside the range, kRuleNoCompare with the message filled outside it, and
// kRuleUnchanged for a change without a value. The message is also input: its unit flags, unit and
// decimals must be set before the call.
WORD rule_CheckValueRange(const RuleContext *rc, const ItemChange *change, RuleResult *, WORD *dialogKind,
                          RangeMessage *message) {
  if (!rc || !rc->context || !change || !dialogKind || !message) return kRuleError;
  if (!change->value) return kRuleUnchanged;
  // Page-defined items are judged by the table alone; one without a row is an error and does not
  // fall back to the item's options.
  if (message->unitFlags & kUnitPageDefined) {
    for (const PageRange &r : kPageRanges) {
      if (r.ddmid != change->ddmid) continue;
      // The unsigned reading cuts the value to 16 bits, so 0xFFFF counts as 65535 and fails the
      // maximum instead of passing for -1.
      INT32 v = r.isSigned ? ddm_ValueToInt(change->type, change->value)
                           : INT32(WORD(ddm_ValueToUInt(change->type, change->value)));
      if (r.min <= v && v <= r.max) return kRuleHolds;
      message->name[0] = 0;
      message->titleId = r.title;
      message->minimum = r.min;
      message->maximum = r.max;
      message->type = 4;
      message->divisor = r.divisor;
      message->integer = 1;
      return OutOfRange(dialogKind);
    }
    return kRuleError;
  }
  // Item 263 is limited only while item 1281 is not 0; otherwise its value passes unchecked.
  if (change->ddmid == 263) {
    UINT32 on = 0;
    if (!rule_ReadNumber(rc, nullptr, 1281, &on)) return kRuleError;
    if (on == 0) return kRuleHolds;
  }
  INT32 lo = 0, hi = 0;
  // Options 1 and 2 of the item hold its lower and upper limit.
  if (!OptionLimit(rc->context, change->ddmid, 1, change->type, &lo) ||
      !OptionLimit(rc->context, change->ddmid, 2, change->type, &hi))
    return kRuleError;
  INT32 v = ddm_ValueToInt(change->type, change->value);
  // The comparison uses stored values. Everything below only shapes the numbers shown, so unit
  // conversion cannot change the verdict.
  if (lo <= v && v <= hi) return kRuleHolds;
  message->name[0] = 0;
  message->titleId = 0;
  message->type = 4;
  const DWORD units = message->unitFlags;
  if ((units & (kUnitConvert | kUnitInch)) && message->decimals > 0) {
    LONG d = 1;
    // Gives ten to the power of the decimals: 2 decimals make 100. The bound on d stops at
    // 1000000000, which still fits a 32-bit LONG.
    for (WORD k = 0; k < message->decimals && d <= 100000000; ++k) d *= 10;
    message->divisor = d;
    message->integer = 0;
  } else {
    message->divisor = 1;
    message->integer = 1;
  }
  if (units & kUnitConvert) {
    // Copies serve as the input because the converted limits are written back to lo and hi.
    INT32 a = lo, b = hi;
    uik_ConvertItemValue(2, change->ddmid, 4, &a, &lo);
    uik_ConvertItemValue(2, change->ddmid, 4, &b, &hi);
  }
  // Works on the limits as the step above left them, so the two conversions must keep this order.
  if ((units & kUnitInch) && message->unit == 1) {
    lo = uik_ItemValueToInches(lo, change->ddmid);
    hi = uik_ItemValueToInches(hi, change->ddmid);
  }
  message->minimum = lo;
  message->maximum = hi;
  return OutOfRange(dialogKind);
}

// For item 36865 a count of 31 may still grow and answers kRuleUnchanged, while 32 is refused.
// Item 272 passes without counting.
WORD rule_CheckStampLimit(HANDLE printer, const RuleContext *, const ItemChange *change, WORD *dialogKind) {
  if (!change || !dialogKind) return kRuleError;
  if (change->ddmid == 272) return kRuleHolds;
  if (change->ddmid != 36865 || !printer) return kRuleError;
  const RuleLinkServices *s = rule_GetLinkServices();
  int count = 0;
  // A missing service table, a missing function and a failed count all end as an error, not as a
  // count of 0.
  if (!s || !s->countStamps || !s->countStamps(&count)) return kRuleError;
  if (count < kStampLimit) return kRuleUnchanged;
  *dialogKind = kDialogRefusal;
  return kRuleNoCompare;
}

WORD rule_ApplyDialogChoice(HANDLE printer, const RuleContext *rc, const ItemChange *change, RuleResult *result,
                            WORD itemFlags, WORD *dialogKind, RangeMessage *message) {
  if (!dialogKind) return kRuleError;
  *dialogKind = kDialogConflict;
  // The flags are matched as whole values, not bit by bit: 12 has its own case, while an unlisted
  // mix such as 9 is an error.
  switch (itemFlags) {
    case 1:
      return kRuleUnchanged;
    case 8:
      return rule_CheckValueRange(rc, change, result, dialogKind, message);
    case 12: {
      WORD r = rule_CheckValueRange(rc, change, result, dialogKind, message);
      // Only a value inside its range goes on to the conflict dialog; a range message or an error
      // is returned as it is.
      if (r != kRuleHolds) return r;
      *dialogKind = kDialogConflict;
      return kRuleNoCompare;
    }
    case 4: case 36: case 132:
      return kRuleNoCompare;
    case 16:
      return rule_CheckStampLimit(printer, rc, change, dialogKind);
    case 68: case 100:
      *dialogKind = kDialogLayout;
      return kRuleNoCompare;
    default:
      return kRuleError;
  }
}

}  // namespace pdrv
