/*
 * rule_engine.cpp - the constraint engine: changes, rule nodes, targets,
 * conditions and the application of rule actions.
 */
#include "rule_engine.h"

#include <string.h>

#include "ddd_query.h"
#include "item_access.h"
#include "kernel/memory.h"
#include "pl/le.h"
#include "rule_checks.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

/* Bits of the rule flags word. */
constexpr WORD kFlagKindMask = 0x00FF;  /* conflict kind               */
// The low byte of the flags word is a conflict kind, the bits above it are switches. A word of
// 0x0201 is kind 1 with the mode 1 skip bit set, and masking leaves 1 to be ranked.
constexpr WORD kFlagSkipMode2 = 0x0100; /* skipped in mode 2           */
constexpr WORD kFlagSkipMode1 = 0x0200; /* skipped in mode 1           */
constexpr WORD kFlagMarked = 0x4000;    /* modes 0 and 3 only          */
// Compared with the whole flags word, not with its low byte. A word of 0x0103 has kind 3 as well
// but does not count as this value.
constexpr WORD kFlagsKeepChanged = 3;   /* whole word: keep earlier changes */

/* Connectors of a target. */
bool ClosesGroup(BYTE c) { return c == 3 || c == 4; }
constexpr BYTE kConnectorOr = 2;

/* A local id list with inline room N that frees its grown array. */
template <int N>
struct LocalList {
  WORD inl[N] = {};
  // Points into the object itself, so a LocalList must not be copied: the copy would use the
  // source's room, and after growth both destructors would free the same array.
  WORD *ids = inl;
  WORD count = 0;
  ~LocalList() { Clear(); }
  void Clear() {
    // rule_AddIdToList replaces `ids` when the list outgrows its room, so a pointer that differs
    // from `inl` is a heap array owned by this list.
    if (ids != inl) GlobalFree(ids);
    ids = inl;
    count = 0;
  }
  // The step passed must be the inline size N, because rule_AddIdToList works out from it and the
  // count when the list is full and whether the old array was itself allocated.
  WORD Add(WORD id) { return rule_AddIdToList(id, N, &ids, &count); }
};

/* A current item value in a pointer-sized slot. */
struct ItemValue {
  WORD type = 0;
  INT32 size = 0;
  // Holds a number in its first bytes or, for type 6, the text pointer itself. That is why Ptr()
  // returns the slot's content for texts and its address for the rest.
  UINT_PTR slot = 0;
  /* The value as the comparisons take it: texts as the text pointer. */
  const void *Ptr() const { return type == 6 ? (const void *)slot : (const void *)&slot; }
};

UINT ReadItem(const RuleContext *rc, WORD ddmid, ItemValue *v) {
  return ddm_GetItem(ddmid, rc->settings, rc->printerData, &v->type, &v->size, &v->slot);
}

/* The change's value as the comparisons take it (texts dereferenced). */
const void *ChangePtr(const ItemChange *change) {
  if (!change->value) return nullptr;
  return change->type == 6 ? *(const WCHAR *const *)change->value : change->value;
}

/* A condition narrowed to its value number k. */
DddElement OneValue(const DddElement &c, WORD k) {
  // The result is a view, not a copy of the bytes: `owned` is cleared so that nobody frees them
  // through it, and `c` must outlive it. With 2-byte elements, k = 3 points 6 bytes into the
  // values.
  DddElement e = c;
  const BYTE *base = ddd_ValueBytes(&c.value);
  e.value.isInline = FALSE;
  e.value.owned = FALSE;
  e.value.count = 1;
  e.value.length = c.value.elemSize;
  e.value.data = base ? base + (DWORD)k * c.value.elemSize : nullptr;
  return e;
}

/* The kind-7 and kind-8 references of an item or option node. */
const DddArray *References(const DddNode *node, WORD direction) {
  // Kinds 3 and 4 keep their reference lists one array further on than the other kinds. Direction
  // 0 selects the kind-7 rule numbers, direction 1 the kind-8 ones.
  if (node->kind == 3 || node->kind == 4) return &node->arr[direction == 0 ? 1 : 2];
  return &node->arr[direction == 0 ? 0 : 1];
}

bool InList(const WORD *ids, WORD n, WORD id) {
  for (WORD i = 0; i < n; ++i)
    if (ids[i] == id) return true;
  return false;
}

/* Frees what ddd_FindItemNode handed over. */
void FreeFound(void *node, WORD kind) {
  // `kind` must be the one reported by the same lookup, since it decides which release function
  // fits the memory.
  if (!node) return;
  if (kind == 1) ddd_MemFree(node);
  else ddd_FreeNode(&node, -1);
}

