// The core's services over the settings model's defaults and checks, on
// the sample printer: the printer's defaults with enforced values, the
// print-query DEVMODE check, the printer's
// default ExtensionBlock and an older N_Dev laid over it, and presets
// for a device name.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "chunked.h"
#include "defaults.h"
#include "devq.h"
#include "handover.h"
#include "item_access.h"
#include "kernel32.h"
#include "pl/le.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"

using namespace pdrv;

namespace {

class DevqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util_InitAllLocks();
    ASSERT_TRUE(printer_.ok()) << printer_.error();
    context_ = dctx_Open(printer_.handle());
    ASSERT_NE(context_, nullptr);
    block_.assign(kSettingsBlockSize, 0);
    std::vector<BYTE> pd(kPrinterDataBlockSize, 0);
    ASSERT_NE(devm_BuildDefaults(context_, Dm(), pd.data(), u"QV Sample"), 0);
  }
  void TearDown() override {
    dctx_Close(context_);
    util_DeleteAllLocks();
  }
  DEVMODEW *Dm() { return reinterpret_cast<DEVMODEW *>(block_.data()); }
  qvtest::SamplePrinter printer_;
  DriverContext *context_ = nullptr;
  std::vector<BYTE> block_; /* a default SettingsBlock */
};

}  // namespace

TEST_F(DevqTest, QueryItemsOfADefaultBlockPass) {
  EXPECT_TRUE(devq_CheckQueryItems(Dm()));
  EXPECT_FALSE(devq_CheckQueryItems(nullptr));
  // A driver-extra size the model does not have is refused.
  Dm()->dmDriverExtra = 12;
  EXPECT_FALSE(devq_CheckQueryItems(Dm()));
}

TEST_F(DevqTest, DefaultExtensionAndAnOlderNDevOverIt) {
  std::vector<BYTE> ext(kExtensionBlockSize, 0xEE);
  ASSERT_TRUE(store_GetDefaultExtension(printer_.handle(), ext.data()));
  // "DummyName" and "QV Sample" differ only in the DEVMODE's name.
  EXPECT_EQ(0, memcmp(ext.data(), block_.data() + kPrivateDevmodeSize, kExtensionBlockSize));
  EXPECT_FALSE(store_GetDefaultExtension(nullptr, ext.data()));
  EXPECT_FALSE(store_GetDefaultExtension(printer_.handle(), nullptr));

  // N_Dev of version 21047 with 8 bytes: laid over the defaults.
  BYTE section[24 + 8] = {};
  const char16_t tag[8] = u"NDEV001";
  for (int i = 0; i < 8; ++i) pl_put16(section + 2 * i, tag[i]);
  pl_put32(section + 16, 21047);
  pl_put32(section + 20, 8);
  for (int i = 0; i < 8; ++i) section[24 + i] = BYTE(0xA0 + i);
  ASSERT_TRUE(store_WriteChunkedValue(printer_.handle(), section, sizeof section, u"N_Dev", u"N_DevSize"));
  std::vector<BYTE> got(kExtensionBlockSize, 0x11);
  ASSERT_TRUE(store_ReadDevValue(printer_.handle(), u"Software\\Orvanex\\QV Printer Driver Data\\", 2, nullptr,
                                 got.data(), store_GetDefaultExtension));
  EXPECT_EQ(pl_get16(got.data()), 21048);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(got[i], BYTE(0xA0 + i));
  EXPECT_EQ(0, memcmp(got.data() + 8, ext.data() + 8, kExtensionBlockSize - 8));
}

TEST_F(DevqTest, PresetsForADeviceName) {
  WORD list[4] = {};
  EXPECT_TRUE(store_AddPresetFavorites(printer_.handle(), context_, u"QV Sample", list, 4));  // none in the model
  EXPECT_EQ(list[0], 0);
  EXPECT_FALSE(store_AddPresetFavorites(printer_.handle(), nullptr, u"QV Sample", list, 4));
}

namespace {
// Item `ddmid` of a DEVMODE as a number.
UINT_PTR Item(const BYTE *dm, WORD ddmid) {
  WORD type = 0;
  INT32 size = 0;
  UINT_PTR v = 0xDEAD;
  EXPECT_EQ(ddm_GetItem(ddmid, reinterpret_cast<const DEVMODEW *>(dm), nullptr, &type, &size, &v), 0u);
  return v;
}
}  // namespace

TEST_F(DevqTest, PrinterDefaultsWithEnforcedValues) {
  std::vector<BYTE> out(kPrivateDevmodeSize + 16, 0xCC);
  INT32 size = INT32(out.size());
  BOOL ok = FALSE;
  PRINTER_INFO_2W *info =
      devq_GetPrinterDefaults(printer_.handle(), context_, reinterpret_cast<DEVMODEW *>(out.data()), &size, &ok);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(size, INT32(kPrivateDevmodeSize));
  EXPECT_EQ(reinterpret_cast<BYTE *>(info->pDevMode), out.data());
  EXPECT_EQ(std::u16string(info->pPrinterName), u"QV Sample");
  EXPECT_EQ(Item(out.data(), 270), 2u);  // the model's default colour
  GlobalFree(info);

  // An enforced value of the model's configuration is applied, and
  // nothing past the 1576 bytes is touched.
  HANDLE f = CreateFileW(u"C:\\enforced.cfg", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const char text[] = "[default]\r\nColorMode.enforced=gray\r\n";
  DWORD done = 0;
  WriteFile(f, text, sizeof text - 1, &done, nullptr);
  CloseHandle(f);
  SpecialSettings *mine = cfg_ReadSpecialSection(u"C:\\enforced.cfg", u"Other Model");
  ASSERT_NE(mine, nullptr);
  cfg_FreeSpecialSettings(static_cast<SpecialSettings *>(context_->special));
  context_->special = mine;
  size = INT32(out.size());
  info = devq_GetPrinterDefaults(printer_.handle(), context_, reinterpret_cast<DEVMODEW *>(out.data()), &size, &ok);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Item(out.data(), 270), 1u);
  for (size_t i = kPrivateDevmodeSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xCC) << i;
  GlobalFree(info);

  size = INT32(kPrivateDevmodeSize - 1);  // too small
  EXPECT_EQ(devq_GetPrinterDefaults(printer_.handle(), context_, reinterpret_cast<DEVMODEW *>(out.data()), &size, &ok),
            nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(devq_GetPrinterDefaults(nullptr, context_, reinterpret_cast<DEVMODEW *>(out.data()), &size, &ok), nullptr);
}
