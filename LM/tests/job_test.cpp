// The job path over the scriptable port monitor: a monitored job framed
// byte for byte with its UEL reported, generated names, a printer that
// stops answering, deletion while sending and at EndDocPort, a second
// StartDocPort, MyPortMode, "PrintingPriority", the job items, and jobs
// that pass through unframed.
#include <cstring>

#include "lm_fake.h"
#include "pl/root.h"

using namespace lmtest;

namespace {

/* A job of the paused printer, framed through a USB port of the fake. */
class LmJob : public LmPort {
 protected:
};

TEST_F(LmJob, MonitoredJobIsFramedAndItsUelReported) {
  DWORD job = SubmitJob(u"report.doc");
  ASSERT_TRUE(Start(h, job));
  LmPortContext *ctx = Ctx(h);
  EXPECT_TRUE(lm_Has(ctx, kLmHeaderPending | kLmIdentified));
  /* SendingJobInfo holds the spooler's job, flagged present. */
  std::string sji = Item(h, "SendingJobInfo");
  ASSERT_EQ(sji.size(), 292u);
  EXPECT_STREQ(sji.data(), "report.doc");
  EXPECT_NE(sji[256], 0) << "the user name";
  EXPECT_EQ(sji[287], 0);
  EXPECT_EQ(pl_get32(sji.data() + 288), job);
  EXPECT_EQ(lm_FindItemNoAlloc("SendingJobInfo", ctx->items, ctx)->flags & (kLmItemKeep | kLmItemEnd), kLmItemKeep);

  const std::string data = DriverJob("JOB42", std::string(5000, 'p') + "\f");
  Wrote first = Write(h, data);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.written, 9u) << "the header's UEL stands in for the job's";
  EXPECT_EQ(Session(), Header("JOB42"));
  EXPECT_EQ(WriteAll(h, data.substr(9)), data.size() - 9);
  EXPECT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(Session(), Header("JOB42") + data.substr(9) + Trailer("JOB42"));
  ASSERT_NE(ctx->jobTail, nullptr);
  EXPECT_STREQ(ctx->jobTail->firstName, "JOB42");
  EXPECT_STREQ(ctx->jobTail->secondName, "JOB42");
  EXPECT_EQ(ctx->jobTail->flags & kLmRecReported, kLmRecReported) << "the spooler was told the job is done";
  /* Job end: names emptied, flagged cleared, the id kept. */
  sji = Item(h, "SendingJobInfo");
  EXPECT_EQ(sji.substr(0, 288), std::string(288, '\0'));
  EXPECT_EQ(pl_get32(sji.data() + 288), job);
  EXPECT_EQ(lm_FindItemNoAlloc("SendingJobInfo", ctx->items, ctx)->flags & (kLmItemKeep | kLmItemEnd), kLmItemEnd);
  EXPECT_FALSE(lm_Has(ctx, kLmJobActive));
  EXPECT_EQ(ctx->portBusy, 0);
  /* The port monitor saw one job open with the USB time-outs after it. */
  auto calls = fake.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], "start " + std::to_string(job) + " 1 Lumava");
  EXPECT_EQ(calls[2], "timeouts 10 10000");
}

TEST_F(LmJob, GeneratedNameIsOneNameInHeaderAndTrailer) {
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job));
  const std::string name = Ctx(h)->jobName;
  ASSERT_EQ(name.size(), 24u);
  EXPECT_EQ(name.substr(0, 2), "03");
  const std::string data = DriverJob(nullptr, "pages\f");
  EXPECT_EQ(Write(h, data).written, 9u);
  EXPECT_EQ(WriteAll(h, data.substr(9)), data.size() - 9);
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(Session(), Header(name) + data.substr(9) + Trailer(name));
}

