// The user record, the fax list count and the entry lists of every kind.
#include "fixture.h"

#include "pl/le.h"

namespace {

using Records = DmaFixture;

// The loop runs one step past the text to write the terminating 0, so the target needs 2 * (length
// + 1) bytes: "moved" takes 12.
void PutWide(BYTE *p, const std::u16string &s) {
  for (size_t i = 0; i <= s.size(); ++i) pl_put16(p + 2 * i, i < s.size() ? s[i] : 0);
}

// Only a size of 0 with no record counts as a size query. A wrong nonzero size such as 5 is
// refused with DMA_E_FAILED and not answered with the needed size.
TEST_F(Records, UserRecordSizeQueryAndRoundTrip) {
  DWORD size = 0;
  EXPECT_EQ(DMA_GetUserSettingInfo(&ctx, nullptr, &size), DMA_E_MORE_DATA);
  EXPECT_EQ(size, 980u);
  size = 5;
  EXPECT_EQ(DMA_GetUserSettingInfo(&ctx, nullptr, &size), DMA_E_FAILED);
  ASSERT_EQ(DMA_SetStringData(&ctx, 0x409, "user one", 0), DMA_OK); /* item 5129 */
  ASSERT_EQ(DMA_SetValue(&ctx, 0x402, 1), DMA_OK);                  /* item 1333: not in the record */
  DmaUserSettingInfo rec{};
  size = sizeof rec;
  ASSERT_EQ(DMA_GetUserSettingInfo(&ctx, &rec, &size), DMA_OK);
  const BYTE *r = reinterpret_cast<const BYTE *>(&rec);
  EXPECT_EQ(pl_get16(r), 3);
  EXPECT_EQ(std::u16string(rec.name), u"Office Printer");
  EXPECT_EQ(pl_get16(r + 74), u'u');
  EXPECT_EQ(rec.partALength, 0); /* the length words stay 0 */
  /* into a second printer's block */
  std::vector<BYTE> other(pdrv::kPrinterDataBlockSize, 0);
  // The copied context differs from ctx only in its printer data, so the record is applied to the
  // second block while the first stays as it was.
  DmaContext ctx2 = ctx;
  ctx2.printerData = other.data();
  ASSERT_EQ(DMA_SetUserSettingInfo(&ctx2, &rec, 0), DMA_OK);
  // The second block began as zeros, so "user one" can only have reached it through the record.
  ctx.printerData = other.data();
  EXPECT_EQ(Text(0x409), "user one");
}

// The account mode decides what a record without item 5178 does to it. Versions 1 and 2 set it to
// 7 when the mode is 1 and leave the earlier 9 when it is 0. Version 3 brings its own value, 2,
// and the unknown version 4 is refused without changing anything.
TEST_F(Records, UserRecordVersions) {
  struct Case {
    WORD version;
    BYTE accountMode;
    int want;
    WORD want5178; /* item 5178 afterwards: a version 2 record holds none */
  } cases[] = {
      {3, 1, DMA_OK, 2}, {2, 1, DMA_OK, 7}, {1, 1, DMA_OK, 7}, {1, 0, DMA_OK, 9}, {2, 0, DMA_OK, 9}, {4, 1, DMA_E_FAILED, 9},
  };
  for (const Case &c : cases) {
    // Clearing the block keeps one case's text and values from satisfying the checks of the next.
    std::fill(printerData.begin(), printerData.end(), 0);
    ASSERT_EQ(DMA_SetValue(&ctx, 0x42B, c.accountMode), DMA_OK); /* item 5163 */
    ASSERT_EQ(DMA_SetValue(&ctx, 0x43A, 9), DMA_OK);             /* item 5178 */
    ASSERT_EQ(DMA_SetStringData(&ctx, 0x440, "kept", 0), DMA_OK); /* item 5184: past version 2 */
    BYTE rec[980] = {};
    pl_put16(rec, c.version);
    // The 2 is written for each version, but it may show up in the item only for version 3. If a
    // version 2 record were read this far, the result would be 2 where 7 or 9 is expected.
    pl_put16(rec + 640, 2); /* item 5178 in a version 2/3 record */
    // Item 5150 sits at byte 72 in a version 1 record and at byte 432 in the later ones, so the
    // same text tests both layouts.
    if (c.version == 1) PutWide(rec + 72, u"moved");
    else PutWide(rec + 432, u"moved");
    EXPECT_EQ(DMA_SetUserSettingInfo(&ctx, reinterpret_cast<DmaUserSettingInfo *>(rec), 0), c.want) << c.version;
    DWORD v = 0;
    ASSERT_EQ(DMA_GetValue(&ctx, 0x43A, &v), DMA_OK);
    EXPECT_EQ(v, c.want5178) << c.version << "/" << int(c.accountMode);
    EXPECT_EQ(Text(0x41E), c.want == DMA_OK ? "moved" : "") << c.version; /* item 5150 */
    // The rest of the record is zero, so version 3 empties item 5184. Versions 1 and 2 end before
    // it and must leave "kept", as must the refused version 4.
    EXPECT_EQ(Text(0x440), c.version == 3 ? "" : "kept") << c.version;
  }
}

TEST_F(Records, FaxCount) {
  EXPECT_EQ(DMA_SetFaxAddressNum(&ctx, 2, FALSE), DMA_E_FAILED); /* no header: nothing written */
  // The 9 is a marker: reading 0 afterwards proves that the getter wrote its output and that the
  // refused count of 2 was not stored.
  DWORD v = 9;
  ASSERT_EQ(DMA_GetValue(&ctx, kIdFaxCount, &v), DMA_OK);
  EXPECT_EQ(v, 0u);
  ctx.faxHeader = faxHeader.data();
  ASSERT_EQ(DMA_SetFaxAddressNum(&ctx, 5, FALSE), DMA_OK);
  // TRUE adds to the current count, so 5 becomes 8. The refusals that follow would give -1, 65536
  // and 65538, all outside a 16-bit count, and must leave the 8 in place.
  ASSERT_EQ(DMA_SetFaxAddressNum(&ctx, 3, TRUE), DMA_OK);
  EXPECT_EQ(DMA_SetFaxAddressNum(&ctx, -9, TRUE), DMA_E_FAILED);
  EXPECT_EQ(DMA_SetFaxAddressNum(&ctx, 65536, FALSE), DMA_E_FAILED);
  EXPECT_EQ(DMA_SetFaxAddressNum(&ctx, 65530, TRUE), DMA_E_FAILED);
  ASSERT_EQ(DMA_GetValue(&ctx, kIdFaxCount, &v), DMA_OK);
  EXPECT_EQ(v, 8u);
  WORD count = 0;
  // The count is read from a header only once it carries the fax tag, and setting the count does
  // not write that tag.
  EXPECT_EQ(DMA_GetFaxAddressNum(reinterpret_cast<DmaFaxListHeader *>(faxHeader.data()), &count), DMA_E_FAILED);
  pdrv::rec_PutTag(faxHeader.data(), pdrv::kFaxTag);
  ASSERT_EQ(DMA_GetFaxAddressNum(reinterpret_cast<DmaFaxListHeader *>(faxHeader.data()), &count), DMA_OK);
  EXPECT_EQ(count, 8);
}

/* A list of n entries of a kind in the context. */
struct ListFixture : DmaFixture {
  // These vectors own the memory that the list in the context points to. A second Make refills or
  // replaces it, so a list made earlier in the same test must not be used afterwards.
  std::vector<BYTE> entries, states;
  DmaEntryList *Make(int kind, DWORD n, DWORD entrySize = 0) {
    const DWORD size = entrySize ? entrySize : DWORD(DMA_QueryStructSize(kind));
    // The one extra byte keeps data() usable when n is 0, so an empty list is not mistaken for a
    // missing array. The 0xEE fill makes a stray write to an entry visible.
    entries.assign(size_t(n) * size + 1, 0xEE);
    states.assign(n + 1, DMA_STATE_EMPTY);
    // Kinds other than 2, 3 and 4 land in the fax list.
    DmaEntryList *l = kind == 2 ? &ctx.stampList : kind == 3 ? &ctx.textList : kind == 4 ? &ctx.marginList : &ctx.faxList;
    *l = DmaEntryList{n, size, states.data(), entries.data()};
    return l;
  }
};
using Lists = ListFixture;

TEST_F(Lists, StructSizes) {
  const std::pair<int, int> cases[] = {{1, 0}, {2, 308}, {3, 706}, {4, 20}, {5, 742}, {6, 1442}, {7, 0}};
  for (const auto &[kind, size] : cases) EXPECT_EQ(DMA_QueryStructSize(kind), size) << kind;
}

TEST_F(Lists, StampsAndTextRecordsApplyAccessDeleteByName) {
  struct Case {
    int kind;
    WORD nameId;  /* DMAID of the name item   */
    WORD otherId; /* DMAID of a second text   */
  } cases[] = {{2, kIdStampName, kIdStampText}, {3, 0x21B, 0x21C}};
  for (const Case &c : cases) {
    // A fresh pair of empty entries for each kind. Mode 1 must fill the last one, which is why the
    // checks below look at index 1 and at one record size into the array.
    Make(c.kind, 2);
    ASSERT_EQ(DMA_SetStringData(&ctx, c.otherId, "body", 0), DMA_OK);
    ASSERT_EQ(DMA_ApplyData(&ctx, c.kind, 1, "Draft"), DMA_OK) << c.kind; /* the last entry */
    EXPECT_EQ(states[1], DMA_STATE_USED);
    DWORD size = 0;
    EXPECT_EQ(DMA_GetNameFromInfo(entries.data() + DMA_QueryStructSize(c.kind), c.kind, &size, nullptr),
              DMA_E_MORE_DATA);
    // The size includes the terminator: five letters of "Draft" and one more byte.
    EXPECT_EQ(size, 6u);
    // Mode 0 needs an entry of that name and does not fall back on the free entry 0.
    EXPECT_EQ(DMA_ApplyData(&ctx, c.kind, 0, "Other"), DMA_E_NO_ENTRY);
    // The setting is changed after the entry was stored, so finding "body" again proves that the
    // access copied the entry back into the settings.
    ASSERT_EQ(DMA_SetStringData(&ctx, c.otherId, "changed", 0), DMA_OK);
    ASSERT_EQ(DMA_AccessibleData(&ctx, c.kind, "Draft"), DMA_OK);
    EXPECT_EQ(Text(c.otherId), "body");
    EXPECT_EQ(Text(c.nameId), "Draft");
    EXPECT_EQ(DMA_AccessibleData(&ctx, c.kind, "draft"), DMA_E_NO_ENTRY); /* case-sensitive */
    ASSERT_EQ(DMA_DeleteData(&ctx, c.kind, "Draft"), DMA_OK);
    EXPECT_EQ(states[1], DMA_STATE_DELETED);
    // Deletion only marks the state and the name stays in the entry. Deleting and applying in mode
    // 0 therefore still find it, while access treats it as gone.
    EXPECT_EQ(DMA_DeleteData(&ctx, c.kind, "Draft"), DMA_OK); /* found again */
    EXPECT_EQ(DMA_AccessibleData(&ctx, c.kind, "Draft"), DMA_E_NO_ENTRY);
    ASSERT_EQ(DMA_ApplyData(&ctx, c.kind, 0, "Draft"), DMA_OK); /* a deleted entry is reused */
    EXPECT_EQ(states[1], DMA_STATE_USED);
    // The name exists, so the refusal comes from the mode, which may be 0 or 1.
    EXPECT_EQ(DMA_ApplyData(&ctx, c.kind, 2, "Draft"), DMA_E_MODE);
  }
  EXPECT_EQ(DMA_ApplyData(&ctx, 6, 0, "x"), DMA_E_KIND);
  EXPECT_EQ(DMA_DeleteData(&ctx, 5, "x"), DMA_E_KIND);
}

TEST_F(Lists, MarginKeysAndOrientations) {
  Make(4, 1);
  const std::pair<const char *, int> keys[] = {
      {"00210", DMA_OK}, {"0", DMA_E_FAILED}, {"65536", DMA_E_FAILED}, {"123456", DMA_E_FAILED}, {"x1", DMA_E_FAILED},
  };
  ASSERT_EQ(DMA_SetValue(&ctx, kIdOrientation, 1), DMA_OK);
  // The key is a decimal number and is stored as a 16-bit value. "00210" becomes 210, while 0 and
  // 65536 lie just outside the range. The bad keys come after the single slot is filled and must
  // still not disturb it.
  for (const auto &[key, want] : keys) EXPECT_EQ(DMA_ApplyData(&ctx, 4, 1, key), want) << key;
  EXPECT_EQ(pl_get16(entries.data()), 210);
  char name[8];
  DWORD size = sizeof name;
  ASSERT_EQ(DMA_GetNameFromInfo(entries.data(), 4, &size, name), DMA_OK);
  // The name is made from the stored number, so the leading zeros of the key do not come back.
  EXPECT_STREQ(name, "210");
  /* caller's order c0..c3 = items 1827, 1828, 1826, 1825 */
  const WORD ids[4] = {0x223, 0x224, 0x222, 0x221};
  // The caller's values are 10, 20, 30, 40 for c0 to c3. Orientation 1 stores c0, c1, c3, c2 and
  // orientation 2 stores c2, c3, c0, c1, so an entry is independent of the orientation in which it
  // was entered.
  struct Case {
    int orientation;
    INT32 stored[4];
  } cases[] = {{1, {10, 20, 40, 30}}, {2, {30, 40, 10, 20}}};
  for (const Case &c : cases) {
    ASSERT_EQ(DMA_SetValue(&ctx, kIdOrientation, c.orientation), DMA_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(DMA_SetValue(&ctx, ids[i], 10 * (i + 1)), DMA_OK);
    ASSERT_EQ(DMA_ApplyData(&ctx, 4, 0, "210"), DMA_OK);
    // The four 32-bit margins start at byte 4, which with 16 bytes of values makes up the 20-byte
    // record.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(INT32(pl_get32(entries.data() + 4 + 4 * i)), c.stored[i]) << c.orientation;
    // Zeroing the settings first makes sure that the values read below come from the entry, with
    // the reordering undone.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(DMA_SetValue(&ctx, ids[i], 0), DMA_OK);
    ASSERT_EQ(DMA_AccessibleData(&ctx, 4, "210"), DMA_OK);
    for (int i = 0; i < 4; ++i) {
      DWORD v = 0;
      ASSERT_EQ(DMA_GetValue(&ctx, ids[i], &v), DMA_OK);
      EXPECT_EQ(v, DWORD(10 * (i + 1)));
    }
  }
  EXPECT_EQ(DMA_AccessibleData(&ctx, 4, "211"), DMA_E_NO_MARGIN);
  ASSERT_EQ(DMA_SetValue(&ctx, kIdOrientation, 3), DMA_OK);
  // The key 210 exists, so this failure is due to the orientation alone.
  EXPECT_EQ(DMA_AccessibleData(&ctx, 4, "210"), DMA_E_FAILED);
}

TEST_F(Lists, FaxDestinationsByIndex) {
  Make(5, 2);
  ctx.faxHeader = faxHeader.data();
  // For fax lists the name argument carries a 1-based index in the pointer value itself and is not
  // a string. A null pointer is therefore index 0.
  const char *index1 = reinterpret_cast<const char *>(ULONG_PTR(1));
  const char *index2 = reinterpret_cast<const char *>(ULONG_PTR(2));
  EXPECT_EQ(DMA_AccessibleData(&ctx, 5, nullptr), DMA_E_FAX_INDEX); /* index 0 */
  EXPECT_EQ(DMA_ApplyData(&ctx, 5, 0, index1), DMA_E_FAX_INDEX);    /* empty slot */
  ASSERT_EQ(DMA_SetStringData(&ctx, 0x203, "0123456", 0), DMA_OK);  /* item 1795 */
  // Mode 1 ignores the need for an index and fills the last free slot, here the second, which
  // starts at byte 742. It also puts the tag in the header.
  ASSERT_EQ(DMA_ApplyData(&ctx, 5, 1, nullptr), DMA_OK);
  EXPECT_TRUE(pdrv::rec_TagEquals(faxHeader.data(), pdrv::kFaxTag));
  EXPECT_EQ(pl_get16(entries.data() + 742 + 2), u'0');
  states[1] = DMA_STATE_DELETED;
  EXPECT_EQ(DMA_AccessibleData(&ctx, 5, index2), DMA_E_FAX_INDEX);
  // Index 2 was just marked deleted. Access refuses it, but mode 0 writes to it again, unlike the
  // slot at index 1 that was never used.
  ASSERT_EQ(DMA_ApplyData(&ctx, 5, 0, index2), DMA_OK);
  ASSERT_EQ(DMA_SetStringData(&ctx, 0x203, "9", 0), DMA_OK);
  ASSERT_EQ(DMA_AccessibleData(&ctx, 5, index2), DMA_OK);
  EXPECT_EQ(Text(0x203), "0123456");
  EXPECT_EQ(DMA_AccessibleData(&ctx, 5, reinterpret_cast<const char *>(ULONG_PTR(3))), DMA_E_FAX_INDEX);
}

TEST_F(Lists, RefusalsLeaveTheEntryUnchanged) {
  /* an entry size below the record, a missing array, an empty list,
   * a bad key, a fax list without a header */
  Make(2, 2, 300);
  EXPECT_EQ(DMA_ApplyData(&ctx, 2, 1, "x"), DMA_E_FAILED);
  Make(2, 0);
  EXPECT_EQ(DMA_ApplyData(&ctx, 2, 1, "x"), DMA_E_NO_ENTRY);
  Make(4, 0);
  EXPECT_EQ(DMA_ApplyData(&ctx, 4, 1, "1"), DMA_E_NO_MARGIN);
  Make(5, 0);
  ctx.faxHeader = faxHeader.data();
  EXPECT_EQ(DMA_ApplyData(&ctx, 5, 1, nullptr), DMA_E_FAX_INDEX);
  ctx.faxHeader = nullptr;
  Make(5, 1);
  states[0] = DMA_STATE_USED;
  const std::vector<BYTE> before = entries;
  // The missing header is reported as DMA_E_FAILED even though the list is also full, which would
  // give DMA_E_FAX_INDEX with a header present.
  EXPECT_EQ(DMA_ApplyData(&ctx, 5, 1, nullptr), DMA_E_FAILED);
  Make(2, 1);
  states[0] = DMA_STATE_USED;
  EXPECT_EQ(DMA_ApplyData(&ctx, 2, 1, std::string(33, 'k').c_str()), DMA_E_FAILED); /* name too long */
  EXPECT_EQ(states[0], DMA_STATE_USED);
  EXPECT_EQ(entries, std::vector<BYTE>(entries.size(), 0xEE));
  ctx.stampList.states = nullptr;
  EXPECT_EQ(DMA_DeleteData(&ctx, 2, "x"), DMA_E_FAILED);
  /* a failing read of the settings leaves the entry too */
  Make(3, 1);
  // Without settings the record cannot be gathered. Both the entry's bytes and its empty state
  // must survive, so nothing may be written until the read has succeeded.
  ctx.settings = nullptr;
  EXPECT_EQ(DMA_ApplyData(&ctx, 3, 1, "n"), DMA_E_FAILED);
  EXPECT_EQ(entries, std::vector<BYTE>(entries.size(), 0xEE));
  EXPECT_EQ(states[0], DMA_STATE_EMPTY);
}

}  // namespace
