// The job header's frame: UEL, job mode and code set, the comments, the
// side-2 line, the @BKTP field, Windows 95 without UTF-8, the size bound
// and its errors (64-bit sums, the slot kept), and the JobHeaderSet
// against offsets computed by hand.
#include "fax.h"
#include "job_fixture.h"
#include <functional>

#include "pl/root.h"

using namespace pdrv;
using namespace jobtest;

namespace {

class Frame : public JobTest {};

TEST_F(Frame, Utf8HeaderGolden) {
  dddb::Model m = BaseModel(0);
  Entry(m, 0, {}, "@PJL SET RESOLUTION=", "600");
  Entry(m, 0, {}, "@PJL JOB MODE=", "PRINTER");
  Entry(m, 12, {}, "@PJL SET COPIES=");
  Entry(m, 0, {}, "@PJL ENTER LANGUAGE=", "KRDL");
  Open(m);
  Set(12, 2);
  /* The job mode comes first and is not written again in its place. */
  const std::string want = kUel + "@PJL JOB MODE=PRINTER\n@PJL SET STRINGCODESET=UTF8\n" + Now() +
                           "@PJL COMMENT DNAME=Report\n@PJL SET RESOLUTION=600\n@PJL SET COPIES=2\n"
                           "@PJL ENTER LANGUAGE=KRDL\n";
  EXPECT_EQ(Header(), want);
  EXPECT_TRUE(jobhdr_IsUtf8Mode());
}

TEST_F(Frame, Windows95HasNoUtf8Lines) {
  UseWindows95();
  dddb::Model m = BaseModel(0);
  Entry(m, 0, {}, "@PJL SET RESOLUTION=", "600");
  Entry(m, 0, {}, "@PJL JOB MODE=", "PRINTER");
  Open(m);
  JobHeaderContext c = Context(nullptr);
  EXPECT_EQ(Header(&c), kUel + Now() + "@PJL SET RESOLUTION=600\n@PJL JOB MODE=PRINTER\n");
  EXPECT_FALSE(jobhdr_IsUtf8Mode());
}

TEST_F(Frame, JobModeMissingUnderUtf8) {
  dddb::Model m = BaseModel(0);
  Entry(m, 0, {}, "@PJL SET RESOLUTION=", "600");
  Entry(m, 0, {R(16, 1, 9, 4)}, "@PJL JOB MODE=", "PRINTER"); /* its rule fails */
  Open(m);
  EXPECT_EQ(Header(), "ERROR -610");
}

struct NameRow {
  const char *what;
  UINT codePage;
  std::u16string name;
  std::string dname; /* the DNAME comment as written (UTF-8), "" none */
};

TEST_F(Frame, DocumentNameComment) {
  const NameRow rows[] = {
      {"letters digits blanks", 1252, u"Report 7", "Report 7"},
      {"blanks only", 1252, u"   ", ""},
      {"empty", 1252, u"", ""},
      {"DEL", 1252, u"A\x7f", ""},
      {"no-break space (0xA0)", 1252, u"A\u00a0B", ""},
      {"e acute (0xE9)", 1252, u"Caf\u00e9", ""},
      {"a quote", 1252, u"say \"hi\"", ""},
      {"a line feed", 1252, u"a\nb", ""},
      {"half-width katakana under 932", 932, u"\uff71\uff72", "\xef\xbd\xb1\xef\xbd\xb2"},
      {"kanji under 932", 932, u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"ideographic blanks only under 932", 932, u"\u3000\u3000", ""},
  };
  dddb::Model m = BaseModel(0);
  Entry(m, 0, {}, "@PJL JOB MODE=", "PRINTER");
  Open(m);
  for (UINT cp : {1252u, 932u}) {
    ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", std::to_string(cp)));
    for (const NameRow &r : rows) {
      if (r.codePage != cp) continue;
      SCOPED_TRACE(r.what);
      JobHeaderContext c = Context(r.name.c_str());
      const std::string want = kUel + "@PJL JOB MODE=PRINTER\n@PJL SET STRINGCODESET=UTF8\n" + Now() +
                               (r.dname.empty() ? "" : "@PJL COMMENT DNAME=" + r.dname + "\n");
      EXPECT_EQ(Header(&c), want);
    }
  }
}

TEST_F(Frame, SideTwoLine) {
  UseWindows95();
  dddb::Model m = BaseModel(0);
  m.Nums(39, FeatureWords({0xFFFF0037}));
  Entry(m, 0, {}, "@PJL ENTER LANGUAGE=", "KRDL");
  Open(m);
  struct Row {
    int duplex;
    WORD value;
    const char *line; /* "" none */
  } rows[] = {{2, 3, "@PJL SET QRASIDE2START=    3\n"}, {3, 12345, "@PJL SET QRASIDE2START=12345\n"}, {1, 3, ""}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.duplex);
    Set(16, uint32_t(r.duplex));
    JobHeaderContext c = Context(nullptr);
    c.side2Start = r.value;
    const std::string head = kUel + Now();
    EXPECT_EQ(Header(&c), head + r.line + "@PJL ENTER LANGUAGE=KRDL\n");
    EXPECT_EQ(c.side2Offset, *r.line ? INT32(head.size()) : 0);
  }
  /* Without the device feature: no line. */
  Open(BaseModel(0));
  Set(16, 2);
  JobHeaderContext c = Context(nullptr);
  EXPECT_EQ(Header(&c), kUel + Now());
}

