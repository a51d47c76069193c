// Tests of the description-file reader and its queries on the sample model
// and on builder fixtures: real files in the test's machine root.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ddd_file.h"
#include "ddd_query.h"
#include "dddbuild.h"
#include "kernel32.h"
#include "pl/path.h"
#include "pl/le.h"
#include "sample_model.h"

using namespace pdrv;
namespace fs = std::filesystem;

namespace {

const WCHAR kDir[] = u"C:\\drv\\";

std::u16string Path(const char *name) {
  std::u16string p = kDir;
  for (const char *c = name; *c; ++c) p += char16_t(*c);
  return p;
}

void Put(const std::u16string &path, const dddb::Bytes &b) {
  CreateDirectoryW(u"C:\\drv", nullptr);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, b.data(), DWORD(b.size()), &n, nullptr));
  CloseHandle(h);
}

/* Writes a built pair as NAME.DDD (+ its chained name) and answers the path. */
std::u16string Install(const dddb::Model &m, const char *name = "M.DDD") {
  dddb::Built b = dddb::Build(m);
  EXPECT_EQ(b.error, "");
  Put(Path(name), b.primary);
  if (!m.chainedName.empty()) Put(Path(m.chainedName.c_str()), b.chained);
  return Path(name);
}

std::u16string Text(const WCHAR *s) { return s ? std::u16string(s) : u"<null>"; }

/* An open pair that closes itself. */
struct Pair {
  DddFile p{}, c{};
  WORD rc = 0;
  explicit Pair(const std::u16string &path) { rc = ddd_Open(path.c_str(), &p, &c); }
  ~Pair() {
    if (p.isLoaded) ddd_ClosePair(&p, &c);
  }
};

/* A small model: one item of kind 4 with two options, limits and a paper. */
dddb::Model Tiny(uint32_t format) {
  dddb::Model m;
  m.format = format;
  m.modelName = "Tiny";
  m.Num(12, 1);
  m.Add(17, 1, dddb::LimitsBody(10, 20, 30, 40));
  m.Add(4, 8, dddb::ItemBody(format, "Paper", 3, 2, 0, {1, 2}, {}, {}, 0));
  m.Add(10, 9, dddb::PaperBody(format, "A4", 0, 1, 1, 1, 0, 0, 0, 0, 5));
  m.Add(10, 256, dddb::PaperBody(format, "User", 0, 1, 1, 1, 0, 0, 0, 0, 5));
  m.Add(14, 1, dddb::OptionBody("User", 10, 256, 0, {}, {}, dddb::Value::Num16(3, 256), 0));
  m.Add(14, 2, dddb::OptionBody("A4", 10, 9, 0, {}, {}, dddb::Value::Num16(3, 9), 0));
  if (format >= 0x400) m.Add(19, 1, dddb::NodeBody().text("K").u8(1).text("K2"));
  else if (format >= 0x200) m.Add(19, 1, dddb::NodeBody().text("K").u8(1));
  return m;
}

}  // namespace

// Hand-written bytes of the smallest file (format 0x100, one limits node),
// taken from the layout tables, against the builder's output.
TEST(DddBuilder, GoldenBytesOfATinyFile) {
  dddb::Model m;
  m.ident = "ID";
  m.version = "V:1.2.3";
  m.format = 0x100;
  m.modelName = "M";
  m.Add(17, 7, dddb::LimitsBody(1, -1, 2, 3));
  dddb::Bytes want(224, 0);
  want[0] = 'I', want[1] = 'D';
  const char *v = "V:1.2.3";
  for (int i = 0; v[i]; ++i) want[64 + i] = uint8_t(v[i]);
  want[94] = 0x01;  // big-endian 0x00000100
  want[96] = 'M';
  // Entries 1-41: fixed numbers are zero; stored counts (3, 14, 27, 28,
  // 34, 35, 36, 39) are 0; single strings have length 0.
  const int sizes[42] = {4, 2, 4, -2, 2, 1, 4, 1, 4, 4, 2, 4, 4, 0, -2, 4, 2, 0, 0, 0, 0,
                         0, 0, 1, 2, 2, 4, -2, -2, 0, 0, 0, 0, 0, -2, -2, -2, 0, 0, -2, 2, 2};
  dddb::Bytes entries;
  for (int e = 1; e <= 41; ++e) entries.resize(entries.size() + (sizes[e] == 0 ? 2 : sizes[e] < 0 ? 2 : sizes[e]), 0);
  ASSERT_EQ(entries.size(), 95u);
  want.insert(want.end(), {95, 0, 0, 0});
  want.insert(want.end(), entries.begin(), entries.end());
  want.insert(want.end(), 6, 0);
  uint32_t dir = uint32_t(want.size()), sections = dir + 147;
  // Kind 17 is the fifth of the directory; each empty section is 6 bytes.
  for (int i = 0; i < 21; ++i) {
    uint32_t at = sections + 6 * uint32_t(i) + (i > 4 ? 7 : 0);
    want.insert(want.end(), {0, 0, 0, uint8_t(at), uint8_t(at >> 8), 0, 0});
  }
  uint32_t node = sections + 21 * 6 + 7;
  for (int i = 0; i < 21; ++i) {
    want.insert(want.end(), {0, 0, 0, 0, uint8_t(i == 4), 0});
    if (i == 4) want.insert(want.end(), {2, 7, 0, uint8_t(node), uint8_t(node >> 8), 0, 0});
  }
  ASSERT_EQ(want.size(), node);
  want.insert(want.end(), {0, 0, 0, 0, 7, 0, 1, 0, 0xFF, 0xFF, 2, 0, 3, 0});
  dddb::Built b = dddb::Build(m);
  EXPECT_EQ(b.primary, want);
  EXPECT_TRUE(b.chained.empty());
}

