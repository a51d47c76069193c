// Booklet, poster and 4-up jobs printed through a printer DC of the
// sample model: every page carries its own mark (a number of upright
// bars), and each mark is looked for on the sides the back-end stand-in
// printed, in the half, tile or cell where the job's transforms put it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backend_options.h"
#include "chunked.h"
#include "gdi32.h"
#include "kernel32.h"
#include "page_marks.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

using Items = std::vector<std::pair<WORD, SHORT>>;

constexpr int kBlank = -1;          /* a half or cell with nothing on it             */
constexpr char16_t kJournal[] = u"C:\\journal.txt";

using qvtest::Blob;
using qvtest::FindBlobs;
using qvtest::Halves;
using qvtest::JournalSide;
using qvtest::ReadHalves;

/* The printer's stored data (its PrinterDataBlock) with one item set. */
void StorePrinterItem(HANDLE printer, WORD id, SHORT value) {
  std::vector<BYTE> dm(pdrv::kDevmodeWithTrailerSize, 0), data(pdrv::kPrinterDataBlockSize, 0);
  pdrv::DriverContext *c = pdrv::dctx_Open(printer);
  ASSERT_NE(c, nullptr);
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  EXPECT_NE(pdrv::devm_BuildDefaults(c, d, data.data(), u"QV Sample"), 0);
  pdrv::dctx_Close(c);
  WORD type = 0;
  INT32 size = 0;
  UINT_PTR old = 0;
  pdrv::ddm_GetItem(id, d, data.data(), &type, &size, &old);
  EXPECT_EQ(pdrv::ddm_SetItem(id, d, data.data(), type, size, &value), 0u);
  ASSERT_TRUE(pdrv::store_WriteChunkedKind(printer, data.data(), DWORD(data.size()), pdrv::kKindPrinterData));
}

class ImposedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  static bool BackEndOptions(const char *options) { return qvtest::WriteBackEndOptions(options); }
  /* Prints `pages` pages drawn by `draw` with the items set (the whole
   * settings block sent after StartDoc as the document events do); the
   * decoded stream, the job deleted and the journal read. */
  qvraster::Stream Print(const Items &items, int pages, const std::function<void(HDC, int)> &draw) {
    DeleteFileW(kJournal);
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    for (auto [id, v] : items) qvtest::SetItems(&dm, {{id, v}});
    HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(dc, nullptr);
    qvraster::Stream stream;
    if (!dc) return stream;
    const int job = qvtest::StartDocWithSettings(dc, u"imposed", dm);
    for (int i = 0; i < pages; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      draw(dc, i);
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::string error;
    EXPECT_TRUE(qvraster::Decode(qvtest::FirstSpoolFile(), &stream, &error)) << error;
    if (job > 0) {
      EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE));
    }
    journal_ = qvtest::ReadJournalSides(kJournal);
    EXPECT_EQ(qvtest::TempFilesLeft(), 0) << "the page store is gone with the job";
    return stream;
  }
  std::unique_ptr<qvtest::SamplePrinter> printer_;
  std::vector<JournalSide> journal_;
};

/* Page i of a booklet: i + 1 bars. */
void BookletPage(HDC dc, int i) { EXPECT_TRUE(qvtest::DrawBars(dc, i + 1, 500, 1000)) << i; }