/* The core of rule_ChangeItem (steps 2-6). */
WORD ChangeCore(WORD mode, HANDLE printer, const RuleContext *rc, const ItemChange *change, const WORD *filter,
                RuleResult *result, WORD **changed, WORD lookup) {
  // Collects the ids of changed items from both the built-in links and the rule nodes. Its
  // destructor releases a grown array on each way out, including the early returns.
  LocalList<kRoomChanged> list;
  RuleResult *previous = rule_NewResult();
  if (!previous) return kRuleNoMemory;
  if (rule_CopyResult(previous, result) != kRuleDone) {
    rule_FreeResult(previous);
    return kRuleNoMemory;
  }
  // The reset has to follow the copy: rule_ResolveChange still matches the filter against the
  // items of the earlier report, while the new report starts empty.
  rule_ResetResult(result);
  WORD code = rule_GetLinkedItems(printer, rc, change, previous, result, &list.ids, &list.count);
  WORD links = code;
  if (code == kRuleDone || code == kRuleNotApplicable) {
    code = rule_ResolveChange(mode, printer, rc, change, filter, previous, result, &list.ids, &list.count, lookup);
    // Having no matching rule nodes is no failure. If the built-in links did not apply either,
    // nothing was examined and the caller's earlier report is put back; otherwise the report made
    // by the links stands.
    if (code == kRuleNotApplicable) {
      code = kRuleDone;
      if (links == kRuleNotApplicable && rule_CopyResult(result, previous) != kRuleDone) code = kRuleNoMemory;
    }
  }
  if (code == kRuleDone && changed && list.count > 0) {
    // The changed item joins its own list only when something else is in it. An id that is already
    // present keeps its place and is not added twice.
    code = list.Add(change->ddmid);
    if (code == kRuleDone) {
      /* The terminator is stored past the ids (0 is never an id). */
      WORD n = list.count;
      // Going through rule_AddIdToList makes room for the terminator if the list is full. If the
      // count does not rise, a 0 was already among the ids and would cut the list short for a
      // reader, so this is an error.
      code = rule_AddIdToList(0, kRoomChanged, &list.ids, &list.count);
      if (code == kRuleDone && list.count == n) code = kRuleError;
    }
    if (code == kRuleDone) {
      // The ids may still lie in the inline room on this stack frame, so the caller gets a
      // separate array to free. Ids 5 and 7 with changed item 9 give 5, 7, 9, 0, which is 8 bytes.
      auto *out = (WORD *)GlobalAlloc(GPTR, sizeof(WORD) * list.count);
      if (!out) {
        code = kRuleNoMemory;
      } else {
        memcpy(out, list.ids, sizeof(WORD) * list.count);
        *changed = out;
      }
    }
  }
  rule_FreeResult(previous);
  return code;
}

}  // namespace

BOOL rule_ReadNumber(const RuleContext *rc, const ItemChange *change, WORD wanted, UINT32 *out) {
  if (!rc || !out) return FALSE;
  // The proposed value goes before the stored one, because a change under test has not been
  // written to the blocks yet.
  if (change && change->ddmid == wanted && change->value) {
    *out = ddm_ValueToUInt(change->type, change->value);
    return TRUE;
  }
  ItemValue v;
  // Types 6 and 9 are refused here, and *out stays untouched whenever the answer is FALSE.
  if (ReadItem(rc, wanted, &v) != 0 || v.type == 6 || v.type == 9) return FALSE;
  *out = ddm_ValueToUInt(v.type, &v.slot);
  return TRUE;
}

/* ---- Entries ---- */

/*
 * rule_ChangeItem: missing blocks, context, result or printer give 1
 * before anything changes.  Mode 1 with a value first probes the current
 * state: a default that the settings already contradict in kind 1, 6, 7
 * or 8 is accepted as it is (kind 0, no changed list).  Then the built-in
 * links, then the rules of the description file; the changed-id list
 * (when asked and not empty) ends with the item itself and a 0.
 */
WORD rule_ChangeItem(WORD mode, HANDLE printer, DriverContext *context, DEVMODEW *settings, BYTE *printerData,
                     const WORD *filter, WORD ddmid, WORD type, const void *value, RuleResult *result,
                     WORD **changed, WORD lookup) {
  // Cleared before the argument checks so that the caller can test or free the pointer after any
  // return.
  if (changed) *changed = nullptr;
  if (!settings || !printerData || !context || !result || !printer) return kRuleError;
  RuleContext rc{context, settings, printerData};
  if (mode == kModeDefaults && value) {
    // The probe runs on its own copy of the report, so the caller's report is still intact for the
    // real run if the probe finds no contradiction.
    RuleResult *probe = rule_NewResult();
    if (!probe) return kRuleNoMemory;
    if (rule_CopyResult(probe, result) != kRuleDone) {
      rule_FreeResult(probe);
      return kRuleNoMemory;
    }
    // A change without a value makes the engine test what the settings hold now instead of the
    // proposed default.
    ItemChange none{ddmid, type, nullptr};
    WORD *probeList = nullptr;
    WORD rc1 = ChangeCore(mode, printer, &rc, &none, filter, probe, &probeList, 0);
    if (probeList) GlobalFree(probeList);
    if (rc1 == kRuleDone && (probe->kind == 1 || probe->kind == 6 || probe->kind == 7 || probe->kind == 8)) {
      // The caller receives the rules and items found by the probe, but with kind 0, so the
      // contradiction is on record without counting as a conflict. A failed copy is still returned
      // as out of memory.
      WORD copied = rule_CopyResult(result, probe);
      result->kind = 0;
      rule_FreeResult(probe);
      return copied;
    }
    rule_FreeResult(probe);
  }
  ItemChange change{ddmid, type, value};
  WORD code = ChangeCore(mode, printer, &rc, &change, filter, result, changed, lookup);
  if (code != kRuleDone && changed && *changed) {
    GlobalFree(*changed);
    *changed = nullptr;
  }
  return code;
}

