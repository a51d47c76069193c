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
#include "sample_devmode.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "winddi.h"

namespace {

using EnableDriverFn = BOOL(WINAPI *)(ULONG, ULONG, DRVENABLEDATA *);
using QueryInfoFn = BOOL(WINAPI *)(DWORD, PVOID, DWORD, PDWORD);
using EnablePdevFn = DHPDEV(WINAPI *)(DEVMODEW *, LPWSTR, ULONG, HSURF *, ULONG, ULONG *, ULONG, DEVINFO *, HDEV,
                                      LPWSTR, HANDLE);
using DisablePdevFn = void(WINAPI *)(DHPDEV);

// After the three driver-level names, the list runs in the same order as the DRVFN rows the first
// test checks: 28 names less 3 leaves the table's 25 rows.
const char *const kExports[] = {
    "DrvEnableDriver",   "DrvDisableDriver",      "DrvQueryDriverInfo", "DrvEnablePDEV",       "DrvResetPDEV",
    "DrvCompletePDEV",   "DrvDisablePDEV",        "DrvEnableSurface",   "DrvDisableSurface",   "DrvBitBlt",
    "DrvStretchBlt",     "DrvCopyBits",           "DrvTextOut",         "DrvQueryFont",        "DrvQueryFontTree",
    "DrvQueryFontData",  "DrvQueryAdvanceWidths", "DrvSendPage",        "DrvStrokePath",       "DrvFillPath",
    "DrvStrokeAndFillPath", "DrvRealizeBrush",    "DrvStartPage",       "DrvStartDoc",         "DrvEscape",
    "DrvEndDoc",         "DrvGetGlyphMode",       "DrvStretchBltROP"};

// Each test gets a fresh sample printer and its own load of the library. SetUp enables the driver
// once; PDEVs are made by the tests through Enable, and each one made must be given to
// disablePdev_ before TearDown unloads the code it runs in.
class Pdrvgr : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    // These references are not kept or released; TearDown frees module_ alone.
    for (const char16_t *name : {u"kernel32.dll", u"advapi32.dll", u"ole32.dll", u"winspool.drv", u"gdi32.dll"})
      ASSERT_NE(LoadLibraryW(name), nullptr);
    const std::u16string path = qvtest::VersionFolder() + u"\\pdrvgr.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    enableDriver_ = Fn<EnableDriverFn>("DrvEnableDriver");
    enablePdev_ = Fn<EnablePdevFn>("DrvEnablePDEV");
    disablePdev_ = Fn<DisablePdevFn>("DrvDisablePDEV");
    DRVENABLEDATA ded{};
    ASSERT_TRUE(enableDriver_(DDI_DRIVER_VERSION_NT5_01_SP1, sizeof ded, &ded));
    // This copies the pointer to the DRVFN rows, not the rows themselves, so table_ is to be read
    // only while the driver is loaded and enabled.
    table_ = ded;
  }
  // gtest runs this even when SetUp stopped at a failed assertion, so module_ may still be null
  // here.
  void TearDown() override {
    if (module_) {
      Fn<void(WINAPI *)()>("DrvDisableDriver")();
      FreeLibrary(module_);
    }
  }
  // F has to repeat the export's exact signature, WINAPI included, since the cast checks nothing.
  // A name that is not exported gives a null pointer of type F.
  template <typename F>
  F Fn(const char *name) {
    return reinterpret_cast<F>(GetProcAddress(module_, name));
  }
  /* The sample model's defaults as the document events hand them over. */
  std::vector<BYTE> Devmode(SHORT dpi = 600) { return qvtest::SampleDevmode(printer_->handle(), dpi); }
  // Asks for a PDEV with full-sized capability records and hands the PDEV to the caller, who must
  // disable it. The fixture's own address stands in for the engine's HDEV.
  DHPDEV Enable(std::vector<BYTE> &dm, GDIINFO *gdi = nullptr, DEVINFO *dev = nullptr) {
    GDIINFO g{};
    DEVINFO d{};
    HSURF patterns[HS_DDI_MAX];
    // The fill makes every handle nonzero beforehand, so the null check after success shows that
    // the driver wrote all HS_DDI_MAX entries.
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
  // GetModuleHandleW takes no reference, so asking does not itself keep the library loaded.
  static bool DataAccessLoaded() { return GetModuleHandleW(u"pdrvdm64.dll") != nullptr; }

  // Enable passes this printer's handle to the driver, so the object has to stay for as long as a
  // PDEV made from it.
  std::unique_ptr<qvtest::SamplePrinter> printer_;
  HMODULE module_ = nullptr;
  EnableDriverFn enableDriver_ = nullptr;
  EnablePdevFn enablePdev_ = nullptr;
  DisablePdevFn disablePdev_ = nullptr;
  DRVENABLEDATA table_{};
};

