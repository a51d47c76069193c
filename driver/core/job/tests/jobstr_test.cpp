// The job-string library's lines at the insertion point: the gates and
// code tables (layout, owner, tray), the JOBATTR wrapping, the library
// loaded per header and freed after it, and every failure: a missing or
// not plainly named library, a hidden export, a failing call and an
// unterminated answer give -510; an answer with a control character or a
// quote is written empty.
#include <functional>

#include "job_fixture.h"
#include "pl/module.h"

using namespace pdrv;
using namespace jobtest;

namespace {

class JobStrings : public JobTest {
 public:
  void SetUp() override {
    JobTest::SetUp();
    UseWindows95();
  }
  void TearDown() override {
    pl::ShowAllExports();
    JobTest::TearDown();
  }
  /* The lines of the insertion point of a model of `flags`. */
  std::string Lines(DWORD flags, const char *library = "qvjobstr.dll") {
    dddb::Model m = BaseModel(flags, 0, 800);
    m.Nums(39, FeatureWords({0xFFFF002A}));
    m.Text(20, library);
    Entry(m, 0, {}, "%INSERT");
    Open(m);
    JobHeaderContext c = Context(nullptr);
    const std::string h = Header(&c);
    const std::string frame = kUel + Now();
    return h.compare(0, frame.size(), frame) == 0 ? h.substr(frame.size()) : h;
  }
  void Switch(const std::string &text) { WriteRootFile("drives/c/qvjobstr.ini", text); }
};

TEST_F(JobStrings, LayoutCodes) {
  struct Row {
    uint32_t v321, v296, v295, v334;
    const char *line;
  } rows[] = {
      {2, 0, 0, 0, "@NUP=1\n"},   {2, 0, 4, 3, "@NUP=2\n"} /* a box job: by item 295 */,
      {1, 258, 0, 0, "@NUP=7\n"}, {1, 259, 0, 0, "@NUP=13\n"}, {1, 260, 0, 0, "@NUP=8\n"},
      {1, 514, 0, 0, "@NUP=8\n"}, {1, 771, 0, 0, "@NUP=10\n"}, {1, 1028, 0, 0, "@NUP=11\n"},
      {1, 999, 16, 0, "@NUP=6\n"} /* no code: by item 295 */,
      {0, 0, 1, 0, "@NUP=0\n"},   {0, 0, 2, 0, "@NUP=1\n"},   {0, 0, 8, 0, "@NUP=4\n"},
      {0, 0, 32, 0, "@NUP=12\n"}, {0, 0, 3, 0, "\n"} /* no code: an empty line */,
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.v321) + "/" + std::to_string(r.v296) + "/" + std::to_string(r.v295));
    Set(321, r.v321);
    Set(296, r.v296);
    Set(295, r.v295);
    Set(334, r.v334);
    Set(1333, 1); /* no host lines */
    EXPECT_EQ(Lines(0x4), r.line);
  }
  EXPECT_EQ(GetModuleHandleW(u"qvjobstr.dll"), nullptr) << "freed with the header";
}

