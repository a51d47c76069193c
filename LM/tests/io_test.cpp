// Port input and output: the send with what the printer did not take,
// fruitless tries, receive-budget writes, the tail copy, the
// ERROR_GEN_FAILURE read, the bounded read loops, ReadPort.
#include <cstring>

#include "lm_fake.h"
#include "pl/root.h"

using namespace lmtest;

namespace {

class LmIo : public LmPort {
 protected:
};

TEST_F(LmIo, WhatThePrinterDidNotTakeGoesFirstNextTime) {
  const std::string a(100, 'a'), b = "bbb";
  fake.QueueWrites({{10, 0}});
  DWORD sent = 0;
  EXPECT_TRUE(lm_Send(ctx, B(a), 100, &sent, true, false));
  EXPECT_EQ(sent, 10u);
  EXPECT_EQ(ctx->pendingCount, 90u);
  EXPECT_TRUE(lm_Send(ctx, B(b), 3, &sent, true, false));
  EXPECT_EQ(sent, 3u);
  EXPECT_EQ(ctx->pendingCount, 0u);
  EXPECT_EQ(fake.AllBytes(), a + b) << "the 90 first, then the new bytes";
  EXPECT_FALSE(lm_Has(ctx, kLmPortOpen)) << "the send's own open for status is closed again";
}

TEST_F(LmIo, AFailedWritesCountIsNotSentTwice) {
  const std::string a(100, 'a');
  fake.QueueWrites({{10, ERROR_TIMEOUT}});
  DWORD sent = 0;
  EXPECT_TRUE(lm_Send(ctx, B(a), 100, &sent, true, false));
  EXPECT_EQ(sent, 10u);
  EXPECT_EQ(ctx->pendingCount, 90u) << "the 10 the port monitor reported taken stay taken";
  EXPECT_TRUE(lm_Send(ctx, nullptr, 0, &sent, true, false));
  EXPECT_EQ(fake.AllBytes(), a);
}

TEST_F(LmIo, FiftyFruitlessTries) {
  struct Case {
    const char *what;
    bool keep;
    DWORD error;      /* scripted write error, 0: TRUE with nothing taken */
    DWORD expectErr;  /* the send's last error */
    DWORD pending;
  } cases[] = {
      {"nothing taken, kept", true, 0, ERROR_TIMEOUT, 100},
      {"nothing taken, not kept", false, 0, ERROR_TIMEOUT, 0},
      {"failing writes, kept", true, ERROR_TIMEOUT, ERROR_TIMEOUT, 100},
      {"failing writes, not kept", false, ERROR_PRINT_CANCELLED, ERROR_PRINT_CANCELLED, 0},
  };
  const std::string a(100, 'a');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lm_DropPending(ctx);
    std::vector<FakeWrite> none(50, FakeWrite{0, c.error});
    fake.QueueWrites(none);
    const int writes = fake.Count("write");
    const uint64_t t0 = pl::ClockNowMs();
    DWORD sent = 7;
    SetLastError(0);
    EXPECT_FALSE(lm_Send(ctx, B(a), 100, &sent, c.keep, false));
    EXPECT_EQ(GetLastError(), c.expectErr);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(fake.Count("write") - writes, 50);
    EXPECT_EQ(pl::ClockNowMs() - t0, 49000u) << "1000 ms between fruitless tries";
    EXPECT_EQ(ctx->pendingCount, c.pending);
  }
  /* Pending bytes that do not go: the new data is kept behind them. */
  fake.QueueWrites(std::vector<FakeWrite>(100, FakeWrite{0, 0}));
  EXPECT_FALSE(lm_Send(ctx, B(a), 100, nullptr, true, false));
  EXPECT_FALSE(lm_Send(ctx, B("zz"), 2, nullptr, true, false));
  EXPECT_EQ(ctx->pendingCount, 102u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->pendingData) + 100, 2), "zz");
}

TEST_F(LmIo, ASendThatNeedsAnIdentifiedPrinter) {
  lm_ClearFlags(ctx, kLmIdentified);
  EXPECT_FALSE(lm_Send(ctx, B("x"), 1, nullptr, true, true));
  EXPECT_EQ(fake.Count("write"), 0);
  lm_SetFlags(ctx, kLmIdentified);
  EXPECT_TRUE(lm_Send(ctx, B("x"), 1, nullptr, true, true));
  EXPECT_NE(ctx->oneByteWriteTick, 0xFFFFFFFFu) << "a send that moved one byte";
}