// The engine offered the SP1 level in SetUp, but the driver answers with its own,
// DDI_DRIVER_VERSION_NT5. The row count is asserted before the loop so that a shorter table is not
// read past its end.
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

  // The first two versions lie below 0x20000, the second by just one, and a sufficient size does
  // not help them. The third version is good, but 15 bytes is one short of the 16 that
  // DRVENABLEDATA takes in a 64-bit build.
  struct Refusal {
    ULONG version, size;
  } refusals[] = {{0x10000, sizeof(DRVENABLEDATA)}, {0x1FFFF, 64}, {0x20000, 15}};
  for (const Refusal &r : refusals) {
    DRVENABLEDATA ded{};
    SetLastError(0);
    EXPECT_FALSE(enableDriver_(r.version, r.size, &ded)) << std::hex << r.version;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
  }

  // The answer is one DWORD: 4 bytes suffice, 3 give ERROR_INSUFFICIENT_BUFFER, and a mode other
  // than DRVQUERY_USERMODE is refused even with enough room.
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
  // The block is 16384 x 4 = 65536 bytes, so a look well behind the front still lands in owned,
  // zeroed memory.
  foreign[0] = 0x58504C44;
  auto pdev = reinterpret_cast<DHPDEV>(foreign.data());
  SURFOBJ surface{};
  // Calls that take a surface instead of a PDEV find the PDEV through this field, so the same
  // foreign block reaches them too.
  surface.dhpdev = pdev;
  // Clearing the code after each check means the next entry has to set it anew. For the entries
  // that return void, the last error is the only sign of refusal.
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

// Each case spoils one value of a good DEVMODE. Besides the null PDEV, the data-access library
// must not stay loaded, which would show a reference left behind by the failed attempt.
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
      {"negative scale", 5356, 24, 600, -100},
      {"resolution 0", 5356, 24, 0, 100},
      {"negative resolution", 5356, 24, -4, 100},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> dm = Devmode(c.dpi);
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    // The good value is 5356: with the 220 public bytes it makes 5576, and 5332 stops 24 bytes
    // earlier, where the trailer begins. The buffer keeps its full size, so only the declared size
    // is wrong.
    d->dmDriverExtra = c.driverExtra;
    d->dmScale = c.scale;
    // The trailer starts with its own size as a WORD; 24 is accepted, 23 is not.
    memcpy(dm.data() + pdrv::kDevmodeTrailerOffset, &c.trailerSize, 2);
    EXPECT_EQ(Enable(dm), nullptr) << c.what;
    EXPECT_FALSE(DataAccessLoaded()) << c.what;
  }
  std::vector<BYTE> dm = Devmode();
  // The DEVMODE is good here, but both capability record pointers are null. Small records behind
  // real pointers are accepted, as the test of short records shows.
  EXPECT_EQ(enablePdev_(reinterpret_cast<DEVMODEW *>(dm.data()), nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                        nullptr, nullptr, printer_->handle()),
            nullptr)
      << "missing records";
  EXPECT_FALSE(DataAccessLoaded());
}