TEST(DddBuilder, RefusesWhatTheReaderAssumes) {
  const struct {
    const char *what;
    void (*make)(dddb::Model &);
  } cases[] = {
      {"option id off its position", [](dddb::Model &m) { m.Add(14, 2, dddb::OptionBody("x", 0, 0, 0, {}, {}, dddb::Value::Num16(3, 1), 0)); }},
      {"rule id off its position", [](dddb::Model &m) { m.Add(7, 5, dddb::RuleBody({}, 0, "r", {}, {})); }},
      {"control kind 0", [](dddb::Model &m) { m.Add(4, 9, dddb::ItemBody(0x1600, "x", 0, 1, 0, {}, {}, {}, 0)); }},
      {"same node twice", [](dddb::Model &m) { m.Add(17, 1, dddb::LimitsBody(0, 0, 0, 0)); m.Add(17, 1, dddb::LimitsBody(0, 0, 0, 0)); }},
  };
  for (const auto &c : cases) {
    dddb::Model m;
    c.make(m);
    EXPECT_NE(dddb::Build(m).error, "") << c.what;
  }
}

TEST(DddReader, VersionTexts) {
  const struct {
    const char *text;
    WORD rc, major, minor, build;
  } cases[] = {
      {"Version:1.02.0003", 0, 1, 2, 3}, {"x:255.255.65535", 0, 255, 255, 65535}, {"V:256.0.0", 1, 0, 0, 0},
      {"V:1.2.65536", 1, 0, 0, 0},       {"1.2.3", 1, 0, 0, 0},                   {"V:1.2", 1, 0, 0, 0},
      {"V:1.2.", 1, 0, 0, 0},            {"V:7-8/9 beta", 0, 7, 8, 9},
  };
  for (const auto &c : cases) {
    WORD a = 0, b = 0, d = 0;
    EXPECT_EQ(ddd_ParseVersionText(c.text, &a, &b, &d), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(a, c.major) << c.text;
      EXPECT_EQ(b, c.minor) << c.text;
      EXPECT_EQ(d, c.build) << c.text;
    }
  }
  EXPECT_EQ(ddd_MakeVersion(1, 2, 3), 0x01020003u);
}

TEST(DddReader, OpenChecksNameAndPair) {
  dddb::Model m = Tiny(0x1600);
  Install(m, "M.DDD");
  Install(m, "LOWER.ddd");
  Install(m, "M.DDS");
  dddb::Model chained = m;
  chained.chainedName = "GONE.DDD";
  dddb::Built cb = dddb::Build(chained);
  Put(Path("NOCHAIN.DDD"), cb.primary);
  dddb::Model sneaky = m;
  sneaky.chainedName = "..\\X.DDD";
  Put(Path("SNEAKY.DDD"), dddb::Build(sneaky).primary);
  dddb::Model badVersion = m;
  badVersion.version = "no colon";
  Install(badVersion, "BADVER.DDD");
  const struct {
    const char *name;
    WORD rc;
  } cases[] = {{"M.DDD", 0}, {"LOWER.ddd", 0}, {"M.DDS", 1}, {"NODOT", 1}, {"MISSING.DDD", 1},
               {"NOCHAIN.DDD", 1}, {"SNEAKY.DDD", 1}, {"BADVER.DDD", 1}};
  long before = ddd_LiveBlocks();
  for (const auto &c : cases) {
    Pair p(Path(c.name));
    EXPECT_EQ(p.rc, c.rc) << c.name;
    EXPECT_EQ(bool(p.p.isLoaded), c.rc == 0) << c.name;
    EXPECT_FALSE(p.c.isLoaded) << c.name;
  }
  EXPECT_EQ(ddd_LiveBlocks(), before);
  // A single file: nodes that the index sends to the chained file fail.
  Pair p(Path("M.DDD"));
  EXPECT_EQ(p.p.formatVersion, 0x1600u);
  EXPECT_EQ(p.p.contentVersion, 0x01020003u);
  EXPECT_EQ(ddd_ClosePair(&p.p, &p.c), 1);  // the chained record was not loaded
  EXPECT_EQ(ddd_Close(&p.p), 1);
}

