// Public DEVMODE fields in step with the driver's items.
#include <gtest/gtest.h>

#include <vector>

#include "devm_fixture.h"
#include "devm_sync.h"

using namespace pdrv;
using namespace devmtest;

namespace {

/* Blocks of one case: a SettingsBlock and a PrinterDataBlock. */
struct Blocks {
  SettingsBlock sb{};
  PrinterDataBlock pd{};
  DEVMODEW *dm() { return &sb.dm.pub; }
  BYTE *p() { return pd.bytes; }
  void Set(std::initializer_list<std::pair<WORD, UINT64>> items) {
    for (auto [id, v] : items) SetNum(id, dm(), p(), v);
  }
  INT32 Get(WORD id) { return GetNum(id, dm(), p()); }
};

}  // namespace

TEST(DevmSync, FieldBitsByFlags) {
  struct Case {
    WORD flag;
    UINT64 flagValue;
    DWORD before, after;
    BOOL (*sync)(DEVMODEW *);
  } cases[] = {{1324, 1, 0x2, 0x12, devm_SyncScaleField},
               {1324, 0, 0x12, 0x2, devm_SyncScaleField},
               {1331, 1, 0x1, 0xD, devm_SyncPaperDimFields},
               {1331, 0, 0xF, 0x3, devm_SyncPaperDimFields}};
  for (const Case &c : cases) {
    Blocks b;
    b.Set({{c.flag, c.flagValue}});
    b.dm()->dmFields = c.before;
    ASSERT_TRUE(c.sync(b.dm()));
    EXPECT_EQ(b.dm()->dmFields, c.after) << c.flag << " " << c.flagValue;
  }
}

TEST(DevmSync, Item273) {
  struct Case {
    std::vector<std::pair<WORD, UINT64>> items;
    INT32 expect;
  } cases[] = {{{{1314, 1}, {276, 5}}, 2},
               {{{1314, 1}, {275, 1}, {285, 3}}, 5},
               {{{1314, 0}, {282, 1}}, 7},
               {{{1314, 0}, {276, 1}}, 0},
               {{}, 0}};
  for (const Case &c : cases) {
    Blocks b;
    b.Set({{273, 0x55}});
    for (auto [id, v] : c.items) b.Set({{id, v}});
    ASSERT_TRUE(devm_SyncItem273(b.dm(), b.p()));
    EXPECT_EQ(b.Get(273), c.expect);
  }
}

TEST(DevmSync, DefaultSourceColourTrueTypeIcm) {
  struct Case {
    UINT64 rule, tray;
    INT32 source;
  } sources[] = {{2, 260, 7}, {0, 260, 7}, {1, 258, 7}, {1, 260, 260}};
  for (const Case &c : sources) {
    Blocks b;
    b.Set({{457, c.rule}, {265, c.tray}, {13, 7}});
    ASSERT_TRUE(devm_SyncDefaultSource(b.dm(), b.p()));
    EXPECT_EQ(b.Get(13), c.source) << c.rule << " " << c.tray;
  }

  struct Colour {
    UINT64 force, mode, mono;
    INT32 mode2, colour;
  } colours[] = {{1, 2, 1, 1, 1}, {0, 2, 1, 2, 2}, {0, 1, 1, 1, 1}, {0, 1, 2, 1, 2}};
  for (const Colour &c : colours) {
    Blocks b;
    b.Set({{5202, c.force}, {270, c.mode}, {345, c.mono}});
    ASSERT_TRUE(devm_SyncColor(b.dm(), b.p()));
    EXPECT_EQ(b.Get(270), c.mode2);
    EXPECT_EQ(b.dm()->dmColor, c.colour);
    EXPECT_TRUE(b.dm()->dmFields & DM_COLOR);
  }

  struct TrueType {
    int direction;
    UINT64 tt, item292;
    INT32 tt2, item2922;
  } tts[] = {{292, 1, 0, 3, 0}, {292, 1, 1, 1, 1}, {17, 1, 0, 1, 1}, {17, 2, 3, 2, 2}, {17, 3, 0, 3, 0}};
  for (const TrueType &c : tts) {
    Blocks b;
    b.Set({{17, c.tt}, {292, c.item292}});
    ASSERT_TRUE(devm_SyncTrueTypeOption(b.dm(), b.p(), c.direction));
    EXPECT_EQ(b.Get(17), c.tt2);
    EXPECT_EQ(b.Get(292), c.item2922);
  }

  for (auto [icm, method] : {std::pair{3u, 2u}, std::pair{2u, 1u}}) {
    Blocks b;
    b.Set({{293, icm}});
    ASSERT_TRUE(devm_SyncIcmMethod(b.dm(), b.p()));
    EXPECT_EQ(b.dm()->dmICMMethod, method);
    EXPECT_TRUE(b.dm()->dmFields & DM_ICMMETHOD);
  }
  // A rule whose read fails answers FALSE.
  EXPECT_FALSE(devm_SyncColor(nullptr, nullptr));
}

TEST(DevmSync, PublicFieldsAndHeader) {
  Blocks b;
  b.dm()->dmSize = 156;
  b.dm()->dmMediaType = 1;
  EXPECT_EQ(devm_CheckPublicField(nullptr, b.dm(), b.p(), 24, kOpCheck), 0);
  EXPECT_EQ(devm_CheckPublicField(nullptr, b.dm(), b.p(), 8, kOpCheck), 1);
  b.dm()->dmSize = 220;
  EXPECT_EQ(devm_CheckPublicField(nullptr, b.dm(), b.p(), 24, kOpCheck), 1);
  b.dm()->dmOrientation = 3;
  EXPECT_EQ(devm_CheckPublicField(nullptr, b.dm(), b.p(), 7, kOpCheck), 0);

}