// The PDEVs share one load of the library: giving up the first leaves it in place for the second,
// and only the last one's end unloads it, though the driver itself is still loaded.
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
  // Renaming hides the library from the first PDEV. It can be done after SetUp because the library
  // is bound when a PDEV is made, not when the driver is enabled.
  ASSERT_TRUE(MoveFileW((dir + u"pdrvdm64.dll").c_str(), (dir + u"pdrvdm64.off").c_str()));
  std::vector<BYTE> dm = Devmode();
  EXPECT_EQ(Enable(dm), nullptr);
  ASSERT_TRUE(MoveFileW((dir + u"pdrvdm64.off").c_str(), (dir + u"pdrvdm64.dll").c_str()));
  // The earlier failure must not be remembered: the same driver load, with the file back in place,
  // has to bind now.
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
    // Letter is 8.5 x 11 inches: at 600 dpi 8.5 x 600 = 5100 and 11 x 600 = 6600 dots, at 300 dpi
    // half of each.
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
    // The diagonal resolution in whole numbers: 600 x 1414 / 1000 gives 848, and 300 gives 424.
    EXPECT_EQ(g.ulAspectXY, ULONG(c.dpi * 1414 / 1000));
    EXPECT_EQ(g.denStyleStep, c.dpi / 25);
    EXPECT_EQ(g.flTextCaps, 0x19F7u);
    EXPECT_EQ(g.ulHTPatternSize, c.htPattern);
    EXPECT_EQ(g.flHTFlags, 2u);
    EXPECT_EQ(g.szlPhysSize.cx, c.phys.cx) << c.dpi;
    EXPECT_EQ(g.szlPhysSize.cy, c.phys.cy) << c.dpi;
    // The printable width is smaller than the sheet's, as the unprintable margins are left out.
    EXPECT_LT(g.ulHorzRes, ULONG(g.szlPhysSize.cx));
    // Colour values carry four implied decimals, so 6380 means 0.6380 and 10000 below means 1.
    EXPECT_EQ(g.ciDevice.Red.x, 6380u);
    EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000u);
    EXPECT_EQ(d.lfDefaultFont.lfHeight, c.lfHeight);
    EXPECT_EQ(d.lfDefaultFont.lfCharSet, 1);
    EXPECT_EQ(std::u16string(d.lfAnsiVarFont.lfFaceName), u"Helvetica");
    // 0x22 is variable pitch with the Swiss family; 0x31 for the fixed font is fixed pitch with
    // the Modern family.
    EXPECT_EQ(d.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(std::u16string(d.lfAnsiFixFont.lfFaceName), u"Courier");
    EXPECT_EQ(d.lfAnsiFixFont.lfPitchAndFamily, 0x31);
    EXPECT_EQ(d.iDitherFormat, ULONG(BMF_24BPP));
    EXPECT_EQ(d.cFonts, 0u);
    EXPECT_NE(d.hpalDefault, nullptr);
    // The mask leaves other capability bits free; only these must be set.
    EXPECT_EQ(d.flGraphicsCaps & 0x11Fu, 0x11Fu);
    disablePdev_(p);
  }
}

