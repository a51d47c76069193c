// The render back end bound by name for a job on a sample printer: the
// stand-in qvrender.dll from the driver folder, its initialisation
// blocks as it journals them, a page drawn and shown, every counted
// allocation given back by the close, and the page decoded from the
// spool file.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "backend.h"
#include "defaults.h"
#include "dmalink.h"
#include "kernel32.h"
#include "pdev.h"
#include "qvraster.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "../spool_capture.h"
#include "util.h"
#include "winspool.h"

namespace {

using namespace pdrv;

using qvtest::ReadAll;
using qvtest::SpoolFolder;

void WriteText(const std::u16string &path, const std::string &text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &put, nullptr);
  CloseHandle(f);
}

class Backend : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    /* The rendering library's own module: its strings and its folder. */
    const std::u16string dll = qvtest::VersionFolder() + u"\\pdrvgr.dll";
    HMODULE self = LoadLibraryExW(dll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(self, nullptr);
    util_SetModuleHandle(self);
    ASSERT_TRUE(dmalink_Load(self));
    std::vector<BYTE> dm(kDevmodeWithTrailerSize, 0), printerData(kPrinterDataBlockSize, 0);
    DriverContext *c = dctx_Open(printer_->handle());
    ASSERT_NE(c, nullptr);
    ASSERT_NE(devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), printerData.data(), u"QV Sample"), 0);
    dctx_Close(c);
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmDriverExtra = WORD(kDevmodeWithTrailerSize - kPublicDevmodeSize);
    d->dmScale = 100;
    d->dmPrintQuality = 600;
    const WORD trailer = 24;
    memcpy(dm.data() + kDevmodeTrailerOffset, &trailer, 2);
    GDIINFO g{};
    DEVINFO di{};
    pdev_ = pdev_Enable(d, 0, nullptr, sizeof g, reinterpret_cast<ULONG *>(&g), sizeof di, &di,
                        reinterpret_cast<HDEV>(this), printer_->handle());
    ASSERT_NE(pdev_, nullptr);
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"Back end"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer_->handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    channel_.mode = kChannelDirect;
    channel_.printer = printer_->handle();
    pdev_->channel = &channel_;
  }
  void TearDown() override {
    if (pdev_) {
      be_Close(&channel_);
      pdev_->channel = nullptr;
      pdev_Disable(pdev_);
    }
    dmalink_Release();
  }
  void Options(const std::string &text) { WriteText(qvtest::VersionFolder() + u"\\QV4200.RND", text); }
  /* The job's bytes as the spool file holds them. */
  std::vector<uint8_t> Spooled() {
    EndDocPrinter(printer_->handle());
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((SpoolFolder() + u"\\*.SPL").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return {};
    FindClose(find);
    return ReadAll(SpoolFolder() + u"\\" + fd.cFileName);
  }
  static void SendText(OutputChannel *c, const std::string &text, BOOL header) {
    std::vector<BYTE> buffer(8 + text.size());
    auto *data = reinterpret_cast<KrJobData *>(buffer.data());
    data->total = DWORD(buffer.size());
    data->count = DWORD(text.size());
    memcpy(data->bytes, text.data(), text.size());
    EXPECT_EQ(be_SendJobData(c, data, header), 0);
  }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
  RenderPdev *pdev_ = nullptr;
  OutputChannel channel_;
};

