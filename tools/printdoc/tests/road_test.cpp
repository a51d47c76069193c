/*
 * road_test.cpp - a document printed with printdoc, as a child process
 * and again in this process, through the spooler service to a printer of
 * the recording test driver on the simulated USB printer: the record
 * holds the document events and DDI calls in Windows' order, and what
 * the printer received is the record's part of the job, byte for byte.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "printdoc.h"
#include "recdriver.h"
#include "service_fixture.h"

namespace {

/* Two pages: text, shapes, a hatch, a fill; then a reset to landscape, a
 * clip, an image, an escape, a line and text. */
constexpr const char *kDocument =
    "doc Road document\n"
    "font 12 Arial\n"
    "text 100 100 Hello, printer\n"
    "rect 100 200 400 300\n"
    "brush hatch 2 255 0 0\n"
    "ellipse 500 200 800 400\n"
    "fill 100 500 300 600 0 128 255\n"
    "page\n"
    "reset orientation=landscape\n"
    "clip 100 100 900 700\n"
    "image 100 100 400 300 C:\\road.bmp\n"
    "escape 0x7001 ping\n"
    "line 0 0 1000 1000\n"
    "text 200 200 Second page\n";

/* The calls of the record (first two words), in order. */
const std::vector<std::string> kCalls = {
    "ui QUERYFILTER", "ui CREATEDCPRE", "gr DrvEnableDriver", "gr DrvQueryDriverInfo", "gr DrvEnablePDEV",
    "gr DrvCompletePDEV", "gr DrvEnableSurface", "ui CREATEDCPOST",
    /* StartDoc */
    "ui STARTDOC", "gr DrvStartDoc", "ui STARTDOCPOST",
    /* page 1 */
    "ui STARTPAGE", "gr DrvStartPage", "gr DrvTextOut", "gr DrvStrokeAndFillPath", "gr DrvRealizeBrush",
    "gr DrvStrokeAndFillPath", "gr DrvBitBlt", "ui ENDPAGE", "gr DrvSendPage",
    /* the reset */
    "ui RESETDCPRE", "gr DrvEnablePDEV", "gr DrvCompletePDEV", "gr DrvEnableSurface", "gr DrvResetPDEV",
    "gr DrvDisableSurface", "gr DrvDisablePDEV", "gr DrvStartDoc", "ui RESETDCPOST",
    /* page 2: it starts with its first drawing */
    "ui STARTPAGE", "gr DrvStartPage", "gr DrvStretchBlt", "ui ESCAPE", "gr DrvEscape", "gr DrvStrokePath",
    "gr DrvTextOut", "ui ENDPAGE", "gr DrvSendPage",
    /* EndDoc, DeleteDC */
    "ui ENDDOC", "gr DrvEndDoc", "ui ENDDOCPOST", "ui DELETEDC", "gr DrvDisableSurface", "gr DrvDisablePDEV",
    "gr DrvDisableDriver",
};

/* The record's lines that went into the job: the rendering module's
 * lines from DrvStartDoc to DrvEndDoc, but for the calls that make or
 * drop a PDEV (they belong to no document). */
std::string JobPart(const std::vector<std::string> &record) {
  std::string job;
  bool in = false;
  for (const std::string &l : record) {
    if (l.rfind("gr DrvStartDoc", 0) == 0) in = true;
    if (in && l.rfind("gr ", 0) == 0) {
      bool lifecycle = false;
      for (const char *p : {"gr DrvEnablePDEV", "gr DrvCompletePDEV", "gr DrvEnableSurface", "gr DrvDisableSurface",
                            "gr DrvDisablePDEV"})
        lifecycle |= l.rfind(p, 0) == 0;
      if (!lifecycle) job += l + "\n";
    }
    if (l.rfind("gr DrvEndDoc", 0) == 0) in = false;
  }
  return job;
}

