// The installed-options query through the device library's stand-in: one
// option query of each kind and flag, the version and threshold tables,
// trays matched by their tray rules to a paper exactly, within the
// tolerance, to a custom size or by the tray's range, the custom media
// name, and every failure giving 0 with nothing left; the tray rules.
#include <functional>

#include "devinfo_fixture.h"
#include "options.h"

using namespace pdrv;
using namespace devtest;

namespace {

using dddb::Cond;

/* An option query entry (kind 22). */
void Query(dddb::Model &m, uint16_t id, uint16_t group, uint16_t item, uint8_t type, uint16_t size, uint8_t kind,
           uint16_t flags, uint16_t index, const std::vector<dddb::Str> &keys, const std::vector<Value> &table) {
  m.Add(22, id, NodeBody().u16(group).u16(item).u8(type).u16(size).u8(kind).u16(flags).u16(index).strings(keys).values(table));
}

dddb::Model OptionsModel(bool media = true) {
  dddb::Model m = DeviceModel({0xFFFF0031, 0xFFFF003C});
  using V = Value;
  Query(m, 1, 3, 4097, 1, 4, 1, 0, 0, {"DuplexUnit"}, {});
  Query(m, 2, 3, 4365, 3, 2, 129, 0x40, 0, {"FirmwareMajor", "FirmwareMinor", "FirmwareBuild"},
        {V::Num32(4, 0x020100), V::Num16(3, 1), V::Num32(4, 0x020200), V::Num16(3, 2), V::Num32(4, 0x030000),
         V::Num16(3, 3)});
  Query(m, 3, 3, 4364, 3, 2, 129, 0x100, 0, {"MemorySize"},
        {V::Num32(4, 256), V::Num16(3, 1), V::Num32(4, 512), V::Num16(3, 2), V::Num32(4, 768), V::Num16(3, 3)});
  Query(m, 4, 3, 4366, 3, 2, 129, 0x80, 0, {"FinisherType"}, {V::Num32(4, 1), V::Num16(3, 10), V::Num32(4, 2), V::Num16(3, 20)});
  Query(m, 5, 3, 4353, 8, 1, 129, 0x400, 0, {"Tray2", "Tray3", "Tray4"},
        {V::Num32(5, 1), V::Byte(8, 2), V::Num32(5, 3), V::Byte(8, 3), V::Num32(5, 7), V::Byte(8, 4)});
  Query(m, 6, 3, 4354, 8, 1, 129, 0x200, 0, {"HardDisk"}, {V::Num32(4, 0), V::Byte(8, 0), V::Num32(4, 1), V::Byte(8, 1)});
  Query(m, 7, 3, 4355, 8, 1, 129, 0x800, 0, {"StapleUnit"}, {V::Num32(5, 5), V::Byte(8, 1), V::Num32(5, 6), V::Byte(8, 2)});
  Query(m, 8, 2, 5643, 6, 60, 6, 0, 0, {"SysName"}, {});
  Query(m, 9, 2, 8205, 5, 4, 5, 1, 2, {"FirmwareVersion"}, {});
  Query(m, 10, 2, 4363, 8, 1, 4, 8, 0, {"TonerLevel"}, {});
  Query(m, 11, 3, 4356, 8, 1, 129, 0x80, 0, {"Odd"}, {V::Num32(4, 1)});            /* odd table: none      */
  Query(m, 12, 3, 4357, 8, 1, 129, 0, 0, {"NoFlag"}, {V::Num32(4, 1), V::Byte(8, 1)}); /* no table flag: none */
  Query(m, 13, 3, 4358, 8, 1, 129, 0x80, 0, {"FinisherType"}, {V::Num32(4, 9), V::Byte(8, 1)}); /* no row: none */
  /* Papers in the query's unit (a tray's dimensions are 100 times it). */
  m.Add(17, 100, dddb::LimitsBody(210, 297, 210, 297));
  m.Add(17, 101, dddb::LimitsBody(216, 279, 216, 279));
  m.Add(17, 102, dddb::LimitsBody(0, 0, 0, 0));
  m.Add(17, 103, dddb::LimitsBody(100, 100, 300, 432));
  m.Add(10, 9, dddb::PaperBody(kFormat, "A4", 0, 100, 102, 102, 0, 0, 0, 0, 0));
  m.Add(10, 1, dddb::PaperBody(kFormat, "Letter", 0, 101, 102, 102, 0, 0, 0, 0, 0));
  m.Add(10, 262, dddb::PaperBody(kFormat, "User 1", 0, 100, 102, 102, 0, 0, 0, 0, 0));
  if (media) {
    m.Add(19, 1, NodeBody().text("stationery").u8(0).text(""));
    m.Add(19, 13, NodeBody().text("Custom").u8(0).text(""));
    m.Add(19, 5, NodeBody().text("labels").u8(0).text(""));
  }
  m.Add(5, 1, dddb::SourceBody(kFormat, "Tray 1", 103, 0, {9, 1}, {}, 0));
  m.Add(5, 3, dddb::SourceBody(kFormat, "Tray 2", 103, 0, {1}, {}, 0));
  m.Add(23, 1, NodeBody().conds({Cond{4097, 1, 0, Value::Byte(1, 1), 4}}, true).triples({{1, 1, 0}}));
  m.Add(23, 2, NodeBody().conds({}, true).triples({{3, 2, 0}}));
  return m;
}

const char *kAnswers =
    "DuplexUnit=1\nFirmwareMajor=2\nFirmwareMinor=1\nFirmwareBuild=5\nMemorySize=600\nFinisherType=2\n"
    "Tray2=1\nTray3=1\nTray4=0\nHardDisk=1\nStapleUnit=6\nSysName=QV Office\nFirmwareVersion.2=17\nTonerLevel=99\n"
    "_QVWOLB_NetworkAddress=192.0.2.7\n_QVWOLB_CommunityName=public\n_QVWOLB_SNMPVersion=258\n"
    "NumberOfInputTray=4\n"
    "InputTrayIndex.0=1\nInputTrayMediaDirection.0=1\nInputTrayMediaDimFeedDirChosen.0=29700\n"
    "InputTrayMediaDimXFeedDirChosen.0=21000\nInputTrayMediaType.0=stationery\n"
    "InputTrayIndex.1=2\nInputTrayMediaDirection.1=2\nInputTrayMediaDimFeedDirChosen.1=21500\n"
    "InputTrayMediaDimXFeedDirChosen.1=29700\nInputTrayMediaType.1=Custom(Blue)\n"
    "InputTrayIndex.2=9\nInputTrayMediaDirection.2=1\nInputTrayMediaDimFeedDirChosen.2=1\n"
    "InputTrayMediaDimXFeedDirChosen.2=1\nInputTrayMediaType.2=x\n"
    "InputTrayIndex.3=1\nInputTrayMediaDirection.3=1\nInputTrayMediaDimFeedDirChosen.3=15000\n"
    "InputTrayMediaDimXFeedDirChosen.3=15000\nInputTrayMediaType.3=labels\n";

/* The answers with key `key`'s line replaced ("" value: removed). */
std::string With(std::string all, const std::string &key, const std::string &value) {
  const size_t at = all.find("\n" + key + "=");
  if (at != std::string::npos) all.erase(at + 1, all.find('\n', at + 1) - at);
  return value.empty() ? all : all + key + "=" + value + "\n";
}

std::string Shown(const OptionSetting &s) {
  std::string v;
  if (s.type == 6) {
    for (const WCHAR *p = s.value.text; p && *p; ++p) v += char(*p);
  } else {
    v = std::to_string(s.value.number);
  }
  return std::to_string(s.item) + ":" + std::to_string(s.type) + ":" + std::to_string(s.size) + ":" + v;
}
std::vector<std::string> List(const OptionSetting *a, DWORD n) {
  std::vector<std::string> v;
  for (DWORD k = 0; k < n; ++k) v.push_back(Shown(a[k]));
  return v;
}

class Options : public DeviceTest {
 public:
  /* The query through the device library; null when it fails. */
  OptionQueryResult *Run() {
    const CustomPaperSize custom[] = {{263, 100, 100}, {262, 215, 297}};
    OptionQueryResult *r = nullptr;
    EXPECT_EQ(r, nullptr);
    return devq_QueryInstalledOptions(window_, context_, u"IP_192.0.2.7", u"QV Office", u"QV Office", 2, custom, &r)
               ? r
               : nullptr;
  }
};

TEST_F(Options, EveryKindThroughTheDeviceLibrary) {
  Open(OptionsModel());
  Answers(kAnswers);
  OptionQueryResult *r = Run();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->address, nullptr);
  EXPECT_EQ(Shown(*r->address), "8213:6:20:192.0.2.7");
  ASSERT_NE(r->community, nullptr);
  EXPECT_EQ(Shown(*r->community), "8212:6:14:public");
  ASSERT_NE(r->snmpVersion, nullptr);
  EXPECT_EQ(Shown(*r->snmpVersion), "8214:8:1:2");
  EXPECT_EQ(List(r->options, r->optionCount),
            (std::vector<std::string>{"4097:1:4:1", "4365:3:2:2", "4364:3:2:3", "4366:3:2:20", "4353:8:1:3",
                                      "4354:8:1:1", "4355:8:1:2"}));
  EXPECT_EQ(List(r->others, r->otherCount),
            (std::vector<std::string>{"5643:6:20:QV Office", "8205:5:4:17", "4363:8:1:0"}));
  EXPECT_EQ(List(r->trays, r->trayCount),
            (std::vector<std::string>{
                /* tray 1 (description 1): A4 exactly, fed long edge first */
                "6145:3:2:9", "6190:3:2:210", "6205:3:2:297", "6160:3:2:1", "6175:3:2:1", "0:0:0:0",
                /* tray 2 (description 3, which takes Letter only): the custom size, custom media */
                "6146:3:2:262", "6191:3:2:215", "6206:3:2:297", "6161:3:2:2", "6176:3:2:13", "6401:6:10:Blue",
                /* tray 9: no description */
                "0:0:0:0", "0:0:0:0", "0:0:0:0", "0:0:0:0", "0:0:0:0", "0:0:0:0",
                /* tray 1 again: 150 x 150 within the tray's range */
                "6145:3:2:275", "6190:3:2:150", "6205:3:2:150", "6160:3:2:2", "6175:3:2:5", "0:0:0:0"}));
  devq_FreeOptionResult(r);
  /* The session was closed. */
  EXPECT_NE(Calls().find("QVWOLB_CloseDevice 1"), std::string::npos);
}

