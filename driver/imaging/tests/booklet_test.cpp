/*
 * booklet_test.cpp - the booklet arithmetic: page positions of the
 * 8-page example both ways, cover cases, the cutting into parts and the
 * completeness of a part, and the page transform: every half of every
 * layout inside the sheet, the two halves apart, nothing mirrored, the
 * creep at the fold, and one hand-worked transform.
 */
#include "booklet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace pdrv {
namespace {

TEST(Booklet, EightPagesBothWays) {
  EXPECT_EQ(bkl_CountSides(0, 7, FALSE), 4);
  /* Outside first: side 0 holds 7 | 0, the fold reads in order. */
  const INT32 outside[4][2] = {{7, 0}, {1, 6}, {5, 2}, {3, 4}};
  const INT32 inside[4][2] = {{3, 4}, {5, 2}, {1, 6}, {7, 0}};
  for (INT32 c = 0; c < 4; ++c)
    for (INT32 h = 0; h < 2; ++h) {
      SCOPED_TRACE(testing::Message() << "side " << c << " half " << h);
      EXPECT_EQ(bkl_PageAt(0, 7, c, 1, h, TRUE, FALSE), outside[c][h]);
      EXPECT_EQ(bkl_PageAt(0, 7, c, 1, h, FALSE, FALSE), inside[c][h]);
      /* The other binding kind swaps the halves. */
      EXPECT_EQ(bkl_PageAt(0, 7, c, 0, h, TRUE, FALSE), outside[c][1 - h]);
    }
}

TEST(Booklet, BlankPositionsAndCovers) {
  EXPECT_EQ(bkl_CountSides(0, 4, FALSE), 4) << "5 pages: two sheets";
  int blanks = 0;
  std::set<INT32> pages;
  for (INT32 c = 0; c < 4; ++c)
    for (INT32 h = 0; h < 2; ++h) {
      const INT32 p = bkl_PageAt(0, 4, c, 1, h, TRUE, FALSE);
      if (p == kBookletBlank)
        ++blanks;
      else
        pages.insert(p);
    }
  EXPECT_EQ(blanks, 3);
  EXPECT_EQ(pages, (std::set<INT32>{0, 1, 2, 3, 4}));
  EXPECT_EQ(bkl_CountSides(0, 5, TRUE), 3) << "a cover part of 6 pages: two positions fewer";
  EXPECT_EQ(bkl_CountSides(8, 13, TRUE), 4) << "the cover counts for the first part only";
  /* With a cover every page of the first part still finds one place. */
  for (BOOL outsideFirst : {TRUE, FALSE}) {
    std::multiset<INT32> seen;
    const INT32 s = bkl_CountSides(0, 5, TRUE);
    for (INT32 c = 0; c < s; ++c)
      for (INT32 h = 0; h < 2; ++h)
        if (INT32 p = bkl_PageAt(0, 5, c, 1, h, outsideFirst, TRUE); p != kBookletBlank) seen.insert(p);
    for (INT32 p = 0; p <= 5; ++p) EXPECT_LE(seen.count(p), 1u) << "page " << p;
  }
}

TEST(Booklet, SplitParts) {
  struct Case {
    INT32 n, m;
    BOOL reverse;
    std::vector<BookletRange> ranges;
  } cases[] = {
      {10, 2, FALSE, {{0, 7}, {8, 9}}},
      {10, 2, TRUE, {{8, 9}, {0, 7}}},
      {10, 0, FALSE, {{0, 9}}},   /* m below 1: one part of all pages */
      {10, -3, FALSE, {{0, 9}}},
      {0, 2, FALSE, {}},          /* no pages, no parts */
      {1, 1, FALSE, {{0, 0}}},
      {33, 3, FALSE, {{0, 11}, {12, 23}, {24, 32}}},
      {20, 3, FALSE, {{0, 11}, {12, 19}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " pages, " << c.m << " sheets a part");
    const INT32 parts = bkl_SplitParts(c.n, c.reverse, c.m, nullptr);
    ASSERT_EQ(parts, INT32(c.ranges.size()));
    std::vector<BookletRange> got(size_t(parts) + 1, BookletRange{-1, -1});
    EXPECT_EQ(bkl_SplitParts(c.n, c.reverse, c.m, got.data()), 0);
    for (INT32 i = 0; i < parts; ++i) {
      EXPECT_EQ(got[size_t(i)].first, c.ranges[size_t(i)].first) << "part " << i;
      EXPECT_EQ(got[size_t(i)].last, c.ranges[size_t(i)].last) << "part " << i;
    }
    EXPECT_EQ(got[size_t(parts)].first, -1) << "nothing written past the parts";
  }
}

TEST(Booklet, CompleteParts) {
  struct Case {
    INT32 a, b, m;
    BOOL cover;
    INT32 result;
  } cases[] = {
      {0, 5, 2, TRUE, 1},   /* 6 >= 8 - 2 */
      {0, 4, 2, TRUE, 2},   {0, 7, 2, FALSE, 1}, {0, 6, 2, FALSE, 2},
      {8, 15, 2, TRUE, 1},  /* not the first part: no cover */
      {8, 13, 2, TRUE, 2},  {0, 7, 0, FALSE, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ".." << c.b << " m " << c.m << " cover " << c.cover);
    EXPECT_EQ(bkl_IsPartComplete(c.a, c.b, c.m, c.cover), c.result);
  }
}

FLOAT Px(INT32 v) {
  FLOAT f = FLOAT(v) * 600.0f;
  return f / 254.0f;
}

/* An A4 booklet at 600 dpi: sheet and page A4 with 5 mm borders. */
BookletGeometry A4Half(DWORD half, DWORD landscape, DWORD sheetTurned = 0) {
  BookletGeometry b{};
  b.sheetWidth = b.pageWidth = Px(2100);
  b.sheetHeight = b.pageHeight = Px(2970);
  b.x0 = b.pageLeft = Px(50);
  b.y0 = b.pageTop = Px(50);
  b.x1 = b.pageRight = Px(2050);
  b.y1 = b.pageBottom = Px(2920);
  b.marginLeft = b.marginRight = b.marginTop = b.marginBottom = Px(50);
  b.resolutionX = b.resolutionY = 600;
  b.half = half;
  b.landscape = landscape;
  b.sheetTurned = sheetTurned;
  return b;
}

struct Box {
  FLOAT left, top, right, bottom;
};

/* Where the drawing surface (the sheet's printable area, across when the
 * sheet is turned) lands. */
Box Land(const Transform2x3 &t, FLOAT w, FLOAT h) {
  Box r{1e9f, 1e9f, -1e9f, -1e9f};
  for (FLOAT x : {0.0f, w})
    for (FLOAT y : {0.0f, h}) {
      const FLOAT dx = x * t.m[0] + y * t.m[2] + t.m[4], dy = x * t.m[1] + y * t.m[3] + t.m[5];
      r.left = std::min(r.left, dx), r.right = std::max(r.right, dx);
      r.top = std::min(r.top, dy), r.bottom = std::max(r.bottom, dy);
    }
  return r;
}

TEST(Booklet, EveryHalfLandsInsideTheSheet) {
  for (DWORD landscape : {0u, 1u})
   for (DWORD sheetTurned : {0u, 1u})
    for (DWORD turnPage : {0u, 1u})
      for (INT32 position = 0; position <= 4; ++position)
        for (FLOAT creep : {0.0f, Px(30)})
          for (DWORD shrinks : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "landscape " << landscape << " sheet turned " << sheetTurned << " page turned " << turnPage << " position "
                                            << position << " creep " << creep << " shrinks " << shrinks);
            Box box[2];
            for (DWORD half : {0u, 1u}) {
              BookletGeometry b = A4Half(half, landscape, sheetTurned);
              b.turnPage = turnPage;
              b.position = position;
              b.creep = creep;
              b.creepShrinks = shrinks;
              Transform2x3 t{};
              ASSERT_EQ(bkl_GetPageTransform(&t, &b), 0);
              const FLOAT det = t.m[0] * t.m[3] - t.m[1] * t.m[2];
              EXPECT_GT(det, 0) << "half " << half << " is not mirrored";
              const FLOAT w = sheetTurned ? Px(2870) : Px(2000), h = sheetTurned ? Px(2000) : Px(2870);
              box[half] = Land(t, w, h);
              EXPECT_GE(box[half].left, -1) << "half " << half;
              EXPECT_GE(box[half].top, -1) << "half " << half;
              EXPECT_LE(box[half].right, Px(2100) + 1) << "half " << half;
              EXPECT_LE(box[half].bottom, Px(2970) + 1) << "half " << half;
              EXPECT_LT(box[half].right - box[half].left, Px(2100)) << "the page is reduced";
            }
            /* The fold runs across the sheet's middle: one half above it, one below. */
            const FLOAT fold = Px(2970) / 2;
            const bool zeroBelow = box[0].top >= fold - 1 && box[1].bottom <= fold + 1;
            const bool zeroAbove = box[0].bottom <= fold + 1 && box[1].top >= fold - 1;
            EXPECT_TRUE(zeroBelow || zeroAbove) << "half 0 " << box[0].top << ".." << box[0].bottom << ", half 1 "
                                                << box[1].top << ".." << box[1].bottom;
          }
}

TEST(Booklet, CreepMovesBothHalvesFromTheFold) {
  for (DWORD half : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "half " << half);
    BookletGeometry b = A4Half(half, 0);
    Transform2x3 plain{}, crept{};
    ASSERT_EQ(bkl_GetPageTransform(&plain, &b), 0);
    b.creep = Px(30);
    ASSERT_EQ(bkl_GetPageTransform(&crept, &b), 0);
    const Box p = Land(plain, Px(2000), Px(2870)), c = Land(crept, Px(2000), Px(2870));
    const FLOAT fold = Px(2970) / 2;
    const FLOAT before = std::min(std::abs(p.top - fold), std::abs(p.bottom - fold));
    const FLOAT after = std::min(std::abs(c.top - fold), std::abs(c.bottom - fold));
    EXPECT_NEAR(after - before, Px(30), 1) << "the creep keeps the page off the fold";
  }
}