// Every node kind of the sample, brief and full, with its texts decoded.
TEST(DddReader, SampleModelEveryKind) {
  dddb::Model sample = qvsample::SampleModel();
  std::u16string path = Install(sample, qvsample::kPrimaryName);
  long before = ddd_LiveBlocks();
  {
    Pair pair(path);
    ASSERT_EQ(pair.rc, 0);
    ASSERT_TRUE(pair.c.isLoaded);
    DddNode *h = nullptr;
    ASSERT_EQ(ddd_ReadFileHeader(&pair.p, &h), 0);
    EXPECT_EQ(Text(h->text3), u"QV-4200 Office/Duo");
    EXPECT_EQ(Text(h->text2), u"Version:2.10.0042");
    EXPECT_EQ(h->w[0], 2);
    EXPECT_EQ(h->w[1], 10);
    EXPECT_EQ(h->w[2], 42);
    ddd_FreeNode(&h);
    for (const dddb::Node &n : sample.nodes) {
      for (int full = 0; full < 2; ++full) {
        DddNode *node = nullptr;
        ASSERT_EQ(ddd_FindNode(full, &pair.p, &pair.c, n.kind, n.id, 0, &node), 0) << n.kind << "/" << n.id;
        EXPECT_EQ(node->kind, n.kind);
        EXPECT_EQ(node->id, n.id);
        EXPECT_EQ(node->fileMarker, n.chained ? 1 : 2);
        EXPECT_EQ(node->file, n.chained ? &pair.c : &pair.p);
        ddd_FreeNode(&node);
      }
    }
    DddNode *n = nullptr;
    // Paper A4: size, printable limits, margins, the 0x500 field.
    ASSERT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 10, 9, 0, &n), 0);
    SHORT x, y;
    EXPECT_EQ(Text(ddd_GetNodeText(n)), u"A4");
    ASSERT_EQ(ddd_GetPaperMinSize(n, &x, &y), 0);
    EXPECT_EQ(x, 2100);
    EXPECT_EQ(y, 2970);
    ASSERT_EQ(ddd_GetPaperMaxPrintable(n, &x, &y), 0);
    EXPECT_EQ(x, 2016);
    DddLimits margins;
    ASSERT_EQ(ddd_GetPaperMargins(n, &margins), 0);
    EXPECT_EQ(margins.x1, 42);
    EXPECT_EQ(n->lim[3].x1, 0);  // no fourth limits node
    WORD w;
    ASSERT_EQ(ddd_GetVersionedField(n, &w), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(ddd_GetRangeMin(n, &x, &y), 1);  // not a source
    ddd_FreeNode(&n);
    // The user size carries its fourth pair.
    ASSERT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 10, 256, 0, &n), 0);
    EXPECT_EQ(n->lim[3].x2, 60);
    ddd_FreeNode(&n);
    // Source 411 and its limits and lists.
    ASSERT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 5, 411, 0, &n), 0);
    EXPECT_EQ(Text(n->text), u"Envelope Feeder");
    ASSERT_EQ(ddd_GetRangeMax(n, &x, &y), 0);
    EXPECT_EQ(x, 1760);
    EXPECT_EQ(y, 2500);
    WORD e;
    ASSERT_EQ(ddd_GetListEntry(n, 3, &e), 0);
    EXPECT_EQ(e, 256);
    EXPECT_EQ(ddd_GetListEntry(n, 4, &e), 2);
    ddd_FreeNode(&n);
    // Kind 11 brief and full: data only in the full read.
    ASSERT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 11, 1, 0, &n), 0);
    EXPECT_EQ(ddd_GetNodeData(n), nullptr);
    const WCHAR *s;
    ASSERT_EQ(ddd_GetNodeString(n, 2, &s), 0);
    EXPECT_EQ(Text(s), u"Arial MT");
    ddd_FreeNode(&n);
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 11, 1, 0, &n), 0);
    ASSERT_EQ(ddd_GetNodeDataSize(n), 4u);
    EXPECT_EQ(ddd_GetNodeData(n)[3], 4);
    DWORD len;
    WORD type;
    const void *val;
    EXPECT_EQ(ddd_GetTypedListEntry(n, 0, &len, &type, &val), 2);
    ASSERT_EQ(ddd_GetTypedListEntry(n, 1, &len, &type, &val), 0);
    EXPECT_EQ(pl_get16(val), 12);
    ddd_FreeNode(&n);
    // Kind 12 picture: the packed DIB after the 14-byte file header.
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 12, 2, 0, &n), 0);
    EXPECT_EQ(n->dataSize, qvsample::SampleBitmapFile(8).size() - 14);
    EXPECT_EQ(pl_get32(n->data), 40u);
    ddd_FreeNode(&n);
    // Rules: trigger, both connectors, the value array reference resolved.
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 8, 1, 0, &n), 0);
    ASSERT_EQ(n->arr[1].count, 1);
    DddElement &act = n->arr[1].items[0];
    EXPECT_EQ(act.value.type, kDddValueArrayRef);
    ASSERT_EQ(ddd_ResolveValueArray(&pair.p, &act), 0);
    EXPECT_EQ(act.value.type, 3);
    EXPECT_EQ(act.value.count, 2);
    EXPECT_EQ(pl_get16(ddd_ValueBytes(&act.value) + 2), 3);
    ddd_FreeNode(&n);
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 7, 1, 0, &n), 0);
    EXPECT_EQ(n->e[0].a, 13);
    EXPECT_EQ(n->arr[0].items[0].connector, 2);  // OR, closed by the next (3)
    EXPECT_EQ(Text(n->text), u"Envelope Feeder rule");
    ddd_FreeNode(&n);
    // Kinds 15, 19, 21 and 22 through their accessors.
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 15, 1, 0, &n), 0);
    ASSERT_EQ(ddd_GetCommandName(n, &s), 0);
    EXPECT_EQ(Text(s), u"@PJL SET RESOLUTION");
    ddd_FreeNode(&n);
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 19, 1, 0, &n), 0);
    BYTE flag;
    ASSERT_EQ(ddd_GetKind19Flag(n, &flag), 0);
    EXPECT_EQ(flag, 1);
    ddd_FreeNode(&n);
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 21, 1, 0, &n), 0);
    WORD ddmid;
    DWORD size;
    ASSERT_EQ(ddd_GetPresetEntry(n, 2, &ddmid, &type, &size, &val), 0);
    EXPECT_EQ(ddmid, 270);
    EXPECT_EQ(*(const BYTE *)val, 1);
    EXPECT_EQ(ddd_GetPresetEntry(n, 3, &ddmid, &type, &size, &val), 2);
    ddd_FreeNode(&n);
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 22, 1, 0, &n), 0);
    ASSERT_EQ(ddd_GetStringListEntry(n, 2, &s), 0);
    EXPECT_EQ(Text(s), u"High");
    EXPECT_EQ(ddd_GetStringListEntry(n, 3, &s), 1);
    ddd_FreeNode(&n);
    // Positions: 0 gives 1, past the count 2; no section for kind 2.
    EXPECT_EQ(ddd_ReadNodeByIndex(0, &pair.p, &pair.c, 14, 0, &n), 1);
    EXPECT_EQ(ddd_ReadNodeByIndex(0, &pair.p, &pair.c, 14, ddd_GetSectionCount(&pair.p, 14) + 1, &n), 2);
    EXPECT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 2, 1, 0, &n), 2);
    EXPECT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 10, 4711, 0, &n), 2);
    EXPECT_EQ(ddd_FindNode(0, &pair.p, &pair.c, 10, 9, 1, &n), 1);  // option number on a paper
    EXPECT_EQ(n, nullptr);
  }
  EXPECT_EQ(ddd_LiveBlocks(), before);
}

