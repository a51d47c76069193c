/*
 * rule_choice.cpp - the pairs of settings that exclude each other: a
 * stamp and the papers or layouts it cannot be printed on, and the two
 * job-monitor settings.  A change that meets one gets a two-line choice
 * and the settings that its first line writes.
 */
#include <string.h>

#include "item_access.h"
#include "kernel32.h"
#include "rule_checks.h"
#include "rule_messages.h"
#include "text_format.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

constexpr UINT kIdsLine = 706;          /* one line: name, value         */
constexpr UINT kIdsStamp = 302;         /* stamp choice, first part      */
constexpr UINT kIdsNoStamp = 426;       /* stamp choice, second line     */
constexpr UINT kIdsMonitorName = 2016;  /* choice between 1321 and 1333  */
constexpr UINT kIdsMonitorFirst = 2017; /* its first line's value        */
constexpr UINT kIdsMonitorSecond = 2018; /* its second line's value      */
constexpr WORD kStampText = 297;        /* the stamp's text              */
constexpr WORD kStampFont = 299;        /* the stamp's second text       */

/* Which pair a change meets. */
enum class Pair { None, Stamp, MonitorA, MonitorB };

WCHAR *Line(const WCHAR *format, const WCHAR *name, const WCHAR *value) {
  WCHAR one[kRuleTextUnits * 3];
  const WCHAR *parts[2] = {name, value};
  if (!txt_ApplyFormat(format, parts, 2, one, kRuleTextUnits * 3)) return nullptr;
  int n = lstrlenW(one);
  auto *t = (WCHAR *)GlobalAlloc(GMEM_FIXED, size_t(n + 1) * sizeof(WCHAR));
  if (t) memcpy(t, one, size_t(n + 1) * sizeof(WCHAR));
  return t;
}

/* A fix of an empty text (type 6, size 8). */
bool EmptyTextFix(FixSetting *f, WORD ddmid) {
  auto *text = (WCHAR *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(WCHAR));
  auto *holder = (WCHAR **)GlobalAlloc(GMEM_FIXED, sizeof(WCHAR *));
  if (!text || !holder) {
    GlobalFree(text);
    GlobalFree(holder);
    return false;
  }
  *holder = text;
  *f = FixSetting{ddmid, 6, 8, holder};
  return true;
}

/* A fix of a flag set to 0 (type 1, size 4). */
bool ZeroFlagFix(FixSetting *f, WORD ddmid) {
  void *v = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4);
  if (!v) return false;
  *f = FixSetting{ddmid, 1, 4, v};
  return true;
}

}  // namespace

void rule_FreeDialogChoice(DialogChoice *choice) {
  if (!choice) return;
  GlobalFree(choice->first);
  GlobalFree(choice->second);
  for (WORD k = 0; choice->fixes && k < choice->count; ++k) {
    FixSetting &f = choice->fixes[k];
    if (f.type == 6 && f.value) GlobalFree(*(WCHAR **)f.value);
    GlobalFree(f.value);
  }
  GlobalFree(choice->fixes);
  *choice = DialogChoice{};
}

WORD rule_CheckItemSpecialCase(HMODULE module, const RuleContext *rc, const ItemChange *change,
                               DialogChoice *choice) {
  if (!rc || !rc->context || !change || !choice) return kRuleError;
  const WORD id = change->ddmid;
  if (id != 8 && id != 296 && id != 321 && id != 1321 && id != 1333) return kRuleError;
  const UINT32 v = change->value ? ddm_ValueToUInt(change->type, change->value) : 0;
  Pair pair = Pair::None;
  const WCHAR *stamp = nullptr;
  if (id == 8 || id == 296 || id == 321) {
    bool applies = id == 296 || (change->value && ((id == 8 && v >= 307 && v <= 310) || (id == 321 && v == 1)));
    WORD type = 0;
    INT32 size = 0;
    INT_PTR slot = 0;
    if (ddm_GetItem(kStampText, rc->settings, rc->printerData, &type, &size, &slot) != 0 || type != 6)
      return kRuleError;
    stamp = (const WCHAR *)slot;
    if (applies && stamp && stamp[0]) pair = Pair::Stamp;
  } else if (change->value && v != 0) {
    UINT32 partner = 0;
    if (!rule_ReadNumber(rc, nullptr, id == 1321 ? 1333 : 1321, &partner)) return kRuleError;
    if (partner != 0 && rule_IsJobMonitorEnabled(rc->context)) pair = id == 1321 ? Pair::MonitorA : Pair::MonitorB;
  }
  if (pair == Pair::None) return kRuleDone;

  WCHAR format[kRuleTextUnits], name[kRuleTextUnits], a[kRuleTextUnits], b[kRuleTextUnits];
  bool texts = txt_LoadString(module, kIdsLine, format, kRuleTextUnits);
  if (pair == Pair::Stamp) {
    texts = texts && txt_LoadString(module, kIdsStamp, name, kRuleTextUnits) &&
            txt_LoadString(module, kIdsNoStamp, b, kRuleTextUnits);
    if (texts) lstrcpynW(a, stamp, kRuleTextUnits);
  } else if (pair == Pair::MonitorA) {
    DWORD one = 1, zero = 0;
    texts = texts && rule_FormatItemValue(FALSE, module, rc, name, 1333, nullptr, 0) &&
            rule_FormatItemValue(FALSE, module, rc, a, 1333, &one, 0) &&
            rule_FormatItemValue(FALSE, module, rc, b, 1333, &zero, 0);
  } else {
    texts = texts && txt_LoadString(module, kIdsMonitorName, name, kRuleTextUnits) &&
            txt_LoadString(module, kIdsMonitorFirst, a, kRuleTextUnits) &&
            txt_LoadString(module, kIdsMonitorSecond, b, kRuleTextUnits);
  }
  if (!texts) return kRuleError;

  DialogChoice built{};
  built.first = Line(format, name, a);
  built.second = Line(format, name, b);
  built.count = pair == Pair::Stamp ? 2 : 1;
  built.fixes = (FixSetting *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, built.count * sizeof(FixSetting));
  bool ok = built.first && built.second && built.fixes;
  if (ok && pair == Pair::Stamp) ok = EmptyTextFix(&built.fixes[0], kStampText) && EmptyTextFix(&built.fixes[1], kStampFont);
  else if (ok) ok = ZeroFlagFix(&built.fixes[0], pair == Pair::MonitorA ? 1333 : 1321);
  if (!ok) {
    rule_FreeDialogChoice(&built);
    rule_FreeDialogChoice(choice);
    return kRuleNoMemory;
  }
  rule_FreeDialogChoice(choice);
  *choice = built;
  return kRuleDone;
}

}  // namespace pdrv