TEST_F(Options, TablesAndMatches) {
  Open(OptionsModel());
  struct Row {
    const char *what, *answers;
    std::string option; /* "" none */
    int index;          /* in the options list */
  } rows[] = {
      {"version 2.1.5: the row for 2.2.0", "FirmwareMajor=2\nFirmwareMinor=1\nFirmwareBuild=5\n", "4365:3:2:2", 1},
      {"version 4.0.0: the last row", "FirmwareMajor=4\nFirmwareMinor=0\nFirmwareBuild=0\n", "4365:3:2:3", 1},
      {"threshold 600: 3", "MemorySize=600\n", "4364:3:2:3", 2},
      {"threshold 900: the last", "MemorySize=900\n", "4364:3:2:3", 2},
      {"threshold 256: 1", "MemorySize=256\n", "4364:3:2:1", 2},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    devq_ResetBinderForTest();
    std::string all = kAnswers;
    for (const char *p = r.answers; *p;) {
      const char *eol = strchr(p, '\n');
      const std::string line(p, eol);
      all = With(all, line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
      p = eol + 1;
    }
    Answers(all);
    OptionQueryResult *q = Run();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Shown(q->options[r.index]), r.option);
    devq_FreeOptionResult(q);
  }
}

TEST_F(Options, FailuresFreeEverything) {
  struct Row {
    const char *what;
    std::string answers;
    bool media;
  } rows[] = {
      {"256 trays", With(kAnswers, "NumberOfInputTray", "256"), true},
      {"a negative count", With(kAnswers, "NumberOfInputTray", "-1"), true},
      {"a missing tray field", With(kAnswers, "InputTrayMediaType.3", ""), true},
      {"no network address", With(kAnswers, "_QVWOLB_NetworkAddress", ""), true},
      {"no media types in the model", kAnswers, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    devq_ResetBinderForTest();
    Open(OptionsModel(r.media));
    Answers(r.answers);
    EXPECT_EQ(Run(), nullptr);
  }
  devq_FreeOptionResult(nullptr);
}

TEST(TrayRules, HoldOverTheAnswers) {
  auto rule = [](WORD item, BYTE code, BYTE value, BYTE connector) {
    DddElement e{};
    e.kind = kElemJoined;
    e.a = item;
    e.op = code;
    e.connector = connector;
    e.value.type = 8;
    e.value.length = 1;
    e.value.count = 1;
    e.value.elemSize = 1;
    e.value.isInline = TRUE;
    e.value.inl[0] = value;
    return e;
  };
  OptionSetting answers[2] = {};
  answers[0].item = 4353;
  answers[0].type = 8;
  answers[0].size = 1;
  answers[0].value.number = 3;
  answers[1].item = 4354;
  answers[1].type = 8;
  answers[1].size = 1;
  answers[1].value.number = 1;
  struct Row {
    const char *what;
    std::vector<DddElement> rules;
    int holds;
  } rows[] = {
      {"empty", {}, 1},
      {"one true, ending its term", {rule(4353, 1, 3, 4)}, 1},
      {"one false", {rule(4353, 1, 2, 4)}, 0},
      {"and of two", {rule(4353, 1, 3, 1), rule(4354, 1, 1, 4)}, 1},
      {"and with a false first", {rule(4353, 1, 2, 1), rule(4354, 1, 1, 4)}, 0},
      {"or: the first true", {rule(4353, 1, 3, 2), rule(4354, 1, 9, 2), rule(4354, 1, 9, 3)}, 1},
      {"or: the last true", {rule(4353, 1, 9, 2), rule(4354, 1, 9, 2), rule(4354, 1, 1, 3)}, 1},
      {"a false term, then a true one", {rule(4353, 1, 9, 3), rule(4354, 1, 1, 4)}, 1},
      {"true, without an end", {rule(4353, 1, 3, 1)}, 1},
      {"no answer", {rule(4360, 1, 3, 4)}, -1},
      {"another type", {[&] { DddElement e = rule(4353, 1, 3, 4); e.value.type = 3; return e; }()}, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    DddArray a{};
    a.kind = kElemJoined;
    a.count = WORD(r.rules.size());
    a.items = const_cast<DddElement *>(r.rules.data());
    EXPECT_EQ(devq_EvalTrayRules(a, answers, 2), r.holds);
  }
}

}  // namespace