// Corrupt files: each refused with 1, nothing left allocated.
TEST(DddReader, CorruptFilesAreRefused) {
  dddb::Model m = Tiny(0x1600);
  m.Add(11, 1, dddb::NodeBody().text("t").text("u").u16(0).u16(0).u16(0).u32(3).raw({1, 2, 3}).u16(0).u16(1).value(dddb::Value::Num16(3, 1)));
  m.Add(22, 1, dddb::NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(0).u16(0).strings({"a"}).values({dddb::Value::Num16(3, 1)}));
  dddb::Built good = dddb::Build(m);
  const uint32_t paper = good.layout.nodeOffset.at({10, 9});
  const uint32_t kind11 = good.layout.nodeOffset.at({11, 1});
  const uint32_t kind22 = good.layout.nodeOffset.at({22, 1});
  const uint32_t sec10 = good.layout.sectionOffset.at(10);
  struct Case {
    const char *what;
    int kind, id;
    std::function<void(dddb::Bytes &)> damage;
  };
  const Case cases[] = {
      {"truncated inside a node", 10, 9, [&](dddb::Bytes &b) { b.resize(paper + 9); }},
      {"node offset past the end", 10, 9, [&](dddb::Bytes &b) { dddb::Put32(b, sec10 + 6 + 3, 0xFFFFFF00u); }},
      {"section offset past the end", 10, 9,
       [&](dddb::Bytes &b) { dddb::Put32(b, good.layout.directory + 7 * 8 + 3, uint32_t(b.size())); }},
      {"index count past the end", 10, 9, [&](dddb::Bytes &b) { dddb::Put16(b, sec10 + 4, 0xFFFF); }},
      {"string length past the end", 10, 9, [&](dddb::Bytes &b) { dddb::Put16(b, paper + 6, 0xFFFF); }},
      {"data size past the end", 11, 1, [&](dddb::Bytes &b) { dddb::Put32(b, kind11 + 6 + 3 + 3 + 6, 0x7FFFFFF0u); }},
      {"array count past the end", 22, 1, [&](dddb::Bytes &b) { dddb::Put16(b, kind22 + 6 + 12 + 4, 0xFFFF); }},
      {"inline value over 8 bytes", 22, 1, [&](dddb::Bytes &b) {
         dddb::Model big = m;
         big.nodes.back().body = dddb::NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(0).u16(0).strings({"a"}).values({dddb::Value{4, dddb::Bytes(9, 1)}}).bytes();
         b = dddb::Build(big).primary;
       }},
      {"number shorter than its type", 22, 1, [&](dddb::Bytes &b) {
         dddb::Model s = m;
         s.nodes.back().body = dddb::NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(0).u16(0).strings({"a"}).values({dddb::Value{10, dddb::Bytes(3, 1)}}).bytes();
         b = dddb::Build(s).primary;
       }},
      {"header shorter than 224 bytes", 10, 9, [&](dddb::Bytes &b) { b.resize(200); }},
  };
  long before = ddd_LiveBlocks();
  for (const Case &c : cases) {
    dddb::Bytes b = good.primary;
    c.damage(b);
    Put(Path("BAD.DDD"), b);
    Pair pair(Path("BAD.DDD"));
    if (pair.rc == 0) {
      DddNode *n = reinterpret_cast<DddNode *>(1);
      EXPECT_EQ(ddd_FindNode(1, &pair.p, &pair.c, WORD(c.kind), WORD(c.id), 0, &n), 1) << c.what;
      EXPECT_EQ(n, nullptr) << c.what;
    } else {
      EXPECT_EQ(pair.rc, 1) << c.what;
    }
  }
  EXPECT_EQ(ddd_LiveBlocks(), before);
  // An unterminated string stops at its stored length.
  WCHAR *s = nullptr;
  const BYTE stored[] = {BYTE(~'a'), BYTE(~'b')};
  ASSERT_EQ(ddd_DecodeString(stored, 2, &s), 0);
  EXPECT_EQ(Text(s), u"ab");
  ddd_MemFree(s);
  // A text longer than the decoder's stack buffer, read whole.
  std::vector<BYTE> longer(300, BYTE(~'x'));
  ASSERT_EQ(ddd_DecodeString(longer.data(), WORD(longer.size()), &s), 0);
  EXPECT_EQ(Text(s), std::u16string(300, u'x'));
  ddd_MemFree(s);
  EXPECT_EQ(ddd_LiveBlocks(), before);
}