// Finds the description-file node for the change and runs its forward and then its reverse rules
// in collecting mode. kRuleNotApplicable means the filter ruled the change out or no node was
// found, which ChangeCore turns into done.
WORD rule_ResolveChange(WORD mode, HANDLE printer, const RuleContext *rc, const ItemChange *change,
                        const WORD *filter, const RuleResult *previous, RuleResult *result, WORD **changedList,
                        WORD *changedCount, WORD lookup) {
  if (!rc || !rc->context || !change || !result || !previous) return kRuleError;
  if (changedList && !changedCount) return kRuleError;
  // A null or empty filter lets each change through. With a filter of 12, 0 and a change of item
  // 9, the rules run only if the previous report already names item 12 among its involved items.
  if (filter && filter[0]) {
    bool hit = false;
    for (const WORD *f = filter; *f && !hit; ++f) {
      if (*f == change->ddmid) hit = true;
      for (WORD i = 0; i < previous->itemsInvolved.count && !hit; ++i)
        if (previous->itemsInvolved.ids[i] == *f) hit = true;
    }
    if (!hit) return kRuleNotApplicable;
  }
  // With a null value the lookup is for the item's own node; with a value it can find the node of
  // that option, which has its own rule references.
  const void *value = lookup == 1 ? nullptr : ChangePtr(change);
  WORD kind = 0;
  void *found = nullptr;
  WORD rc1 = ddd_FindItemNode(1, &rc->context->primary, &rc->context->chained, change->ddmid, value, &kind, &found);
  if (rc1 == kDddNoMemory) return kRuleNoMemory;
  if (rc1 != kDddOk || !found) return kRuleNotApplicable;
  // Nodes of other kinds are not searched for references. This counts as done, not as not
  // applicable, so ChangeCore does not restore the earlier report.
  if (kind != 3 && kind != 4 && kind != 13 && kind != 14) {
    FreeFound(found, kind);
    return kRuleDone;
  }
  auto *node = (DddNode *)found;
  // No applied list is needed because collect is 1: matches are recorded and no action is run. The
  // reverse rules follow only if the forward pass succeeded.
  WORD code = rule_Evaluate(mode, 1, 0, printer, rc, change, result, node, nullptr, nullptr, changedList, changedCount);
  if (code == kRuleDone)
    code = rule_Evaluate(mode, 1, 1, printer, rc, change, result, node, nullptr, nullptr, changedList, changedCount);
  ddd_FreeNode(&node);
  return code;
}