TEST_F(LmJob, UelWithoutEnterLineGetsANewNameForItsTrailer) {
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job));
  const std::string first = Ctx(h)->jobName;
  const std::string data = kUel + "@PJL COMMENT no language line\n" + "data";
  EXPECT_EQ(Write(h, data).written, 9u);
  EXPECT_EQ(WriteAll(h, data.substr(9)), data.size() - 9);
  pl::ClockAdvance(5000); /* the trailer's name is generated later */
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  const std::string second = Ctx(h)->jobTail->secondName;
  ASSERT_EQ(second.size(), 24u);
  EXPECT_NE(second, first);
  EXPECT_STREQ(Ctx(h)->jobTail->firstName, first.c_str());
  EXPECT_EQ(Session(), Header(first) + data.substr(9) + Trailer(second));
}

TEST_F(LmJob, PrinterThatStopsAnsweringHoldsTheJobBack) {
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job));
  const std::string data = DriverJob("HOLD", "x");
  fake.FailDeviceIds(1000);
  /* The header stage's poll finds no printer: 3 tries, nothing written. */
  Wrote w = Write(h, data);
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.written, 0u);
  EXPECT_EQ(w.error, 0u);
  EXPECT_TRUE(lm_Has(Ctx(h), kLmNotResponding));
  auto call = [&](bool answerFromNow) {
    if (answerFromNow) {
      fake.FailDeviceIds(0);
    }
    size_t before = fake.Calls().size();
    uint64_t start = pl::ClockNowMs();
    Wrote r = Write(h, data);
    uint64_t end = pl::ClockNowMs();
    auto calls = fake.Calls();
    auto times = fake.CallTimes();
    std::vector<uint64_t> ids;
    for (size_t i = before; i < calls.size(); ++i) {
      if (calls[i] == "id") ids.push_back(times[i]);
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(r.error, 0u);
    EXPECT_FALSE(ids.empty());
    if (!ids.empty()) {
      EXPECT_EQ(ids.front() - start, 4000u) << "4000 ms, then the poll";
      EXPECT_EQ(end - ids.back(), 10000u) << "10000 ms after it";
    }
    return ids.size();
  };
  EXPECT_EQ(call(false), 3u) << "a job is active: three tries";
  EXPECT_EQ(call(true), 1u) << "found again, and still nothing written";
  EXPECT_FALSE(lm_Has(Ctx(h), kLmNotResponding));
  EXPECT_EQ(fake.Count("write"), 0);
  Wrote next = Write(h, data);
  EXPECT_EQ(next.written, 9u) << "the next call writes";
  EXPECT_EQ(Session(), Header("HOLD"));
}

TEST_F(LmJob, JobDeletedAfterAPartialWriteIsCountedWithoutSending) {
  DWORD job = SubmitJob(u"deleted", true);
  ASSERT_TRUE(Start(h, job));
  const std::string data = DriverJob("DEL", std::string(1000, 'd'));
  ASSERT_EQ(Write(h, data).written, 9u);
  fake.QueueWrites({{300, 0}});
  Wrote part = Write(h, data.substr(9));
  EXPECT_TRUE(part.ok);
  EXPECT_EQ(part.written, 300u);
  ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE));
  ASSERT_TRUE(JobStatus(job) & JOB_STATUS_DELETING);
  const int writes = fake.Count("write");
  Wrote rest = Write(h, data.substr(9 + 300, 200));
  EXPECT_TRUE(rest.ok);
  EXPECT_EQ(rest.written, 200u) << "counted written";
  EXPECT_EQ(fake.Count("write"), writes) << "without reaching the printer";
  EXPECT_TRUE(lm_Has(Ctx(h), kLmSpoolerDeleting));
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(Session(), Header("DEL") + data.substr(9, 300)) << "no trailer for a deleted job";
}

