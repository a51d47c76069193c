// Checks of the settings item table that catch transcription faults:
// counts per range, every row inside its block, bytes shared only by the
// item groups meant to share them, the offsets the installation library
// edits, lookup results and flag masks.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "settings_items.h"

namespace {

using namespace pdrv;

// Bytes a row occupies in its block.
DWORD StorageWidth(const SettingItemDesc &r) {
  // Texts and fonts have no fixed type size; their capacity is the number of bytes they fill. For
  // other types an unknown type is reported and counts as width 0.
  if (r.storedType == kTypeText || r.storedType == kTypeLogFont) return DWORD(r.capacity);
  DWORD n = 0;
  EXPECT_TRUE(ddm_GetTypeSize(r.ddmid, r.storedType, &n)) << r.ddmid;
  return n;
}

// Any location other than the first two is measured against the printer data block, so a new
// location needs its own case here.
DWORD BlockSize(WORD loc) {
  return loc == kLocDevmode ? kPrivateDevmodeSize : loc == kLocExtension ? kExtensionBlockSize : kPrinterDataBlockSize;
}

// Carries the location along with the row, because the location is stored once per range and an
// offset means nothing without its block.
struct Row {
  WORD loc;
  SettingItemDesc d;
};
// Flattens the table by its end marks: a range with null items ends the table, and a row with
// number 0 ends a list. If either mark were missing, the loops would run past the arrays.
std::vector<Row> AllRows() {
  std::vector<Row> v;
  for (int r = 0; kSettingItemTable[r].items; ++r)
    for (const SettingItemDesc *d = kSettingItemTable[r].items; d->ddmid; ++d) v.push_back({kSettingItemTable[r].location, *d});
  return v;
}

TEST(ItemTable, RangesHoldTheirCountsAndBounds) {
  // The rows stand in table order, which is not number order: 1 to 25 comes last. A count below
  // the width of its range means gaps, as in 257 to 303, where 47 numbers hold 45 items. The loop
  // reads want[r] for each range of the table, so a new range needs a row here as well.
  struct Want { WORD loc, first, last; int count; };
  const Want want[] = {{0, 257, 303, 45},    {0, 304, 351, 46},   {0, 352, 399, 47},   {0, 400, 447, 28},
                       {0, 448, 471, 24},    {0, 1281, 1376, 96}, {1, 1793, 1887, 82}, {2, 4097, 4368, 80},
                       {2, 4609, 4640, 32},  {2, 5121, 5207, 77}, {2, 5633, 8214, 296}, {0, 1, 25, 25}};
  int total = 0;
  // Kept across all ranges, so a number listed in two different ranges is caught too.
  std::set<DDMID> seen;
  for (int r = 0; r < kSettingItemRangeCount; ++r) {
    const SettingItemRange &rg = kSettingItemTable[r];
    // Has to stop the test, since the loop below reads through this pointer.
    ASSERT_NE(rg.items, nullptr) << "range " << r;
    EXPECT_EQ(rg.location, want[r].loc) << r;
    EXPECT_EQ(rg.first, want[r].first) << r;
    EXPECT_EQ(rg.last, want[r].last) << r;
    int n = 0;
    for (const SettingItemDesc *d = rg.items; d->ddmid; ++d, ++n) {
      EXPECT_GE(d->ddmid, rg.first);
      EXPECT_LE(d->ddmid, rg.last);
      EXPECT_TRUE(seen.insert(d->ddmid).second) << "listed twice: " << d->ddmid;
      // capacity only for texts and fonts; interface types only where the
      // item is shown wider or as a number
      EXPECT_EQ(d->capacity != 0, d->storedType == kTypeText || d->storedType == kTypeLogFont) << d->ddmid;
      if (d->ifaceType) {
        EXPECT_TRUE(d->storedType == kTypeByte || d->storedType == kTypeFlag) << d->ddmid;
      }
    }
    EXPECT_EQ(n, want[r].count) << "range " << r;
    total += n;
  }
  // The end mark must come directly after the last counted range; AllRows and the ordered scan
  // stop at it.
  EXPECT_EQ(kSettingItemTable[kSettingItemRangeCount].items, nullptr);
  // Ties the separate constant to the lists: the counts above add up to 878.
  EXPECT_EQ(total, kSettingItemCount);
}

TEST(ItemTable, EveryRowInsideItsBlock) {
  // The sum is the first byte after the item, so an item may end exactly at the end of its block.
  for (const Row &r : AllRows()) EXPECT_LE(r.d.offset + StorageWidth(r.d), BlockSize(r.loc)) << r.d.ddmid;
}

// The groups of items that are meant to share bytes: flag words with
// their bit and word items, the composite resolution item, the two items
// over one stamp text, the two LOGFONTs with their fields, and the byte
// items over the words at 356-368.  Empty for every other item.
std::string ShareGroup(WORD loc, DDMID id) {
  // Each flag word brings together one item for the whole word and 32 items for its bits: 260 with
  // 1281 to 1312, for example. The names returned only serve as keys to compare and to print.
  if (loc == kLocDevmode) {
    if (id == 260 || (id >= 1281 && id <= 1312)) return "word288";
    if (id == 261 || (id >= 1313 && id <= 1344)) return "word292";
    if (id == 462 || (id >= 1345 && id <= 1376)) return "word1516";
    if (id == 14 || id == 15 || id == 20) return "resolution";
    if (id == 297 || id == 298) return "stamp";
    if (id >= 304 && id <= 319) return "font1";
    if (id >= 357 && id <= 372) return "font2";
    if (id >= 392 && id <= 394) return "word356";
    if (id >= 395 && id <= 397) return "word360";
    if (id >= 398 && id <= 400) return "word364";
    if (id >= 401 && id <= 403) return "word368";
  }
  if (loc == kLocPrinterData) {
    if (id >= 4097 && id <= 4128) return "pd8";
    if (id >= 4129 && id <= 4160) return "pd4444";
    if (id >= 4609 && id <= 4640) return "pd2988";
  }
  // Items of the extension block always arrive here, so no overlap at all is accepted in that
  // block.
  return "";
}

// Works in two passes. The first compares each pair once and records which group members overlap;
// the second demands that each member was recorded. An item listed in ShareGroup that no longer
// shares bytes therefore fails just like an unplanned overlap.
TEST(ItemTable, BytesSharedOnlyWithinTheirGroup) {
  const std::vector<Row> rows = AllRows();
  std::map<std::string, std::set<DDMID>> sharing;  // members seen overlapping a partner
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = i + 1; j < rows.size(); ++j) {
      const Row &a = rows[i], &b = rows[j];
      // Offsets count from the start of their own block, so equal offsets in different blocks are
      // no conflict.
      if (a.loc != b.loc) continue;
      // Both spans exclude their end, so neighbours do not count: a one-byte item at 5397 ends at
      // 5398, where the next may begin.
      const bool overlap = a.d.offset < b.d.offset + StorageWidth(b.d) && b.d.offset < a.d.offset + StorageWidth(a.d);
      if (!overlap) continue;
      const std::string ga = ShareGroup(a.loc, a.d.ddmid), gb = ShareGroup(b.loc, b.d.ddmid);
      // The test for an empty name is needed because two items without a group both return "",
      // which would otherwise compare equal and excuse the overlap.
      EXPECT_TRUE(!ga.empty() && ga == gb) << a.d.ddmid << " overlaps " << b.d.ddmid;
      if (!ga.empty() && ga == gb) sharing[ga].insert({a.d.ddmid, b.d.ddmid});
    }
  // and every member of a group does share with its group
  for (const Row &r : rows) {
    // If nothing in the group overlapped, the lookup in the map creates an empty set, and the
    // check fails with a message for each member.
    const std::string g = ShareGroup(r.loc, r.d.ddmid);
    if (!g.empty()) {
      EXPECT_TRUE(sharing[g].count(r.d.ddmid)) << r.d.ddmid << " shares nothing in " << g;
    }
  }
}

