// Device capabilities of the sample printer through pdrvui, loaded by name
// by the spooler's DeviceCapabilitiesW, and the handlers without context
// or settings through dcap_Dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults.h"
#include "device_caps.h"
#include "item_access.h"
#include "settings_blocks.h"
#include "gdi/structs.h"
#include "sample_printer.h"
#include "util.h"
#include "winspool.h"

using namespace pdrv;

namespace {

std::u16string Text(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

class Caps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(printer.ok()) << printer.error(); }
  /* The answer for `index` (size query, then into a buffer). */
  int Ask(WORD index, std::vector<BYTE> *out = nullptr, const DEVMODEW *dm = nullptr) {
    const WCHAR *name = printer.name().c_str();
    int n = DeviceCapabilitiesW(name, u"LPT1:", index, nullptr, dm);
    if (out && n > 0) {
      out->assign(size_t(n) * 256 + 2, 0);
      EXPECT_EQ(DeviceCapabilitiesW(name, u"LPT1:", index, reinterpret_cast<LPWSTR>(out->data()), dm), n) << index;
    }
    return n;
  }
  qvtest::SamplePrinter printer;
};

TEST_F(Caps, ValuesOfTheSampleModel) {
  const struct {
    WORD index;
    int value;
  } cases[] = {
      {kDcCopies, 999},      {kDcColorDevice, 1},   {kDcPrintRate, 42},      {kDcPrintRatePpm, 42},
      {kDcPrintRateUnit, 1}, {kDcTrueType, 6},      {kDcOrientation, 90},    {kDcVersion, 0x0401},
      {kDcDriver, 8592},     {kDcSize, 220},        {kDcExtra, 1356},        {kDcCollate, 1},
      {kDcEnumResolutions, 3}, {kDcMediaReady, 12}, {kDcFileDependencies, 0},
      // Not answered by this driver.
      {19 /* DC_BINADJUST */, -1}, {21 /* DC_DATATYPE_PRODUCED */, -1}, {25 /* DC_PERSONALITY */, -1},
      {28 /* DC_PRINTERMEM */, -1}, {33 /* DC_NUP */, -1}, {34 /* DC_MEDIATYPENAMES */, -1},
      {35 /* DC_MEDIATYPES */, -1}, {20 /* DC_EMF_COMPLIANT */, -1}, {999, -1},
  };
  for (const auto &c : cases) EXPECT_EQ(Ask(c.index), c.value) << c.index;
  EXPECT_NE(Ask(kDcFields) & DM_PAPERSIZE, 0);
  EXPECT_GE(Ask(kDcDuplex), 0);
  EXPECT_GE(Ask(kDcStaple), 0);
}

TEST_F(Caps, ListsOfTheSampleModel) {
  std::vector<BYTE> buf;
  // Papers: codes, sizes and names agree row by row; no user size.
  const int n = Ask(kDcPapers, &buf);
  ASSERT_EQ(n, 11);
  const WORD *codes = reinterpret_cast<const WORD *>(buf.data());
  EXPECT_EQ(codes[0], 9);
  EXPECT_EQ(codes[1], 1);
  ASSERT_EQ(Ask(kDcPaperSize, &buf), n);
  const INT32 *sizes = reinterpret_cast<const INT32 *>(buf.data());
  EXPECT_EQ(sizes[0], 2100);
  EXPECT_EQ(sizes[1], 2970);
  ASSERT_EQ(Ask(kDcPaperNames, &buf), n);
  EXPECT_EQ(Text(reinterpret_cast<const WCHAR *>(buf.data()) + 64), u"Letter");
  // Resolutions: 600 x 600, 1200 x 600, 300 x 300.
  ASSERT_EQ(Ask(kDcEnumResolutions, &buf), 3);
  const LONG *res = reinterpret_cast<const LONG *>(buf.data());
  EXPECT_EQ(res[2], 1200);
  EXPECT_EQ(res[3], 600);
  ASSERT_EQ(Ask(kDcMediaReady, &buf), 12);
  EXPECT_EQ(Text(reinterpret_cast<const WCHAR *>(buf.data()) + 11 * 64), u"User Size");
  // Extents over the papers: A5's width is the smallest, A3's length the largest.
  const int minimum = Ask(kDcMinExtent), maximum = Ask(kDcMaxExtent);
  EXPECT_EQ(minimum & 0xFFFF, 1100);  // Envelope DL
  EXPECT_EQ((maximum >> 16) & 0xFFFF, 4200);
  // Bins: the sources the engine lets the settings select, names in 24 units.
  const int bins = Ask(kDcBins, &buf);
  ASSERT_GT(bins, 0);
  std::vector<BYTE> names;
  ASSERT_EQ(Ask(kDcBinNames, &names), bins);
  EXPECT_EQ(Text(reinterpret_cast<const WCHAR *>(names.data())), u"Auto Select");
}

