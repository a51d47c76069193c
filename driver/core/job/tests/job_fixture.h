// Test fixture of the job header and notification: builder models written
// as description files into the stand-in driver folder C:\Drivers (where
// the job-string library is loaded from), real settings blocks read and
// written through the item core, and the files the stand-ins write.
#ifndef DRVCORE_JOB_FIXTURE_H
#define DRVCORE_JOB_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dddbuild.h"
#include "fixture.h"
#include "item_access.h"
#include "item_table.h"
#include "jobhdr.h"
#include "pl/clock.h"
#include "pl/le.h"
#include "settings_blocks.h"

namespace jobtest {

using dddb::Cond;
using dddb::NodeBody;
using dddb::Value;

constexpr uint32_t kFormat = 0x1600;

/* A model with the header entries the builder reads: size bound 2,
 * class byte 23, factors 24 and 25, model flags 26. */
inline dddb::Model BaseModel(uint32_t flags, uint8_t classByte = 0, uint32_t bound = 600) {
  dddb::Model m;
  m.modelName = "Job Model";
  m.format = kFormat;
  m.Num(2, bound);
  m.Num(23, classByte);
  m.Num(24, 2);
  m.Num(25, 3);
  m.Num(26, flags);
  m.Text(20, "qvjobstr.dll");
  return m;
}

/* One kind-15 entry, numbered by its position. */
inline void Entry(dddb::Model &m, uint16_t item, const std::vector<Cond> &rules, const char *command,
                  const char *fixed = "", uint16_t flags = 0) {
  uint16_t id = 1;
  for (const dddb::Node &n : m.nodes)
    if (n.kind == 15) ++id;
  m.Add(15, id, NodeBody().u16(item).conds(rules, true).text(command).text(fixed).u16(flags));
}

/* The shown type of an item. */
inline WORD TypeOf(WORD ddmid) {
  WORD stored = 0, iface = 0;
  pdrv::ddm_FindItem(ddmid, &stored, &iface, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return iface ? iface : stored;
}
/* A rule value of the item's own type. */
inline Value Num(WORD ddmid, uint32_t v) {
  const WORD t = TypeOf(ddmid);
  if (t == 2 || t == 3) return Value::Num16(uint8_t(t), uint16_t(v));
  if (t == 8) return Value::Byte(8, uint8_t(v));
  if (t == 1) return Value::Byte(1, uint8_t(v));
  return Value::Num32(uint8_t(t), v);
}
inline Cond R(WORD ddmid, uint8_t code, uint32_t v, uint8_t connector) {
  return Cond{ddmid, code, 0, Num(ddmid, v), connector};
}

/* The model in C:\Drivers, its settings and the stand-ins' files. */
class JobTest : public DriverDirTest {
 public:
  void SetUp() override {
    DriverDirTest::SetUp();
    pl::ClockSetVirtual(true); /* the header's date and time stand still */
    namespace fs = std::filesystem;
    fs::copy_file(DRVCORE_QVJOBSTR_BUILT, pl::RootPath("drives/c/Drivers/qvjobstr.so"),
                  fs::copy_options::overwrite_existing);
    settings_.assign(pdrv::kSettingsBlockSize, 0);
    printerData_.assign(pdrv::kPrinterDataBlockSize, 0);
  }
  void TearDown() override {
    if (open_) pdrv::ddd_ClosePair(&primary_, &chained_);
    DriverDirTest::TearDown();
  }
  /* Writes and opens `m` as C:\Drivers\M.DDD. */
  void Open(const dddb::Model &m) {
    if (open_) pdrv::ddd_ClosePair(&primary_, &chained_);
    open_ = false;
    dddb::Built b = dddb::Build(m);
    ASSERT_EQ(b.error, "");
    WriteRootFile("drives/c/Drivers/M.DDD", std::string(b.primary.begin(), b.primary.end()));
    ASSERT_EQ(pdrv::ddd_Open(u"C:\\Drivers\\M.DDD", &primary_, &chained_), 0);
    open_ = true;
  }
  DEVMODEW *dm() { return reinterpret_cast<DEVMODEW *>(settings_.data()); }
  /* Both blocks back to zero. */
  void Clear() {
    settings_.assign(settings_.size(), 0);
    printerData_.assign(printerData_.size(), 0);
  }
  void Set(WORD ddmid, uint32_t v) {
    const WORD t = TypeOf(ddmid);
    BYTE buf[4];
    pl_put32(buf, v);
    const INT32 size = (t == 2 || t == 3) ? 2 : (t == 8 ? 1 : 4);
    ASSERT_EQ(pdrv::ddm_SetItem(ddmid, dm(), printerData_.data(), t, size, buf), 0u) << ddmid;
  }
  void SetText(WORD ddmid, const std::u16string &t) {
    const WCHAR *p = t.c_str();
    ASSERT_EQ(pdrv::ddm_SetItem(ddmid, dm(), printerData_.data(), 6, INT32((t.size() + 1) * 2), &p), 0u) << ddmid;
  }
  pdrv::JobHeaderContext Context(const WCHAR *document = u"Report") {
    pdrv::JobHeaderContext c{};
    c.settings = settings_.data();
    c.printerData = printerData_.data();
    c.documentName = document;
    c.writeJobStrings = 1;
    return c;
  }
  /* One header of the open model: its text, or "ERROR <code>". */
  std::string Header(pdrv::JobHeaderContext *c) {
    const INT32 b = pdrv::jobhdr_GetBufferSize(&primary_, &chained_);
    if (b < 0) return "ERROR " + std::to_string(b);
    /* The slot's room and a guard behind it that must stay untouched. */
    std::vector<char> buf(size_t(b) - 4 + kGuard, '\x7f');
    const INT32 n = pdrv::jobhdr_Build(&primary_, &chained_, c, buf.data());
    EXPECT_EQ(std::string(buf.end() - kGuard, buf.end()), std::string(kGuard, '\x7f')) << "written past the slot";
    if (n < 0) return "ERROR " + std::to_string(n);
    EXPECT_EQ(buf[size_t(n)], 0) << "terminated";
    return std::string(buf.data(), size_t(n));
  }
  std::string Header() {
    pdrv::JobHeaderContext c = Context();
    return Header(&c);
  }
  /* Windows 95 (no UTF-8 lines). */
  static void UseWindows95() {
    ASSERT_TRUE(pl::SetProfileValue("Version", "PlatformId", "1"));
    ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "4"));
    ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "0"));
  }

  static constexpr size_t kGuard = 64; /* bytes behind the slot */
  pdrv::DddFile primary_{}, chained_{};
  bool open_ = false;
  std::vector<BYTE> settings_, printerData_;
};