TEST_F(LmIo, ReceiveBudgetWritesOfferAtMost4096Bytes) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('A' + i % 26);
  ctx->portMode = 3;
  ctx->receiveBudget = 100000;
  DWORD written = 0;
  EXPECT_TRUE(lm_WriteBudgetKeepTail(ctx, B(data), 5000, &written));
  EXPECT_EQ(written, 4096u);
  EXPECT_EQ(fake.AllBytes(), data.substr(0, 4096));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->tail), 80), data.substr(4096 - 80, 80));
  EXPECT_EQ(ctx->receiveBudget, 100000u - 4096u);
}

TEST_F(LmIo, TailCopyAndTheWriteErrorsThatFailAJobWrite) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  struct Case {
    DWORD length;
    DWORD error;
    BOOL ok;
    std::string tail;
  } cases[] = {
      {30, 0, TRUE, data.substr(0, 30)},
      {100, 0, TRUE, data.substr(20, 80)},
      {5000, 0, TRUE, data.substr(4096 - 80, 80)},
      {100, ERROR_TIMEOUT, TRUE, data.substr(20, 80)},
      {100, WSAECONNRESET, FALSE, ""},
      {100, ERROR_PRINT_CANCELLED, FALSE, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, error " + std::to_string(c.error));
    std::memset(ctx->tail, 0, sizeof ctx->tail);
    ctx->tailHeld = 0;
    fake.QueueWrites({{c.error ? 5u : 0xFFFFFFFFu, c.error}});
    DWORD written = 0;
    SetLastError(0);
    EXPECT_EQ(lm_WriteKeepTail(ctx, B(data), c.length, &written), c.ok);
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ctx->tail), size_t(ctx->tailHeld)), c.tail);
    if (c.error == ERROR_TIMEOUT) {
      EXPECT_EQ(ctx->lastWriteError, DWORD(ERROR_TIMEOUT));
      EXPECT_EQ(written, 5u);
    }
  }
}

TEST_F(LmIo, BrokenLinkClosesTheOpenUnderneath) {
  ASSERT_TRUE(lm_OpenForStatus(ctx));
  ASSERT_TRUE(lm_Has(ctx, kLmPortOpen));
  fake.QueueWrites({{0, ERROR_GEN_FAILURE}});
  DWORD written = 0;
  EXPECT_FALSE(lm_WriteRaw(ctx, B("abc"), 3, &written));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  EXPECT_FALSE(lm_Has(ctx, kLmPortOpen)) << "the next write opens the port again";
  EXPECT_EQ(fake.Calls().back(), "end");
}

TEST_F(LmIo, GenFailureReadCountsRoundedAndReadsAsEmptyText) {
  struct Case {
    const char *major, *minor;
    BOOL ok;
    DWORD read;
  } cases[] = {{"5", "1", TRUE, 960}, {"5", "0", FALSE, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor);
    HANDLE m = OnWindows(c.major, c.minor);
    fake.FailReads(2, ERROR_GEN_FAILURE);
    BYTE buf[1023];
    std::memset(buf, 'x', sizeof buf); /* what a previous chunk left */
    DWORD read = 0;
    EXPECT_EQ(lm_ReadRaw(ctx, buf, sizeof buf, &read), c.ok);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), sizeof buf), std::string(sizeof buf, '\0'))
        << "bytes never delivered are not the previous chunk's";
    lm->pfnShutdown(m);
  }
}

TEST_F(LmIo, ReadLoopsAreBounded) {
  HANDLE m = OnWindows("5", "1");
  fake.FailAllReads(ERROR_GEN_FAILURE); /* every read counts as full */
  EXPECT_TRUE(lm_ReadAndParse(ctx, false));
  EXPECT_EQ(fake.Count("read"), 2 * 1024) << "1024 reads (each asked twice)";
  BYTE *buf = nullptr;
  DWORD cap = 0, len = 0;
  EXPECT_TRUE(lm_ReadAll(ctx, &buf, &cap, &len));
  EXPECT_EQ(len, 1u << 20) << "1 MiB at most";
  EXPECT_GE(cap, len);
  lm_Free(buf);
  const int before = fake.Count("read");
  lm_DrainInput(ctx, false);
  EXPECT_LE(fake.Count("read") - before, 2 * 2 * 1024) << "the drain is bounded too";
  fake.FailAllReads(0);
  lm->pfnShutdown(m);
}