// Gated fields follow the pair a node was read from, not the last open.
TEST(DddReader, FormatGatesFollowTheNodesOwnPair) {
  Install(Tiny(0x400), "OLD.DDD");
  Install(Tiny(0x1600), "NEW.DDD");
  Install(Tiny(0x100), "OLDEST.DDD");
  Pair old(Path("OLD.DDD"));
  Pair neu(Path("NEW.DDD"));
  ASSERT_EQ(old.rc, 0);
  ASSERT_EQ(neu.rc, 0);
  EXPECT_EQ(ddd_GetProcessFormatVersion(), 0x1600u);
  DddNode *a = nullptr, *b = nullptr, *k = nullptr;
  ASSERT_EQ(ddd_FindNode(0, &old.p, &old.c, 10, 9, 0, &a), 0);
  ASSERT_EQ(ddd_FindNode(0, &neu.p, &neu.c, 10, 9, 0, &b), 0);
  WORD w = 0;
  EXPECT_EQ(ddd_GetVersionedField(a, &w), 1);
  EXPECT_EQ(ddd_GetVersionedField(b, &w), 0);
  EXPECT_EQ(w, 5);
  ASSERT_EQ(ddd_FindNode(0, &old.p, &old.c, 19, 1, 0, &k), 0);
  BYTE flag = 0;
  EXPECT_EQ(ddd_GetKind19Flag(k, &flag), 0);
  EXPECT_EQ(flag, 1);
  ddd_FreeNode(&a);
  ddd_FreeNode(&b);
  ddd_FreeNode(&k);
  // A kind-19 node in a file older than 0x200 is refused.
  dddb::Model oldest = Tiny(0x100);
  oldest.Add(19, 1, dddb::NodeBody().text("K").u8(1));
  Install(oldest, "OLDEST.DDD");
  Pair o(Path("OLDEST.DDD"));
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(ddd_FindNode(0, &o.p, &o.c, 19, 1, 0, &k), 1);
}