TEST_F(JobStrings, HostLinesAndTheOwnerGate) {
  struct Row {
    uint32_t v5203, v1333;
    std::string want;
  } rows[] = {
      {0, 1, ""},
      {0, 0, "@HOSTADDRESS=127.0.0.1\n@HOSTNAME=PRINTHOST\n"},
      {1, 1, "@HOSTADDRESS=127.0.0.1\n@JOBOWNER=5,0,0\n@HOSTNAME=PRINTHOST\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.v5203) + "/" + std::to_string(r.v1333));
    Set(5203, r.v5203);
    Set(1333, r.v1333);
    EXPECT_EQ(Lines(0x200008), r.want);
  }
}

TEST_F(JobStrings, OwnerCodes) {
  struct Row {
    const char *what;
    DWORD flags;
    std::function<void(JobStrings *)> set;
    const char *line; /* "" none */
  } rows[] = {
      {"kind 0", 0, [](JobStrings *t) { t->Set(295, 1); t->Set(265, 1); }, "@JOBOWNER=3,1,1\n"},
      {"kind 1", 0, [](JobStrings *t) { t->Set(5127, 1); t->SetText(5121, u"Alice"); }, "@JOBOWNER=3,Alice,0,11\n"},
      {"kind 3", 0, [](JobStrings *t) { t->Set(5127, 3); }, "@JOBOWNER=4,0,11\n"},
      {"kind 4", 0, [](JobStrings *t) { t->Set(5127, 4); t->SetText(5121, u"Alice"); }, "@JOBOWNER=4,Alice,0,11\n"},
      {"kind 5", 0, [](JobStrings *t) { t->Set(5127, 5); t->SetText(5150, u"Bob"); }, "@JOBOWNER=3,Bob,0,11\n"},
      {"kind 6", 0, [](JobStrings *t) { t->Set(5127, 6); t->SetText(5150, u"Bob"); }, "@JOBOWNER=4,Bob,0,11\n"},
      {"kind 7", 0, [](JobStrings *t) { t->Set(5127, 7); t->SetText(5121, u"Alice"); }, "@JOBOWNER=3,Alice,0,11\n"},
      {"kind 7 of the account set", 0, [](JobStrings *t) {
         t->Set(5163, 1); t->Set(5178, 7); t->SetText(5150, u"Bob"); }, "@JOBOWNER=3,Bob,0,11\n"},
      {"kind 2", 0, [](JobStrings *t) { t->Set(5127, 2); }, ""},
      {"layout 100", 0, [](JobStrings *t) { t->Set(295, 1); t->Set(321, 1); }, "@JOBOWNER=3,100,11\n"},
      {"layout 2", 0, [](JobStrings *t) { t->Set(295, 1); t->Set(321, 2); }, "@JOBOWNER=3,2,11\n"},
      {"layout 1 of a box job", 0, [](JobStrings *t) { t->Set(295, 1); t->Set(321, 2); t->Set(334, 3); },
       "@JOBOWNER=3,1,11\n"},
      {"with a layout line: code 1", 0x4, [](JobStrings *t) { t->Set(295, 4); }, "@NUP=2\n@JOBOWNER=1,0,0\n"},
      {"with the host name: code 5", 0x200008, [](JobStrings *t) { t->Set(1333, 1); }, "@JOBOWNER=5,0,0\n"},
      {"the prompt's text", 0x2000000, [](JobStrings *t) {
         t->Set(5164, 1); t->SetText(5174, u"Carol"); }, "@JOBOWNER=3,Carol,0,11\n"},
      {"the prompt's unknown user", 0x2000000, [](JobStrings *t) {
         t->Set(5164, 1); t->Set(5183, 1); t->SetText(5174, u"Carol"); }, "@JOBOWNER=3,UnknownUser,0,11\n"},
      {"the prompt switch of the account set", 0x2000000, [](JobStrings *t) {
         t->Set(5163, 1); t->Set(5164, 1); t->Set(5178, 3); }, "@JOBOWNER=4,0,11\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Clear();
    Set(5203, 1);
    r.set(this);
    std::string want = r.line;
    if (r.flags & 0x8) want = "@HOSTADDRESS=127.0.0.1\n" + want + "@HOSTNAME=PRINTHOST\n";
    EXPECT_EQ(Lines(r.flags), want);
  }
}

TEST_F(JobStrings, TrayCodes) {
  struct Row {
    DWORD flags;
    uint32_t v13, v265, v388;
    int tray;
  } rows[] = {
      {0, 0, 7, 0, 0},    {0, 0, 1, 0, 1},     {0, 0, 3, 0, 2},     {0, 0, 265, 0, 3},   {0, 0, 266, 0, 4},
      {0, 0, 267, 0, 5},  {0, 0, 2, 0, 6},     {0, 0, 257, 0, 7},   {0, 0, 99, 0, 11},   {0, 2, 258, 0, 6},
      {0, 0, 4, 3, 9},    {0, 0, 4, 1, 10},    {0, 0, 260, 7, 10},  {0, 0, 4, 5, 8},
      {0x10, 1, 3, 0, 1}, {0x10, 15, 3, 0, 2} /* item 13 = 15: by item 265 */,
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.flags) + " " + std::to_string(r.v13) + "/" + std::to_string(r.v265));
    Clear();
    Set(5203, 1);
    Set(13, r.v13);
    Set(265, r.v265);
    Set(388, r.v388);
    EXPECT_EQ(Lines(r.flags), "@JOBOWNER=3,0," + std::to_string(r.tray) + "\n");
  }
}

TEST_F(JobStrings, JobattrWrapping) {
  Set(321, 2);
  Set(5203, 1);
  EXPECT_EQ(Lines(0x40004), "@PJL SET JOBATTR=\"@NUP=1\"\n@PJL SET JOBATTR=\"@JOBOWNER=1,0,0\"\n");
}

TEST_F(JobStrings, Failures) {
  Set(5203, 1);
  Set(321, 2);
  struct Row {
    const char *what;
    std::function<void(JobStrings *)> arrange;
    const char *library;
    DWORD flags;
    std::string want;
  } rows[] = {
      {"no library", [](JobStrings *) {}, "absent.dll", 0x4, "ERROR -510"},
      {"a name with a folder", [](JobStrings *) {}, "..\\Drivers\\qvjobstr.dll", 0x4, "ERROR -510"},
      {"a full path", [](JobStrings *) {}, "C:\\Drivers\\qvjobstr.dll", 0x4, "ERROR -510"},
      {"no host-name export", [](JobStrings *) { pl::HideExport(u"qvjobstr.dll", "DHGetVJCLStringOfHostNameEx"); },
       "qvjobstr.dll", 0x200000, "ERROR -510"},
      {"a failing call", [](JobStrings *t) { t->Switch("fail DHGetVJCLStringOfNup\n"); }, "qvjobstr.dll", 0x4,
       "ERROR -510"},
      {"an unterminated answer", [](JobStrings *t) { t->Switch("unterminated DHGetVJCLStringOfJobOwnerStringFromUserHostName\n"); },
       "qvjobstr.dll", 0, "ERROR -510"},
      {"a line feed in an answer", [](JobStrings *t) { t->Switch("answer DHGetVJCLStringOfNup @NUP=1\\x0a@PJL X\n"); },
       "qvjobstr.dll", 0x4, "\n@JOBOWNER=1,0,0\n"},
      {"a quote in an answer", [](JobStrings *t) { t->Switch("answer DHGetVJCLStringOfNup @NUP=\"1\n"); },
       "qvjobstr.dll", 0x40004, "\n@PJL SET JOBATTR=\"@JOBOWNER=1,0,0\"\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Switch("");
    pl::ShowAllExports();
    r.arrange(this);
    EXPECT_EQ(Lines(r.flags, r.library), r.want);
  }
}

}  // namespace
