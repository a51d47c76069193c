/*
 * rule_notice.cpp - the messages the settings pages show for a change:
 * the list of settings, the value-range message and the confirmation of
 * a page layout that does not fit.
 */
#include <string.h>

#include <vector>

#include "ddd_query.h"
#include "item_access.h"
#include "kernel32.h"
#include "resfile.h" /* util_MessageBox */
#include "rule_checks.h"
#include "rule_messages.h"
#include "rule_texts.h"
#include "text_format.h"
#include "ui_services.h"
#include "user32.h"
#include "util.h"

namespace pdrv {

namespace {

constexpr UINT kIdsCaption = 265;      /* caption of every box          */
constexpr UINT kIdsRangeText = 700;    /* value out of range            */
constexpr UINT kIdsLine = 706;         /* one line of a list            */
constexpr UINT kIdsItemList = 712;     /* a list of settings            */
constexpr UINT kIdsAutoChange = 711;   /* settings changed automatically */
/* Items a list never shows. */
constexpr WORD kNeverListed[] = {346, 348, 8205, 443, 342, 343};
/* Items an action list never shows. */
constexpr WORD kNeverActions[] = {346, 348, 8205, 391, 342, 343};
/* Items an action list holds at most. */
constexpr int kMaxActionItems = 20;
/* The flags word of a rule whose actions replace earlier ones. */
constexpr WORD kFlagsReplacing = 4;
/* Kind of the rules that change settings on their own. */
constexpr WORD kKindAutoChange = 9;
/* Room of a whole list text, in units. */
constexpr int kListRoom = 1024;
/* Answer of rule_ShowItemListMessage for Cancel. */
constexpr WORD kAnswerCancel = 8;
/* Strings of the conflict reactions. */
constexpr UINT kIdsWarnValue = 701;    /* warning, change with a value        */
constexpr UINT kIdsWarnNoValue = 724;  /* warning, change without a value     */
constexpr UINT kIdsAskValue = 705;     /* question, change with a value       */
constexpr UINT kIdsAskNoValue = 725;   /* question, change without a value    */
constexpr UINT kIdsAsk1333 = 2000;     /* question when item 1333 changes     */
constexpr UINT kIdsInfo10 = 708;       /* information for kinds 10 and 11     */
constexpr UINT kIdsInfo12 = 4733;      /* information for kinds 12 and 13     */
constexpr UINT kIdsKind5 = 709;        /* question for kind 5                 */
constexpr UINT kIdsRefusal = 710;      /* refusal for kind 7                  */
/* The device feature that silences the kind-2 warning. */
constexpr DWORD kFeatureNoKind2Warning = 0xFFFF0030;
/* Items of the detail word's bits (bit 0 first). */
constexpr WORD kDetailItems[] = {8, 262, 13, 265, 389, 266, 410, 411, 407, 408, 409, 333};
/* Operator of a target that is checked by the paper limits, never listed. */
constexpr BYTE kOpUserSizeLimits = 9;
/* Connectors of rule targets: OR with the next, and the two that close. */
constexpr BYTE kConnectorOr = 2;
constexpr BYTE kConnectorAnd = 1;
/* The answers of a conflict reaction. */
constexpr WORD kApply = 9;   /* apply the change with its resolution */
constexpr WORD kGoOn = 3;    /* go on without a resolution           */
constexpr WORD kCancel = 10; /* cancel the change                    */

/* A growing text in a GlobalAlloc'd buffer of kListRoom units. */
struct ListText {
  WCHAR *buf = nullptr;
  int used = 0;
  bool init() {
    buf = (WCHAR *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kListRoom * sizeof(WCHAR));
    return buf != nullptr;
  }
  bool add(const WCHAR *s) {
    int n = lstrlenW(s);
    if (used + n >= kListRoom) return false;
    memcpy(buf + used, s, size_t(n) * sizeof(WCHAR));
    used += n;
    buf[used] = 0;
    return true;
  }
};

/* Shows a box with caption 265; 0 when the caption is missing or the box fails. */
int Show(HMODULE module, HWND owner, const WCHAR *text, UINT style) {
  WCHAR caption[kRuleTextUnits];
  if (!txt_LoadString(module, kIdsCaption, caption, kRuleTextUnits)) return 0;
  return util_MessageBox(owner, text, caption, style);
}

/* The unit flags of the dialog's session; false without a session. */
bool UnitFlags(HWND window, DWORD *flags) {
  UiSession *session = uik_GetDialogSession(window);
  DWORD inch = 0, oneDecimal = 0;
  if (!session || !uisess_GetUnitFlags(session, &inch, &oneDecimal)) return false;
  *flags = (inch ? kUnitInch : 0) | (oneDecimal ? kUnitOneDecimal : 0);
  return true;
}

/* Reads an item's current value into `slot` in the form the text
 * builders take (a number in its type's width, a text as a pointer to
 * its pointer). */
bool CurrentValue(const RuleContext *rc, WORD ddmid, INT_PTR *slot) {
  WORD type = 0;
  INT32 size = 0;
  return ddm_GetItem(ddmid, rc->settings, rc->printerData, &type, &size, slot) == 0 && type != 9;
}

/* One line "name: value" by string 706 appended to out; false on failure. */
bool AddLine(HMODULE module, const RuleContext *rc, const WCHAR *line, WORD id, const void *value, DWORD unitFlags,
             ListText *out, bool *skipped, BOOL withRanges = FALSE) {
  WCHAR name[kRuleTextUnits], text[kRuleTextUnits], one[kRuleTextUnits * 3];
  *skipped = false;
  if (!rule_FormatItemValue(FALSE, module, rc, name, id, nullptr, unitFlags) ||
      !rule_FormatItemValue(withRanges, module, rc, text, id, value, unitFlags))
    return false;
  if (name[0] == u'!') {
    *skipped = true;  // an empty line
    return true;
  }
  const WCHAR *parts[2] = {name, text};
  return txt_ApplyFormat(line, parts, 2, one, kRuleTextUnits * 3) && out->add(one);
}

}  // namespace

bool rule_ListItems(HMODULE module, const RuleContext *rc, const WORD *ids, WORD count, DWORD unitFlags,
                    WCHAR **text) {
  if (!text) return false;
  *text = nullptr;
  if (!rc || !rc->context || !ids) return false;
  WCHAR line[kRuleTextUnits];
  if (!txt_LoadString(module, kIdsLine, line, kRuleTextUnits)) return false;
  UINT32 colourShown = 0;
  rule_ReadNumber(rc, nullptr, 5202, &colourShown);
  ListText out;
  if (!out.init()) return false;
  WORD seen[kListRoom / 4 + 1] = {0};
  for (WORD k = 0; count ? k < count : ids[k] != 0; ++k) {
    WORD id = ids[k];
    bool skip = id == 0 || (id == 270 && colourShown != 1);
    for (WORD never : kNeverListed) skip = skip || id == never;
    if (skip || !rule_AppendUniqueId(id, seen, int(sizeof(seen) / sizeof(seen[0])))) continue;
    INT_PTR slot = 0;
    bool skipped = false;
    if (!CurrentValue(rc, id, &slot) || !AddLine(module, rc, line, id, &slot, unitFlags, &out, &skipped)) {
      GlobalFree(out.buf);
      return false;
    }
  }
  *text = out.buf;
  return true;
}

bool rule_ListActionItems(HMODULE module, const RuleContext *rc, WORD changed, const WORD *numbers, WORD n,
                          DWORD unitFlags, WCHAR **text) {
  if (!text) return false;
  *text = nullptr;
  if (!rc || !rc->context || (n && !numbers)) return false;
  WCHAR line[kRuleTextUnits];
  if (!txt_LoadString(module, kIdsLine, line, kRuleTextUnits)) return false;
  /* The rule nodes stay read while their action texts are listed. */
  std::vector<DddNode *> rules;
  struct Entry {
    RuleActionValue v;  /* the value listed */
  };
  std::vector<Entry> entries;
  bool ok = true, group = false;
  for (WORD k = 0; k < n && ok; ++k) {
    DddNode *rule = nullptr;
    if (ddd_ReadNodeByIndex(1, &rc->context->primary, &rc->context->chained, 7, numbers[k], &rule) != kDddOk) {
      ok = false;
      break;
    }
    rules.push_back(rule);
    for (WORD a = 0; a < rule->arr[1].count && ok; ++a) {
      RuleActionValue v;
      if (rule_ResolveAction(rc, &rule->arr[1].items[a], &v) != kRuleDone) {
        ok = false;
        break;
      }
      bool skip = v.ddmid == changed;
      for (WORD never : kNeverActions) skip = skip || v.ddmid == never;
      if (skip) continue;
      Entry *found = nullptr;
      for (Entry &e : entries)
        if (e.v.ddmid == v.ddmid) found = &e;
      if (found) {
        if (rule->w[0] != kFlagsReplacing) continue;
        if (found->v.type != v.type) ok = false;
        else found->v = v;
        continue;
      }
      const bool inGroup = v.ddmid >= 1296 && v.ddmid <= 1301;
      if (inGroup && group) continue;
      if (int(entries.size()) >= kMaxActionItems) continue;
      group = group || inGroup;
      entries.push_back(Entry{v});
    }
  }
  ListText out;
  ok = ok && out.init();
  for (size_t k = 0; ok && k < entries.size(); ++k) {
    bool skipped = false;
    ok = AddLine(module, rc, line, entries[k].v.ddmid, rule_ActionValuePtr(&entries[k].v), unitFlags, &out, &skipped);
  }
  for (DddNode *r : rules) ddd_FreeNode(&r);
  if (!ok) {
    GlobalFree(out.buf);
    return false;
  }
  *text = out.buf;
  return true;
}

WORD rule_ShowConflictMessageCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                                  LONG divisor, BOOL integer, WORD ddmid, const WCHAR *name, WORD type,
                                  INT32 minimum, INT32 maximum) {
  if (!rc) return kRuleError;
  WCHAR shown[kRuleTextUnits], lo[kRuleTextUnits], hi[kRuleTextUnits];
  if (name && name[0]) lstrcpynW(shown, name, kRuleTextUnits);
  else if (!rule_FormatItemValue(FALSE, module, rc, shown, ddmid, nullptr, unitFlags)) return kRuleError;
  if (!rule_FormatDecimal(module, integer, lo, divisor, type, &minimum) ||
      !rule_FormatDecimal(module, integer, hi, divisor, type, &maximum))
    return kRuleError;
  const WCHAR *inserts[3] = {shown, lo, hi};
  WCHAR *text = nullptr;
  if (!rule_LoadFormattedString(module, &text, 0, kIdsRangeText, 3, inserts)) return kRuleError;
  int answer = Show(module, owner, text, MB_OK | MB_ICONWARNING);
  GlobalFree(text);
  return answer ? kRuleDone : kRuleError;
}

