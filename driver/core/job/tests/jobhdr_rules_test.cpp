// Job-command entries: the rules (the worked connector examples, every
// comparison code of every type, value lists of numbers and texts, rules
// without values), the duplicate tracker's forms in a reduced header.
#include <functional>

#include "job_fixture.h"

using namespace pdrv;
using namespace jobtest;

namespace {

class Rules : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    UseWindows95(); /* no job-mode entry needed */
  }
  /* The entry lines of a header (the frame's lines cut off). */
  std::string Body() {
    JobHeaderContext c = Context(nullptr);
    const std::string h = Header(&c);
    const std::string frame = kUel + Now();
    if (h.compare(0, frame.size(), frame) != 0) return h;
    return h.substr(frame.size());
  }
};

/* Items of the three conditions A, B and C. */
constexpr WORD kA = 16, kB = 7, kC = 12;

TEST_F(Rules, ConnectorExamples) {
  struct Row {
    const char *what;
    std::vector<Cond> rules;
    std::function<bool(bool, bool, bool)> written;
  } rows[] = {
      {"no rules", {}, [](bool, bool, bool) { return true; }},
      {"A end", {R(kA, 1, 2, 4)}, [](bool a, bool, bool) { return a; }},
      {"A and, B term, C end", {R(kA, 1, 2, 1), R(kB, 1, 1, 3), R(kC, 1, 5, 4)},
       [](bool a, bool b, bool c) { return (a && b) || c; }},
      {"A or, B term", {R(kA, 1, 2, 2), R(kB, 1, 1, 3)}, [](bool a, bool b, bool) { return a || b; }},
      {"A or, B and, C term", {R(kA, 1, 2, 2), R(kB, 1, 1, 1), R(kC, 1, 5, 3)},
       [](bool a, bool b, bool c) { return (a || b) && c; }},
      {"A and-not, B end", {R(kA, 1, 2, 5), R(kB, 1, 1, 4)}, [](bool a, bool b, bool) { return !a && b; }},
      {"A end-not", {R(kA, 1, 2, 6)}, [](bool a, bool, bool) { return !a; }},
      {"A and, B end-not", {R(kA, 1, 2, 1), R(kB, 1, 1, 6)}, [](bool a, bool b, bool) { return !a || !b; }},
      {"A term only", {R(kA, 1, 2, 3)}, [](bool a, bool, bool) { return a; }},
  };
  for (const Row &r : rows) {
    dddb::Model m = BaseModel(0);
    Entry(m, 0, r.rules, "@PJL SET X=", "1");
    Open(m);
    for (int bits = 0; bits < 8; ++bits) {
      const bool a = bits & 1, b = bits & 2, c = bits & 4;
      SCOPED_TRACE(std::string(r.what) + " A=" + std::to_string(a) + " B=" + std::to_string(b) + " C=" +
                   std::to_string(c));
      Set(kA, a ? 2 : 1);
      Set(kB, b ? 1 : 2);
      Set(kC, c ? 5 : 6);
      EXPECT_EQ(Body(), r.written(a, b, c) ? "@PJL SET X=1\n" : "");
    }
  }
}

/* Whether "item <code> value" holds for an item below, equal to and
 * above the value: codes 1 equal, 2 different, 3 below, 4 at most, 5
 * above, 6 at least; 7, 8, 10, 11 and 12 act as equal. */
struct CodeRow {
  int code;
  bool below, equal, above;
};
constexpr CodeRow kCodes[] = {{1, false, true, false},  {2, true, false, true},   {3, true, false, false},
                              {4, true, true, false},   {5, false, false, true},  {6, false, true, true},
                              {7, false, true, false},  {8, false, true, false},  {10, false, true, false},
                              {11, false, true, false}, {12, false, true, false}};