TEST_F(Backend, APageIsRasterisedAndReachesTheSpoolFileBetweenTheJobData) {
  Options("coding=rle\njournal=C:\\journal.txt\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  EXPECT_GT(channel_.backEndAllocations, 0u);
  EXPECT_EQ(be_GetLanguageCode(&channel_), 0x6200u) << "the raster form announces no language";
  SendText(&channel_, "\x1B%-12345X@PJL JOB\r\n", TRUE);
  BackEndState *s = channel_.backEnd;
  s->page.size = sizeof s->page;
  s->page.width = 120;
  s->page.length = 60;
  s->pageExtra.size = sizeof s->pageExtra;
  s->pageExtra.colourKind = kKrPageMonochrome;
  ASSERT_EQ(be_StartPage(&channel_), 0);
  EXPECT_EQ(be_SetSolidColor(&channel_, 1, 3, 255), 0);
  EXPECT_EQ(be_DrawRectangle(&channel_, 10, 5, 30, 20), 0);
  EXPECT_EQ(be_SetRectangleClip(&channel_, 0, 0, 100, 40), 0);
  EXPECT_EQ(be_SetSolidColor(&channel_, 1, 4, 0x808080), 0);
  EXPECT_EQ(be_DrawRectangle(&channel_, 90, 30, 200, 200), 0) << "clipped to (90, 30)-(100, 40)";
  EXPECT_EQ(be_EndPage(&channel_), 0);
  EXPECT_EQ(be_ShowPage(&channel_), 0);
  SendText(&channel_, "\x1B%-12345X@PJL EOJ\r\n", FALSE);
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEnd, nullptr);
  EXPECT_EQ(channel_.backEndAllocations, 0u);

  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Spooled(), &stream, &error)) << error;
  ASSERT_EQ(stream.data.size(), 2u);
  EXPECT_EQ(stream.data[0], "\x1B%-12345X@PJL JOB\r\n");
  EXPECT_EQ(stream.data[1], "\x1B%-12345X@PJL EOJ\r\n");
  ASSERT_EQ(stream.pages.size(), 1u);
  const qvraster::Page &p = stream.pages[0];
  EXPECT_EQ(p.width, 120u);
  EXPECT_EQ(p.height, 60u);
  EXPECT_EQ(p.kind, qvraster::kKindGray);
  auto at = [&](int x, int y) { return int(p.pixels[size_t(y) * p.width + size_t(x)]); };
  EXPECT_EQ(at(10, 5), 255);
  EXPECT_EQ(at(29, 19), 255);
  EXPECT_EQ(at(30, 19), 0);
  EXPECT_EQ(at(9, 5), 0);
  EXPECT_EQ(at(95, 35), 255 - 128) << "mid gray as ink";
  EXPECT_EQ(at(100, 35), 0) << "outside the clip";
  EXPECT_EQ(at(95, 40), 0);

  const std::vector<uint8_t> journal = ReadAll(u"C:\\journal.txt");
  const std::string text(journal.begin(), journal.end());
  EXPECT_EQ(text.rfind("KR_Initialize device=28010000", 0), 0u) << "the device block's own size, 296";
  EXPECT_NE(text.find(" job=ec000000"), std::string::npos) << "the job parameter block's size, 236";
  for (const char *call : {"KR_SendJobHeader 19", "KR_StartPage", "KR_ShowPage", "KR_SendJobTrailer 19",
                           "KR_Finalize"})
    EXPECT_NE(text.find(call), std::string::npos) << call;
}

