// Comparing two DEVMODEs: which differences count, stamps only with a
// stamp name, texts within their fields.
#include <gtest/gtest.h>

#include <vector>

#include "devmode_compare.h"
#include "item_access.h"
#include "item_table.h"
#include "settings_blocks.h"

using namespace pdrv;

namespace {

// Both DEVMODEs start zeroed and so equal, and they share one PrinterDataBlock, so a difference
// can come only from what a test puts into them. Compare gives 1 for equal and 0 for different.
struct Pair {
  std::vector<BYTE> a = std::vector<BYTE>(kSettingsBlockSize), b = std::vector<BYTE>(kSettingsBlockSize);
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize);
  DEVMODEW *A() { return (DEVMODEW *)a.data(); }
  DEVMODEW *B() { return (DEVMODEW *)b.data(); }
  int Compare() { return ddm_CompareDevmodes(A(), B(), pd.data()); }
};

// Reads the item first to learn its type and size, so a case needs to give only a number. The
// 64-bit `n` serves narrower items too, as its low bytes come first on this little-endian
// platform.
void PutNumber(WORD ddmid, DEVMODEW *dm, BYTE *pd, UINT32 value) {
  WORD t = 0;
  INT32 s = 0;
  UINT64 v = 0;
  ASSERT_EQ(ddm_GetItem(ddmid, dm, pd, &t, &s, &v), kItemOk) << ddmid;
  UINT64 n = value;
  ASSERT_EQ(ddm_SetItem(ddmid, dm, pd, t, s, &n), kItemOk) << ddmid;
}

void PutText(WORD ddmid, DEVMODEW *dm, BYTE *pd, const WCHAR *text) {
  INT32 size = 0;
  while (text[size]) ++size;
  // The size is in bytes and counts the terminator: a text of 4 characters takes (4 + 1) * 2 = 10.
  ASSERT_EQ(ddm_SetItem(ddmid, dm, pd, kTypeText, (size + 1) * 2, &text), kItemOk) << ddmid;
}

TEST(CompareDevmodes, WhichDifferencesCount) {
  struct Case {
    WORD id;
    UINT32 value;
    int equal;
  } cases[] = {{12, 3, 0}, {6, 0x10, 1}, {7, 2, 0}, {5, 7, 1}, {14, 1200, 1}, {1804, 1, 0}, {8, 9, 0}, {266, 3, 1}};
  for (const Case &c : cases) {
    Pair p;
    PutNumber(c.id, p.B(), p.pd.data(), c.value);
    EXPECT_EQ(p.Compare(), c.equal) << c.id;
  }
  Pair p;
  EXPECT_EQ(p.Compare(), 1);
  /* A LOGFONTW (304) is not compared. */
  LOGFONTW font{};
  font.lfHeight = 12;
  const LOGFONTW *fp = &font;
  ASSERT_EQ(ddm_SetItem(304, p.B(), p.pd.data(), kTypeLogFont, sizeof font, &fp), kItemOk);
  EXPECT_EQ(p.Compare(), 1);
  EXPECT_EQ(ddm_CompareDevmodes(nullptr, p.B(), p.pd.data()), 0);
}

TEST(CompareDevmodes, StampsOnlyWithAStampName) {
  Pair p;
  // Item 299 differs from here until both sides get the same text, but the difference counts only
  // after item 297 has been filled.
  PutText(299, p.B(), p.pd.data(), u"CONFIDENTIAL");
  EXPECT_EQ(p.Compare(), 1);
  PutText(297, p.A(), p.pd.data(), u"Mine");
  PutText(297, p.B(), p.pd.data(), u"Mine");
  EXPECT_EQ(p.Compare(), 0);
  PutText(299, p.A(), p.pd.data(), u"CONFIDENTIAL");
  EXPECT_EQ(p.Compare(), 1);
}

TEST(CompareDevmodes, UnterminatedTextsCompareWithinTheirField) {
  Pair p;
  DWORD capacity = 0;
  ULONG_PTR offset = 0;
  WORD stored = 0, location = 0;
  // No blocks are passed because only the field's description is wanted. The offset counts from
  // the start of the extension, hence kExtensionBlockOffset below.
  ddm_FindItem(1830, &stored, nullptr, nullptr, &capacity, nullptr, nullptr, nullptr, &offset, &location);
  ASSERT_EQ(stored, kTypeText);
  ASSERT_EQ(location, kLocExtension);
  BYTE *fa = p.a.data() + kExtensionBlockOffset + offset, *fb = p.b.data() + kExtensionBlockOffset + offset;
  for (DWORD i = 0; i < capacity; ++i) fa[i] = fb[i] = 'x';
  EXPECT_EQ(p.Compare(), 1);
  // Changes the low byte of the last 16-bit unit, so the comparison has to reach the very end of
  // the unterminated field.
  fb[capacity - 2] = 'w';
  EXPECT_EQ(p.Compare(), 0);
}

}  // namespace
