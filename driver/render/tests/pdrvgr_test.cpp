// The rendering library as the graphics engine meets it: loaded by name
// from a fresh machine root's driver folder, its exports and DRVFN table,
// the PDEV made from the 5576-byte DEVMODE of the sample model's
// defaults, and its binding of the data-access library.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "defaults.h"
#include "driver_context.h"
#include "kernel32.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "winddi.h"

namespace {

using EnableDriverFn = BOOL(WINAPI *)(ULONG, ULONG, DRVENABLEDATA *);
using QueryInfoFn = BOOL(WINAPI *)(DWORD, PVOID, DWORD, PDWORD);
using EnablePdevFn = DHPDEV(WINAPI *)(DEVMODEW *, LPWSTR, ULONG, HSURF *, ULONG, ULONG *, ULONG, DEVINFO *, HDEV,
                                      LPWSTR, HANDLE);
using DisablePdevFn = void(WINAPI *)(DHPDEV);

const char *const kExports[] = {
    "DrvEnableDriver",   "DrvDisableDriver",      "DrvQueryDriverInfo", "DrvEnablePDEV",       "DrvResetPDEV",
    "DrvCompletePDEV",   "DrvDisablePDEV",        "DrvEnableSurface",   "DrvDisableSurface",   "DrvBitBlt",
    "DrvStretchBlt",     "DrvCopyBits",           "DrvTextOut",         "DrvQueryFont",        "DrvQueryFontTree",
    "DrvQueryFontData",  "DrvQueryAdvanceWidths", "DrvSendPage",        "DrvStrokePath",       "DrvFillPath",
    "DrvStrokeAndFillPath", "DrvRealizeBrush",    "DrvStartPage",       "DrvStartDoc",         "DrvEscape",
    "DrvEndDoc",         "DrvGetGlyphMode",       "DrvStretchBltROP"};

class Pdrvgr : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    for (const char16_t *name : {u"kernel32.dll", u"advapi32.dll", u"ole32.dll", u"winspool.dll", u"gdi32.dll"})
      ASSERT_NE(LoadLibraryW(name), nullptr);
    const std::u16string path = qvtest::VersionFolder() + u"\\pdrvgr.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    enableDriver_ = Fn<EnableDriverFn>("DrvEnableDriver");
    enablePdev_ = Fn<EnablePdevFn>("DrvEnablePDEV");
    disablePdev_ = Fn<DisablePdevFn>("DrvDisablePDEV");
    DRVENABLEDATA ded{};
    ASSERT_TRUE(enableDriver_(DDI_DRIVER_VERSION_NT5_01_SP1, sizeof ded, &ded));
    table_ = ded;
  }
  void TearDown() override {
    if (module_) {
      Fn<void(WINAPI *)()>("DrvDisableDriver")();
      FreeLibrary(module_);
    }
  }
  template <typename F>
  F Fn(const char *name) {
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }
  /* The sample model's defaults as the document events hand them over. */
  std::vector<BYTE> Devmode(SHORT dpi = 600) {
    std::vector<BYTE> dm(pdrv::kDevmodeWithTrailerSize, 0);
    std::vector<BYTE> printerData(pdrv::kPrinterDataBlockSize, 0);
    pdrv::DriverContext *c = pdrv::dctx_Open(printer_->handle());
    EXPECT_NE(c, nullptr);
    EXPECT_NE(pdrv::devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(dm.data()), printerData.data(), u"QV Sample"),
              0);
    pdrv::dctx_Close(c);
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmDriverExtra = WORD(pdrv::kDevmodeWithTrailerSize - pdrv::kPublicDevmodeSize);
    d->dmPrintQuality = dpi;
    d->dmScale = 100;  // as validation completes it
    const WORD trailer = 24;
    memcpy(dm.data() + pdrv::kDevmodeTrailerOffset, &trailer, 2);
    return dm;
  }
  DHPDEV Enable(std::vector<BYTE> &dm, GDIINFO *gdi = nullptr, DEVINFO *dev = nullptr) {
    GDIINFO g{};
    DEVINFO d{};
    HSURF patterns[HS_DDI_MAX];
    memset(patterns, 0xAB, sizeof patterns);
    DHPDEV p = enablePdev_(reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, HS_DDI_MAX, patterns, sizeof g,
                           reinterpret_cast<ULONG *>(&g), sizeof d, &d, reinterpret_cast<HDEV>(this), nullptr,
                           printer_->handle());
    if (p) {
      for (HSURF s : patterns) EXPECT_EQ(s, nullptr);
    }
    if (gdi) *gdi = g;
    if (dev) *dev = d;
    return p;
  }
  static bool DataAccessLoaded() { return GetModuleHandleW(u"pdrvdm64.dll") != nullptr; }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
  HMODULE module_ = nullptr;
  EnableDriverFn enableDriver_ = nullptr;
  EnablePdevFn enablePdev_ = nullptr;
  DisablePdevFn disablePdev_ = nullptr;
  DRVENABLEDATA table_{};
};

