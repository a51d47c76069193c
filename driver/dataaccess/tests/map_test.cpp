// The DmaIdMap: every row's runs and holes, the protected second names,
// the reverse map's first-pair rule, and that every mapped item is one
// the core knows.
#include <gtest/gtest.h>

#include "dma_map.h"
#include "settings_items.h"

using namespace pdrv;

// Each row's pair list ends at a DMAID of 0. Because last restarts at 0 for each row, DMAIDs must
// rise strictly within a row, so a duplicate there fails, while nothing is asked about the order
// of the rows themselves.
TEST(DmaMap, RowsHold826PairsInOrderAndEveryItemIsKnown) {
  int pairs = 0;
  for (const DmaIdRow &row : kDmaIdMap) {
    WORD last = 0;
    for (const DmaIdPair *p = row.pairs; p->dmaid; ++p, ++pairs) {
      EXPECT_GT(p->dmaid, last);
      EXPECT_GE(p->dmaid, row.lowest);
      EXPECT_LE(p->dmaid, row.highest);
      last = p->dmaid;
      WORD stored = 0;
      ddm_FindItem(p->ddmid, &stored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_NE(stored, 0) << "DDMID " << p->ddmid;
      // The lookup by DMAID must lead back to the same pair. A DMAID listed in two rows with
      // different items would fail here for one of them.
      EXPECT_EQ(dma_MapToDdmid(p->dmaid), p->ddmid) << std::hex << p->dmaid;
    }
  }
  EXPECT_EQ(pairs, kDmaIdPairCount);
}

TEST(DmaMap, RunsAndHoles) {
  struct Case {
    WORD dmaid, ddmid;
  } cases[] = {
      {0x1, 1},       {0x19, 25},     {0x1A, 0},      {0x100, 0},     {0x121, 1832},  {0x123, 291},
      {0x151, 1829},  {0x15B, 1831},  {0x17A, 1830},  {0x19F, 1834},  {0x1B3, 435},   {0x1008, 455},
      {0x1009, 458},  {0x1017, 0},    {0x1CF, 4129},  {0x200, 1347},  {0x3CB, 1358},  {0x3CC, 0},
      {0x3D0, 0},     {0x3D8, 1371},  {0x230, 1868},  {0x231, 0},     {0x23C, 0},     {0x23D, 1882},
      {0x337, 4368},  {0x3A0, 4640},  {0x402, 1333},  {0x40D, 456},   {0x427, 5159},  {0x457, 5207},
      {0x502, 0},     {0x511, 8202},  {0x5A0, 0},     {0x689, 8214},  {0x9001, 5159}, {0x9005, 1858},
      {0x9008, 5185}, {0x9009, 0},    {0xA001, 0},    {0, 0},
  };
  // A result of 0 means that the DMAID has no item: 0x1A lies just past the run that ends at 0x19,
  // and 0 itself maps to nothing.
  for (const Case &c : cases) EXPECT_EQ(dma_MapToDdmid(c.dmaid), c.ddmid) << std::hex << c.dmaid;
}

// Several DMAIDs can share one item: 0x427 and 0x9001 both give 5159, and the reverse lookup must
// answer 0x427. An unmapped item such as 9999 gives 0.
TEST(DmaMap, ReverseTakesTheFirstPairInRowOrder) {
  const std::pair<WORD, WORD> cases[] = {
      {5159, 0x427}, {5160, 0x428}, {5161, 0x429}, {5175, 0x437}, {1858, 0x228},
      {5181, 0x43D}, {5182, 0x43E}, {5185, 0x441}, {1, 0x1},      {9999, 0},
  };
  for (const auto &[ddmid, dmaid] : cases) EXPECT_EQ(dma_MapToDmaid(ddmid), dmaid) << ddmid;
}
