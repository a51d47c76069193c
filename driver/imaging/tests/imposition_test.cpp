/*
 * imposition_test.cpp - the imposition arithmetic on an A4 sheet at 600
 * dpi: the cell order table, the layout rules' edge cases computed in
 * the same float steps, the snap table, and N-up pages landing in
 * distinct cells of the sheet.
 */
#include "imposition.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace pdrv {
namespace {

/* A4 with 5 mm unprintable borders, the page the same, at 600 dpi. */
ImpositionState A4(SHORT pagesPerSheet = 1, DWORD landscape = 0) {
  ImpositionState s{};
  PaperArea a{9, 2100, 2970, 2000, 2870, 50, 50, {0, 0}, 50, 50, 50, 50, 0, 1};
  s.sheet = a;
  s.page = a;
  s.zoomPercent = 100;
  s.pagesPerSheet = pagesPerSheet;
  s.rotatedLayout = pagesPerSheet == 2 || pagesPerSheet == 8 || pagesPerSheet == 32;
  static const std::pair<SHORT, std::pair<SHORT, SHORT>> kGrid[] = {
      {1, {1, 1}}, {2, {1, 2}}, {4, {2, 2}}, {8, {2, 4}}, {16, {4, 4}}, {32, {4, 8}}};
  for (const auto &g : kGrid)
    if (g.first == pagesPerSheet) s.columns = g.second.first, s.rows = g.second.second;
  s.landscape = landscape;
  s.cellsTurned = landscape ^ s.rotatedLayout;
  s.resolutionX = s.resolutionY = 600;
  s.cellOrder = 3;
  return s;
}

FLOAT Px(INT32 v) {
  FLOAT f = FLOAT(v) * 600.0f;
  return f / 254.0f;
}

TEST(Imposition, CellOrderStates) {
  struct Case {
    SHORT pps;
    DWORD order, turned;
    int state;
  } cases[] = {
      {1, 3, 0, 4}, {2, 1, 1, 1}, {2, 3, 1, 1}, {2, 5, 1, 5}, {2, 1, 0, 5}, {2, 0, 0, 1},
      {4, 3, 0, 4}, {4, 4, 0, 5}, {4, 5, 0, 6}, {4, 6, 0, 7}, {4, 3, 1, 1}, {4, 4, 1, 0},
      {4, 5, 1, 5}, {4, 6, 1, 4}, {4, 0, 0, 4}, {16, 2, 1, 1}, /* orders 0-2 act as 3 */
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pps << "-up, order " << c.order << ", turned " << c.turned);
    SheetGeometry g{};
    g.pagesPerSheet = c.pps;
    g.cellOrder = c.order;
    g.cellsTurned = c.turned;
    EXPECT_EQ(imp_CellOrderState(g), c.state);
  }
}

TEST(Imposition, FourUpOrderThreePutsPageOneInTheLastRow) {
  const ImpositionState s = A4(4);
  CellRect r1{}, r5{}, r2{};
  ASSERT_EQ(imp_GetCellRectOf(&s, 0, 0, &r1), 0);
  ASSERT_EQ(imp_GetCellRectOf(&s, 4, 0, &r5), 0);
  ASSERT_EQ(imp_GetCellRectOf(&s, 1, 0, &r2), 0);
  /* Column 0, last row (r = 1): y up, so the lower half of the page. */
  FLOAT cw = Px(2050) - Px(50), ch = Px(2920) - Px(50);
  cw = cw / 2;
  ch = ch / 2;
  const FLOAT bottom = Px(50) + FLOAT(2) * ch, top = Px(50) + FLOAT(1) * ch;
  EXPECT_EQ(r1.left, INT32(Px(50)));
  EXPECT_EQ(r1.right, INT32(Px(50) + cw));
  EXPECT_EQ(r1.top, INT32(Px(2970) - bottom));
  EXPECT_EQ(r1.bottom, INT32(Px(2970) - top));
  EXPECT_EQ(r5.left, r1.left) << "page 5 takes page 1's cell";
  EXPECT_EQ(r5.top, r1.top);
  EXPECT_GT(r2.left, r1.left) << "page 2 beside it";
  EXPECT_EQ(r2.top, r1.top);
  Transform2x3 a{}, b{};
  ASSERT_EQ(imp_GetPageTransform(&a, &s, 0, 0, FALSE), 0);
  ASSERT_EQ(imp_GetPageTransform(&b, &s, 4, 0, FALSE), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.m[i], b.m[i]);
}