// Offsets that other components edit directly, and items at odd offsets.
TEST(ItemTable, FixedOffsetsOfDirectEdits) {
  // A mask of 0 stands for an item without one. The mask follows from the place in the group: 4141
  // - 4129 = 12, and bit 12 is 0x1000; 1295 - 1281 = 14 gives 0x4000.
  struct Case { DDMID id; WORD loc; ULONG_PTR offset; DWORD mask; WORD type; };
  const Case cases[] = {
      {4141, kLocPrinterData, 4444, 0x1000, kTypeFlag}, {5205, kLocPrinterData, 5397, 0, kTypeByte},
      {5206, kLocPrinterData, 5398, 0, kTypeByte},      {5207, kLocPrinterData, 5400, 0, kTypeText},
      {1295, kLocDevmode, 288, 0x4000, kTypeFlag},      {270, kLocDevmode, 316, 0, kTypeByte},
      {271, kLocDevmode, 318, 0, kTypeUInt16},          {329, kLocDevmode, 693, 0, kTypeText},
      {264, kLocDevmode, 300, 0, kTypeByte},            {1863, kLocExtension, 3816, 0, kTypeInt16},
      {5929, kLocPrinterData, 1762, 0, kTypeText},      {5948, kLocPrinterData, 3160 + 68 * 9, 0, kTypeText},
      {6145, kLocPrinterData, 1608, 0, kTypeUInt16},    {6294, kLocPrinterData, 4574 + 140 + 8, 0, kTypeUInt16},
  };
  BYTE dm[kSettingsBlockSize] = {}, pd[kPrinterDataBlockSize] = {};
  for (const Case &c : cases) {
    // 9 is no valid location, so a lookup that fails to write it cannot pass by chance.
    WORD stored = 0, loc = 9;
    ULONG_PTR off = 0;
    const BYTE *addr = nullptr;
    ASSERT_EQ(ddm_FindItem(c.id, &stored, nullptr, nullptr, nullptr, reinterpret_cast<DEVMODEW *>(dm), pd, &addr, &off, &loc), 0u) << c.id;
    EXPECT_EQ(loc, c.loc) << c.id;
    EXPECT_EQ(off, c.offset) << c.id;
    EXPECT_EQ(stored, c.type) << c.id;
    // The extension block begins 1576 bytes into the settings block. The offset returned is
    // relative to the extension block, while the address includes its start: item 1863 lies at
    // 1576 + 3816 = 5392 from the start of the DEVMODE.
    const BYTE *base = c.loc == kLocPrinterData ? pd : c.loc == kLocExtension ? dm + 1576 : dm;
    EXPECT_EQ(addr, base + c.offset) << c.id;
    DWORD mask = 0;
    EXPECT_EQ(ddm_GetFlagMask(c.id, &mask) != 0, c.mask != 0) << c.id;
    if (c.mask) {
      EXPECT_EQ(mask, c.mask) << c.id;
    }
  }
}