WORD rule_ShowConflictMessage(HMODULE module, HWND window, const RuleContext *rc, LONG divisor, BOOL integer,
                              WORD ddmid, const WCHAR *name, WORD type, INT32 minimum, INT32 maximum,
                              DWORD unitFlags) {
  DWORD flags = 0;
  if (!UnitFlags(window, &flags)) return kRuleError;
  return rule_ShowConflictMessageCore(module, window, flags | (unitFlags & ~DWORD(kUnitInch | kUnitOneDecimal)), rc,
                                      divisor, integer, ddmid, name, type, minimum, maximum);
}

WORD rule_ShowItemListMessageCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                                  const WORD *ids, WORD count) {
  WCHAR *list = nullptr;
  if (!rule_ListItems(module, rc, ids, count, unitFlags, &list)) return kRuleError;
  if (!list[0]) {
    GlobalFree(list);
    return kRuleDone;
  }
  const WCHAR *inserts[1] = {list};
  WCHAR *text = nullptr;
  bool built = rule_LoadFormattedString(module, &text, 0, kIdsItemList, 1, inserts);
  GlobalFree(list);
  if (!built) return kRuleError;
  int answer = Show(module, owner, text, MB_OKCANCEL | MB_ICONINFORMATION);
  GlobalFree(text);
  if (answer == IDOK) return kRuleDone;
  return answer == IDCANCEL ? kAnswerCancel : kRuleError;
}