TEST_F(Rules, EveryCodeOfEveryOrderedType) {
  struct Type {
    const char *what;
    WORD item;
    Value value;            /* the rule's value            */
    uint32_t below, equal, above; /* item values             */
  } types[] = {
      {"int16", 7, Value::Num16(2, 2), uint32_t(-3), 2, 9},
      {"uint16", 266, Value::Num16(3, 0x8000), 2, 0x8000, 0xFFFF},
      {"int32", 1825, Value::Num32(4, 5), uint32_t(-70000), 5, 70000},
      {"uint32", 14, Value::Num32(5, 0x80000000u), 1, 0x80000000u, 0xFFFFFFFFu},
      {"byte", 308, Value::Byte(8, 100), 99, 100, 200},
      {"LOGFONT field", 306, Value::Num32(10, 0), uint32_t(-5), 0, 5},
  };
  for (const Type &t : types) {
    dddb::Model m = BaseModel(0);
    for (const CodeRow &c : kCodes)
      Entry(m, 0, {Cond{t.item, uint8_t(c.code), 0, t.value, 4}}, ("@PJL SET C" + std::to_string(c.code) + "=").c_str(),
            "1");
    Open(m);
    for (int ord = -1; ord <= 1; ++ord) {
      SCOPED_TRACE(std::string(t.what) + " ord " + std::to_string(ord));
      Set(t.item, ord < 0 ? t.below : ord == 0 ? t.equal : t.above);
      std::string want;
      for (const CodeRow &c : kCodes)
        if (ord < 0 ? c.below : ord == 0 ? c.equal : c.above) want += "@PJL SET C" + std::to_string(c.code) + "=1\n";
      EXPECT_EQ(Body(), want);
    }
  }
}

TEST_F(Rules, FlagsAndTextsCompareForEquality) {
  dddb::Model m = BaseModel(0);
  Entry(m, 0, {Cond{5203, 1, 0, Value::Byte(1, 1), 4}}, "@PJL SET FLAGON=", "1");
  Entry(m, 0, {Cond{5203, 2, 0, Value::Byte(1, 1), 4}}, "@PJL SET FLAGOFF=", "1");
  Entry(m, 0, {Cond{338, 1, 0, Value::Text("BOX"), 4}}, "@PJL SET TEXTIS=", "1");
  Entry(m, 0, {Cond{338, 2, 0, Value::Text("BOX"), 4}}, "@PJL SET TEXTNOT=", "1");
  Entry(m, 0, {Cond{338, 1, 0, Value::Text(""), 4}}, "@PJL SET NOVALUE=", "1");   /* no value: false */
  Entry(m, 0, {Cond{338, 1, 0, Value::Text(""), 6}}, "@PJL SET NOVALUENOT=", "1"); /* inverted: true  */
  Open(m);
  Set(5203, 1);
  SetText(338, u"BOX");
  EXPECT_EQ(Body(), "@PJL SET FLAGON=1\n@PJL SET TEXTIS=1\n@PJL SET NOVALUENOT=1\n");
  Set(5203, 0);
  SetText(338, u"BOXES");
  EXPECT_EQ(Body(), "@PJL SET FLAGOFF=1\n@PJL SET TEXTNOT=1\n@PJL SET NOVALUENOT=1\n");
}

/* A kind-20 value list: type, element size, elements. */
void ValueList(dddb::Model &m, uint16_t id, uint8_t type, uint16_t size, const dddb::Bytes &elements,
               uint16_t count) {
  m.Add(20, id, NodeBody().u16(0).u8(type).u16(size).u32(0).u16(count).raw(elements));
}
dddb::Bytes Utf16Cells(const std::vector<std::u16string> &texts, size_t cell) {
  dddb::Bytes b;
  for (const auto &t : texts) {
    dddb::Bytes c(cell, 0);
    for (size_t i = 0; i < t.size(); ++i) pl_put16(&c[2 * i], t[i]);
    b.insert(b.end(), c.begin(), c.end());
  }
  return b;
}

