// The printer's job progress over a bound client (the recording request
// manager): job ids from the job replies, pages counted from PAGE, a
// START that finishes the jobs ahead of it, the snapshot queue, a host
// cancel ending the tracking, and a whole job whose printer-side end pops
// it off the queue with the spooler told, while the end of its sending
// does not.
#include <cstring>

#include "lm_fake.h"
#include "pl/le.h"
#include "pl/spoolhook.h"

using namespace lmtest;

namespace {

class LmProgress : public LmBound {
 protected:
  void TearDown() override {
    lm_ClearFlags(ctx, kLmStatusThreadStarted);
    LmBound::TearDown();
  }
  /* A queued job record (as the job flow appends them). */
  LmJobRecord *Queue(DWORD jobId, const std::string &name) {
    auto *r = static_cast<LmJobRecord *>(lm_Alloc(sizeof(LmJobRecord)));
    r->jobId = jobId;
    std::strncpy(r->firstName, name.c_str(), kLmNameChars - 1);
    std::strncpy(r->secondName, name.c_str(), kLmNameChars - 1);
    r->node = node;
    if (ctx->jobTail) ctx->jobTail->next = r; else ctx->jobHead = r;
    ctx->jobTail = r;
    return r;
  }
  size_t Queued() {
    size_t n = 0;
    for (LmJobRecord *r = ctx->jobHead; r; r = r->next) ++n;
    return n;
  }
  void Feed(const std::string &text) {
    fake.AddReplies(text);
    ASSERT_TRUE(lm_ReadAndParse(ctx, true));
  }
  /* The PrintingJobInfo2 values the client received: {job id, pages}. */
  std::vector<std::pair<DWORD, DWORD>> Received() {
    std::vector<std::pair<DWORD, DWORD>> out;
    for (const FakeSrmCall &c : srm->Of("update", "Lumava")) {
      if (c.item == "PrintingJobInfo2" && c.bytes.size() == 320) {
        out.push_back({pl_get32(c.bytes.data() + 288), pl_get32(c.bytes.data() + 292)});
      }
    }
    return out;
  }
  LmItemDef *Row() { return lm_FindItemNoAlloc("PrintingJobInfo2", ctx->items, ctx); }
};

using Values = std::vector<std::pair<DWORD, DWORD>>;
const std::string kNameA = "03AAAAAAAAAAAAAAAAAAAAAA"; /* 24 characters, as generated names are */
const std::string kNameB = "03BBBBBBBBBBBBBBBBBBBBBB";

std::string StartReply(const std::string &name) { return "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f"; }
std::string EndReply(const std::string &name) { return "@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGES=2\r\n\f"; }
std::string Page(int n) { return "@PJL USTATUS PAGE\r\n" + std::to_string(n) + "\r\n\f"; }

TEST_F(LmProgress, AnMsJobNameGivesTheJobIdWithoutTheQueue) {
  Feed(StartReply("MSJOB 12"));
  LmItemDef *row = Row();
  ASSERT_NE(row->value, nullptr);
  EXPECT_EQ(pl_get32(row->value + 288), 12u);
  EXPECT_EQ(row->flags & (kLmItemStart | kLmItemEnd), kLmItemStart);
  EXPECT_EQ(row->changed, 1u) << "no queued job 12: the value stays marked";
  ASSERT_NE(ctx->snapshots, nullptr);
  EXPECT_EQ(ctx->snapshots->jobId, 12u);
  EXPECT_NE(ctx->snapshots->value, row->value) << "the first snapshot holds its own copy";
  /* A name that matches no queued job changes nothing. */
  Feed(EndReply(kNameA));
  EXPECT_EQ(pl_get32(row->value + 288), 12u);
  /* Pages: PAGE 3 after PAGE 1 adds 2, PAGE 3 again nothing. */
  struct Case {
    int page;
    DWORD pages;
  } cases[] = {{1, 1}, {3, 3}, {3, 3}, {0, 3}, {4, 4}};
  for (const Case &c : cases) {
    Feed(Page(c.page));
    EXPECT_EQ(pl_get32(row->value + 292), c.pages) << "PAGE " << c.page;
  }
}

TEST_F(LmProgress, TheStartOfTheSecondJobFinishesTheFirst) {
  const DWORD a = SubmitJob(u"a"), b = SubmitJob(u"b");
  Queue(a, kNameA);
  Queue(b, kNameB);
  pl::SpoolerFailNext("SetJobW", 1, ERROR_NOT_READY);
  Feed(StartReply(kNameB));
  EXPECT_EQ(Received(), (Values{{a, 0}, {b, 0}})) << "the first job's client gets its id and no pages first";
  DWORD e = 0;
  EXPECT_FALSE(pl::SpoolerHookFails("SetJobW", &e)) << "the spooler was told the first job is finished";
  ASSERT_EQ(Queued(), 1u);
  EXPECT_EQ(ctx->jobHead->jobId, b);
  EXPECT_EQ(ctx->jobHead->flags & kLmRecStartPushed, kLmRecStartPushed);
  EXPECT_STREQ(ctx->jobHead->firstName, "") << "the START's NAME used the first name up";
}

TEST_F(LmProgress, SnapshotsQueueBehindAJobThatIsPrinting) {
  const DWORD a = SubmitJob(u"a"), b = SubmitJob(u"b");
  Queue(a, kNameA);
  Queue(b, kNameB);
  Feed(StartReply(kNameA));
  Feed(StartReply(kNameB)); /* while A prints: queued behind it */
  EXPECT_EQ(Received(), (Values{{a, 0}})) << "B waits";
  ASSERT_NE(ctx->snapshots, nullptr);
  ASSERT_NE(ctx->snapshots->next, nullptr);
  EXPECT_EQ(ctx->snapshots->next->jobId, b);
  Feed(EndReply(kNameA));
  EXPECT_EQ(Received(), (Values{{a, 0}, {0, 0}, {b, 0}}))
      << "A's end (its id cleared), then the snapshot of B to the same client";
  ASSERT_EQ(Queued(), 1u) << "A left the queue";
  EXPECT_EQ(ctx->jobHead->jobId, b);
  EXPECT_EQ(pl_get32(Row()->value + 288), b) << "B's snapshot is the row's value now";
}

TEST_F(LmProgress, AHostCancelEndsTheTracking) {
  Queue(SubmitJob(u"a"), kNameA);
  Queue(SubmitJob(u"b"), kNameB);
  Feed("@PJL USTATUS JOB\r\nCANCELED\r\nRESULT=HOST_CANCELED\r\n\f");
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(ctx->endOfJobSeen, 1);
  /* In PostScript mode a CANCELED without value passes over the next
   * NAME. */
  const DWORD c = SubmitJob(u"c");
  Queue(c, kNameA);
  ctx->jobLanguage = kLmLangPostScript;
  Feed("@PJL USTATUS JOB\r\nSTART\r\nCANCELED\r\nNAME=\"" + kNameA + "\"\r\n\f");
  EXPECT_EQ(Received(), Values{});
  EXPECT_EQ(ctx->skipNextName, 0);
  Feed(StartReply(kNameA));
  EXPECT_EQ(Received(), (Values{{c, 0}}));
}

TEST_F(LmProgress, APrintedJobLeavesTheQueueAtThePrintersEndNotAtItsSending) {
  /* A status thread runs: EndDocPort leaves the job to the printer. */
  lm_SetFlags(ctx, kLmStatusThreadStarted);
  const DWORD job = SubmitJob(u"printed");
  ASSERT_TRUE(Start(h, job));
  const std::string data = DriverJob(nullptr, "one\ftwo\f");
  ASSERT_EQ(WriteAll(h, data), data.size());
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  const std::string name = ctx->jobName;
  ASSERT_EQ(Queued(), 1u) << "the end of SendingJobInfo finishes no job";
  auto sending = srm->Of("update", "Lumava");
  std::erase_if(sending, [](const FakeSrmCall &c) { return c.item != "SendingJobInfo"; });
  ASSERT_GE(sending.size(), 2u);
  EXPECT_EQ(sending.back().bytes, std::string(292, '\0')) << "its end: names and id cleared";
  /* The printer's replies to what it received. */
  simp::Printer printer;
  const std::string session = Session();
  printer.Write(session.data(), session.size());
  std::string replies;
  printer.Read(&replies, 1 << 20);
  ASSERT_NE(replies.find("START\r\nNAME=\"" + name + "\""), std::string::npos);
  pl::SpoolerFailNext("SetJobW", 1, ERROR_NOT_READY);
  Feed(replies);
  EXPECT_EQ(Received(), (Values{{job, 0}, {job, 1}, {job, 2}, {0, 0}}))
      << "start, two pages, and the end with its id and pages cleared";
  EXPECT_EQ(Queued(), 0u) << "the printer's end popped the job";
  DWORD e = 0;
  EXPECT_FALSE(pl::SpoolerHookFails("SetJobW", &e)) << "the spooler was told";
  EXPECT_EQ(Row()->value, nullptr) << "no snapshot follows: the row is cleared";
}

}  // namespace