WORD rule_ShowItemListMessage(HMODULE module, HWND window, DriverContext *context, DEVMODEW *settings,
                              BYTE *printerData, const WORD *ids, WORD count) {
  DWORD flags = 0;
  if (!UnitFlags(window, &flags)) return kRuleError;
  RuleContext rc{context, settings, printerData};
  return rule_ShowItemListMessageCore(module, window, flags, &rc, ids, count);
}

WORD rule_ConfirmOptionChangeCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                                  const ItemChange *change) {
  if (!rc || !change) return kRuleError;
  WORD *others = nullptr;
  WORD fit = rule_CheckLayoutFit(rc, change, &others);
  if (fit != 13 && fit != 14) {
    GlobalFree(others);
    return fit == 0 ? kRuleHolds : kRuleError;
  }
  /* 13: form 1 (string 715); 14: form 0 (716); both warnings with OK. */
  WCHAR *text = nullptr;
  const bool built = rule_FormatConfirmText(module, rc, fit == 13 ? 1 : 0, change, others, unitFlags, 0, &text);
  GlobalFree(others);
  if (!built) return kRuleUnchanged;
  int answer = Show(module, owner, text, MB_OK | MB_ICONWARNING);
  GlobalFree(text);
  return answer == IDOK ? kRuleHolds : kRuleUnchanged;
}

