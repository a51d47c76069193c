// The core's reads of the model description, on the sample model written
// into the test's driver directory: feature words in both format
// versions, the model configuration file's path, Special1 values in an
// item's width, and the default font table stored on a spooler printer.
#include <fstream>
#include <string>

#include "chunked.h"
#include "datahelp.h"
#include "dddbuild.h"
#include "fixture.h"
#include "model.h"
#include "pl/le.h"
#include "printers.h"
#include "sample_model.h"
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
