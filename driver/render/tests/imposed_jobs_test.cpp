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

#include "gdi32.h"
#include "kernel32.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

using Items = std::vector<std::pair<WORD, SHORT>>;

constexpr int kSetSettings = 20485; /* DRVESC_SET_SETTINGS: the whole settings block */
constexpr int kBlank = -1;          /* a half or cell with nothing on it             */
constexpr char16_t kJournal[] = u"C:\\journal.txt";

/* Draws `count` upright black bars, 200 wide and 400 apart, from (x, y). */
void Bars(HDC dc, int count, int x, int y, int height = 1800) {
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, brush);
  for (int k = 0; k < count; ++k) EXPECT_TRUE(Rectangle(dc, x + 400 * k, y, x + 400 * k + 200, y + height));
  SelectObject(dc, old);
  DeleteObject(brush);
}

/* A connected inked area of a decoded side (pixels). */
struct Blob {
  int left, top, right, bottom;
};

bool Inked(const qvraster::Page &p, uint32_t x, uint32_t y) {
  const uint8_t *px = &p.pixels[(size_t(y) * p.width + x) * p.Bytes()];
  return p.kind == qvraster::kKindRgb ? px[0] < 128 : px[0] > 127;
}

/* The inked areas of rows top..bottom of a side, traced on a 4-pixel grid. */
std::vector<Blob> Blobs(const qvraster::Page &p, uint32_t top, uint32_t bottom) {
  constexpr uint32_t kStep = 4;
  const uint32_t w = p.width / kStep, h = (bottom - top) / kStep;
  std::vector<uint8_t> seen(size_t(w) * h, 0);
  std::vector<Blob> blobs;
  for (uint32_t gy = 0; gy < h; ++gy)
    for (uint32_t gx = 0; gx < w; ++gx) {
      if (seen[gy * w + gx] || !Inked(p, gx * kStep, top + gy * kStep)) continue;
      Blob b{int(gx), int(gy), int(gx), int(gy)};
      std::vector<std::pair<uint32_t, uint32_t>> todo{{gx, gy}};
      seen[gy * w + gx] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        b.left = std::min(b.left, int(x)), b.right = std::max(b.right, int(x));
        b.top = std::min(b.top, int(y)), b.bottom = std::max(b.bottom, int(y));
        const std::pair<int, int> next[4] = {{int(x) - 1, int(y)}, {int(x) + 1, int(y)}, {int(x), int(y) - 1},
                                             {int(x), int(y) + 1}};
        for (auto [nx, ny] : next) {
          if (nx < 0 || ny < 0 || nx >= int(w) || ny >= int(h) || seen[size_t(ny) * w + nx]) continue;
          if (!Inked(p, uint32_t(nx) * kStep, top + uint32_t(ny) * kStep)) continue;
          seen[size_t(ny) * w + nx] = 1;
          todo.push_back({uint32_t(nx), uint32_t(ny)});
        }
      }
      blobs.push_back({b.left * int(kStep), int(top) + b.top * int(kStep), (b.right + 1) * int(kStep),
                       int(top) + (b.bottom + 1) * int(kStep)});
    }
  return blobs;
}

/* The box around a set of blobs. */
Blob Around(const std::vector<Blob> &blobs) {
  Blob r{1 << 30, 1 << 30, -1, -1};
  for (const Blob &b : blobs)
    r = {std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
  return r;
}

/* What the journal says of each side: the page block's tray (offset 26)
 * and side code (34), and the transforms set on it. */
struct JournalSide {
  WORD tray = 0, side = 0;
  std::vector<std::vector<float>> axes;
};
std::vector<JournalSide> ReadJournal() {
  const std::vector<uint8_t> bytes = qvtest::ReadAll(kJournal);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<JournalSide> sides;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("KR_StartPage page=", 0) == 0) {
      std::vector<uint8_t> block;
      for (size_t i = 18; i + 1 < line.size() && line[i] != ' '; i += 2)
        block.push_back(uint8_t(std::stoi(line.substr(i, 2), nullptr, 16)));
      JournalSide s;
      if (block.size() >= 36) {
        memcpy(&s.tray, &block[26], 2);
        memcpy(&s.side, &block[34], 2);
      }
      sides.push_back(s);
    } else if (line.rfind("KR_SetAxis ", 0) == 0 && !sides.empty()) {
      std::istringstream m(line.substr(11));
      std::vector<float> axis(6);
      for (float &v : axis) m >> v;
      sides.back().axes.push_back(axis);
    }
  }
  return sides;
}

class ImposedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  static bool BackEndOptions(const char *options) {
    HANDLE f = CreateFileW((qvtest::VersionFolder() + u"\\QV4200.RND").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(f, options, DWORD(strlen(options)), &put, nullptr) && put == strlen(options);
    CloseHandle(f);
    return ok;
  }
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
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = u"imposed";
    const int job = StartDocW(dc, &di);
    EXPECT_GT(job, 0) << GetLastError();
    EXPECT_EQ(ExtEscape(dc, kSetSettings, int(pdrv::kSettingsBlockSize), reinterpret_cast<LPCSTR>(dm.data()), 0,
                        nullptr),
              1);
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
    journal_ = ReadJournal();
    EXPECT_EQ(qvtest::TempFilesLeft(), 0) << "the page store is gone with the job";
    return stream;
  }
  std::unique_ptr<qvtest::SamplePrinter> printer_;
  std::vector<JournalSide> journal_;
};