WORD rule_ConfirmOptionChange(HMODULE module, HWND window, const RuleContext *rc, const ItemChange *change) {
  DWORD flags = 0;
  if (!UnitFlags(window, &flags)) return kRuleError;
  return rule_ConfirmOptionChangeCore(module, window, flags, rc, change);
}

WORD rule_NotifyAutoChangeCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                               const RuleResult *result) {
  if (!rc || !rc->context || !result) return kRuleError;
  /* The matched kind-7 rules whose kind (the flags' low byte) is 9. */
  std::vector<WORD> numbers;
  for (WORD k = 0; k < result->rulesForward.count; ++k) {
    DddNode *rule = nullptr;
    WORD number = result->rulesForward.ids[k];
    if (ddd_ReadNodeByIndex(1, &rc->context->primary, &rc->context->chained, 7, number, &rule) != kDddOk)
      return kRuleError;
    if ((rule->w[0] & 0xFF) == kKindAutoChange) numbers.push_back(number);
    ddd_FreeNode(&rule);
  }
  WCHAR *list = nullptr, *text = nullptr;
  if (!rule_ListActionItems(module, rc, 0, numbers.data(), WORD(numbers.size()), unitFlags, &list)) return kRuleError;
  const WCHAR *inserts[1] = {list};
  bool built = rule_LoadFormattedString(module, &text, 0, kIdsAutoChange, 1, inserts);
  GlobalFree(list);
  if (!built) return kRuleError;
  int answer = Show(module, owner, text, MB_OK | MB_ICONWARNING);
  GlobalFree(text);
  return answer ? kRuleChanged : kRuleError;
}

