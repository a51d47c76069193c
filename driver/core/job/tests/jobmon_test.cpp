// Job notification with the stand-in client registered in the 32-bit
// view: both record layouts byte for byte against records written by
// hand, the delay, the owner's 64-byte bound, fax destinations (one per
// announcement, several in one, double-byte names under 932), no client,
// a missing file or export, every client failure releasing the client,
// two threads announcing at once, and the engine's link.
#include <atomic>
#include <thread>

#include "advapi32.h"
#include "driver_context.h"
#include "job_fixture.h"
#include "jobmon.h"
#include "jobscope_client.h"
#include "pl/clock.h"
#include "pl/module.h"
#include "pl/root.h"
#include "rule_checks.h"

using namespace pdrv;
using namespace jobtest;

namespace {


class JobMonitor : public JobTest {
 public:
  void SetUp() override {
    JobTest::SetUp();
    for (const auto &[from, to] : {std::pair<const char *, const char *>{DRVCORE_UJSAPI_BUILT, "ujsapi.so"},
                                   {DRVCORE_PDRVRES_JA_BUILT, "pdrvres_ja.so"}})
      std::filesystem::copy_file(from, pl::RootPath(std::string("drives/c/Drivers/") + to),
                                 std::filesystem::copy_options::overwrite_existing);
    jobmon_ResetClientForTest();
  }
  void TearDown() override {
    jobmon_ResetClientForTest();
    pl::ShowAllExports();
    if (context_) dctx_Close(context_);
    JobTest::TearDown();
  }
  /* The client's key: the marker file (written when `markerExists`) and
   * the library's path. */
  static void Register(bool markerExists = true) {
    qvtest::RegisterJobscopeClient();
    if (markerExists) WriteRootFile("drives/c/Drivers/jobscope.ini", "[Jobscope]\r\n");
  }
  void Switch(const std::string &t) { WriteRootFile("drives/c/ujsapi.ini", t); }
  std::string Log() { return ReadRootFile("drives/c/ujsapi.log"); }
  std::string Records() { return ReadRootFile("drives/c/ujsapi.rec"); }
  /* A model whose item 266 has value texts, and its driver context. */
  void OpenModel() {
    dddb::Model m = BaseModel(0);
    m.Add(4, 266, dddb::ItemBody(kFormat, "Output Bin", 3, 1, 0, {1, 2}, {}, {}, 0));
    m.Add(14, 1, dddb::OptionBody("Face Down", 0, 0, 0, {}, {}, Value::Num16(3, 1), 0));
    m.Add(14, 2, dddb::OptionBody("Face Up\rsecond line", 0, 0, 0, {}, {}, Value::Num16(3, 2), 0));
    m.Add(4, 8201, dddb::ItemBody(kFormat, "Monitor default", 3, 1, 0, {3}, {}, {}, 0));
    m.Add(14, 3, dddb::OptionBody("yes", 0, 0, 0, {}, {}, Value::Byte(1, 1), 0));
    m.Add(4, 435, dddb::ItemBody(kFormat, "Box number", 1, 1, 0, {4}, {}, {}, 0));
    m.Add(14, 4, dddb::OptionBody("Box", 0, 0, 0, {}, {}, Value::Text("12"), 0));
    Open(m);
    context_ = dctx_OpenFile(u"C:\\Drivers\\M.DDD", nullptr);
    ASSERT_NE(context_, nullptr);
  }
  JobMonitorContext Monitor(const WCHAR *owner = u"Alice") {
    JobMonitorContext c{};
    c.printer = nullptr;
    c.driverContext = context_;
    c.settings = settings_.data();
    c.printerData = printerData_.data();
    c.owner = owner;
    c.documentName = u"Report";
    c.portName = u"USB001";
    c.printerName = u"QV Sample";
    c.destinationCount = 1;
    return c;
  }
  /* One announcement run to its end: the job id, or "" when refused. */
  std::string Announce(const JobMonitorContext &c) {
    char slot[64] = {};
    void *ctx = jobmon_StartJob(&c, slot);
    if (!ctx) return "";
    EXPECT_EQ(jobmon_Finish(ctx), 1);
    return slot;
  }
  static DWORD UnixNow() {
    FILETIME f;
    GetSystemTimeAsFileTime(&f);
    return DWORD(((UINT64(f.dwHighDateTime) << 32 | f.dwLowDateTime) - 116444736000000000ull) / 10000000ull);
  }
  DriverContext *context_ = nullptr;
};

/* A field of a hand-written record. */
void Put(std::string &r, size_t at, const std::string &text) { r.replace(at, text.size(), text); }
void Put32(std::string &r, size_t at, DWORD v) {
  for (int k = 0; k < 4; ++k) r[at + k] = char(v >> (8 * k));
}

TEST_F(JobMonitor, RecordsByteForByte) {
  Register();
  OpenModel();
  settings_[680] = 1; /* item 320's byte (its chained write needs a whole block) */
  Set(266, 2);
  const DWORD now = UnixNow();
  ASSERT_EQ(Announce(Monitor()), "CLIENT01.JOB0001");
  std::string job(608, '\0'), dest(812, '\0');
  Put32(job, 0, 608);
  Put32(job, 4, 1);
  Put32(job, 8, 3);
  Put32(job, 12, 11);
  Put(job, 16, "USB001");
  Put(job, 276, "QV Sample");
  Put(job, 532, "Alice");
  Put32(dest, 0, 812);
  Put32(dest, 4, 0);
  Put32(dest, 8, now);
  Put(dest, 12, "USB001");
  Put(dest, 272, "CLIENT01.JOB0001");
  Put(dest, 336, "Report");
  Put32(dest, 660, 1);
  Put(dest, 732, "Face Up");
  EXPECT_EQ(Records(), job + dest);
  EXPECT_EQ(Log(),
            "UjsInitializeJobscope 0\nUjsCreateClientId\nUjsCreateJobId\nUjsSetUjsDataEx\nUjsExecJobscope\n"
            "UjsUnInitializeJobscope\n");
  EXPECT_EQ(jobmon_ClientRefsForTest(), 0);
  EXPECT_EQ(GetModuleHandleW(u"C:\\Drivers\\ujsapi.dll"), nullptr) << "unloaded with the last reference";
}

TEST_F(JobMonitor, OlderLayoutWithoutTheNewExport) {
  Register();
  OpenModel();
  pl::HideExport(u"ujsapi.dll", "UjsSetUjsDataEx");
  Set(334, 0);
  Set(266, 1);
  const DWORD now = UnixNow();
  ASSERT_EQ(Announce(Monitor()), "CLIENT01.JOB0001");
  std::string head(536, '\0'), dest(660, '\0');
  Put32(head, 0, 1);
  Put32(head, 4, 2);
  Put32(head, 8, 11);
  Put(head, 12, "USB001");
  Put(head, 272, "QV Sample");
  Put32(dest, 0, 660);
  Put32(dest, 8, now);
  Put(dest, 12, "USB001");
  Put(dest, 272, "CLIENT01.JOB0001");
  Put(dest, 336, "Report");
  EXPECT_EQ(Records(), head + dest);
  EXPECT_NE(Log().find("UjsSetUjsData\n"), std::string::npos);
}

/* Advances the virtual clock to the next whole minute. */
void ToWholeMinute() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  pl::ClockAdvance(uint64_t(60000 - (t.wSecond * 1000 + t.wMilliseconds)));
}