TEST_F(Pdrvgr, ExportsTheDriverLevelCallsAndTheTableInRowOrder) {
  for (const char *name : kExports) EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  const ULONG rows[] = {0, 7, 1, 2, 3, 4, 18, 20, 19, 23, 26, 27, 28, 53, 32, 14, 15, 16, 12, 33, 35, 24, 34, 37, 69};
  EXPECT_EQ(table_.iDriverVersion, ULONG(DDI_DRIVER_VERSION_NT5));
  ASSERT_EQ(table_.c, 25u);
  for (ULONG i = 0; i < 25; ++i) {
    EXPECT_EQ(table_.pdrvfn[i].iFunc, rows[i]) << "row " << i + 1;
    EXPECT_NE(table_.pdrvfn[i].pfn, nullptr);
  }
  EXPECT_EQ(reinterpret_cast<void *>(table_.pdrvfn[0].pfn), reinterpret_cast<void *>(enablePdev_));

  struct Refusal {
    ULONG version, size;
  } refusals[] = {{0x10000, sizeof(DRVENABLEDATA)}, {0x1FFFF, 64}, {0x20000, 15}};
  for (const Refusal &r : refusals) {
    DRVENABLEDATA ded{};
    SetLastError(0);
    EXPECT_FALSE(enableDriver_(r.version, r.size, &ded)) << std::hex << r.version;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
  }

  auto query = Fn<QueryInfoFn>("DrvQueryDriverInfo");
  DWORD out = 0, need = 0;
  EXPECT_TRUE(query(DRVQUERY_USERMODE, &out, 4, &need));
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(need, 4u);
  EXPECT_FALSE(query(DRVQUERY_USERMODE, &out, 3, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(query(2, &out, 4, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Pdrvgr, AForeignPdevIsRefusedByEveryEntry) {
  // Another driver's block as large as ours, with the signature at the
  // front only.
  std::vector<DWORD> foreign(16384, 0);
  foreign[0] = 0x58504C44;
  auto pdev = reinterpret_cast<DHPDEV>(foreign.data());
  SURFOBJ surface{};
  surface.dhpdev = pdev;
  auto expectRefused = [](const char *name) {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << name;
    SetLastError(0);
  };
  SetLastError(0);
  Fn<void(WINAPI *)(DHPDEV, HDEV)>("DrvCompletePDEV")(pdev, nullptr);
  expectRefused("DrvCompletePDEV");
  EXPECT_FALSE(Fn<BOOL(WINAPI *)(DHPDEV, DHPDEV)>("DrvResetPDEV")(pdev, pdev));
  expectRefused("DrvResetPDEV");
  disablePdev_(pdev);
  expectRefused("DrvDisablePDEV");
  EXPECT_EQ(Fn<HSURF(WINAPI *)(DHPDEV)>("DrvEnableSurface")(pdev), nullptr);
  expectRefused("DrvEnableSurface");
  Fn<void(WINAPI *)(DHPDEV)>("DrvDisableSurface")(pdev);
  expectRefused("DrvDisableSurface");
  for (const char *name : {"DrvStartPage", "DrvSendPage"}) {
    EXPECT_FALSE(Fn<BOOL(WINAPI *)(SURFOBJ *)>(name)(&surface)) << name;
    expectRefused(name);
  }
  EXPECT_FALSE(Fn<BOOL(WINAPI *)(SURFOBJ *, LPWSTR, DWORD)>("DrvStartDoc")(&surface, nullptr, 1));
  expectRefused("DrvStartDoc");
  EXPECT_FALSE(Fn<BOOL(WINAPI *)(SURFOBJ *, FLONG)>("DrvEndDoc")(&surface, 0));
  expectRefused("DrvEndDoc");
  EXPECT_FALSE(Fn<BOOL(WINAPI *)(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG)>("DrvRealizeBrush")(
      nullptr, &surface, nullptr, nullptr, nullptr, 0));
  expectRefused("DrvRealizeBrush");
  EXPECT_EQ(Fn<PVOID(WINAPI *)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *)>("DrvQueryFont")(pdev, 0, 1, nullptr), nullptr);
  expectRefused("DrvQueryFont");
  EXPECT_EQ(Fn<ULONG(WINAPI *)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID)>("DrvEscape")(&surface, 20490, 0,
                                                                                          nullptr, 0, nullptr),
            0u);
  expectRefused("DrvEscape");
}

TEST_F(Pdrvgr, ADevmodeOfAnyOtherShapeGivesNoPdevAndKeepsNoReference) {
  struct Case {
    const char *what;
    WORD driverExtra;
    WORD trailerSize;
    SHORT dpi;
    SHORT scale;
  } cases[] = {
      {"public part only", 0, 24, 600, 100},
      {"the old private size", 1356, 24, 600, 100},
      {"the settings block without trailer", 5332, 24, 600, 100},
      {"a trailer of another size", 5356, 23, 600, 100},
      {"scale 0 (a divisor)", 5356, 24, 600, 0},
      {"resolution 0", 5356, 24, 0, 100},
      {"negative resolution", 5356, 24, -4, 100},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> dm = Devmode(c.dpi);
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    d->dmDriverExtra = c.driverExtra;
    d->dmScale = c.scale;
    memcpy(dm.data() + pdrv::kDevmodeTrailerOffset, &c.trailerSize, 2);
    EXPECT_EQ(Enable(dm), nullptr) << c.what;
    EXPECT_FALSE(DataAccessLoaded()) << c.what;
  }
  std::vector<BYTE> dm = Devmode();
  EXPECT_EQ(enablePdev_(reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                        nullptr, nullptr, printer_->handle()),
            nullptr)
      << "missing records";
  EXPECT_FALSE(DataAccessLoaded());
}

TEST_F(Pdrvgr, TheDataAccessLibraryLivesWhileAnyPdevDoes) {
  std::vector<BYTE> dm = Devmode();
  DHPDEV a = Enable(dm);
  ASSERT_NE(a, nullptr);
  DHPDEV b = Enable(dm);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(DataAccessLoaded());
  disablePdev_(a);
  EXPECT_TRUE(DataAccessLoaded());
  disablePdev_(b);
  EXPECT_FALSE(DataAccessLoaded());
}

TEST_F(Pdrvgr, AFailedFirstBindingIsRetriedByTheNextPdev) {
  const std::u16string dir = qvtest::VersionFolder() + u"\\";
  ASSERT_TRUE(MoveFileW((dir + u"pdrvdm64.dll").c_str(), (dir + u"pdrvdm64.off").c_str()));
  std::vector<BYTE> dm = Devmode();
  EXPECT_EQ(Enable(dm), nullptr);
  ASSERT_TRUE(MoveFileW((dir + u"pdrvdm64.off").c_str(), (dir + u"pdrvdm64.dll").c_str()));
  DHPDEV p = Enable(dm);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(DataAccessLoaded());
  disablePdev_(p);
  EXPECT_FALSE(DataAccessLoaded());
}

TEST_F(Pdrvgr, CapabilityRecordsAt300And600Dpi) {
  struct Case {
    SHORT dpi;
    LONG lfHeight;
    ULONG htPattern;
    SIZEL phys;
  } cases[] = {{600, -83, 7, {5100, 6600}}, {300, -41, 5, {2550, 3300}}};  // Letter;
  for (const Case &c : cases) {
    std::vector<BYTE> dm = Devmode(c.dpi);
    GDIINFO g{};
    DEVINFO d{};
    DHPDEV p = Enable(dm, &g, &d);
    ASSERT_NE(p, nullptr) << c.dpi;
    EXPECT_EQ(g.ulVersion, 0x400u);
    EXPECT_EQ(g.ulTechnology, ULONG(DT_RASPRINTER));
    EXPECT_EQ(g.ulLogPixelsX, ULONG(c.dpi));
    EXPECT_EQ(g.ulAspectXY, ULONG(c.dpi * 1414 / 1000));
    EXPECT_EQ(g.denStyleStep, c.dpi / 25);
    EXPECT_EQ(g.flTextCaps, 0x19F7u);
    EXPECT_EQ(g.ulHTPatternSize, c.htPattern);
    EXPECT_EQ(g.flHTFlags, 2u);
    EXPECT_EQ(g.szlPhysSize.cx, c.phys.cx) << c.dpi;
    EXPECT_EQ(g.szlPhysSize.cy, c.phys.cy) << c.dpi;
    EXPECT_LT(g.ulHorzRes, ULONG(g.szlPhysSize.cx));
    EXPECT_EQ(g.ciDevice.Red.x, 6380u);
    EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000u);
    EXPECT_EQ(d.lfDefaultFont.lfHeight, c.lfHeight);
    EXPECT_EQ(d.lfDefaultFont.lfCharSet, 1);
    EXPECT_EQ(std::u16string(d.lfAnsiVarFont.lfFaceName), u"Helvetica");
    EXPECT_EQ(d.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(std::u16string(d.lfAnsiFixFont.lfFaceName), u"Courier");
    EXPECT_EQ(d.lfAnsiFixFont.lfPitchAndFamily, 0x31);
    EXPECT_EQ(d.iDitherFormat, ULONG(BMF_24BPP));
    EXPECT_EQ(d.cFonts, 0u);
    EXPECT_NE(d.hpalDefault, nullptr);
    EXPECT_EQ(d.flGraphicsCaps & 0x11Fu, 0x11Fu);
    disablePdev_(p);
  }
}

TEST_F(Pdrvgr, ShortCapabilityRecordsGetOnlyTheirSize) {
  std::vector<BYTE> dm = Devmode();
  std::vector<BYTE> gdi(400, 0xEE), dev(400, 0xEE);
  DHPDEV p = enablePdev_(reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, 0, nullptr, 8,
                         reinterpret_cast<ULONG *>(gdi.data()), 4, reinterpret_cast<DEVINFO *>(dev.data()),
                         reinterpret_cast<HDEV>(this), nullptr, printer_->handle());
  ASSERT_NE(p, nullptr);
  ULONG head[2];
  memcpy(head, gdi.data(), 8);
  EXPECT_EQ(head[0], 0x400u);
  EXPECT_EQ(head[1], ULONG(DT_RASPRINTER));
  EXPECT_EQ(gdi[8], 0xEE);
  EXPECT_EQ(dev[4], 0xEE);
  disablePdev_(p);
}

}  // namespace
