// The pushes to the request manager, on the recording fake: who gets
// which class, another model's client, muted and unbound clients, an item
// that failed staying marked, an item refused with -19 not sent again,
// and the catch-up push of a client that has just bound.
#include <algorithm>
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"

using namespace lmtest;

namespace {

using Items = std::vector<std::string>;

class LmPush : public LmBound {
 protected:
  void SetUp() override {
    LmBound::SetUp();
    first = node;
    AddSamePrinter(u"Second");
    second = lm_CreateClientNode(u"Second", ctx, false);
    ASSERT_TRUE(lm_NodeBound(second));
    lm_PushChanged(ctx); /* what opening left marked */
    srm->Clear();
  }
  /* Marks one item of each push class changed with a value. */
  void MarkEach() {
    const DWORD v = 1;
    const BYTE status[12] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    lm_SetItem(ctx, "ErrCoverOpen", &v, true);    /* class 1 */
    lm_SetItem(ctx, "PrinterStatus", status, true); /* class 8 */
    lm_SetItem(ctx, "PageCount", &v, true);        /* class 9 */
    for (const char *name : {"ErrCoverOpen", "PrinterStatus", "PageCount"}) {
      lm_FindItemNoAlloc(name, ctx->items, ctx)->changed = 1;
    }
  }
  bool Marked(const char *name) { return lm_FindItemNoAlloc(name, ctx->items, ctx)->changed != 0; }
  LmPrinterNode *first = nullptr, *second = nullptr;
};

TEST_F(LmPush, EveryClientGetsItsClasses) {
  MarkEach();
  EXPECT_EQ(lm_PushChanged(ctx), 3);
  const Items all = {"ErrCoverOpen", "PrinterStatus", "PageCount"};
  EXPECT_EQ(srm->Updated("Lumava"), all);
  EXPECT_EQ(srm->Updated("Second"), all);
  for (const char *name : {"ErrCoverOpen", "PrinterStatus", "PageCount"}) {
    EXPECT_FALSE(Marked(name)) << name;
    EXPECT_NE(lm_FindItemNoAlloc(name, ctx->items, ctx)->value, nullptr) << name << " keeps its value";
  }
  /* A class-6 item goes to the client of the job being sent only. */
  ctx->currentNode = second;
  const DWORD v = 7;
  lm_SetItem(ctx, "JobStatus", &v, true);
  srm->Clear();
  EXPECT_EQ(lm_PushChanged(ctx), 1);
  EXPECT_EQ(srm->Updated("Lumava"), Items{});
  EXPECT_EQ(srm->Updated("Second"), Items{"JobStatus"});
  ctx->currentNode = nullptr;
}

TEST_F(LmPush, AClientOfAnotherModel) {
  /* The printer on the port is another model than the clients' driver. */
  ctx->featureMask = uint64_t(1) << 3;
  struct Case {
    DWORD word1;
    bool real;
  } cases[] = {{0, false}, {0x80, false}, {0x100, true}, {0x800, true}, {0x10000, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word1);
    srm->Clear();
    BYTE status[12] = {};
    pl_put32(status + 4, c.word1);
    pl_put32(status + 8, 0x8000);
    lm_SetItem(ctx, "PrinterStatus", status, true);
    lm_FindItemNoAlloc("PrinterStatus", ctx->items, ctx)->changed = 1;
    const DWORD v = 5;
    lm_SetItem(ctx, "PageCount", &v, true);
    lm_FindItemNoAlloc("PageCount", ctx->items, ctx)->changed = 1;
    lm_PushChanged(ctx);
    auto sent = srm->Of("update", "Lumava");
    ASSERT_EQ(sent.size(), 1u) << "PrinterStatus only: never a configuration item";
    const std::string another("\0\0\0\0\0\x02\0\0\0\0\0\0", 12);
    EXPECT_EQ(sent[0].bytes, c.real ? std::string(reinterpret_cast<char *>(status), 12) : another);
    EXPECT_FALSE(Marked("PageCount")) << "passed over, not failed";
  }
}

TEST_F(LmPush, MutedAndUnboundClientsArePassedOver) {
  /* An unbound node first in the list (a printer outside the suite). */
  LmPrinterNode *unbound = static_cast<LmPrinterNode *>(lm_Alloc(sizeof(LmPrinterNode)));
  unbound->printerName = lm_DupW(u"Outside");
  unbound->modelMask = kLmSupportedFeature;
  unbound->next = ctx->nodes;
  ctx->nodes = unbound;
  first->flags |= kLmNodeMuted;
  MarkEach();
  EXPECT_EQ(lm_PushChanged(ctx), 3) << "every item counts as pushed";
  EXPECT_EQ(srm->Updated("Lumava"), Items{}) << "muted: nothing sent";
  EXPECT_EQ(srm->Updated("Second"), (Items{"ErrCoverOpen", "PrinterStatus", "PageCount"}))
      << "the unbound node before it does not end the walk";
  EXPECT_FALSE(Marked("ErrCoverOpen"));
  /* The catch-up push: nothing for either. */
  EXPECT_EQ(lm_PushAllToClient(ctx, first), 0);
  EXPECT_EQ(lm_PushAllToClient(ctx, unbound), 0);
  ctx->nodes = unbound->next;
  lm_Free(unbound->printerName);
  lm_Free(unbound);
}

TEST_F(LmPush, AFailedItemStaysMarkedAndARefusedOneIsNotResent) {
  srm->Answer("update", "Second", "ErrCoverOpen", SRM_E_BUFFER);
  srm->Answer("update", "*", "PageCount", SRM_E_ITEM);
  MarkEach();
  EXPECT_EQ(lm_PushChanged(ctx), 2) << "ErrCoverOpen failed for one client";
  EXPECT_TRUE(Marked("ErrCoverOpen"));
  EXPECT_FALSE(Marked("PageCount")) << "-19: not in that printer's table, passed over";
  srm->Answer("update", "Second", "ErrCoverOpen", SRM_OK);
  srm->Clear();
  const DWORD v = 9;
  lm_SetItem(ctx, "PageCount", &v, true);
  lm_SetItem(ctx, "FWStatus", &v, true);
  EXPECT_EQ(lm_PushChanged(ctx), 3);
  EXPECT_EQ(srm->Updated("Lumava"), (Items{"ErrCoverOpen", "FWStatus"}))
      << "the failed item first, the refused one not again";
  EXPECT_EQ(srm->Updated("Second"), (Items{"ErrCoverOpen", "FWStatus"}));
  /* A new handle may hold the item. */
  first->fn.CloseManager(first->manager);
  first->manager = nullptr;
  ASSERT_TRUE(lm_OpenManager(first));
  EXPECT_EQ(first->refusedItems, 0u);
}

TEST_F(LmPush, TheCatchUpPushOfAClientThatBinds) {
  MarkEach();
  const BYTE spooled[300] = {1};
  lm_SetItem(ctx, "SpooledFileInfo", spooled, false);
  const DWORD v = 3;
  lm_SetItem(ctx, "JobStatus", &v, false);
  lm_PushChanged(ctx);
  srm->Clear();
  const int sent = lm_PushAllToClient(ctx, second);
  EXPECT_EQ(sent, int(srm->Of("update", "Second").size()));
  const Items got = srm->Updated("Second");
  for (const char *name : {"ErrCoverOpen", "PrinterStatus", "PageCount", "JobStatus"}) {
    EXPECT_NE(std::find(got.begin(), got.end(), name), got.end()) << name;
  }
  EXPECT_EQ(std::find(got.begin(), got.end(), "SpooledFileInfo"), got.end()) << "never caught up";
  EXPECT_EQ(srm->Updated("Lumava"), Items{}) << "only the one that bound";
  /* Of another model: PrinterStatus as another model's, no configuration. */
  ctx->featureMask = uint64_t(1) << 3;
  srm->Clear();
  lm_PushAllToClient(ctx, second);
  const Items other = srm->Updated("Second");
  EXPECT_EQ(std::find(other.begin(), other.end(), "PageCount"), other.end());
  auto st = srm->Of("update", "Second");
  std::erase_if(st, [](const FakeSrmCall &c) { return c.item != "PrinterStatus"; });
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].bytes, std::string("\0\0\0\0\0\x02\0\0\0\0\0\0", 12));
}

}  // namespace