/* Page coordinates start at the printable area; the sheet's at its edge. */
TEST(Imposition, OneUpMapsThePageOntoItsPrintableArea) {
  const ImpositionState s = A4(1);
  Transform2x3 t{};
  ASSERT_EQ(imp_GetPageTransform(&t, &s, 0, 0, FALSE), 0);
  EXPECT_FLOAT_EQ(t.m[0], 1);
  EXPECT_FLOAT_EQ(t.m[3], 1);
  EXPECT_EQ(t.m[1], 0);
  EXPECT_EQ(t.m[2], 0);
  EXPECT_FLOAT_EQ(t.m[4], Px(50));
  EXPECT_FLOAT_EQ(t.m[5], Px(50));
  EXPECT_EQ(imp_GetPageTransform(&t, &s, 32, 0, FALSE), -1);
  EXPECT_EQ(imp_GetPageTransform(&t, &s, 0, 2, FALSE), -1);
  EXPECT_EQ(imp_GetPageTransform(nullptr, &s, 0, 0, FALSE), -1);
}

TEST(Imposition, BindingMarginShiftsOrShrinksThePage) {
  for (DWORD shrinks : {0u, 1u}) {
    SCOPED_TRACE(shrinks);
    ImpositionState s = A4(1);
    s.bindingSide = 1;
    s.bindingFront = 200; /* 20 mm against a printable area from 5 mm: 15 mm */
    s.bindingShrinks = shrinks;
    CellRect r{};
    ASSERT_EQ(imp_GetCellRectOf(&s, 0, 0, &r), 0);
    const FLOAT d = Px(200) - Px(50);
    EXPECT_EQ(r.left, INT32(Px(50) + d));
    EXPECT_EQ(r.right, INT32(shrinks ? Px(2050) : Px(2050) + d));
    /* A back side of a long-edge duplex job binds on the right, by its back margin. */
    s.duplexKind = 2;
    s.bindingBack = 300;
    ASSERT_EQ(imp_GetCellRectOf(&s, 0, 1, &r), 0);
    FLOAT e = Px(2100) - Px(2050);
    e = Px(300) - e;
    EXPECT_EQ(r.right, INT32(Px(2050) - e));
    EXPECT_EQ(r.left, INT32(shrinks ? Px(50) : Px(50) - e));
  }
}

TEST(Imposition, FixedZoomAndPositionFour) {
  ImpositionState s = A4(1);
  s.fixedZoom = 1;
  s.zoomPercent = 50;
  s.position = 4;
  Transform2x3 t{};
  ASSERT_EQ(imp_GetPageTransform(&t, &s, 0, 0, FALSE), 0);
  EXPECT_FLOAT_EQ(t.m[0], 0.5f) << "fit factor 1, the page matrix halved";
  EXPECT_FLOAT_EQ(t.m[3], 0.5f);
  /* Centred: the page's printable centre lands on the sheet's. */
  const FLOAT cx = Px(1000), cy = Px(1435);
  EXPECT_NEAR(cx * t.m[0] + cy * t.m[2] + t.m[4], Px(1050), 2.0);
  EXPECT_NEAR(cx * t.m[1] + cy * t.m[3] + t.m[5], Px(1485), 2.0);
}

TEST(Imposition, SnapAndCompose) {
  struct Case {
    Transform2x3 in;
    FLOAT dx, dy;
  } cases[] = {
      {{{-1, 0, 0, -1, 10, 10}}, -1, -1}, {{{1, 0, 0, -1, 10, 10}}, -1, 0}, {{{-1, 0, 0, 1, 10, 10}}, 0, -1},
      {{{0, 1, -1, 0, 10, 10}}, -1, 0},   {{{0, -1, 1, 0, 10, 10}}, 0, -1}, {{{0, 1, 1, 0, 10, 10}}, -1, -1},
      {{{1, 0, 0, 1, 10, 10}}, 0, 0},     {{{0.5f, 0.5f, 0, 1, 10, 10}}, 0, 0},
  };
  for (const Case &c : cases) {
    Transform2x3 t = c.in;
    imp_Snap(&t);
    EXPECT_EQ(t.m[4], 10 + c.dx);
    EXPECT_EQ(t.m[5], 10 + c.dy);
  }
  /* A quarter turn then a move: (1, 0) goes to (0, 1) then (5, 8). */
  const Transform2x3 r = imp_Compose({{0, 1, -1, 0, 0, 0}}, {{1, 0, 0, 1, 5, 7}});
  EXPECT_EQ(r.m[0] * 1 + r.m[4], 5);
  EXPECT_EQ(r.m[1] * 1 + r.m[5], 8);
}

