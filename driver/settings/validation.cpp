/*
 * validation.cpp - the fix-up sequence of a job's settings.
 *
 * Every change goes through the constraint engine in validation mode and
 * is recorded in the caller's changed list.  A failed read or engine call
 * ends the current function with 1; changes already applied stay.
 */
#include "validation.h"

#include <string.h>

#include "config.h"
#include "ddd_query.h"
#include "devm_sync.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "model.h"
#include "page_order.h"
#include "paper_table.h"
#include "rule_derive.h"
#include "rule_messages.h"
#include "rule_texts.h"
#include "settings_blocks.h"

namespace pdrv {
namespace {

/* Inline room and step of the changed list: the engine adds to the same
 * list with its own step (kRoomChanged), so this one uses it too. */
constexpr WORD kChangedStep = kRoomChanged;
/* Device features: the model checks its output setting (bit 40); the
 * model has no user text requirement for item 334 (bit 46). */
constexpr DWORD kFeatureCheckOutput = 0xFFFF0028;
constexpr DWORD kFeatureUserText = 0xFFFF002E;
/* Item 4359 value that turns the output check off. */
constexpr INT32 kNoOutputCheck = 15;

/* List A and list B of the range checks. */
constexpr ItemRange kListA[] = {{kItemAlwaysOne, kItemAlwaysOne}, {4097, 4368}, {5121, 5207}};
constexpr ItemRange kListB[] = {{8, 8}, {16, 16}, {13, 13}, {7, 7}, {12, 12}, {262, 262},
                                {265, 265}, {14, 14}, {18, 18}, {1321, 1321}};

struct Value {
  WORD type = 0;
  INT32 size = 0;
  UINT64 slot = 0;
  UINT32 Number() const { return type == kTypeInt16 ? UINT32(INT32(SHORT(slot))) : UINT32(slot); }
};

bool Read(const RuleContext *rc, WORD ddmid, Value *v) {
  return ddm_GetItem(ddmid, rc->settings, rc->printerData, &v->type, &v->size, &v->slot) == kItemOk;
}

/* Applies `value` (a number in the item's own type): the item is written
 * and the engine applies what its rules make of the change. */
bool Apply(HANDLE printer, const RuleContext *rc, WORD ddmid, UINT32 value) {
  Value cur;
  if (!Read(rc, ddmid, &cur)) return false;
  UINT64 slot = value;
  if (ddm_SetItem(ddmid, rc->settings, rc->printerData, cur.type, cur.size, &slot) != kItemOk) return false;
  RuleResult *result = rule_NewResult();
  if (!result) return false;
  const WORD r = rule_ChangeItem(kModeValidate, printer, rc->context, rc->settings, rc->printerData, nullptr, ddmid,
                                 cur.type, &slot, result, nullptr, 0);
  rule_FreeResult(result);
  return r == kRuleDone;
}

bool InTable(WORD ddmid) {
  WORD stored = 0;
  ddm_FindItem(ddmid, &stored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return stored != 0;
}

bool Record(WORD ddmid, WORD **changed, WORD *count) {
  return !changed || rule_AddIdToList(ddmid, kChangedStep, changed, count) == kRuleDone;
}

/* The description-file node of (ddmid, value); 0 found, 2 no such node. */
WORD FindNode(const RuleContext *rc, WORD ddmid, const void *value, WORD *kind, void **node) {
  return ddd_FindItemNode(1, &rc->context->primary, &rc->context->chained, ddmid, value, kind, node);
}

void FreeNode(void *node, WORD kind) {
  if (!node) return;
  if (kind == 1) ddd_MemFree(node);
  else ddd_FreeNode(&node, -1);
}

/* The rules of a node applied at once (collect 0): its kind-7 rules
 * (direction 0), then with `reverse` its kind-8 rules (direction 1); the
 * items the actions write are recorded.  The engine's answer, 0 when both
 * runs succeed. */
WORD ApplyRules(HANDLE printer, const RuleContext *rc, WORD ddmid, const Value &v, DddNode *node, bool reverse,
                WORD **changed, WORD *count) {
  RuleResult *result = rule_NewResult();
  if (!result) return kRuleNoMemory;
  WORD inl[kRoomApplied] = {};
  WORD *applied = inl, appliedCount = 0;
  ItemChange change{ddmid, v.type, &v.slot};
  WORD r = rule_Evaluate(kModeValidate, 0, 0, printer, rc, &change, result, node, &applied, &appliedCount, nullptr,
                         nullptr);
  if (r == kRuleDone && reverse)
    r = rule_Evaluate(kModeValidate, 0, 1, printer, rc, &change, result, node, &applied, &appliedCount, nullptr,
                      nullptr);
  for (WORD i = 0; i < appliedCount && r == kRuleDone; ++i)
    if (!Record(applied[i], changed, count)) r = kRuleNoMemory;
  rule_FreeIdList(applied, appliedCount, kRoomApplied);
  rule_FreeResult(result);
  return r;
}

/* The model's paper id is valid: in the paper table, or an option of
 * item 8 of the description file. */
bool PaperIsValid(const RuleContext *rc, WORD id) {
  if (fdb_IsLoaded(rc->context)) {
    WORD found = 0;
    return fdb_Lookup(rc->context, kPaperId, &id, kPaperId, &found) == 1;
  }
  return fdb_IsDddPaperOf(rc->context, id);
}

bool HasUserSizeFields(const RuleContext *rc) {
  Value fields;
  return Read(rc, 6, &fields) && (fields.slot & DM_PAPERLENGTH) && (fields.slot & DM_PAPERWIDTH);
}

/* Derives one page-order item again; false on a failed read or apply. */
bool Derive(HANDLE printer, const RuleContext *rc, WORD target, WORD layoutItem, WORD **changed, WORD *count) {
  Value orientation, pages, layout, stored;
  if (!Read(rc, 7, &orientation) || !Read(rc, 295, &pages) || !Read(rc, layoutItem, &layout) ||
      !Read(rc, target, &stored))
    return false;
  PageOrderRecord record{WORD(orientation.slot), WORD(pages.slot), WORD(stored.slot), WORD(layout.slot)};
  WORD derived = 0;
  const UINT m = target == 267 ? ddm_MapDerivedValue(&record, &derived)
                               : ddm_MapDerivedValueBack(target, &record, &derived);
  if (m != 0) return false;
  if (derived == WORD(stored.slot)) return true;
  return Apply(printer, rc, target, derived) && Record(target, changed, count);
}

}  // namespace

int rule_FixPaperForForm(HANDLE printer, const RuleContext *rc) {
  if (!rc || !rc->context) return 1;
  Value paper;
  if (!Read(rc, 8, &paper)) return 1;
  const WORD id = WORD(paper.slot);
  if (fdb_IsBuiltinForm(printer, id) && fdb_IsDddPaperOf(rc->context, id)) return 0;
  if (id == DMPAPER_USER && HasUserSizeFields(rc) && ddm_GetUserSizeFlag(rc->settings, rc->printerData)) return 0;
  WORD next = 0;
  if (fdb_IsLoaded(rc->context)) {
    if (fdb_Lookup(rc->context, kFormNumber, &id, kPaperId, &next) != 1) return 1;
  } else {
    const int r = fdb_FormToPaperIdOf(printer, rc->context, id, &next);
    if (r == 10) return 2;
    if (r != 1) return r;
  }
  return Apply(printer, rc, 8, next) ? 0 : 1;
}

int rule_FixPaper(BOOL checkPaper, HANDLE printer, const RuleContext *rc, WORD **changed, WORD *count) {
  if (!rc || !rc->context) return 1;
  Value paper;
  if (!Read(rc, 8, &paper)) return 1;
  bool kept = false;
  if (WORD(paper.slot) == DMPAPER_USER && HasUserSizeFields(rc)) {
    kept = true;
    if (ddm_GetUserSizeFlag(rc->settings, rc->printerData) &&
        !ddm_SyncUserPaperSize(1, rc->settings, rc->printerData))
      return 1;
  }
  if (kept) return 0;
  if (checkPaper && rule_FixPaperForForm(printer, rc) == 0 && !Read(rc, 8, &paper)) return 1;
  if (PaperIsValid(rc, WORD(paper.slot))) return 0;
  WORD type = 0;
  int error = 0;
  UINT64 def = 0;
  if (dctx_GetItemDefault(rc->context, 8, &def, &type, &error) != 1 || type == kTypeText) return 1;
  return Apply(printer, rc, 8, UINT32(def)) && Record(8, changed, count) ? 0 : 1;
}

int rule_CheckItemRanges(HANDLE printer, const RuleContext *rc, WORD **changed, WORD *count, const ItemRange *ranges,
                         size_t rangeCount) {
  if (!rc || !rc->context || !ranges) return 1;
  int result = 0;
  for (size_t r = 0; r < rangeCount; ++r) {
    for (DWORD id = ranges[r].first; id <= ranges[r].last; ++id) {
      const WORD ddmid = WORD(id);
      Value v;
      if (!Read(rc, ddmid, &v)) {
        /* The ranges span numbers the item table does not have: those are
         * no items and are passed; a failed read of an item counts. */
        if (InTable(ddmid)) result = 1;
        continue;
      }
      if (ddmid == 7 && !Apply(printer, rc, 7, v.slot == DMORIENT_LANDSCAPE ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE))
        return 1;
      /* An item the model does not describe does not apply; a value that
       * is none of its options stops the check. */
      WORD kind = 0;
      void *node = nullptr;
      WORD f = FindNode(rc, ddmid, nullptr, &kind, &node);
      FreeNode(node, kind);
      node = nullptr;
      bool ok = true;
      if (f == kDddOk) {
        const void *value = ddmid == 12 ? nullptr : (v.type == kTypeText ? (const void *)(ULONG_PTR)v.slot : &v.slot);
        f = FindNode(rc, ddmid, value, &kind, &node);
        if (f != kDddOk) return 1;
        ok = kind == 1 || ApplyRules(printer, rc, ddmid, v, (DddNode *)node, true, changed, count) == kRuleDone;
        FreeNode(node, kind);
      } else if (f != kDddNotFound) {
        return 1;
      }
      if (ddmid == 7 && !Apply(printer, rc, 7, v.Number())) return 1;
      if (!ok) return 1;
    }
  }
  if (!Derive(printer, rc, 267, 325, changed, count) || !Derive(printer, rc, 320, 326, changed, count) ||
      !Derive(printer, rc, 341, 344, changed, count))
    return 1;
  return result;
}

int rule_ValidateSettings(HANDLE printer, DriverContext *context, DEVMODEW *settings, BYTE *printerData) {
  if (!context || !settings || !printerData) return 0;
  if (!util_HasDeviceFeature(&context->primary, kFeatureCheckOutput)) return 1;
  RuleContext rc{context, settings, printerData};
  Value v;
  if (Read(&rc, 4359, &v) && INT32(v.slot) == kNoOutputCheck) return 1;
  /* The output setting derived again from the finishing and output items
   * (written when it differs), then looked up as it now stands. */
  WORD derived = 0;
  ItemChange change{266, 0, &derived};
  if (!rule_DeriveOutputItem(context, settings, printerData, &change)) return 0;
  if (!Read(&rc, 266, &v)) return 0;
  WORD kind = 0;
  void *node = nullptr;
  const WORD f = FindNode(&rc, 266, &v.slot, &kind, &node);
  if (f == kDddNotFound) return 1;
  if (f != kDddOk) return 0;
  int valid = 1;
  if (kind != 1 && ApplyRules(printer, &rc, 266, v, (DddNode *)node, false, nullptr, nullptr) == kRuleError) valid = 0;
  FreeNode(node, kind);
  return valid;
}

int rule_FixUpSettings(BOOL checkPaper, HMODULE module, HANDLE printer, DriverContext *context, DEVMODEW *settings,
                       BYTE *printerData, const FixUpMessage *message, WCHAR **text) {
  if (text) *text = nullptr;
  if (!printer || !context || !settings || !printerData) return kFixUpFailed;
  RuleContext rc{context, settings, printerData};
  WORD inl[kChangedStep] = {};
  WORD *changed = inl, count = 0;
  int result = rule_FixPaper(checkPaper, printer, &rc, &changed, &count);
  if (result == 0) {
    result = rule_CheckItemRanges(printer, &rc, &changed, &count, kListA, sizeof kListA / sizeof kListA[0]);
    if (result == 0)
      result = rule_CheckItemRanges(printer, &rc, &changed, &count, kListB, sizeof kListB / sizeof kListB[0]);
  }
  if (result != 0) {
    /* A failure here ends the sequence: nothing further is checked. */
    rule_FreeIdList(changed, count, kChangedStep);
    return kFixUpFailed;
  }
  if (!util_HasDeviceFeature(&context->primary, kFeatureUserText)) {
    Value user, mode;
    if (Read(&rc, 5129, &user) && Read(&rc, 334, &mode) && user.type == kTypeText &&
        ((const WCHAR *)(ULONG_PTR)user.slot)[0] == 0 && (mode.slot == 1 || mode.slot == 2)) {
      if (!Apply(printer, &rc, 334, 0) || !Record(334, &changed, &count)) {
        rule_FreeIdList(changed, count, kChangedStep);
        return kFixUpFailed;
      }
    }
  }
  if (!rule_ValidateSettings(printer, context, settings, printerData)) {
    result = kFixUpInvalid;
  } else if (count == 0) {
    result = kFixUpUnchanged;
  } else {
    WCHAR *out = nullptr;
    const int t = rule_FormatFixUpText(module, &rc, message, changed, count, &out);
    result = t < 0 ? kFixUpFailed : t > 0 ? kFixUpChanged : kFixUpUnchanged;
    if (t > 0 && text) *text = out;
    else GlobalFree(out);
  }
  if (result != kFixUpInvalid && context->special)
    cfg_ApplySpecialSettings((const SpecialSettings *)context->special, settings, printerData, 1);
  rule_FreeIdList(changed, count, kChangedStep);
  return result;
}

}  // namespace pdrv
