// The paper code of a side by its paper entry, and the page store's
// paper block read back as it was written.
#include <gtest/gtest.h>

#include "pagesetup.h"

namespace {

TEST(PageSetup, ThePaperCodeFollowsTheEntrysCodeAndSizeRange) {
  struct Case {
    const char *name;
    WORD flags;      /* the entry's flags word, 0xFFFF none */
    BOOL range;      /* minimum and maximum differ          */
    INT32 w, h;      /* the page, 0.1 mm                    */
    int result;
    WORD code;
    BOOL sendSize;
  } cases[] = {
      {"a user size of exactly A4", 0xFFFF, TRUE, 2100, 2970, 0, 2, FALSE},
      {"a user size", 0xFFFF, TRUE, 1500, 2000, 0, 255, TRUE},
      {"a size range with a code", 0x0005, TRUE, 1500, 2000, -1, 0, FALSE},
      {"a fixed size with a code", 0x0105, FALSE, 2159, 2794, 0, 5, FALSE},
      {"a fixed size without a code", 0xFFFF, FALSE, 2159, 2794, 0, 255, TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WORD code = 0;
    BOOL sendSize = FALSE;
    ASSERT_EQ(pdrv::job_PaperCodeOf(c.flags, c.range, c.w, c.h, &code, &sendSize), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(sendSize, c.sendSize);
  }
}

TEST(PageSetup, APaperAreaIsStoredLittleEndianAndReadBack) {
  pdrv::PaperArea a{};
  a.paperId = 9;
  a.width = 2100;
  a.height = 2970;
  a.printableWidth = 2020;
  a.printableHeight = 2890;
  a.leftOffset = 40;
  a.topOffset = -1;
  a.marginLeft = 40;
  a.marginRight = 41;
  a.marginTop = 42;
  a.marginBottom = 43;
  a.fits = 1;
  BYTE b[32] = {};
  pdrv::job_StorePaperArea(a, b);
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[2] | b[3] << 8, 2100);
  EXPECT_EQ(b[12], 0xFF) << "a negative offset as two's complement";
  EXPECT_EQ(b[28], 1);
  pdrv::PaperArea back{};
  pdrv::job_LoadPaperArea(b, &back);
  EXPECT_EQ(memcmp(&a, &back, sizeof a), 0);
}

}  // namespace
