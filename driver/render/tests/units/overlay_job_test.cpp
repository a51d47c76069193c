// Overlay records over a job's PDEV on the sample printer: the fonts the
// description's header entry 27 names among its kind-11 nodes, the
// resolution of items 20 and 21, the form name of item 1830 and the model
// data file of header entry 28, written by job control into the page's
// output while the back-end stand-in draws the page; the blocks are found
// byte for byte in the spool file between the job's data and the page.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dddbuild.h"
#include "dfont.h"
#include "driver_context.h"
#include "overlay_text.h"
#include "pl/le.h"
#include "pl/root.h"
#include "standin_job.h"

namespace {

using namespace pdrv;
using Bytes = std::vector<BYTE>;

/* ---- a metric block: widths 0x20..0x7E, and optionally one range of
 * double-byte codes in its extension ---- */
Bytes FontBlock(WORD firstWidth, WORD rangeFirst = 0, WORD rangeLast = 0, WORD rangeWidth = 0) {
  Bytes b(kDfmFixedEnd, 0);
  auto put16 = [&](size_t at, WORD v) { pl_put16(b.data() + at, v); };
  auto put32 = [&](size_t at, DWORD v) { pl_put32(b.data() + at, v); };
  auto add16 = [&](WORD v) { b.push_back(BYTE(v)), b.push_back(BYTE(v >> 8)); };
  auto fromM = [&] { return DWORD(b.size() - kDfmM); };
  put16(0, 0x100);
  put16(kDfmVertRes, 600), put16(kDfmHorzRes, 600), put16(kDfmAscent, 800), put16(kDfmWeight, 400);
  b[kDfmPitch] = 0x21, put16(kDfmAvgWidth, 500), put16(kDfmMaxWidth, 1000);
  b[kDfmFirst] = 0x20, b[kDfmLast] = 0x7E;
  put32(kDfmFaceOffset, fromM());
  for (char c : std::string("Face")) b.push_back(BYTE(c));
  b.push_back(0);
  for (char c : std::string("Family")) b.push_back(BYTE(c));
  b.push_back(0);
  put32(kDfmWidthTable, fromM());
  for (int c = 0x20; c <= 0x7E; ++c) add16(WORD(firstWidth + (c - 0x20)));
  put32(kDfmCode, fromM());
  b.push_back('1'), b.push_back(0);
  if (rangeFirst) {
    put32(kDfmExtension, fromM());
    const size_t ext = b.size();
    b.resize(b.size() + 16, 0);
    pl_put16(b.data() + ext + 6, WORD(fromM()));
    add16(1), add16(rangeFirst), add16(rangeLast), add16(rangeWidth);
    pl_put16(b.data() + ext + 10, WORD(fromM()));
    add16(0), add16(0), add16(0);
    pl_put16(b.data() + ext + 14, WORD(fromM()));
    add16(0);
  }
  put32(2, DWORD(b.size()));
  return b;
}

void PutFile(const std::u16string &path, const Bytes &b) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, b.data(), DWORD(b.size()), &n, nullptr));
  CloseHandle(h);
}

/* Expected records, written independently of the builder. */
struct Expect {
  Bytes b;
  Expect &op(const char *o) { return b.push_back(BYTE(o[0])), b.push_back(BYTE(o[1])), *this; }
  Expect &u8(BYTE v) { return b.push_back(v), *this; }
  Expect &u16(WORD v) { return b.push_back(BYTE(v >> 8)), b.push_back(BYTE(v)), *this; }
  Expect &f32(FLOAT f) {
    DWORD v;
    memcpy(&v, &f, 4);
    b.push_back(BYTE(v >> 24)), b.push_back(BYTE(v >> 16)), b.push_back(BYTE(v >> 8)), b.push_back(BYTE(v));
    return *this;
  }
  Expect &text(const std::string &s) { return b.insert(b.end(), s.begin(), s.end()), *this; }
};

OverlayString Line(SHORT x, SHORT y, WORD size, SHORT kind, const std::u16string &text) {
  OverlayString s{};
  s.x = x, s.y = y, s.size = size, s.fontKind = kind;
  memcpy(s.text, text.data(), std::min<size_t>(text.size(), 128) * 2);
  return s;
}

bool Contains(const std::string &hay, const Bytes &needle) {
  return hay.find(std::string(needle.begin(), needle.end())) != std::string::npos;
}

