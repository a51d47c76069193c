// The core's reads of the model description, on the sample model written
// into the test's driver directory: feature words in both format
// versions, the model configuration file's path, Special1 values in an
// item's width, and the default font table stored on a spooler printer.
#include <fstream>
#include <string>
#include <vector>

#include "chunked.h"
#include "datahelp.h"
#include "dddbuild.h"
#include "fixture.h"
#include "margins.h"
#include "model.h"
#include "pl/le.h"
#include "item_access.h"
#include "printers.h"
#include "userkey.h"
#include "settings_blocks.h"
#include "sample_model.h"
#include "userstores.h"
#include "util.h"

using namespace pdrv;

namespace {

class ModelTest : public DriverDirTest {
 protected:
  void TearDown() override {
    if (context_) dctx_Close(context_);
    DriverDirTest::TearDown();
  }
  // Writes the sample pair (at `format`) into C:\Drivers and opens it.
  DriverContext *Open(DWORD format = 0x1600) {
    dddb::Model m = qvsample::SampleModel();
    m.format = format;
    return Open(m);
  }
  DriverContext *Open(const dddb::Model &m) {
    const dddb::Built b = dddb::Build(m);
    EXPECT_EQ(b.error, "");
    WriteRootFile("drives/c/Drivers/QV4200.DDD", std::string(b.primary.begin(), b.primary.end()));
    WriteRootFile("drives/c/Drivers/QV4200X.DDD", std::string(b.chained.begin(), b.chained.end()));
    if (context_) dctx_Close(context_);
    context_ = dctx_OpenFile(u"C:\\Drivers\\QV4200.DDD", nullptr);
    return context_;
  }
  DriverContext *context_ = nullptr;
};

std::u16string Table(const WCHAR *t) {
  DWORD n = util_FontSubTableBytes(reinterpret_cast<const BYTE *>(t), DWORD(GlobalSize(const_cast<WCHAR *>(t))));
  return std::u16string(t, n / 2);
}

}  // namespace

TEST_F(ModelTest, FeatureWords) {
  DriverContext *c = Open();
  ASSERT_NE(c, nullptr);
  DWORD w[3];
  ASSERT_TRUE(util_ReadDeviceFeatures(&c->primary, w));
  EXPECT_EQ(w[0], 0x00400031u);
  EXPECT_EQ(w[1], 0x00000801u);
  EXPECT_EQ(w[2], 0x00000003u);
  const struct {
    DWORD code;
    BOOL want;
  } cases[] = {{0xFFFF002B, TRUE},  {0x10, TRUE},        {0x2, FALSE},      {0xFFFF0016, TRUE},
               {0xFFFF0040, TRUE},  {0xFFFF0042, FALSE}, {0xFFFF0060, FALSE}};
  for (const auto &k : cases) EXPECT_EQ(util_HasDeviceFeature(&c->primary, k.code), k.want) << std::hex << k.code;

  // Before format 0x1600 entry 39 is not read.
  c = Open(0x1500);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(util_ReadDeviceFeatures(&c->primary, w));
  EXPECT_EQ(w[0], 0x00400031u);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[2], 0u);
  EXPECT_FALSE(util_HasDeviceFeature(&c->primary, 0xFFFF002B));
  DddFile unloaded{};
  EXPECT_FALSE(util_ReadDeviceFeatures(&unloaded, w));
  EXPECT_EQ(w[0], 0u);
}