TEST_F(Caps, TheCallersUserSizeWithinTheRange) {
  // Settings prepared by hand: the model's defaults, the user size listed
  // (item 5200) and asked for (dmPaperSize 256).
  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  std::vector<BYTE> block(kSettingsBlockSize), data(kPrinterDataBlockSize);
  auto *s = reinterpret_cast<DEVMODEW *>(block.data());
  ASSERT_NE(devm_BuildDefaults(c, s, data.data(), printer.name().c_str()), 0);
  WORD type = 0;
  INT32 size = 0;
  INT_PTR v = 0;
  ASSERT_EQ(ddm_GetItem(5200, s, data.data(), &type, &size, &v), 0u);
  v = 1;
  ASSERT_EQ(ddm_SetItem(5200, s, data.data(), type, size, &v), 0u);
  s->dmPaperSize = 256;
  // Paper 262 bounds the user size: A4 (2100 x 2970) in the sample.
  const struct {
    SHORT width, length;
    INT32 listedWidth, listedLength;
  } cases[] = {{2100, 2970, 2100, 2970}, {1500, 2500, 2159, 2794}};  // else the default paper's (Letter)
  for (const auto &k : cases) {
    s->dmPaperWidth = k.width;
    s->dmPaperLength = k.length;
    const LONG n = dcap_Dispatch(printer.handle(), kDcPaperSize, nullptr, kCapsContext | kCapsSettings, s,
                                 data.data(), c);
    ASSERT_EQ(n, 12);
    std::vector<INT32> sizes(2 * n);
    ASSERT_EQ(dcap_Dispatch(printer.handle(), kDcPaperSize, sizes.data(), kCapsContext | kCapsSettings, s,
                            data.data(), c),
              n);
    EXPECT_EQ(sizes[22], k.listedWidth) << k.width;  // the last row: the user size
    EXPECT_EQ(sizes[23], k.listedLength) << k.width;
  }
  std::vector<WORD> codes(12);
  ASSERT_EQ(dcap_Dispatch(printer.handle(), kDcPapers, codes.data(), kCapsContext | kCapsSettings, s, data.data(), c),
            12);
  EXPECT_EQ(codes[11], 256);
  dctx_Close(c);
}