TEST(ItemTable, LookupResults) {
  // 1 means the number is in no range, 16 that its range does not list it, 0 that it was found. A
  // missing block also gives 16, so both blocks are passed here to keep the two cases apart.
  struct Case { DDMID id; UINT rc; };
  const Case cases[] = {
      // in no range
      {0, 1}, {26, 1}, {256, 1}, {472, 1}, {1280, 1}, {1377, 1}, {1792, 1}, {1888, 1}, {4096, 1}, {4369, 1},
      {4608, 1}, {4641, 1}, {5120, 1}, {5208, 1}, {5632, 1}, {8215, 1}, {0x9029, 1}, {65535, 1},
      // in a range, not listed
      {289, 16}, {290, 16}, {337, 16}, {347, 16}, {378, 16}, {415, 16}, {434, 16}, {1869, 16}, {1881, 16},
      {4161, 16}, {4352, 16}, {5122, 16}, {5124, 16}, {5655, 16}, {5949, 16}, {6325, 16}, {8200, 16},
      // listed: the ends of every range
      {1, 0}, {25, 0}, {257, 0}, {303, 0}, {471, 0}, {1281, 0}, {1376, 0}, {1793, 0}, {1887, 0},
      {4097, 0}, {4368, 0}, {4609, 0}, {4640, 0}, {5121, 0}, {5207, 0}, {5633, 0}, {8214, 0}};
  BYTE dm[kSettingsBlockSize] = {}, pd[kPrinterDataBlockSize] = {};
  for (const Case &c : cases) {
    // 77 marks the variable as untouched. The size may be written only on success, and callers may
    // pass null for any results they do not need.
    DWORD natural = 77;
    EXPECT_EQ(ddm_FindItem(c.id, nullptr, nullptr, &natural, nullptr, reinterpret_cast<DEVMODEW *>(dm), pd, nullptr, nullptr, nullptr), c.rc) << c.id;
    if (c.rc) {
      EXPECT_EQ(natural, 77u) << "natural size written on failure: " << c.id;
    }
  }
}

