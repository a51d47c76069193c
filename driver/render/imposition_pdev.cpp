/*
 * imposition_pdev.cpp - the imposition of a PDEV: the current cell's
 * rectangle, page transform and page-mark cell, over the arithmetic of
 * driver/imaging (imposition.h) with the PDEV's state, current cell and
 * side.
 *
 * Crop marks are drawn here too, through the render context with its
 * state cache off.  The back-turn decision comes from the description
 * file: the paper-source node of the sheet's tray 4 lists paper ids and,
 * in its second list, a back-turn value for each; other trays follow
 * item 1352.
 */
#include "ddd_query.h"
#include "driver_context.h"
#include "job.h"
#include "pdev.h"
#include "render_ctx.h"

namespace pdrv {

int imp_BackTurnOf(DriverContext *context, const ImpositionState *state, WORD item438, WORD item1352, BOOL *flag) {
  if (!state || !flag) return -1;
  if (state->paperSource != 4) {
    *flag = item1352 ? TRUE : FALSE;
    return 0;
  }
  const WORD paper = state->sheet.paperId == 267 ? state->page.paperId : state->sheet.paperId;
  WORD value = 0; /* no entry counts as 0 */
  DddNode *node = nullptr;
  WORD kind = 0;
  const WORD source = 4;
  if (context && ddd_FindItemNode(1, &context->primary, &context->chained, kDdmSourceNode, &source, &kind,
                                  reinterpret_cast<void **>(&node)) == kDddOk && node) {
    WORD entry = 0;
    for (WORD n = 1; ddd_GetListEntry(node, n, &entry) == kDddOk; ++n)
      if (entry == paper) {
        if (ddd_GetListId(node, n, &value) != kDddOk) value = 0;
        break;
      }
    ddd_FreeNode(&node);
  }
  *flag = value == 2 || ((value == 0 || value == 3) && item438 != 1) ? TRUE : FALSE;
  return 0;
}

int imp_NeedsBackTurn(const RenderPdev *pdev, const ImpositionState *state, BOOL *flag) {
  if (!pdev || !state || !flag) return -1;
  return imp_BackTurnOf(pdev->context, state, pdev_GetItem(pdev, 438), pdev_GetItem(pdev, 1352), flag);
}

namespace {

/* The back-turn answer for the PDEV's own state (no turn when it cannot be read). */
BOOL BackTurn(const RenderPdev *pdev) {
  BOOL flag = FALSE;
  if (imp_NeedsBackTurn(pdev, &pdev->imposition, &flag)) return FALSE;
  return flag;
}

}  // namespace

int imp_SetupPosterTile(const ImpositionState *state, PosterTileRecord *record, const RenderPdev *pdev) {
  if (!state || !record || !pdev) return -1;
  BOOL turn = FALSE;
  if (imp_NeedsBackTurn(pdev, state, &turn)) turn = FALSE;
  return imp_SetupPosterTileOf(state, record, turn);
}

int imp_GetCellRect(const RenderPdev *pdev, int cell, RECTL *rect) {
  if (!pdev || !rect) return -1;
  CellRect r{};
  if (imp_GetCellRectOf(&pdev->imposition, cell, pdev->impositionSide, &r)) return -1;
  *rect = RECTL{r.left, r.top, r.right, r.bottom};
  return 0;
}

int imp_GetCurrentPageTransform(const RenderPdev *pdev, Transform2x3 *out) {
  if (!pdev || !out) return -1;
  return imp_GetPageTransform(out, &pdev->imposition, pdev->impositionCell, pdev->impositionSide,
                              BackTurn(pdev));
}

int imp_GetOffsetTransform(const RenderPdev *pdev, Transform2x3 *out, INT32 dx, INT32 dy, BOOL turned) {
  if (!pdev || !out) return -1;
  return imp_GetOffsetTransformOf(out, &pdev->imposition, pdev->impositionCell, pdev->impositionSide, dx, dy,
                                  turned, BackTurn(pdev));
}

int imp_GetSheetTransform(const RenderPdev *pdev, Transform2x3 *out) {
  if (!pdev || !out) return -1;
  return imp_GetSheetTransformOf(out, &pdev->imposition, pdev->impositionSide, BackTurn(pdev));
}

int imp_ComposeOverlayTransform(const RenderPdev *pdev, FLOAT out[6], INT32 dx, INT32 dy, int turned) {
  if (!pdev || !out) return -1;
  Transform2x3 t;
  const BOOL booklet = pdev->job.layout[1];
  if (imp_ComposeOverlayTransformOf(&t, &pdev->imposition, pdev->impositionSide, dx, dy, turned, booklet,
                                    BackTurn(pdev)))
    return -1;
  for (int i = 0; i < 6; ++i) out[i] = t.m[i];
  return 0;
}

int imp_IsMirrorSide(const RenderPdev *pdev) {
  if (!pdev) return 1;
  return imp_IsMirrorSideOf(&pdev->imposition, pdev->job.layout[1]);
}

int imp_GetPageMarkCell(const RenderPdev *pdev, INT32 *x0, INT32 *y0, INT32 edges[4]) {
  if (!pdev || !x0 || !y0 || !edges) return -1;
  const ImpositionState &s = pdev->imposition;
  CellRect r{};
  if (imp_GetCellRectOf(&s, pdev->impositionCell, pdev->impositionSide, &r)) return -1;
  /* Pixels back to 0.1 mm; the rectangle's y runs up from the page's bottom. */
  auto tenths = [](INT32 px, WORD res) { return res ? INT32(INT64(px) * 254 / res) : 0; };
  const INT32 height = s.page.height;
  edges[0] = tenths(r.left, s.resolutionX);
  edges[1] = height - tenths(r.bottom, s.resolutionY);
  edges[2] = tenths(r.right, s.resolutionX);
  edges[3] = height - tenths(r.top, s.resolutionY);
  *x0 = edges[0];
  *y0 = edges[1];
  return 0;
}

int imp_DrawCropMarks(RenderPdev *pdev) {
  RenderContext *rc = pdev ? pdev->renderContext : nullptr;
  if (!rc) return -1;
  const ImpositionState &s = pdev->imposition;
  const WORD rx = s.resolutionX, ry = s.resolutionY;
  FLOAT d = imp_ToPixels(s.page.printableWidth, rx), e = imp_ToPixels(s.page.printableHeight, ry);
  if (s.sheetTurned) {
    const FLOAT t = d;
    d = e;
    e = t;
  }
  const FLOAT h = imp_ToPixels(100, rx), l = imp_ToPixels(100, ry);
  const double u = (rx ? rx : 600) * 0.25 / 72, v = (ry ? ry : 600) * 0.25 / 72;
  const INT32 r = SHORT(pdev_GetItem(pdev, 20));
  const FLOAT dashes[2] = {FLOAT(r * 40 / 600), FLOAT(r * 10 / 600)};
  static constexpr BYTE kBlack[3] = {0, 0, 0};

  const DWORD previous = rc_SetCacheEnabled(rc, 0);
  int result = 0;
  result |= rc_SetLineWidth(rc, FLOAT((int(u) + int(v) + 1) / 2));
  result |= rc_SetLineCap(rc, 2);
  result |= rc_SetLineJoin(rc, 2);
  result |= rc_SetLineType(rc, 6, 0, 2, dashes);
  result |= rc_SetDrawMode(rc, 1);
  result |= rc_SetRopMode(rc, 1, 13);
  result |= rc_SetSolidColor(rc, 1, 4, kBlack);
  const INT32 w = INT32((u + 1.999) / 2), a = INT32((v + 1.999) / 2);
  const INT32 di = INT32(d), ei = INT32(e), hi = INT32(h), li = INT32(l);
  const INT32 bottom = ei - a, top = a;
  /* The corners: one horizontal and one vertical line each, pointing inwards. */
  struct Corner {
    INT32 x, y, dx, dy;
  } const corners[4] = {{w, bottom, 1, -1}, {w, top, 1, 1}, {di - w, bottom, -1, -1}, {di - w, top, -1, 1}};
  for (const Corner &c : corners) {
    result |= mark_DrawLine(pdev, c.x, c.y, c.x + c.dx * hi, c.y);
    result |= mark_DrawLine(pdev, c.x, c.y, c.x, c.y + c.dy * li);
  }
  /* The centre marks. */
  result |= mark_DrawLine(pdev, di / 2 - hi / 2, top, di / 2 + hi / 2, top);
  result |= mark_DrawLine(pdev, di / 2 - hi / 2, bottom, di / 2 + hi / 2, bottom);
  result |= mark_DrawLine(pdev, w, ei / 2 - li / 2, w, ei / 2 + li / 2);
  result |= mark_DrawLine(pdev, di - w, ei / 2 - li / 2, di - w, ei / 2 + li / 2);
  static constexpr FLOAT kIdentity[6] = {1, 0, 0, 1, 0, 0};
  result |= rc_SetAxis(rc, kIdentity);
  rc_SetCacheEnabled(rc, previous);
  return result ? -1 : 0;
}

}  // namespace pdrv
