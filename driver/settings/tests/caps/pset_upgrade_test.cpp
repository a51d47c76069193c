// The upgrade of stored PrinterData on the sample printer's model: the
// classification, a one-step and a two-step conversion of blocks written
// by hand at the old layouts' offsets, and the blocks that end at the
// defaults (another model, a higher revision, a block shorter than it
// claims, an oldest block claiming more than the current size).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defaults.h"
#include "item_access.h"
#include "pl/le.h"
#include "printer_context.h"
#include "pset_upgrade.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "util.h"
#include "value_helpers.h"

using namespace pdrv;

namespace {

class Upgrade : public PrinterContext {
 protected:
  void SetUp() override {
    PrinterContext::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(devm_BuildDefaults(c, nullptr, defaults.data(), u"DummyName"), 0);
  }
  UINT32 Get(const std::vector<BYTE> &b, WORD ddmid) {
    UINT32 v = 0;
    EXPECT_TRUE(ddm_ReadItemNumber(ddmid, nullptr, b.data(), &v)) << ddmid;
    return v;
  }
  void Put(std::vector<BYTE> &b, WORD ddmid, UINT32 value) {
    WORD type = 0;
    INT32 size = 0;
    INT_PTR slot = 0;
    ASSERT_EQ(ddm_GetItem(ddmid, nullptr, b.data(), &type, &size, &slot), 0u) << ddmid;
    ASSERT_EQ(ddm_IntToValue(type, &slot, INT_PTR(value)), 1);
    ASSERT_EQ(ddm_SetItem(ddmid, nullptr, b.data(), type, size, &slot), 0u) << ddmid;
  }
  /* A block of the defaults with other layout marks (8202 size, 8203
   * revision, 8204 version at offsets 0, 4 and 2). */
  std::vector<BYTE> Old(WORD version, WORD revision, WORD size = kPrinterDataBlockSize) {
    std::vector<BYTE> b = defaults;
    pl_put16(&b[0], size);
    pl_put16(&b[2], version);
    pl_put16(&b[4], revision);
    Put(b, 4101, 0);
    return b;
  }
  int Run(const std::vector<BYTE> &in, DWORD bytes = 0) {
    out.assign(kPrinterDataBlockSize, 0xEE);
    return pset_UpgradePrinterData(in.data(), bytes ? bytes : DWORD(in.size()), out.data(), c);
  }
  std::vector<BYTE> defaults = std::vector<BYTE>(kPrinterDataBlockSize), out;
};

TEST_F(Upgrade, Classification) {
  const WORD rev = kLayoutRevision, ver = kLayoutVersion;
  std::vector<BYTE> current = defaults;
  Put(current, 4099, 1);  // a setting of its own: kept by a copy
  EXPECT_EQ(Run(current), kUpgradeCopied);
  EXPECT_EQ(out, current);
  const struct {
    const char *name;
    std::vector<BYTE> block;
    DWORD bytes;
    int result;
  } cases[] = {
      {"another driver version, same revision", Old(WORD(ver - 1), rev), 0, kUpgradeDefaults},
      {"a higher revision", Old(ver, WORD(rev + 1)), 0, kUpgradeDefaults},
      {"the current layout cut short", current, 4000, kUpgradeDefaults},
      {"only its first marks", current, 6, kUpgradeDefaults},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(Run(k.block, k.bytes), k.result) << k.name;
    EXPECT_EQ(out, defaults) << k.name;
  }
  std::vector<BYTE> other = current;
  Put(other, 5137, Get(defaults, 5137) + 1);
  EXPECT_EQ(Run(other), kUpgradeDefaults);
  EXPECT_EQ(out, defaults);
}

TEST_F(Upgrade, OneStepFromAnOlderRevision) {
  std::vector<BYTE> in = Old(20490, 8000);
  Put(in, 5127, 1);
  // Item 8209 (a text of 44 bytes) written unterminated: 8213 gets its
  // 22 units, terminated.
  for (int i = 0; i < 22; ++i) pl_put16(&in[2440 + 2 * i], u'a' + i % 26);
  Put(in, 4099, 1);
  ASSERT_EQ(Run(in), kUpgradeConverted);
  EXPECT_EQ(Get(out, 8203), kLayoutRevision);
  EXPECT_EQ(Get(out, 8204), kLayoutVersion);
  EXPECT_EQ(Get(out, 8202), kPrinterDataBlockSize);
  EXPECT_EQ(Get(out, 5127), 7u);  // 1 became 7
  EXPECT_EQ(Get(out, 5163), 0u);
  WORD type = 0;
  INT32 size = 0;
  const WCHAR *text = nullptr;
  ASSERT_EQ(ddm_GetItem(8213, nullptr, out.data(), &type, &size, &text), 0u);
  EXPECT_EQ(std::u16string(text), u"abcdefghijklmnopqrstuv");  // carried over from 8209
  EXPECT_EQ(Get(out, 4099), 1u);   // the old block's own setting
}

TEST_F(Upgrade, TwoStepsFromTheOldestLayout) {
  // Version 16390: the first 1608 bytes, then ten paper slots of 34 bytes.
  std::vector<BYTE> in = Old(16390, 4000);
  const char16_t name[] = u"Photo 10 x 15 cm!";  // longer than a slot's 15 units
  for (int i = 0; i < 15; ++i) pl_put16(&in[1608 + 4 + 2 * i], name[i]);
  pl_put16(&in[1608], 1000);
  pl_put16(&in[1610], 1500);
  ASSERT_EQ(Run(in), kUpgradeConverted);
  EXPECT_EQ(Get(out, 5889), 1000u);
  EXPECT_EQ(Get(out, 5909), 1500u);
  WORD type = 0;
  INT32 size = 0;
  const WCHAR *text = nullptr;
  ASSERT_EQ(ddm_GetItem(5929, nullptr, out.data(), &type, &size, &text), 0u);
  EXPECT_EQ(std::u16string(text), u"Photo 10 x 15 c");  // at most the slot's bytes
  EXPECT_EQ(Get(out, 8204), kLayoutVersion);
}

TEST_F(Upgrade, OldestBlocksThatClaimTooMuch) {
  // Below 16390 the block is copied by the size it claims: never beyond
  // the current size, nor beyond what the caller holds.
  std::vector<BYTE> big = Old(16388, 4000, 6000);
  EXPECT_EQ(Run(big), kUpgradeDefaults);
  EXPECT_EQ(out, defaults);
  std::vector<BYTE> in = Old(16388, 4000);
  EXPECT_EQ(Run(in, 2000), kUpgradeDefaults);
  EXPECT_EQ(Run(in), kUpgradeConverted);
}

}  // namespace
