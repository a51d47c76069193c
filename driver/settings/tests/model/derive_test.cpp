// The output item 266 derived from the finishing and output items on a
// printer of the sample model: the mapping as a table of cases, the
// write only on a change, and the failures that leave 266 alone.
#include <gtest/gtest.h>

#include <vector>

#include "defaults.h"
#include "item_access.h"
#include "item_set.h"
#include "item_table.h"
#include "model_fixture.h"
#include "rule_derive.h"
#include "settings_blocks.h"
#include "value_helpers.h"

using namespace pdrv;

namespace {

struct Derive : SamplePrinterContext {
  std::vector<BYTE> block = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize);
  DEVMODEW *dm() { return (DEVMODEW *)block.data(); }
  void SetUp() override {
    SamplePrinterContext::SetUp();
    ASSERT_NE(devm_BuildDefaults(context, dm(), pd.data(), printer.name().c_str()), 0);
  }
  UINT32 Get(WORD ddmid) {
    UINT32 v = 0;
    EXPECT_TRUE(ddm_ReadItemNumber(ddmid, dm(), pd.data(), &v)) << ddmid;
    return v;
  }
  void Set(WORD ddmid, UINT32 value) { SetItemNumber(ddmid, dm(), pd.data(), value); }
};

TEST_F(Derive, MappingOfTheOutputItems) {
  /* Inputs not named stay 0 (h, k) or as named; g is 0 (f is never 2). */
  const struct {
    UINT32 a, b, c, d, e, h, k;
    WORD v;
  } cases[] = {
      {0, 1, 0, 0, 0, 0, 0, 12},  {0, 2, 0, 0, 0, 0, 0, 15},  {0, 3, 0, 0, 0, 0, 0, 2},
      {0, 7, 0, 0, 0, 0, 0, 6},   {0, 8, 0, 0, 0, 0, 0, 7},   {0, 12, 0, 0, 0, 0, 0, 11},
      {0, 13, 0, 0, 0, 0, 1, 25}, {1, 13, 0, 0, 0, 0, 1, 1},  {0, 14, 0, 0, 0, 0, 0, 23},
      {0, 40, 0, 0, 0, 0, 0, 1},  {0, 0, 0, 0, 0, 0, 1, 26},  {0, 0, 0, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 0, 0, 0, 1},   {2, 0, 0, 0, 0, 0, 0, 24},  {2, 0, 0, 1, 0, 0, 0, 12},
      {2, 0, 1, 1, 11, 0, 0, 24}, {1, 0, 0, 0, 5, 0, 0, 12},  {3, 0, 0, 0, 11, 0, 0, 21},
      {3, 0, 0, 0, 0, 4, 0, 21},  {3, 0, 0, 0, 0, 0, 0, 23},  {3, 0, 0, 0, 7, 0, 0, 12},
      {4, 0, 0, 0, 0, 2, 0, 20},  {4, 0, 0, 0, 0, 5, 0, 21},  {4, 0, 0, 0, 0, 0, 0, 1},
      {4, 0, 0, 1, 0, 0, 0, 12},  {4, 0, 0, 0, 11, 0, 0, 21}, {4, 0, 0, 0, 3, 0, 0, 12},
      {9, 0, 0, 0, 0, 0, 0, 1},
  };
  for (const auto &k : cases) {
    OutputSettings s{k.a, k.b, k.c, k.d, k.e, 0, 0, k.h, k.k};
    WORD v = 0;
    ASSERT_EQ(rule_MapOutputCode(dm(), pd.data(), &s, &v), 1);
    EXPECT_EQ(v, k.v) << "a " << k.a << " b " << k.b << " c " << k.c << " d " << k.d << " e " << k.e << " h "
                      << k.h << " k " << k.k;
  }
  /* f = 2 with g set joins the output for kinds 3 and 4. */
  OutputSettings joined{4, 0, 0, 1, 0, 2, 1, 0, 0};
  WORD v = 0;
  ASSERT_EQ(rule_MapOutputCode(dm(), pd.data(), &joined, &v), 1);
  EXPECT_EQ(v, 21);
  EXPECT_EQ(rule_MapOutputCode(nullptr, pd.data(), &joined, &v), 0);
}

TEST_F(Derive, ItemIsWrittenFromTheBlocks) {
  Set(4359, 0x0100 | 3);  // only the low byte is the output kind
  Set(444, 0);
  Set(320, 11);
  Set(266, 5);
  WORD room = 0;
  ItemChange change{0, 0, &room};
  ASSERT_EQ(rule_DeriveOutputItem(context, dm(), pd.data(), &change), 1);
  EXPECT_EQ(Get(266), 21u);
  EXPECT_EQ(change.ddmid, 266);
  EXPECT_EQ(room, 21);
  /* Derived again: the same, nothing to write. */
  ASSERT_EQ(rule_DeriveOutputItem(context, dm(), pd.data(), &change), 1);
  EXPECT_EQ(Get(266), 21u);
}

TEST_F(Derive, FailuresLeaveTheItem) {
  Set(444, 2);
  Set(266, 5);
  WORD room = 0;
  ItemChange change{0, 0, &room};
  DriverContext unbound = *context;  // the same model, no printer
  unbound.printer = nullptr;
  EXPECT_EQ(rule_DeriveOutputItem(&unbound, dm(), pd.data(), &change), 0);
  ItemChange noRoom{0, 0, nullptr};
  EXPECT_EQ(rule_DeriveOutputItem(context, dm(), pd.data(), &noRoom), 0);
  EXPECT_EQ(rule_DeriveOutputItem(nullptr, dm(), pd.data(), &change), 0);
  EXPECT_EQ(Get(266), 5u);
}

}  // namespace