TEST_F(ModelTest, ConfigPathAndSpecialValues) {
  DriverContext *c = Open();
  ASSERT_NE(c, nullptr);
  WCHAR *path = cfg_GetModelConfigPath(c);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::u16string(path), u"C:\\Drivers\\QV4200X.cfg");
  EXPECT_EQ(cfg_GetModelConfigPath(nullptr), nullptr);

  WriteRootFile("drives/c/Drivers/QV4200X.cfg",
                "[default]\r\nduplex.default=1\r\nColorMode.enforced=gray\r\nJobType.default=0\r\n"
                "SECURE_PRINT=on\r\nstaple.display=hide\r\n");
  SpecialSettings *s = cfg_ReadSpecialSection(path, u"QV-4200 Office/Duo");
  GlobalFree(path);
  ASSERT_NE(s, nullptr);
  const struct {
    WORD ddmid;
    WORD type;
    BOOL found;
    BYTE bytes[4];  // the slot after the call
  } cases[] = {
      {16, 2, TRUE, {2, 0, 0, 0}},     // duplex 1 maps to 2, 16 bits
      {270, 8, TRUE, {1, 0, 0, 0}},    // gray, a byte
      {334, 4, TRUE, {1, 0, 0, 0}},    // the switch wins over the default 0
      {4099, 1, TRUE, {1, 0, 0, 0}},   // a switch item only
      {320, 2, FALSE, {0xAA, 0xAA, 0xAA, 0xAA}},  // display flag only: no value
      {5153, 2, FALSE, {0xAA, 0xAA, 0xAA, 0xAA}},
      {16, 9, FALSE, {0xAA, 0xAA, 0xAA, 0xAA}},   // a type without a width
  };
  for (const auto &k : cases) {
    BYTE slot[8];
    memset(slot, 0xAA, sizeof slot);
    EXPECT_EQ(cfg_GetSpecialValueName(k.ddmid, s, slot, k.type), k.found) << k.ddmid;
    EXPECT_EQ(0, memcmp(slot, k.bytes, 4)) << k.ddmid;
  }
  cfg_FreeSpecialSettings(s);
}

TEST_F(ModelTest, DefaultFontTableStoredOnThePrinter) {
  DriverContext *c = Open();
  ASSERT_NE(c, nullptr);
  const std::u16string want(u"Helvetica\0Arial\0Arial MT\0Arial\0\0", 32);
  WCHAR *t = util_BuildDefaultFontSubTable(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Table(t), want);
  GlobalFree(t);
  EXPECT_EQ(util_BuildDefaultFontSubTable(nullptr), nullptr);

  store_SetPrinterDataOps(nullptr);
  TestPrinter printer(u"Fonts QV");
  EXPECT_FALSE(printer.Has(u"FontSubTableSize"));
  t = util_GetFontSubTable(printer.Handle(), c);  // nothing stored: the default
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Table(t), want);
  GlobalFree(t);
  ASSERT_TRUE(util_EnsureFontSubTable(printer.Handle(), c));
  EXPECT_TRUE(printer.Has(u"FontSubTableSize"));
  DWORD size = 0;
  ASSERT_TRUE(store_ReadChunkedKind(printer.Handle(), kKindFontSubTable, nullptr, &size));
  EXPECT_EQ(size, want.size() * 2);  // counts the final empty string

  // Stored wins over the default, and Ensure leaves it.
  const std::u16string mine(u"A\0B\0\0", 5);
  ASSERT_TRUE(util_WriteFontSubTable(printer.Handle(), mine.c_str()));
  ASSERT_TRUE(util_EnsureFontSubTable(printer.Handle(), nullptr));
  t = util_GetFontSubTable(printer.Handle(), c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Table(t), mine);
  GlobalFree(t);
}

