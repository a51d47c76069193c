/*
 * rule_result.cpp - the engine's report record and its id lists.
 */
#include <string.h>

#include "kernel/memory.h"
#include "rule_engine.h"

namespace pdrv {

namespace {

/* Priority of each conflict kind; the first matching row counts. */
struct KindPriority {
  WORD kind;     /* conflict kind */
  int priority;  /* its rank      */
};
constexpr KindPriority kPriorities[] = {
    {6, 900}, {1, 800}, {7, 700}, {8, 600}, {15, 590}, {14, 580}, {12, 555}, {10, 550},
    {13, 545}, {11, 540}, {2, 500}, {5, 400}, {3, 300}, {9, 270}, {4, 200}, {0, 100},
};

/* Room of a list of `count` ids grown with `step`: step while count <=
 * step, else step + 5k with the fewest k that holds count. */
DWORD RoomOf(WORD count, WORD step) {
  // Room is worked out from the count and not stored. With step 20, counts up to 20 give 20, 21 to
  // 25 give 25, and 26 gives 30. Each use of one list must therefore pass the same step.
  if (count <= step) return step;
  return step + 5 * ((DWORD(count - step) + 4) / 5);
}

template <int N>
void InitList(IdList<N> &l) {
  l.count = 0;
  // The pointer leads into the record itself, so a plain byte copy of a record would still point
  // at the old one; rule_CopyResult exists for that.
  l.ids = l.inl;
}

template <int N>
void FreeList(IdList<N> &l) {
  if (l.ids != l.inl) GlobalFree(l.ids);
  memset(&l, 0, sizeof l);
  // The clearing above also wiped the pointer; it must lead to the inline array again before the
  // list is reused.
  l.ids = l.inl;
}

/* Copies a list into `to`; a grown list into a fresh array of its room. */
template <int N>
bool CopyList(IdList<N> &to, const IdList<N> &from) {
  to.count = from.count;
  memcpy(to.inl, from.inl, sizeof to.inl);
  to.ids = to.inl;
  if (from.count <= N || from.ids == from.inl) {
    if (from.ids != from.inl) memcpy(to.inl, from.ids, sizeof(WORD) * from.count);
    return true;
  }
  // The copy gets the room that rule_AddIdToList will later work out from its count, provided that
  // N equals the step used there.
  DWORD room = RoomOf(from.count, N);
  auto *a = (WORD *)GlobalAlloc(GPTR, sizeof(WORD) * room);
  if (!a) {
    // With the pointer already on the inline array, this leaves a valid empty list.
    to.count = 0;
    return false;
  }
  memcpy(a, from.ids, sizeof(WORD) * from.count);
  to.ids = a;
  return true;
}

}  // namespace

int rule_KindPriority(WORD kind) {
  for (const auto &row : kPriorities)
    if (row.kind == kind) return row.priority;
  // An unlisted kind ranks below kind 0, which has 100.
  return 0;
}

void rule_RankConflictKinds(WORD *kind, WORD newKind) {
  if (!kind) return;
  // Only a strictly higher rank replaces the kind: 6 (900) displaces 1 (800), but 7 (700) does
  // not.
  if (rule_KindPriority(newKind) > rule_KindPriority(*kind)) *kind = newKind;
}

RuleResult *rule_NewResult(void) {
  auto *r = (RuleResult *)GlobalAlloc(GPTR, sizeof(RuleResult));
  if (!r) return nullptr;
  InitList(r->rulesForward);
  InitList(r->rulesReverse);
  InitList(r->itemsInvolved);
  return r;
}

WORD rule_ResetResult(RuleResult *result) {
  if (!result) return kRuleDone;
  FreeList(result->rulesForward);
  FreeList(result->rulesReverse);
  FreeList(result->itemsInvolved);
  result->kind = 0;
  result->detail = 0;
  return kRuleDone;
}

int rule_FreeResult(RuleResult *result) {
  if (!result) return 0;
  rule_ResetResult(result);
  GlobalFree(result);
  return 1;
}

WORD rule_CopyResult(RuleResult *to, const RuleResult *from) {
  if (!to || !from) return kRuleError;
  // Must come before the reset, which would otherwise empty the source too.
  if (to == from) return kRuleDone;
  rule_ResetResult(to);
  to->kind = from->kind;
  to->detail = from->detail;
  if (!CopyList(to->rulesForward, from->rulesForward) || !CopyList(to->rulesReverse, from->rulesReverse) ||
      !CopyList(to->itemsInvolved, from->itemsInvolved)) {
    rule_ResetResult(to);
    return kRuleNoMemory;
  }
  return kRuleDone;
}

WORD rule_AddIdToList(WORD id, WORD step, WORD **list, WORD *count) {
  if (!list || !count || !*list) return kRuleError;
  WORD *ids = *list;
  WORD n = *count;
  for (WORD i = 0; i < n; ++i)
    if (ids[i] == id) return kRuleDone;
  // One more id would wrap the 16-bit count to 0.
  if (n == 0xFFFF) return kRuleNoMemory;
  DWORD room = RoomOf(n, step);
  // True just when the list is full: with step 20, at 20 ids a new array of 25 is made, at 25 one
  // of 30.
  if (n >= room) {
    auto *grown = (WORD *)GlobalAlloc(GPTR, sizeof(WORD) * (room + 5));
    if (!grown) return kRuleNoMemory;
    memcpy(grown, ids, sizeof(WORD) * n);
    // At exactly step ids the old array is still the caller's own first one and must not be freed;
    // beyond that it came from an earlier growth.
    if (n > step) GlobalFree(ids);
    ids = grown;
    *list = grown;
  }
  ids[n] = id;
  *count = WORD(n + 1);
  return kRuleDone;
}

WORD rule_AddIdsToList(WORD step, WORD **list, WORD *count, const WORD *ids, WORD n) {
  if (!list || !count) return kRuleError;
  // A failure stops the loop, but ids added before it stay. A null source adds nothing.
  for (WORD i = 0; i < n && ids; ++i) {
    WORD rc = rule_AddIdToList(ids[i], step, list, count);
    if (rc != kRuleDone) return rc;
  }
  return kRuleDone;
}

WORD rule_AddRuleNumber(WORD direction, RuleResult *result, WORD number) {
  if (!result) return kRuleError;
  auto &l = direction == 0 ? result->rulesForward : result->rulesReverse;
  // The list's own pointer is passed by address, so a growth replaces it in the record.
  return rule_AddIdToList(number, kRoomRules, &l.ids, &l.count);
}

void rule_FreeIdList(WORD *list, WORD count, WORD room) {
  // The count alone tells whether the array was grown, so room must be the step the list was
  // filled with.
  if (list && count > room) GlobalFree(list);
}

}  // namespace pdrv
