/*
 * rule_engine.h - the constraint engine: what one change of a settings
 * item does to the rest of the settings.
 *
 * A caller proposes a change (an item with a new value, or no value to
 * test the item's current value).  The engine checks it against the
 * built-in links between items (rule_links) and the rule nodes of the
 * printer's description file (node kinds 7 and 8) and reports, in a
 * RuleResult, the strongest conflict kind it found, the rules that
 * matched, the items that take part and (rule_ChangeItem) the items it
 * changed.  It never asks the user; it keeps no state between calls and
 * touches only the caller's blocks, read and written through ddm_GetItem
 * and ddm_SetItem.
 *
 * Results are 16-bit conflict codes (kRule*): 0 done, 1 error or bad
 * argument, 2 out of memory, 3 nothing changed, 4 changed, 6 not
 * applicable, 9 holds, 10 does not hold, 11 not applicable comparison.
 */
#ifndef PDRV_RULE_ENGINE_H
#define PDRV_RULE_ENGINE_H

#include <stddef.h>

#include "ddd_file.h"
#include "driver_context.h"
#include "gdi/structs.h"

namespace pdrv {

/* Conflict codes. */
inline constexpr WORD kRuleDone = 0;        /* done                                 */
inline constexpr WORD kRuleError = 1;       /* error or bad argument                */
inline constexpr WORD kRuleNoMemory = 2;    /* out of memory                        */
inline constexpr WORD kRuleUnchanged = 3;   /* nothing changed / go on              */
inline constexpr WORD kRuleChanged = 4;     /* changed                              */
inline constexpr WORD kRuleNotApplicable = 6; /* not applicable                     */
inline constexpr WORD kRuleHolds = 9;       /* the condition holds                  */
inline constexpr WORD kRuleNotHolds = 10;   /* the condition does not hold          */
inline constexpr WORD kRuleNoCompare = 11;  /* comparison not applicable            */
/* Further answers of rule_CompareValues. */
inline constexpr WORD kRuleMissingValue = 6; /* a missing value                     */
inline constexpr WORD kRuleTypeMismatch = 7; /* the two types differ                */
inline constexpr WORD kRuleBadType = 8;      /* unsupported type                    */

/* Inline rooms of the id lists (also the growth step passed for them). */
inline constexpr WORD kRoomRules = 8;    /* rulesForward, rulesReverse          */
inline constexpr WORD kRoomInvolved = 20; /* itemsInvolved                      */
inline constexpr WORD kRoomChanged = 10;  /* changed-id and group lists         */
inline constexpr WORD kRoomApplied = 5;   /* applied lists                      */

/* A counted id list with inline room N; `ids` points at `inl` until the
 * list outgrows it, then at a GlobalAlloc'd array. */
template <int N>
struct IdList {
  WORD count;   /* ids held             */
  WORD inl[N];  /* inline room          */
  WORD *ids;    /* inl or a grown array */
};

/* The report of one engine run (one zeroed allocation). */
struct RuleResult {
  WORD kind;                          /* strongest conflict kind (0 none)          */
  WORD detail;                        /* paper/source/bin detail bits              */
  IdList<kRoomRules> rulesForward;    /* matched kind-7 rule numbers               */
  IdList<kRoomRules> rulesReverse;    /* matched kind-8 rule numbers               */
  IdList<kRoomInvolved> itemsInvolved; /* items the matches name                   */
};

/* One proposed change; value null: no new value.  A text (type 6) is
 * passed as a pointer to the text pointer. */
struct ItemChange {
  WORD ddmid;        /* the item              */
  WORD type;         /* type of the value     */
  const void *value; /* the value, or null    */
};

/* What every engine operation works on. */
struct RuleContext {
  DriverContext *context; /* the printer's driver context            */
  DEVMODEW *settings;     /* SettingsBlock (with its ExtensionBlock) */
  BYTE *printerData;      /* PrinterDataBlock                        */
};

#if defined(__LP64__) || defined(_WIN64)
static_assert(sizeof(RuleResult) == 128);
static_assert(offsetof(RuleResult, rulesForward) == 8);
static_assert(offsetof(RuleResult, rulesReverse) == 40);
static_assert(offsetof(RuleResult, itemsInvolved) == 72);
static_assert(sizeof(ItemChange) == 16);
static_assert(sizeof(RuleContext) == 24);
#endif

/* Modes of every entry. */
inline constexpr WORD kModePage = 0;     /* a page check: no rule skipped           */
inline constexpr WORD kModeDefaults = 1; /* applying defaults                       */
inline constexpr WORD kModeValidate = 2; /* validating a whole settings set         */
inline constexpr WORD kModeMarked = 3;   /* a page check with the bit-14 rules only */

/* ---- Results and id lists ---- */

RuleResult *rule_NewResult(void);
/* 1, 0 for null. */
int rule_FreeResult(RuleResult *result);
/* Frees grown arrays, zeroes the record, lists back to inline; 0. */
WORD rule_ResetResult(RuleResult *result);
/* Copies `from` into `to` (which is reset first); each grown list gets a
 * fresh array of its full room, so the copy can grow like the original.
 * 0, 2 out of memory (`to` is then reset), 1 null. */
WORD rule_CopyResult(RuleResult *to, const RuleResult *from);
/* rule_AddIdToList: adds `id` unless present (then 0).  The room is
 * `step` while count <= step and step + 5k after k growths; a full list
 * grows into a new zeroed array of room + 5 (the old one freed when it
 * was itself grown).  0, 1 null list or count, 2 out of memory (list
 * unchanged). */
WORD rule_AddIdToList(WORD id, WORD step, WORD **list, WORD *count);
/* Adds n ids in order, stopping at the first failure; 0 for no ids. */
WORD rule_AddIdsToList(WORD step, WORD **list, WORD *count, const WORD *ids, WORD n);
/* Adds a rule number to rulesForward (direction 0) or rulesReverse (1). */
WORD rule_AddRuleNumber(WORD direction, RuleResult *result, WORD number);
/* Stores `newKind` in *kind when its priority is strictly higher. */
void rule_RankConflictKinds(WORD *kind, WORD newKind);
/* Priority of a kind (0 for a kind not in the table; kind 0 counts 100). */
int rule_KindPriority(WORD kind);
/* Frees a list array when it is grown (count above its inline room). */
void rule_FreeIdList(WORD *list, WORD count, WORD room);

/* ---- Entries ---- */

/* rule_ChangeItem: the entry for one change (see rule_engine.cpp for the
 * steps).  filter: optional zero-terminated DDMIDs; changed: optional,
 * receives a GlobalAlloc'd zero-terminated list of changed DDMIDs or
 * null; lookup 1 looks up the item node instead of the value's option. */
WORD rule_ChangeItem(WORD mode, HANDLE printer, DriverContext *context, DEVMODEW *settings, BYTE *printerData,
                     const WORD *filter, WORD ddmid, WORD type, const void *value, RuleResult *result,
                     WORD **changed, WORD lookup);
WORD rule_ResolveChange(WORD mode, HANDLE printer, const RuleContext *rc, const ItemChange *change,
                        const WORD *filter, const RuleResult *previous, RuleResult *result, WORD **changedList,
                        WORD *changedCount, WORD lookup);
WORD rule_Evaluate(WORD mode, WORD collect, WORD direction, HANDLE printer, const RuleContext *rc,
                   const ItemChange *change, RuleResult *result, DddNode *node, WORD **applied, WORD *appliedCount,
                   WORD **changedList, WORD *changedCount);
/* One rule, one trigger value: 3 or 1 matched, 0 not, 2 not applicable or error. */
WORD rule_TestRule(WORD mode, WORD collect, WORD direction, HANDLE printer, const RuleContext *rc,
                   const ItemChange *change, RuleResult *result, DddNode *rule, const DddElement *trigger,
                   WORD *detail, WORD **changedList, WORD *changedCount);
WORD rule_TestTargets(WORD mode, WORD direction, HANDLE printer, const RuleContext *rc, const ItemChange *change,
                      DddNode *rule, const DddElement *trigger, WORD *detail, WORD **changedList,
                      WORD *changedCount);
/* One condition: 1 holds, 0 not, 2 error; *detail set. */
WORD rule_TestCondition(const RuleContext *rc, const ItemChange *change, DddElement *condition, WORD *detail);
/* rule_CompareValues: 9, 10, 11, 6, 7 or 8.  For type 6 `r` and `i`
 * point to the texts themselves. */
WORD rule_CompareValues(BYTE op, WORD rtype, const void *r, WORD itype, const void *i);
WORD rule_CompareSigned(BYTE op, INT32 i, INT32 r);
WORD rule_CompareUnsigned(BYTE op, UINT32 i, UINT32 r);
/* The value a rule action writes: numbers in `number`, a text in `text`
 * (pointing into the rule node, which must outlive it). */
struct RuleActionValue {
  WORD ddmid;         /* the item written              */
  WORD type;          /* its value type                */
  BYTE number[8];     /* a number in its type's width  */
  const WCHAR *text;  /* type 6: the text              */
};
/* rule_ResolveAction: the value of one action, the 16-bit default markers
 * resolved (0x8000 the item's description-file default, 0x8001 item 8's).
 * 0, 1 on a missing value or default. */
WORD rule_ResolveAction(const RuleContext *rc, const DddElement *action, RuleActionValue *out);
/* The value in the form ItemChange takes (type 6: pointer to the text pointer). */
const void *rule_ActionValuePtr(const RuleActionValue *v);
WORD rule_ApplyRuleActions(const RuleContext *rc, DddNode *rule, WORD **applied, WORD *appliedCount);
WORD rule_ApplySetting(const RuleContext *rc, const ItemChange *change);
WORD rule_ApplyRuleNodes(WORD forward, const RuleContext *rc, WORD **applied, WORD *appliedCount, WORD n,
                         const WORD *numbers);
WORD rule_ApplySettingList(const RuleContext *rc, WORD **applied, WORD *appliedCount, WORD n,
                           const ItemChange *settings);
/* 0 none in a kind-1 conflict, 1 one is, 2 error. */
WORD rule_RecheckItems(HANDLE printer, const RuleContext *rc, const WORD *ids, WORD n);
/* 9 the item's value equals the change's, 10 not, 1 unreadable, else the comparison. */
WORD rule_EvaluateCondition(const RuleContext *rc, const ItemChange *change);

/* ---- Shared readers ---- */

/* The value of `wanted`: from the change when it concerns that item and
 * carries a value, else the current setting, as an unsigned number. */
BOOL rule_ReadNumber(const RuleContext *rc, const ItemChange *change, WORD wanted, UINT32 *out);

}  // namespace pdrv

#endif /* PDRV_RULE_ENGINE_H */
