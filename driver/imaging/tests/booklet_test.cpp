/*
 * booklet_test.cpp - the booklet arithmetic: page positions of the
 * 8-page example both ways, cover cases, the cutting into parts and the
 * completeness of a part.
 */
#include "booklet.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pdrv
