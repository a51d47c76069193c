// Printer-level settings on a printer of the sample model installed in the
// layer's spooler: the block from PrinterData (none, current, old), the
// size protocol of the export, the driver's folder, effective values, and
// an unprivileged caller that never writes the printer id.
#include <gtest/gtest.h>

#include <vector>

#include "chunked.h"
#include "child.h"
#include "config.h"
#include "defaults.h"
#include "effective.h"
#include "item_access.h"
#include "item_table.h"
#include "kernel32.h"
#include "printer_level.h"
#include "model_fixture.h"
#include "settings_blocks.h"
#include "userkey.h"
#include "winspool.h"

using namespace pdrv;

namespace {

INT32 Num(WORD ddmid, const DEVMODEW *dm, const BYTE *pd) {
  WORD t = 0;
  INT32 s = 0;
  UINT64 v = 0;
  EXPECT_EQ(ddm_GetItem(ddmid, dm, pd, &t, &s, &v), kItemOk) << ddmid;
  return ddm_ValueToInt(t, &v);
}
void Put(WORD ddmid, DEVMODEW *dm, BYTE *pd, INT32 value) {
  WORD t = 0;
  INT32 s = 0;
  UINT64 v = 0;
  ASSERT_EQ(ddm_GetItem(ddmid, dm, pd, &t, &s, &v), kItemOk) << ddmid;
  UINT64 n = UINT64(UINT32(value));
  ASSERT_EQ(ddm_SetItem(ddmid, dm, pd, t, s, &n), kItemOk) << ddmid;
}

struct PrinterLevel : SamplePrinterContext {
  std::vector<BYTE> pd = std::vector<BYTE>(kPrinterDataBlockSize, 0xEE);
  /* A stored block: the defaults with 8204 = version, 8203 = revision,
   * item 4101 = 1. */
  void Store(INT32 version, INT32 revision = kLayoutRevision) {
    std::vector<BYTE> block(kPrinterDataBlockSize), scratch(kSettingsBlockSize);
    ASSERT_NE(devm_BuildDefaults(context, (DEVMODEW *)scratch.data(), block.data(), u"X"), 0);
    Put(8204, nullptr, block.data(), version);
    Put(8203, nullptr, block.data(), revision);
    Put(4101, nullptr, block.data(), 1);
    ASSERT_TRUE(store_WriteChunkedKind(printer.handle(), block.data(), kPrinterDataBlockSize, kKindPrinterData));
  }
};

TEST_F(PrinterLevel, NoStoredValueGivesDefaultsWithEnforcedValues) {
  ASSERT_TRUE(pset_LoadPrinterData(printer.handle(), pd.data(), context));
  EXPECT_EQ(Num(8202, nullptr, pd.data()), 5432);
  EXPECT_EQ(Num(8204, nullptr, pd.data()), 21048);
  EXPECT_EQ(Num(8203, nullptr, pd.data()), 8592);
  /* Option_HardDisk.enforced=on of the model configuration. */
  ASSERT_NE(context->special, nullptr);
  INT32 enforced = 0;
  WORD flags = 0;
  ASSERT_TRUE(cfg_FindItemEntry((const SpecialSettings *)context->special, 4099, &enforced, &flags));
  EXPECT_EQ(Num(4099, nullptr, pd.data()), 1);
  EXPECT_FALSE(pset_LoadPrinterData(printer.handle(), nullptr, context));
  EXPECT_FALSE(pset_LoadPrinterData(printer.handle(), pd.data(), nullptr));
}

TEST_F(PrinterLevel, CurrentBlockIsTakenAndGetsAnId) {
  qvtest::ForgetInstallValues(printer.handle());
  Store(kLayoutVersion);
  BYTE id[kPrinterIdSize];
  ASSERT_FALSE(store_GetPrinterId(printer.handle(), id));
  ASSERT_TRUE(pset_LoadPrinterData(printer.handle(), pd.data(), context));
  EXPECT_EQ(Num(4101, nullptr, pd.data()), 1);
  EXPECT_TRUE(store_GetPrinterId(printer.handle(), id));
}

TEST_F(PrinterLevel, OldBlockMovesItsUserPartOut) {
  Store(kPrinterDataUserPartVersion, 0x2000);
  ASSERT_TRUE(pset_LoadPrinterData(printer.handle(), pd.data(), context));
  /* The per-user record was saved from the old block (the id made for it);
   * the block itself is upgraded to the current layout. */
  BYTE id[kPrinterIdSize];
  EXPECT_TRUE(store_GetPrinterId(printer.handle(), id));
  EXPECT_EQ(Num(8204, nullptr, pd.data()), 21048);
  EXPECT_EQ(Num(8203, nullptr, pd.data()), 8592);
}

TEST_F(PrinterLevel, OlderRevisionIsUpgraded) {
  std::vector<BYTE> defaults(kPrinterDataBlockSize), scratch(kSettingsBlockSize);
  ASSERT_NE(devm_BuildDefaults(context, (DEVMODEW *)scratch.data(), defaults.data(), u"X"), 0);
  const INT32 plain = Num(5127, nullptr, defaults.data());
  ASSERT_NE(plain, 7);
  /* A later version of an older revision: one step, its setting 5127 = 1
   * carried over as 7. */
  const struct {
    const char *name;
    INT32 modelDelta;
    INT32 expected;
  } cases[] = {{"the printer's model", 0, 7}, {"another model: the defaults", 1, plain}};
  for (const auto &k : cases) {
    std::vector<BYTE> block = defaults;
    Put(8204, nullptr, block.data(), 20490);
    Put(8203, nullptr, block.data(), 8000);
    Put(5127, nullptr, block.data(), 1);
    Put(5137, nullptr, block.data(), Num(5137, nullptr, block.data()) + k.modelDelta);
    ASSERT_TRUE(store_WriteChunkedKind(printer.handle(), block.data(), kPrinterDataBlockSize, kKindPrinterData));
    ASSERT_TRUE(pset_LoadPrinterData(printer.handle(), pd.data(), context)) << k.name;
    EXPECT_EQ(Num(8203, nullptr, pd.data()), 8592) << k.name;
    EXPECT_EQ(Num(8204, nullptr, pd.data()), 21048) << k.name;
    EXPECT_EQ(Num(5127, nullptr, pd.data()), k.expected) << k.name;
  }
}

TEST_F(PrinterLevel, SizeProtocolOfTheExport) {
  HMODULE ui = LoadLibraryW(u"pdrvui.dll");
  ASSERT_NE(ui, nullptr) << GetLastError();
  using Fn = BOOL(WINAPI *)(HANDLE, LPBYTE, LPDWORD);
  auto get = (Fn)(void *)GetProcAddress(ui, "GetUpgradedPrinterData");
  ASSERT_NE(get, nullptr);
  struct Case {
    bool buffer;
    DWORD size;
    BOOL result;
    DWORD sizeAfter;
  } cases[] = {{false, 0, 1, 5432}, {false, 10, 0, 10}, {true, 5431, 0, 5431}, {true, 5432, 1, 5432},
               {true, 6000, 1, 6000}};
  for (const Case &c : cases) {
    std::vector<BYTE> buf(6000);
    DWORD size = c.size;
    EXPECT_EQ(get(printer.handle(), c.buffer ? buf.data() : nullptr, &size), c.result) << c.size;
    EXPECT_EQ(size, c.sizeAfter) << c.size;
    if (c.result && c.buffer) {
      EXPECT_EQ(Num(8202, nullptr, buf.data()), 5432);
    }
  }
  EXPECT_EQ(get(printer.handle(), pd.data(), nullptr), 0);
  FreeLibrary(ui);
}

TEST_F(PrinterLevel, DriverFolderAndCompanionFiles) {
  WCHAR *dir = pset_GetDriverDirectory(printer.handle());
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(std::u16string(dir), qvtest::VersionFolder() + u"\\");
  WCHAR *path = pset_GetCompanionFilePath(printer.handle(), 2);
  if (path) {
    EXPECT_EQ(std::u16string(path).rfind(dir, 0), 0u);
  }
  GlobalFree(path);
  GlobalFree(dir);
  EXPECT_EQ(pset_GetDriverDirectory(nullptr), nullptr);
  EXPECT_EQ(pset_StubQuery(printer.handle()), 0);
}

/* The unprivileged caller: loads the block of a printer it may only use. */
PL_CHILD_MAIN(load_as_user) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(const_cast<LPWSTR>(u"QV Sample"), &h, &use)) return 10;
  DriverContext *c = dctx_Open(h);
  if (!c) return 11;
  std::vector<BYTE> pd(kPrinterDataBlockSize);
  const BOOL ok = pset_LoadPrinterData(h, pd.data(), c);
  dctx_Close(c);
  ClosePrinter(h);
  return ok ? 0 : 12;
}