WORD rule_NotifyAutoChange(HMODULE module, HWND window, const RuleContext *rc, const RuleResult *result) {
  DWORD flags = 0;
  if (!UnitFlags(window, &flags)) return kRuleError;
  return rule_NotifyAutoChangeCore(module, window, flags, rc, result);
}

/* ---- conflict reactions ---- */

namespace {

/* Listed items of one text: never the changed item, never twice, the
 * group 1296-1301 once. */
struct Listed {
  WORD changed;           /* the item of the change        */
  WORD ids[21] = {0};     /* listed so far (zero-ended)    */
  bool group = false;     /* a member of 1296-1301 listed  */
  bool Take(WORD id) {
    if (id == changed || id == 342 || id == 343) return false;
    const bool inGroup = id >= 1296 && id <= 1301;
    if (inGroup && group) return false;
    if (!rule_AppendUniqueId(id, ids, 21)) return false;
    group = group || inGroup;
    return true;
  }
};

/* Lines of the targets of the matched kind-7 rules that take part in the
 * conflict: a group (targets joined up to one whose connector is not
 * AND) whose alternatives hold is listed from its start. */
bool ListTargets(HMODULE module, const RuleContext *rc, const ItemChange *change, const RuleResult *result,
                 const WCHAR *line, DWORD unitFlags, BOOL withRanges, Listed *listed, ListText *out) {
  for (WORD k = 0; k < result->rulesForward.count; ++k) {
    DddNode *rule = nullptr;
    if (ddd_ReadNodeByIndex(1, &rc->context->primary, &rc->context->chained, 7, result->rulesForward.ids[k],
                            &rule) != kDddOk)
      return false;
    bool ok = true;
    if (rule->w[0] != kFlagsReplacing) {
      const DddArray &t = rule->arr[0];
      WORD start = 0;
      for (WORD i = 0; ok && i < t.count; ++i) {
        DddElement cond = t.items[i];
        WORD d = 0;
        const WORD holds = rule_TestCondition(rc, change, &cond, &d);
        if (holds == 2) {
          ok = false;
          break;
        }
        WORD j = i;
        while (j < t.count && t.items[j].connector == kConnectorOr) ++j;
        if (j >= t.count) j = WORD(t.count - 1);
        if (holds == 1 && t.items[j].connector != kConnectorAnd) {
          for (WORD g = start; ok && g <= j; ++g) {
            const DddElement &m = t.items[g];
            if (m.op == kOpUserSizeLimits || !listed->Take(m.a)) continue;
            INT_PTR slot = 0;
            bool skipped = false;
            ok = CurrentValue(rc, m.a, &slot) && AddLine(module, rc, line, m.a, &slot, unitFlags, out, &skipped,
                                                         withRanges);
          }
          start = WORD(j + 1);
          i = j;
        } else if (t.items[i].connector != kConnectorOr && t.items[i].connector != kConnectorAnd) {
          start = WORD(i + 1);
        }
      }
    }
    ddd_FreeNode(&rule);
    if (!ok) return false;
  }
  return true;
}

/* Lines of the items of the detail word's bits, with ranges. */
bool ListDetails(HMODULE module, const RuleContext *rc, WORD detail, const WCHAR *line, DWORD unitFlags,
                 Listed *listed, ListText *out) {
  for (size_t b = 0; b < sizeof kDetailItems / sizeof kDetailItems[0]; ++b) {
    const WORD id = kDetailItems[b];
    if (!(detail & (1u << b)) || !listed->Take(id)) continue;
    INT_PTR slot = 0;
    bool skipped = false;
    if (!CurrentValue(rc, id, &slot) || !AddLine(module, rc, line, id, &slot, unitFlags, out, &skipped, TRUE))
      return false;
  }
  return true;
}

/* The change's display name and value text (empty without a value). */
bool NameAndValue(HMODULE module, const RuleContext *rc, const ItemChange *change, DWORD unitFlags, WCHAR *name,
                  WCHAR *value) {
  value[0] = 0;
  return rule_FormatItemValue(FALSE, module, rc, name, change->ddmid, nullptr, unitFlags) &&
         (!change->value || rule_FormatItemValue(FALSE, module, rc, value, change->ddmid, change->value, unitFlags));
}

/* The first target of item 267 or 320 in the matched kind-7 rules, as
 * the display text of its value; empty when none. */
bool StapleOrFinishText(HMODULE module, const RuleContext *rc, const RuleResult *result, DWORD unitFlags,
                        WCHAR *text) {
  text[0] = 0;
  for (WORD k = 0; k < result->rulesForward.count; ++k) {
    DddNode *rule = nullptr;
    if (ddd_ReadNodeByIndex(1, &rc->context->primary, &rc->context->chained, 7, result->rulesForward.ids[k],
                            &rule) != kDddOk)
      return false;
    bool done = false, ok = true;
    for (WORD i = 0; i < rule->arr[0].count && !done; ++i) {
      const DddElement &t = rule->arr[0].items[i];
      if (t.a != 267 && t.a != 320) continue;
      ok = rule_FormatItemValue(FALSE, module, rc, text, t.a, ddd_ValueBytes(&t.value), unitFlags);
      done = true;
    }
    ddd_FreeNode(&rule);
    if (!ok) return false;
    if (done) return true;
  }
  return true;
}

}  // namespace

