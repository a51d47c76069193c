/*
 * imposition_pdev.cpp - the imposition of a PDEV: the current cell's
 * rectangle, page transform and page-mark cell, over the arithmetic of
 * driver/imaging (imposition.h) with the PDEV's state, current cell and
 * side.
 *
 * The back-turn decision of the description file (item 32770's list for
 * the sheet's paper source) is job control's: until it lands, back sides
 * take no extra turn.
 */
#include "job.h"
#include "pdev.h"

namespace pdrv {

int imp_GetCellRect(const RenderPdev *pdev, int cell, RECTL *rect) {
  if (!pdev || !rect) return -1;
  CellRect r{};
  if (imp_GetCellRectOf(&pdev->imposition, cell, pdev->impositionSide, &r)) return -1;
  *rect = RECTL{r.left, r.top, r.right, r.bottom};
  return 0;
}

int imp_GetCurrentPageTransform(const RenderPdev *pdev, Transform2x3 *out) {
  if (!pdev || !out) return -1;
  return imp_GetPageTransform(out, &pdev->imposition, pdev->impositionCell, pdev->impositionSide, FALSE);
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

}  // namespace pdrv
