// The item writers of job-command entries: values by type, pages, paper
// names, feed edges, names under 1252 and 932, the delayed-print moment
// today and tomorrow, the fax model's computed values, item 12, item
// 329 cleared once written, item 435 and 1831, the monitor's job id;
// texts with control characters or quotes left out, with the trace
// naming their item; the JOBATTR form.
#include <functional>

#include "advapi32.h"
#include "datahelp.h"
#include "job_fixture.h"
#include "pl/clock.h"
#include "pl/root.h"
#include "util.h"

using namespace pdrv;
using namespace jobtest;

namespace {

class Entries : public JobTest {
 public:
  void SetUp() override {
    JobTest::SetUp();
    UseWindows95();
  }
  /* The header of one entry (item, optional fixed value) on a model of
   * `flags` and class byte `classByte`: its entry lines only. */
  std::string One(WORD item, DWORD flags = 0, uint8_t classByte = 0, const WCHAR *document = u"Report",
                  DWORD monitor = 0, const char *monitorId = "") {
    dddb::Model m = BaseModel(flags, classByte);
    Entry(m, item, {}, "@PJL SET X=");
    Open(m);
    JobHeaderContext c = Context(document);
    c.monitorAvailable = monitor;
    strncpy(c.monitorJobId, monitorId, sizeof c.monitorJobId - 1);
    const std::string h = Header(&c);
    std::string frame = kUel + Now();
    std::string a;
    if (document && *document && jh_ToAnsiForTest(document, &a)) frame += "@PJL COMMENT DNAME=" + a + "\n";
    return h.compare(0, frame.size(), frame) == 0 ? h.substr(frame.size()) : h;
  }
  /* The DNAME comment the frame writes for `document` (ANSI form). */
  static bool jh_ToAnsiForTest(const WCHAR *document, std::string *a) {
    char buf[256] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, document, -1, buf, sizeof buf, nullptr, nullptr);
    if (n <= 1) return false;
    *a = buf;
    bool blanks = true;
    for (size_t i = 0; i < a->size(); ++i) {
      const unsigned char u = (unsigned char)(*a)[i];
      if (IsDBCSLeadByte(u) && i + 1 < a->size()) {
        if (!(u == 0x81 && (unsigned char)(*a)[i + 1] == 0x40)) blanks = false;
        ++i;
        continue;
      }
      if (!((u >= 0x20 && u <= 0x7E) || (u >= 0xA1 && u <= 0xDF)) || u == '"') return false;
      if (u != ' ') blanks = false;
    }
    return !blanks;
  }
  /* Narrow text straight into item 329's field. */
  void SetNarrow329(const std::string &t) {
    WORD type = 0;
    INT32 size = 0;
    UINT64 v = 0;
    ASSERT_EQ(ddm_GetItem(329, dm(), printerData_.data(), &type, &size, &v), 0u);
    char *field = reinterpret_cast<char *>(static_cast<ULONG_PTR>(v));
    memset(field, 0, 49);
    memcpy(field, t.data(), t.size());
  }
  std::string Trace() { return ReadRootFile("drives/c/ProgramData/DEBUG_LOG/WIN2000/" + TraceName()); }
  static std::string TraceName() {
    std::u16string w(kHostProfile.traceFileName + 1);
    return std::string(w.begin(), w.end());
  }
};

TEST_F(Entries, ValuesByType) {
  struct Row {
    WORD item;
    uint32_t value;
    const char *want;
  } rows[] = {
      {5203, 1, "ON"},         {5203, 0, "OFF"},          {7, uint32_t(-2), "-2"},      {266, 65535, "65535"},
      {1825, uint32_t(-70000), "-70000"}, {301, 0xFFFFFFFFu, "4294967295"}, {308, 200, "200"},
      {306, uint32_t(-5), "-5"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.item);
    Set(r.item, r.value);
    EXPECT_EQ(One(r.item), std::string("@PJL SET X=") + r.want + "\n");
  }
  SetText(338, u"BOX");
  EXPECT_EQ(One(338), "@PJL SET X=BOX\n");
}

