// The printer watcher of a bound node: the items and named events that
// end the node (Port naming another port, TerminateManager, DEL_PRN, the
// status database server's restart for every watcher at once), a rename
// that keeps the handle, PrinterExtStatus clearing the terminate mark,
// and the node's lifetime: removed or its port closed while the watcher
// is blocked inside a step, nothing of it is freed under the watcher.
#include "lm_fake.h"

using namespace lmtest;

namespace {

class LmWatcher : public LmBound {
 protected:
  void SetUp() override {
    LmBound::SetUp();
    ASSERT_TRUE(Eventually([&] { return srm->Registered("Lumava", "PrinterExtStatus"); }))
        << "the watcher registered its four items";
  }
  /* Sets an existing named event. */
  static bool Signal(const std::u16string &name) {
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!e) return false;
    SetEvent(e);
    CloseHandle(e);
    return true;
  }
  /* The watcher ended and its node is gone. */
  void ExpectDropped() {
    JoinPortThreads(ctx);
    EXPECT_EQ(ctx->nodes, nullptr);
    EXPECT_EQ(srm->open, 0) << "its handle closed";
  }
  /* Holds Lumava's watcher inside a step: its Port item changed, and its
   * read of the item waits inside the request manager; returns once it
   * does (the test opens the gate). */
  void BlockInPortRead() {
    srm->ShutGate("Port");
    ASSERT_TRUE(srm->Fire("Lumava", "Port"));
    ASSERT_TRUE(srm->WaitAtGate());
  }
};

TEST_F(LmWatcher, WhatEndsTheNode) {
  struct Case {
    const char *what;
    std::function<void(FakeSrmState *)> cause;
    bool terminate; /* the port's terminate mark set */
  } cases[] = {
      {"the Port item names another port",
       [](FakeSrmState *srm) {
         PortItemRecordW p{};
         p.portKind = 1;
         p.portName[0] = u'L', p.portName[1] = u'P', p.portName[2] = u'T', p.portName[3] = u'2';
         srm->Set("Lumava", "Port", std::string(reinterpret_cast<char *>(&p), sizeof p));
         ASSERT_TRUE(srm->Fire("Lumava", "Port"));
       },
       false},
      {"TerminateManager", [](FakeSrmState *srm) { ASSERT_TRUE(srm->Fire("Lumava", "TerminateManager")); }, true},
      {"the printer deleted (DEL_PRN)", [](FakeSrmState *) { ASSERT_TRUE(Signal(u"QVSVJPPWD:DEL_PRN:Lumava")); },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!ctx->nodes) {
      {
        std::lock_guard<std::mutex> g(srm->mu);
        srm->value.clear();
      }
      lm_ClearFlags(ctx, kLmTerminate);
      node = lm_CreateClientNode(kPrinter, ctx, false);
      ASSERT_TRUE(lm_NodeBound(node));
      ASSERT_TRUE(Eventually([&] { return srm->Registered("Lumava", "Port"); }));
    }
    srm->Clear();
    c.cause(srm);
    ExpectDropped();
    EXPECT_EQ(lm_Has(ctx, kLmTerminate), c.terminate);
    EXPECT_EQ(srm->Of("kill").size(), 1u) << "the registration ended";
  }
}

TEST_F(LmWatcher, ARenameKeepsTheHandleAndMovesDelPrn) {
  std::u16string renamed = u"Renamed";
  std::string wide;
  for (char16_t ch : renamed) wide += char(ch), wide += '\0';
  srm->Set("Lumava", "PrinterName", wide + std::string(2, '\0'));
  ASSERT_TRUE(srm->Fire("Lumava", "PrinterName"));
  ASSERT_TRUE(Eventually([] {
    HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"QVSVJPPWD:DEL_PRN:Renamed");
    if (e) CloseHandle(e);
    return e != nullptr;
  }));
  EXPECT_EQ(std::u16string(node->printerName), renamed);
  EXPECT_EQ(srm->open, 1) << "the same handle";
  EXPECT_TRUE(srm->Of("close").empty());
  /* PrinterExtStatus clears the terminate mark and keeps watching. */
  lm_SetFlags(ctx, kLmTerminate);
  ASSERT_TRUE(srm->Fire("Lumava", "PrinterExtStatus"));
  EXPECT_TRUE(Eventually([&] { return !lm_Has(ctx, kLmTerminate); }));
  ASSERT_TRUE(Signal(u"QVSVJPPWD:DEL_PRN:Renamed"));
  ExpectDropped();
}

TEST_F(LmWatcher, AServerRestartDropsEveryWatcherEvenABusyOne) {
  /* The server's event (manual reset, as the server makes it). */
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, u"Global\\QVSVJPSDB:START_STATUS");
  ASSERT_NE(start, nullptr);
  AddSamePrinter(u"Second");
  LmPrinterNode *second = lm_CreateClientNode(u"Second", ctx, false);
  ASSERT_TRUE(lm_NodeBound(second));
  ASSERT_TRUE(Eventually([&] { return srm->Registered("Second", "Port"); }));
  /* Lumava's watcher is busy reading an item when the server stops. */
  BlockInPortRead();
  SetEvent(start);
  ASSERT_TRUE(Eventually([&] { return srm->Of("close", "Second").size() == 1; })) << "the idle one drops";
  srm->OpenGate();
  ExpectDropped(); /* and the busy one after its step: the event was left set for it */
  /* The server starts again (its pulse); the next job binds again. */
  PulseEvent(start);
  srm->Clear();
  ASSERT_TRUE(Start(h, SubmitJob()));
  ASSERT_NE(ctx->nodes, nullptr);
  EXPECT_TRUE(lm_NodeBound(ctx->nodes));
  EXPECT_TRUE(Eventually([&] { return srm->Registered("Lumava", "Port"); }));
  EXPECT_TRUE(srm->Of("kill").empty()) << "the new watcher stays";
  EXPECT_TRUE(lm->pfnEndDocPort(h));
  CloseHandle(start);
}

TEST_F(LmWatcher, RemovedWhileItsWatcherReadsItems) {
  BlockInPortRead();
  EXPECT_TRUE(lm_RemoveClientNode(node, ctx));
  EXPECT_EQ(ctx->nodes, nullptr);
  EXPECT_EQ(srm->open, 1) << "nothing of the node goes while its watcher can use it";
  srm->OpenGate();
  JoinPortThreads(ctx);
  EXPECT_EQ(srm->open, 0) << "the watcher, last, let it go";
  EXPECT_EQ(srm->Of("kill").size(), 1u);
}

TEST_F(LmWatcher, ClosePortWhileAWatcherReadsItems) {
  BlockInPortRead();
  LmPortContext *c = ctx;
  InterlockedIncrement(&c->refs); /* the test's look at the block */
  EXPECT_TRUE(lm->pfnClosePort(h));
  h = nullptr;
  EXPECT_EQ(fake.Count("close"), 0) << "the port stays open under the running watcher";
  EXPECT_EQ(srm->open, 1);
  srm->OpenGate();
  JoinPortThreads(c);
  EXPECT_EQ(srm->open, 0);
  lm_Release(c);
  EXPECT_EQ(fake.Count("close"), 1) << "closed by the last user";
}

}  // namespace