TEST_F(ImposedJob, BookletPagesLandInTheirHalves) {
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  StorePrinterItem(printer_->handle(), 4364, 2);
  /* Item 457 = 2: the job's tray is item 265's; items 332 and 333: the
   * first page from its tray; the finisher bin (266 = 3) takes back sides. */
  struct Case {
    const char *name;
    Items items;
    int pages;
    std::vector<std::pair<int, int>> sides; /* the pages of each side: top half, bottom half */
    const char *trays;                      /* each side from the first-page tray (F) or the job's (J) */
  } cases[] = {
      {"4 pages", {{321, 2}}, 4, {{0, 3}, {2, 1}}, "JJ"},
      {"5 pages: three blank halves", {{321, 2}}, 5, {{0, kBlank}, {kBlank, 1}, {2, kBlank}, {4, 3}}, "JJJJ"},
      {"8 pages", {{321, 2}}, 8, {{0, 7}, {6, 1}, {2, 5}, {4, 3}}, "JJJJ"},
      /* The sheet holding the first page, front and back, from the first-page tray. */
      {"8 pages, the first sheet from the first-page tray",
       {{321, 2}, {266, 3}, {457, 2}, {265, 1}, {332, 1}, {333, 2}},
       8,
       {{0, 7}, {6, 1}, {2, 5}, {4, 3}},
       "FFJJ"},
      /* Divided by count, one sheet a part: each part printed as it completes. */
      {"8 pages in parts of one sheet", {{321, 2}, {446, 2}, {323, 1}}, 8, {{0, 3}, {2, 1}, {4, 7}, {6, 5}}, "JJJJ"},
      /* Automatic division (item 4364 of the printer's data: 2 sheets a
       * part): 10 pages make parts of 8 and 2 pages. */
      {"10 pages divided automatically",
       {{321, 2}, {446, 1}},
       10,
       {{0, 7}, {6, 1}, {2, 5}, {4, 3}, {8, kBlank}, {kBlank, 9}},
       "JJJJJJ"},
      /* Reverse order keeps the pages: the parts last first, each from its innermost side. */
      {"8 pages in parts of one sheet, reversed",
       {{321, 2}, {446, 2}, {323, 1}, {1312, 1}},
       8,
       {{6, 5}, {4, 7}, {2, 1}, {0, 3}},
       "JJJJ"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const qvraster::Stream stream = Print(c.items, c.pages, BookletPage);
    ASSERT_EQ(stream.pages.size(), c.sides.size());
    ASSERT_EQ(stream.data.size(), 2u) << "one header, one trailer";
    for (size_t s = 0; s < c.sides.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "side " << s);
      const Halves h = ReadHalves(stream.pages[s]);
      EXPECT_EQ(h.page[0], c.sides[s].first);
      EXPECT_EQ(h.page[1], c.sides[s].second);
    }
    ASSERT_EQ(journal_.size(), c.sides.size());
    for (size_t s = 0; s < journal_.size(); ++s) {
      EXPECT_EQ(journal_[s].side, s % 2 ? 2 : 1) << "fronts and backs alternate: side " << s;
      /* The sides of one letter share their tray's code, the two differ. */
      for (size_t t = 0; t < journal_.size(); ++t)
        EXPECT_EQ(journal_[s].tray == journal_[t].tray, c.trays[s] == c.trays[t]) << "sides " << s << ", " << t;
    }
  }
}

TEST_F(ImposedJob, CreepMovesEachHalfFromTheFold) {
  /* 5 mm of creep (item 324, 0.1 mm) moving the pages: 118 pixels at 600 dpi. */
  const qvraster::Stream plain = Print({{321, 2}}, 4, BookletPage);
  const qvraster::Stream crept = Print({{321, 2}, {1291, 1}, {324, 50}, {1292, 0}}, 4, BookletPage);
  ASSERT_EQ(plain.pages.size(), 2u);
  ASSERT_EQ(crept.pages.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(testing::Message() << "side " << s);
    const int fold = int(plain.pages[s].height / 2);
    const Halves a = ReadHalves(plain.pages[s]), b = ReadHalves(crept.pages[s]);
    EXPECT_EQ(a.page[0], b.page[0]);
    EXPECT_EQ(a.page[1], b.page[1]);
    /* The top half's marks end above the fold, the bottom half's start below it. */
    const int gap[2][2] = {{fold - a.box[0].bottom, a.box[1].top - fold},
                           {fold - b.box[0].bottom, b.box[1].top - fold}};
    for (int k = 0; k < 2; ++k) {
      EXPECT_GT(gap[0][k], 0) << "half " << k;
      EXPECT_NEAR(gap[1][k] - gap[0][k], 118, 6) << "half " << k;
    }
  }
}

TEST_F(ImposedJob, APosterPrintsEachTileWithItsQuarter) {
  /* A 2 x 2 poster of one page: quarter q (left to right, top to bottom)
   * carries q + 1 bars; each tile shows one quarter, twice its size, in
   * the scan order of the tiles. */
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  const qvraster::Stream stream = Print({{321, 1}, {296, 514}}, 1, [](HDC dc, int) {
    for (int q = 0; q < 4; ++q)
      EXPECT_TRUE(qvtest::DrawBars(dc, q + 1, (q % 2) * 2450 + 300, (q / 2) * 3200 + 800, 1600));
  });
  ASSERT_EQ(stream.pages.size(), 4u) << "one side per tile";
  for (size_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "tile " << t);
    const qvraster::Page &p = stream.pages[t];
    const std::vector<Blob> blobs = FindBlobs(p, 0, p.height);
    EXPECT_EQ(blobs.size(), t + 1);
    for (const Blob &b : blobs) EXPECT_GT(b.bottom - b.top, 2400) << "the bars at twice their height";
  }
  ASSERT_EQ(journal_.size(), 4u);
  for (const JournalSide &s : journal_) EXPECT_EQ(s.side, 1) << "each tile the front of a sheet of its own";
}

