// The item resets of the status polling: the error items kept or returned
// to their defaults by the PrinterStatus words, a known and an unknown
// printer state, the configuration items of an unknown printer byte for
// byte, and the count of input trays.
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

const char *const kErrorItems[] = {"ErrPaperJam", "ErrJamZone",       "ErrPaperSizeError", "ErrNoPaper2",
                                   "ErrCoverOpen", "ErrHWError",      "ErrHWErrorDetail",  "ErrSupplies",
                                   "ErrSupplies2", "ErrBinError",     "ErrPeriodicChange", "ErrConsumables"};

class LmReset : public LmPort {
 protected:
  /* Every error item holds 5 (ErrNoPaper2 eight bytes of 5). */
  void Fill() {
    const BYTE five[8] = {5, 5, 5, 5, 5, 5, 5, 5};
    for (const char *name : kErrorItems) {
      lm_SetItem(ctx, name, five, false);
    }
  }
  /* The error items that still hold 5. */
  std::vector<std::string> Kept() {
    std::vector<std::string> kept;
    for (const char *name : kErrorItems) {
      const std::string v = Item(h, name);
      if (!v.empty() && BYTE(v[0]) == 5) kept.push_back(name);
    }
    return kept;
  }
  void SetStatus(DWORD w0, DWORD w1, DWORD w2) { lm_SetPrinterStatus(ctx, LmPrinterStatus{{w0, w1, w2}}, false); }
};

