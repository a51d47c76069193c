// The item table and a port's store: rows, lookup with model masks,
// values created on demand, counted lists, change marks.
#include <cstring>

#include "lm.h"
#include <gtest/gtest.h>

namespace {

TEST(LmStore, TableRows) {
  size_t rows = 0;
  while (g_lmItemTable[rows].name) ++rows;
  EXPECT_EQ(rows, 54u);
  EXPECT_STREQ(g_lmItemTable[0].name, "ErrPeriodicChange");
  EXPECT_STREQ(g_lmItemTable[19].name, "PrinterStatus");
  EXPECT_EQ(g_lmItemTable[19].size, 12u);
  EXPECT_EQ(g_lmItemTable[19].pushClass, 8u);
  EXPECT_STREQ(g_lmItemTable[29].name, "SendingJobInfo");
  EXPECT_EQ(g_lmItemTable[29].size, 292u);
  EXPECT_EQ(g_lmItemTable[29].flags, 0u);
  EXPECT_STREQ(g_lmItemTable[53].name, "IconState");
  EXPECT_EQ(g_lmItemTable[17].size, kLmCountedList);
  EXPECT_EQ(g_lmItemTable[17].elementSize, 12u);
}

class LmStoreOfAPort : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool attached = (DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), true);
    (void)attached;
    std::memset(&ctx, 0, sizeof ctx);
    InitializeCriticalSection(&lock);
    ctx.portLock = &lock;
    ctx.items = lm_CreateStore();
    ASSERT_NE(ctx.items, nullptr);
  }
  void TearDown() override {
    lm_FreeStore(ctx.items);
    DeleteCriticalSection(&lock);
  }
  LmPortContext ctx;
  CRITICAL_SECTION lock;
};

TEST_F(LmStoreOfAPort, LookupsValuesAndMarks) {
  EXPECT_EQ(lm_FindItemNoAlloc("JobStatus", ctx.items, &ctx)->value, nullptr);
  LmItemDef *js = lm_FindItem("JobStatus", ctx.items, &ctx, true);
  ASSERT_NE(js, nullptr);
  ASSERT_NE(js->value, nullptr);
  EXPECT_EQ(lm_ItemSize(js), 4u);
  DWORD v = 5;
  EXPECT_EQ(lm_SetItemValue(js, &v), 1);
  EXPECT_EQ(lm_SetItemValue(js, &v), 0) << "equal";
  EXPECT_EQ(lm_FindItemNoAlloc("jobstatus", ctx.items, &ctx), nullptr) << "names are exact";
  /* A counted list is not created by a lookup; its size follows its count. */
  EXPECT_EQ(lm_FindItem("PrinterBinConfig", ctx.items, &ctx, true), nullptr);
  LmItemDef *bins = lm_FindItemNoAlloc("PrinterBinConfig", ctx.items, &ctx);
  EXPECT_EQ(lm_ItemSize(bins), kLmCountedList);
  BYTE list[4 + 24] = {2};
  EXPECT_EQ(lm_SetItemValue(bins, list), 1);
  EXPECT_EQ(lm_ItemSize(bins), 28u);
  /* Size-0 rows hold no value. */
  EXPECT_EQ(lm_FindItem("PrinterName", ctx.items, &ctx, true), nullptr);
  /* Marks: rows with a value and class 1, 5, 8 or 9. */
  LmItemDef *pq = lm_FindItem("PrinterQueue", ctx.items, &ctx, true);    /* class 5 */
  LmItemDef *sji = lm_FindItem("SendingJobInfo", ctx.items, &ctx, true); /* class 2 */
  LmItemDef *toner = lm_FindItemNoAlloc("TonerRemain", ctx.items, &ctx); /* class 1, no value */
  lm_MarkAllChanged(ctx.items);
  EXPECT_EQ(pq->changed, 1u);
  EXPECT_EQ(bins->changed, 1u);
  EXPECT_EQ(sji->changed, 0u);
  EXPECT_EQ(js->changed, 0u) << "class 6";
  EXPECT_EQ(toner->changed, 0u);
}

TEST_F(LmStoreOfAPort, RowsOfSomeModelsOnly) {
  struct Case {
    uint64_t mask;
    bool visible;
  } cases[] = {{uint64_t(0xF) << 32, false}, {uint64_t(1) << 40, true}, {1, true}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    ctx.featureMask = c.mask;
    EXPECT_EQ(lm_FindItemNoAlloc("OppPaperType5", ctx.items, &ctx) != nullptr, c.visible);
    EXPECT_NE(lm_FindItemNoAlloc("OppPaperType4", ctx.items, &ctx), nullptr) << "a row of every model";
  }
}

TEST_F(LmStoreOfAPort, EachPortHasItsOwnCopy) {
  LmItemDef *other = lm_CreateStore();
  DWORD v = 9;
  lm_SetItemValue(lm_FindItemNoAlloc("PageCount", ctx.items, &ctx), &v);
  EXPECT_EQ(lm_FindItemNoAlloc("PageCount", other, &ctx)->value, nullptr);
  EXPECT_EQ(g_lmItemTable[35].value, nullptr) << "the table itself stays constant";
  lm_FreeStore(other);
}

}  // namespace