TEST_F(ImposedJob, AManualDuplexBookletPrintsItsBacksFirst) {
  /* Two-sided by two passes (feature 0xFFFF0037): the first pass prints
   * the backs (sides 3 and 1), the second the fronts (0 and 2). */
  dddb::Model m = qvsample::SampleModel();
  m.Nums(39, {0x00000801 | (1u << (0x37 % 32)), 0x00000003});
  ASSERT_TRUE(qvtest::WriteModelPair(m, qvtest::VersionFolder()));
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  const qvraster::Stream stream = Print({{321, 2}}, 8, BookletPage);
  const std::vector<std::pair<int, int>> want = {{4, 3}, {6, 1}, {0, 7}, {2, 5}};
  ASSERT_EQ(stream.pages.size(), want.size());
  ASSERT_EQ(stream.data.size(), 2u) << "one header, one trailer";
  for (size_t s = 0; s < want.size(); ++s) {
    const Halves h = ReadHalves(stream.pages[s]);
    EXPECT_EQ(std::make_pair(h.page[0], h.page[1]), want[s]) << "side " << s;
  }
  ASSERT_EQ(journal_.size(), 4u);
  const WORD codes[] = {2, 2, 1, 1};
  for (size_t s = 0; s < 4; ++s) EXPECT_EQ(journal_[s].side, codes[s]) << "side " << s;
}

TEST_F(ImposedJob, AnAbortedBookletLeavesNoStore) {
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
  qvtest::SetItems(&dm, {{321, 2}});
  HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"aborted booklet";
  ASSERT_GT(StartDocW(dc, &di), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(StartPage(dc), 0);
    BookletPage(dc, i);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(qvtest::FirstSpoolFile(), &stream, &error)) << error;
  EXPECT_TRUE(stream.pages.empty()) << "the stored pages never reach the printer";
  EXPECT_EQ(qvtest::TempFilesLeft(), 0);
}

TEST_F(ImposedJob, FourUpCellsInTheBackEndsPclXlForm) {
  /* Four pages a side, one-sided: each page's rectangle is found on the
   * page the PCL XL reader decodes where the transform the job set for
   * its cell puts it, and the four cells share the side out. */
  ASSERT_TRUE(BackEndOptions("language=pclxl\njournal=C:\\journal.txt\n"));
  constexpr int kL = 600, kT = 700, kR = 3900, kB = 5200; /* each page's rectangle (device units) */
  const qvraster::Stream stream = Print({{16, 1}, {295, 4}}, 4, [&](HDC dc, int i) {
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, brush);
    EXPECT_TRUE(Rectangle(dc, kL, kT, kR, kB)) << i;
    SelectObject(dc, old);
    DeleteObject(brush);
  });
  ASSERT_EQ(stream.data.size(), 2u);
  ASSERT_EQ(stream.pages.size(), 1u) << "four pages on one side";
  ASSERT_EQ(journal_.size(), 1u);
  const qvraster::Page &p = stream.pages[0];
  std::vector<Blob> found = FindBlobs(p, 0, p.height);
  ASSERT_EQ(found.size(), 4u);
  /* The cell transforms, one per page, in the order the pages were drawn. */
  std::vector<std::vector<float>> cells;
  for (const auto &a : journal_[0].axes)
    if (a != std::vector<float>{1, 0, 0, 1, 0, 0} && std::find(cells.begin(), cells.end(), a) == cells.end())
      cells.push_back(a);
  ASSERT_EQ(cells.size(), 4u);
  std::vector<std::pair<int, int>> quarters;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "page " << i);
    const std::vector<float> &m = cells[i];
    Blob want{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (int x : {kL, kR})
      for (int y : {kT, kB}) {
        const int dx = int(x * m[0] + y * m[2] + m[4]), dy = int(x * m[1] + y * m[3] + m[5]);
        want = {std::min(want.left, dx), std::min(want.top, dy), std::max(want.right, dx), std::max(want.bottom, dy)};
      }
    const auto at = std::find_if(found.begin(), found.end(), [&](const Blob &b) {
      return std::abs(b.left - want.left) <= 8 && std::abs(b.top - want.top) <= 8 &&
             std::abs(b.right - want.right) <= 8 && std::abs(b.bottom - want.bottom) <= 8;
    });
    EXPECT_NE(at, found.end()) << "no rectangle at " << want.left << "," << want.top << " " << want.right << ","
                               << want.bottom;
    const int cx = (want.left + want.right) / 2, cy = (want.top + want.bottom) / 2;
    quarters.push_back({cx < int(p.width / 2), cy < int(p.height / 2)});
  }
  std::sort(quarters.begin(), quarters.end());
  EXPECT_EQ(std::unique(quarters.begin(), quarters.end()), quarters.end()) << "one cell in each quarter";
}

}  // namespace
