// Regions: the algebra of CombineRgn in its canonical banded form, boxes,
// hit tests, elliptic and polygon regions, and clip regions of a DC.
#include "gdi_fixture.h"

namespace {

TEST(Region, CombineTable) {
  struct Case {
    const char *name;
    int mode;
    int kind;
    RECT box;
    POINT in, out;
  };
  // a = [0,4) x [0,4), b = [2,6) x [2,6).
  const Case cases[] = {
      {"and", RGN_AND, SIMPLEREGION, {2, 2, 4, 4}, {3, 3}, {1, 1}},
      {"or", RGN_OR, COMPLEXREGION, {0, 0, 6, 6}, {5, 5}, {5, 0}},
      {"xor", RGN_XOR, COMPLEXREGION, {0, 0, 6, 6}, {1, 1}, {3, 3}},
      {"diff", RGN_DIFF, COMPLEXREGION, {0, 0, 4, 4}, {0, 3}, {3, 3}},
      {"copy", RGN_COPY, SIMPLEREGION, {0, 0, 4, 4}, {3, 3}, {4, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), r = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.kind);
    RECT box;
    EXPECT_EQ(GetRgnBox(r, &box), c.kind);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.bottom, c.box.bottom);
    EXPECT_TRUE(PtInRegion(r, c.in.x, c.in.y));
    EXPECT_FALSE(PtInRegion(r, c.out.x, c.out.y));
    for (HRGN h : {a, b, r}) DeleteObject(h);
  }
  // One canonical form: (a or b) less b equals a less b, built otherwise.
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), u = CreateRectRgn(0, 0, 0, 0),
       d = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(u, a, b, RGN_OR);
  CombineRgn(u, u, b, RGN_DIFF);
  CombineRgn(d, a, b, RGN_DIFF);
  EXPECT_TRUE(EqualRgn(u, d));
  for (HRGN h : {a, b, u, d}) DeleteObject(h);
}

TEST(Region, ShapesAndClipRegions) {
  HRGN e = CreateEllipticRgn(0, 0, 10, 10);
  EXPECT_TRUE(PtInRegion(e, 5, 5));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  const POINT tri[] = {{0, 0}, {10, 0}, {0, 10}};
  HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
  EXPECT_TRUE(PtInRegion(t, 1, 1));
  EXPECT_FALSE(PtInRegion(t, 8, 8));
  gditest::MemDc m(8, 8);
  HRGN clip = CreateRectRgn(2, 2, 6, 6);
  EXPECT_EQ(SelectClipRgn(m.dc, clip), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(m.dc, 3, 3, 4, 4), COMPLEXREGION);
  RECT box;
  EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.right, 6);
  EXPECT_TRUE(PtVisible(m.dc, 2, 2));
  EXPECT_FALSE(PtVisible(m.dc, 3, 3));
  PatBlt(m.dc, 0, 0, 8, 8, BLACKNESS);
  EXPECT_EQ(m.At(3, 3), CLR_INVALID);  // outside the clip
  HRGN got = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(m.dc, got), 1);
  EXPECT_FALSE(PtInRegion(got, 3, 3));
  EXPECT_EQ(SelectClipRgn(m.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(m.At(3, 3), RGB(255, 255, 255));
  EXPECT_EQ(m.At(2, 3), RGB(0, 0, 0));
  EXPECT_EQ(GetClipRgn(m.dc, got), 0);
  // SaveDC keeps the clip; RestoreDC brings it back.
  const int level = SaveDC(m.dc);
  IntersectClipRect(m.dc, 0, 0, 1, 1);
  EXPECT_FALSE(PtVisible(m.dc, 5, 5));
  EXPECT_TRUE(RestoreDC(m.dc, level));
  EXPECT_TRUE(PtVisible(m.dc, 5, 5));
  for (HRGN h : {e, t, clip, got}) DeleteObject(h);
}

}  // namespace
