// The rendering library behind a real printer DC: CreateDCW on the
// sample printer loads pdrvgr by name from the driver folder and calls
// DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface; the DC's device
// capabilities are the library's GDIINFO; DeleteDC disables the surface
// and the PDEV and drops the data-access library.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "backend_options.h"
#include "defaults.h"
#include "driver_context.h"
#include "gdi32.h"
#include "kernel32.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

class PdrvgrPrinterDc : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
  }
  /* The sample model's defaults, as the settings model builds them. */
  std::vector<BYTE> Defaults() { return qvtest::SampleDevmode(printer_->handle()); }
  HDC Create(const std::vector<BYTE> *dm) {
    return CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr,
                     dm ? reinterpret_cast<const DEVMODEW *>(dm->data()) : nullptr);
  }
  static bool DataAccessLoaded() { return GetModuleHandleW(u"pdrvdm64.dll") != nullptr; }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
};

TEST_F(PdrvgrPrinterDc, TheSettingsModelsDefaultsMakeADcAndItsSurface) {
  std::vector<BYTE> dm = Defaults();
  ASSERT_EQ(reinterpret_cast<DEVMODEW *>(dm.data())->dmScale, 0) << "the defaults leave the scale unset";
  HDC dc = Create(&dm);
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_TRUE(DataAccessLoaded());
  // The device capabilities are the library's GDIINFO: the model's
  // Letter paper at 600 dpi and 100 percent, less its printable margins.
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 5100);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 6600);
  const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
  EXPECT_GT(w, 4800);
  EXPECT_LT(w, 5100);
  EXPECT_GT(h, 6200);
  EXPECT_LT(h, 6600);
  EXPECT_NEAR(GetDeviceCaps(dc, HORZSIZE), w * 254 / 6000, 1) << "millimetres at 100 percent";
  // Escapes the library answers itself, through the DC.
  const WORD asked = 20;
  EXPECT_EQ(ExtEscape(dc, 8, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr), 4209);
  DWORD copies = 5000, granted = 0;
  EXPECT_EQ(ExtEscape(dc, 17, sizeof copies, reinterpret_cast<LPCSTR>(&copies), sizeof granted,
                      reinterpret_cast<LPSTR>(&granted)),
            1);
  EXPECT_EQ(granted, 999u) << "the model's most copies";
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DataAccessLoaded()) << "the last PDEV's end drops the data-access library";
}

TEST_F(PdrvgrPrinterDc, ScaleAndResolutionDecideWhetherThereIsADc) {
  struct Case {
    SHORT scale, dpi;
    bool made;
    int logPixels;
  } cases[] = {
      {0, 600, true, 600},   // unset: 100 percent
      {100, 300, true, 300},
      {50, 600, true, 300},  // the logical resolution follows the scale
      {-1, 600, false, 0},
      {100, 0, false, 0},
      {100, -3, false, 0},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> dm = Defaults();
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmScale = c.scale;
    d->dmPrintQuality = c.dpi;
    HDC dc = Create(&dm);
    EXPECT_EQ(dc != nullptr, c.made) << c.scale << "% at " << c.dpi;
    if (dc) {
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.logPixels) << c.scale << "% at " << c.dpi;
      EXPECT_TRUE(DeleteDC(dc));
    }
    EXPECT_FALSE(DataAccessLoaded()) << c.scale << "% at " << c.dpi;
  }
}

TEST_F(PdrvgrPrinterDc, AJobWhoseBackEndCannotStartLeavesNoJobAndTheDcWhole) {
  // The back end refuses KR_Initialize: StartDocW fails, nothing stays in
  // the queue, StartPage is refused, and the DC goes on answering.
  ASSERT_TRUE(qvtest::WriteBackEndOptions("nullhandle=1\n"));
  std::vector<BYTE> dm = Defaults();
  HDC dc = Create(&dm);
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"pdrvgr";
  EXPECT_LE(StartDocW(dc, &di), 0);
  DWORD need = 0, jobs = 1;
  EnumJobsW(printer_->handle(), 0, 10, 1, nullptr, 0, &need, &jobs);
  std::vector<BYTE> buf(need ? need : 1);
  ASSERT_TRUE(EnumJobsW(printer_->handle(), 0, 10, 1, buf.data(), DWORD(buf.size()), &need, &jobs));
  EXPECT_EQ(jobs, 0u);
  EXPECT_LE(StartPage(dc), 0) << "no page outside a document";
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DataAccessLoaded());
}

/* One page of the shapes and brushes of an office document, printed at
 * 300 dpi through the DC in the stand-in's raster form and in its PCL XL
 * form: both decode to the same pixels, and the hatch and pattern
 * brushes (realised by the library) are drawn where they were asked. */
