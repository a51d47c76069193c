/*
 * dma_map.cpp - the DmaIdMap rows and their derived indexes.
 *
 * Each row is written as its runs {first DMAID, last DMAID, first DDMID}
 * (consecutive DMAIDs to consecutive DDMIDs) and expanded at compile time
 * into the row's pair list.
 */
#include "dma_map.h"

#include <array>

namespace pdrv {
namespace {

/* One run of consecutive pairs. */
struct Run {
  WORD first; /* first DMAID       */
  WORD last;  /* last DMAID        */
  WORD ddmid; /* DDMID of `first`  */
};

/* Pairs of a run list, counted at compile time. */
template <size_t R>
constexpr size_t PairsOf(const Run (&runs)[R]) {
  size_t n = 0;
  for (const Run &r : runs) n += size_t(r.last - r.first) + 1;
  return n;
}

/* Expands runs into a pair list with its terminating zero pair. */
template <size_t N, size_t R>
constexpr std::array<DmaIdPair, N + 1> Expand(const Run (&runs)[R]) {
  std::array<DmaIdPair, N + 1> out{};
  size_t n = 0;
  for (const Run &r : runs)
    for (DWORD id = r.first; id <= r.last; ++id) out[n++] = DmaIdPair{WORD(id), WORD(r.ddmid + (id - r.first))};
  return out;
}

#define PDRV_ROW(name, ...)                                          \
  constexpr Run name##Runs[] = {__VA_ARGS__};                        \
  constexpr auto name = Expand<PairsOf(name##Runs)>(name##Runs);

PDRV_ROW(kRow1, {0x1, 0x19, 1})
PDRV_ROW(kRow2, {0x101, 0x120, 257}, {0x121, 0x122, 1832}, {0x123, 0x12F, 291})
PDRV_ROW(kRow3, {0x130, 0x150, 304}, {0x151, 0x151, 1829}, {0x152, 0x15A, 338}, {0x15B, 0x15B, 1831},
         {0x15C, 0x15F, 348})
PDRV_ROW(kRow4, {0x160, 0x179, 352}, {0x17A, 0x17A, 1830}, {0x17B, 0x18F, 379})
PDRV_ROW(kRow5, {0x190, 0x19E, 400}, {0x19F, 0x1B2, 1834}, {0x1B3, 0x1BF, 435})
PDRV_ROW(kRow6, {0x1001, 0x1008, 448}, {0x1009, 0x1016, 458})
PDRV_ROW(kRow7, {0x1C1, 0x1CE, 1281}, {0x1CF, 0x1CF, 4129}, {0x1D0, 0x1F3, 1296}, {0x1F4, 0x200, 1335})
PDRV_ROW(kRow8, {0x3C1, 0x3CB, 1348}, {0x3D8, 0x3D8, 1371})
PDRV_ROW(kRow9, {0x201, 0x224, 1793}, {0x225, 0x228, 1855}, {0x229, 0x230, 1861}, {0x23D, 0x242, 1882})
PDRV_ROW(kRow10, {0x301, 0x320, 4097}, {0x321, 0x32A, 4353}, {0x32B, 0x32C, 4366}, {0x32D, 0x336, 4130},
         {0x337, 0x337, 4368}, {0x338, 0x339, 4140})
PDRV_ROW(kRow11, {0x381, 0x3A0, 4609})
PDRV_ROW(kRow12, {0x401, 0x401, 5121}, {0x402, 0x402, 1333}, {0x403, 0x403, 5123}, {0x404, 0x404, 1332},
         {0x405, 0x405, 4365}, {0x406, 0x407, 5126}, {0x408, 0x408, 1334}, {0x409, 0x40C, 5129},
         {0x40D, 0x40D, 456}, {0x40E, 0x412, 5134}, {0x413, 0x414, 1859}, {0x415, 0x41E, 5141},
         {0x41F, 0x41F, 457}, {0x420, 0x421, 5152}, {0x422, 0x422, 4363}, {0x423, 0x425, 5155},
         {0x426, 0x426, 4364}, {0x427, 0x457, 5159})
PDRV_ROW(kRow13, {0x501, 0x501, 8201}, {0x511, 0x512, 8202}, {0x51B, 0x51E, 8204}, {0x51F, 0x528, 5889},
         {0x529, 0x532, 5909}, {0x533, 0x53C, 5929}, {0x53D, 0x587, 6145}, {0x588, 0x591, 6401},
         {0x592, 0x595, 8208}, {0x596, 0x59F, 5899}, {0x600, 0x609, 5919}, {0x60A, 0x613, 5939},
         {0x614, 0x614, 8212}, {0x615, 0x67D, 6220}, {0x67E, 0x687, 6411}, {0x688, 0x689, 8213})
PDRV_ROW(kRow14, {0x9001, 0x9003, 5159}, {0x9004, 0x9004, 5175}, {0x9005, 0x9005, 1858}, {0x9006, 0x9007, 5181},
         {0x9008, 0x9008, 5185})
#undef PDRV_ROW

static_assert(kRow1.size() + kRow2.size() + kRow3.size() + kRow4.size() + kRow5.size() + kRow6.size() +
                      kRow7.size() + kRow8.size() + kRow9.size() + kRow10.size() + kRow11.size() +
                      kRow12.size() + kRow13.size() + kRow14.size() - kDmaIdRowCount ==
                  kDmaIdPairCount,
              "826 pairs");

constexpr DmaIdRow kRows[kDmaIdRowCount] = {
    {kRow1.data(), 0x1, 0x19},      {kRow2.data(), 0x101, 0x12F},   {kRow3.data(), 0x130, 0x15F},
    {kRow4.data(), 0x160, 0x18F},   {kRow5.data(), 0x190, 0x1BF},   {kRow6.data(), 0x1001, 0x1016},
    {kRow7.data(), 0x1C1, 0x200},   {kRow8.data(), 0x3C1, 0x3D8},   {kRow9.data(), 0x201, 0x242},
    {kRow10.data(), 0x301, 0x339},  {kRow11.data(), 0x381, 0x3A0},  {kRow12.data(), 0x401, 0x457},
    {kRow13.data(), 0x501, 0x689},  {kRow14.data(), 0x9001, 0x9008},
};

/* Highest DDMID any pair names, bounding the reverse index. */
constexpr WORD kMaxDdmid = 8214;

/* The ordered scan, run once per id at compile time to build the indexes. */
constexpr WORD ScanToDdmid(WORD dmaid) {
  for (const DmaIdRow &row : kRows) {
    if (dmaid < row.lowest || dmaid > row.highest) continue;
    for (const DmaIdPair *p = row.pairs; p->dmaid; ++p)
      if (p->dmaid == dmaid) return p->ddmid;
    return 0;
  }
  return 0;
}

/* A forward index over the DMAIDs first..first+N-1, from the scan. */
template <size_t N>
constexpr std::array<WORD, N> Forward(WORD first) {
  std::array<WORD, N> t{};
  for (size_t i = 0; i < N; ++i) t[i] = ScanToDdmid(WORD(first + i));
  return t;
}
/* Every mapped DMAID lies in 0x1-0x689, 0x1001-0x1016 or 0x9001-0x9008
 * (the test of every row's runs checks it): one index per span. */
struct Span {
  WORD first; /* first DMAID of the span */
  WORD last;  /* last DMAID of the span  */
};
constexpr Span kLow{0x0, 0x689}, kMid{0x1001, 0x1016}, kHigh{kProtectedFirst, kProtectedLast};
constexpr auto kForwardLow = Forward<kLow.last - kLow.first + 1>(kLow.first);
constexpr auto kForwardMid = Forward<kMid.last - kMid.first + 1>(kMid.first);
constexpr auto kForwardHigh = Forward<kHigh.last - kHigh.first + 1>(kHigh.first);

constexpr auto kReverse = [] {
  std::array<WORD, kMaxDdmid + 1> t{};
  for (const DmaIdRow &row : kRows)
    for (const DmaIdPair *p = row.pairs; p->dmaid; ++p)
      if (p->ddmid <= kMaxDdmid && t[p->ddmid] == 0) t[p->ddmid] = p->dmaid;
  return t;
}();

}  // namespace

const DmaIdRow kDmaIdMap[kDmaIdRowCount] = {
    kRows[0], kRows[1], kRows[2], kRows[3], kRows[4], kRows[5], kRows[6],
    kRows[7], kRows[8], kRows[9], kRows[10], kRows[11], kRows[12], kRows[13],
};

WORD dma_MapToDdmid(WORD dmaid) {
  if (dmaid <= kLow.last) return kForwardLow[dmaid - kLow.first];
  if (dmaid >= kMid.first && dmaid <= kMid.last) return kForwardMid[dmaid - kMid.first];
  if (dmaid >= kHigh.first && dmaid <= kHigh.last) return kForwardHigh[dmaid - kHigh.first];
  return 0;
}

WORD dma_MapToDmaid(WORD ddmid) { return ddmid <= kMaxDdmid ? kReverse[ddmid] : 0; }

}  // namespace pdrv