/* A 4 x 2 24-bit bitmap file: red, green, blue, white over black. */
void PutImage() {
  std::string f = "BM";
  auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f += char((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&f](uint16_t v) {
    f += char(v & 0xFF);
    f += char(v >> 8);
  };
  u32(54 + 24);
  u32(0);
  u32(54);
  u32(40);
  u32(4);
  u32(2);
  u16(1);
  u16(24);
  for (int i = 0; i < 6; ++i) u32(0);
  f += std::string(12, '\0');                                                  /* bottom row: black */
  f += std::string("\0\0\xFF\0\xFF\0\xFF\0\0\xFF\xFF\xFF", 12); /* top row (BGR) */
  std::ofstream(recdrv::Host(u"C:\\road.bmp"), std::ios::binary) << f;
}

class PrintdocRoad : public svctest::SpoolerService {
 protected:
  void SetUp() override {
    SpoolerService::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    recdrv::InstallDriver();
    recdrv::AddPrinter(recdrv::kPrinter, u"USB001");
    PutImage();
  }

  /* Checks a run's record and the printer's capture; `jobs` jobs so far. */
  void Check(size_t jobs) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(recdrv::kPrinter), &h, nullptr));
    EXPECT_TRUE(roadtest::WaitForJobs(h, 0, 30000)) << "the job left the queue";
    ClosePrinter(h);
    const std::vector<std::string> record = recdrv::Record();
    std::string all;
    for (const std::string &l : record) all += l + "\n";
    EXPECT_EQ(recdrv::Calls(record), kCalls) << all;
    const auto captured = printer.Jobs();
    ASSERT_EQ(captured.size(), jobs);
    EXPECT_EQ(captured.back().data, JobPart(record)) << "the capture is the record's part of the job";
    EXPECT_NE(all.find("DrvEscape 28673 in=4"), std::string::npos) << all;
  }
};

TEST_F(PrintdocRoad, APrintdocChildAndThisProcessPrintTheSameRoad) {
  const std::string file = recdrv::Host(u"C:\\road.txt");
  std::ofstream(file) << kDocument;
  /* As a child process. */
  recdrv::ClearRecord();
  std::string line = "'" PRINTDOC_TOOL "' --printer Recorder --set copies=2 '" + file + "' 2>&1";
  FILE *p = popen(line.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int st = pclose(p);
  EXPECT_EQ(st != -1 && (st & 0x7F) == 0 ? (st >> 8) & 0xFF : -1, 0) << out;
  EXPECT_EQ(out.rfind("job ", 0), 0u) << out;
  EXPECT_NE(out.find("escape 28673 answered 4: ping"), std::string::npos) << out;
  Check(1);
  /* The application's DEVMODE (the printer's, with --set) reached the driver. */
  const std::string withCopies = recdrv::Last("ui CREATEDCPRE");
  EXPECT_NE(withCopies.find("app=220+4"), std::string::npos) << withCopies;
  /* In this process. */
  recdrv::ClearRecord();
  printdoc::Options opt;
  opt.printer = "Recorder";
  opt.preview = pl::RootPath("preview");
  std::ostringstream mine;
  EXPECT_EQ(printdoc::Print(opt, kDocument, mine), 0) << mine.str();
  Check(2);
  /* The previews: the device's page (2362 x 3390 at 300 dpi) at 100 dpi;
   * the test driver keeps its page size through the reset. */
  for (int page : {1, 2}) {
    const std::string png = opt.preview + "/page-" + std::to_string(page) + ".png";
    EXPECT_NE(mine.str().find("preview " + png), std::string::npos) << mine.str();
    std::ifstream f(png, std::ios::binary);
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char *>(h), sizeof h);
    const uint32_t w = uint32_t(h[16]) << 24 | h[17] << 16 | h[18] << 8 | h[19];
    const uint32_t ht = uint32_t(h[20]) << 24 | h[21] << 16 | h[22] << 8 | h[23];
    EXPECT_EQ(w, 787u) << png;
    EXPECT_EQ(ht, 1130u) << png;
  }
  EXPECT_NE(recdrv::Last("ui CREATEDCPRE"), withCopies) << "two copies make another driver DEVMODE";
}

}  // namespace
