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
  m.Add(15, 1, NodeBody().u16(1).conds({}, true).text("@PJL SET RESOLUTION").text("600").u16(5));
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
  m.Add(21, 1,
        NodeBody().text("Draft").u32(0).u16(2).u16(14).value(Value::Num32(5, res[2])).u16(270).value(Value::Byte(8, 1)));
  m.Add(22, 2,
        NodeBody().u16(0).u16(0).u8(3).u16(3).u8(0).u16(0).u16(0).strings(
            {Str::Ref(1, kStrTonerLow), Str::Ref(1, kStrTonerHigh), Str::Ref(2, kStrTonerAuto)}).values({}));
  m.Add(22, 1,
        NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(9).u16(0).strings({"Low", "High"}).values(
            {Value::Num16(3, 1), Value::Num16(3, 2)}));
  m.Add(23, 1, NodeBody().conds({Cond{14, 1, 0, Value::Num32(5, res[1]), 0}}, true).triples({{1, 2, 3}}));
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