// String references: module 1 loaded once and kept, module 2 per string,
// a missing id empty, a missing module decoded by inversion.
namespace {
int gLoads = 0, gReleases = 0;
HMODULE CountLoad(const WCHAR *path) {
  ++gLoads;
  return LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
}
int RealString(HMODULE m, UINT id, WCHAR *b, int cap) { return LoadStringW(m, id, b, cap); }
void CountRelease(HMODULE m) {
  ++gReleases;
  FreeLibrary(m);
}
const DddModuleOps kCounting = {CountLoad, RealString, CountRelease};
}  // namespace

TEST(DddReader, StringReferences) {
  std::string host;
  DWORD err;
  CreateDirectoryW(u"C:\\drv", nullptr);
  ASSERT_TRUE(pl::WindowsToHost(u"C:\\drv", &host, &err));
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::copy_file(bin / "demores.so", fs::path(host) / "qvres.so");
  fs::copy_file(bin / "demores.so", fs::path(host) / "qvres2.so");
  dddb::Model m = Tiny(0x1600);
  m.Texts(35, {"qvres.dll", "qvres2.dll", "absent.dll", "..\\qvres.dll"});
  m.Add(22, 1, dddb::NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(0).u16(0).strings(
                   {dddb::Str::Ref(1, 1), dddb::Str::Ref(1, 2), dddb::Str::Ref(2, 1), dddb::Str::Ref(2, 2),
                    dddb::Str::Ref(1, 77), dddb::Str::Ref(3, 1), dddb::Str::Ref(4, 1), "plain"}).values({}));
  Install(m);
  const DddModuleOps *was = ddd_SetModuleOps(&kCounting);
  {
    Pair pair(Path("M.DDD"));
    ASSERT_EQ(pair.rc, 0);
    DddNode *n = nullptr;
    ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 22, 1, 0, &n), 0);
    const char16_t *want[] = {u"The printer is ready.", u"Paper: A4, toner: 80%", u"The printer is ready.",
                              u"Paper: A4, toner: 80%", u""};
    for (WORD i = 0; i < 5; ++i) {
      const WCHAR *s;
      ASSERT_EQ(ddd_GetStringListEntry(n, WORD(i + 1), &s), 0);
      EXPECT_EQ(Text(s), want[i]) << i;
    }
    // Modules 3 and 4 are not loadable: the stored bytes are inverted.
    const WCHAR *s;
    ASSERT_EQ(ddd_GetStringListEntry(n, 6, &s), 0);
    EXPECT_EQ(Text(s), u"");
    ASSERT_EQ(ddd_GetStringListEntry(n, 8, &s), 0);
    EXPECT_EQ(Text(s), u"plain");
    ddd_FreeNode(&n);
    // Module 1 once (kept), module 2 twice, absent once, ".." never.
    EXPECT_EQ(gLoads, 4);
    EXPECT_EQ(gReleases, 2);
  }
  EXPECT_EQ(gReleases, 3);  // module 1 with the pair
  ddd_SetModuleOps(was);
}