class OverlayJob : public StandInJob {
 protected:
  void SetUp() override {
    StandInJob::SetUp();
    if (HasFatalFailure()) return;
    // The overlay model: fonts 21 and 22 (the second with double-byte
    // widths), a font-less node before them, and the model data file.
    dddb::Model m;
    m.modelName = "Overlay";
    m.Nums(27, {21, 22});
    m.Text(28, dddb::Str("QVMODEL.DAT"));
    const Bytes blocks[3] = {FontBlock(100), FontBlock(400), FontBlock(300, 0x8140, 0x9FFC, 1000)};
    const WORD ids[3] = {7, 21, 22};
    for (int i = 0; i < 3; ++i) AddFont(&m, ids[i], blocks[i]);
    UseModel(m, u"C:\\OVERLAY.DDD");
  }
  void TearDown() override {
    if (overlayModel_) dctx_Close(overlayModel_);
    StandInJob::TearDown();
  }
  static void AddFont(dddb::Model *m, WORD id, const Bytes &block) {
    dddb::NodeBody body;
    body.text("Face").text("Fam" + std::to_string(id)).u16(0).u16(0).u16(0).u32(uint32_t(block.size()));
    body.raw(dddb::Bytes(block.begin(), block.end())).u16(0).u16(0);
    m->Add(11, id, body);
  }
  void UseModel(const dddb::Model &m, const std::u16string &path) {
    const dddb::Built built = dddb::Build(m);
    ASSERT_EQ(built.error, "");
    PutFile(path, built.primary);
    if (overlayModel_) dctx_Close(overlayModel_);
    overlayModel_ = dctx_OpenFile(path.c_str(), nullptr);
    ASSERT_NE(overlayModel_, nullptr);
  }
  /* Runs `write` over the overlay model inside an open page. */
  qvraster::Stream Job(const std::function<void()> &write) {
    return Page(16, 16, [&] {
      DriverContext *own = pdev_->context;
      pdev_->context = overlayModel_;
      write();
      pdev_->context = own;
    });
  }
  /* The same outside a job. */
  template <typename F>
  auto OverModel(F f) {
    DriverContext *own = pdev_->context;
    pdev_->context = overlayModel_;
    auto r = f();
    pdev_->context = own;
    return r;
  }

  DriverContext *overlayModel_ = nullptr;
};

TEST_F(OverlayJob, TextRunsInTheModelsDeviceFontsReachTheSpoolFileWhole) {
  ASSERT_TRUE(pl::SetProfileValue("Locale", "AnsiCodePage", "932"));
  // Two lines in the first font at 10 pt, then one in the second font at
  // 8 pt with a double-byte character.
  const OverlayString lines[3] = {Line(254, 508, 100, 0, u"AB"), Line(0, 254, 100, 0, u"C"),
                                  Line(127, 0, 80, 2, u"aあ")};
  int written = 1;
  const qvraster::Stream stream = Job([&] { written = ovl_WriteTextRuns(pdev_, lines, 3); });
  ASSERT_EQ(written, 0);
  ASSERT_EQ(stream.pages.size(), 1u);
  // Widths: font 21 gives 400 + (c - 0x20); font 22 300 + (c - 0x20) and
  // 1000 for 0x82A0.  advance = w x size / 1000 x 600 / 72 / 10.
  auto adv = [](int w, int size) {
    FLOAT a = FLOAT(w) * FLOAT(size);
    a = a / 1000.0f, a = a * 600.0f, a = a / 72.0f, a = a / 10.0f;
    return a;
  };
  const FLOAT s10 = 600.0f * 100.0f / 720.0f, s8 = 600.0f * 80.0f / 720.0f;
  Expect e;
  e.op("AR").op("AK").u8(2).op("AL").u8(1).u16(0).u16(13).op("AM").u8(2).u8(4).u8(0).u8(0).u8(0);
  e.op("DA").u16(21 | 2);
  e.op("Db").f32(s10).f32(0).f32(0).f32(-s10).f32(0).f32(0);
  e.op("Dd").f32(600).f32(1200).u8(2).u16(2).f32(adv(400 + 0x21, 100)).f32(adv(400 + 0x22, 100)).u16(2).text("AB");
  e.op("Dd").f32(0).f32(600).u8(2).u16(1).f32(adv(400 + 0x23, 100)).u16(1).text("C");
  e.op("DA").u16(22 | 2);
  e.op("Db").f32(s8).f32(0).f32(0).f32(-s8).f32(0).f32(0);
  e.op("Dd").f32(300).f32(0).u8(2).u16(2).f32(adv(300 + 0x41, 80)).f32(adv(1000, 80)).u16(3).text("a\x82\xa0");
  EXPECT_TRUE(Contains(Before(stream), e.b)) << "the block, byte for byte, before the page";
}