bool rule_BuildConflictText(HMODULE module, const RuleContext *rc, const ItemChange *change, const RuleResult *result,
                            const WCHAR *extra1, const WCHAR *extra2, DWORD unitFlags, bool question, WCHAR **text) {
  if (!text) return false;
  *text = nullptr;
  if (!rc || !rc->context || !change || !result) return false;
  WCHAR line[kRuleTextUnits], name[kRuleTextUnits], value[kRuleTextUnits];
  if (!txt_LoadString(module, kIdsLine, line, kRuleTextUnits) ||
      !NameAndValue(module, rc, change, unitFlags, name, value))
    return false;
  Listed listed{change->ddmid};
  ListText targets;
  WCHAR *actions = nullptr;
  bool ok = targets.init() &&
            ListTargets(module, rc, change, result, line, unitFlags, result->detail != 0, &listed, &targets) &&
            (!extra1 || targets.add(extra1)) &&
            (!result->detail || ListDetails(module, rc, result->detail, line, unitFlags, &listed, &targets));
  if (ok && question) {
    ok = rule_ListActionItems(module, rc, change->ddmid, result->rulesForward.ids, result->rulesForward.count,
                              unitFlags, &actions);
    if (ok && extra2) {
      ListText more;
      ok = more.init() && more.add(actions) && more.add(extra2);
      GlobalFree(actions);
      actions = more.buf;
    }
  }
  if (ok) {
    const bool withValue = change->value != nullptr;
    UINT id;
    const WCHAR *inserts[4];
    int n = 0;
    if (question && change->ddmid == 1333) {
      id = kIdsAsk1333;
      inserts[n++] = targets.buf;
      inserts[n++] = actions;
    } else {
      id = question ? (withValue ? kIdsAskValue : kIdsAskNoValue) : (withValue ? kIdsWarnValue : kIdsWarnNoValue);
      inserts[n++] = name;
      if (withValue) inserts[n++] = value;
      inserts[n++] = targets.buf;
      if (question) inserts[n++] = actions;
    }
    ok = rule_LoadFormattedString(module, text, 0, id, n, inserts);
  }
  GlobalFree(targets.buf);
  GlobalFree(actions);
  return ok;
}

