// Jobs on a turned sheet (orientation item 7 = 2) against the same jobs
// upright, printed through a printer DC of the sample model: N-up
// cells, poster tiles and booklet halves.  Each page draws one
// rectangle in each quarter of the page the application sees; every
// rectangle must land whole on exactly one printed side, where the
// transforms set on that side put it, on a page the size the page
// block gave the printer, at the turn and scale the layout gives.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "backend_options.h"
#include "gdi32.h"
#include "kernel32.h"
#include "page_marks.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

using Items = std::vector<std::pair<WORD, SHORT>>;
using qvtest::Blob;
using qvtest::JournalSide;

constexpr char16_t kJournal[] = u"C:\\journal.txt";
enum Paper { kLetter, kA4, kCustom }; /* kCustom: 150 x 200 mm, no form of the model */
constexpr int kSlack = 8;             /* pixels a traced box may differ by (4-pixel grid, rounding) */

/* The four rectangles of a page the application sees as w x h: one in
 * each quarter, a tenth of the quarter in from its edges. */
std::vector<Blob> Quarters(int w, int h) {
  std::vector<Blob> r;
  for (int q = 0; q < 4; ++q) {
    const int l = (q % 2) * w / 2, t = (q / 2) * h / 2;
    r.push_back({l + w / 20, t + h / 20, l + w / 2 - w / 20, t + h / 2 - h / 20});
  }
  return r;
}

/* A rectangle through a transform, as the box it covers. */
Blob Through(const Blob &b, const std::vector<float> &m) {
  Blob r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  for (int x : {b.left, b.right})
    for (int y : {b.top, b.bottom}) {
      const int dx = int(lround(x * m[0] + y * m[2] + m[4])), dy = int(lround(x * m[1] + y * m[3] + m[5]));
      r = {std::min(r.left, dx), std::min(r.top, dy), std::max(r.right, dx), std::max(r.bottom, dy)};
    }
  return r;
}

bool Near(const Blob &a, const Blob &b) {
  return abs(a.left - b.left) <= kSlack && abs(a.top - b.top) <= kSlack && abs(a.right - b.right) <= kSlack &&
         abs(a.bottom - b.bottom) <= kSlack;
}

/* One job of the table: what the printer must get. */
constexpr float kNone = 0; /* no transform: the page as drawn */
struct Case {
  const char *name;
  Items items;       /* set over one-sided printing                         */
  int pages;         /* drawn                                               */
  int sides;         /* printed                                             */
  int width, length; /* of the page block and the decoded page, dots        */
  bool turned;       /* the pages turned a quarter on the sheet             */
  float scale;       /* of the cell, tile or half transforms, or kNone      */
  Paper paper = kLetter;
};

class TurnedSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    ASSERT_TRUE(qvtest::WriteBackEndOptions("journal=C:\\journal.txt\n"));
  }
  /* Prints `pages` pages of quarters with the items set, on Letter, A4
   * or a size of 150 x 200 mm; the decoded sides, the journal's sides and
   * the page the application saw. */
  void Print(const Items &items, int pages, Paper paper) {
    DeleteFileW(kJournal);
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    for (auto [id, v] : items) qvtest::SetItems(&dm, {{id, v}});
    auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
    if (paper == kA4) {
      d->dmPaperSize = 9; /* DMPAPER_A4, by its form name too */
      memset(d->dmFormName, 0, sizeof d->dmFormName);
      memcpy(d->dmFormName, u"A4", 6);
      d->dmFields |= DM_PAPERSIZE | DM_FORMNAME;
    } else if (paper == kCustom) {
      d->dmFields &= ~DWORD(DM_PAPERSIZE | DM_FORMNAME);
      d->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
      d->dmPaperWidth = 1500;
      d->dmPaperLength = 2000;
    }
    HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    width_ = GetDeviceCaps(dc, HORZRES);
    height_ = GetDeviceCaps(dc, VERTRES);
    const int job = qvtest::StartDocWithSettings(dc, u"turned sheet", dm);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    for (int i = 0; i < pages; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      HGDIOBJ old = SelectObject(dc, brush);
      for (const Blob &b : Quarters(width_, height_)) EXPECT_TRUE(Rectangle(dc, b.left, b.top, b.right, b.bottom));
      SelectObject(dc, old);
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    DeleteObject(brush);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::string error;
    stream_ = qvraster::Stream{};
    EXPECT_TRUE(qvraster::Decode(qvtest::FirstSpoolFile(), &stream_, &error)) << error;
    if (job > 0) {
      EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE));
    }
    journal_ = qvtest::ReadJournalSides(kJournal);
  }
  /* Prints the case's job and checks every side: the page block's size
   * is the decoded page's and the case's, the transforms turn and scale
   * as the case says, and each rectangle a transform puts on the page is
   * traced there whole, once in the job; nothing else is inked. */
  void Check(const Case &c) {
    SCOPED_TRACE(c.name);
    Items items = {{16, 1}}; /* one-sided unless the case says */
    items.insert(items.end(), c.items.begin(), c.items.end());
    Print(items, c.pages, c.paper);
    EXPECT_EQ(stream_.pages.size(), size_t(c.sides));
    EXPECT_EQ(journal_.size(), size_t(c.sides));
    if (stream_.pages.size() != size_t(c.sides) || journal_.size() != size_t(c.sides)) return;
    const std::vector<Blob> drawn = Quarters(width_, height_);
    int whole = 0;                              /* rectangles printed whole */
    std::vector<int> quarters(drawn.size(), 0); /* of a one-page job, by quarter */
    for (size_t s = 0; s < journal_.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "side " << s);
      const qvraster::Page &p = stream_.pages[s];
      EXPECT_EQ(journal_[s].width, float(c.width));
      EXPECT_EQ(journal_[s].length, float(c.length));
      EXPECT_EQ(p.width, uint32_t(c.width)) << "the printer's page is the page block's";
      EXPECT_EQ(p.height, uint32_t(c.length));
      /* The side's transforms, one a page (a booklet's two may repeat). */
      std::vector<std::vector<float>> axes;
      for (const auto &a : journal_[s].axes)
        if (a != std::vector<float>{1, 0, 0, 1, 0, 0}) axes.push_back(a);
      if (c.scale == kNone) axes.assign(1, {1, 0, 0, 1, 0, 0});
      ASSERT_FALSE(axes.empty());
      for (const auto &m : axes) {
        EXPECT_EQ(m[0] == 0, c.turned) << "turned a quarter";
        if (c.scale != kNone) {
          EXPECT_NEAR(fabsf(m[0] == 0 ? m[1] : m[0]), c.scale, 0.005f);
        }
      }
      /* Each rectangle a transform puts on the page is traced there whole;
       * nothing else is. */
      std::vector<Blob> found = qvtest::FindBlobs(p, 0, p.height);
      std::vector<bool> matched(found.size(), false);
      for (size_t a = 0; a < axes.size(); ++a) {
        if (std::find(axes.begin(), axes.begin() + a, axes[a]) != axes.begin() + a) continue;
        for (size_t k = 0; k < drawn.size(); ++k) {
          const Blob want = Through(drawn[k], axes[a]);
          const bool on = want.right > 0 && want.bottom > 0 && want.left < int(p.width) && want.top < int(p.height);
          if (!on) continue;
          const bool inside = want.left > 0 && want.top > 0 && want.right < int(p.width) && want.bottom < int(p.height);
          EXPECT_TRUE(inside) << "cut at the page's edge: " << want.left << "," << want.top << " " << want.right << ","
                              << want.bottom << " on " << p.width << " x " << p.height;
          const auto at = std::find_if(found.begin(), found.end(), [&](const Blob &b) { return Near(b, want); });
          EXPECT_NE(at, found.end()) << "no rectangle at " << want.left << "," << want.top;
          if (at != found.end()) matched[size_t(at - found.begin())] = true;
          if (inside) {
            ++whole;
            ++quarters[k];
          }
        }
      }
      EXPECT_EQ(std::count(matched.begin(), matched.end(), false), 0) << "ink no transform put there";
    }
    EXPECT_EQ(whole, 4 * c.pages) << "every rectangle printed whole, once";
    if (c.pages == 1) {
      for (size_t k = 0; k < quarters.size(); ++k) EXPECT_EQ(quarters[k], 1) << "quarter " << k << " printed once";
    }
  }
  std::unique_ptr<qvtest::SamplePrinter> printer_;
  int width_ = 0, height_ = 0;
  qvraster::Stream stream_;
  std::vector<JournalSide> journal_;
};