TEST_F(LmJob, DeletionSeenAtEndDocPort) {
  struct Case {
    const char *language;
    bool postScript;
  } cases[] = {{"POSTSCRIPT", true}, {"KRDL", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.language);
    HANDLE port = Open(u"USB002");
    DWORD job = SubmitJob(u"doc", true);
    ASSERT_TRUE(Start(port, job));
    const std::string data = DriverJob("ENDDEL", "data", c.language);
    ASSERT_EQ(WriteAll(port, data), data.size());
    ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE));
    ASSERT_TRUE(lm->pfnEndDocPort(port));
    const std::string expect = Header("ENDDEL") + data.substr(9) +
                               (c.postScript ? "\x04" + kUel + "@PJL EOJ NAME=\"ENDDEL\"\r\n" + kUel : "");
    EXPECT_EQ(fake.Sessions().back(), expect) << "the reset's PostScript trailer, never the normal one";
    EXPECT_EQ(Ctx(port)->postScriptTrailer, c.postScript ? 1 : 0);
    EXPECT_TRUE(lm_Has(Ctx(port), kLmSpoolerDeleting)) << "the tracking ended with cancellation";
    EXPECT_EQ(Ctx(port)->jobHead, nullptr);
    ASSERT_TRUE(lm->pfnClosePort(port));
  }
}

TEST_F(LmJob, SecondStartDocPortIsBusyAndLeavesTheFirstJob) {
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job));
  SetLastError(0);
  EXPECT_FALSE(Start(h, SubmitJob()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
  EXPECT_EQ(Ctx(h)->jobId, job);
  EXPECT_EQ(Ctx(h)->portBusy, 1);
  const std::string data = DriverJob("FIRST", "d");
  EXPECT_EQ(WriteAll(h, data), data.size());
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(Session(), Header("FIRST") + data.substr(9) + Trailer("FIRST"));
}

TEST_F(LmJob, RenameOnlyStartAndTheEndThatOnlyClearsIt) {
  DOC_INFO_2W di{nullptr, nullptr, nullptr, 0, 0};
  std::u16string other = u"Renamed";
  ASSERT_TRUE(lm->pfnStartDocPort(h, other.data(), 0, 2, reinterpret_cast<LPBYTE>(&di)));
  EXPECT_EQ(std::u16string(Ctx(h)->printerName), u"Renamed");
  EXPECT_TRUE(lm_Has(Ctx(h), kLmRenameOnly));
  const size_t calls = fake.Calls().size();
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_FALSE(lm_Has(Ctx(h), kLmRenameOnly));
  EXPECT_EQ(fake.Calls().size(), calls) << "nothing else happened";
}

TEST_F(LmJob, MyPortModeIsReadAtEveryStart) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  struct Case {
    const char *what;
    bool set;
    DWORD value;
    LONG mode;
  } cases[] = {{"missing", false, 0, 1}, {"set", true, 5, 5}, {"0 keeps the mode", true, 0, 5}, {"missing again", false, 0, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.set) {
      RegSetValueExW(k, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&c.value), 4);
    } else {
      RegDeleteValueW(k, u"MyPortMode");
    }
    ASSERT_TRUE(Start(h, SubmitJob()));
    EXPECT_EQ(Ctx(h)->portMode & ~LONG(0x2), c.mode & ~LONG(0x2));
    ASSERT_TRUE(lm->pfnEndDocPort(h));
  }
  RegCloseKey(k);
}

TEST_F(LmJob, PrintingPriorityIsRestoredAtJobEnd) {
  DWORD prio = DWORD(THREAD_PRIORITY_LOWEST);
  ASSERT_EQ(RegSetValueExW(key, u"PrintingPriority", 0, REG_DWORD, reinterpret_cast<BYTE *>(&prio), 4), ERROR_SUCCESS);
  const int before = GetThreadPriority(GetCurrentThread());
  ASSERT_TRUE(Start(h, SubmitJob()));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  WriteAll(h, DriverJob("P", "x"));
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), before);
}