// Walks the rules that a node refers to in one direction. With collect 1 a match is entered in the
// report; with collect 0 the rule's actions are written to the settings. A rule that cannot be
// read ends the walk, while a trigger whose values cannot be resolved just skips that rule.
WORD rule_Evaluate(WORD mode, WORD collect, WORD direction, HANDLE printer, const RuleContext *rc,
                   const ItemChange *change, RuleResult *result, DddNode *node, WORD **applied, WORD *appliedCount,
                   WORD **changedList, WORD *changedCount) {
  if (!rc || !rc->context || !change || !node) return kRuleError;
  if (changedList && !changedCount) return kRuleError;
  if (collect == 1 && !result) return kRuleError;
  if (collect == 0 && (!applied || !appliedCount)) return kRuleError;
  WORD scratch = 0;
  WORD *detail = result ? &result->detail : &scratch;
  const DddArray *refs = References(node, direction);
  WORD ruleKind = direction == 0 ? 7 : 8;
  for (WORD r = 0; r < refs->count; ++r) {
    WORD number = refs->items[r].a;
    DddNode *rule = nullptr;
    if (ddd_ReadNodeByIndex(1, &rc->context->primary, &rc->context->chained, ruleKind, number, &rule) != kDddOk)
      return kRuleError;
    DddElement &trigger = rule->e[0];
    if (ddd_ResolveValueArray(rule->file, &trigger) != kDddOk) {
      ddd_FreeNode(&rule);
      continue;
    }
    WORD values = trigger.value.count;
    // A trigger with values is tried once per value. One without values gets a single try under
    // operators 0 and 2 and none under the others, so such a rule cannot match.
    WORD tries = values ? values : (trigger.op == 0 || trigger.op == 2 ? 1 : 0);
    /* Several 16-bit values under operator 1: only the change's own value. */
    int only = -1;
    // Picks the matching value up front instead of trying them all. For values 1, 5, 9 and a
    // current or proposed value of 5, `only` becomes 1 and there is one try. If none is equal or
    // the number cannot be read, `tries` stays 0 and the rule does not match.
    if (values > 1 && trigger.value.elemSize == 2 && trigger.op == 1) {
      UINT32 wanted = 0;
      tries = 0;
      if (rule_ReadNumber(rc, change, trigger.a, &wanted)) {
        const BYTE *base = ddd_ValueBytes(&trigger.value);
        for (WORD k = 0; base && k < values; ++k)
          if (pl_get16(base + 2 * k) == (WORD)wanted) {
            only = k;
            tries = 1;
            break;
          }
      }
    }
    bool matched = false;
    // Stops at the first matching value, so one rule is recorded or applied at most once per walk.
    for (WORD t = 0; t < tries && !matched; ++t) {
      WORD k = only >= 0 ? (WORD)only : t;
      DddElement one = values ? OneValue(trigger, k) : trigger;
      WORD answer = rule_TestRule(mode, collect, direction, printer, rc, change, result, rule, &one, detail,
                                  changedList, changedCount);
      if (answer == 3 || answer == 1) {
        // A match is provisional for these check kinds: the paper or custom size check replaces
        // the answer and can turn it back into no match.
        WORD check = rule_CheckKind(rule->w[0]);
        if ((check >= 1 && check <= 3) || (check >= 5 && check <= 9))
          answer = rule_CheckPaperLimits(mode, rc, change, rule, detail);
        else if (check == 4)
          answer = rule_CheckCustomSizeRange(mode, rc, change, rule);
      }
      matched = answer == 3 || answer == 1;
    }
    WORD code = kRuleDone;
    if (matched) {
      if (collect == 1) {
        code = rule_AddRuleNumber(direction, result, number);
        // The number goes into the report for each matching rule, but the kind changes only if the
        // new one has a strictly higher priority, so on a tie the rule met first decides.
        if (code == kRuleDone) rule_RankConflictKinds(&result->kind, rule->w[0] & kFlagKindMask);
      } else {
        code = rule_ApplyRuleActions(rc, rule, applied, appliedCount);
        // Both answers mean the actions went through, and the walk continues. Anything else is an
        // error and is returned once the rule node has been freed.
        if (code == kRuleUnchanged || code == kRuleChanged) code = kRuleDone;
      }
    }
    ddd_FreeNode(&rule);
    if (code != kRuleDone) return code;
  }
  return kRuleDone;
}

WORD rule_TestRule(WORD mode, WORD collect, WORD direction, HANDLE printer, const RuleContext *rc,
                   const ItemChange *change, RuleResult *result, DddNode *rule, const DddElement *trigger,
                   WORD *detail, WORD **changedList, WORD *changedCount) {
  if (!rc || !change || !rule || !trigger) return 2;
  const DddArray &targets = rule->arr[0];
  // A rule without targets matches at once, before its trigger value or its mode flags are looked
  // at. The answer 3 still sends it through the further checks in rule_Evaluate.
  if (targets.count == 0) return 3;
  // Items are entered before the rule is tested, so the list can also name items of rules that
  // turn out not to match. Forward rules enter their targets and check items, reverse rules the
  // trigger's item.
  if (collect == 1 && result) {
    auto &inv = result->itemsInvolved;
    if (direction == 0) {
      for (WORD i = 0; i < targets.count; ++i)
        if (rule_AddIdToList(targets.items[i].a, kRoomInvolved, &inv.ids, &inv.count) != kRuleDone) return 2;
      if (rule_AddCheckItems(rule->w[0], &inv.ids, &inv.count) != kRuleDone) return 2;
    } else if (rule_AddIdToList(trigger->a, kRoomInvolved, &inv.ids, &inv.count) != kRuleDone) {
      return 2;
    }
  }
  // A trigger with a value concerns just a change of its own item. The comparison takes the
  // proposed value, or the current setting if the change carries none.
  if (trigger->value.count > 0) {
    if (change->ddmid != trigger->a) return 2;
    ItemValue current;
    WORD itype = change->type;
    const void *ivalue = ChangePtr(change);
    if (!change->value) {
      if (ReadItem(rc, change->ddmid, &current) != 0) return 2;
      itype = current.type;
      ivalue = current.Ptr();
    }
    WORD cmp = rule_CompareValues(trigger->op, trigger->value.type, ddd_ValueBytes(&trigger->value), itype, ivalue);
    // 0 is a clear no; 2 also covers values that cannot be compared, such as differing types.
    // rule_Evaluate takes neither as a match.
    if (cmp == kRuleNotHolds) return 0;
    if (cmp != kRuleHolds) return 2;
  }
  return rule_TestTargets(mode, direction, printer, rc, change, rule, trigger, detail, changedList, changedCount);
}