/* The frame's fixed lines of a header built at `t` (local time). */
inline std::string Comments(const SYSTEMTIME &t) {
  char b[128];
  snprintf(b, sizeof b, "@PJL COMMENT DATE=%02d/%02d/%04d\n@PJL COMMENT TIME=%02d:%02d:%02d\n", t.wMonth, t.wDay,
           t.wYear, t.wHour, t.wMinute, t.wSecond);
  return b;
}
inline std::string Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Comments(t);
}
inline const std::string kUel = "\x1b%-12345X";

/* A FaxDestinationList of destinations of kind 1 (numbers as texts). */
inline std::vector<BYTE> FaxList(const std::vector<std::u16string> &numbers) {
  std::vector<BYTE> l(pdrv::kFaxListHeaderSize + pdrv::kFaxDestinationSize * numbers.size(), 0);
  pdrv::rec_PutTag(l.data(), pdrv::kFaxTag);
  pl_put16(&l[pdrv::kFaxCountOffset], WORD(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i) {
    BYTE *d = &l[pdrv::kFaxListHeaderSize + pdrv::kFaxDestinationSize * i];
    pl_put16(d, 1);
    for (size_t k = 0; k < numbers[i].size(); ++k) pl_put16(d + 2 + 2 * k, numbers[i][k]);
  }
  return l;
}

/* Feature bits 0xFFFF00nn of words 1 and 2 as header entry 39 wants them. */
inline std::vector<uint32_t> FeatureWords(std::initializer_list<uint32_t> codes) {
  std::vector<uint32_t> w = {0, 0};
  for (uint32_t c : codes) {
    const uint32_t n = c & 0xFFFF;
    w[n / 32 - 1] |= 1u << (n % 32);
  }
  return w;
}

}  // namespace jobtest

#endif /* DRVCORE_JOB_FIXTURE_H */