TEST_F(LmReset, ErrorItemsKeptByTheirPrinterStatusBits) {
  using V = std::vector<std::string>;
  struct Case {
    const char *what;
    DWORD words[3];
    bool known;
    V kept;
  } cases[] = {
      {"known, no bits: the block's own items and ErrCoverOpen stay", {0, 0, 0x1}, true,
       {"ErrCoverOpen", "ErrHWError", "ErrHWErrorDetail", "ErrSupplies", "ErrSupplies2", "ErrPeriodicChange",
        "ErrConsumables"}},
      {"known, a jam", {0, 0, 0x10000}, true,
       {"ErrPaperJam", "ErrJamZone", "ErrCoverOpen", "ErrHWError", "ErrHWErrorDetail", "ErrSupplies", "ErrSupplies2",
        "ErrPeriodicChange", "ErrConsumables"}},
      {"known, tray errors", {0, 0x40004010 & 0x10, 0x4840000 & 0x40000}, true,
       {"ErrPaperSizeError", "ErrNoPaper2", "ErrCoverOpen", "ErrHWError", "ErrHWErrorDetail", "ErrSupplies",
        "ErrSupplies2", "ErrBinError", "ErrPeriodicChange", "ErrConsumables"}},
      {"unknown (gone), no bits", {0, 0x100, 0}, false, {}},
      {"unknown, the bits still keep theirs", {0, 0x100 | 0x80 | 0x8, 0x8000 | 0x80800}, false,
       {"ErrPaperJam", "ErrJamZone", "ErrHWError", "ErrHWErrorDetail", "ErrPeriodicChange", "ErrConsumables"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ctx->featureMask = kLmSupportedFeature;
    SetStatus(c.words[0], c.words[1], c.words[2]);
    Fill();
    ASSERT_EQ(lm_StatusKnown(ctx), c.known);
    lm_ResetErrorItems(ctx, true);
    EXPECT_EQ(Kept(), c.kept);
    for (const char *name : kErrorItems) {
      const std::string v = Item(h, name);
      if (BYTE(v[0]) != 5) {
        EXPECT_EQ(v, std::string(v.size(), '\xFF')) << name << " returns to its default";
        EXPECT_EQ(lm_FindItemNoAlloc(name, ctx->items, ctx)->changed, 0u) << name << ": marked and pushed";
      }
    }
  }
  /* What makes the state unknown besides word 1 bit 0x100. */
  SetStatus(0, 0, 0);
  ctx->featureMask = 0;
  EXPECT_FALSE(lm_StatusKnown(ctx)) << "another model";
  ctx->featureMask = kLmSupportedFeature;
  lm_SetFlags(ctx, kLmNotResponding);
  EXPECT_FALSE(lm_StatusKnown(ctx)) << "no answer";
  lm_ClearFlags(ctx, kLmNotResponding);
  EXPECT_TRUE(lm_StatusKnown(ctx));
}

TEST_F(LmReset, WithoutMarkingNothingIsPushed) {
  SetStatus(0, 0x100, 0);
  Fill();
  lm_ResetErrorItems(ctx, false);
  EXPECT_TRUE(Kept().empty());
  for (const char *name : kErrorItems) {
    EXPECT_EQ(lm_FindItemNoAlloc(name, ctx->items, ctx)->changed, 0u) << name;
  }
}

TEST_F(LmReset, ConfigurationOfAnUnknownPrinter) {
  const DWORD toner = 0x64646464;
  for (const char *name : {"IconState", "TonerRemain", "DrumRemain", "CRURemain"}) {
    lm_SetItem(ctx, name, &toner, false);
  }
  ctx->featureMask = kLmSupportedFeature;
  SetStatus(0, 0, 0x1);
  lm_ResetConfigItems(ctx, true);
  EXPECT_EQ(Item(h, "TonerRemain"), std::string("dddd")) << "a known state keeps them";
  SetStatus(0, 0x100, 0);
  lm_ResetConfigItems(ctx, true);
  for (const char *name : {"IconState", "TonerRemain", "DrumRemain", "CRURemain"}) {
    EXPECT_EQ(Item(h, name), std::string(4, '\xFF')) << name;
  }
  EXPECT_EQ(Item(h, "PrinterDisplay"), std::string(132, '\0'));
  EXPECT_EQ(Item(h, "PrinterDisplay2"), std::string(260, '\0'));
  const std::string bins = Item(h, "PrinterBinConfig");
  ASSERT_EQ(bins.size(), 76u);
  const std::string expect = std::string("\x06\0\0\0", 4) +                                   /* six entries */
                             std::string("\xD1\x07\xD1\x07\xFF\xFF\xFF\0\0\0\0\0", 12) +      /* the tray    */
                             std::string("\x01\0\x03\0\x09\0\xF9\0\0\0\0\0", 12) +            /* bins 1 to 5 */
                             std::string("\x02\0\x03\0\x09\0\xF9\0\0\0\0\0", 12) +
                             std::string("\x03\0\x03\0\x09\0\xF9\0\0\0\0\0", 12) +
                             std::string("\x04\0\x03\0\x09\0\xF9\0\0\0\0\0", 12) +
                             std::string("\x05\0\x03\0\x09\0\xF9\0\0\0\0\0", 12);
  EXPECT_EQ(bins, expect);
  EXPECT_EQ(lm_CountInputTrays(ctx, nullptr), 5u) << "bins 1 to 5; the tray's bin id 2001 is not below 1000";
}

TEST_F(LmReset, InputTraysFromTheStoreOrTheRequestManager) {
  FakeSrmState *srm = UseFakeSrm();
  ASSERT_NE(srm, nullptr);
  ctx->featureMask = kLmSupportedFeature;
  LmPrinterNode *node = lm_CreateClientNode(kPrinter, ctx, false);
  ASSERT_TRUE(lm_NodeBound(node));
  auto list = [](DWORD count, std::initializer_list<WORD> bins) {
    std::string v(4, '\0');
    pl_put32(v.data(), count);
    for (WORD b : bins) {
      std::string e(12, '\0');
      pl_put16(e.data(), b);
      v += e;
    }
    return v;
  };
  /* The store has no value (the port's open gave it the unknown printer's
   * six bins): the request manager's, its count not trusted past its
   * bytes. */
  LmItemDef *bins = lm_FindItemNoAlloc("PrinterBinConfig", ctx->items, ctx);
  lm_Free(bins->value);
  bins->value = nullptr;
  srm->Set("Lumava", "PrinterBinConfig", list(2, {1, 1001}));
  EXPECT_EQ(lm_CountInputTrays(ctx, node), 1u);
  srm->Set("Lumava", "PrinterBinConfig", list(40, {1, 2, 3}));
  EXPECT_EQ(lm_CountInputTrays(ctx, node), 3u);
  srm->Answer("get", "Lumava", "PrinterBinConfig", SRM_E_ITEM);
  EXPECT_EQ(lm_CountInputTrays(ctx, node), 0u);
  /* The store's value first. */
  const std::string mine = list(4, {2001, 1, 2, 1001});
  lm_SetItem(ctx, "PrinterBinConfig", mine.data(), false);
  EXPECT_EQ(lm_CountInputTrays(ctx, node), 2u);
}

}  // namespace