// The direct index answers exactly what the ordered scan of the range
// table and its lists answers, for every 16-bit number.
TEST(ItemTable, IndexAgreesWithOrderedScan) {
  BYTE dm[kSettingsBlockSize] = {}, pd[kPrinterDataBlockSize] = {};
  // The counter is wider than the item number, because a 16-bit one would wrap to 0 after 0xFFFF
  // and the loop would never end.
  for (DWORD n = 0; n <= 0xFFFF; ++n) {
    const DDMID id = DDMID(n);
    // Starts with the answer for a number in no range: result 1 and the location left at 9.
    UINT want = 1;
    const SettingItemDesc *row = nullptr;
    WORD wantLoc = 9;
    for (const SettingItemRange *rg = kSettingItemTable; rg->items; ++rg) {
      // The first range that contains the number decides. The search ends there even when the
      // number is not listed, so 289 gives 16 together with the location of its range.
      if (id < rg->first || id > rg->last) continue;
      wantLoc = rg->location;
      want = 16;
      for (const SettingItemDesc *d = rg->items; d->ddmid; ++d)
        if (d->ddmid == id) {
          row = d;
          want = 0;
          break;
        }
      break;
    }
    WORD loc = 9, stored = 0;
    ULONG_PTR off = 0;
    // ASSERT stops at the first difference, which avoids thousands of follow-up messages when the
    // index is off as a whole.
    ASSERT_EQ(ddm_FindItem(id, &stored, nullptr, nullptr, nullptr, reinterpret_cast<DEVMODEW *>(dm), pd, nullptr, &off, &loc), want) << n;
    ASSERT_EQ(loc, wantLoc) << n;
    // Offset and stored type are compared only for listed items, since an unlisted number has no
    // row to take them from.
    if (row) {
      ASSERT_EQ(off, row->offset) << n;
      ASSERT_EQ(stored, row->storedType) << n;
    }
  }
}

TEST(ItemTable, MissingBlockStillReportsWhatIsKnown) {
  BYTE dm[kSettingsBlockSize] = {};
  WORD loc = 9, stored = 0;
  DWORD natural = 77;
  ULONG_PTR off = 0;
  const BYTE *addr = nullptr;
  // a PrinterDataBlock item without the block: 16, but the row was found
  EXPECT_EQ(ddm_FindItem(5205, &stored, nullptr, &natural, nullptr, reinterpret_cast<DEVMODEW *>(dm), nullptr, &addr, &off, &loc), 16u);
  EXPECT_EQ(loc, kLocPrinterData);
  EXPECT_EQ(stored, kTypeByte);
  EXPECT_EQ(off, 5397u);
  // With no block the base counts as 0, so the address is just the offset. It must not be read
  // through; only the result 16 tells it from a real address.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(addr), 5397u);
  EXPECT_EQ(natural, 77u);
  // an ExtensionBlock item without a DEVMODE: its address counts from 1576
  EXPECT_EQ(ddm_FindItem(1795, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &addr, nullptr, &loc), 16u);
  EXPECT_EQ(loc, kLocExtension);
  // Item 1795 has the offset 4 in the extension block, so without a base the address becomes 1576
  // + 4 = 1580.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(addr), 1576u + 4u);
  // in a range but not listed: only the location is known
  loc = 9;
  // Set to a value the lookup would not produce, to show below that the offset stays untouched
  // when no row was found.
  off = 123;
  EXPECT_EQ(ddm_FindItem(289, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<DEVMODEW *>(dm), nullptr, nullptr, &off, &loc), 16u);
  EXPECT_EQ(loc, kLocDevmode);
  EXPECT_EQ(off, 123u);
}