TEST_F(JobMonitor, DelayedJob) {
  Register();
  OpenModel();
  ToWholeMinute();
  SYSTEMTIME now;
  GetLocalTime(&now);
  Set(334, 4);
  const int at = now.wHour * 60 + now.wMinute;
  struct Row {
    int minutes; /* the delayed time, minutes of the day */
    DWORD delay;
  } rows[] = {{at, 86400}, {(at + 1) % 1440, 60}, {(at + 1439) % 1440, 86340}};
  for (size_t k = 0; k < sizeof rows / sizeof rows[0]; ++k) {
    SCOPED_TRACE(rows[k].minutes);
    Set(451, uint32_t(rows[k].minutes / 60));
    Set(452, uint32_t(rows[k].minutes % 60));
    ASSERT_NE(Announce(Monitor()), "");
    const std::string rec = Records().substr(k * (608 + 812));
    EXPECT_EQ(pl_get32(&rec[608 + 4]), 5u);   /* job kind: delayed print */
    EXPECT_EQ(pl_get32(&rec[608 + 664]), rows[k].delay);
  }
}

TEST_F(JobMonitor, JobKindsAndTexts) {
  Register();
  OpenModel();
  struct Row {
    const char *what;
    std::function<void(JobMonitor *)> set;
    DWORD kind;
    std::string destination;
  } rows[] = {
      {"print", [](JobMonitor *t) { t->Set(266, 1); }, 0, "Face Down"},
      {"secure print", [](JobMonitor *t) { t->Set(334, 1); }, 3, ""},
      {"proof print", [](JobMonitor *t) { t->Set(334, 2); }, 4, ""},
      {"a box", [](JobMonitor *t) { t->Set(334, 3); t->SetText(435, u"12"); }, 9, "Box No.12"},
      {"a reduced header", [](JobMonitor *t) { t->Set(336, 1); t->SetText(338, u"Desk 4"); }, 8, "Desk 4"},
  };
  size_t k = 0;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Clear();
    r.set(this);
    ASSERT_NE(Announce(Monitor()), "");
    const std::string rec = Records().substr(k++ * (608 + 812));
    EXPECT_EQ(pl_get32(&rec[608 + 4]), r.kind);
    EXPECT_EQ(std::string(&rec[608 + 732], strnlen(&rec[608 + 732], 80)), r.destination);
  }
}

