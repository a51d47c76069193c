// Tests of the page-order value maps, both ways.
#include <gtest/gtest.h>

#include "settings_items.h"

namespace {

using namespace pdrv;

// The map is many-to-one: orders 1 and 3 both give layout 3, and 5 and 6 both give 1. The way
// back, in DerivedValue267, therefore also needs the page count and orientation.
TEST(PageOrder, OrderToLayout267) {
  const int want[] = {0, 3, 4, 3, 2, 1, 1, 4, 2};  // values 0-8
  for (WORD v = 0; v <= 8; ++v) {
    WORD out = 0xFFFF;
    EXPECT_EQ(ddm_MapOrderToLayout(v, &out), 0u) << v;
    EXPECT_EQ(out, want[v]) << v;
  }
  // Preset so the refused calls can be seen to leave the output alone; 9 is the first value past
  // the table.
  WORD out = 0xFFFF;
  EXPECT_EQ(ddm_MapOrderToLayout(9, &out), 1u);
  EXPECT_EQ(ddm_MapOrderToLayout(0xFFFF, &out), 1u);
  EXPECT_EQ(out, 0xFFFF);
  EXPECT_EQ(ddm_MapOrderToLayout(1, nullptr), 1u);
}

// One row type serves both directions: forward reads order and expects layout, backward reads
// layout and expects order. When rc is not 0, the expected column is ignored and the output must
// keep its preset.
struct MapCase {
  DDMID id;
  WORD orientation, pages, order, layout;
  UINT rc;
};

// Orientation and page count choose the layout together: for item 320, order 3 gives 257 with 4
// pages and 771 with 2 in orientation 1, and orientation 2 swaps them. Orders 0 and 9 map even
// with orientations and page counts that order 3 is refused for.
TEST(PageOrder, NupOrderForward) {
  const MapCase cases[] = {
      {320, 1, 4, 3, 257, 0},   {320, 1, 2, 3, 771, 0},  {320, 2, 2, 3, 257, 0},  {320, 2, 4, 3, 771, 0},
      {341, 1, 16, 2, 257, 0},  {341, 2, 16, 2, 771, 0}, {320, 1, 1, 9, 1542, 0}, {320, 7, 3, 9, 1542, 0},
      {320, 9, 9, 0, 0, 0},     {320, 1, 32, 4, 259, 0}, {320, 1, 16, 4, 260, 0}, {320, 1, 8, 11, 2056, 0},
      {320, 1, 6, 3, 0, 1},     {320, 3, 4, 3, 0, 1},    {320, 1, 4, 12, 0, 1},   {341, 1, 4, 6, 0, 1},
      {267, 1, 4, 3, 0, 1},
  };
  for (const MapCase &c : cases) {
    const PageOrderRecord rec{c.orientation, c.pages, c.order, 0};
    WORD out = 0xEEEE;
    EXPECT_EQ(ddm_MapNupOrder(c.id, &rec, &out), c.rc) << c.id << " " << c.order << " " << c.pages;
    EXPECT_EQ(out, c.rc ? 0xEEEE : c.layout) << c.id << " " << c.order << " " << c.pages;
  }
  WORD out;
  EXPECT_EQ(ddm_MapNupOrder(320, nullptr, &out), 1u);
}

// Layout 514 with 8 pages gives order 1 in orientation 1 but 7 in orientation 2. Layout 259 is
// refused for item 341, although item 320 produces it for 32 pages.
TEST(PageOrder, DerivedValueBack) {
  const MapCase cases[] = {
      {320, 2, 8, 7, 514, 0},  {320, 1, 8, 1, 514, 0},  {320, 1, 4, 3, 257, 0},  {341, 1, 16, 2, 257, 0},
      {320, 3, 3, 9, 1542, 0}, {320, 3, 3, 0, 0, 0},    {320, 1, 6, 0, 514, 1},  {320, 1, 4, 0, 999, 1},
      {341, 1, 4, 0, 259, 1},
  };
  for (const MapCase &c : cases) {
    const PageOrderRecord rec{c.orientation, c.pages, 0, c.layout};
    WORD out = 0xEEEE;
    EXPECT_EQ(ddm_MapDerivedValueBack(c.id, &rec, &out), c.rc) << c.id << " " << c.layout;
    EXPECT_EQ(out, c.rc ? 0xEEEE : c.order) << c.id << " " << c.layout;
  }
}

// Forward then back gives the order value again, for every order value,
// orientation and page count that has a mapping.
TEST(PageOrder, RoundTrip) {
  const WORD pages[] = {1, 2, 4, 8, 16, 32};
  int mapped = 0;
  for (DDMID id : {DDMID(320), DDMID(341)})
    for (WORD orientation = 1; orientation <= 2; ++orientation)
      for (WORD p : pages)
        for (WORD order = 0; order <= 11; ++order) {
          PageOrderRecord rec{orientation, p, order, 0};
          // The layout is written into the same record the way back reads next. Combinations
          // without a mapping are skipped here, so the count at the end has to show that none was
          // lost.
          if (ddm_MapNupOrder(id, &rec, &rec.layoutValue)) continue;
          ++mapped;
          WORD back = 0xEEEE;
          ASSERT_EQ(ddm_MapDerivedValueBack(id, &rec, &back), 0u) << id << " " << order;
          EXPECT_EQ(back, order) << id << " orientation " << orientation << " pages " << p;
        }
  // Item 320 maps orders 0-11 (144 combinations) and item 341 only 0-5 (72), so 216 of the 288
  // tried must have mapped.
  EXPECT_EQ(mapped, 2 * 6 * 12 + 2 * 6 * 6);  // every value of both columns
}

// The page count and orientation settle which order a shared layout came from: layout 3 with 2
// pages gives 3 in orientation 1 and 1 in orientation 2. The id column is not used here.
TEST(PageOrder, DerivedValue267) {
  const MapCase cases[] = {
      {0, 1, 1, 1, 3, 0}, {0, 1, 2, 3, 3, 0}, {0, 2, 2, 1, 3, 0}, {0, 1, 4, 6, 1, 0}, {0, 2, 4, 5, 1, 0},
      {0, 1, 1, 8, 2, 0}, {0, 1, 8, 4, 2, 0}, {0, 1, 1, 2, 4, 0}, {0, 1, 2, 7, 4, 0}, {0, 5, 5, 0, 0, 0},
      {0, 1, 6, 0, 1, 1}, {0, 1, 1, 0, 5, 1},
  };
  for (const MapCase &c : cases) {
    const PageOrderRecord rec{c.orientation, c.pages, 0, c.layout};
    WORD out = 0xEEEE;
    EXPECT_EQ(ddm_MapDerivedValue(&rec, &out), c.rc) << c.layout << " " << c.pages;
    EXPECT_EQ(out, c.rc ? 0xEEEE : c.order) << c.layout << " " << c.pages;
    // and 267 -> 325 agrees with the upright column whatever the orientation
    if (c.rc == 0 && c.layout) {
      WORD l = 0;
      ASSERT_EQ(ddm_MapOrderToLayout(c.order, &l), 0u);
      EXPECT_EQ(l, c.layout);
    }
  }
}

// Mode 1 takes a row's last value, modes 0 and 2 the one before it. Page counts 1, 4 and 16 match
// the square group and 8 the oblong one; 3 matches neither, so it fails although orientation 2 has
// rows for both groups.
TEST(PageOrder, ValueByOrientation) {
  const OrientationRow rows[] = {{1, kGroupSquare, 10, 11}, {2, kGroupOblong, 20, 21}, {2, kGroupSquare, 30, 31},
                                 {0, kGroupEnd, 0, 0}};
  struct Case { int mode; WORD orientation, pages; UINT rc; WORD want; };
  const Case cases[] = {{1, 1, 4, 0, 11}, {0, 1, 16, 0, 10}, {1, 2, 8, 0, 21}, {2, 2, 1, 0, 30},
                        {1, 1, 2, 1, 0},  {1, 3, 4, 1, 0},   {1, 2, 3, 1, 0}};
  for (const Case &c : cases) {
    const PageOrderRecord rec{c.orientation, c.pages, 0, 0};
    WORD out = 0;
    EXPECT_EQ(ddm_MapValueByOrientation(c.mode, rows, &rec, &out), c.rc);
    if (!c.rc) {
      EXPECT_EQ(out, c.want);
    }
  }
  // a row of an unknown group ends the search before later rows
  const OrientationRow cut[] = {{1, 5, 0, 0}, {1, kGroupSquare, 1, 2}, {0, kGroupEnd, 0, 0}};
  // This record would match the second row, so the failure can only come from stopping at group 5.
  const PageOrderRecord rec{1, 4, 0, 0};
  WORD out = 0;
  EXPECT_EQ(ddm_MapValueByOrientation(1, cut, &rec, &out), 1u);
}

}  // namespace
