/*
 * rule_paper.cpp - the paper, source and bin checks of the constraint
 * engine: the settings they read, the size lookups and the checks.
 */
#include <string.h>

#include "ddd_query.h"
#include "item_access.h"
#include "rule_checks.h"
#include "value_helpers.h"

namespace pdrv {

namespace {

/* One row of the paper check kinds 1-9. */
struct CheckRow {
  WORD kind;        /* check kind                                  */
  WORD nodeKind;    /* 5 source, 6 bin                             */
  WORD keptBits;    /* read bits kept as detail bits               */
  WORD items[4];    /* items added to itemsInvolved (0 ends)       */
};
// A row that uses all four item places, as kind 1 does, has no closing 0, so a walk must also stop
// at the array's end. The kept bits are those rule_ReadPaperSettings sets: 0x803 of kind 9 is 0x01
// and 0x02 for the paper plus 0x800 for the third source.
constexpr CheckRow kChecks[] = {
    {1, 5, 0x0F, {262, 8, 265, 13}}, {2, 5, 0x13, {262, 8, 389, 0}}, {3, 6, 0x23, {262, 8, 266, 0}},
    {4, 0, 0x00, {0, 0, 0, 0}},      {5, 5, 0x40, {410, 0, 0, 0}},   {6, 5, 0x80, {411, 0, 0, 0}},
    {7, 6, 0xA0, {411, 266, 0, 0}},  {8, 6, 0x60, {410, 266, 0, 0}}, {9, 5, 0x803, {262, 8, 333, 0}},
};
/* The fixed source ids of the feed checks 5 and 6. */
constexpr WORD kFeedASource = 4;
constexpr WORD kFeedBSource = 264;
/* List-entry value that marks a source or bin accepting user sizes. */
constexpr WORD kUserSizeEntry = 262;

const CheckRow *RowOf(WORD kind) {
  for (const auto &r : kChecks)
    if (r.kind == kind) return &r;
  return nullptr;
}

bool Fits(WORD w, WORD l, WORD minW, WORD minL, WORD maxW, WORD maxL) {
  return minW <= w && w <= maxW && minL <= l && l <= maxL;
}

/* 1 fits, 0 does not (also: no user sizes), -1 failure. */
int FitsNode(DriverContext *ctx, WORD kind, WORD id, WORD w, WORD l, bool rotated) {
  // Minimum width and length, then maximum width and length. They are set only when the answer is
  // 0, so the two returns below must come before they are used.
  WORD a, b, c, d;
  WORD r = rule_GetSourceSizeLimits(ctx, kind, id, &a, &b, &c, &d);
  if (r == 7) return 0;
  if (r != 0) return -1;
  // Rotation swaps the paper's sides and leaves the limits alone: a 2100 x 2970 paper is tested as
  // 2970 wide and 2100 long.
  return rotated ? Fits(l, w, a, b, c, d) : Fits(w, l, a, b, c, d);
}

}  // namespace

// Maps two separate runs of paper ids onto slots 0-19: 262-266 give 0-4 and 287-301 give 5-19, so
// paper 290 is slot 8. These are paper ids; the items numbered 262 and 266 are a different number
// space.
int rule_CustomPaperSlot(UINT32 paper) {
  if (paper >= 262 && paper <= 266) return int(paper - 262);
  if (paper >= 287 && paper <= 301) return int(paper - 287 + 5);
  return -1;
}

// Paper 256 is a user paper without a slot; its size comes from items of its own in
// rule_GetPaperSize.
BOOL rule_IsUserPaper(UINT32 paper) { return paper == 256 || rule_CustomPaperSlot(paper) >= 0; }

// Each setting read adds its bit to *bits, which the checks later mask into their conflict detail.
// Bits are only added, so the caller starts from 0. On failure both outputs may be half filled and
// must be dropped.
int rule_ReadPaperSettings(const RuleContext *rc, const ItemChange *change, PaperSettings *out, WORD *bits) {
  if (!rc || !out || !bits) return 0;
  UINT32 v = 0;
  if (!rule_ReadNumber(rc, change, 262, &v)) return 0;
  *bits |= 0x02;
  // Paper 267 in item 262 refers on to item 8. With 267 there and 9 in item 8 the paper is 9 and
  // both bits 0x03 are set; any other value is the paper itself and sets 0x02 alone.
  if (v == 267) {
    if (!rule_ReadNumber(rc, change, 8, &v)) return 0;
    *bits |= 0x01;
  }
  out->paper = v;
  if (!rule_ReadNumber(rc, change, 265, &v)) return 0;
  *bits |= 0x08;
  // Source 258 refers on to item 13 in the same way, unless the header flag 0x10 is set; then 258
  // itself stays the source.
  if (v == 258 && !(ddd_GetHeaderValue(&rc->context->primary, 26, 4, 0) & 0x10)) {
    if (!rule_ReadNumber(rc, change, 13, &v)) return 0;
    *bits |= 0x04;
  }
  out->source = v;
  if (!rule_ReadNumber(rc, change, 389, &out->secondSource)) return 0;
  *bits |= 0x10;
  // The two switches set no bit, so a conflict's detail does not report them.
  if (!rule_ReadNumber(rc, change, 1313, &out->secondSwitch)) return 0;
  if (!rule_ReadNumber(rc, change, 333, &out->thirdSource)) return 0;
  *bits |= 0x800;
  if (!rule_ReadNumber(rc, change, 332, &out->thirdSwitch)) return 0;
  if (!rule_ReadNumber(rc, change, 266, &out->bin)) return 0;
  *bits |= 0x20;
  if (!rule_ReadNumber(rc, change, 410, &out->feedA)) return 0;
  *bits |= 0x40;
  if (!rule_ReadNumber(rc, change, 411, &out->feedB)) return 0;
  *bits |= 0x80;
  return 1;
}

// Widths and lengths are two adjoining runs of 20 items, 5889-5908 and 5909-5928. Paper 287 has
// slot 5 and so reads items 5894 and 5914. A slot above 19 would take a length for a width, so the
// runs limit how many slots there can be.
int rule_GetCustomPaperSize(const RuleContext *rc, UINT32 paper, WORD *width, WORD *length) {
  int slot = rule_CustomPaperSlot(paper);
  if (!rc || slot < 0 || !width || !length) return 0;
  UINT32 w = 0, l = 0;
  // Both reads must succeed before either output is written, so a failure leaves the caller's
  // values alone.
  if (!rule_ReadNumber(rc, nullptr, WORD(5889 + slot), &w) || !rule_ReadNumber(rc, nullptr, WORD(5909 + slot), &l))
    return 0;
  *width = (WORD)w;
  *length = (WORD)l;
  return 1;
}

int rule_GetPaperSize(const RuleContext *rc, UINT32 paper, WORD *width, WORD *length) {
  if (!rc || !rc->context || !width || !length) return 0;
  if (paper == 256) {
    UINT32 w = 0, l = 0;
    if (!rule_ReadNumber(rc, nullptr, 1863, &w) || !rule_ReadNumber(rc, nullptr, 1864, &l)) return 0;
    *width = (WORD)w;
    *length = (WORD)l;
    return 1;
  }
  if (rule_CustomPaperSlot(paper) >= 0) return rule_GetCustomPaperSize(rc, paper, width, length);
  // The id is cut to 16 bits for the lookup below; without this test 65545 would find paper 9.
  if (paper == 0 || paper > 0xFFFF) return 0;
  DddNode *node = nullptr;
  if (ddd_FindNode(1, &rc->context->primary, &rc->context->chained, 10, (WORD)paper, 0, &node) != kDddOk) return 0;
  SHORT x = 0, y = 0;
  // Papers other than the user papers take their node's minimum size as their size.
  WORD r = ddd_GetPaperMinSize(node, &x, &y);
  ddd_FreeNode(&node);
  if (r != kDddOk) return 0;
  *width = (WORD)x;
  *length = (WORD)y;
  return 1;
}

// Answers 0 with the limits, 7 when the node does not list user sizes, and 1 for a bad argument or
// failed lookup. Limits the caller does not want may be null.
WORD rule_GetSourceSizeLimits(DriverContext *context, WORD kind, WORD id, WORD *minWidth, WORD *minLength,
                              WORD *maxWidth, WORD *maxLength) {
  if (!context || (kind != 5 && kind != 6) || id == 0) return 1;
  DddNode *node = nullptr;
  if (ddd_FindNode(1, &context->primary, &context->chained, kind, id, 0, &node) != kDddOk) return 1;
  bool accepts = false;
  // List entries count from 1. One that cannot be read is passed over and does not fail the whole
  // lookup.
  for (WORD n = 1; n <= node->arr[0].count && !accepts; ++n) {
    WORD e = 0;
    if (ddd_GetListEntry(node, n, &e) == kDddOk && e == kUserSizeEntry) accepts = true;
  }
  WORD answer = 7;
  if (accepts) {
    SHORT x1, y1, x2, y2;
    // Both ends are read before any output is written, and a failure still runs on to the release
    // of the node below.
    if (ddd_GetRangeMin(node, &x1, &y1) != kDddOk || ddd_GetRangeMax(node, &x2, &y2) != kDddOk) {
      answer = 1;
    } else {
      if (minWidth) *minWidth = (WORD)x1;
      if (minLength) *minLength = (WORD)y1;
      if (maxWidth) *maxWidth = (WORD)x2;
      if (maxLength) *maxLength = (WORD)y2;
      answer = 0;
    }
  }
  ddd_FreeNode(&node);
  return answer;
}

// A kind without a row, or with an empty one such as 4, adds nothing and is no error. When an
// addition fails, the items added before it stay in the list.
WORD rule_AddCheckItems(WORD flags, WORD **list, WORD *count) {
  if (!list || !count) return 1;
  const CheckRow *row = RowOf(rule_CheckKind(flags));
  if (!row) return 0;
  for (WORD id : row->items) {
    if (!id) break;
    WORD r = rule_AddIdToList(id, kRoomInvolved, list, count);
    if (r != 0) return r;
  }
  return 0;
}

// Answers 0 for no conflict, 1 for a conflict and 2 for a failure. *detail is cleared when the
// paper fits or the check is switched off, gains bits on a conflict, and is untouched by the other
// answers.
WORD rule_CheckPaperLimits(WORD mode, const RuleContext *rc, const ItemChange *change, const DddNode *rule,
                           WORD *detail) {
  if (!rc || !rc->context || !rule || !detail) return 2;
  if (rule_IsFiltered(mode, rule->w[0])) return 0;
  const CheckRow *row = RowOf(rule_CheckKind(rule->w[0]));
  if (!row || row->kind == 4) return 0;
  PaperSettings s{};
  WORD bits = 0;
  if (!rule_ReadPaperSettings(rc, change, &s, &bits)) return 2;
  UINT32 paper = s.paper, node = 0;
  bool runs = true;
  // Each kind picks the paper to test and the node to test it against. Kinds 5 to 8 replace the
  // main paper with a feed's own paper; 2 and 9 count only while their switch is on.
  switch (row->kind) {
    case 1: node = s.source; break;
    case 2: node = s.secondSource; runs = s.secondSwitch != 0; break;
    case 3: node = s.bin; break;
    case 5: paper = s.feedA; node = kFeedASource; break;
    case 6: paper = s.feedB; node = kFeedBSource; break;
    case 7: paper = s.feedB; node = s.bin; break;
    case 8: paper = s.feedA; node = s.bin; break;
    case 9: node = s.thirdSource; runs = s.thirdSwitch != 0; break;
  }
  if (!runs) {
    *detail = 0;
    return 0;
  }
  WORD w, l;
  if (!rule_GetPaperSize(rc, paper, &w, &l)) return 2;
  // An id too large for 16 bits is a failure here instead of being cut to some other node's id. Id
  // 0 also ends as a failure, through rule_GetSourceSizeLimits.
  int fit = node > 0xFFFF ? -1 : FitsNode(rc->context, row->nodeKind, (WORD)node, w, l, false);
  if (fit < 0) return 2;
  if (fit == 1) {
    *detail = 0;
    return 0;
  }
  // For kind 3, with item 262 referring on to item 8, the mask 0x23 keeps both paper bits and the
  // bin bit; with the paper directly in item 262 it leaves 0x22.
  WORD kept = bits & row->keptBits;
  if (row->kind == 5 || row->kind == 6) {
    WORD fixed = row->kind == 5 ? kFeedASource : kFeedBSource;
    const WORD feeds[3] = {407, 408, 409};
    // Items 407, 408 and 409 add 0x100, 0x200 and 0x400 when they hold the fixed source. For kind
    // 6 with 264 in item 408 alone, the detail gains 0x80 and 0x200, together 0x280.
    for (int k = 0; k < 3; ++k) {
      UINT32 v = 0;
      if (!rule_ReadNumber(rc, nullptr, feeds[k], &v)) return 2;
      if (v == fixed) kept |= WORD(0x100 << k);
    }
  }
  *detail |= kept;
  return 1;
}

// Answers 0 when the size lies within the paper node's own range or the paper is no user paper, 1
// when it lies outside, and 2 on failure.
WORD rule_CheckCustomSizeRange(WORD mode, const RuleContext *rc, const ItemChange *change, const DddNode *rule) {
  if (!rc || !rc->context || !rule) return 2;
  if (rule_IsFiltered(mode, rule->w[0])) return 0;
  UINT32 variant = 0, paper = 0;
  if (!rule_ReadNumber(rc, nullptr, 1887, &variant)) return 2;
  // Only the low 16 bits of item 1887 decide which setting names the paper.
  if ((WORD)variant != 0) {
    if (!rule_ReadNumber(rc, change, 1883, &paper)) return 2;
  } else {
    PaperSettings s{};
    WORD bits = 0;
    if (!rule_ReadPaperSettings(rc, change, &s, &bits)) return 2;
    paper = s.paper;
  }
  if (!rule_IsUserPaper(paper)) return 0;
  WORD w, l;
  if (!rule_GetPaperSize(rc, paper, &w, &l)) return 2;
  DddNode *node = nullptr;
  if (paper > 0xFFFF ||
      ddd_FindNode(1, &rc->context->primary, &rc->context->chained, 10, (WORD)paper, 0, &node) != kDddOk)
    return 2;  // no paper node: no bounds to judge by
  SHORT x1, y1, x2, y2;
  WORD r1 = ddd_GetPaperMinSize(node, &x1, &y1), r2 = ddd_GetPaperMaxSize(node, &x2, &y2);
  ddd_FreeNode(&node);
  if (r1 != kDddOk || r2 != kDddOk) return 2;
  return Fits(w, l, (WORD)x1, (WORD)y1, (WORD)x2, (WORD)y2) ? 0 : 1;
}

WORD rule_CheckUserSizeLimits(const RuleContext *rc, const ItemChange *change, WORD limitsId, WORD *bits) {
  if (!rc || !rc->context || !bits) return 1;
  *bits = 0;
  UINT32 paper = 0;
  if (!rule_ReadNumber(rc, change, 262, &paper)) return 1;
  // Paper 256 counts only when it is reached through item 8; standing directly in item 262 it has
  // no slot and the condition does not hold.
  if (paper == 267) {
    if (!rule_ReadNumber(rc, change, 8, &paper)) return 1;
    if (!rule_IsUserPaper(paper)) return kRuleNotHolds;
  } else if (rule_CustomPaperSlot(paper) < 0) {
    return kRuleNotHolds;
  }
  WORD w, l;
  if (!rule_GetPaperSize(rc, paper, &w, &l)) return 1;
  DddNode *node = nullptr;
  if (ddd_FindNode(1, &rc->context->primary, &rc->context->chained, 17, limitsId, 0, &node) != kDddOk) return 1;
  // The limits are copied out because the node is released before they are compared.
  WORD minW = (WORD)node->e[0].x, minL = (WORD)node->e[0].y, maxW = (WORD)node->e[1].x, maxL = (WORD)node->e[1].y;
  ddd_FreeNode(&node);
  // The condition holds for a size outside the limits, so a fitting size answers kRuleNotHolds.
  if (Fits(w, l, minW, minL, maxW, maxL)) return kRuleNotHolds;
  *bits = 0x002;
  return kRuleHolds;
}

WORD rule_CheckUserPaperFitsSource(const RuleContext *rc, const ItemChange *change, const DddElement *condition,
                                   WORD *bits) {
  if (!rc || !rc->context || !condition || !bits) return 1;
  *bits = 0;
  PaperSettings s{};
  WORD read = 0;
  if (!rule_ReadPaperSettings(rc, change, &s, &read)) return 1;
  // Keeps the bits of the paper, the source and the second source. What is left of them at the end
  // decides the answer.
  WORD b = read & 0x1F;
  if (!rule_IsUserPaper(s.paper)) return kRuleNotHolds;
  WORD w, l;
  if (!rule_GetPaperSize(rc, s.paper, &w, &l)) return 1;
  BYTE op = condition->op;
  bool sourceFits = false;
  // Operator 8 tests the second source and drops the main source's bits; the others test the main
  // source, 11 rotated, 12 upright and then rotated, the rest upright.
  if (op == 8) {
    b &= WORD(~0x0C);
  } else {
    if (s.source > 0xFFFF) return 1;
    int f = FitsNode(rc->context, 5, (WORD)s.source, w, l, op == 11);
    if (f < 0) return 1;
    if (op == 12 && f == 0) {
      f = FitsNode(rc->context, 5, (WORD)s.source, w, l, true);
      if (f < 0) return 1;
    }
    sourceFits = f == 1;
    if (sourceFits) b &= WORD(~0x0C);
  }
  if (op == 8) {
    if (s.secondSource > 0xFFFF) return 1;
    int f = FitsNode(rc->context, 5, (WORD)s.secondSource, w, l, false);
    if (f < 0) return 1;
    // The paper and second source bits are all that is left here, so a fit empties the set.
    if (f == 1) b &= WORD(~0x13);
  } else {
    // A fit has already removed 0x0C, so this empties the set once 0x10 goes too. On a misfit,
    // read bits 0x1A become 0x0A: the paper from item 262 and the source from item 265.
    if (sourceFits) b &= WORD(~0x03);
    b &= WORD(~0x10);
  }
  if (b) {
    *bits = b;
    return kRuleHolds;
  }
  return kRuleNotHolds;
}

}  // namespace pdrv