TEST(DevmSync, UserPaperSize) {
  Blocks b;
  b.Set({{1863, 1234}, {1864, 2345}});
  ASSERT_TRUE(ddm_SyncUserPaperSize(0, b.dm(), b.p()));
  EXPECT_EQ(b.dm()->dmPaperWidth, 1234);
  EXPECT_EQ(b.dm()->dmPaperLength, 2345);
  b.dm()->dmPaperWidth = 1000;
  ASSERT_TRUE(ddm_SyncUserPaperSize(1, b.dm(), b.p()));
  EXPECT_EQ(b.Get(1863), 1000);
  EXPECT_FALSE(ddm_SyncUserPaperSize(2, b.dm(), b.p()));
  EXPECT_FALSE(ddm_SyncUserPaperSize(0, b.dm(), nullptr));
  EXPECT_EQ(ddm_GetUserSizeFlag(b.dm(), b.p()), 0);
  b.Set({{5200, 1}});
  EXPECT_EQ(ddm_GetUserSizeFlag(b.dm(), b.p()), 1);
  EXPECT_EQ(ddm_GetUserSizeFlag(b.dm(), nullptr), 0);
}

struct DevmPrinter : ::testing::Test {
  SamplePrinter p;
};

TEST_F(DevmPrinter, Header) {
  p.Install();
  Blocks b;
  b.dm()->dmSize = 220;
  EXPECT_EQ(devm_CheckHeader(p.context, b.dm(), b.p()), 0);
  b.dm()->dmSpecVersion = 1025;
  b.dm()->dmDriverExtra = 1356;
  b.Set({{258, 8592}});
  ASSERT_TRUE(devm::PutText(259, b.dm(), b.p(), u"QV-4200 Office/Duo", 31));
  EXPECT_EQ(devm_CheckHeader(p.context, b.dm(), b.p()), 1);
  // Each header item in turn.
  struct Case {
    WORD ddmid;
    UINT64 value;
  } bad[] = {{2, 1024}, {4, 221}, {5, 1300}, {258, 8591}};
  for (const Case &c : bad) {
    Blocks x = b;
    x.Set({{c.ddmid, c.value}});
    EXPECT_EQ(devm_CheckHeader(p.context, x.dm(), x.p()), 0) << c.ddmid;
  }
  Blocks other = b;
  ASSERT_TRUE(devm::PutText(259, other.dm(), other.p(), u"Another Model", 31));
  EXPECT_EQ(devm_CheckHeader(p.context, other.dm(), other.p()), 0);
  EXPECT_EQ(devm_CheckHeader(p.context, nullptr, b.p()), 0);
}

TEST_F(DevmPrinter, PrintQuality) {
  p.Install();
  struct Case {
    int operation;
    SHORT quality, yres;  /* of the source */
    SHORT q2, y2;          /* of the target afterwards */
    BOOL bits;
  } cases[] = {{kOpCheckAny, 600, 0, 600, 600, TRUE},
               {kOpCheckAny, -3, 0, 300, 300, FALSE},
               {kOpCheck, 600, 1200, 600, 1200, TRUE},   // an option of item 14
               {kOpCheck, 1200, 1200, 300, 300, FALSE}}; // not one
  for (const Case &c : cases) {
    Blocks from, to;
    from.dm()->dmPrintQuality = c.quality;
    from.dm()->dmYResolution = c.yres;
    to.dm()->dmPrintQuality = 300;
    to.dm()->dmYResolution = 300;
    ASSERT_TRUE(devm_CopyPrintQuality(p.context, to.dm(), from.dm(), to.p(), c.operation));
    EXPECT_EQ(to.dm()->dmPrintQuality, c.q2);
    EXPECT_EQ(to.dm()->dmYResolution, c.y2);
    EXPECT_EQ((to.dm()->dmFields & 0x2400) == 0x2400, c.bits);
  }
  Blocks b;
  EXPECT_FALSE(devm_CopyPrintQuality(p.context, b.dm(), b.dm(), b.p(), 4));
}

TEST_F(DevmPrinter, PaperFromThePrinterReadsOnlyItsBytes) {
  p.Install();
  // A short public-only DEVMODE at the printer: A3, 420 x 297 mm, "A3".
  std::vector<BYTE> bytes(sizeof(DEVMODEW), 0);
  auto *dm = reinterpret_cast<DEVMODEW *>(bytes.data());
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmSpecVersion = 1025;
  dm->dmPaperSize = 8;
  dm->dmPaperLength = 4200;
  dm->dmPaperWidth = 2970;
  const std::u16string form = u"A3";
  std::copy(form.begin(), form.end(), dm->dmFormName);
  PRINTER_INFO_8W info{};
  info.pDevMode = dm;
  ASSERT_TRUE(SetPrinterW(p.printer, 8, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  Blocks b;
  ASSERT_TRUE(devm_CopyPaperFromPrinter(p.context, b.dm(), b.p(), p.printer));
  EXPECT_EQ(b.dm()->dmPaperSize, 8);
  EXPECT_EQ(b.dm()->dmPaperLength, 4200);
  EXPECT_EQ(b.dm()->dmPaperWidth, 2970);
  EXPECT_EQ(std::u16string(b.dm()->dmFormName), u"A3");
  EXPECT_FALSE(devm_CopyPaperFromPrinter(p.context, b.dm(), b.p(), nullptr));
}
