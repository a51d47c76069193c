// The device-ID poll and the model check, and the client nodes the job
// flow creates.
#include <cstring>

#include "lm_fake.h"

using namespace lmtest;

namespace {

class LmPoll : public LmPort {
 protected:
  LmPrinterStatus Status() {
    LmPrinterStatus st{};
    lm_GetPrinterStatus(ctx, &st);
    return st;
  }
};

TEST_F(LmPoll, WhatADeviceIdAnswerMakesOfThePort) {
  const std::string supported = fake.deviceId;
  struct Case {
    const char *what;
    std::string id;
    int failures;
    BOOL result;
    bool identified, notResponding;
    DWORD word1;
  } cases[] = {
      {"the supported model", supported, 0, TRUE, true, false, 2048},
      {"MODEL: in another case", "MFG:Orvanex;MODEL:LUMAVA vl620 K;", 0, TRUE, true, false, 2048},
      {"another model", "MFG:Orvanex;MDL:QV-4200 Office/Duo;CMD:PJL;", 0, FALSE, false, false, 0x200},
      {"no trailing ';': ignored", "MFG:Orvanex;MDL:QV-4200 Office/Duo", 0, FALSE, false, false, 0x200},
      {"blanks after ';'", supported + std::string(200, ' '), 0, TRUE, true, false, 0x200},
      {"too many blanks: ignored", "MFG:Orvanex;MDL:X;" + std::string(300, ' '), 0, FALSE, true, false, 0x200},
      {"no answer", supported, 1, FALSE, false, true, 0x100},
      {"back again", supported, 0, TRUE, true, false, 0x100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake.SetDeviceId(c.id);
    fake.FailDeviceIds(c.failures);
    const bool wasGone = lm_Has(ctx, kLmNotResponding);
    EXPECT_EQ(lm_PollDeviceId(ctx), c.result);
    EXPECT_EQ(lm_Has(ctx, kLmIdentified), c.identified);
    EXPECT_EQ(lm_Has(ctx, kLmNotResponding), c.notResponding);
    EXPECT_EQ(Status().word[1], c.word1) << "PrinterStatus word 1";
    if (wasGone && !c.notResponding) {
      EXPECT_TRUE(lm_Has(ctx, kLmCameBack));
    }
    EXPECT_FALSE(lm_Has(ctx, kLmPortOpen)) << "the poll's own open is closed again";
  }
  EXPECT_EQ(ctx->portMode, 0) << "no answer without a job: port mode 0";
}

TEST_F(LmPoll, ThreeTriesDuringAJobAndOneOtherwise) {
  struct Case {
    bool job;
    int failures;
    BOOL result;
    int ids;
  } cases[] = {{false, 1, FALSE, 1}, {true, 2, TRUE, 3}, {true, 3, FALSE, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.failures) + (c.job ? " failures during a job" : " failures"));
    lm_ClearFlags(ctx, kLmNotResponding);
    if (c.job) lm_SetFlags(ctx, kLmJobActive); else lm_ClearFlags(ctx, kLmJobActive);
    fake.FailDeviceIds(c.failures);
    const int before = fake.Count("id");
    const uint64_t t0 = pl::ClockNowMs();
    EXPECT_EQ(lm_PollDeviceId(ctx), c.result);
    EXPECT_EQ(fake.Count("id") - before, c.ids);
    /* 1000 ms between tries; a printer gone ends the job tracking (its
     * PrinterQueue push waits 200 ms). */
    EXPECT_EQ(pl::ClockNowMs() - t0, uint64_t(c.ids - 1) * 1000u + (c.result ? 0u : 200u));
  }
  lm_ClearFlags(ctx, kLmJobActive);
  /* A reset asks for three tries once. */
  ctx->resetSeen = 1;
  fake.FailDeviceIds(2);
  EXPECT_TRUE(lm_PollDeviceId(ctx));
  EXPECT_EQ(ctx->resetSeen, 0);
}

TEST_F(LmPoll, NoRequestWhileDataMovesInReceiveBudgetMode) {
  ctx->portMode = 3;
  ctx->sendingMark = 1;
  lm_SetFlags(ctx, kLmIdentified);
  EXPECT_FALSE(lm_PollDeviceId(ctx));
  EXPECT_EQ(fake.Count("id"), 0);
  EXPECT_EQ(ctx->deviceIdSkipped, 1);
  EXPECT_TRUE(lm_Has(ctx, kLmIdentified)) << "nothing else changes";
  ctx->sendingMark = 0;
  const uint64_t t0 = pl::ClockNowMs();
  EXPECT_TRUE(lm_PollDeviceId(ctx));
  EXPECT_EQ(pl::ClockNowMs() - t0, 200u) << "200 ms before the request in receive-budget mode";
  EXPECT_EQ(ctx->deviceIdSkipped, 0);
}

TEST_F(LmPoll, APrinterGoneDuringAJobEndsIt) {
  DWORD job = SubmitJob(u"gone", true);
  ASSERT_TRUE(Start(h, job));
  const std::string data = DriverJob("GONE", "x");
  ASSERT_EQ(WriteAll(h, data), data.size());
  fake.FailDeviceIds(3);
  EXPECT_FALSE(lm_PollDeviceId(ctx));
  EXPECT_TRUE(JobStatus(job) & JOB_STATUS_DELETING) << "the job is cancelled in the spooler";
  EXPECT_TRUE(lm_Has(ctx, kLmSpoolerDeleting | kLmJobItemsCleared));
  EXPECT_EQ(Status().word[1], 0x100u);
  EXPECT_TRUE(lm->pfnEndDocPort(h));
}

TEST_F(LmPoll, ModelCheckOfADriverOfAnotherModel) {
  ctx->driverModelMask = uint64_t(1) << 3; /* the queue's driver is another model's */
  std::string id = fake.deviceId;
  EXPECT_FALSE(lm_CheckModel(ctx, id.data()));
  EXPECT_EQ(ctx->modelMatched, 0);
  EXPECT_EQ(ctx->featureMask, 0u);
  ctx->driverModelMask = 0; /* looked up again: the supported driver */
  id = fake.deviceId;
  EXPECT_TRUE(lm_CheckModel(ctx, id.data()));
  EXPECT_EQ(ctx->featureMask, uint64_t(1) << 40);
  std::string last = "MDL:Other;MDL:Lumava VL620 k;";
  EXPECT_TRUE(lm_CheckModel(ctx, last.data())) << "the last model key wins";
}

TEST_F(LmPoll, ClientNodes) {
  LmPrinterNode *n = lm_CreateClientNode(kPrinter, ctx, true);
  ASSERT_NE(n, nullptr);
  EXPECT_FALSE(lm_NodeBound(n)) << "no request manager here";
  EXPECT_NE(n->printer, nullptr) << "the printer is open";
  EXPECT_EQ(WaitForSingleObject(n->printerReady, 0), WAIT_OBJECT_0);
  EXPECT_EQ(n->modelMask, uint64_t(1) << 40);
  EXPECT_EQ(lm_FindClientNode(kPrinter, ctx), n);
  EXPECT_EQ(lm_FindClientNode(u"lumava", ctx), nullptr) << "exact names";
  EXPECT_EQ(lm_CreateClientNode(u"No Such Printer", ctx, true), nullptr) << "a driver not in the model table";
  lm_SetFlags(ctx, kLmTerminate);
  EXPECT_EQ(lm_CreateClientNode(kPrinter, ctx, true), nullptr) << "terminate mark";
  lm_ClearFlags(ctx, kLmTerminate);
  ctx->currentNode = n;
  EXPECT_TRUE(lm_RemoveClientNode(n, ctx));
  EXPECT_EQ(ctx->currentNode, nullptr);
  EXPECT_EQ(ctx->nodes, nullptr);
  LmPrinterNode stray{};
  EXPECT_FALSE(lm_RemoveClientNode(&stray, ctx));
  HANDLE conn = Open(u"\\\\server\\queue");
  EXPECT_EQ(lm_CreateClientNode(kPrinter, Ctx(conn), true), nullptr) << "a connection port";
  lm->pfnClosePort(conn);
}

}  // namespace