TEST(Imposition, NUpPagesLandInDistinctCellsOfTheSheet) {
  for (SHORT pps : {2, 4, 8, 16, 32})
    for (DWORD landscape : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << pps << "-up, landscape " << landscape);
      const ImpositionState s = A4(pps, landscape);
      std::set<std::pair<int, int>> centres;
      for (int cell = 0; cell < pps; ++cell) {
        Transform2x3 t{};
        ASSERT_EQ(imp_GetPageTransform(&t, &s, cell, 0, FALSE), 0);
        const FLOAT x = Px(1000), y = Px(1435); /* the printable page's centre */
        const FLOAT dx = x * t.m[0] + y * t.m[2] + t.m[4], dy = x * t.m[1] + y * t.m[3] + t.m[5];
        EXPECT_GE(dx, Px(50) - 1);
        EXPECT_LE(dx, Px(2050) + 1);
        EXPECT_GE(dy, Px(50) - 1);
        EXPECT_LE(dy, Px(2920) + 1);
        centres.insert({int(dx) / 50, int(dy) / 50});
      }
      EXPECT_EQ(centres.size(), size_t(pps)) << "every page in its own cell";
    }
}

TEST(Imposition, SheetOffsetAndOverlayTransforms) {
  /* The sheet transform ignores every layout switch. */
  ImpositionState busy = A4(4);
  busy.fixedZoom = 1, busy.zoomPercent = 50, busy.imageShiftOn = 1, busy.shiftX = 30, busy.bindingSide = 1;
  busy.bindingFront = 200, busy.turn180Mode = 3, busy.position = 4;
  Transform2x3 a{}, b{};
  ASSERT_EQ(imp_GetSheetTransformOf(&a, &busy, 0, FALSE), 0);
  const ImpositionState plain = A4(1);
  ASSERT_EQ(imp_GetSheetTransformOf(&b, &plain, 0, FALSE), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.m[i], b.m[i]) << i;
  EXPECT_EQ(a.m[0], 1);
  EXPECT_EQ(a.m[3], 1);

  /* An offset (600 pixels: 254 tenths) moves the printable origin of the
   * copy: across it changes only m4, down only m5, the linear part never. */
  const ImpositionState s = A4(1);
  Transform2x3 o0{}, o1{}, o2{};
  ASSERT_EQ(imp_GetOffsetTransformOf(&o0, &s, 0, 0, 0, 0, FALSE, FALSE), 0);
  ASSERT_EQ(imp_GetOffsetTransformOf(&o1, &s, 0, 0, 600, 0, FALSE, FALSE), 0);
  ASSERT_EQ(imp_GetOffsetTransformOf(&o2, &s, 0, 0, 0, 600, FALSE, FALSE), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(o1.m[i], o0.m[i]);
    EXPECT_EQ(o2.m[i], o0.m[i]);
  }
  EXPECT_NE(o1.m[4], o0.m[4]);
  EXPECT_EQ(o1.m[5], o0.m[5]);
  EXPECT_EQ(o2.m[4], o0.m[4]);
  EXPECT_NE(o2.m[5], o0.m[5]);

  /* One page a sheet with the turn on every sheet: the overlay turns too. */
  ImpositionState t = A4(1);
  t.turn180Mode = 3;
  Transform2x3 ov{};
  ASSERT_EQ(imp_ComposeOverlayTransformOf(&ov, &t, 0, 0, 0, FALSE, FALSE, FALSE), 0);
  EXPECT_EQ(ov.m[0], -1);
  EXPECT_EQ(ov.m[3], -1);
  t.turn180Mode = 1; /* turned sheets only */
  ASSERT_EQ(imp_ComposeOverlayTransformOf(&ov, &t, 0, 0, 0, FALSE, FALSE, FALSE), 0);
  EXPECT_EQ(ov.m[0], 1);
  /* A booklet on a side not turned turns; binding kind 2 turns back. */
  ASSERT_EQ(imp_ComposeOverlayTransformOf(&ov, &t, 0, 0, 0, FALSE, TRUE, FALSE), 0);
  EXPECT_EQ(ov.m[0], -1);
  t.bindingKind = 2;
  ASSERT_EQ(imp_ComposeOverlayTransformOf(&ov, &t, 0, 0, 0, FALSE, TRUE, FALSE), 0);
  EXPECT_EQ(ov.m[0], 1);
}