TEST(ItemTable, TypeSizesAndFlagMasks) {
  struct TypeCase { WORD type; DWORD size; };  // 0 = unknown
  // Types 6 and 9 have the size of a pointer and so depend on the build, 4 or 8 bytes. Types with
  // size 0 must be refused.
  const TypeCase types[] = {{0, 0}, {1, 4}, {2, 2}, {3, 2}, {4, 4}, {5, 4}, {6, sizeof(void *)}, {7, 0},
                            {8, 1}, {9, sizeof(void *)}, {10, 4}, {11, 0}, {0xFFFF, 0}};
  for (const TypeCase &c : types) {
    // An unknown type must leave the result as it was, so 99 is expected back.
    DWORD n = 99;
    EXPECT_EQ(ddm_GetTypeSize(0, c.type, &n) != 0, c.size != 0) << c.type;
    EXPECT_EQ(n, c.size ? c.size : 99u) << c.type;
  }
  struct MaskCase { DDMID id; DWORD mask; };  // 0 = no mask
  // Checks the first and last item of the flag groups and the numbers next to them: 1312 - 1281 =
  // 31 gives 0x80000000, while 1280 and 1377 have no mask. Item 260 covers the same word as 1281
  // to 1312, but as a whole, so it has none either.
  const MaskCase masks[] = {{1281, 1},    {1312, 0x80000000}, {1313, 1}, {1344, 0x80000000}, {1345, 1},
                            {1376, 0x80000000}, {4097, 1},  {4141, 0x1000}, {4160, 0x80000000}, {4609, 1},
                            {4640, 0x80000000}, {1280, 0},  {1377, 0}, {4161, 0}, {4608, 0}, {4641, 0},
                            {5168, 0},    {8206, 0},          {260, 0}};
  for (const MaskCase &c : masks) {
    DWORD m = 0;
    EXPECT_EQ(ddm_GetFlagMask(c.id, &m) != 0, c.mask != 0) << c.id;
    if (c.mask) {
      EXPECT_EQ(m, c.mask) << c.id;
    }
  }
}

TEST(ItemIds, StampAndPaperIds) {
  struct Case { LONG v; bool stamp, custom, user; };
  // The cases sit on both sides of each limit: 261 and 262, 266 and 267, 286 and 287, 301 and 302.
  // Stamp and custom paper numbers overlap from 297 to 301. 256 counts as a user paper but not as
  // a custom one.
  const Case cases[] = {{256, false, false, true}, {261, false, false, false}, {262, false, true, true},
                        {266, false, true, true},  {267, false, false, false}, {286, false, false, false},
                        {287, false, true, true},  {297, true, true, true},    {301, true, true, true},
                        {302, true, false, false}, {319, true, false, false},  {320, false, false, false},
                        {1285, false, false, false}, {1286, true, false, false}, {1288, true, false, false},
                        {1289, false, false, false}, {-1, false, false, false}};
  for (const Case &c : cases) {
    // Item numbers are unsigned, so -1 would be turned into a different, large number. The two
    // paper checks take a signed value and must refuse it.
    if (c.v >= 0) {
      EXPECT_EQ(ddm_IsStampItem(DDMID(c.v)) != 0, c.stamp) << c.v;
    }
    EXPECT_EQ(ddm_IsCustomPaperId(c.v) != 0, c.custom) << c.v;
    EXPECT_EQ(ddm_IsUserPaper(c.v) != 0, c.user) << c.v;
  }
}

}  // namespace