TEST_F(OverlayJob, AStringWithoutItsFontOrAWidthWritesNothing) {
  // 0xE9 in code page 1252: the first font's table ends at 0x7E.
  const OverlayString noWidth = Line(0, 0, 100, 0, u"A\u00e9");
  BYTE out[256];
  OverlayTextRun run;
  EXPECT_EQ(OverModel([&] { return ovl_BuildTextRunsFor(&noWidth, 1, pdev_, out, sizeof out); }), -1);
  EXPECT_FALSE(OverModel([&] { return ovl_PrepareTextRunFor(pdev_, &noWidth, &run); }));
  // Header entry 27 names a second font no node has.
  dddb::Model m;
  m.modelName = "NoSecond";
  m.Nums(27, {21, 99});
  AddFont(&m, 21, FontBlock(400));
  UseModel(m, u"C:\\NOSECOND.DDD");
  const OverlayString lines[2] = {Line(0, 0, 100, 0, u"A"), Line(0, 0, 100, 2, u"A")};
  EXPECT_TRUE(OverModel([&] { return ovl_PrepareTextRunFor(pdev_, &lines[0], &run); }));
  EXPECT_FALSE(OverModel([&] { return ovl_PrepareTextRunFor(pdev_, &lines[1], &run); }));
  int written = 0;
  const qvraster::Stream stream = Job([&] { written = ovl_WriteTextRuns(pdev_, lines, 2); });
  EXPECT_EQ(written, -1);
  EXPECT_EQ(Before(stream).find("AR"), std::string::npos) << "no part of the block is written";
}

TEST_F(OverlayJob, TheFormNameAndTheModelDataFileGoIntoThePage) {
  Bytes data(2 * 16384 + 1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 7 + i / 251);
  PutFile(qvtest::VersionFolder() + u"\\QVMODEL.DAT", data);
  const char16_t path[] = u"C:\\forms\\Letterhead.v2.frm";
  const WCHAR *text = path;
  ASSERT_EQ(dmalink_SetValue(1830, reinterpret_cast<DEVMODEW *>(&pdev_->settings), pdev_->printerData, 6, 258, &text),
            0);
  ASSERT_NE(pdev_GetItemText(pdev_, 1830), nullptr);
  EXPECT_EQ(ovl_MeasureFormNameFor(pdev_), 13 + 29);
  int form = 1, model = 1;
  const qvraster::Stream stream = Job([&] {
    form = ovl_WriteFormName(pdev_);
    model = ovl_CopyModelData(pdev_);
  });
  EXPECT_EQ(form, 0);
  EXPECT_EQ(model, 0);
  Expect e;
  e.op("Eg").u16(13).text("Letterhead.v2");
  for (FLOAT v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) e.f32(v);
  e.u8(0);
  e.b.insert(e.b.end(), data.begin(), data.end());
  EXPECT_TRUE(Contains(Before(stream), e.b)) << "the name record, then the whole file";
}

TEST_F(OverlayJob, NoFormNameWritesNothingAndAMissingModelFileFails) {
  EXPECT_EQ(ovl_MeasureFormNameFor(pdev_), 0);
  EXPECT_EQ(ovl_GetFormName(pdev_), nullptr);
  int form = 1, model = 0;
  const qvraster::Stream stream = Job([&] {
    form = ovl_WriteFormName(pdev_);
    model = ovl_CopyModelData(pdev_);  // QVMODEL.DAT is not in the driver folder
  });
  EXPECT_EQ(form, 0);
  EXPECT_EQ(model, -1);
  EXPECT_EQ(Before(stream).find("Eg"), std::string::npos);
  EXPECT_EQ(ovl_WriteTextRuns(nullptr, nullptr, 0), -1);
  EXPECT_EQ(ovl_WriteFormName(nullptr), -1);
  EXPECT_EQ(ovl_CopyModelData(nullptr), -1);
}

}  // namespace