TEST_F(LmJob, AJobWithoutDataEmptiesThePrinterQueue) {
  FakeSrmState *srm = UseFakeSrm();
  ASSERT_NE(srm, nullptr);
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job));
  ASSERT_NE(Ctx(h)->jobHead, nullptr);
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  auto queue = srm->Of("update", "Lumava");
  std::erase_if(queue, [](const FakeSrmCall &c) { return c.item != "PrinterQueue"; });
  ASSERT_EQ(queue.size(), 1u) << "the queue's client is told";
  EXPECT_EQ(queue[0].bytes, std::string(4, '\0'));
  EXPECT_EQ(Ctx(h)->jobHead, nullptr) << "the record of a job without data is dropped";
  EXPECT_EQ(Session(), "") << "no header, no trailer";
}

TEST_F(LmJob, JobsThatPassThroughUnframed) {
  struct Case {
    const char *what;
    const char16_t *port;
    std::string deviceId;
    int openFailures;
  } cases[] = {
      {"another model", u"USB002", "MFG:Orvanex;MDL:QV-4200 Office/Duo;CMD:PJL;", 0},
      {"no device ID", u"USB003", "", 0},
      {"not a device ID", u"USB004", "MFG:Orvanex;MDL:Lumava VL620 k", 0},
      {"a port that is not USB", u"LPT1:", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake.SetDeviceId(c.deviceId);
    HANDLE port = Open(c.port);
    ASSERT_TRUE(Start(port, SubmitJob()));
    const std::string data = DriverJob("PASS", "same bytes\f");
    EXPECT_EQ(WriteAll(port, data), data.size());
    ASSERT_TRUE(lm->pfnEndDocPort(port));
    EXPECT_EQ(fake.Sessions().back(), data) << "unchanged, its own UEL included";
    EXPECT_FALSE(lm_Has(Ctx(port), kLmPortOpen));
    ASSERT_TRUE(lm->pfnClosePort(port));
  }
  EXPECT_EQ(fake.LastTimeouts().ReadTotalTimeoutConstant, 100u) << "status time-outs after a job open of LPT1:";
}

TEST_F(LmJob, AnotherModelAtTheHeaderKeepsTheJobsOwnUel) {
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job));
  ASSERT_TRUE(lm_Has(Ctx(h), kLmHeaderPending));
  fake.SetDeviceId("MFG:Orvanex;MDL:QV-4200 Office/Duo;CMD:PJL;");
  const std::string data = DriverJob("OTHER", "bytes\f");
  EXPECT_EQ(WriteAll(h, data), data.size());
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(Session(), data) << "no header, and the job's own UEL still sent";
}

TEST_F(LmJob, FailedUsbOpenAtStartIsMadeUpByTheWrites) {
  fake.FailOpens(1);
  DWORD job = SubmitJob();
  ASSERT_TRUE(Start(h, job)) << "the job goes on";
  auto calls = fake.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1].rfind("start " + std::to_string(job) + " 1", 0), 0u);
  EXPECT_EQ(calls[2], "timeouts 10 10000") << "USB time-outs after the failed open too";
  const std::string data = DriverJob("REOPEN", "d");
  EXPECT_EQ(WriteAll(h, data), data.size());
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(fake.Sessions().back(), Header("REOPEN") + data.substr(9) + Trailer("REOPEN"));
}