TEST_F(Frame, BktpField) {
  UseWindows95();
  struct Row {
    const char *what;
    DWORD flags;
    std::vector<uint32_t> features;
    WORD value, v334, v465, v1328;
    std::string field; /* "" none */
    bool placeholder;
  } rows[] = {
      {"plain placeholder", 0x4000000, {0, 0}, 0, 0, 0, 1, std::string(20, ' '), true},
      {"plain value", 0x4000000, {0, 0}, 7, 0, 0, 1, "@BKTP=7", false},
      {"JOBATTR placeholder", 0x4040000, {0, 0}, 0, 0, 0, 1, std::string(38, ' '), true},
      {"JOBATTR value", 0x4040000, {0, 0}, 7, 0, 0, 1, "@PJL SET JOBATTR=\"@BKTP=7\"", false},
      {"model without the field", 0x40000, {0, 0}, 7, 0, 0, 1, "", false},
      {"item 1328 off", 0x4000000, {0, 0}, 7, 0, 0, 0, "", false},
      {"enabled by 465", 0x4000000, FeatureWords({0xFFFF002D}), 7, 0, 2, 0, "@BKTP=7", false},
      {"465 not 2", 0x4000000, FeatureWords({0xFFFF002D}), 7, 0, 1, 1, "", false},
      {"box job without the field", 0x4000000, FeatureWords({0xFFFF002A}), 7, 3, 0, 1, "", false},
      {"other job with it", 0x4000000, FeatureWords({0xFFFF002A}), 7, 2, 0, 1, "@BKTP=7", false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    dddb::Model m = BaseModel(r.flags);
    m.Nums(39, r.features);
    Entry(m, 0, {}, "%INSERT");
    Entry(m, 0, {}, "@PJL ENTER LANGUAGE=", "KRDL");
    Open(m);
    Set(321, 2);
    Set(446, 1);
    Set(334, r.v334);
    Set(465, r.v465);
    Set(1328, r.v1328);
    JobHeaderContext c = Context(nullptr);
    c.writeJobStrings = 0;
    c.bktpValue = r.value;
    const std::string head = kUel + Now();
    EXPECT_EQ(Header(&c), head + (r.field.empty() ? "" : r.field + "\n") + "@PJL ENTER LANGUAGE=KRDL\n");
    EXPECT_EQ(c.bktpOffset, r.placeholder ? DWORD(head.size()) : 0u);
  }
}

TEST_F(Frame, SizeBound) {
  struct Row {
    const char *what;
    DWORD flags;
    uint8_t classByte;
    uint32_t bound;
    uint32_t h24;
    INT32 want;
  } rows[] = {
      {"plain", 0, 0, 600, 2, 1650},
      {"JOBATTR", 0x40000, 0, 600, 2, 1689},
      {"plain, @BKTP and three job-string lines", 0x0420000C, 0, 600, 2, 1786},
      {"JOBATTR, @BKTP and three job-string lines", 0x0424000C, 0, 600, 2, 1900},
      {"class 2: 178 + 2 x 3 + 21", 0, 1, 600, 2, 1677},
      {"class 4, JOBATTR: 178 + 2 x 3 + 40", 0x40000, 3, 600, 2, 1735},
      {"class 3 ignores the factors", 0, 2, 600, 0, 1650},
      {"entry 2 zero", 0, 0, 0, 2, -140},
      {"class 2 without entry 24", 0, 1, 600, 0, -140},
      {"beyond 32 bits", 0, 0, 0xFFFFFFFF, 2, -140},
      {"just below 2^31", 0, 0, 0x7FFFFFFF - 1050, 2, 0x7FFFFFFF},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    dddb::Model m = BaseModel(r.flags, r.classByte, r.bound);
    m.Num(24, r.h24);
    Open(m);
    EXPECT_EQ(jobhdr_GetBufferSize(&primary_, &chained_), r.want);
  }
}

TEST_F(Frame, SlotIsKept) {
  UseWindows95();
  /* b = 1650: 1646 bytes of room, so a text of 1645 bytes fits. */
  for (const auto &[extra, fits] : {std::pair<size_t, bool>{1568, true}, {1569, false}, {5000, false}}) {
    SCOPED_TRACE(extra);
    dddb::Model m = BaseModel(0);
    const std::string fixed(extra, 'v');
    Entry(m, 0, {}, "@PJL SET X=", fixed.c_str());
    Open(m);
    JobHeaderContext c = Context(nullptr);
    const std::string h = Header(&c);
    if (fits) EXPECT_EQ(h.size(), 1645u);
    else EXPECT_EQ(h, "ERROR -310");
  }
}

TEST_F(Frame, ErrorCodes) {
  UseWindows95();
  struct Row {
    const char *what;
    std::function<void(dddb::Model &)> add;
    INT32 code;
  } rows[] = {
      {"no command", [](dddb::Model &m) { Entry(m, 12, {}, ""); }, -120},
      {"neither item nor value", [](dddb::Model &m) { Entry(m, 0, {}, "@PJL X="); }, -130},
      {"comparison code 9", [](dddb::Model &m) { Entry(m, 0, {R(16, 9, 1, 4)}, "@PJL X=", "1"); }, -160},
      {"comparison code 0", [](dddb::Model &m) { Entry(m, 0, {R(16, 0, 1, 4)}, "@PJL X=", "1"); }, -160},
      {"a LOGFONT rule", [](dddb::Model &m) {
         Entry(m, 0, {Cond{304, 1, 0, Value{9, dddb::Bytes(92, 0)}, 4}}, "@PJL X=", "1");
       }, -170},
      {"a flag by order", [](dddb::Model &m) { Entry(m, 0, {R(5203, 3, 1, 4)}, "@PJL X=", "1"); }, -175},
      {"a text by order", [](dddb::Model &m) { Entry(m, 0, {Cond{338, 5, 0, Value::Text("A"), 4}}, "@PJL X=", "1"); },
       -175},
      {"a LOGFONT written", [](dddb::Model &m) { Entry(m, 304, {}, "@PJL X="); }, -220},
      {"a value of the wrong size", [](dddb::Model &m) {
         Entry(m, 0, {Cond{266, 1, 0, Value::Num32(3, 1), 4}}, "@PJL X=", "1");
       }, -230},
      {"an unknown item written", [](dddb::Model &m) { Entry(m, 2000, {}, "@PJL X="); }, -410},
      {"an unknown item in a rule", [](dddb::Model &m) {
         Entry(m, 0, {Cond{2000, 1, 0, Value::Num16(3, 1), 4}}, "@PJL X=", "1");
       }, -410},
      {"a rule of another type", [](dddb::Model &m) {
         Entry(m, 0, {Cond{16, 1, 0, Value::Num16(3, 1), 4}}, "@PJL X=", "1");
       }, -420},
      {"connector 7", [](dddb::Model &m) { Entry(m, 0, {R(16, 1, 1, 7)}, "@PJL X=", "1"); }, -450},
      {"a value list that is not there", [](dddb::Model &m) {
         Entry(m, 0, {Cond{16, 1, 0, Value::ArrayRef(9), 4}}, "@PJL X=", "1");
       }, -1},
      {"an unknown paper", [](dddb::Model &m) { Entry(m, 410, {}, "@PJL SET PAPER="); }, -610},
      {"item 335 neither 0 nor 1", [](dddb::Model &m) { Entry(m, 1831, {R(16, 1, 0, 4)}, "@PJL ACCOUNT="); }, -620},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    dddb::Model m = BaseModel(0);
    Entry(m, 0, {}, "@PJL ENTER LANGUAGE=", "KRDL");
    r.add(m);
    Open(m);
    Set(410, 7); /* Executive: not in the paper-name table */
    Set(335, 2);
    EXPECT_EQ(Header(), "ERROR " + std::to_string(r.code));
  }
  /* A damaged entry: its rule array runs past the file. */
  dddb::Model m = BaseModel(0);
  Entry(m, 0, {R(16, 1, 1, 4)}, "@PJL X=", "1");
  dddb::Built b = dddb::Build(m);
  dddb::Put16(b.primary, b.layout.nodeOffset.at({15, 1}) + 6 + 2 + 4, 0xFFFF);
  WriteRootFile("drives/c/Drivers/M.DDD", std::string(b.primary.begin(), b.primary.end()));
  if (open_) ddd_ClosePair(&primary_, &chained_);
  ASSERT_EQ(ddd_Open(u"C:\\Drivers\\M.DDD", &primary_, &chained_), 0);
  EXPECT_EQ(Header(), "ERROR -110");
  /* Arguments. */
  JobHeaderContext c = Context();
  EXPECT_EQ(jobhdr_Build(&primary_, &chained_, &c, nullptr), -440);
  EXPECT_EQ(jobhdr_Build(nullptr, &chained_, &c, nullptr), -440);
}

/* ---- the set ---- */

class HeaderSet : public JobTest {
 protected:
  /* A fax model (class 2) whose header carries the fax lines. */
  void OpenFaxModel() {
    dddb::Model m = BaseModel(0, 1);
    m.Nums(39, FeatureWords({0xFFFF0037}));
    Entry(m, 0, {}, "@PJL JOB MODE=", "FAX");
    Entry(m, 0, {}, "%INSERT");
    Entry(m, 0, {}, "@PJL ENTER LANGUAGE=", "KRDL");
    Open(m);
  }
  JobHeaderSetInput Input(const std::vector<BYTE> *fax) {
    JobHeaderSetInput in{};
    in.model = &primary_;
    in.chained = &chained_;
    in.settings = settings_.data();
    in.printerData = printerData_.data();
    in.documentName = u"Doc";
    in.faxJob = fax != nullptr;
    in.faxList = fax ? fax->data() : nullptr;
    in.faxListBytes = fax ? DWORD(fax->size()) : 0;
    return in;
  }
  static std::string SlotText(const BYTE *s, DWORD b, DWORD i) {
    const BYTE *slot = s + 20 + b * i;
    return std::string(reinterpret_cast<const char *>(slot + 4), pl_get32(slot));
  }
};

TEST_F(HeaderSet, OnePrintHeader) {
  OpenFaxModel();
  Set(16, 2);
  JobHeaderSetInput in = Input(nullptr);
  BYTE *s = nullptr;
  DWORD bytes = 0;
  ASSERT_EQ(jobhdr_BuildSet(&in, &s, &bytes), 1);
  ASSERT_NE(s, nullptr);
  const DWORD b = DWORD(jobhdr_GetBufferSize(&primary_, &chained_));
  EXPECT_EQ(b, 1677u);
  EXPECT_EQ(bytes, (b + 8) * 1 + 20);
  EXPECT_EQ(GlobalSize(s), (b + 12) * 1 + 20);
  const DWORD head[5] = {1, b, 20, 20 + b, 24 + b};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(pl_get32(s + 4 * k), head[k]) << k;
  const std::string pre = kUel + "@PJL JOB MODE=FAX\n@PJL SET STRINGCODESET=UTF8\n" + Now() + "@PJL COMMENT DNAME=Doc\n";
  EXPECT_EQ(SlotText(s, b, 0), pre + "@PJL SET QRASIDE2START=    0\n@PJL ENTER LANGUAGE=KRDL\n");
  EXPECT_EQ(pl_get32(s + 20 + b), 0u);                  /* no @BKTP field */
  EXPECT_EQ(pl_get32(s + 24 + b), DWORD(pre.size()));   /* the side-2 line */
  GlobalFree(s);
}

TEST_F(HeaderSet, FaxDestinationsOnePerHeaderOrAllInOne) {
  OpenFaxModel();
  Set(16, 1);
  Set(380, 3);
  const std::vector<BYTE> list = FaxList({u"0123456789", u"111", u"2222"});
  const std::string pre = kUel + "@PJL JOB MODE=FAX\n@PJL SET STRINGCODESET=UTF8\n" + Now() + "@PJL COMMENT DNAME=Doc\n";
  const std::string lines[3] = {"@FANU='0123456789'\r\n", "@FANU='111'\r\n", "@FANU='2222'\r\n"};
  const std::string tail = "@PJL ENTER LANGUAGE=KRDL\n";
  JobHeaderSetInput in = Input(&list);
  BYTE *s = nullptr;
  DWORD bytes = 0;
  const DWORD b = DWORD(jobhdr_GetBufferSize(&primary_, &chained_));
  /* Item 379 = 0: three headers, one destination each. */
  ASSERT_EQ(jobhdr_BuildSet(&in, &s, &bytes), 1);
  EXPECT_EQ(pl_get32(s), 3u);
  EXPECT_EQ(pl_get32(s + 12), 20 + 3 * b);
  EXPECT_EQ(pl_get32(s + 16), 20 + 3 * b + 12);
  EXPECT_EQ(bytes, (b + 8) * 3 + 20);
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(SlotText(s, b, i), pre + lines[i] + tail) << i;
    EXPECT_EQ(pl_get32(s + 20 + 3 * b + 4 * i), 0u);
    EXPECT_EQ(pl_get32(s + 20 + 3 * b + 12 + 4 * i), 0u); /* item 16 = 1: no side-2 line */
  }
  GlobalFree(s);
  /* Item 379 set: one header with all three. */
  Set(379, 1);
  ASSERT_EQ(jobhdr_BuildSet(&in, &s, &bytes), 1);
  EXPECT_EQ(pl_get32(s), 1u);
  EXPECT_EQ(SlotText(s, b, 0), pre + lines[0] + lines[1] + lines[2] + tail);
  GlobalFree(s);
  /* A list whose count differs from item 380: no lines, no error. */
  Set(380, 2);
  ASSERT_EQ(jobhdr_BuildSet(&in, &s, &bytes), 1);
  EXPECT_EQ(SlotText(s, b, 0), pre + tail);
  GlobalFree(s);
}

TEST_F(HeaderSet, FailuresDropTheSet) {
  OpenFaxModel();
  Set(380, 2);
  const std::vector<BYTE> list = FaxList({u"1", u"2"});
  JobHeaderSetInput in = Input(&list);
  BYTE *s = reinterpret_cast<BYTE *>(1);
  DWORD bytes = 7;
  /* No list given and none stored: the header's list is missing (-610). */
  in.faxList = nullptr;
  EXPECT_EQ(jobhdr_BuildSet(&in, &s, &bytes), 255);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(bytes, 0u);
  /* A bound so large that three slots pass 32 bits: no set, result 1. */
  dddb::Model m = BaseModel(0, 1, 0x60000000);
  Entry(m, 0, {}, "%INSERT");
  Open(m);
  Set(380, 3);
  const std::vector<BYTE> three = FaxList({u"1", u"2", u"3"});
  in = Input(&three);
  EXPECT_EQ(jobhdr_BuildSet(&in, &s, &bytes), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_GT(jhs_AllocBytes(UINT64(jobhdr_GetBufferSize(&primary_, &chained_)), 3), 0xFFFFFFFFull);
}

}  // namespace