/* Page i of a booklet: i + 1 bars. */
void BookletPage(HDC dc, int i) { Bars(dc, i + 1, 500, 1000); }

/* The page found in each half of a side (top, bottom; kBlank for none),
 * by the bars counted there, and the box of each half's marks. */
struct Halves {
  int page[2];
  Blob box[2];
};
Halves ReadHalves(const qvraster::Page &p) {
  Halves h{};
  for (int k = 0; k < 2; ++k) {
    const std::vector<Blob> blobs = Blobs(p, k * p.height / 2, (k + 1) * p.height / 2);
    h.page[k] = blobs.empty() ? kBlank : int(blobs.size()) - 1;
    h.box[k] = Around(blobs);
  }
  return h;
}

TEST_F(ImposedJob, BookletPagesLandInTheirHalves) {
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  constexpr WORD kJobTray = 13, kCoverTray = 2; /* the sample's job tray; the first-page tray asked for */
  struct Case {
    const char *name;
    Items items;
    int pages;
    std::vector<std::pair<int, int>> sides; /* the pages of each side: top half, bottom half */
    std::vector<WORD> trays;                /* the page block's tray of each side (none: not checked) */
  } cases[] = {
      {"4 pages", {{321, 2}}, 4, {{0, 3}, {2, 1}}, {kJobTray, kJobTray}},
      {"5 pages: three blank halves", {{321, 2}}, 5, {{0, kBlank}, {kBlank, 1}, {2, kBlank}, {4, 3}}, {}},
      {"8 pages", {{321, 2}}, 8, {{0, 7}, {6, 1}, {2, 5}, {4, 3}}, {}},
      /* The sheet holding the first page (its front and back) from the first-page tray. */
      {"8 pages with a cover from the first-page tray",
       {{321, 2}, {332, 1}, {333, SHORT(kCoverTray)}},
       8,
       {{0, 7}, {6, 1}, {2, 5}, {4, 3}},
       {kCoverTray, kCoverTray, kJobTray, kJobTray}},
      /* Divided by count, one sheet a part: each part printed as it completes. */
      {"8 pages in parts of one sheet", {{321, 2}, {446, 2}, {323, 1}}, 8, {{0, 3}, {2, 1}, {4, 7}, {6, 5}}, {}},
      /* Reverse order keeps the pages: the parts last first, each from its innermost side. */
      {"8 pages in parts of one sheet, reversed",
       {{321, 2}, {446, 2}, {323, 1}, {1312, 1}},
       8,
       {{6, 5}, {4, 7}, {2, 1}, {0, 3}},
       {}},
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
      if (!c.trays.empty()) {
        EXPECT_EQ(journal_[s].tray, c.trays[s]) << "side " << s;
      }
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
    const int gap[2][2] = {{fold - a.box[0].bottom, a.box[1].top - fold}, {fold - b.box[0].bottom, b.box[1].top - fold}};
    for (int k = 0; k < 2; ++k) {
      EXPECT_GT(gap[0][k], 0) << "half " << k;
      EXPECT_NEAR(gap[1][k] - gap[0][k], 118, 6) << "half " << k;
    }
  }
}

TEST_F(ImposedJob, APosterPrintsEachTileWithItsQuarter) {
  /* A 2 x 2 poster of one page: quarter q (left to right, top to bottom)
   * carries q + 1 bars; each tile shows one quarter, twice its size. */
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  const qvraster::Stream stream = Print({{321, 1}, {296, 514}}, 1, [](HDC dc, int) {
    for (int q = 0; q < 4; ++q) Bars(dc, q + 1, (q % 2) * 2450 + 300, (q / 2) * 3200 + 800, 1600);
  });
  ASSERT_EQ(stream.pages.size(), 4u) << "one side per tile";
  for (size_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "tile " << t);
    const qvraster::Page &p = stream.pages[t];
    const std::vector<Blob> blobs = Blobs(p, 0, p.height);
    EXPECT_EQ(blobs.size(), t + 1);
    for (const Blob &b : blobs) EXPECT_GT(b.bottom - b.top, 2400) << "the bars at twice their height";
  }
  ASSERT_EQ(journal_.size(), 4u);
  for (const JournalSide &s : journal_) EXPECT_EQ(s.side, 1) << "each tile the front of a sheet of its own";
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
  std::vector<Blob> found = Blobs(p, 0, p.height);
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
    quarters.push_back({(want.left + want.right) / 2 < int(p.width / 2), (want.top + want.bottom) / 2 < int(p.height / 2)});
  }
  std::sort(quarters.begin(), quarters.end());
  EXPECT_EQ(std::unique(quarters.begin(), quarters.end()), quarters.end()) << "one cell in each quarter";
}

}  // namespace