/* Letter at 600 dpi: the sheet as fed is 5100 x 6600 dots.  A side whose
 * pages go through a cell, tile or half transform is the sheet as fed; a
 * single page drawn as it stands keeps the application's page. */
TEST_F(TurnedSheet, NUpCellsLandWholeOnThePrintersPage) {
  const Case cases[] = {
      {"portrait, one a side", {}, 1, 1, 5100, 6600, false, kNone},
      {"landscape, one a side", {{7, 2}}, 1, 1, 6600, 5100, false, kNone},
      {"portrait 2-up", {{295, 2}}, 2, 1, 5100, 6600, true, 0.653f},
      {"landscape 2-up", {{7, 2}, {295, 2}}, 2, 1, 5100, 6600, false, 0.653f},
      {"portrait 4-up", {{295, 4}}, 4, 1, 5100, 6600, false, 0.5f},
      {"landscape 4-up", {{7, 2}, {295, 4}}, 4, 1, 5100, 6600, true, 0.5f},
      {"landscape 4-up, two-sided", {{7, 2}, {295, 4}, {16, 2}}, 8, 2, 5100, 6600, true, 0.5f},
      {"landscape 4-up, centred in the cells", {{7, 2}, {295, 4}, {382, 4}}, 4, 1, 5100, 6600, true, 0.5f},
      {"portrait 8-up", {{295, 8}}, 8, 1, 5100, 6600, true, 0.3265f},
      {"landscape 8-up", {{7, 2}, {295, 8}}, 8, 1, 5100, 6600, false, 0.3265f},
      {"landscape 16-up", {{7, 2}, {295, 16}}, 16, 1, 5100, 6600, true, 0.25f},
      /* The application's paper (item 262 = 267). */
      {"landscape, the application's paper", {{7, 2}, {262, 267}}, 1, 1, 6600, 5100, false, kNone},
      {"landscape 4-up, the application's paper", {{7, 2}, {262, 267}, {295, 4}}, 4, 1, 5100, 6600, true, 0.5f},
      /* A4 has a paper code: the turned sheet is compared with the page as
       * it is fed, so no side is taken for a change of paper. */
      {"landscape A4, the application's paper, two-sided", {{7, 2}, {262, 267}, {16, 2}},
       2, 2, 7016, 4961, false, kNone, kA4},
      {"landscape A4 4-up, the application's paper, two-sided", {{7, 2}, {262, 267}, {16, 2}, {295, 4}},
       8, 2, 4961, 7016, true, 0.5f, kA4},
      /* A size of its own: the sheet area gives the page block; the cells
       * of the smaller page fit the sheet's printable area. */
      {"landscape 150 x 200 mm, the application's paper", {{7, 2}, {262, 267}},
       1, 1, 6600, 5100, false, kNone, kCustom},
      {"landscape 150 x 200 mm 4-up, the application's paper", {{7, 2}, {262, 267}, {295, 4}},
       4, 1, 5100, 6600, true, 0.341f, kCustom},
  };
  for (const Case &c : cases) Check(c);
}

TEST_F(TurnedSheet, PosterTilesAndBookletHalvesLandWholeOnThePrintersPage) {
  const Case cases[] = {
      {"portrait 2 x 2 poster", {{321, 1}, {296, 514}}, 1, 4, 5100, 6600, false, 2},
      {"landscape 2 x 2 poster", {{7, 2}, {321, 1}, {296, 514}}, 1, 4, 5100, 6600, true, 2},
      {"portrait booklet", {{321, 2}}, 4, 2, 5100, 6600, true, 0.653f},
      /* Laid across the folded sheet like a portrait page, the landscape
       * page is turned too and fits at half its size. */
      {"landscape booklet", {{7, 2}, {321, 2}}, 4, 2, 5100, 6600, true, 0.5f},
  };
  for (const Case &c : cases) Check(c);
}

}  // namespace
