/*
 * sample_model.cpp - the sample model "QV-4200 Office/Duo" as tables.
 *
 * The readable source of the sample description pair: every line below is
 * one header entry or one node.  outside/README.md lists what it holds;
 * dddbuild writes it as QV4200.DDD (primary) and QV4200X.DDD (chained).
 * Sizes are in 0.1 mm.  Option nodes (kind 14) and rule nodes are numbered
 * by their position in their section, as the reader's callers require.
 */
#include "sample_model.h"

namespace qvsample {

using dddb::Cond;
using dddb::NodeBody;
using dddb::Str;
using dddb::Value;

namespace {

constexpr uint32_t kFormat = 0x1600;

/* One paper of item 8: code, name, size (or size range), printable limits. */
struct PaperRow {
  uint16_t code;       /* paper code (kind-10 id)                  */
  const char *name;    /* option and paper name                     */
  int16_t w, h;        /* size, or the range minimum for code 256   */
  int16_t w2, h2;      /* range maximum for code 256, else w, h     */
};
constexpr PaperRow kPapers[] = {
    {9, "A4", 2100, 2970, 2100, 2970},          {1, "Letter", 2159, 2794, 2159, 2794},
    {8, "A3", 2970, 4200, 2970, 4200},          {11, "A5", 1480, 2100, 1480, 2100},
    {13, "B5 (JIS)", 1820, 2570, 1820, 2570},   {5, "Legal", 2159, 3556, 2159, 3556},
    {7, "Executive", 1841, 2667, 1841, 2667},   {12, "B4 (JIS)", 2570, 3640, 2570, 3640},
    {27, "Envelope DL", 1100, 2200, 1100, 2200}, {28, "Envelope C5", 1620, 2290, 1620, 2290},
    {262, "User Paper 1", 2100, 2970, 2100, 2970}, {256, "User Size", 900, 1480, 2970, 4318},
};

/* One paper source: source value, name, accepted papers, user-size limits. */
struct SourceRow {
  uint16_t id;                         /* source value (kind-5 id) */
  const char *name;                    /* display name             */
  std::vector<uint16_t> papers;        /* accepted paper codes     */
  int16_t minW, minH, maxW, maxH;      /* user-size limits         */
};

/* A rule of a job-command entry: item, comparison code, value, connector. */
Cond Rule(uint16_t item, uint8_t code, const Value &v, uint8_t connector) { return Cond{item, code, 0, v, connector}; }

/* One job-command entry (kind 15): item, rules, command, fixed value,
 * entry flags (bit 0: kept in a reduced header). */
void Entry(dddb::Model &m, uint16_t item, const std::vector<Cond> &rules, const char *command, const char *fixed,
           uint16_t flags) {
  uint16_t id = 1; /* entries are read by position; ids follow it */
  for (const dddb::Node &n : m.nodes)
    if (n.kind == 15) ++id;
  m.Add(15, id, NodeBody().u16(item).conds(rules, true).text(command).text(fixed).u16(flags));
}

/* The model's job header: 40 entries, with rules of every connector (1
 * and, 2 or, 3 term, 4 end, 5 and-not, 6 end-not), every comparison code
 * and every type the rules compare, a value-list reference, the
 * insertion point ('%') and the job-mode entry. */
void AddJobHeader(dddb::Model &m, const uint32_t res[3]) {
  using V = Value;
  const V on = V::Byte(1, 1);
  Entry(m, 0, {Rule(14, 1, V::Num32(5, res[0]), 4)}, "@PJL SET RESOLUTION", "=600", 5);
  Entry(m, 0, {}, "@PJL JOB MODE=", "PRINTER", 1);
  Entry(m, 0, {Rule(14, 1, V::Num32(5, res[1]), 4)}, "@PJL SET RESOLUTION", "=1200", 1);
  Entry(m, 0, {Rule(14, 1, V::Num32(5, res[2]), 4)}, "@PJL SET RESOLUTION", "=300", 1);
  Entry(m, 12, {}, "@PJL SET COPIES=", "", 1);
  Entry(m, 0, {Rule(16, 1, V::Num16(2, 1), 4)}, "@PJL SET DUPLEX=", "OFF", 1);
  Entry(m, 0, {Rule(16, 2, V::Num16(2, 1), 4)}, "@PJL SET DUPLEX=", "ON", 1);
  Entry(m, 0, {Rule(16, 1, V::Num16(2, 2), 4)}, "@PJL SET BINDING=", "LONGEDGE", 0);
  Entry(m, 0, {Rule(16, 1, V::Num16(2, 3), 4)}, "@PJL SET BINDING=", "SHORTEDGE", 0);
  Entry(m, 0, {Rule(7, 1, V::Num16(2, 1), 4)}, "@PJL SET ORIENTATION=", "PORTRAIT", 0);
  Entry(m, 0, {Rule(7, 1, V::Num16(2, 2), 4)}, "@PJL SET ORIENTATION=", "LANDSCAPE", 0);
  Entry(m, 0, {Rule(270, 1, V::Num16(3, 2), 4)}, "@PJL SET RENDERMODE=", "COLOR", 0);
  Entry(m, 0, {Rule(270, 2, V::Num16(3, 2), 4)}, "@PJL SET RENDERMODE=", "GRAYSCALE", 0);
  Entry(m, 13, {}, "@PJL SET MEDIASOURCE=", "", 0);
  Entry(m, 266, {Rule(266, 6, V::Num16(3, 1), 1), Rule(266, 4, V::Num16(3, 3), 4)}, "@PJL SET OUTBIN=", "", 0);
  Entry(m, 410, {Rule(410, 5, V::Num16(3, 0), 1), Rule(410, 3, V::Num16(3, 262), 4)}, "@PJL SET PAPER=", "", 0);
  Entry(m, 411, {Rule(411, 5, V::Num16(3, 261), 1), Rule(411, 3, V::Num16(3, 302), 4)}, "@PJL SET CUSTOMPAPER=", "",
        0);
  Entry(m, 412, {Rule(410, 5, V::Num16(3, 0), 4)}, "@PJL SET FEEDEDGE=", "", 0);
  Entry(m, 0x9026, {}, "@PJL SET DOCNAME=", "", 0);
  Entry(m, 8193, {}, "@PJL SET USERNAME=", "", 1);
  Entry(m, 8201, {Rule(1333, 1, on, 4)}, "@PJL SET JOBID=", "", 0);
  Entry(m, 0, {}, "%JOBSTRINGS", "", 1);
  Entry(m, 0, {Rule(334, 1, V::Num16(3, 1), 2), Rule(334, 1, V::Num16(3, 2), 3)}, "@PJL SET HOLD=", "ON", 0);
  Entry(m, 435, {Rule(334, 1, V::Num16(3, 3), 4)}, "@PJL SET BOXNUMBER=", "", 0);
  Entry(m, 338, {Rule(336, 1, V::Num16(3, 1), 1), Rule(338, 2, V::Text("NONE"), 4)}, "@PJL SET DESTINATION=", "", 0);
  Entry(m, 0x8010, {Rule(334, 1, V::Num16(3, 4), 4)}, "@PJL SET HOLDTIME=", "", 0);
  Entry(m, 1800, {Rule(334, 1, V::Num16(3, 5), 4)}, "@PJL SET FAXTIME=", "", 0);
  Entry(m, 1865, {Rule(334, 1, V::Num16(3, 5), 1), Rule(5203, 1, on, 4)}, "@PJL SET FAXKEY=", "", 0);
  Entry(m, 1834, {}, "@PJL SET PAGES=", "", 0);
  Entry(m, 329, {}, "@PJL SET JOBCOMMENT=", "", 0);
  Entry(m, 1831, {Rule(335, 6, V::Num16(3, 0), 4)}, "@PJL SET ACCOUNT=", "", 0);
  Entry(m, 0, {Rule(321, 1, V::Num16(3, 2), 5), Rule(296, 11, V::Num16(3, 258), 4)}, "@PJL SET BOOKLET=", "OFF", 0);
  Entry(m, 0, {Rule(5203, 1, on, 6)}, "@PJL SET USERPROMPT=", "OFF", 0);
  Entry(m, 308, {Rule(308, 7, V::Byte(8, 0), 2), Rule(308, 8, V::Byte(8, 1), 3)}, "@PJL SET DENSITY=", "", 0);
  Entry(m, 306, {Rule(306, 10, V::Num32(10, 0), 4)}, "@PJL SET STAMPHEIGHT=", "", 0);
  Entry(m, 1825, {Rule(1825, 12, V::Num32(4, 0), 4)}, "@PJL SET SHIFTX=", "", 0);
  Entry(m, 0, {Rule(16, 1, V::ArrayRef(2), 4)}, "@PJL SET SIDES=", "1OR3", 0);
  Entry(m, 19, {Rule(19, 2, V::Text("Letter"), 4)}, "@PJL SET FORM=", "", 0);
  Entry(m, 0, {Rule(12, 6, V::Num16(2, 2), 4)}, "@PJL SET QTYCOLLATE=", "ON", 0);
  Entry(m, 0, {}, "@PJL ENTER LANGUAGE=", "KRDL", 1);
}

/* The installed-options queries (kind 22, format 0x1000's flags): one of
 * each query kind and of each flag, and a tray rule (kind 23). */
void AddOptionQueries(dddb::Model &m) {
  using V = Value;
  auto query = [&](uint16_t id, uint16_t group, uint16_t item, uint8_t type, uint16_t size, uint8_t kind,
                   uint16_t flags, uint16_t index, const std::vector<Str> &keys, const std::vector<Value> &table) {
    m.Add(22, id, NodeBody().u16(group).u16(item).u8(type).u16(size).u8(kind).u16(flags).u16(index).strings(keys).values(table));
  };
  query(3, 3, 4097, 1, 4, 1, 0, 0, {"DuplexUnit"}, {});
  query(4, 3, 4364, 3, 2, 129, 0x100, 0, {"MemorySize"},
        {V::Num32(4, 256), V::Num16(3, 1), V::Num32(4, 512), V::Num16(3, 2), V::Num32(4, 768), V::Num16(3, 3)});
  query(5, 3, 4365, 3, 2, 129, 0x40, 0, {"FirmwareMajor", "FirmwareMinor", "FirmwareBuild"},
        {V::Num32(4, 0x020100), V::Num16(3, 1), V::Num32(4, 0x020200), V::Num16(3, 2), V::Num32(4, 0x030000),
         V::Num16(3, 3)});
  query(6, 3, 4366, 3, 2, 129, 0x80, 0, {"FinisherType"}, {V::Num32(4, 1), V::Num16(3, 10), V::Num32(4, 2), V::Num16(3, 20)});
  query(7, 3, 4353, 8, 1, 129, 0x400, 0, {"Tray2", "Tray3", "Tray4"},
        {V::Num32(5, 1), V::Byte(8, 2), V::Num32(5, 3), V::Byte(8, 3), V::Num32(5, 7), V::Byte(8, 4)});
  query(8, 3, 4354, 8, 1, 129, 0x200, 0, {"HardDisk"}, {V::Num32(4, 0), V::Byte(8, 0), V::Num32(4, 1), V::Byte(8, 1)});
  query(9, 3, 4355, 8, 1, 129, 0x800, 0, {"StapleUnit"}, {V::Num32(5, 5), V::Byte(8, 1), V::Num32(5, 6), V::Byte(8, 2)});
  query(10, 2, 5643, 6, 60, 6, 0, 0, {"SysName"}, {});
  query(11, 2, 8205, 5, 4, 5, 1, 2, {"FirmwareVersion"}, {});
  query(12, 2, 4363, 8, 1, 4, 8, 0, {"TonerLevel"}, {});
  m.Add(23, 2, NodeBody().conds({Cond{4097, 1, 0, V::Byte(1, 1), 4}}, true).triples({{265, 1, 0}, {389, 2, 0}}));
}

}  // namespace

dddb::Model SampleModel() {
  dddb::Model m;
  m.ident = "QV Printer Model Description";
  m.version = "Version:2.10.0042";
  m.chainedVersion = "Version:2.10.0042";
  m.format = kFormat;
  m.modelName = "QV-4200 Office/Duo";
  m.chainedName = "QV4200X.DDD";

  /* Header entries. */
  m.Num(1, 1);          /* model picture: kind-12 node 1            */
  m.Num(2, 4096);       /* job header command size bound            */
  m.Num(4, 999);        /* highest number of copies                 */
  m.Num(5, 2);          /* colour model                             */
  m.Num(6, 1);          /* the render back end's page option        */
  m.Num(7, 1);          /* ICM, media type and dither fields        */
  m.Num(12, 0x00000005);/* installable options 4097 and 4099        */
  m.Text(13, "QV-4200");
  m.Num(16, 42);        /* pages per minute                         */
  m.Text(17, "QV4200.ICM");
  m.Text(18, "QV4200.ICM");
  m.Text(19, "pdrvui.dll");
  m.Text(20, "qvjobstr.dll");
  m.Text(21, "qvcolor.dll");
  m.Text(22, "");
  m.Num(23, 3);         /* model class                              */
  m.Num(24, 2);
  m.Num(25, 3);
  m.Num(26, 0x00400031);/* feature word 0: bits 0, 4, 5 and 22      */
  m.Text(29, "Office/Duo");
  m.Text(30, "Software\\Orvanex\\QV Printer Driver\\");
  m.Text(33, "Software\\Orvanex\\QV Printer Driver Data\\");
  m.Texts(35, {"qvres.dll", "qvres2.dll"});
  m.Texts(36, {"qvdevcom.dll", "QV4200", "PORT", "", "", "", "qvrender.dll", "QV4200.RND", "", "", "", "", "",
               "", "", "qvhelper.exe", "qvdevcom2.dll"});
  m.Text(37, "QV4200-NET");           /* passed to the device library */
  m.Nums(39, {0x00000801, 0x00000003}); /* feature words 1 and 2      */
  m.Num(41, sizeof kPapers / sizeof kPapers[0]);

  /* Limits nodes (kind 17) of the papers: size (id 100 + i), printable
   * area (id 200 + i), margins (id 300) and further pair (id 301). */
  uint16_t i = 0;
  for (const PaperRow &p : kPapers) {
    m.Add(17, uint16_t(100 + i), dddb::LimitsBody(p.w, p.h, p.w2, p.h2));
    m.Add(17, uint16_t(200 + i), dddb::LimitsBody(int16_t(p.w - 84), int16_t(p.h - 84), int16_t(p.w2 - 84),
                                                  int16_t(p.h2 - 84)));
    ++i;
  }
  m.Add(17, 300, dddb::LimitsBody(42, 42, 42, 42));
  m.Add(17, 301, dddb::LimitsBody(50, 50, 60, 60));

  /* Paper sources (kind 5) and their user-size limits (ids 400+). */
  const SourceRow sources[] = {
      {13, "Auto Select", {9, 1, 8, 11, 13, 5, 7, 12, 262, 256}, 900, 1480, 2970, 4318},
      {265, "Tray 1", {9, 1, 11, 13, 5, 7}, 0, 0, 0, 0},
      {389, "Tray 2", {9, 1, 8, 12}, 0, 0, 0, 0},
      {333, "Bypass Tray", {9, 1, 11, 27, 28, 262, 256}, 900, 1480, 2970, 4318},
      {410, "Large Capacity Tray", {9, 1}, 0, 0, 0, 0},
      {411, "Envelope Feeder", {27, 28, 256}, 980, 1480, 1760, 2500},
  };
  uint16_t s = 0;
  for (const SourceRow &r : sources) {
    m.Add(17, uint16_t(400 + s), dddb::LimitsBody(r.minW, r.minH, r.maxW, r.maxH));
    m.Add(5, r.id, dddb::SourceBody(kFormat, r.name, uint16_t(400 + s), 0, r.papers, {uint16_t(s + 1)}, 1));
    ++s;
  }
  /* Output bins (kind 6). */
  m.Add(17, 450, dddb::LimitsBody(0, 0, 0, 0));
  m.Add(6, 1, dddb::SourceBody(kFormat, "Face Down Tray", 450, 0, {9, 1, 8, 11, 13, 5, 7, 12}, {1}, 0));
  m.Add(6, 2, dddb::SourceBody(kFormat, "Face Up Tray", 450, 0, {9, 1, 27, 28, 256}, {2}, 0));
  m.Add(6, 3, dddb::SourceBody(kFormat, "Finisher", 450, 0, {9, 1, 8}, {3}, 1));

  /* Papers (kind 10): limits A (size), C (printable), B (margins), D. */
  i = 0;
  for (const PaperRow &p : kPapers) {
    m.Add(10, p.code,
          dddb::PaperBody(kFormat, p.name, 0, uint16_t(100 + i), uint16_t(200 + i), 300, 0, 0, 0,
                          p.code == 256 ? 301 : 0, uint16_t(p.code == 9 ? 7 : 0)));
    ++i;
  }

  /* Items (kind 4) and their options (kind 14), numbered in order. */
  uint16_t option = 0;
  auto options = [&](std::vector<uint16_t> &ids, size_t n) {
    for (size_t k = 0; k < n; ++k) ids.push_back(++option);
  };
  /* Item 8: paper size. */
  std::vector<uint16_t> paperOptions;
  options(paperOptions, sizeof kPapers / sizeof kPapers[0]);
  m.Add(4, 8, dddb::ItemBody(kFormat, "Paper Size", 3, 1, 0, paperOptions, {}, {}, 1, "Paper"));
  for (size_t k = 0; k < paperOptions.size(); ++k)
    m.Add(14, paperOptions[k],
          dddb::OptionBody(kPapers[k].name, 10, kPapers[k].code, 0, {}, k == 2 ? std::vector<uint16_t>{1}
                                                                                : std::vector<uint16_t>{},
                           Value::Num16(3, kPapers[k].code), k == 0 ? 2 : 0));
  /* Item 262: user-defined paper of slot 0. */
  std::vector<uint16_t> userOptions;
  options(userOptions, 2);
  m.Add(4, 262, dddb::ItemBody(kFormat, "User Paper", 1, 1, 301, userOptions, {}, {}, 0));
  m.Add(14, userOptions[0], dddb::OptionBody("Off", 0, 0, 0, {}, {}, Value::Num16(3, 0), 0));
  m.Add(14, userOptions[1], dddb::OptionBody("On", 0, 0, 0, {}, {}, Value::Num16(3, 1), 0));
  /* Item 13: paper source (dmDefaultSource: signed 16-bit values). */
  std::vector<uint16_t> sourceOptions;
  options(sourceOptions, sizeof sources / sizeof sources[0]);
  m.Add(4, 13,
        dddb::ItemBody(kFormat, "Paper Source", 3, 1, 0, sourceOptions, {1}, {}, 0, Str::Ref(1, kStrSourceLabel)));
  /* The envelope feeder's option carries the kind-7 rule 1 as well, so
   * choosing it is checked against two-sided printing. */
  for (size_t k = 0; k < sourceOptions.size(); ++k)
    m.Add(14, sourceOptions[k],
          dddb::OptionBody(sources[k].name, 5, sources[k].id, 0,
                           sources[k].id == 411 ? std::vector<uint16_t>{1} : std::vector<uint16_t>{}, {},
                           Value::Num16(2, sources[k].id), 0));
  /* Item 266: output bin. */
  std::vector<uint16_t> binOptions;
  options(binOptions, 3);
  m.Add(4, 266,
        dddb::ItemBody(kFormat, "Output Bin", 3, 1, 0, binOptions, {}, {1}, 0, Str::Ref(2, kStrBinLabel)));
  const char *bins[] = {"Face Down Tray", "Face Up Tray", "Finisher"};
  for (size_t k = 0; k < 3; ++k)
    m.Add(14, binOptions[k], dddb::OptionBody(bins[k], 6, uint16_t(k + 1), 0, {}, {}, Value::Num16(3, uint16_t(k + 1)), 0));
  /* Item 14: resolution, low word x, high word y. */
  std::vector<uint16_t> resOptions;
  options(resOptions, 3);
  m.Add(4, 14,
        dddb::ItemBody(kFormat, "Resolution", 3, 1, 0, resOptions, {}, {}, 0, Str::Ref(1, kStrResolutionLabel)));
  const uint32_t res[] = {600 | (600u << 16), 1200 | (600u << 16), 300 | (300u << 16)};
  const char *resNames[] = {"600 dpi", "1200 x 600 dpi", "300 dpi"};
  for (size_t k = 0; k < 3; ++k)
    m.Add(14, resOptions[k], dddb::OptionBody(resNames[k], 0, 0, 0, {}, {}, Value::Num32(5, res[k]), 0));
  /* Item 16: duplex. */
  std::vector<uint16_t> duplexOptions;
  options(duplexOptions, 3);
  m.Add(4, 16, dddb::ItemBody(kFormat, "2-Sided Printing", 3, 1, 0, duplexOptions, {}, {}, 0));
  const char *duplex[] = {"Off", "Long Edge", "Short Edge"};
  for (size_t k = 0; k < 3; ++k)
    m.Add(14, duplexOptions[k], dddb::OptionBody(duplex[k], 0, 0, 0, {}, {}, Value::Num16(2, uint16_t(k + 1)), 0));
  /* Item 270: colour mode, in the chained file with its options. */
  std::vector<uint16_t> colourOptions;
  options(colourOptions, 2);
  m.Add(4, 270, dddb::ItemBody(kFormat, "Color Mode", 3, 2, 0, colourOptions, {}, {}, 0), true);
  m.Add(14, colourOptions[0], dddb::OptionBody("Black and White", 0, 0, 0, {}, {}, Value::Byte(8, 1), 0), true);
  m.Add(14, colourOptions[1], dddb::OptionBody("Color", 0, 0, 0, {}, {}, Value::Byte(8, 2), 0), true);
  /* Item 1804: a flag item, off by default (interface languages other
   * than Japanese turn the default on). */
  std::vector<uint16_t> flagOptions;
  options(flagOptions, 2);
  m.Add(4, 1804, dddb::ItemBody(kFormat, "Toner Save", 2, 1, 0, flagOptions, {}, {}, 0));
  m.Add(14, flagOptions[0], dddb::OptionBody("Off", 0, 0, 0, {}, {}, Value::Byte(1, 0), 0));
  m.Add(14, flagOptions[1], dddb::OptionBody("On", 0, 0, 0, {}, {}, Value::Byte(1, 1), 0));
  /* Installable option 4097 (kind 3) with kind-13 options. */
  m.Add(3, 4097, dddb::ItemBody(kFormat, "Duplex Unit", 2, 1, 0, {1, 2}, {}, {}, 0));
  m.Add(13, 1, dddb::OptionBody("Not Installed", 0, 0, 0, {}, {}, Value::Byte(1, 0), 0));
  m.Add(13, 2, dddb::OptionBody("Installed", 0, 0, 0, {}, {}, Value::Byte(1, 1), 0));

  /* Rules: a kind-7 rule (no two-sided printing from the envelope feeder:
   * duplex 2 OR 3, the group closed) and a kind-8 one (A3 not to the
   * face-up tray). */
  m.Add(7, 1,
        dddb::RuleBody(Cond{13, 1, 0, Value::Num16(2, 411), 0}, 1, "Envelope Feeder rule",
                       {Cond{16, 1, 0, Value::Num16(2, 2), 2}, Cond{16, 1, 0, Value::Num16(2, 3), 3}},
                       {Cond{16, 0, 0, Value::Num16(2, 1), 0}}));
  m.Add(8, 1,
        dddb::RuleBody(Cond{8, 1, 0, Value::Num16(3, 8), 0}, 2, "A3 bin rule",
                       {Cond{266, 1, 0, Value::Num16(3, 2), 2}}, {Cond{266, 0, 0, Value::ArrayRef(1), 0}}));

  /* The other node kinds, one each. */
  m.Add(9, 1, NodeBody().conds({Cond{16, 1, 0, Value::Num16(2, 2), 0}}, true).triples({{1, 2, 1}}));
  {
    /* Kind 11: the default font substitution; its string lists store all
     * lengths first, then the strings. */
    dddb::Bytes a = dddb::EncodeString("Helvetica"), b = dddb::EncodeString("Arial MT");
    NodeBody body;
    body.text("Arial").text("Font substitution").u16(2).u16(uint16_t(a.size() - 2)).u16(uint16_t(b.size() - 2));
    body.raw(dddb::Bytes(a.begin() + 2, a.end())).raw(dddb::Bytes(b.begin() + 2, b.end()));
    body.u16(0).u16(0).u32(4).raw({1, 2, 3, 4}).u16(7).u16(1).value(Value::Num16(3, 12));
    m.Add(11, 1, body);
  }
  m.Add(12, 1, NodeBody().u8(1).u16(32).u16(32).u16(0).u32(uint32_t(SampleBitmapFile(4).size())).raw(SampleBitmapFile(4)));
  m.Add(12, 2, NodeBody().u8(2).u16(32).u16(32).u16(2).raw({0, 0}).u32(uint32_t(SampleBitmapFile(8).size())).raw(SampleBitmapFile(8)));
  AddJobHeader(m, res);
  m.Add(16, 1, NodeBody().conds({Cond{8, 1, 0, Value::Num16(3, 9), 0}}, true).u8(1).u8(2).u16(3).raw({7, 8, 9}));
  {
    dddb::Bytes dib4 = SampleBitmapFile(4), dib8 = SampleBitmapFile(8);
    m.Add(18, 1, NodeBody().u16(uint16_t(dib4.size() - 14)).raw(dddb::Bytes(dib4.begin() + 14, dib4.end())));
    m.Add(18, 2, NodeBody().u16(uint16_t(dib8.size() - 14)).raw(dddb::Bytes(dib8.begin() + 14, dib8.end())));
  }
  m.Add(19, 1, NodeBody().text("Stapler").u8(1).text("Staple"));
  /* Texts of the resource modules (qvres.dll module 1, qvres2.dll module
   * 2), and one inverted text stored in code page 932 ("Puri-ntaa"). */
  m.Add(19, 2, NodeBody().text(Str::Ref(1, kStrFinisherName)).u8(2).text(Str::Ref(2, kStrFinisherLabel)));
  m.Add(19, 3, NodeBody().text(std::string(kPrinterIn932)).u8(3).text("Printer"));
  m.Add(20, 1, NodeBody().u16(0).u8(3).u16(2).u32(0).u16(2).u16(1).u16(3));
  m.Add(20, 2, NodeBody().u16(0).u8(2).u16(2).u32(0).u16(2).u16(1).u16(3)); /* duplex 1 or 3 (int16) */
  m.Add(21, 1,
        NodeBody().text("Draft").u32(0).u16(2).u16(14).value(Value::Num32(5, res[2])).u16(270).value(Value::Byte(8, 1)));
  m.Add(22, 2,
        NodeBody().u16(0).u16(0).u8(3).u16(3).u8(0).u16(0).u16(0).strings(
            {Str::Ref(1, kStrTonerLow), Str::Ref(1, kStrTonerHigh), Str::Ref(2, kStrTonerAuto)}).values({}));
  m.Add(22, 1,
        NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(9).u16(0).strings({"Low", "High"}).values(
            {Value::Num16(3, 1), Value::Num16(3, 2)}));
  m.Add(23, 1, NodeBody().conds({Cond{14, 1, 0, Value::Num32(5, res[1]), 0}}, true).triples({{1, 2, 3}}));
  AddOptionQueries(m);
  return m;
}

namespace {

/* A device-font metric block: the fixed fields, the face and family
 * names, a width table over 0x20-0x7E and the font code "1a". */
dddb::Bytes FaxFontBlock() {
  constexpr size_t kM = 6, kFixed = 87;
  dddb::Bytes b(kFixed, 0);
  auto at16 = [&](size_t at, uint16_t v) { dddb::Put16(b, at, v); };
  auto at32 = [&](size_t at, uint32_t v) { dddb::Put32(b, at, v); };
  auto fromM = [&] { return uint32_t(b.size() - kM); };
  at16(0, 0x100);
  at16(10, 600), at16(12, 600), at16(14, 800), at16(16, 100), at16(18, 150); /* resolutions, ascent, leading */
  at16(23, 400);                                                              /* weight                     */
  b[30] = 0x21;                                                               /* swiss, variable pitch      */
  at16(31, kFaxFontWidth), at16(33, 1000);                                    /* average and widest         */
  b[35] = 0x20, b[36] = 0x7E;                                                 /* first and last character   */
  at32(45, fromM());
  for (const char *name : {"Fax Gothic", "Fax Gothic Family"}) {
    for (const char *c = name; *c; ++c) b.push_back(uint8_t(*c));
    b.push_back(0);
  }
  at32(63, fromM());
  for (int c = 0x20; c <= 0x7E; ++c) b.push_back(uint8_t(kFaxFontWidth & 0xFF)), b.push_back(uint8_t(kFaxFontWidth >> 8));
  at32(79, fromM());
  for (char c : std::string("1a")) b.push_back(uint8_t(c));
  b.push_back(0);
  at32(2, uint32_t(b.size()));
  return b;
}

}  // namespace

dddb::Model SampleFaxModel() {
  dddb::Model m = SampleModel();
  m.Num(23, 1); /* model class 2 (stored as class - 1): a fax model */
  m.Texts(28, {kFaxCoverName});
  m.Nums(27, {kFaxFontId, kFaxFontId});
  const dddb::Bytes block = FaxFontBlock();
  m.Add(11, kFaxFontId,
        NodeBody().text("Fax Gothic").text("Fax Gothic").u16(0).u16(0).u16(0).u32(uint32_t(block.size())).raw(block).u16(0).u16(0));
  return m;
}

dddb::Bytes SampleBitmapFile(int bits) {
  /* A 32 x 32 picture: file header, info header, palette, bits, mask. */
  const uint32_t colours = bits == 4 ? 16 : 256;
  const uint32_t stride = bits == 4 ? 16 : 32;
  const uint32_t xorBytes = stride * 32, andBytes = 4 * 32;
  const uint32_t info = 40, palette = colours * 4;
  const uint32_t total = 14 + info + palette + xorBytes + andBytes;
  dddb::Bytes b;
  auto add16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto add32 = [&](uint32_t v) {
    add16(v & 0xFFFF);
    add16(v >> 16);
  };
  b.push_back('B');
  b.push_back('M');
  add32(total);
  add32(0);
  add32(14 + info + palette);
  add32(info);
  add32(32);
  add32(64); /* icon height: picture and mask */
  add16(1);
  add16(uint32_t(bits));
  add32(0);
  add32(xorBytes + andBytes);
  add32(0);
  add32(0);
  add32(colours);
  add32(0);
  for (uint32_t c = 0; c < colours; ++c) add32(c * 0x010101u);
  for (uint32_t k = 0; k < xorBytes; ++k) b.push_back(uint8_t(k));
  for (uint32_t k = 0; k < andBytes; ++k) b.push_back(0);
  return b;
}

}  // namespace qvsample