// The main module missing turns references off for the pair.
TEST(DddReader, MissingMainModuleFallsBack) {
  dddb::Model m = Tiny(0x1600);
  m.Texts(35, {"absent.dll"});
  m.Add(22, 1, dddb::NodeBody().u16(0).u16(0).u8(3).u16(2).u8(0).u16(0).u16(0).strings({dddb::Str::Ref(1, 1)}).values({}));
  Install(m);
  Pair pair(Path("M.DDD"));
  ASSERT_EQ(pair.rc, 0);
  DddNode *n = nullptr;
  ASSERT_EQ(ddd_FindNode(1, &pair.p, &pair.c, 22, 1, 0, &n), 0);
  EXPECT_EQ(pair.p.cache->resourceStrings, 0);
  ddd_FreeNode(&n);
}

// Queries on the sample: header entries, names, masks, items and options.
TEST(DddQuery, SampleHeaderAndItems) {
  Install(qvsample::SampleModel(), qvsample::kPrimaryName);
  long before = ddd_LiveBlocks();
  {
    Pair pair(Path(qvsample::kPrimaryName));
    ASSERT_EQ(pair.rc, 0);
    DddFile *p = &pair.p, *c = &pair.c;
    EXPECT_EQ(ddd_GetHeaderValue(p, 4, 2, 0), 999u);
    EXPECT_EQ(ddd_GetHeaderValue(p, 5, 1, 0), 2u);
    EXPECT_EQ(ddd_GetHeaderValue(p, 39, 4, 1), 3u);
    EXPECT_EQ(ddd_GetHeaderValue(p, 39, 4, 2), 0u);  // past the count
    EXPECT_EQ(ddd_GetHeaderCount(p, 36), 17);
    EXPECT_EQ(ddd_GetHeaderCount(p, 42), 0);
    BYTE *arr = nullptr;
    WORD count = 0;
    ASSERT_EQ(ddd_ReadHeaderArray(p, 39, 4, &count, &arr), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pl_get32(arr), 0x801u);
    ddd_MemFree(arr);
    const struct {
      WORD selector, rc;
      const char16_t *text;
    } names[] = {{1, 0, u"QV4200.ICM"},  {3, 0, u"qvjobstr.dll"}, {6, 0, u"qvdevcom.dll"},
                 {12, 0, u"qvrender.dll"}, {13, 0, u"QV4200.RND"}, {23, 0, u"qvhelper.exe"},
                 {24, 0, u"qvdevcom2.dll"}, {14, 1, nullptr},      {15, 1, nullptr},
                 {9370, 1, nullptr},       {25, 1, nullptr}};
    for (const auto &n : names) {
      WCHAR *s = nullptr;
      EXPECT_EQ(ddd_GetNamedString(p, n.selector, &s), n.rc) << n.selector;
      if (n.text) {
        EXPECT_EQ(Text(s), n.text) << n.selector;
      }
      ddd_MemFree(s);
    }
    WCHAR *s = nullptr;
    ASSERT_EQ(ddd_GetHeaderText(p, 1, &s), 0);
    EXPECT_EQ(Text(s), u"Software\\Orvanex\\QV Printer Driver Data\\");
    ddd_MemFree(s);
    EXPECT_EQ(ddd_GetHeaderText(p, 2, &s), 1);
    // Mask 5: bits 0 and 2.  4129 shares bit 0; 4161-4368 have no bit.
    const struct {
      WORD ddmid, rc;
    } masks[] = {{4097, 0}, {4129, 0}, {4098, 1}, {4099, 0}, {4200, 1}, {4161, 1}, {100, 1}};
    for (const auto &m : masks) EXPECT_EQ(ddd_TestOptionMask(p, c, m.ddmid), m.rc) << m.ddmid;
    // Item to node map.
    const struct {
      WORD ddmid, value, kind, key;
    } maps[] = {{1, 0, 1, 1},       {259, 0, 1, 259},   {275, 0, 4, 274},   {283, 0, 4, 282},  {4097, 0, 3, 4097},
                {4129, 0, 4, 4129}, {4366, 0, 3, 4366}, {0x8001, 9, 10, 9}, {0x8002, 13, 5, 13}, {0x800B, 1, 19, 1},
                {8, 0, 4, 8}};
    for (const auto &m : maps) {
      WORD kind, key;
      ddd_MapItemToNode(m.ddmid, &m.value, &kind, &key);
      EXPECT_EQ(kind, m.kind) << m.ddmid;
      EXPECT_EQ(key, m.key) << m.ddmid;
    }
    // Defaults: paper A4 (first option), colour 2 from the chained file,
    // a flag item of type 1 widened to 32 bits.
    const struct {
      WORD ddmid, rc, type;
      DWORD value;
    } defaults[] = {{8, 0, 3, 9}, {270, 0, 8, 2}, {1804, 0, 1, 0}, {4097, 0, 1, 0}, {4711, 2, 0, 0}, {0x8001, 1, 0, 0}};
    for (const auto &d : defaults) {
      void *v = nullptr;
      WORD type = 0;
      EXPECT_EQ(ddd_GetItemDefault(p, c, d.ddmid, &v, &type), d.rc) << d.ddmid;
      EXPECT_EQ(type, d.type) << d.ddmid;
      if (d.rc == 0) {
        DWORD got = d.type == 8 ? *(BYTE *)v : d.type == 3 ? pl_get16(v) : pl_get32(v);
        EXPECT_EQ(got, d.value) << d.ddmid;
      }
      ddd_MemFree(v);
    }
    // Finding an item's option by value, and the model name.
    const struct {
      WORD ddmid;
      DWORD value;
      WORD rc, kind;
      const char16_t *text;
    } finds[] = {{8, 8, 0, 14, u"A3"},        {13, 411, 0, 14, u"Envelope Feeder"}, {270, 2, 0, 14, u"Color"},
                 {14, 300 | (300u << 16), 0, 14, u"300 dpi"}, {8, 4711, 2, 0, nullptr}, {0x8003, 2, 0, 6, u"Face Up Tray"},
                 {1, 0, 0, 1, u"QV-4200 Office/Duo"}};
    for (const auto &f : finds) {
      BYTE value[4];
      pl_put32(value, f.value);
      if (f.ddmid == 270) value[0] = BYTE(f.value);
      WCHAR *t = nullptr;
      EXPECT_EQ(ddd_GetValueText(p, c, f.ddmid, value, &t), f.rc) << f.ddmid;
      if (f.text) {
        EXPECT_EQ(Text(t), f.text) << f.ddmid;
      }
      ddd_MemFree(t);
    }
    // Option records with and without a picture.
    DddOptionInfo *o = nullptr;
    WORD kind = 0;
    ASSERT_EQ(ddd_GetItemOptionInfo(p, c, 8, 1, &kind, &o), 0);
    EXPECT_EQ(Text(o->text), u"A4");
    ASSERT_NE(o->picture, nullptr);
    EXPECT_EQ(o->picture->size, qvsample::SampleBitmapFile(8).size() - 14);
    ddd_FreeNode((void **)&o, -1);
    ASSERT_EQ(ddd_GetItemOptionInfo(p, c, 8, 2, &kind, &o), 0);
    EXPECT_EQ(o->picture, nullptr);
    ddd_FreeNode((void **)&o, kDddOptionRecord);
    EXPECT_EQ(ddd_GetItemOptionInfo(p, c, 8, 99, &kind, &o), 2);
    WCHAR *t = nullptr;
    void *v = nullptr;
    WORD type;
    EXPECT_EQ(ddd_GetItemOptionValue(p, c, 8, 0, &t, &v, &type), 1);
    ASSERT_EQ(ddd_ReadNodeText(p, c, 4, 13, 4, &t), 0);
    EXPECT_EQ(Text(t), u"Bypass Tray");
    ddd_MemFree(t);
    EXPECT_EQ(ddd_ReadNodeText(p, c, 17, 100, 0, &t), 1);
    // Pictures of the model and of a conditional picture.
    DddBlob *blob = nullptr;
    WORD first, second;
    ASSERT_EQ(ddd_ReadLinkedBlob(p, c, 1, &first, &second, &blob), 0);
    EXPECT_EQ(first, 32);
    EXPECT_EQ(blob->size, qvsample::SampleBitmapFile(4).size() - 14);
    ddd_FreeNode((void **)&blob, kDddBlobRecord);
    // Resolutions: low and high words; one non-square.
    LONG pairs[6] = {};
    ASSERT_EQ(ddd_GetResolutionList(p, c, pairs), 3);
    EXPECT_EQ(pairs[2], 1200);
    EXPECT_EQ(pairs[3], 600);
    // Paper rows: the user size is left out unless all are asked.
    EXPECT_EQ(ddd_CountPaperRows(p, c, FALSE), 11);
    EXPECT_EQ(ddd_CountPaperRows(p, c, TRUE), 12);
  }
  EXPECT_EQ(ddd_LiveBlocks(), before);
}

// A user size that is not the last option is skipped, not an end.
TEST(DddQuery, PaperRowsWithUserSizeFirst) {
  Install(Tiny(0x1600));
  Pair pair(Path("M.DDD"));
  ASSERT_EQ(pair.rc, 0);
  EXPECT_EQ(ddd_CountPaperRows(&pair.p, &pair.c, FALSE), 1);
  EXPECT_EQ(ddd_CountPaperRows(&pair.p, &pair.c, TRUE), 2);
}