// TRUE means the rule is left out. Flags 0x4001 are skipped in modes 1 and 2 but tested in 0 and
// 3; flags 0x0201 are skipped in modes 1 and 3 but tested in 0 and 2.
BOOL rule_IsFiltered(WORD mode, WORD flags) {
  if (mode == kModeDefaults) return (flags & (kFlagSkipMode1 | kFlagMarked)) != 0;
  if (mode == kModeValidate) return (flags & (kFlagSkipMode2 | kFlagMarked)) != 0;
  if (mode == kModeMarked) return (flags & kFlagMarked) == 0;
  return FALSE;
}

WORD rule_TestTargets(WORD mode, WORD direction, HANDLE printer, const RuleContext *rc, const ItemChange *change,
                      DddNode *rule, const DddElement *trigger, WORD *detail, WORD **changedList,
                      WORD *changedCount) {
  if (!rc || !change || !rule || !trigger) return 2;
  if (rule_IsFiltered(mode, rule->w[0])) return 0;
  WORD scratch = 0;
  if (!detail) detail = &scratch;
  // A reverse rule works the other way round: it matches when its trigger condition does not hold.
  // The condition is copied because rule_TestCondition needs a writable element, and the trigger's
  // item is listed whichever way the test goes.
  if (direction == 1) {
    DddElement cond = *trigger;
    WORD d = 0;
    WORD holds = rule_TestCondition(rc, change, &cond, &d);
    if (holds == 2) return 2;
    if (changedList && rule_AddIdToList(trigger->a, kRoomChanged, changedList, changedCount) != kRuleDone) return 2;
    return holds == 1 ? 0 : 1;
  }
  const DddArray &targets = rule->arr[0];
  const WORD n = targets.count;
  // Ids and detail bits of the open group are kept apart from the caller's until the whole group
  // holds, so a group that fails halfway leaves no trace.
  LocalList<kRoomChanged> group;
  WORD groupDetail = 0;
  bool any = false;
  WORD i = 0;
  while (i < n) {
    DddElement &t = targets.items[i];
    WORD d = 0;
    WORD holds = rule_TestCondition(rc, change, &t, &d);
    if (holds == 2) return 2;
    bool complete = false;
    if (holds == 1) {
      groupDetail |= d;
      if (group.Add(t.a) != kRuleDone) return 2;
      /* The last target closes the group that is still open. */
      if (ClosesGroup(t.connector) || i + 1 == n) {
        complete = true;
      } else if (t.connector == kConnectorOr) {
        /* Alternatives already satisfied are passed over; the first
         * target after them is not tested. */
        WORD j = i + 1;
        while (j < n && targets.items[j].connector == kConnectorOr) ++j;
        if (j >= n) {
          complete = true;
          // The alternatives run to the end of the list, so the group is complete. Setting i to
          // the last target lets the common step below end the loop.
          i = WORD(n - 1);
        } else if (ClosesGroup(targets.items[j].connector) || j + 1 == n) {
          complete = true;
          i = j;
        } else {
          i = WORD(j + 1);
          continue;
        }
      } else {
        ++i;
        continue;
      }
    } else {
      // A failed target with an alternative after it does not fail the group; the next target gets
      // its chance and the ids gathered so far stay.
      if (t.connector == kConnectorOr) {
        ++i;
        continue;
      }
      /* The group failed: on to the target that closes it. */
      WORD j = i;
      while (j < n && !ClosesGroup(targets.items[j].connector)) ++j;
      i = j < n ? WORD(j + 1) : WORD(i + 1);
      groupDetail = 0;
      group.Clear();
      continue;
    }
    if (complete) {
      // When defaults are applied, a group counts only if none of its items is itself in a kind-1
      // conflict. Otherwise it is dropped and the next group is tried.
      if (mode == kModeDefaults) {
        WORD re = rule_RecheckItems(printer, rc, group.ids, group.count);
        if (re == 2) return 2;
        if (re == 1) {
          group.Clear();
          groupDetail = 0;
          ++i;
          continue;
        }
      }
      *detail |= groupDetail;
      any = true;
      // Without a changed list one complete group settles the answer. With a list the remaining
      // groups are tested too, because their ids have to be collected as well.
      if (!changedList) return 1;
      if (rule_AddIdsToList(kRoomChanged, changedList, changedCount, group.ids, group.count) != kRuleDone) return 2;
      group.Clear();
      groupDetail = 0;
      ++i;
    }
  }
  return any ? 1 : 0;
}