TEST_F(ModelTest, FavoriteMarginsOfTheModelsPapers) {
  DriverContext *c = Open();
  ASSERT_NE(c, nullptr);
  store_SetPrinterDataOps(nullptr);
  TestPrinter printer(u"Margins QV");
  const WCHAR *root = u"Software\\Orvanex\\QV Printer Driver Data\\";
  const WCHAR *machineRoot = u"Software\\Orvanex\\QV Printer Driver\\";
  // The printer's table: A4 (9) differs, B5 (13) is the default; the
  // user's Letter (1) differs on one side.
  MarginTable *t = store_LoadMarginTable(printer.Handle());
  ASSERT_NE(t, nullptr);
  const INT32 a4[4] = {10, 20, 30, 40}, same[4] = {46, 46, 46, 46}, letter[4] = {46, 46, 46, 47};
  ASSERT_EQ(store_SetMarginEntry(t, 9, a4), kMarginDone);
  ASSERT_EQ(store_SetMarginEntry(t, 13, same), kMarginDone);
  ASSERT_EQ(store_SaveMarginTable(printer.Handle(), t), kMarginDone);
  store_FreeMarginTable(t);
  ASSERT_EQ(store_WriteUserMargin(printer.Handle(), root, machineRoot, 1, letter), kMarginDone);

  ASSERT_TRUE(store_SaveFavoriteMargins(printer.Handle(), c, TRUE, 3, 1));
  EXPECT_EQ(store_GetFavoriteMarginCount(printer.Handle(), root, 3), 2u);
  HKEY key = nullptr;
  ASSERT_TRUE(store_OpenFavoriteMargins(printer.Handle(), root, 3, &key));
  INT32 got[4];
  ASSERT_TRUE(store_QueryMarginValue(key, u"9", 1, got));
  const INT32 a4Caller[4] = {10, 20, 40, 30};  // stored s2, s3 are the caller's c3, c2
  EXPECT_EQ(0, memcmp(got, a4Caller, sizeof got));
  BYTE raw[20] = {};
  DWORD type = 0, bytes = sizeof raw;
  ASSERT_EQ(RegQueryValueExW(key, u"9", nullptr, &type, raw, &bytes), ERROR_SUCCESS);
  const BYTE golden[16] = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0};
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(0, memcmp(raw, golden, 16));
  EXPECT_FALSE(store_QueryMarginValue(key, u"13", 1, got));  // the default is not written
  EXPECT_FALSE(store_QueryMarginValue(key, u"Num", 1, got));
  EXPECT_FALSE(store_QueryMarginValue(key, u"9", 3, got));   // no such orientation kind
  int margins = 0;
  for (DWORD i = 0; i < 8; ++i) {
    WCHAR name[kMarginNameUnits + 1];
    margins += store_EnumMarginValue(key, i, 2, name, got) ? 1 : 0;
  }
  EXPECT_EQ(margins, 2);
  RegCloseKey(key);

  // Printer's table only now: Letter falls back to the default and goes.
  ASSERT_TRUE(store_SaveFavoriteMargins(printer.Handle(), c, FALSE, 3, 1));
  EXPECT_EQ(store_GetFavoriteMarginCount(printer.Handle(), root, 3), 1u);
  ASSERT_TRUE(store_OpenFavoriteMargins(printer.Handle(), root, 3, &key));
  EXPECT_FALSE(store_QueryMarginValue(key, u"1", 1, got));
  RegCloseKey(key);
  EXPECT_FALSE(store_SaveFavoriteMargins(printer.Handle(), c, TRUE, 3, 5));
  ASSERT_TRUE(store_DeleteFavoriteMargins(printer.Handle(), root, 3));
  EXPECT_EQ(store_GetFavoriteMarginCount(printer.Handle(), root, 3), 0u);
  EXPECT_FALSE(store_OpenFavoriteMargins(printer.Handle(), root, 3, &key));
}

namespace {
// The sample model with item 36888: a first option that is no preset,
// "Draft" with a comment, and "Fine" with none.
dddb::Model WithPresets() {
  dddb::Model m = qvsample::SampleModel();
  uint16_t next = 0;
  for (const dddb::Node &n : m.nodes)
    if (n.kind == 14 && n.id > next) next = n.id;
  using dddb::Value;
  m.Add(21, 2, dddb::NodeBody().text("Fine").u32(0).u16(1).u16(270).value(Value::Byte(8, 0)));
  m.Add(4, kPresetSelectorItem,
        dddb::ItemBody(m.format, "Presets", 3, 1, 0, {uint16_t(next + 1), uint16_t(next + 2), uint16_t(next + 3)},
                       {}, {}, 0));
  m.Add(14, uint16_t(next + 1), dddb::OptionBody("None", 0, 0, 0, {}, {}, Value::Num16(3, 0), 0));
  m.Add(14, uint16_t(next + 2), dddb::OptionBody("Draft\rQuick drafts", 21, 1, 0, {}, {}, Value::Num16(3, 1), 0));
  m.Add(14, uint16_t(next + 3), dddb::OptionBody("Fine", 21, 2, 0, {}, {}, Value::Num16(3, 2), 0));
  return m;
}
}  // namespace