TEST_F(PrinterLevel, UserWithoutAdministrationWritesNoId) {
  if (!pl::test::CanRunUnprivileged()) GTEST_SKIP() << "needs to start an unprivileged child";
  qvtest::ForgetInstallValues(printer.handle());
  Store(kLayoutVersion);
  auto r = pl::test::RunChild("load_as_user", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  BYTE id[kPrinterIdSize];
  EXPECT_FALSE(store_GetPrinterId(printer.handle(), id));
}

TEST(EffectiveValues, ItemsThatDoNotApplyReadAsZero) {
  std::vector<BYTE> block(kSettingsBlockSize), pd(kPrinterDataBlockSize);
  auto *dm = (DEVMODEW *)block.data();
  struct Case {
    WORD id;
    INT32 stored;
    WORD modeItem;
    INT32 mode;
    INT_PTR want;
  } cases[] = {
      {454, 5, 270, 2, 0}, {454, 5, 270, 1, 5},    {1307, 1, 271, 8, 1},  {1307, 1, 271, 1, 0},
      {273, 9, 293, 2, 9}, {273, 9, 293, 3, 0},    {278, 4, 270, 1, 0},   {278, 4, 270, 2, 0},
      {392, 3, 270, 1, 0}, {392, 3, 270, 2, 3},    {346, 6, 20, 1200, 0}, {346, 6, 20, 600, 6},
      {8205, 2, 336, 1, 0x01010802}, {8205, 2, 336, 0, 2}, {12, 4, 270, 1, 4},
  };
  for (const Case &c : cases) {
    std::fill(block.begin(), block.end(), 0);
    Put(c.modeItem, dm, pd.data(), c.mode);
    Put(c.id, dm, pd.data(), c.stored);
    EXPECT_EQ(ddm_GetEffectiveInt(dm, pd.data(), c.id, 0), c.want) << c.id << " with " << c.modeItem << "=" << c.mode;
  }
  /* 278 follows the 293 rule when 270 is not 1. */
  Put(278, dm, pd.data(), 4);
  Put(270, dm, pd.data(), 2);
  Put(293, dm, pd.data(), 4);
  EXPECT_EQ(ddm_GetEffectiveInt(dm, pd.data(), 278, 0), 4);
  /* Texts come back as their pointer, a null text when they do not apply. */
  Put(293, dm, pd.data(), 2);
  const INT_PTR text = ddm_GetEffectiveInt(dm, pd.data(), 1832, 0);
  EXPECT_NE(text, 0);
  EXPECT_NE(text, -1);
  Put(293, dm, pd.data(), 1);
  EXPECT_EQ(ddm_GetEffectiveInt(dm, pd.data(), 1832, 0), 0);
  /* Failures: an unknown item, a missing block, a null output. */
  EXPECT_EQ(ddm_GetEffectiveInt(dm, pd.data(), 26, 0), -1);
  EXPECT_EQ(ddm_GetEffectiveInt(nullptr, pd.data(), 12, 0), -1);
  WORD t;
  INT32 s;
  EXPECT_EQ(ddm_GetEffectiveItem(12, dm, pd.data(), &t, &s, nullptr), 3);
}

}  // namespace