TEST_F(Entries, PagesPapersAndEdges) {
  struct Row {
    const char *what;
    std::function<void(Entries *)> set;
    WORD item;
    std::string want;
  } rows[] = {
      {"pages 5, 3, 3, 0, 12000", [](Entries *t) {
         const uint32_t p[] = {5, 3, 3, 0, 12000};
         for (WORD k = 0; k < 5; ++k) t->Set(WORD(1834 + k), p[k]);
       }, 1834, "@PJL SET X=3:5\n"},
      {"pages 2 and 9998 at both ends", [](Entries *t) {
         t->Set(1834, 9998);
         t->Set(1853, 2);
       }, 1834, "@PJL SET X=2:9998\n"},
      {"no pages", [](Entries *t) { t->Set(1834, 1); }, 1834, ""},
      {"A4", [](Entries *t) { t->Set(410, 9); }, 410, "@PJL SET X=A4\n"},
      {"16K on item 411", [](Entries *t) { t->Set(411, 258); }, 411, "@PJL SET X=16KAI\n"},
      {"SEF by pair (405, 408)", [](Entries *t) {
         t->Set(405, 1);
         t->Set(408, 4);
         t->Set(412, 2);
         t->Set(438, 1);
       }, 412, "@PJL SET X=SEF\n"},
      {"LEF by item 438", [](Entries *t) {
         t->Set(412, 2);
         t->Set(438, 1);
       }, 412, "@PJL SET X=LEF\n"},
      {"SEF by item 438", [](Entries *t) { t->Set(438, 2); }, 412, "@PJL SET X=SEF\n"},
      {"entry 438", [](Entries *t) { t->Set(438, 2); }, 438, "@PJL SET X=SEF\n"},
      {"435 without leading zeros", [](Entries *t) { t->SetText(435, u"0012"); }, 435, "@PJL SET X=12\n"},
      {"435 all zeros", [](Entries *t) { t->SetText(435, u"000"); }, 435, ""},
      {"435 empty", [](Entries *) {}, 435, ""},
      {"1831 its own text", [](Entries *t) {
         t->Set(335, 0);
         t->SetText(1831, u"ACC-1");
       }, 1831, "@PJL SET X=ACC-1\n"},
      {"1831 the document name", [](Entries *t) { t->Set(335, 1); }, 1831, "@PJL SET X=Report\n"},
      {"monitor id when available", [](Entries *) {}, 8201, "@PJL SET X=CLIENT01.JOB0007\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Clear();
    r.set(this);
    EXPECT_EQ(One(r.item, 0, 0, u"Report", 1, "CLIENT01.JOB0007"), r.want);
  }
  EXPECT_EQ(One(8201, 0, 0, u"Report", 0, "CLIENT01.JOB0007"), "");
}

TEST_F(Entries, Item329ClearedOnceWritten) {
  SetNarrow329("Rush job");
  EXPECT_EQ(One(329), "@PJL SET X=Rush job\n");
  EXPECT_EQ(One(329), "");
  SetNarrow329(std::string(60, 'c'));  /* fills the field: 48 bytes taken */
  EXPECT_EQ(One(329), "@PJL SET X=" + std::string(48, 'c') + "\n");
  SetNarrow329("held");
  Set(1321, 1);
  EXPECT_EQ(One(329), "");
}

TEST_F(Entries, DocumentNamesUnder1252And932) {
  struct Row {
    UINT codePage;
    const char16_t *name;
    DWORD flags;
    std::string want; /* ANSI as written (Windows 95: no UTF-8) */
  } rows[] = {
      {1252, u"Report", 0, "Report"},
      {1252, u"Twelve chars", 0, "Twelve chars"},
      {1252, u"Thirteen char", 0, ""},
      {1252, u"Thirteen char", 2, "Thirteen char"},
      {1252, u"A name longer than 24 bytes", 2, "A name longer than 24 by"},
      {1252, u"say \"hi\"", 2, ""},
      {1252, u"   ", 2, ""},
      {932, u"\u65e5\u672c", 0, ""},
      {932, u"\u65e5\u672c", 2, "\x93\xfa\x96\x7b"},
      {932, u"\uff71\uff72", 0, "\xb1\xb2"},
      /* 25 bytes: the cut at 24 does not split the last double-byte character. */
      {932, u"abcdefghijklmnopqrstuvw\u65e5", 2, "abcdefghijklmnopqrstuvw"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.codePage) + " " + r.want);
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", std::to_string(r.codePage)));
    const std::string got = One(0x9026, r.flags, 0, r.name);
    EXPECT_EQ(got, r.want.empty() ? "" : "@PJL SET X=" + r.want + "\n");
  }
}