TEST_F(ModelTest, PresetsBecomeFavorites) {
  DriverContext *c = Open(WithPresets());
  ASSERT_NE(c, nullptr);
  store_SetPrinterDataOps(nullptr);
  TestPrinter printer(u"Presets QV");
  const WCHAR *root = u"Software\\Orvanex\\QV Printer Driver Data\\";
  std::vector<BYTE> defaults(kSettingsBlockSize, 0);
  WORD list[5] = {2, 0, 0, 0, 0};  // favorite 2 is the user's
  ASSERT_TRUE(store_AddPresetFavorites(printer.Handle(), c, defaults.data(), list, 5));
  const WORD want[5] = {2, 1, 3, 0, 0};
  EXPECT_EQ(0, memcmp(list, want, sizeof list));
  WORD index[5] = {};
  ASSERT_TRUE(store_ReadFavoriteIndex(printer.Handle(), root, index, 5));
  EXPECT_EQ(0, memcmp(index, want, sizeof index));
  WCHAR name[64], comment[64];
  DWORD flag = 7;
  ASSERT_TRUE(store_ReadFavoriteTexts(printer.Handle(), root, 1, name, comment, 64, &flag));
  EXPECT_EQ(std::u16string(name), u"Draft");
  EXPECT_EQ(std::u16string(comment), u"Quick drafts");
  EXPECT_EQ(flag, 0u);
  ASSERT_TRUE(store_ReadFavoriteTexts(printer.Handle(), root, 3, name, comment, 64, &flag));
  EXPECT_EQ(std::u16string(name), u"Fine");
  EXPECT_EQ(std::u16string(comment), u"");
  // Each favorite's block carries its preset's settings.
  for (const auto &[n, colour] : {std::pair<int, UINT_PTR>{1, 1}, {3, 0}}) {
    BYTE id[16];
    WCHAR path[kUserKeyUnits];
    ASSERT_TRUE(store_GetPrinterId(printer.Handle(), id));
    ASSERT_TRUE(store_BuildUserKeyPath(root, id, n == 1 ? u"Favorite\\UserSel01" : u"Favorite\\UserSel03", path));
    std::vector<BYTE> block(kSettingsBlockSize);
    DWORD type = 0, bytes = kSettingsBlockSize;
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(k, u"DEVMODE", nullptr, &type, block.data(), &bytes), ERROR_SUCCESS);
    RegCloseKey(k);
    EXPECT_EQ(bytes, kSettingsBlockSize);
    WORD itemType = 0;
    INT32 size = 0;
    UINT_PTR v = 99;
    ASSERT_EQ(ddm_GetItem(270, reinterpret_cast<DEVMODEW *>(block.data()), nullptr, &itemType, &size, &v), 0u);
    EXPECT_EQ(v, colour) << n;
  }

  // Again: the presets are found by name and overwritten, nothing added.
  ASSERT_TRUE(store_AddPresetFavorites(printer.Handle(), c, defaults.data(), list, 5));
  EXPECT_EQ(0, memcmp(list, want, sizeof list));
  // No room for a second preset: the first is written, then it fails.
  WORD full[2] = {5, 0};
  EXPECT_FALSE(store_AddPresetFavorites(printer.Handle(), c, defaults.data(), full, 2));
  EXPECT_EQ(full[1], 1);
}

TEST_F(ModelTest, ModelWithoutPresetsAddsNothing) {
  DriverContext *c = Open();
  ASSERT_NE(c, nullptr);
  store_SetPrinterDataOps(nullptr);
  TestPrinter printer(u"Plain QV");
  std::vector<BYTE> defaults(kSettingsBlockSize, 0);
  WORD list[3] = {};
  EXPECT_TRUE(store_AddPresetFavorites(printer.Handle(), c, defaults.data(), list, 3));
  EXPECT_EQ(list[0], 0);
  EXPECT_FALSE(store_AddPresetFavorites(printer.Handle(), nullptr, defaults.data(), list, 3));
}