WORD rule_TestCondition(const RuleContext *rc, const ItemChange *change, DddElement *condition, WORD *detail) {
  WORD scratch = 0;
  if (!detail) detail = &scratch;
  *detail = 0;
  if (!rc || !rc->context || !change || !condition) return 2;
  DddFile *p = &rc->context->primary, *c = &rc->context->chained;
  // Operator 9 does not compare values. It takes a limits number from a node, e[0] of an item node
  // or e[1] of an option node, and asks whether the user size is within the scope of that check; a
  // number of 0 means the condition does not hold.
  if (condition->op == 9) {
    WORD limits = 0;
    void *found = nullptr;
    WORD kind = 0;
    bool own = false;
    if (condition->a == change->ddmid) {
      /* The changed item's own node, when it is the item (no value in the
       * condition) or the option of the change's value. */
      const void *value = ChangePtr(change);
      WORD r = ddd_FindItemNode(1, p, c, change->ddmid, value, &kind, &found);
      if (r == kDddOk && found) {
        auto *node = (DddNode *)found;
        if ((kind == 3 || kind == 4) && condition->value.count == 0) {
          limits = node->e[0].a;
          own = true;
        } else if ((kind == 13 || kind == 14) && condition->value.count > 0 && value &&
                   rule_CompareValues(0, condition->value.type, ddd_ValueBytes(&condition->value), change->type,
                                      value) == kRuleHolds) {
          limits = node->e[1].a;
          own = true;
        }
      }
      FreeFound(found, kind);
      // Cleared after the release because the same variable receives the second lookup below and
      // is tested for null there.
      found = nullptr;
    }
    if (!own) {
      const void *value = condition->value.count ? ddd_ValueBytes(&condition->value) : nullptr;
      if (ddd_FindItemNode(1, p, c, condition->a, value, &kind, &found) != kDddOk || !found) return 0;
      auto *node = (DddNode *)found;
      if (kind == 3 || kind == 4) limits = node->e[0].a;
      else if (kind == 13 || kind == 14) limits = node->e[1].a;
      FreeFound(found, kind);
    }
    if (limits == 0) return 0;
    WORD bits = 0;
    WORD r = rule_CheckUserSizeLimits(rc, change, limits, &bits);
    if (r == kRuleHolds) {
      *detail |= bits;
      return 1;
    }
    return r == kRuleNotHolds ? 0 : 2;
  }
  ItemValue current;
  UINT got = ReadItem(rc, condition->a, &current);
  // Answer 1 from the read makes the condition false, while other failures are errors. The value
  // compared is the one stored in the blocks, even if the change proposes another for this item.
  if (got == 1) return 0;
  if (got != 0) return 2;
  if (ddd_ResolveValueArray(condition->file, condition) != kDddOk) return 2;
  WORD count = condition->value.count;
  bool holds;
  // An empty value list can contain nothing, so operator 1 (one of the values) fails and operator
  // 2 (none of them) holds. Other operators have nothing to compare with.
  if (count == 0) {
    if (condition->op == 1) holds = false;
    else if (condition->op == 2) holds = true;
    else return 2;
  } else {
    // With values 3 and 7, operator 2 and a current 7 end at the second value with false, while a
    // current 5 stays true. The other operators hold as soon as one value fits: operator 5 with a
    // current 5 succeeds at 3.
    holds = condition->op == 2;
    for (WORD k = 0; k < count; ++k) {
      DddElement one = OneValue(*condition, k);
      /* Operator 2 tests each value for equality: the first equal one ends. */
      BYTE op = condition->op == 2 ? 0 : condition->op;
      WORD cmp = rule_CompareValues(op, one.value.type, ddd_ValueBytes(&one.value), current.type, current.Ptr());
      if (cmp != kRuleHolds && cmp != kRuleNotHolds) return 2;
      if (cmp == kRuleHolds) {
        holds = condition->op != 2;
        break;
      }
    }
  }
  // For operators 7, 8, 10, 11 and 12 equality is just the first half: the user paper must also
  // pass the source check, which supplies the detail bits.
  if (holds && (condition->op == 7 || condition->op == 8 || condition->op >= 10) && condition->op <= 12) {
    WORD bits = 0;
    WORD r = rule_CheckUserPaperFitsSource(rc, change, condition, &bits);
    if (r == kRuleHolds) {
      *detail |= bits;
      return 1;
    }
    return r == kRuleNotHolds ? 0 : 2;
  }
  return holds ? 1 : 0;
}

namespace {
/* One operator on two numbers of one signedness. */
template <typename T>
WORD CompareNumbers(BYTE op, T i, T r) {
  bool h;
  switch (op) {
    // Operators 7, 8 and 10 to 12 are plain equality at this level; their extra paper check is
    // made in rule_TestCondition.
    case 0: case 1: case 7: case 8: case 10: case 11: case 12: h = i == r; break;
    case 2: h = i != r; break;
    case 3: h = i < r; break;
    case 4: h = i <= r; break;
    case 5: h = i > r; break;
    case 6: h = i >= r; break;
    default: return kRuleNoCompare;
  }
  return h ? kRuleHolds : kRuleNotHolds;
}
}  // namespace

// Signedness decides the ordering operators: the 16-bit pattern 0xFFFF is -1 as type 2 and so less
// than 1, but 65535 as type 3 and so greater.
WORD rule_CompareSigned(BYTE op, INT32 i, INT32 r) { return CompareNumbers<INT32>(op, i, r); }