TEST_F(JobMonitor, OwnerOfSixtyFourBytesIsRefused) {
  Register();
  OpenModel();
  const std::u16string fits(63, u'o'), over(64, u'o');
  EXPECT_NE(Announce(Monitor(fits.c_str())), "");
  EXPECT_EQ(Announce(Monitor(over.c_str())), "");
  JobNotifyRequest r{};
  const char *e = "";
  r.portName = r.documentName = r.destinationText = r.printerName = r.owner = r.faxName = r.faxNumber = e;
  void *ctx = nullptr;
  char slot[64];
  std::string port(260, 'p');
  struct Row {
    const char *what;
    std::function<void(JobNotifyRequest &)> change;
    int code;
  } rows[] = {
      {"a missing text", [](JobNotifyRequest &q) { q.faxName = nullptr; }, 6},
      {"a port of 260 characters", [&](JobNotifyRequest &q) { q.portName = port.c_str(); }, 5},
      {"kind 2", [](JobNotifyRequest &q) { q.kind = 2; }, 7},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    JobNotifyRequest q = r;
    row.change(q);
    EXPECT_EQ(jobmon_CreateJob(&ctx, slot, &q), row.code);
  }
  EXPECT_EQ(jobmon_ClientRefsForTest(), 0);
}

TEST_F(JobMonitor, FaxDestinations) {
  Register();
  OpenModel();
  std::vector<BYTE> list = FaxList({u"0311112222", u"0322223333", u"0333334444"});
  const char16_t *names[] = {u"Head Office", u"Branch", u"Warehouse"};
  for (size_t i = 0; i < 3; ++i) {
    BYTE *d = &list[kFaxListHeaderSize + kFaxDestinationSize * i];
    pl_put16(d, i == 2 ? 1 : 0);
    for (size_t k = 0; names[i][k]; ++k) pl_put16(d + 262 + 2 * k, names[i][k]);
  }
  JobMonitorContext c = Monitor();
  c.fax = TRUE;
  c.faxList = list.data();
  for (WORD i = 0; i < 3; ++i) {
    c.destinationIndex = i;
    ASSERT_NE(Announce(c), "") << i;
  }
  const std::string rec = Records();
  ASSERT_EQ(rec.size(), 3u * (608 + 812));
  const char *numbers[] = {"0311112222", "0322223333", "Tel 0333334444"};
  for (size_t i = 0; i < 3; ++i) {
    const char *p = &rec[i * (608 + 812)];
    EXPECT_EQ(pl_get32(p + 4), 1u) << "one destination per announcement";
    EXPECT_EQ(pl_get32(p + 608 + 4), 1u) << "a fax job";
    const std::u16string wide = names[i];
    EXPECT_EQ(std::string(p + 608 + 596), std::string(wide.begin(), wide.end()));
    EXPECT_EQ(std::string(p + 608 + 628), numbers[i]);
  }
  Set(1800, 1);
  c.destinationIndex = 0;
  ASSERT_NE(Announce(c), "");
  EXPECT_EQ(pl_get32(&Records()[3 * (608 + 812) + 608 + 4]), 6u) << "a delayed fax";
}