TEST_F(LmJob, SpoolerJobChecks) {
  DWORD a = SubmitJob(u"a"), b = SubmitJob(u"b"), c = SubmitJob(u"c", true);
  ASSERT_TRUE(Start(h, a));
  EXPECT_EQ(lm_CountWaitingJobs(Ctx(h)), 3u) << "a, b and c (still spooling) wait";
  EXPECT_TRUE(lm_JobExists(Ctx(h)));
  ASSERT_TRUE(SetJobW(printer, a, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(lm_JobExists(Ctx(h))) << "a is gone";
  EXPECT_EQ(lm_CountWaitingJobs(Ctx(h)), 2u);
  ASSERT_TRUE(SetJobW(printer, b, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(SetJobW(printer, c, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(lm_CountWaitingJobs(Ctx(h)), 0u) << "a paused job and one being deleted do not wait";
  ASSERT_TRUE(lm->pfnEndDocPort(h));
}

TEST_F(LmJob, SendingJobInfoIsCutAtAWholeCharacter) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  std::u16string doc(200, u'\u65E5'); /* two bytes each in code page 932 */
  doc = u"xx" + doc;
  DWORD job = SubmitJob(doc.c_str());
  ASSERT_TRUE(Start(h, job));
  const std::string sji = Item(h, "SendingJobInfo");
  ASSERT_EQ(sji.size(), 292u);
  const std::string name(sji.data());
  EXPECT_EQ(name.size(), 254u) << "xx and 126 double-byte characters; the 127th would not fit whole";
  EXPECT_EQ(name.substr(0, 2), "xx");
  EXPECT_EQ(std::string(sji.data() + 254, 2), std::string(2, '\0'));
  ASSERT_TRUE(lm->pfnEndDocPort(h));
}

TEST_F(LmJob, DeletionDuringAResendIsSeenOnWindows51AndLater) {
  struct Case {
    const char *major, *minor;
    bool seen;
  } cases[] = {{"5", "0", false}, {"5", "1", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.major) + "." + c.minor);
    HANDLE m = OnWindows(c.major, c.minor);
    HANDLE port = Open(c.seen ? u"USB005" : u"USB006");
    DWORD job = SubmitJob(u"r", true);
    ASSERT_TRUE(Start(port, job));
    const std::string data = DriverJob("RS", std::string(500, 'r'));
    ASSERT_EQ(Write(port, data).written, 9u);
    fake.QueueWrites({{100, 0}});
    ASSERT_EQ(Write(port, data.substr(9)).written, 100u);
    ASSERT_TRUE(SetJobW(printer, job, 0, nullptr, JOB_CONTROL_DELETE));
    const int writes = fake.Count("write");
    EXPECT_EQ(Write(port, data.substr(109, 50)).written, 50u);
    EXPECT_EQ(fake.Count("write") == writes, c.seen);
    ASSERT_TRUE(lm->pfnEndDocPort(port));
    ASSERT_TRUE(lm->pfnClosePort(port));
    lm->pfnShutdown(m);
  }
}

TEST_F(LmJob, TheHeadersRemainderGoesBeforeTheData) {
  ASSERT_TRUE(Start(h, SubmitJob()));
  fake.QueueWrites({{30, 0}, {10, 0}}); /* the printer takes the header slowly */
  const std::string data = DriverJob("SLOW", "page data\f");
  Wrote first = Write(h, data);
  EXPECT_EQ(first.written, 0u) << "the header is not out whole yet";
  EXPECT_GT(Ctx(h)->pendingCount, 0u);
  Wrote second = Write(h, data);
  EXPECT_EQ(second.written, 0u) << "still pending: the job's data waits behind it";
  EXPECT_EQ(WriteAll(h, data), data.size());
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  EXPECT_EQ(Session(), Header("SLOW") + data.substr(9) + Trailer("SLOW"));
}

TEST_F(LmJob, LmCloseIsSetOnlyWhereItExists) {
  /* Nothing creates the event: without it nothing happens. */
  fake.SetDeviceId("MFG:Orvanex;MDL:QV-4200 Office/Duo;CMD:PJL;");
  ASSERT_TRUE(Start(h, SubmitJob()));
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "Global\\LMCLOSE:Lumava");
  ASSERT_NE(ev, nullptr);
  ASSERT_TRUE(Start(h, SubmitJob())) << "an unmonitored job";
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0) << "the event is set when it exists";
  ASSERT_TRUE(lm->pfnEndDocPort(h));
  CloseHandle(ev);
}

}  // namespace
