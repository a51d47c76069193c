/*
 * borders.cpp - the frames of N-up cells (render_ctx.h): a quarter-point
 * black line inside each cell of the current sheet side, drawn with the
 * cache switched off and the page state reset afterwards.
 */
#include "pdev.h"
#include "render_ctx.h"

namespace pdrv {

// mark_DrawCellBorders drives the rest: it has mark_PrepareBorders set up the pen and return the
// insets, strokes four lines per cell with mark_DrawLine, then restores the cache setting. Return
// codes are ORed together, so one failed call doesn't stop the later ones and still yields -1. The
// pen has one width for both directions, the rounded mean of the two passed in.
int mark_SetBorderStyle(RenderPdev *pdev, int widthAcross, int widthDown) {
  RenderContext *rc = pdev ? pdev->renderContext : nullptr;
  if (!rc) return -1;
  static constexpr BYTE kBlack[3] = {0, 0, 0};
  int r = 0;
  r |= rc_SetLineWidth(rc, FLOAT((widthAcross + widthDown + 1) / 2));
  r |= rc_SetLineJoin(rc, 2);
  r |= rc_SetLineCap(rc, 2);
  r |= rc_SetLineType(rc, 1, 0, 0, nullptr);
  r |= rc_SetDrawMode(rc, 1);
  r |= rc_SetRopMode(rc, 1, 13);
  r |= rc_SetSolidColor(rc, 1, 4, kBlack);
  return r ? -1 : 0;
}

int mark_PrepareBorders(RenderPdev *pdev, int *halfAcross, int *halfDown, DWORD *previousCache) {
  RenderContext *rc = pdev ? pdev->renderContext : nullptr;
  if (!rc || !halfAcross || !halfDown || !previousCache) return -1;
  *previousCache = rc_SetCacheEnabled(rc, 0);
  int r = rc_InitClip(rc);
  const INT32 x = SHORT(pdev_GetItem(pdev, 20)), y = SHORT(pdev_GetItem(pdev, 21));
  // A quarter point in device pixels, taking 600 when an item is 0: 600 * 0.25 / 72 is 2.08, so
  // the pen is 2 wide and the inset is int((2.08 + 1.999) * 0.5) = 2, half the unrounded width
  // rounded up.
  const double d = (x ? x : 600) * 0.25 / 72, e = (y ? y : 600) * 0.25 / 72;
  *halfAcross = int((d + 1.999) * 0.5);
  *halfDown = int((e + 1.999) * 0.5);
  r |= mark_SetBorderStyle(pdev, int(d), int(e));
  return r ? -1 : 0;
}

int mark_DrawLine(RenderPdev *pdev, INT32 x0, INT32 y0, INT32 x1, INT32 y1) {
  RenderContext *rc = pdev ? pdev->renderContext : nullptr;
  if (!rc) return -1;
  // POINTFIX coordinates carry four fraction bits, so whole pixels are multiplied by 16.
  const POINTFIX from{x0 * 16, y0 * 16}, to{x1 * 16, y1 * 16};
  int r = rc_MovePoint(rc, from);
  r |= rc_AddLinePath(rc, 1, &to);
  r |= rc_DrawPath(rc);
  return r ? -1 : 0;
}

int mark_DrawCellBorders(RenderPdev *pdev, int cells) {
  RenderContext *rc = pdev ? pdev->renderContext : nullptr;
  if (!rc) return -1;
  int hx = 0, hy = 0;
  DWORD previous = 0;
  int r = mark_PrepareBorders(pdev, &hx, &hy, &previous);
  for (int i = 0; i < cells; ++i) {
    RECTL cell{};
    if (imp_GetCellRect(pdev, i, &cell) != 0) {
      r = -1;
      continue;
    }
    const INT32 l = cell.left + hx, t = cell.top + hy, rt = cell.right - hx, b = cell.bottom - hy;
    r |= mark_DrawLine(pdev, l, t, l, b);
    r |= mark_DrawLine(pdev, l, b, rt, b);
    r |= mark_DrawLine(pdev, rt, b, rt, t);
    r |= mark_DrawLine(pdev, rt, t, l, t);
  }
  static constexpr FLOAT kIdentity[6] = {1, 0, 0, 1, 0, 0};
  r |= rc_SetAxis(rc, kIdentity);
  // Runs even after failures, since the caller's cache setting would otherwise stay off.
  rc_SetCacheEnabled(rc, previous);
  r |= rc_ResetPageState(rc);
  return r ? -1 : 0;
}

}  // namespace pdrv