TEST_F(LmIo, ReadAllCollectsWhatThePrinterSent) {
  std::string replies(10000, '\0');
  for (size_t i = 0; i < replies.size(); ++i) replies[i] = char('0' + i % 10);
  fake.AddReplies(replies);
  BYTE *buf = nullptr;
  DWORD cap = 0, len = 0;
  EXPECT_TRUE(lm_ReadAll(ctx, &buf, &cap, &len));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), replies);
  EXPECT_EQ(cap % 4096, 0u);
  lm_Free(buf);
}

TEST_F(LmIo, ReadPort) {
  BYTE buf[64];
  DWORD read = 0;
  SetLastError(0);
  EXPECT_FALSE(lm->pfnReadPort(nullptr, buf, sizeof buf, &read));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  /* Not open: opened for status for the read, closed after it. */
  fake.AddReplies("hello");
  EXPECT_TRUE(lm->pfnReadPort(h, buf, sizeof buf, &read));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), read), "hello");
  EXPECT_FALSE(lm_Has(ctx, kLmPortOpen));
  auto calls = fake.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"start 4294967295 3 KJLMON Doc Lumava", "timeouts 10 10000", "read 64", "end"}));
  /* Open underneath (a job): read through it, neither reopened nor closed. */
  ASSERT_TRUE(lm_OpenForSavedJob(ctx));
  const int starts = fake.Count("start"), ends = fake.Count("end");
  fake.AddReplies("again");
  EXPECT_TRUE(lm->pfnReadPort(h, buf, sizeof buf, &read));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), read), "again");
  EXPECT_EQ(fake.Count("start"), starts);
  EXPECT_EQ(fake.Count("end"), ends);
  EXPECT_TRUE(lm_Has(ctx, kLmPortOpen));
  lm_CloseUnder(ctx);
  /* An open that fails: ERROR_BUSY. */
  fake.FailOpens(1);
  SetLastError(0);
  EXPECT_FALSE(lm->pfnReadPort(h, buf, sizeof buf, &read));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
}

TEST_F(LmIo, DrainDiscardsWhatThePrinterSent) {
  struct Case {
    bool wait;
    size_t bytes;
    uint64_t took;
  } cases[] = {{false, 3000, 0}, {false, 5000, 4000}, {true, 1500, 3 * 1100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.wait ? " bytes, waiting" : " bytes"));
    fake.AddReplies(std::string(c.bytes, 'r'));
    const uint64_t t0 = pl::ClockNowMs();
    lm_DrainInput(ctx, c.wait);
    EXPECT_EQ(pl::ClockNowMs() - t0, c.took);
    EXPECT_TRUE(fake.replies.empty());
    EXPECT_FALSE(lm_Has(ctx, kLmPortOpen));
  }
}

TEST_F(LmIo, ACancelledWriteOfAJobEndsItsTracking) {
  struct Case {
    const char *major, *minor;
    bool ends;
  } cases[] = {{"5", "0", false}, {"5", "1", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor);
    HANDLE m = OnWindows(c.major, c.minor);
    lm_FreeStore(ctx->items);
    ctx->items = lm_CreateStore();
    lm_SetFlags(ctx, kLmJobActive);
    fake.QueueWrites({{0, ERROR_CANCELLED}});
    DWORD written = 0;
    const uint64_t t0 = pl::ClockNowMs();
    EXPECT_FALSE(lm_WriteRaw(ctx, B("x"), 1, &written));
    EXPECT_EQ(ctx->lastWriteError, DWORD(ERROR_CANCELLED));
    EXPECT_EQ(pl::ClockNowMs() - t0, c.ends ? 200u : 0u)
        << "the tracking's end empties PrinterQueue, 200 ms before its push";
    lm_ClearFlags(ctx, kLmJobActive);
    lm->pfnShutdown(m);
  }
}

}  // namespace