/* Half 1 of the portrait A4 booklet, worked by hand in the same float
 * steps: the page turned a quarter (its top edge to the sheet's left),
 * fitted by its printable height into the half, above the fold, its top
 * left corner at the fold (position 0). */
TEST(Booklet, OneHandWorkedTransform) {
  const BookletGeometry b = A4Half(1, 0);
  Transform2x3 t{};
  ASSERT_EQ(bkl_GetPageTransform(&t, &b), 0);
  /* The cell: x over the page area's lower half, y over its width. */
  FLOAT mid = Px(2920) - Px(50);
  mid = mid / 2;
  mid = Px(50) + mid;
  const FLOAT cellW = Px(2920) - mid, cellH = Px(2050) - Px(50);
  const FLOAT H = Px(2920) - Px(50), W = Px(2050) - Px(50);
  const FLOAT fh = cellH / H, fw = cellW / W;
  const FLOAT f = std::min(fh, fw);
  EXPECT_EQ(t.m[0], 0);
  EXPECT_EQ(t.m[3], 0);
  EXPECT_FLOAT_EQ(t.m[1], -f) << "x of the page runs up the sheet";
  EXPECT_FLOAT_EQ(t.m[2], f) << "y of the page runs across it";
  const Box box = Land(t, W, H);
  const FLOAT fold = Px(2970) - mid, across = f * W;
  EXPECT_NEAR(box.left, Px(50), 1);
  EXPECT_NEAR(box.bottom, fold, 1.5) << "against the fold, less the one-pixel snap";
  EXPECT_NEAR(box.top, fold - across, 1.5);
  const FLOAT x = 0, y = 0;
  EXPECT_NEAR(x * t.m[0] + y * t.m[2] + t.m[4], Px(50), 1) << "the page's origin at the fold's left end";
  EXPECT_NEAR(x * t.m[1] + y * t.m[3] + t.m[5], fold, 1.5);
  BookletGeometry bad = b;
  bad.half = 2;
  EXPECT_EQ(bkl_GetPageTransform(&t, &bad), -1);
  EXPECT_EQ(bkl_GetPageTransform(nullptr, &b), -1);
  EXPECT_EQ(bkl_GetPageTransform(&t, nullptr), -1);
}

}  // namespace
}  // namespace pdrv
