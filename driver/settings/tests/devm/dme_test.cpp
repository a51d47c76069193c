// The model configuration's DME rules, read from real configuration files
// of the machine root.
#include <gtest/gtest.h>

#include <string>

#include "devm_fixture.h"
#include "dme.h"

using namespace pdrv;
using namespace devmtest;

namespace {

/* Loads section 1 of a file with `lines` under "[DME,1]". */
DmeDefaults *LoadSection(const std::string &lines) {
  WriteText(u"C:\\drv\\QV4200X.cfg", "[QV4200]\r\nx=1\r\n[DME,1]\r\n" + lines);
  return dme_Load(u"C:\\drv\\QV4200X.cfg", 1);
}

DWORD Map(const DmeDefaults *d, WORD record, DWORD windowsValue) {
  DWORD out = 0xDEAD;
  EXPECT_EQ(dme_MapWindowsValue(&d->fields[record], windowsValue, &out), 1);
  return out;
}

}  // namespace

TEST(Dme, MissingFileAndMissingSection) {
  EXPECT_EQ(dme_Load(u"C:\\drv\\none.cfg", 1), nullptr);
  EXPECT_FALSE(dme_IsPresent(nullptr));
  EXPECT_EQ(dme_Free(nullptr), -1);
  WriteText(u"C:\\drv\\m.cfg", "[DME,2]\r\nbin.merge=0\r\n");
  DmeDefaults *d = dme_Load(u"C:\\drv\\m.cfg", 1);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(dme_IsPresent(d));
  SHORT v = 0;
  EXPECT_EQ(dme_GetMergeSetting(d, kDmeBin, &v), 1);
  EXPECT_EQ(v, 1);  // the initial record
  EXPECT_EQ(dme_GetMergeSetting(d, kDmeFields, &v), -2);
  EXPECT_EQ(dme_GetModeSetting(d, kDmeBin, &v), -2);
  EXPECT_EQ(dme_GetModeSetting(d, kDmeColor, &v), 1);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(dme_Destroy(d));
}

// Windows values of the bin field under the section's lines.
TEST(Dme, BinMaps) {
  struct Case {
    const char *lines;
    DWORD windows;
    DWORD driver;
  } cases[] = {
      {"bin.WindowsValue=1\r\n", 14, 1},               // built-in map
      {"bin.WindowsValue=1\r\n", 11, 4},               // differing pair wins over {11, 11}
      {"bin.WindowsValue=1\r\n", 7, 7},
      {"bin.WindowsValue=1\r\nbin.TRAY2=14\r\n", 14, 3}, // {1, 14} becomes {3, 14}
      {"bin.default=7\r\n", 99, 7},                    // unknown value: the default
      {"bin.merge=1\r\n", 99, 99},                     // no default: the value itself
      {"bin.default=junk\r\n", 99, 99},                // not a number: ignored
      {"bin.TRAY1=20\r\nbin.TRAY1=21\r\n", 21, 1},     // every line of a bin name counts
      {"bin.TRAY1=20\r\nbin.TRAY1=21\r\n", 20, 1},
      {"BIN.DEFAULT=0x7\r\n", 99, 7},                  // keys without case, hexadecimal
  };
  for (const Case &c : cases) {
    DmeDefaults *d = LoadSection(c.lines);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(dme_IsPresent(d));
    EXPECT_EQ(Map(d, kDmeBin, c.windows), c.driver) << c.lines << " " << c.windows;
    dme_Free(d);
  }
}

TEST(Dme, MediaFieldsCollateAndFormDb) {
  DmeDefaults *d = LoadSection(
      "media.PAPER_THICK=5\r\nfields.COPIES=1\r\nfields.DUPLEX=2\r\ncollate.merge=2\r\nformdb.mode=0x101\r\n"
      "color.mode=2\r\nresolution.mode=1\r\n");
  ASSERT_NE(d, nullptr);
  // No pair has Windows value 5: {1, 5} appended.
  EXPECT_EQ(Map(d, kDmeMedia, 5), 1u);
  EXPECT_TRUE(d->fields[kDmeMedia].found);
  DWORD f = 0;
  ASSERT_EQ(dme_AdjustFields(d, 0x1FF, &f), 1);
  EXPECT_EQ(f, (0x1FFu & ~0x100u) | 0x1000u);
  // Collate merge 2: DM_COLLATE only for a collate value mapping to 0.
  ASSERT_EQ(dme_ComputeMergeFields(d, 0, 1, &f), 1);
  EXPECT_EQ(f & DM_COLLATE, 0u);
  ASSERT_EQ(dme_ComputeMergeFields(d, 0, 0, &f), 1);
  EXPECT_EQ(f & DM_COLLATE, DWORD(DM_COLLATE));
  // Resolution and bin merge 1 by default, media 0.
  EXPECT_EQ(f & (DM_PRINTQUALITY | DM_YRESOLUTION | DM_DEFAULTSOURCE), DWORD(0x2600));
  EXPECT_EQ(f & DM_MEDIATYPE, 0u);
  EXPECT_TRUE(dme_GetFormDbMode(d));  // low byte of 0x101
  SHORT v = 0;
  EXPECT_EQ(dme_GetModeSetting(d, kDmeColor, &v), 1);
  EXPECT_EQ(v, 2);
  dme_Free(d);

  d = LoadSection("collate.merge=0\r\nmedia.merge=1\r\nbin.merge=3\r\n");
  ASSERT_EQ(dme_ComputeMergeFields(d, DM_COLLATE | DM_DEFAULTSOURCE, 0, &f), 1);
  EXPECT_EQ(f, DWORD(DM_PRINTQUALITY | DM_YRESOLUTION | DM_MEDIATYPE));
  EXPECT_FALSE(dme_GetFormDbMode(d));
  dme_Free(d);
}

TEST(Dme, ConvertWindowsValuesInPlace) {
  DmeDefaults *d = LoadSection("bin.WindowsValue=1\r\nmedia.WindowsValue=1\r\ncollate.COLLATE_TRUE=5\r\n");
  ASSERT_NE(d, nullptr);
  SettingsBlock sb{};
  DEVMODEW *dm = &sb.dm.pub;
  dm->dmDefaultSource = 14;
  dm->dmMediaType = 3;
  dm->dmCollate = 5;
  ASSERT_EQ(dme_ConvertWindowsValues(d, dm), 1);
  EXPECT_EQ(dm->dmDefaultSource, 1);
  EXPECT_EQ(dm->dmMediaType, 1u);
  EXPECT_EQ(dm->dmCollate, 1);
  EXPECT_EQ(dme_ConvertWindowsValues(d, nullptr), -1);
  dme_Free(d);
}