TEST_F(Entries, UserName) {
  WriteConfig("[LOG]\r\nLog=1\r\n");
  WCHAR user[260];
  util_GetUserName(user, 260);
  std::string a;
  for (const WCHAR *p = user; *p; ++p) a += char(*p);
  Set(5203, 1);
  EXPECT_EQ(One(8193), "@PJL SET X=" + a + "\n");
  Set(5203, 0);
  Set(1333, 1);
  EXPECT_EQ(One(8193), "");
  Set(1333, 0);
  EXPECT_EQ(One(8193), "@PJL SET X=" + a + "\n");
  /* The system account's name is the Winlogon default: one with a quote
   * is refused and "UnknownUser" written. */
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, nullptr,
                            0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE *>(u"Ann\"Lee"), 16);
  RegCloseKey(k);
  util_GetUserName(user, 260);
  if (std::u16string(user) == u"Ann\"Lee") {
    EXPECT_EQ(One(8193), "@PJL SET X=UnknownUser\n");
    EXPECT_NE(Trace().find("text of item 8193 refused"), std::string::npos);
  } else {
    EXPECT_EQ(One(8193).find('"'), std::string::npos) << "a user account's own name";
  }
}

/* Advances the virtual clock to the next local hh:mm:00.000. */
void AdvanceTo(int hour, int minute) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  const long now = ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000L + t.wMilliseconds;
  long target = (hour * 60 + minute) * 60 * 1000L;
  if (target <= now) target += 86400000L;
  pl::ClockAdvance(uint64_t(target - now));
}

std::string Day(int plusDays) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  t.wHour = t.wMinute = t.wSecond = t.wMilliseconds = 0;
  FILETIME f;
  SystemTimeToFileTime(&t, &f);
  ULARGE_INTEGER u{};
  u.LowPart = f.dwLowDateTime;
  u.HighPart = f.dwHighDateTime;
  u.QuadPart += uint64_t(plusDays) * 864000000000ull;
  f.dwLowDateTime = u.LowPart;
  f.dwHighDateTime = u.HighPart;
  FileTimeToSystemTime(&f, &t);
  char b[32];
  snprintf(b, sizeof b, "%04d:%02d:%02d", t.wYear, t.wMonth, t.wDay);
  return b;
}

TEST_F(Entries, DelayedTimeTodayAndTomorrow) {
  Set(451, 7);
  Set(452, 30);
  AdvanceTo(7, 30);
  EXPECT_EQ(One(0x8010), "@PJL SET X=" + Day(0) + ":07:30\n");
  AdvanceTo(8, 0);
  EXPECT_EQ(One(0x8010), "@PJL SET X=" + Day(1) + ":07:30\n");
  /* The last day of a month or a year is normalised like any other. */
  Set(451, 0);
  Set(452, 0);
  EXPECT_EQ(One(0x8010), "@PJL SET X=" + Day(1) + ":00:00\n");
}

