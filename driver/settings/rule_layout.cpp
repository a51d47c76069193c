/*
 * rule_layout.cpp - the layout fit check of the constraint engine: does
 * the page layout of item 296 (pages across and down) fit the printable
 * areas of the papers of items 8 and 262?  The option confirmation and
 * the conflict texts ask it; it only answers.
 *
 * The settings pages' build of the model carries it; the rendering
 * library's build does not.
 */
#include "ddd_query.h"
#include "kernel32.h"
#include "rule_checks.h"

namespace pdrv {

namespace {

/* Value of item 262 that means "the paper of item 8". */
constexpr UINT32 kSameAsPaper = 267;
/* Layout value whose pages run the other way round. */
constexpr UINT32 kLayoutTurned = 258;
/* The items a misfit names, in list order. */
constexpr WORD kLayoutItems[] = {8, 262, 296, 1281, 263};

/* Clamps an unsigned 32-bit side to [lo, hi]: the upper bound first. */
INT32 Clamp(INT32 side, WORD lo, WORD hi) {
  UINT32 u = (UINT32)side;
  if (u > hi) u = hi;
  if (u < lo) u = lo;
  return (INT32)u;
}

}  // namespace

WORD rule_GetPrintableSize(const RuleContext *rc, UINT32 paper, INT32 *width, INT32 *length) {
  if (!rc || !rc->context || !width || !length || paper == 0 || paper > 0xFFFF) return 1;
  DddNode *node = nullptr;
  if (ddd_FindNode(1, &rc->context->primary, &rc->context->chained, 10, (WORD)paper, 0, &node) != kDddOk) return 1;
  WORD answer = 1;
  SHORT minX = 0, minY = 0, maxX = 0, maxY = 0;
  DddLimits margins{};
  if (ddd_GetPaperMinPrintable(node, &minX, &minY) == kDddOk) {
    if (!rule_IsUserPaper(paper)) {
      *width = (WORD)minX;
      *length = (WORD)minY;
      answer = 0;
    } else {
      WORD w = 0, l = 0;
      if (rule_GetPaperSize(rc, paper, &w, &l) && ddd_GetPaperMargins(node, &margins) == kDddOk &&
          ddd_GetPaperMaxPrintable(node, &maxX, &maxY) == kDddOk) {
        *width = Clamp(INT32(w) - margins.x1 - margins.x2, (WORD)minX, (WORD)maxX);
        *length = Clamp(INT32(l) - margins.y1 - margins.y2, (WORD)minY, (WORD)maxY);
        answer = 0;
      }
    }
  }
  ddd_FreeNode(&node);
  return answer;
}

WORD rule_CheckLayoutFit(const RuleContext *rc, const ItemChange *change, WORD **items) {
  if (!rc || !rc->context || !items) return 1;
  *items = nullptr;
  UINT32 t = 0, s = 0, on = 0;
  if (!rule_ReadNumber(rc, change, 296, &t) || !rule_ReadNumber(rc, change, 321, &s)) return 1;
  if (s != 1) return 0;
  if (!rule_ReadNumber(rc, nullptr, 1281, &on)) return 1;
  if (on == 0) return 0;
  const INT64 a = INT64((t >> 8) & 0xFF) * 100, b = INT64(t & 0xFF) * 100;
  UINT32 p = 0, q = 0, o = 0;
  if (!rule_ReadNumber(rc, change, 8, &p) || !rule_ReadNumber(rc, change, 262, &q) ||
      !rule_ReadNumber(rc, change, 263, &o))
    return 1;
  if (q == kSameAsPaper) q = p;
  INT32 w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  if (rule_GetPrintableSize(rc, p, &w1, &h1) != 0) return 1;
  if (q == p) {
    w2 = w1;
    h2 = h1;
  } else if (rule_GetPrintableSize(rc, q, &w2, &h2) != 0) {
    return 1;
  }
  /* The overlap o is a signed 32-bit setting; every product in 64 bits. */
  const INT64 ov = (INT32)o;
  WORD answer = 0;
  if (t == kLayoutTurned) {
    INT64 x = w2 * b - h1 * ov, y = h2 * a - w1 * ov;
    if (x < 0 || y < 0) answer = 13;
    if (x > 100 * INT64(w2)) answer = 14;
  } else {
    INT64 x = w2 * a - w1 * ov, y = h2 * b - h1 * ov;
    if (x < 0 || y < 0) answer = 13;
    if (x >= 100 * INT64(w2) && y >= 100 * INT64(h2)) answer = 14;
  }
  if (answer == 0) return 0;
  WORD *list = (WORD *)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(kLayoutItems) + sizeof(WORD));
  if (!list) return 1;
  WORD n = 0;
  for (WORD id : kLayoutItems)
    if (!change || change->ddmid != id) list[n++] = id;
  *items = list;
  return answer;
}

}  // namespace pdrv