WORD rule_HandleConflictCore(HMODULE module, HWND owner, DWORD unitFlags, const RuleContext *rc,
                             const ItemChange *change, const WCHAR *extra1, const WCHAR *extra2,
                             const RuleResult *result) {
  if (!rc || !rc->context || !change || !result) return kRuleError;
  const WORD kind = result->kind;
  WCHAR *text = nullptr;
  switch (kind) {
    case 0: case 4: case 9:
      return kApply;
    case 2: {
      DWORD words[3];
      ddd_GetFeatureWords(&rc->context->primary, words);
      if (util_TestFeatureBit(words, kFeatureNoKind2Warning)) return kGoOn;
      if (rule_BuildConflictText(module, rc, change, result, extra1, nullptr, unitFlags, false, &text))
        Show(module, owner, text, MB_OK | MB_ICONWARNING);
      GlobalFree(text);
      return kGoOn;
    }
    case 3: case 8: {
      if (!rule_BuildConflictText(module, rc, change, result, extra1, extra2, unitFlags, true, &text))
        return kRuleError;
      const int answer = Show(module, owner, text, MB_OKCANCEL | MB_ICONINFORMATION);
      GlobalFree(text);
      if (answer == IDOK) return kApply;
      if (answer == IDCANCEL) return kind == 8 ? kCancel : kGoOn;
      return kRuleError;
    }
    case 5: {
      WCHAR line[kRuleTextUnits], name[kRuleTextUnits], value[kRuleTextUnits], target[kRuleTextUnits];
      Listed listed{change->ddmid};
      ListText list;
      bool ok = txt_LoadString(module, kIdsLine, line, kRuleTextUnits) &&
                NameAndValue(module, rc, change, unitFlags, name, value) &&
                StapleOrFinishText(module, rc, result, unitFlags, target) && list.init() &&
                ListTargets(module, rc, change, result, line, unitFlags, FALSE, &listed, &list);
      const WCHAR *inserts[4] = {name, value, target, list.buf};
      ok = ok && rule_LoadFormattedString(module, &text, 0, kIdsKind5, 4, inserts);
      GlobalFree(list.buf);
      if (!ok) return kRuleError;
      const int answer = Show(module, owner, text, MB_OKCANCEL | MB_ICONINFORMATION);
      GlobalFree(text);
      return answer == IDOK ? kApply : answer == IDCANCEL ? kGoOn : kRuleError;
    }
    case 7: {
      WCHAR line[kRuleTextUnits], name[kRuleTextUnits], value[kRuleTextUnits];
      Listed listed{change->ddmid};
      ListText list;
      bool ok = txt_LoadString(module, kIdsLine, line, kRuleTextUnits) &&
                NameAndValue(module, rc, change, unitFlags, name, value) && list.init() &&
                ListTargets(module, rc, change, result, line, unitFlags, FALSE, &listed, &list);
      const WCHAR *inserts[2] = {name, list.buf};
      if (ok && rule_LoadFormattedString(module, &text, 0, kIdsRefusal, 2, inserts))
        Show(module, owner, text, MB_OK | MB_ICONWARNING);
      GlobalFree(list.buf);
      GlobalFree(text);
      return kCancel;
    }
    case 10: case 11: case 12: case 13: {
      WCHAR name[kRuleTextUnits], value[kRuleTextUnits];
      const WCHAR *inserts[2] = {name, value};
      if (NameAndValue(module, rc, change, unitFlags, name, value) &&
          rule_LoadFormattedString(module, &text, 0, kind <= 11 ? kIdsInfo10 : kIdsInfo12, 2, inserts))
        Show(module, owner, text, MB_OK | MB_ICONWARNING);
      GlobalFree(text);
      return kGoOn;
    }
    default:
      return kRuleError;
  }
}

WORD rule_HandleConflict(HMODULE module, HWND window, const RuleContext *rc, const ItemChange *change,
                         const WCHAR *extra1, const WCHAR *extra2, const RuleResult *result) {
  DWORD flags = 0;
  if (!UnitFlags(window, &flags)) return kRuleError;
  return rule_HandleConflictCore(module, window, flags, rc, change, extra1, extra2, result);
}

}  // namespace pdrv