TEST_F(Entries, FaxModelComputedValuesAndItem12) {
  Set(1800, 1);
  Set(1801, 9);
  Set(1802, 5);
  SetText(1865, u"secret");
  WCHAR *scrambled = nullptr;
  ASSERT_TRUE(util_ObscureText(1, u"secret", &scrambled));
  std::string s;
  for (const WCHAR *p = scrambled; *p; ++p) s += char(*p);
  GlobalFree(scrambled);
  EXPECT_EQ(One(1800, 0, 1), "@PJL SET X=09:05\n");      /* class 2 */
  EXPECT_EQ(One(1865, 0, 1), "@PJL SET X=" + s + "\n");
  EXPECT_EQ(One(1800, 0, 0), "@PJL SET X=1\n");          /* not a fax model */
  Set(334, 5);
  EXPECT_EQ(One(1800, 0, 3), "@PJL SET X=09:05\n");      /* class 4 with a fax job */
  Set(1800, 0);
  EXPECT_EQ(One(1800, 0, 1), "@PJL SET X=0\n");
  /* Item 12: "1" only with both flags and every condition. */
  Set(12, 3);
  Set(8205, 0x01010903);
  Set(18, 1);
  EXPECT_EQ(One(12, 0x30000), "@PJL SET X=1\n");
  EXPECT_EQ(One(12, 0x10000), "@PJL SET X=3\n");
  Set(8205, 0x01010902);
  EXPECT_EQ(One(12, 0x30000), "@PJL SET X=3\n");
}

TEST_F(Entries, ControlCharactersAndQuotesLeftOut) {
  WriteConfig("[LOG]\r\nLog=1\r\n");
  struct Row {
    const char *what;
    WORD item;
    std::function<void(Entries *)> set;
    const WCHAR *document;
    const char *monitorId;
  } rows[] = {
      {"a quote in 338", 338, [](Entries *t) { t->SetText(338, u"A\"B"); }, u"Report", ""},
      {"a line feed in 338", 338, [](Entries *t) { t->SetText(338, u"A\nB"); }, u"Report", ""},
      {"an escape in 338", 338, [](Entries *t) { t->SetText(338, u"A\x1b" u"B"); }, u"Report", ""},
      {"DEL in 338", 338, [](Entries *t) { t->SetText(338, u"A\x7f"); }, u"Report", ""},
      {"a quote in 435", 435, [](Entries *t) { t->SetText(435, u"12\"3"); }, u"Report", ""},
      {"a line feed in 329", 329, [](Entries *t) { t->SetNarrow329("a\nb"); }, u"Report", ""},
      {"a tab in 1831", 1831, [](Entries *t) { t->SetText(1831, u"x\ty"); }, u"Report", ""},
      {"a quote in the job id", 8201, [](Entries *) {}, u"Report", "J\"1"},
      {"a carriage return in the job id", 8201, [](Entries *) {}, u"Report", "J\r@PJL X"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Clear();
    r.set(this);
    EXPECT_EQ(One(r.item, 0, 0, r.document, 1, r.monitorId), "");
    EXPECT_NE(Trace().find("text of item " + std::to_string(r.item) + " refused"), std::string::npos);
  }
  /* The document name: the entry and the DNAME comment left out. */
  EXPECT_EQ(One(0x9026, 2, 0, u"a\"b"), "");
  EXPECT_NE(Trace().find("text of item 36902 refused"), std::string::npos);
}

TEST_F(Entries, JobattrForm) {
  dddb::Model m = BaseModel(0x40000);
  Entry(m, 338, {}, "@PJL SET JOBATTR=", "@DEST=");  /* fixed value: quoted        */
  Entry(m, 338, {}, "@PJL SET JOBATTR=@DST=");       /* text item: value quoted    */
  Entry(m, 435, {}, "@PJL SET JOBATTR=@BOX=");       /* item 435: not quoted       */
  Entry(m, 266, {}, "@PJL SET JOBATTR=@BIN=");       /* a number: not quoted       */
  Entry(m, 410, {}, "@PJL SET JOBATTR=", "@PAPER="); /* a failing writer: left out */
  Entry(m, 0, {}, "@PJL SET JOBATTR=", "\"@LAST=1\"");
  Open(m);
  SetText(338, u"TOP");
  SetText(435, u"0042");
  Set(266, 2);
  Set(410, 7);
  JobHeaderContext c = Context(nullptr);
  EXPECT_EQ(Header(&c), kUel + Now() + "@PJL SET JOBATTR=\"@DEST=TOP\"\n@PJL SET JOBATTR=@DST=\"TOP\"\n"
                                       "@PJL SET JOBATTR=@BOX=42\n@PJL SET JOBATTR=@BIN=2\n"
                                       "@PJL SET JOBATTR=\"@LAST=1\"\n");
}

}  // namespace
