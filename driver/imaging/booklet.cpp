/*
 * booklet.cpp - the booklet arithmetic (booklet.h).
 *
 * The page transform reuses the cell transform of imposition: a sheet
 * geometry whose page is the logical page laid across (width and height
 * exchanged), whose layout area is the half, and whose binding margins
 * put the creep at the fold.  The page is then turned a quarter back
 * onto the sheet.  Floats are stored at every step as in imposition.
 */
#include "booklet.h"

namespace pdrv {

int bkl_GetPageTransform(Transform2x3 *out, const BookletGeometry *b) {
  if (!out || !b || b->half > 1) return -1;
  SheetGeometry g{};
  if (b->sheetTurned) {
    g.sheetWidth = b->sheetHeight, g.sheetHeight = b->sheetWidth;
    g.x0 = b->y0, g.y1 = b->x1, g.x1 = b->y1, g.y0 = b->x0;
  } else {
    g.sheetWidth = b->sheetWidth, g.sheetHeight = b->sheetHeight;
    g.x0 = b->x0, g.y1 = b->y1, g.x1 = b->x1, g.y0 = b->y0;
  }
  /* The page lies across the sheet: its x runs over the page area's y. */
  g.pageWidth = b->pageHeight;
  g.pageHeight = b->pageWidth;
  FLOAT middle = b->pageBottom - b->pageTop;
  middle = middle / 2;
  middle = b->pageTop + middle;
  g.pageLeft = b->half == 0 ? b->pageTop : middle;
  g.pageRight = b->half == 0 ? middle : b->pageBottom;
  g.pageTop = b->pageLeft;
  g.pageBottom = b->pageRight;
  /* The fold is the binding edge: right of half 0, left of half 1. */
  g.bindingSide = b->half == 0 ? 2 : 1;
  FLOAT margin = g.pageWidth / 2;
  margin = margin + b->creep;
  g.bindingFront = g.bindingBack = margin;
  g.bindingShrinks = b->creepShrinks;
  g.position = b->position;
  g.turn180Mode = b->turn180Mode;
  g.marginLeft = b->marginLeft, g.marginRight = b->marginRight;
  g.marginTop = b->marginTop, g.marginBottom = b->marginBottom;
  g.imageShiftOn = b->imageShiftOn;
  g.shiftX = b->shiftX, g.shiftY = b->shiftY;
  g.landscape = g.cellsTurned = b->landscape ? 1 : 0;
  g.pagesPerSheet = 1;
  g.columns = g.rows = 1;
  g.zoomPercent = 100;

  Transform2x3 m;
  if (imp_CellTransform(g, 1, 1, &m, nullptr)) return -1;
  if (b->turnPage) m = imp_Compose(m, {{-1, 0, 0, -1, g.pageWidth, g.pageHeight}});
  m = imp_Compose(m, {{0, 1, -1, 0, g.pageHeight, 0}});
  /* Into the sheet's y-up frame first, out of the page's y-up frame last. */
  const Transform2x3 flipPage{{1, 0, 0, -1, 0, g.pageWidth}}, flipSheet{{1, 0, 0, -1, 0, g.sheetHeight}};
  Transform2x3 r = imp_Compose(m, flipPage);
  r = imp_Compose(flipSheet, r);
  imp_Snap(&r);
  r = imp_Compose({{1, 0, 0, 1, g.x0, g.y0}}, r);
  *out = r;
  return 0;
}

INT32 bkl_CountSides(INT32 a, INT32 b, BOOL cover) {
  if (cover && a == 0) return 2 * ((b + 6) / 4) - 1;
  return 2 * ((b - a + 4) / 4);
}

INT32 bkl_PageAt(INT32 a, INT32 b, INT32 c, INT32 d, INT32 h, BOOL outsideFirst, BOOL cover) {
  const INT32 sides = bkl_CountSides(a, b, cover);
  INT32 k = c;
  if (outsideFirst ? (cover && a == 0 && c != 0) : (cover && a == 0 && c == sides - 1)) ++k;
  const bool t = (((k % 2 + 2) % 2 == 1) != (d == 1)) != (h == 1);
  INT32 page;
  if (outsideFirst)
    page = t ? a + 2 * sides - c - 1 : a + c;
  else
    page = t ? a + sides - c - 1 : a + sides + c;
  if (WORD(page) > WORD(b)) return kBookletBlank;
  return page;
}

INT32 bkl_SplitParts(INT32 n, BOOL reverse, INT32 m, BookletRange *ranges) {
  if (n <= 0) return 0;
  const INT32 sheets = (n + 3) / 4;
  const INT32 parts = m < 1 ? 1 : (sheets + m - 1) / m;
  if (!ranges) return parts;
  INT32 first = 0;
  for (INT32 i = 0; i < parts; ++i) {
    const INT32 count = sheets / parts + (i < sheets % parts ? 1 : 0);
    INT32 last = first + 4 * count - 1;
    if (last > n - 1) last = n - 1;
    ranges[reverse ? parts - 1 - i : i] = {first, last};
    first = last + 1;
  }
  return 0;
}

INT32 bkl_IsPartComplete(INT32 a, INT32 b, INT32 m, BOOL cover) {
  if (m <= 0) return 2;
  if (!cover || a != 0) return b - a + 1 >= 4 * m ? 1 : 2;
  return b + 1 >= 4 * m - 2 ? 1 : 2;
}

}  // namespace pdrv