TEST(CapsDispatch, WithoutContextOrSettings) {
  util_InitAllLocks();
  const struct {
    WORD index;
    LONG value;
  } cases[] = {
      {kDcCopies, 999}, {kDcFields, 0x1FF13}, {kDcPrintRateUnit, 1}, {kDcSize, 220}, {kDcExtra, 1356},
      {kDcVersion, 1280}, {kDcDriver, 8592}, {kDcPapers, -1}, {kDcBins, -1}, {kDcDuplex, -1},
      {kDcEnumResolutions, -1}, {kDcColorDevice, -1}, {kDcPrintRate, -1}, {kDcMinExtent, -1}, {kDcStaple, -1},
      {kDcMediaReady, -1}, {kDcTrueType, 6}, {33, -1},
  };
  for (const auto &c : cases) EXPECT_EQ(dcap_Dispatch(nullptr, c.index, nullptr, 0, nullptr, nullptr, nullptr), c.value)
      << c.index;
  WCHAR dep[2] = {u'x', u'x'};
  EXPECT_EQ(dcap_Dispatch(nullptr, kDcFileDependencies, dep, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(dep[0], 0);
  util_DeleteAllLocks();
}

}  // namespace

namespace {

/* The sources answered under the model's defaults with duplex `duplex`. */
std::vector<WORD> BinsWithDuplex(const qvtest::SamplePrinter &printer, SHORT duplex) {
  DriverContext *c = dctx_Open(printer.handle());
  EXPECT_NE(c, nullptr);
  std::vector<BYTE> block(kSettingsBlockSize), data(kPrinterDataBlockSize);
  auto *s = reinterpret_cast<DEVMODEW *>(block.data());
  EXPECT_NE(devm_BuildDefaults(c, s, data.data(), printer.name().c_str()), 0);
  s->dmDuplex = duplex;
  std::vector<WORD> bins(16);
  LONG n = dcap_Dispatch(printer.handle(), kDcBins, bins.data(), kCapsContext | kCapsSettings, s, data.data(), c);
  std::vector<WCHAR> names(16 * 24);
  EXPECT_EQ(dcap_Dispatch(printer.handle(), kDcBinNames, names.data(), kCapsContext | kCapsSettings, s, data.data(), c),
            n);
  dctx_Close(c);
  bins.resize(n < 0 ? 0 : size_t(n));
  return bins;
}

TEST_F(Caps, BinsTheEngineRefusesAreLeftOut) {
  const std::vector<WORD> simplex = BinsWithDuplex(printer, 1), duplex = BinsWithDuplex(printer, 2);
  EXPECT_EQ(simplex, (std::vector<WORD>{13, 265, 389, 333, 410, 411}));
  // Two-sided printing conflicts with the envelope feeder.
  EXPECT_EQ(duplex, (std::vector<WORD>{13, 265, 389, 333, 410}));
}

}  // namespace

namespace {

/* Sets the printer's own DEVMODE to the model's defaults with `duplex`,
 * through SetPrinterW level 2 on a PRINTER_ALL_ACCESS handle. */
void SetPrinterDuplex(const qvtest::SamplePrinter &printer, SHORT duplex) {
  DriverContext *c = dctx_Open(printer.handle());
  ASSERT_NE(c, nullptr);
  std::vector<BYTE> block(kSettingsBlockSize), data(kPrinterDataBlockSize);
  auto *s = reinterpret_cast<DEVMODEW *>(block.data());
  ASSERT_NE(devm_BuildDefaults(c, s, data.data(), printer.name().c_str()), 0);
  dctx_Close(c);
  s->dmDuplex = duplex;
  std::u16string name = printer.name();
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterW(h, 2, info.data(), needed, &needed));
  reinterpret_cast<PRINTER_INFO_2W *>(info.data())->pDevMode = s;
  EXPECT_TRUE(SetPrinterW(h, 2, info.data(), 0));
  ClosePrinter(h);
}

TEST_F(Caps, AnswersFollowThePrintersOwnDevmode) {
  // The envelope feeder (411) is refused under two-sided printing: once
  // the printer's DEVMODE asks for it, DC_BINS and DC_BINNAMES leave it out.
  const struct {
    SHORT duplex;
    int bins;
  } cases[] = {{2, 5}, {1, 6}};
  for (const auto &k : cases) {
    SetPrinterDuplex(printer, k.duplex);
    std::vector<BYTE> bins, names;
    ASSERT_EQ(Ask(kDcBins, &bins), k.bins) << k.duplex;
    EXPECT_EQ(Ask(kDcBinNames, &names), k.bins) << k.duplex;
    EXPECT_EQ(reinterpret_cast<const WORD *>(bins.data())[k.bins - 1], k.bins == 6 ? 411 : 410) << k.duplex;
  }
}

}  // namespace
