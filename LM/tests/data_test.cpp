// GetPrinterDataFromPort with control codes: the cancel and reset codes,
// the device-ID shortcut while data moves in receive-budget mode, the
// codes passed through, code 7's bounded resend.
#include <cstring>

#include "lm_fake.h"

using namespace lmtest;

namespace {

class LmData : public LmPort {
 protected:
  BOOL Data(DWORD code, BYTE in, std::string *out, DWORD *needed) {
    char buf[2048] = {};
    BOOL ok = lm->pfnGetPrinterDataFromPort(h, code, nullptr, reinterpret_cast<LPWSTR>(&in), 1,
                                            reinterpret_cast<LPWSTR>(buf), sizeof buf, needed);
    if (out) out->assign(buf, *needed < sizeof buf ? *needed : 0);
    return ok;
  }
};

TEST_F(LmData, ANullHandleIsRefused) {
  DWORD needed = 0;
  for (DWORD code : {0u, 0x16000Cu}) {
    SetLastError(0);
    EXPECT_FALSE(lm->pfnGetPrinterDataFromPort(nullptr, code, nullptr, nullptr, 0, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(LmData, DeviceIdAndOtherCodesGoToThePortMonitor) {
  std::string id;
  DWORD needed = 0;
  EXPECT_TRUE(Data(0x16000C, 0, &id, &needed));
  EXPECT_EQ(id, fake.deviceId);
  EXPECT_TRUE(lm_Has(ctx, kLmPortOpen)) << "opened for status, and it stays open";
  EXPECT_TRUE(Data(0x160004, 0, nullptr, &needed));
  EXPECT_EQ(fake.Count("data 1441796"), 1);
  /* Receive-budget mode while data moves: answered here, one byte. */
  ctx->portMode = 3;
  ctx->sendingMark = 1;
  const int ids = fake.Count("id");
  needed = 0;
  EXPECT_TRUE(Data(0x16000C, 0, nullptr, &needed));
  EXPECT_EQ(needed, 1u);
  EXPECT_EQ(ctx->deviceIdSkipped, 1);
  EXPECT_EQ(fake.Count("id"), ids) << "the printer was not asked";
}

TEST_F(LmData, ResetDuringAPostScriptJobSendsItsTrailerAndCancels) {
  DWORD job = SubmitJob(u"ps", true);
  ASSERT_TRUE(Start(h, job));
  const std::string data = DriverJob("PSJOB", "%!PS\nshowpage\n", "POSTSCRIPT");
  ASSERT_EQ(WriteAll(h, data), data.size());
  ASSERT_EQ(ctx->postScriptJob, 1);
  DWORD needed = 0;
  const int before = fake.Count("data");
  EXPECT_FALSE(Data(0x160008, 1, nullptr, &needed)) << "answered by the monitor";
  EXPECT_EQ(fake.Count("data"), before) << "the port monitor is not called";
  EXPECT_EQ(fake.Sessions().back(), Header("PSJOB") + data.substr(9) + "\x04" + kUel + Trailer("PSJOB"));
  EXPECT_EQ(ctx->resetSeen, 1) << "input byte 1: the next poll makes 3 tries";
  EXPECT_TRUE(lm_Has(ctx, kLmCancelCode | kLmSpoolerDeleting));
  EXPECT_TRUE(JobStatus(job) & JOB_STATUS_DELETING) << "the job is deleted in the spooler";
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(fake.Sessions().back().find("@PJL EOJ", fake.Sessions().back().find("@PJL EOJ") + 1), std::string::npos)
      << "no second trailer";
}

TEST_F(LmData, CancelOfAJobThatIsNotPostScriptSendsNothing) {
  DWORD job = SubmitJob(u"k", true);
  ASSERT_TRUE(Start(h, job));
  const std::string data = DriverJob("KJOB", "pages");
  ASSERT_EQ(WriteAll(h, data), data.size());
  DWORD needed = 0;
  EXPECT_FALSE(Data(7, 0, nullptr, &needed));
  EXPECT_EQ(fake.Sessions().back(), Header("KJOB") + data.substr(9));
  EXPECT_EQ(ctx->resetSeen, 0);
}

TEST_F(LmData, CancelsResendLoopIsBounded) {
  ASSERT_TRUE(Start(h, SubmitJob()));
  ASSERT_EQ(Write(h, DriverJob("R", "x")).written, 9u);
  /* The printer stopped taking the job: every write times out. */
  fake.SetDefaultTake(0);
  fake.QueueWrites({{0, ERROR_TIMEOUT}});
  Write(h, "stuck bytes");
  ASSERT_EQ(ctx->lastWriteError, DWORD(ERROR_TIMEOUT));
  std::vector<FakeWrite> failing(10000, FakeWrite{0, ERROR_TIMEOUT});
  fake.QueueWrites(failing);
  DWORD needed = 0;
  const uint64_t t0 = pl::ClockNowMs();
  EXPECT_FALSE(Data(7, 0, nullptr, &needed));
  const uint64_t took = pl::ClockNowMs() - t0;
  EXPECT_GE(took, 600000u) << "the resends go on past the minute that clears the cancel mark";
  EXPECT_LT(took, 600000u + 4000u + 50000u + 1000u) << "ends at its ten-minute bound";
}

}  // namespace
