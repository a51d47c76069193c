// The DEVMODE upgrade on the sample printer's model: the classification
// table, a conversion from an older revision, and inputs whose header
// claims more than they hold.
#include <gtest/gtest.h>

#include <vector>

#include "defaults.h"
#include "devm_upgrade.h"
#include "item_access.h"
#include "pl/le.h"
#include "printer_context.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "value_helpers.h"

using namespace pdrv;

namespace {

class DevmodeUpgrade : public PrinterContext {
 protected:
  void SetUp() override {
    PrinterContext::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(devm_BuildDefaults(c, dm(defaults), data.data(), printer.name().c_str()), 0);
  }
  static DEVMODEW *dm(std::vector<BYTE> &b) { return reinterpret_cast<DEVMODEW *>(b.data()); }
  /* The defaults with other marks: driver version (item 257), revision (258). */
  std::vector<BYTE> With(WORD version, WORD revision) {
    std::vector<BYTE> b = defaults;
    pl_put16(&b[kPublicDevmodeSize], version);
    pl_put16(&b[kPublicDevmodeSize + 2], revision);
    return b;
  }
  int Classify(std::vector<BYTE> &in, DWORD bytes = 0) {
    out.assign(kPrivateDevmodeSize, 0xEE);
    return devm_Classify(dm(in), bytes, dm(out), printer.name().c_str(), c);
  }
  bool SameAsDefaults() const { return std::equal(out.begin(), out.end(), defaults.begin()); }
  std::vector<BYTE> defaults = std::vector<BYTE>(kSettingsBlockSize), data = std::vector<BYTE>(kPrinterDataBlockSize),
                    out;
};

TEST_F(DevmodeUpgrade, Classification) {
  std::vector<BYTE> current = defaults;
  dm(current)->dmCopies = 3;
  EXPECT_EQ(Classify(current), kUpgradeCopied);
  EXPECT_EQ(dm(out)->dmCopies, 3);
  // The model text compared without case.
  std::vector<BYTE> lower = current;
  for (int i = 0; i < 31; ++i) {
    WCHAR ch = WCHAR(pl_get16(&lower[kPublicDevmodeSize + 4 + 2 * i]));
    if (ch >= u'A' && ch <= u'Z') pl_put16(&lower[kPublicDevmodeSize + 4 + 2 * i], WORD(ch + 32));
  }
  EXPECT_EQ(Classify(lower), kUpgradeCopied);
  const struct {
    const char *name;
    std::vector<BYTE> block;
    WORD driverExtra;  /* 0: as built */
    DWORD bytes;
  } cases[] = {
      {"another driver version, same revision", With(WORD(kLayoutVersion - 1), kLayoutRevision), 0, 0},
      {"a higher revision", With(kLayoutVersion, WORD(kLayoutRevision + 1)), 0, 0},
      {"a private part of 68 bytes", current, 68, 0},
      {"held bytes fewer than its header says", current, 0, 600},
      {"two steps from an oldest version", With(20482, 8000), 0, 0},
  };
  for (auto k : cases) {
    if (k.driverExtra) dm(k.block)->dmDriverExtra = k.driverExtra;
    EXPECT_EQ(Classify(k.block, k.bytes), kUpgradeDefaults) << k.name;
    EXPECT_TRUE(SameAsDefaults()) << k.name;
  }
}

TEST_F(DevmodeUpgrade, OneStepFromAnOlderRevision) {
  std::vector<BYTE> in = With(20490, 8000);
  dm(in)->dmCopies = 5;
  dm(in)->dmDriverVersion = 0x0100;  // the output keeps its own
  ASSERT_EQ(Classify(in), kUpgradeConverted);
  EXPECT_EQ(dm(out)->dmCopies, 5);
  EXPECT_EQ(dm(out)->dmDriverVersion, dm(defaults)->dmDriverVersion);
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize]), kLayoutVersion);
  EXPECT_EQ(pl_get16(&out[kPublicDevmodeSize + 2]), kLayoutRevision);
  // An older input with a small dmDriverExtra: item 350, which the
  // steps read, lies past what it holds, so the read fails: defaults.
  std::vector<BYTE> shorter = With(20490, 8000);
  dm(shorter)->dmDriverExtra = 200;
  shorter.resize(kPublicDevmodeSize + 200);
  EXPECT_EQ(Classify(shorter, DWORD(shorter.size())), kUpgradeDefaults);
  EXPECT_TRUE(SameAsDefaults());
}

TEST_F(DevmodeUpgrade, StoredSettingsBlocks) {
  std::vector<BYTE> stored = defaults;
  dm(stored)->dmCopies = 4;
  stored[kExtensionBlockOffset + 100] ^= 0x5A;
  std::vector<BYTE> output(kSettingsBlockSize);
  EXPECT_EQ(devm_UpgradeForPrinter(printer.handle(), stored.data(), DWORD(stored.size()), output.data()),
            kUpgradeCopied);
  EXPECT_EQ(output, stored);
  // Cut before its ExtensionBlock ends: the defaults, not half a block.
  EXPECT_EQ(devm_UpgradeForPrinter(printer.handle(), stored.data(), kPrivateDevmodeSize + 10, output.data()),
            kUpgradeDefaults);
  EXPECT_EQ(output, defaults);
}

}  // namespace