TEST(Imposition, MirrorSides) {
  struct Case {
    SHORT pps;
    DWORD landscape, sheetTurned;
    BOOL booklet;
    int mirror;
  } cases[] = {
      {1, 0, 0, FALSE, 0}, {1, 0, 1, FALSE, 1}, {4, 1, 0, FALSE, 1}, {4, 0, 1, FALSE, 0},
      {2, 0, 0, FALSE, 1}, {2, 1, 0, FALSE, 0}, {1, 1, 0, TRUE, 0},  {1, 0, 1, TRUE, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pps << "-up, landscape " << c.landscape << ", turned " << c.sheetTurned
                                    << ", booklet " << c.booklet);
    ImpositionState s = A4(c.pps, c.landscape);
    s.sheetTurned = c.sheetTurned;
    EXPECT_EQ(imp_IsMirrorSideOf(&s, c.booklet), c.mirror);
  }
  EXPECT_EQ(imp_IsMirrorSideOf(nullptr, FALSE), 1);
}

/* A 2 x 2 poster of an A4 page: each tile shows its quarter of the page,
 * twice the size, on the sheet's printable area; a turned sheet scans its
 * rows from the last. */
TEST(Imposition, PosterTiles) {
  ImpositionState s = A4(1);
  s.posterColumns = s.posterRows = 2;
  PosterTileRecord t{};
  ASSERT_EQ(imp_SetupPosterTileOf(&s, &t, FALSE), 0);
  EXPECT_EQ(t.columns, 2);
  EXPECT_EQ(t.rows, 2);
  EXPECT_TRUE(t.keepsAxes);
  EXPECT_EQ(t.rowStep, 1);
  EXPECT_EQ(t.firstRow, 0);
  EXPECT_EQ(t.lastRow, 1);
  EXPECT_FLOAT_EQ(t.tileWidth, Px(2000));
  EXPECT_FLOAT_EQ(t.tileHeight, Px(2870));
  const FLOAT W = Px(2000), H = Px(2870);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << "tile " << c << ", " << r);
      Transform2x3 m = t.transform;
      m.m[4] = m.m[4] - FLOAT(c) * t.tileWidth;
      m.m[5] = m.m[5] - FLOAT(r) * t.tileHeight;
      for (int corner = 0; corner < 4; ++corner) {
        const FLOAT x = (FLOAT(c) + FLOAT(corner & 1)) * W / 2, y = (FLOAT(r) + FLOAT(corner >> 1)) * H / 2;
        const FLOAT dx = x * m.m[0] + y * m.m[2] + m.m[4], dy = x * m.m[1] + y * m.m[3] + m.m[5];
        EXPECT_NEAR(dx, Px(50) + FLOAT(corner & 1) * W, 1.5) << "corner " << corner;
        EXPECT_NEAR(dy, Px(50) + FLOAT(corner >> 1) * H, 1.5) << "corner " << corner;
      }
    }
  ImpositionState turned = s;
  turned.sheetTurned = 1;
  ASSERT_EQ(imp_SetupPosterTileOf(&turned, &t, FALSE), 0);
  EXPECT_FALSE(t.keepsAxes);
  EXPECT_EQ(t.rowStep, -1);
  EXPECT_EQ(t.firstRow, 1);
  EXPECT_EQ(t.lastRow, 0);
  EXPECT_EQ(t.transform.m[0], 0);
  EXPECT_EQ(t.transform.m[3], 0);
  EXPECT_EQ(imp_SetupPosterTileOf(nullptr, &t, FALSE), -1);
  EXPECT_EQ(imp_SetupPosterTileOf(&s, nullptr, FALSE), -1);
}

}  // namespace
}  // namespace pdrv