WORD rule_CompareUnsigned(BYTE op, UINT32 i, UINT32 r) { return CompareNumbers<UINT32>(op, i, r); }

// The operator reads from item to rule: operator 3 holds when `i` is less than `r`. Types must be
// identical, so types 2 and 3 do not compare although both are 16 bits wide.
WORD rule_CompareValues(BYTE op, WORD rtype, const void *r, WORD itype, const void *i) {
  if (rtype != itype) return kRuleTypeMismatch;
  bool equalityOnly = rtype == 1 || rtype == 6;
  switch (rtype) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 10: break;
    default: return kRuleBadType;
  }
  if (!r || !i) return kRuleMissingValue;
  if (equalityOnly && ((op >= 3 && op <= 6) || op == 9)) return kRuleNoCompare;
  if (rtype == 6) {
    const WCHAR *a = (const WCHAR *)i, *b = (const WCHAR *)r;
    size_t k = 0;
    while (a[k] && a[k] == b[k]) ++k;
    // Texts are reduced to 0 for equal and 1 for different and compared with 0, so operator 0
    // holds for equal texts and operator 2 for different ones. The match is exact, including case.
    return rule_CompareUnsigned(op, a[k] == b[k] ? 0 : 1, 0);
  }
  if (rtype == 1) return rule_CompareUnsigned(op, pl_get32(i), pl_get32(r));
  if (rtype == 2) return rule_CompareSigned(op, (SHORT)pl_get16(i), (SHORT)pl_get16(r));
  if (rtype == 4 || rtype == 10) return rule_CompareSigned(op, (INT32)pl_get32(i), (INT32)pl_get32(r));
  if (rtype == 3) return rule_CompareUnsigned(op, pl_get16(i), pl_get16(r));
  if (rtype == 5) return rule_CompareUnsigned(op, pl_get32(i), pl_get32(r));
  return rule_CompareUnsigned(op, *(const BYTE *)i, *(const BYTE *)r);
}

// Writes one value with the size that its type implies. A type not listed is refused before
// anything is written, and any failure of the write comes back as kRuleError.
WORD rule_ApplySetting(const RuleContext *rc, const ItemChange *change) {
  if (!rc || !change || !change->value) return kRuleError;
  INT32 size;
  switch (change->type) {
    case 1: case 4: case 5: case 10: size = 4; break;
    case 2: case 3: size = 2; break;
    case 8: size = 1; break;
    case 6: {
      const WCHAR *s = *(const WCHAR *const *)change->value;
      if (!s) return kRuleError;
      size = ddm_GetValueSize(s, 6, -1);
      break;
    }
    default: return kRuleError;
  }
  return ddm_SetItem(change->ddmid, rc->settings, rc->printerData, change->type, size, change->value) == 0
             ? kRuleDone
             : kRuleError;
}

WORD rule_ResolveAction(const RuleContext *rc, const DddElement *action, RuleActionValue *out) {
  if (!rc || !rc->context || !action || !out) return kRuleError;
  *out = RuleActionValue{};
  const BYTE *bytes = ddd_ValueBytes(&action->value);
  if (!bytes) return kRuleError;
  out->ddmid = action->a;
  out->type = action->value.type;
  // The two markers are recognised in 16-bit values only; in other types the same number is
  // written as it stands.
  if ((out->type == 2 || out->type == 3) && action->value.length >= 2 &&
      (pl_get16(bytes) == 0x8000 || pl_get16(bytes) == 0x8001)) {
    /* 0x8000: the item's own default; 0x8001: the default of item 8. */
    WORD item = pl_get16(bytes) == 0x8000 ? action->a : 8;
    WORD dtype = 0;
    void *fromDefault = nullptr;
    if (ddd_GetItemDefault(&rc->context->primary, &rc->context->chained, item, &fromDefault, &dtype) != kDddOk)
      return kRuleError;
    // The number was zeroed above, so a one-byte default fills the low byte and leaves the next
    // one 0: a default of 5 is stored as 05 00 and reads as 5 in the action's 16-bit type.
    memcpy(out->number, fromDefault, dtype == 8 ? 1 : 2);
    ddd_MemFree(fromDefault);
  } else if (out->type == 6) {
    out->text = (const WCHAR *)bytes;
  } else {
    // Copies at most the 8 bytes that `number` can hold, whatever length the node gives.
    memcpy(out->number, bytes, action->value.length < sizeof out->number ? action->value.length : sizeof out->number);
  }
  return kRuleDone;
}

// The result points into `v`, for texts at its `text` member, so `v` must stay alive while the
// ItemChange built from it is used.
const void *rule_ActionValuePtr(const RuleActionValue *v) {
  return v->type == 6 ? (const void *)&v->text : (const void *)v->number;
}