TEST_F(Backend, AFailedStartGivesEverythingBack) {
  struct Case {
    const char *what;
    std::string options;
  } cases[] = {{"a null handle", "nullhandle=1\n"}, {"a failing initialisation", "fail=KR_Initialize:1\n"}};
  for (const Case &c : cases) {
    Options(c.options);
    EXPECT_EQ(be_Open(pdev_), -1) << c.what;
    EXPECT_EQ(be_Close(&channel_), 0) << c.what;
    EXPECT_EQ(channel_.backEnd, nullptr);
    EXPECT_EQ(channel_.backEndAllocations, 0u) << c.what;
  }
  /* A missing data file fails the initialisation as well. */
  ASSERT_TRUE(DeleteFileW((qvtest::VersionFolder() + u"\\QV4200.RND").c_str()));
  EXPECT_EQ(be_Open(pdev_), -1);
  be_Close(&channel_);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

TEST_F(Backend, ALibraryWithoutEveryExportIsNotBound) {
  /* A module that is not the back end stands in its place. */
  const std::u16string dir = qvtest::VersionFolder() + u"\\";
  ASSERT_TRUE(CopyFileW((dir + u"qvjobstr.dll").c_str(), (dir + u"qvrender.dll").c_str(), FALSE));
  Options("coding=raw\n");
  EXPECT_EQ(be_Open(pdev_), -1);
  be_Close(&channel_);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

TEST_F(Backend, ImagesStreamInPiecesAndSizesPassWhole) {
  Options("journal=C:\\journal.txt\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  const DWORD before = channel_.backEndAllocations;
  /* A 256 x 256 RGB pattern: its whole count reaches the back end. */
  std::vector<BYTE> pattern(256 * 256 * 3, 0x40);
  EXPECT_EQ(be_SetRasterPattern(&channel_, 0, 0, 1, 4, 8, 256, 256, 0, DWORD(pattern.size()), pattern.data()), 0);

  ColourImageParams image{};
  image.width = 2;
  image.height = 2;
  image.pixelFormat = 11;
  image.bitsPerComponent = 8;
  image.maskLength = 0xFFFFFFFFu;
  image.pixelLength = 12;
  EXPECT_EQ(be_DrawImage(&channel_, &image), -1) << "the two lengths above 2^32 - 1";
  EXPECT_EQ(channel_.backEndAllocations, before);

  image.maskLength = 0;
  ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
  EXPECT_EQ(be_DrawImage(&channel_, &image), -1) << "one image at a time";
  const BYTE pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(be_PutImageData(&channel_, pixels, 5), 0);
  EXPECT_EQ(be_PutImageData(&channel_, pixels + 5, 7), 0) << "the last piece draws";
  EXPECT_EQ(channel_.backEndAllocations, before);

  ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
  EXPECT_EQ(be_PutImageData(&channel_, pixels, 13), -1) << "more than announced";
  EXPECT_EQ(channel_.backEndAllocations, before) << "the image dropped";
  EXPECT_EQ(be_PutImageData(&channel_, pixels, 1), -1) << "no image in progress";
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEndAllocations, 0u);

  const std::vector<uint8_t> journal = ReadAll(u"C:\\journal.txt");
  const std::string text(journal.begin(), journal.end());
  EXPECT_NE(text.find("KR_SetRasterPattern 256x256 kind=4 bits=8 count=196608"), std::string::npos) << text;
  const std::string sum = std::to_string(qvraster::Checksum(pixels, 12));
  EXPECT_NE(text.find("KR_DrawImage 2x2 format=11 pixels=12 mask=0 sum=" + sum), std::string::npos) << text;
  EXPECT_EQ(text.find("KR_DrawImage", text.find("KR_DrawImage") + 1), std::string::npos) << "drawn once";
}

TEST_F(Backend, AnImageNeverCompletedIsGivenBackByTheClose) {
  Options("coding=rle\n");
  ASSERT_EQ(be_Open(pdev_), 0);
  ColourImageParams image{};
  image.width = 4;
  image.height = 4;
  image.pixelLength = 48;
  const BYTE palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  image.palette = palette;
  image.paletteBytes = sizeof palette;
  ASSERT_EQ(be_DrawImage(&channel_, &image), 0);
  EXPECT_EQ(be_PutImageData(&channel_, palette, 8), 0);
  EXPECT_EQ(be_Close(&channel_), 0);
  EXPECT_EQ(channel_.backEndAllocations, 0u);
}

TEST(BackendNames, TheNamingRulesOfTheLibraryAndThePathBlock) {
  struct Row {
    const char16_t *name, *library, *pathBlock;
  } rows[] = {
      {u"ABCD?S.DLL", u"ABCDzd.DLL", u"ABCDIS.DLL"},
      {u"ABCD?S", u"ABCD?S", u"ABCDIS"},  // the rule reads before the last four
      {u"ABCD?X.DLL", u"ABCD?X.DLL", u"ABCDIX.DLL"},
      {u"qvrender.dll", u"qvrender.dll", u"qvrender.dll"},
      {u"?S.DLL", u"?S.DLL", u"?S.DLL"},  // never at index 0
  };
  for (const Row &r : rows) {
    std::u16string a = r.name, b = r.name;
    be_LibraryNameRule(a.data());
    be_PathBlockNameRule(b.data());
    EXPECT_EQ(a, r.library) << std::string(r.name, r.name + a.size());
    EXPECT_EQ(b, r.pathBlock);
  }
}

TEST(BackendNames, RoundedScaling) {
  struct Row {
    INT32 a, b, c, result;
  } rows[] = {{10, 3, 4, 8}, {10, 1, 4, 3}, {7, 1, 2, 4}, {1, 1, 3, 0}, {5, 5, 0, 0}};
  for (const Row &r : rows) EXPECT_EQ(be_MulDivRound(r.a, r.b, r.c), r.result) << r.a << "*" << r.b << "/" << r.c;
}

}  // namespace

namespace {

// The raster form's golden page, made by hand from its description: 4 x 3
// gray pixels at 300 dpi, run-length coded in one band.
TEST(RasterForm, TheHandMadeGoldenPageAndItsDamage) {
  const std::vector<uint8_t> golden = {
      0x51, 0x56, 0x52, 0x50, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2c, 0x01, 0x2c, 0x01, 0x01, 0x01,
      0x51, 0x56, 0x52, 0x42, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x02, 0xff, 0x01, 0x00, 0x02, 0x80, 0x01, 0x00, 0x04, 0xff, 0x51, 0x56, 0x52, 0x45, 0xe7, 0xd2, 0x7b, 0x8b};
  qvraster::Stream s;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(golden, &s, &error)) << error;
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].xDpi, 300);
  EXPECT_EQ(s.pages[0].pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 128, 128, 0, 255, 255, 255, 255}));
  EXPECT_EQ(qvraster::EncodePage(s.pages[0], 1), golden) << "the encoder writes the same bytes";

  struct Damage {
    size_t at;
    uint8_t value;
    const char *error;
  } damages[] = {{16, 2, "unknown pixel kind at offset 16"},
                 {17, 7, "unknown coding at offset 17"},
                 {22, 1, "band out of order at offset 18"},
                 {34, 3, "bad run at offset 44"},
                 {53, 0, "checksum at offset 50"}};
  for (const Damage &d : damages) {
    std::vector<uint8_t> bad = golden;
    bad[d.at] = d.value;
    EXPECT_FALSE(qvraster::Decode(bad, &s, &error)) << d.at;
    EXPECT_EQ(error, d.error);
  }
  std::vector<uint8_t> cut(golden.begin(), golden.end() - 6);
  EXPECT_FALSE(qvraster::Decode(cut, &s, &error));
  EXPECT_EQ(error, "no end record at offset 46");
}

}  // namespace
