/*
 * imposition.cpp - the cell transforms of imposition (imposition.h).
 *
 * The steps follow one another as the layout rules give them: the sheet's
 * unprintable offset, binding margins and image shift on the page
 * rectangle, the 180-degree turn, zoom and the page matrix, the cell
 * order, the cell's rectangle and fit factor, the cell matrix and the
 * position offset.  Every float is stored before its next use.
 */
#include "imposition.h"

#include <utility>

namespace pdrv {

// Points are row vectors, x' = x·m[0] + y·m[2] + m[4] and y' = x·m[1] + y·m[3] + m[5], so the
// result applies a first and b second. Order matters: a move by 10 followed by a scale of 2 gives
// a translation of 20, the other way round 10.
Transform2x3 imp_Compose(const Transform2x3 &a, const Transform2x3 &b) {
  const FLOAT *x = a.m, *y = b.m;
  Transform2x3 r;
  FLOAT p, q;
  p = x[0] * y[0]; q = x[1] * y[2]; r.m[0] = p + q;
  p = x[0] * y[1]; q = x[1] * y[3]; r.m[1] = p + q;
  p = x[2] * y[0]; q = x[3] * y[2]; r.m[2] = p + q;
  p = x[2] * y[1]; q = x[3] * y[3]; r.m[3] = p + q;
  p = x[4] * y[0]; q = x[5] * y[2]; p = p + q; r.m[4] = p + y[4];
  p = x[4] * y[1]; q = x[5] * y[3]; p = p + q; r.m[5] = p + y[5];
  return r;
}

// Only the translation changes, chosen by the signs of the axis terms. The tests against 0 are
// exact, so a matrix with terms in both pairs passes through untouched.
void imp_Snap(Transform2x3 *t) {
  FLOAT *m = t->m;
  if (m[1] == 0 && m[2] == 0) {
    // A half turn sends pixel 0 of a 100-pixel row to 100, one past the last index; taking 1 off
    // gives 99.
    if (m[0] < 0 && m[3] < 0) {
      m[4] = m[4] - 1;
      m[5] = m[5] - 1;
    } else if (m[0] > 0 && m[3] < 0) {
      m[4] = m[4] - 1;
    } else if (m[0] < 0 && m[3] > 0) {
      m[5] = m[5] - 1;
    }
  } else if (m[0] == 0 && m[3] == 0) {
    // In this quarter turn x' falls as y grows, so only the x translation needs the one-pixel
    // correction.
    if (m[1] > 0 && m[2] < 0) {
      m[4] = m[4] - 1;
    } else if (m[1] < 0 && m[2] > 0) {
      m[5] = m[5] - 1;
    } else if (m[1] > 0 && m[2] > 0) {
      m[4] = m[4] - 1;
      m[5] = m[5] - 1;
    }
  }
}

// Lengths are in 0.1 mm, 254 to the inch: 2540 at 600 dpi gives 6000 pixels. The result keeps its
// fraction, and a resolution of 0 yields 0 rather than a division.
FLOAT imp_ToPixels(INT32 value, WORD resolution) {
  if (!resolution) return 0;
  FLOAT v = FLOAT(value) * FLOAT(resolution);
  v = v / 254.0f;
  return v;
}

namespace {

Transform2x3 Move(FLOAT dx, FLOAT dy) { return {{1, 0, 0, 1, dx, dy}}; }
// Appends b after what m already does; imp_Compose returns by value, so m may be both operand and
// target.
void Then(Transform2x3 *m, const Transform2x3 &b) { *m = imp_Compose(*m, b); }

}  // namespace

// Converts the state's lengths to pixels once, so that imp_CellTransform works in a single unit.
// Flags and counts are copied as they stand.
void imp_BuildGeometry(const ImpositionState &s, SheetGeometry *g) {
  const WORD rx = s.resolutionX, ry = s.resolutionY;
  *g = SheetGeometry{};
  const PaperArea &sh = s.sheet, &pg = s.page;
  g->sheetWidth = imp_ToPixels(sh.width, rx);
  g->sheetHeight = imp_ToPixels(sh.height, ry);
  const INT32 left = sh.leftOffset - sh.reserved[0], top = sh.topOffset - sh.reserved[1];
  g->x0 = imp_ToPixels(left, rx);
  // y1 is the far edge and larger than y0, so y1 - y0 is the printable height that the fit factor
  // divides by.
  g->y1 = imp_ToPixels(top + sh.printableHeight, ry);
  g->x1 = imp_ToPixels(left + sh.printableWidth, rx);
  g->y0 = imp_ToPixels(top, ry);
  g->pageWidth = imp_ToPixels(pg.width, rx);
  g->pageHeight = imp_ToPixels(pg.height, ry);
  const INT32 pl = pg.leftOffset - pg.reserved[0], pt = pg.topOffset - pg.reserved[1];
  g->pageLeft = imp_ToPixels(pl, rx);
  g->pageBottom = imp_ToPixels(pt + pg.printableHeight, ry);
  g->pageRight = imp_ToPixels(pl + pg.printableWidth, rx);
  g->pageTop = imp_ToPixels(pt, ry);
  g->turn180Mode = s.turn180Mode;
  g->fixedZoom = s.fixedZoom;
  g->zoomPercent = s.zoomPercent;
  g->sheetTurned = s.sheetTurned;
  g->landscape = s.landscape;
  g->duplexKind = s.duplexKind;
  g->cellOrder = s.cellOrder;
  g->pagesPerSheet = s.pagesPerSheet;
  g->rotatedLayout = s.rotatedLayout;
  g->columns = s.columns;
  g->rows = s.rows;
  g->cellsTurned = s.cellsTurned;
  g->bindingSide = s.bindingSide;
  g->bindingFront = imp_ToPixels(s.bindingFront, rx);
  g->bindingBack = imp_ToPixels(s.bindingBack, rx);
  g->bindingShrinks = s.bindingShrinks;
  g->position = s.position;
  // On a turned sheet the left and right margins run along the other axis, so the two resolutions
  // change places.
  const WORD lr = s.sheetTurned ? ry : rx, tb = s.sheetTurned ? rx : ry;
  g->marginLeft = imp_ToPixels(sh.marginLeft, lr);
  g->marginRight = imp_ToPixels(sh.marginRight, lr);
  g->marginTop = imp_ToPixels(sh.marginTop, tb);
  g->marginBottom = imp_ToPixels(sh.marginBottom, tb);
  g->imageShiftOn = s.imageShiftOn;
  g->shiftX = imp_ToPixels(s.shiftX, rx);
  g->shiftY = imp_ToPixels(s.shiftY, rx);
}

// The result packs three choices that the switch in imp_CellTransform reads: 1 fills column by
// column, 2 reverses the columns, 4 reverses the rows. A single page gives 4.
int imp_CellOrderState(const SheetGeometry &g) {
  const DWORD o = g.cellOrder;
  if (g.pagesPerSheet <= 1) return 4;
  if (g.pagesPerSheet == 2) {
    const bool first = o == 1 || o == 3 || o == 4;
    return g.cellsTurned ? (first ? 1 : 5) : (first ? 5 : 1);
  }
  /* Orders 0-2 are not offered with 4 or more pages: they act as order 3. */
  const DWORD order = o < 3 || o > 6 ? 3 : o;
  // The clamp above keeps the index within 0..3. Order 4 gives 0 for turned cells and 5 for
  // upright ones.
  static constexpr int kTurned[4] = {1, 0, 5, 4}, kUpright[4] = {4, 5, 6, 7};
  return g.cellsTurned ? kTurned[order - 3] : kUpright[order - 3];
}

// n and s count from 1, and rect may be null. Bad arguments return -1 before anything is written.
// The matrix is built in application order: sheet offset, half turn, page matrix, cell matrix,
// position.
int imp_CellTransform(const SheetGeometry &g, int n, int s, Transform2x3 *out, CellRect *rect) {
  if (!out || n < 1 || (s != 1 && s != 2)) return -1;
  const INT32 C = g.columns > 0 ? g.columns : 1, R = g.rows > 0 ? g.rows : 1;
  /* 1. the sheet's unprintable offset */
  const FLOAT a = g.sheetTurned ? g.marginBottom : g.marginLeft, b = g.sheetTurned ? g.marginLeft : g.marginTop;
  // The move is the margin less the printable area's own border, so equal values cancel: on an
  // unturned sheet, margin 100 and x0 100 give 0, as do margin 100, sheet height 7000 and y1 6900.
  FLOAT dx = a - g.x0, dy = b - g.sheetHeight;
  dy = dy + g.y1;
  Transform2x3 m = Move(dx, -dy);

  FLOAT left = g.pageLeft, right = g.pageRight, top = g.pageTop, bottom = g.pageBottom;
  /* 2. binding margin */
  if (g.bindingSide >= 1 && g.bindingSide <= 4) {
    // Side 2 without duplex still takes the front margin and the unreflected edge.
    const bool back = s == 2 && g.duplexKind != 0;
    const bool reflected = back && ((g.bindingSide <= 2 && g.duplexKind == 2) ||
                                    (g.bindingSide >= 3 && g.duplexKind == 1));
    static constexpr int kOpposite[5] = {0, 2, 1, 4, 3};
    // The back is mirrored across the turning axis: binding side 1 with duplex kind 2 becomes side
    // 2, while sides 3 and 4 stay put.
    const int edge = reflected ? kOpposite[g.bindingSide] : int(g.bindingSide);
    const FLOAT margin = back ? g.bindingBack : g.bindingFront;
    // Only the shortfall is added: margin 150 against a border of 100 moves the edge by 50, and a
    // border already wide enough changes nothing. With bindingShrinks the opposite edge stays and
    // the area narrows; otherwise the whole rectangle moves and keeps its size.
    FLOAT d;
    switch (edge) {
      case 1:
        d = margin - left;
        if (d > 0) {
          left = left + d;
          if (!g.bindingShrinks) right = right + d;
        }
        break;
      case 2:
        d = g.pageWidth - right;
        d = margin - d;
        if (d > 0) {
          right = right - d;
          if (!g.bindingShrinks) left = left - d;
        }
        break;
      case 4:
        d = margin - top;
        if (d > 0) {
          top = top + d;
          if (!g.bindingShrinks) bottom = bottom + d;
        }
        break;
      default:
        d = g.pageHeight - bottom;
        d = margin - d;
        if (d > 0) {
          bottom = bottom - d;
          if (!g.bindingShrinks) top = top - d;
        }
        break;
    }
  }
  /* 3. image shift */
  if (g.imageShiftOn) {
    const SHORT pps = g.pagesPerSheet;
    const bool upright = (!g.landscape && (pps == 1 || pps == 4 || pps == 16)) ||
                         (g.landscape && (pps == 2 || pps == 8 || pps == 32));
    if (upright) {
      left = left + g.shiftX, right = right + g.shiftX, top = top + g.shiftY, bottom = bottom + g.shiftY;
    } else {
      // The shift is turned by a quarter along with the layout: shiftX 10 and shiftY 20 move the
      // rectangle by -20 in x and +10 in y.
      left = left - g.shiftY, right = right - g.shiftY, top = top + g.shiftX, bottom = bottom + g.shiftX;
    }
  }
  /* 4. the 180-degree turn */
  if (g.turn180Mode == 3 || (g.turn180Mode == 1 && g.sheetTurned) || (g.turn180Mode == 2 && !g.sheetTurned)) {
    // Turning about the centre of the printable area swaps its corners: x0 goes to x1 and y0 to
    // y1, so the area covers itself.
    const FLOAT tx = g.x0 + g.x1, ty = g.y0 + g.y1;
    Then(&m, {{-1, 0, 0, -1, tx, ty}});
  }
  /* 5., 6. zoom and the page matrix */
  FLOAT z = 1;
  if (g.fixedZoom) z = FLOAT(g.zoomPercent) / 100.0f;
  // Each form brings one printable corner to the origin, with x running up from 0 and y running
  // down from 0 to minus the extent. The cell matrix relies on this when it anchors the page at a
  // cell corner.
  Transform2x3 p;
  if (!g.landscape && g.sheetTurned)
    p = {{0, 1, -1, 0, g.y1, -g.x1}};
  else if (g.landscape && !g.sheetTurned)
    p = {{0, -1, 1, 0, -g.y0, g.x0}};
  else
    p = Move(-g.x0, -g.y1);
  // The translation is scaled too, which equals zooming after the move, so the corner stays at the
  // origin.
  for (FLOAT &v : p.m) v = v * z;
  /* 7., 8. cell order and index */
  const int order = imp_CellOrderState(g);
  // Page numbers past the grid wrap round: the fifth page of a 2 x 2 layout lands in the first
  // cell again.
  const INT32 v = (n - 1) % (C * R);
  INT32 c = 0, r = 0;
  // With order 5 on a 2 x 2 grid, index 0 gives column 0, row 1 and index 1 gives column 0, row 0.
  switch (order) {
    case 0: c = v % C, r = v / C; break;
    case 1: c = v / R, r = v % R; break;
    case 2: c = C - 1 - v % C, r = v / C; break;
    case 3: c = C - 1 - v / R, r = v % R; break;
    case 4: c = v % C, r = R - 1 - v / C; break;
    case 5: c = v / R, r = R - 1 - v % R; break;
    case 6: c = C - 1 - v % C, r = R - 1 - v / C; break;
    default: c = C - 1 - v / R, r = R - 1 - v % R; break;
  }
  /* 9. the cell's rectangle */
  FLOAT cw = right - left, ch = bottom - top;
  cw = cw / FLOAT(C);
  ch = ch / FLOAT(R);
  FLOAT t;
  t = FLOAT(c) * cw; const FLOAT cellLeft = left + t;
  const FLOAT cellRight = cellLeft + cw;
  t = FLOAT(r) * ch; const FLOAT cellTop = top + t;
  // Computed from r + 1 rather than by adding ch to cellTop, so it equals the next row's cellTop
  // exactly and rounding opens no gap.
  t = FLOAT(r + 1) * ch; const FLOAT cellBottom = top + t;
  /* 10. fit factor */
  FLOAT W = g.x1 - g.x0, H = g.y1 - g.y0;
  if (g.sheetTurned) std::swap(W, H);
  FLOAT f = 1;
  // The fit factor and the fixed zoom exclude each other: with a fixed zoom f stays 1, otherwise z
  // does.
  if (!g.fixedZoom) {
    FLOAT e1 = cellBottom - cellTop, e2 = cellRight - cellLeft;
    if (bool(g.landscape) != bool(g.cellsTurned)) std::swap(e1, e2);
    const FLOAT fh = e1 / H, fw = e2 / W;
    // The smaller ratio wins so that both directions fit: a 2400 x 3000 cell and a 4800 x 6600
    // area give 0.5 and about 0.4545, hence 0.4545.
    f = fh < fw ? fh : fw;
  }
  /* 11. the cell matrix */
  const Transform2x3 cell = g.cellsTurned ? Transform2x3{{0, f, -f, 0, cellLeft, cellTop}}
                                          : Transform2x3{{f, 0, 0, f, cellLeft, cellBottom}};
  Then(&m, p);
  Then(&m, cell);
  /* 12. position offset */
  INT32 pos = g.position;
  if (s == 2 && g.duplexKind != 0 && pos != 4) {
    // With either cell direction, duplex kind 2 mirrors the position in x and kind 1 in y. The
    // table depends on cellsTurned because the position codes map to different axes in kUpright
    // and kTurned. Position 4, the centre, needs no mirroring.
    const bool pairs = (g.duplexKind == 2 && !g.cellsTurned) || (g.duplexKind == 1 && g.cellsTurned);
    static constexpr INT32 kPairs[4] = {1, 0, 3, 2}, kCross[4] = {3, 2, 1, 0};
    if (pos >= 0 && pos < 4) pos = pairs ? kPairs[pos] : kCross[pos];
  }
  // The factors are signed from the corner where the cell matrix anchors the page: the bottom edge
  // for upright cells, hence -1 in y, and the top edge for turned ones.
  static constexpr FLOAT kUpright[5][2] = {{0, 0}, {1, 0}, {1, -1}, {0, -1}, {1, -1}};
  static constexpr FLOAT kTurned[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {1, 1}};
  if (pos >= 0 && pos <= 4) {
    FLOAT Ws = g.x1 - g.x0, Hs = g.y1 - g.y0;
    if (g.sheetTurned) std::swap(Ws, Hs);
    if (g.rotatedLayout) std::swap(Ws, Hs);
    FLOAT zf = z * f;
    // gx and gy become the room left in the cell after scaling. They go negative when a fixed zoom
    // makes the page larger than its cell; centring then spreads the overhang over both sides.
    FLOAT gx = right - left, gy = bottom - top;
    gx = gx / FLOAT(C);
    gy = gy / FLOAT(R);
    t = zf * Ws; gx = gx - t;
    t = zf * Hs; gy = gy - t;
    if (pos == 4) {
      gx = gx / 2;
      gy = gy / 2;
    }
    const FLOAT *k = g.cellsTurned ? kTurned[pos] : kUpright[pos];
    const FLOAT mx = k[0] * gx, my = k[1] * gy;
    Then(&m, Move(mx, my));
  }
  *out = m;
  /* 13. the rectangle, y up */
  if (rect) {
    // Mirroring y makes cellBottom the smaller value. The casts cut the fraction off, and the
    // rectangle is the whole cell, whatever the zoom or position.
    const FLOAT b2 = g.pageHeight - cellBottom, t2 = g.pageHeight - cellTop;
    *rect = CellRect{INT32(cellLeft), INT32(b2), INT32(cellRight), INT32(t2)};
  }
  return 0;
}

// cell is 0..31 and side 0 or 1, one less than imp_CellTransform counts. On failure out is left as
// it was.
int imp_GetPageTransform(Transform2x3 *out, const ImpositionState *state, int cell, int side, BOOL backTurn) {
  if (!out || !state || cell < 0 || cell >= 32 || (side != 0 && side != 1)) return -1;
  SheetGeometry g;
  imp_BuildGeometry(*state, &g);
  Transform2x3 m;
  if (imp_CellTransform(g, cell + 1, side + 1, &m, nullptr)) return -1;
  const Transform2x3 flipPage{{1, 0, 0, -1, 0, g.pageHeight}}, flipSheet{{1, 0, 0, -1, 0, g.sheetHeight}};
  // The cell transform works with y in the opposite direction, so y is flipped on the way in and
  // on the way out. The two flips cancel in the axis terms: an upright cell keeps m[0] and m[3]
  // positive.
  Transform2x3 r = imp_Compose(m, flipPage);
  r = imp_Compose(flipSheet, r);
  imp_Snap(&r);
  // Placed in front, so callers pass coordinates measured from the printable area's corner.
  r = imp_Compose(Move(g.x0, g.y0), r);
  // Only the back can get this half turn about the page, and backTurn selects which duplex kind
  // needs it.
  if (side == 1 && ((g.duplexKind == 2 && !backTurn) || (g.duplexKind == 1 && backTurn)))
    r = imp_Compose(r, {{-1, 0, 0, -1, g.pageWidth, g.pageHeight}});
  *out = r;
  return 0;
}

int imp_GetCellRectOf(const ImpositionState *state, int cell, int side, CellRect *rect) {
  if (!state || !rect || cell < 0 || cell >= 32 || (side != 0 && side != 1)) return -1;
  SheetGeometry g;
  imp_BuildGeometry(*state, &g);
  Transform2x3 m;
  // The matrix is discarded, but imp_CellTransform refuses a null target.
  return imp_CellTransform(g, cell + 1, side + 1, &m, rect);
}

namespace {

/* The copy of the offset and overlay transforms: the page as the sheet,
 * moved by the offset in whole 0.1 mm, one page a sheet. */
ImpositionState OffsetCopy(const ImpositionState &s, INT32 dx, INT32 dy, BOOL turned) {
  ImpositionState c = s;
  c.sheet = s.page;
  // Pixels go back to 0.1 mm and truncate toward zero: 100 pixels at 600 dpi give 42, and 2 pixels
  // give 0. dx * 254 must fit in 32 bits.
  const INT32 tx = s.resolutionX ? dx * 254 / s.resolutionX : 0, ty = s.resolutionY ? dy * 254 / s.resolutionY : 0;
  const SHORT left = c.sheet.leftOffset, top = c.sheet.topOffset;
  if (turned) {
    c.sheet.leftOffset = SHORT(left + ty);
    c.sheet.topOffset = SHORT(top + tx);
  } else {
    c.sheet.leftOffset = SHORT(left + tx);
    c.sheet.topOffset = SHORT(top - ty);
  }
  // The margins keep the offsets from before the move. Their difference from the moved offsets is
  // what carries dx and dy into the first step of imp_CellTransform; margins taken after the move
  // would cancel it.
  c.sheet.marginLeft = c.sheet.marginRight = left;
  c.sheet.marginTop = c.sheet.marginBottom = top;
  c.sheetTurned = turned ? 1 : 0;
  c.turn180Mode = 0;
  c.fixedZoom = 0;
  c.zoomPercent = 100;
  // This fixes the cell order at state 4, but columns and rows stay as they were, so the cell
  // index still selects a cell of the grid.
  c.pagesPerSheet = 1;
  c.rotatedLayout = 0;
  c.cellOrder = 0;
  c.bindingSide = 0;
  return c;
}

// The same rule as the half turn in imp_CellTransform, for the overlay, whose state copy has
// turn180Mode cleared.
bool TurnApplies(BYTE mode, BOOL turned) { return mode == 3 || (mode == 1 && turned) || (mode == 2 && !turned); }

}  // namespace

int imp_GetOffsetTransformOf(Transform2x3 *out, const ImpositionState *state, int cell, int side, INT32 dx,
                             INT32 dy, BOOL turned, BOOL backTurn) {
  if (!out || !state) return -1;
  const ImpositionState c = OffsetCopy(*state, dx, dy, turned);
  return imp_GetPageTransform(out, &c, cell, side, backTurn);
}

// Sheet and page are the same rectangle in one cell, so the fit factor comes out as 1. On the
// front, x maps to itself: x0 is added once, taken off by the zero margin and again by the page
// matrix, then restored as the cell's left edge. duplexKind is kept, so the back may still turn.
int imp_GetSheetTransformOf(Transform2x3 *out, const ImpositionState *state, int side, BOOL backTurn) {
  if (!out || !state) return -1;
  ImpositionState c = *state;
  c.sheet = state->page;
  c.sheetTurned = 0;
  c.turn180Mode = 0;
  c.fixedZoom = 0;
  c.zoomPercent = 100;
  c.pagesPerSheet = 1;
  c.columns = c.rows = 1;
  c.cellOrder = 0;
  c.rotatedLayout = 0;
  c.landscape = 0;
  c.cellsTurned = 0;
  c.bindingSide = 0;
  c.sheet.marginLeft = c.sheet.marginRight = c.sheet.marginTop = c.sheet.marginBottom = 0;
  c.position = 0;
  c.imageShiftOn = 0;
  c.shiftX = c.shiftY = 0;
  return imp_GetPageTransform(out, &c, 0, side, backTurn);
}

int imp_ComposeOverlayTransformOf(Transform2x3 *out, const ImpositionState *state, int side, INT32 dx, INT32 dy,
                                  BOOL turned, BOOL booklet, BOOL backTurn) {
  if (!out || !state) return -1;
  ImpositionState c = OffsetCopy(*state, dx, dy, turned);
  c.columns = c.rows = 1;
  // Together with sheetTurned from OffsetCopy all three flags agree, so the page matrix is a plain
  // move and the cell matrix supplies the one quarter turn.
  c.landscape = c.cellsTurned = turned ? 1 : 0;
  c.imageShiftOn = 0;
  Transform2x3 t;
  if (imp_GetPageTransform(&t, &c, 0, side, backTurn)) return -1;
  const FLOAT pw = imp_ToPixels(state->page.width, state->resolutionX);
  const FLOAT ph = imp_ToPixels(state->page.height, state->resolutionY);
  const Transform2x3 half{{-1, 0, 0, -1, pw, ph}};
  if (booklet) {
    if (!turned) t = imp_Compose(t, half);
    // Two half turns cancel, pw - (pw - x) = x, so an unturned booklet with binding kind 2 keeps
    // its transform.
    if (state->bindingKind == 2) t = imp_Compose(t, half);
  } else if (state->pagesPerSheet == 1 && TurnApplies(state->turn180Mode, turned)) {
    t = imp_Compose(t, half);
  }
  *out = t;
  return 0;
}

// The booklet flag both selects the source of a and inverts the result: a one-page landscape
// booklet without rotated layout gives 0. A null state gives 1.
int imp_IsMirrorSideOf(const ImpositionState *state, BOOL booklet) {
  if (!state) return 1;
  const bool a = booklet ? state->landscape != 0 : state->sheetTurned != 0;
  const bool b = state->rotatedLayout ? !state->landscape : (state->pagesPerSheet == 1 ? a : state->landscape != 0);
  return (booklet ? !b : b) ? 1 : 0;
}

// The record is cleared and its tile counts set before the later checks, so after -1 its contents
// must not be used.
int imp_SetupPosterTileOf(const ImpositionState *state, PosterTileRecord *t, BOOL backTurn) {
  if (!state || !t) return -1;
  *t = PosterTileRecord{};
  const SHORT columns = state->posterColumns > 0 ? state->posterColumns : 1;
  const SHORT rows = state->posterRows > 0 ? state->posterRows : 1;
  t->columns = columns, t->rows = rows;
  /* The enlarged page: its printable area times the tiles, its borders kept. */
  ImpositionState c = *state;
  PaperArea &p = c.page;
  // Multiplied in 32 bits so that a size beyond a SHORT is caught: 2000 x 17 = 34000 exceeds 32767
  // and fails. The full width and height below are capped instead.
  const INT32 pw = INT32(state->page.printableWidth) * columns, ph = INT32(state->page.printableHeight) * rows;
  if (pw > 0x7FFF || ph > 0x7FFF) return -1;
  p.printableWidth = SHORT(pw);
  p.printableHeight = SHORT(ph);
  p.width = SHORT(pw + 2 * INT32(state->page.leftOffset) > 0x7FFF ? 0x7FFF : pw + 2 * INT32(state->page.leftOffset));
  p.height = SHORT(ph + 2 * INT32(state->page.topOffset) > 0x7FFF ? 0x7FFF : ph + 2 * INT32(state->page.topOffset));
  if (imp_GetPageTransform(&t->transform, &c, 0, 0, backTurn)) return -1;
  t->tileWidth = imp_ToPixels(state->page.printableWidth, state->resolutionX);
  t->tileHeight = imp_ToPixels(state->page.printableHeight, state->resolutionY);
  const FLOAT *m = t->transform.m;
  // In each row of the matrix exactly one term must be nonzero, so only axis-aligned transforms
  // pass; a skewed or collapsed one is refused.
  if ((m[0] != 0) == (m[1] != 0) || (m[2] != 0) == (m[3] != 0)) return -1;
  // Opposite signs mark a true quarter turn, for which the rows are walked backwards: 3 rows run
  // from 2 down to 0 with step -1. Other accepted matrices run from 0 to 2.
  const bool opposite = m[1] != 0 && m[2] != 0 && ((m[1] < 0) != (m[2] < 0));
  t->columnStep = 1;
  t->rowStep = opposite ? -1 : 1;
  t->firstRow = opposite ? rows - 1 : 0;
  t->lastRow = opposite ? 0 : rows - 1;
  t->keepsAxes = opposite ? 0 : 1;
  return 0;
}

}  // namespace pdrv