TEST_F(JobMonitor, FaxTextsOfSeveralDestinations) {
  struct Row {
    UINT codePage;
    std::u16string name, number;
    WORD kind, count;
    std::string wantName, wantNumber;
  } rows[] = {
      {1252, u"Head Office", u"0311112222", 0, 1, "Head Office", "0311112222"},
      {1252, u"Head Office", u"0311112222", 0, 3, "Head Office (+2)", "0311112222 +"},
      {1252, u"Headquarters of the firm", u"0311112222", 0, 3, "Headquarters of the  (+2)", "0311112222 +"},
      {1252, u"Headquarters of the firm and co", u"1234567890123456789012345678901", 0, 2,
       "Headquarters of the ..+1", "1234567890123456789012345...+"},
      {1252, u"Desk", u"555", 1, 1, "Desk", "Tel 555"},
      /* Under 932 a double-byte character at byte 19 is not split. */
      {932, u"abcdefghijklmnopqrs\u65e5\u672c", u"1", 0, 2,
       "abcdefghijklmnopqrs\x81\x69\x91\xbc" "1" "\x8c\x8f\x81\x6a", "1\x91\xbc"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.wantName);
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", std::to_string(r.codePage)));
    HMODULE res = LoadLibraryExW(r.codePage == 932 ? u"C:\\Drivers\\pdrvres_ja.dll" : u"C:\\Drivers\\pdrvres.vrs",
                                 nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(res, nullptr);
    std::vector<BYTE> list = FaxList({r.number});
    BYTE *d = &list[kFaxListHeaderSize];
    pl_put16(d, r.kind);
    for (size_t k = 0; k < r.name.size(); ++k) pl_put16(d + 262 + 2 * k, r.name[k]);
    char name[32], number[32];
    ASSERT_TRUE(jobmon_FormatFaxDestination(res, list.data(), 0, r.count, name, number));
    EXPECT_EQ(std::string(name), r.wantName);
    EXPECT_EQ(std::string(number), r.wantNumber);
    FreeLibrary(res);
  }
}

TEST_F(JobMonitor, NoClientNoFileNoExport) {
  OpenModel();
  EXPECT_FALSE(jobmon_IsAvailable()) << "no key";
  EXPECT_EQ(Announce(Monitor()), "");
  Register(false);
  EXPECT_FALSE(jobmon_IsAvailable()) << "the key's file is missing";
  WriteRootFile("drives/c/Drivers/jobscope.ini", "");
  EXPECT_TRUE(jobmon_IsAvailable());
  pl::HideExport(u"ujsapi.dll", "UjsSetGroupStyle");
  int error = 0;
  EXPECT_EQ(jobmon_InitializeEx(0, &error), nullptr);
  EXPECT_EQ(error, -996);
  EXPECT_EQ(jobmon_ClientRefsForTest(), 0);
  EXPECT_EQ(GetModuleHandleW(u"C:\\Drivers\\ujsapi.dll"), nullptr);
  EXPECT_EQ(Log().find("UjsInitializeJobscope"), Log().rfind("UjsInitializeJobscope")) << "only IsAvailable's";
}

TEST_F(JobMonitor, ClientFailuresReleaseTheClient) {
  Register();
  OpenModel();
  struct Row {
    const char *sw;
    bool announced;
  } rows[] = {
      {"fail UjsInitializeJobscope\n", false}, {"fail UjsCreateClientId\n", false}, {"fail UjsCreateJobId\n", false},
      {"long UjsCreateClientId\n", false},      {"fail UjsSetUjsDataEx\n", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.sw);
    Switch(r.sw);
    char slot[64] = {};
    JobMonitorContext c = Monitor();
    EXPECT_EQ(jobmon_StartJob(&c, slot), nullptr);
    EXPECT_EQ(jobmon_ClientRefsForTest(), 0);
  }
  Switch("fail UjsExecJobscope\n");
  char slot[64] = {};
  JobMonitorContext c = Monitor();
  void *ctx = jobmon_StartJob(&c, slot);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(jobmon_Finish(ctx), 3);
  EXPECT_EQ(jobmon_ClientRefsForTest(), 0);
  EXPECT_EQ(jobmon_Finish(nullptr), 6);
}

TEST_F(JobMonitor, TwoThreadsAnnounceAtOnce) {
  Register();
  OpenModel();
  constexpr int kEach = 25;
  std::atomic<int> ok{0};
  auto run = [&] {
    for (int i = 0; i < kEach; ++i) {
      JobMonitorContext c = Monitor();
      char slot[64] = {};
      void *ctx = jobmon_StartJob(&c, slot);
      if (ctx && jobmon_Finish(ctx) == 1) ++ok;
    }
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  EXPECT_EQ(ok.load(), 2 * kEach);
  EXPECT_EQ(jobmon_ClientRefsForTest(), 0);
  EXPECT_EQ(Records().size(), size_t(2 * kEach) * (608 + 812));
}

TEST_F(JobMonitor, EngineLink) {
  OpenModel();
  const RuleLinkServices *old = rule_SetLinkServices(jobmon_EngineLinkServices());
  EXPECT_FALSE(rule_IsJobMonitorEnabled(context_)) << "no client";
  Register();
  EXPECT_TRUE(rule_IsJobMonitorEnabled(context_));
  rule_SetLinkServices(old);
}

}  // namespace