// With no document open there is nothing to carry over, so the new PDEV must still report 300 dpi
// and not the old one's 600.
TEST_F(Pdrvgr, AResetWithoutADocumentKeepsEachPdevsOwnSettings) {
  std::vector<BYTE> dm = Devmode(600), dm300 = Devmode(300);
  DHPDEV oldPdev = Enable(dm), newPdev = Enable(dm300);
  ASSERT_NE(oldPdev, nullptr);
  ASSERT_NE(newPdev, nullptr);
  auto reset = Fn<BOOL(WINAPI *)(DHPDEV, DHPDEV)>("DrvResetPDEV");
  EXPECT_TRUE(reset(oldPdev, newPdev));
  SURFOBJ surface{};
  surface.dhpdev = newPdev;
  std::vector<BYTE> settings(pdrv::kSettingsBlockSize);
  auto escape = Fn<ULONG(WINAPI *)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID)>("DrvEscape");
  // Escape 20482 copies out the PDEV's settings block, which begins with its DEVMODE; that is how
  // the test sees inside an opaque PDEV.
  ASSERT_EQ(escape(&surface, 20482, 0, nullptr, ULONG(settings.size()), settings.data()), 1u);
  EXPECT_EQ(reinterpret_cast<DEVMODEW *>(settings.data())->dmPrintQuality, 300);
  SetLastError(0);
  EXPECT_FALSE(reset(oldPdev, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A reset does not use up the old PDEV: both are still disabled here, and only then is the
  // library gone.
  disablePdev_(oldPdev);
  disablePdev_(newPdev);
  EXPECT_FALSE(DataAccessLoaded());
}

TEST_F(Pdrvgr, ShortCapabilityRecordsGetOnlyTheirSize) {
  std::vector<BYTE> dm = Devmode();
  // 0xEE marks bytes the driver has not touched. With sizes 8 and 4 given, the first bytes beyond
  // them, gdi[8] and dev[4], must keep the mark.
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

namespace {

using EscapeFn = ULONG(WINAPI *)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);

// Adds one live PDEV and a surface pointing at it. The PDEV lasts for the whole test, so locks,
// stored blocks and flags set by one escape are seen by the next.
class PdrvgrEscapes : public Pdrvgr {
 protected:
  void SetUp() override {
    Pdrvgr::SetUp();
    // A failed assertion in the base SetUp only leaves that function, so this check is needed
    // before its pointers are used.
    if (HasFatalFailure()) return;
    dm_ = Devmode();
    pdev_ = Enable(dm_);
    ASSERT_NE(pdev_, nullptr);
    surface_.dhpdev = pdev_;
    escape_ = Fn<EscapeFn>("DrvEscape");
  }
  void TearDown() override {
    // The PDEV goes first, because the base TearDown unloads the library that holds disablePdev_.
    if (pdev_) disablePdev_(pdev_);
    Pdrvgr::TearDown();
  }
  // Empty input or output goes in as size 0 with a null pointer. The ULONG result is read as
  // signed so that a failure shows as -1.
  LONG Esc(ULONG code, const std::vector<BYTE> &in, std::vector<BYTE> *out = nullptr) {
    return LONG(escape_(&surface_, code, ULONG(in.size()), in.empty() ? nullptr : const_cast<BYTE *>(in.data()),
                        out ? ULONG(out->size()) : 0, out && !out->empty() ? out->data() : nullptr));
  }
  // Least significant byte first, as the driver reads it: 999 becomes E7 03, and U32 adds two zero
  // bytes.
  static std::vector<BYTE> U16(WORD v) { return {BYTE(v), BYTE(v >> 8)}; }
  static std::vector<BYTE> U32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

  std::vector<BYTE> dm_;
  DHPDEV pdev_ = nullptr;
  SURFOBJ surface_{};
  EscapeFn escape_ = nullptr;
};

// The steps form one sequence on a single PDEV, so their order matters: the lock, the UI-event
// flag and the stored blob each change what later calls answer.
TEST_F(PdrvgrEscapes, SizesLocksAndResults) {
  // QUERYESCSUPPORT does not answer merely yes or no: for the copy count (17) it gives the
  // maximum, 999, which the clamping below meets again, and 0 means unsupported.
  struct Query {
    WORD code;
    LONG answer;
  } queries[] = {{17, 999}, {20, 4209}, {20490, 1}, {20736, 1}, {9, 0}};
  for (const Query &q : queries) EXPECT_EQ(Esc(8, U16(q.code)), q.answer) << q.code;
  EXPECT_EQ(Esc(8, {}), -1) << "QUERYESCSUPPORT without input";
  EXPECT_EQ(Esc(8, {0x11}), -1) << "an input shorter than the code reads as none";

  std::vector<BYTE> copies(4);
  EXPECT_EQ(Esc(17, U32(0), &copies), 1);
  EXPECT_EQ(copies, U32(1)) << "0 copies become 1";
  EXPECT_EQ(Esc(17, U32(500), &copies), 1);
  EXPECT_EQ(copies, U32(500));
  EXPECT_EQ(Esc(17, U32(5000), &copies), 1);
  EXPECT_EQ(copies, U32(999)) << "the model's maximum";
  EXPECT_EQ(Esc(17, {1, 0}, &copies), -1) << "a short count is none";

  // Four bytes hold the three letters and the terminating zero that the string comparison relies
  // on.
  std::vector<BYTE> tech(4);
  EXPECT_EQ(Esc(20, {0}, &tech), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(tech.data())), "VKL");

  std::vector<BYTE> settings(pdrv::kSettingsBlockSize), shortOut(pdrv::kSettingsBlockSize - 1);
  EXPECT_EQ(Esc(20482, {}, &settings), 1);
  EXPECT_EQ(Esc(20482, {}, &shortOut), -1);
  // The ExtensionBlock runs from 1576 to the block's end: 1576 + 3976 = 5552 bytes.
  EXPECT_EQ(std::vector<BYTE>(settings.begin() + 1576, settings.end()), std::vector<BYTE>(3976, 0))
      << "the ExtensionBlock reads as zero until the settings arrive";
  std::vector<BYTE> sent(settings);
  sent[1576] = 0x5A;
  EXPECT_EQ(Esc(20485, std::vector<BYTE>(sent.begin(), sent.end() - 1)), -1) << "5551 bytes";
  // Value 0 locks the settings and value 1 unlocks them. A send while locked still answers 1, so
  // only reading the block back shows whether the marker byte 0x5A was taken.
  EXPECT_EQ(Esc(20513, U16(0)), 1) << "a batch begins outside a job: locked";
  EXPECT_EQ(Esc(20485, sent), 1);
  Esc(20482, {}, &settings);
  EXPECT_EQ(settings[1576], 0) << "ignored while locked";
  EXPECT_EQ(Esc(20513, U16(1)), 1);
  EXPECT_EQ(Esc(20485, sent), 1);
  Esc(20482, {}, &settings);
  EXPECT_EQ(settings[1576], 0x5A);
  EXPECT_EQ(Esc(20513, {}), 1) << "no value: nothing";

  std::vector<BYTE> started(4);
  // The same query is made twice around escape 20512, which turns its answer from -1 with 0 into 1
  // with 1.
  EXPECT_EQ(Esc(20522, {}, &started), -1) << "no job and no UI events";
  EXPECT_EQ(started, U32(0));
  EXPECT_EQ(Esc(20512, {}), 1);
  EXPECT_EQ(Esc(20522, {}, &started), 1);
  EXPECT_EQ(started, U32(1));

  // Escape 20529 stores a blob; 20526 gives its size for selector 0 and its bytes for selector 1.
  // The 2-byte buffer is refused rather than filled with part of the 3 bytes.
  EXPECT_EQ(Esc(20529, {1, 2, 3}), 1);
  std::vector<BYTE> blobSize(4), blob(3), wrong(2);
  EXPECT_EQ(Esc(20526, U16(0), &blobSize), 1);
  EXPECT_EQ(blobSize, U32(3));
  EXPECT_EQ(Esc(20526, U16(1), &blob), 1);
  EXPECT_EQ(blob, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(Esc(20526, U16(1), &wrong), -1);

  std::vector<BYTE> fax(4), tiny(3);
  EXPECT_EQ(Esc(20489, {}, &fax), 1);
  SetLastError(0);
  // A short output here gives 0 and a last error, unlike the -1 of the other size checks.
  EXPECT_EQ(Esc(20489, {}, &tiny), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Each pair tries one byte too few and then the exact size: 7 and 8, 2111 and 2112, 9 and 10.
  EXPECT_EQ(Esc(20528, std::vector<BYTE>(7)), -1);
  EXPECT_EQ(Esc(20528, std::vector<BYTE>(8)), 1);
  EXPECT_EQ(Esc(20524, std::vector<BYTE>(2111)), -1);
  EXPECT_EQ(Esc(20524, std::vector<BYTE>(2112)), 1);
  EXPECT_EQ(Esc(20496, std::vector<BYTE>(9)), -1);
  EXPECT_EQ(Esc(20496, std::vector<BYTE>(10)), 1);
  EXPECT_EQ(Esc(20736, {}), -1) << "the paper system needs its input";
  EXPECT_EQ(Esc(20736, U16(2)), 1);
  EXPECT_EQ(Esc(99999, {}), 0) << "an unknown code";
}

TEST_F(PdrvgrEscapes, DocumentNamesAreReadWithinTheirInput) {
  // A name of three units in a 6-byte input, and one longer than the room.
  const std::u16string name = u"abc";
  // Three 2-byte units with no terminating zero: the reader has to stop at the input's length, not
  // look for an end mark.
  std::vector<BYTE> in(reinterpret_cast<const BYTE *>(name.data()), reinterpret_cast<const BYTE *>(name.data()) + 6);
  EXPECT_EQ(Esc(20515, in), 1);
  EXPECT_EQ(Esc(20515, {}), -1);
  const std::u16string longName(300, u'n');
  std::vector<BYTE> big(reinterpret_cast<const BYTE *>(longName.data()),
                        reinterpret_cast<const BYTE *>(longName.data()) + 600);
  EXPECT_EQ(Esc(20515, big), 1);
}

/* A JobHeaderSet payload of `count` slots of `b` bytes. */
std::vector<BYTE> HeaderSet(DWORD count, DWORD b, DWORD length, DWORD entry1) {
  // A 20-byte head (count, slot size, three offsets), then the slots, then two tables of one DWORD
  // per slot. HeaderSet(2, 64, 40, 10) is 20 + 72 x 2 = 164 bytes, with slots at 20 and tables at
  // 148 and 156; the second table stays zero.
  std::vector<BYTE> p(20 + size_t(b + 8) * count, 0);
  auto put = [&](size_t at, DWORD v) { memcpy(p.data() + at, &v, 4); };
  put(0, count);
  put(4, b);
  put(8, 20);
  put(12, 20 + b * count);
  put(16, 20 + b * count + 4 * count);
  for (DWORD i = 0; i < count; ++i) {
    // A slot opens with its text length, so a 64-byte slot has room for 60 bytes of text.
    put(20 + size_t(b) * i, length);
    put(20 + size_t(b) * count + 4 * i, entry1);
  }
  return p;
}

// Each refused payload breaks one bound: 61 exceeds the 60 bytes a slot can hold, and entry 40 is
// already past a text whose offsets run from 0 to 39.
TEST_F(PdrvgrEscapes, JobHeadersAreKeptAndMalformedOnesRefused) {
  struct Case {
    const char *what;
    std::vector<BYTE> payload;
    LONG result;
  } cases[] = {
      {"two headers", HeaderSet(2, 64, 40, 10), 1},
      {"shorter than its head", std::vector<BYTE>(19), -1},
      {"a count whose block wraps 32 bits", HeaderSet(1, 64, 40, 10), -1},
      {"a text longer than its slot", HeaderSet(1, 64, 61, 0), -1},
      {"a table entry past the text", HeaderSet(1, 64, 40, 40), -1},
      {"a cut payload", HeaderSet(2, 64, 40, 10), -1},
  };
  // 0x20000000 x 72 is exactly 9 x 2^32, so a 32-bit product would be 0 and this 92-byte payload
  // would seem long enough.
  DWORD wrap = 0x20000000;  // (b + 8) x count = 2^35 + ...: wraps in 32 bits
  memcpy(cases[2].payload.data(), &wrap, 4);
  // One byte off the end leaves 163 of the 164 bytes that the head promises.
  cases[5].payload.resize(cases[5].payload.size() - 1);
  for (Case &c : cases) EXPECT_EQ(Esc(20517, c.payload), c.result) << c.what;
}

TEST_F(Pdrvgr, TheFontQueriesAnswerTheModelsDeviceFonts) {
  // The sample model has one kind-11 node: face 1 is offered.
  std::vector<BYTE> dm = Devmode();
  DHPDEV p = Enable(dm);
  ASSERT_NE(p, nullptr);
  auto font = Fn<PIFIMETRICS(WINAPI *)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR *)>("DrvQueryFont");
  auto tree = Fn<PVOID(WINAPI *)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR *)>("DrvQueryFontTree");
  auto data = Fn<LONG(WINAPI *)(DHPDEV, FONTOBJ *, ULONG, HGLYPH, GLYPHDATA *, PVOID, ULONG)>("DrvQueryFontData");
  auto widths = Fn<BOOL(WINAPI *)(DHPDEV, FONTOBJ *, ULONG, HGLYPH *, PVOID, ULONG)>("DrvQueryAdvanceWidths");
  // Starting from 9 shows that the query itself writes the 0.
  ULONG_PTR id = 9;
  const IFIMETRICS *ifi = font(p, 0, 1, &id);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 1000);
  EXPECT_EQ(ifi->fsType, FM_NO_EMBEDDING);
  EXPECT_NE(tree(p, 0, 1, QFT_GLYPHSET, &id), nullptr) << "the default glyph set";
  FONTOBJ fo{};
  HGLYPH hg = 'A';
  USHORT w = 0;
  // Faces 0 and 2 lie on either side of the single offered face, 1.
  for (ULONG face : {0u, 2u}) {
    SetLastError(0);
    EXPECT_EQ(font(p, 0, face, &id), nullptr) << face;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(tree(p, 0, face, QFT_GLYPHSET, &id), nullptr);
    // The last two queries take the face from the font object instead of an argument. An unknown
    // face gives -1 from the data query, whereas a null font object gives 0.
    fo.iFace = face;
    EXPECT_EQ(data(p, &fo, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
    EXPECT_FALSE(widths(p, &fo, QAW_GETWIDTHS, &hg, &w, 1));
  }
  // (A face that is offered needs the engine's own FONTOBJ, with its
  // transform: the unit tests drive those answers.)
  EXPECT_EQ(data(p, nullptr, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 0) << "no font object";
  disablePdev_(p);
}

}  // namespace