TEST_F(PdrvgrPrinterDc, ABrushPageDecodesAlikeInBothForms) {
  ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  auto print = [&](const char *options) {
    qvraster::Stream stream;
    EXPECT_TRUE(qvtest::WriteBackEndOptions(options));
    std::vector<BYTE> dm = Defaults();
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmPrintQuality = d->dmYResolution = 300;
    HDC dc = Create(&dm);
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (!dc) return stream;
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = u"brushes";
    const int job = StartDocW(dc, &di);
    EXPECT_GT(job, 0) << GetLastError();
    EXPECT_GT(StartPage(dc), 0);
    SelectObject(dc, GetStockObject(NULL_PEN));
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(255, 0, 0));
    SelectObject(dc, hatch);
    EXPECT_TRUE(Rectangle(dc, 100, 100, 300, 300));
    /* A mono pattern: its 0 bits in the text colour, 1 bits in the
     * background colour. */
    const WORD rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(bitmap);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, RGB(0, 255, 0));
    SelectObject(dc, pattern);
    EXPECT_TRUE(Rectangle(dc, 400, 100, 600, 300));
    HPEN pen = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
    SelectObject(dc, pen);
    MoveToEx(dc, 100, 400, nullptr);
    EXPECT_TRUE(LineTo(dc, 600, 400));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Rectangle(dc, 700, 100, 800, 200));
    /* FillRect reaches the library's DrvBitBlt with a pattern ROP. */
    const RECT filled{850, 100, 950, 200};
    EXPECT_TRUE(FillRect(dc, &filled, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    DeleteObject(hatch);
    DeleteObject(pattern);
    DeleteObject(bitmap);
    DeleteObject(pen);
    std::string error;
    EXPECT_TRUE(qvraster::Decode(qvtest::FirstSpoolFile(), &stream, &error)) << error;
    EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE));
    return stream;
  };
  const qvraster::Stream raster = print("coding=rle\n"), xl = print("coding=rle\nlanguage=pclxl\n");
  ASSERT_GE(raster.pages.size(), 1u);
  ASSERT_EQ(xl.pages.size(), raster.pages.size());
  ASSERT_EQ(xl.data.size(), raster.data.size());
  EXPECT_NE(xl.data[0].find(") HP-PCL XL;2;0;"), std::string::npos) << "the stream line before the session";
  const qvraster::Page &p = raster.pages[0];
  EXPECT_EQ(p.xDpi, 300);
  ASSERT_EQ(p.kind, qvraster::kKindRgb) << "the sample's colour page";
  EXPECT_TRUE(xl.pages[0].pixels == p.pixels) << "the PCL XL page is the raster page";
  EXPECT_EQ(xl.pages[0].width, p.width);
  auto at = [&](int x, int y) {
    char b[8];
    const uint8_t *q = &p.pixels[(size_t(y) * p.width + size_t(x)) * 3];
    snprintf(b, sizeof b, "%02x%02x%02x", q[0], q[1], q[2]);
    return std::string(b);
  };
  /* The printable area's offset moves the page; find the drawing by the
   * black square's corner. */
  int ox = -1, oy = -1;
  const std::string black = "000000";
  for (int y = 0; y < 400 && oy < 0; ++y)
    for (int x = 600; x < 1000; ++x)
      if (at(x, y) == black) {
        ox = x - 700, oy = y - 100;
        break;
      }
  ASSERT_GE(ox, 0) << "the black square";
  int red = 0, white = 0, blue = 0, green = 0;
  for (int y = 110; y < 290; ++y)
    for (int x = 110; x < 290; ++x) {
      const std::string c = at(x + ox, y + oy);
      red += c == "ff0000", white += c == "ffffff";
    }
  for (int y = 110; y < 290; ++y)
    for (int x = 410; x < 590; ++x) {
      const std::string c = at(x + ox, y + oy);
      blue += c == "0000ff", green += c == "00ff00";
    }
  EXPECT_GT(red, 180 * 180 / 8) << "hatch lines";
  EXPECT_EQ(at(900 + ox, 150 + oy), "808080") << "the filled rectangle";
  EXPECT_GT(white, 180 * 180 / 2) << "the opaque hatch background";
  EXPECT_EQ(red + white, 180 * 180);
  EXPECT_NEAR(blue, 180 * 180 / 2, 180 * 4) << "the pattern's 0 bits";
  EXPECT_EQ(blue + green, 180 * 180);
  EXPECT_EQ(at(300 + ox, 400 + oy), black) << "the line";
}

}  // namespace