WORD rule_ApplyRuleActions(const RuleContext *rc, DddNode *rule, WORD **applied, WORD *appliedCount) {
  if (!rc || !rc->context || !rule) return kRuleError;
  const DddArray &actions = rule->arr[1];
  if (actions.count == 0) return kRuleUnchanged;
  LocalList<kRoomApplied> local;
  // Without a caller's list a local one is used, so that two actions of one rule on the same item
  // are still noticed.
  WORD **list = applied && appliedCount ? applied : &local.ids;
  WORD *count = applied && appliedCount ? appliedCount : &local.count;
  for (WORD a = 0; a < actions.count; ++a) {
    const DddElement &act = actions.items[a];
    // Such a rule leaves alone the items already in the list, whether set by an earlier rule or by
    // an earlier action of its own.
    if (rule->w[0] == kFlagsKeepChanged && InList(*list, *count, act.a)) continue;
    RuleActionValue v;
    if (rule_ResolveAction(rc, &act, &v) != kRuleDone) return kRuleError;
    ItemChange set{v.ddmid, v.type, rule_ActionValuePtr(&v)};
    // There is no rollback: actions written before a failure stay in the settings, and their items
    // stay in the list.
    if (rule_ApplySetting(rc, &set) != kRuleDone) return kRuleError;
    WORD add = rule_AddIdToList(act.a, kRoomApplied, list, count);
    if (add != kRuleDone) return add;
  }
  // Says that the rule had actions, not that a value differs: it is also returned when the check
  // above skipped each of them.
  return kRuleChanged;
}

// Applies rules by number, kind 7 when `forward` is 1 and kind 8 otherwise. They share one applied
// list, so the order of the numbers matters: a later rule can find items already taken. The first
// failure ends the run with earlier rules still applied.
WORD rule_ApplyRuleNodes(WORD forward, const RuleContext *rc, WORD **applied, WORD *appliedCount, WORD n,
                         const WORD *numbers) {
  if (!rc || !rc->context || !applied || !appliedCount || (n && !numbers)) return kRuleError;
  bool changed = false;
  for (WORD k = 0; k < n; ++k) {
    DddNode *rule = nullptr;
    if (ddd_ReadNodeByIndex(1, &rc->context->primary, &rc->context->chained, forward == 1 ? 7 : 8, numbers[k],
                            &rule) != kDddOk)
      return kRuleError;
    WORD r = rule_ApplyRuleActions(rc, rule, applied, appliedCount);
    ddd_FreeNode(&rule);
    if (r == kRuleChanged) changed = true;
    else if (r != kRuleUnchanged) return r;
  }
  return changed ? kRuleChanged : kRuleUnchanged;
}

// Writes the settings in order and notes each item after its write. On a failure the earlier ones
// remain written and listed; an empty list gives kRuleUnchanged.
WORD rule_ApplySettingList(const RuleContext *rc, WORD **applied, WORD *appliedCount, WORD n,
                           const ItemChange *settings) {
  if (!rc || !applied || !appliedCount || (n && !settings)) return kRuleError;
  for (WORD k = 0; k < n; ++k) {
    if (rule_ApplySetting(rc, &settings[k]) != kRuleDone) return kRuleError;
    WORD add = rule_AddIdToList(settings[k].ddmid, kRoomApplied, applied, appliedCount);
    if (add != kRuleDone) return add;
  }
  return n ? kRuleChanged : kRuleUnchanged;
}

WORD rule_RecheckItems(HANDLE printer, const RuleContext *rc, const WORD *ids, WORD n) {
  if (n == 0 || !ids) return 0;
  if (!rc) return 2;
  RuleResult *scratch = rule_NewResult();
  if (!scratch) return 2;
  WORD answer = 0;
  for (WORD k = 0; k < n && answer == 0; ++k) {
    // Each item is tested with its current value. Page mode matters here: rule_TestTargets calls
    // this function in defaults mode, so using that mode again would let the two call each other
    // without end.
    if (rule_ChangeItem(kModePage, printer, rc->context, rc->settings, rc->printerData, nullptr, ids[k], 0,
                        nullptr, scratch, nullptr, 0) != kRuleDone)
      answer = 2;
    else if (scratch->kind == 1)
      answer = 1;
    // rule_ChangeItem puts the incoming report back when nothing applies to an item, so without
    // this reset one item's report could be taken for that of the next.
    rule_ResetResult(scratch);
  }
  rule_FreeResult(scratch);
  return answer;
}

WORD rule_EvaluateCondition(const RuleContext *rc, const ItemChange *change) {
  if (!rc || !change || !change->value) return kRuleError;
  ItemValue current;
  if (ReadItem(rc, change->ddmid, &current) != 0) return kRuleError;
  // The change's value stands on the rule side and the stored one on the item side, compared under
  // operator 0. If the stored type differs, the answer is kRuleTypeMismatch and not a plain no.
  return rule_CompareValues(0, change->type, ChangePtr(change), current.type, current.Ptr());
}

}  // namespace pdrv