TEST_F(Rules, ValueLists) {
  dddb::Model m = BaseModel(0);
  ValueList(m, 1, 2, 2, {1, 0, 3, 0}, 2);                          /* duplex 1 or 3  */
  ValueList(m, 2, 2, 2, {}, 0);                                    /* empty          */
  ValueList(m, 3, 6, 8, Utf16Cells({u"A4", u"A3"}, 8), 2);         /* texts A4, A3   */
  Entry(m, 0, {Cond{16, 1, 0, Value::ArrayRef(1), 4}}, "@PJL SET ANY=", "1");
  Entry(m, 0, {Cond{16, 2, 0, Value::ArrayRef(1), 4}}, "@PJL SET NONE=", "1");
  Entry(m, 0, {Cond{16, 5, 0, Value::ArrayRef(1), 4}}, "@PJL SET ABOVEONE=", "1");
  Entry(m, 0, {Cond{16, 1, 0, Value::ArrayRef(2), 4}}, "@PJL SET EMPTYEQ=", "1");
  Entry(m, 0, {Cond{16, 2, 0, Value::ArrayRef(2), 4}}, "@PJL SET EMPTYNE=", "1");
  Entry(m, 0, {Cond{19, 1, 0, Value::ArrayRef(3), 4}}, "@PJL SET FORMIN=", "1");
  Entry(m, 0, {Cond{19, 2, 0, Value::ArrayRef(3), 4}}, "@PJL SET FORMOUT=", "1");
  Open(m);
  struct Row {
    int duplex;
    const char16_t *form;
    std::string want;
  } rows[] = {
      {1, u"A3", "@PJL SET ANY=1\n@PJL SET EMPTYNE=1\n@PJL SET FORMIN=1\n"},
      {3, u"A4", "@PJL SET ANY=1\n@PJL SET ABOVEONE=1\n@PJL SET EMPTYNE=1\n@PJL SET FORMIN=1\n"},
      {2, u"Letter", "@PJL SET NONE=1\n@PJL SET ABOVEONE=1\n@PJL SET EMPTYNE=1\n@PJL SET FORMOUT=1\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.duplex);
    Set(16, uint32_t(r.duplex));
    SetText(19, r.form);
    EXPECT_EQ(Body(), r.want);
  }
  /* An empty list by order has no answer. */
  dddb::Model e = BaseModel(0);
  ValueList(e, 1, 2, 2, {}, 0);
  Entry(e, 0, {Cond{16, 3, 0, Value::ArrayRef(1), 4}}, "@PJL SET X=", "1");
  Open(e);
  EXPECT_EQ(Body(), "ERROR -1");
}

TEST_F(Rules, ReducedHeaderTracker) {
  struct Row {
    const char *what;
    DWORD flags;
    std::function<void(dddb::Model &)> entries;
    std::string full, reduced;
  } rows[] = {
      {"plain commands",
       0,
       [](dddb::Model &m) {
         Entry(m, 0, {}, "@PJL SET A=", "1");
         Entry(m, 0, {}, "@PJL SET A=", "2");
         Entry(m, 0, {}, "@PJL SET B=", "1", 1);
         Entry(m, 0, {}, "@PJL SET A=", "3", 1);
       },
       "@PJL SET A=1\n@PJL SET A=2\n@PJL SET B=1\n@PJL SET A=3\n", "@PJL SET B=1\n"},
      {"JOBATTR attributes",
       0x40000,
       [](dddb::Model &m) {
         Entry(m, 0x9026, {}, "@PJL SET JOBATTR=", "@JOBNAME=");
         Entry(m, 8201, {}, "@PJL SET JOBATTR=", "@JOBNAME=", 1);
         Entry(m, 0, {}, "@PJL SET JOBATTR=", "\"@COPY=2\"");
         Entry(m, 0, {}, "@PJL SET JOBATTR=", "@COPY=3", 1);
         Entry(m, 0, {}, "@PJL SET JOBATTR=", "NOEQUALS");
       },
       "@PJL SET JOBATTR=\"@JOBNAME=Report\"\n@PJL SET JOBATTR=\"@COPY=2\"\n@PJL SET JOBATTR=@COPY=3\n"
       "@PJL SET JOBATTR=NOEQUALS\n",
       "@PJL SET JOBATTR=NOEQUALS\n"},
      {"commands kept to 128 characters",
       0,
       [](dddb::Model &m) {
         const std::string longer = std::string(200, 'K') + "=";
         Entry(m, 0, {}, longer.c_str(), "1");
         Entry(m, 0, {}, std::string(128, 'K').c_str(), "2", 1);
         Entry(m, 0, {}, longer.c_str(), "3", 1);
       },
       std::string(200, 'K') + "=1\n" + std::string(128, 'K') + "2\n" + std::string(200, 'K') + "=3\n",
       std::string(200, 'K') + "=3\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    dddb::Model m = BaseModel(r.flags, 0, 2000);
    r.entries(m);
    Open(m);
    Set(8201, 1);
    JobHeaderContext c = Context(u"Report");
    c.monitorAvailable = 0;
    const std::string frame = kUel + Now() + "@PJL COMMENT DNAME=Report\n";
    Set(336, 0);
    EXPECT_EQ(Header(&c), frame + r.full);
    Set(336, 1);
    EXPECT_EQ(Header(&c), frame + r.reduced);
  }
}

}  // namespace
