// The rendering library behind a real printer DC: CreateDCW on the
// sample printer loads pdrvgr by name from the driver folder and calls
// DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface; the DC's device
// capabilities are the library's GDIINFO; DeleteDC disables the surface
// and the PDEV and drops the data-access library.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "defaults.h"
#include "driver_context.h"
#include "gdi32.h"
#include "kernel32.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "settings_blocks.h"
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
  HANDLE f = CreateFileW((qvtest::VersionFolder() + u"\\QV4200.RND").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(f, "nullhandle=1\n", 13, &put, nullptr);
  CloseHandle(f);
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

}  // namespace
