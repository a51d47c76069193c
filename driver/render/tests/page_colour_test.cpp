// The colour of each printed side: in automatic colour mode a side waits
// in a page store of its own until its colour is known, then is played
// into the back end as a monochrome or a colour page; the pages so played
// are the pages a fixed colour mode draws directly.  Driven through a
// printer DC on the sample printer; the back-end stand-in's journal
// gives each side's colour kind and colour-block code, its decoder the
// pages.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>

#include <string>
#include <vector>

#include "advapi32.h"
#include "child.h"
#include "chunked.h"
#include "defaults.h"
#include "driver_context.h"
#include "gdi32.h"
#include "item_access.h"
#include "kernel32.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

using qvtest::TempFilesLeft;

constexpr const char16_t *kJournal = u"C:\\colour_journal.txt";
constexpr const char16_t *kRecords = u"Software\\Orvanex\\QV Printer Driver\\TempFile";

/* What a page holds: drawn in this order. */
enum Shape { kGray, kColour, kGrayPaletteImage, kColourPaletteImage, kColourImage32 };

/* The header of a bottom-up BI_RGB image. */
BITMAPINFOHEADER ImageHeader(LONG side, WORD bits, DWORD colours = 0) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = h.biHeight = side;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = BI_RGB;
  h.biClrUsed = colours;
  return h;
}

/* A 32-bit image of 2 x 2 pixels, one of them blue. */
void DrawImage32(HDC dc, int k) {
  BITMAPINFO bi{};
  bi.bmiHeader = ImageHeader(2, 32);
  const DWORD bits[4] = {0x404040, 0x808080, 0xC0C0C0, 0x0000E0};
  EXPECT_GT(StretchDIBits(dc, 300 + 400 * k, 1600, 200, 200, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 0) << k;
}

/* An 8-bit image of 4 x 4 pixels, its palette gray or holding one red
 * entry that a pixel uses, stretched to 300 x 300. */
void DrawPaletteImage(HDC dc, bool colour, int k) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[4];
  } bi{};
  bi.header = ImageHeader(4, 8, 4);
  for (int i = 0; i < 4; ++i) bi.colours[i] = RGBQUAD{BYTE(i * 60), BYTE(i * 60), BYTE(i * 60), 0};
  if (colour) bi.colours[3] = RGBQUAD{0x20, 0x20, 0xD0, 0};
  const BYTE bits[16] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2};
  EXPECT_GT(StretchDIBits(dc, 300 + 400 * k, 1200, 300, 300, 0, 0, 4, 4, bits, reinterpret_cast<BITMAPINFO *>(&bi),
                          DIB_RGB_COLORS, SRCCOPY),
            0)
      << k;
}

/* A rectangle filled with a gray or a colour brush, or an image, at its
 * own place. */
void DrawShape(HDC dc, Shape s, int k) {
  if (s == kGrayPaletteImage || s == kColourPaletteImage) return DrawPaletteImage(dc, s == kColourPaletteImage, k);
  if (s == kColourImage32) return DrawImage32(dc, k);
  HBRUSH brush = CreateSolidBrush(s == kGray ? RGB(0x50, 0x50, 0x50) : RGB(0xD0, 0x20, 0x30));
  HGDIOBJ old = SelectObject(dc, brush);
  EXPECT_TRUE(Rectangle(dc, 300 + 400 * k, 300, 600 + 400 * k, 900)) << k;
  SelectObject(dc, old);
  DeleteObject(brush);
}

/* The page-store records left under the driver's registry base. */
int RecordsLeft() {
  HKEY k = nullptr;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kRecords, &k) != ERROR_SUCCESS) return 0;
  int n = 0;
  WCHAR name[MAX_PATH + 1];
  while (RegEnumKeyW(k, DWORD(n), name, MAX_PATH + 1) == ERROR_SUCCESS) ++n;
  RegCloseKey(k);
  return n;
}

/* One side as the journal gives it: the colour kind of its page block
 * and the colour block's code sent with it. */
struct Side {
  int kind, code;
  bool operator==(const Side &o) const { return kind == o.kind && code == o.code; }
};
std::ostream &operator<<(std::ostream &o, const Side &s) { return o << "{" << s.kind << ", " << s.code << "}"; }

std::vector<Side> JournalSides() {
  const std::vector<uint8_t> bytes = qvtest::ReadAll(kJournal);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<Side> sides;
  for (size_t at = text.find("KR_StartPage "); at != std::string::npos; at = text.find("KR_StartPage ", at + 1)) {
    const size_t extra = text.find(" extra=", at);
    const size_t code = text.find("KR_SetColorParameter code=", at);
    if (extra == std::string::npos || code == std::string::npos) return {};
    /* The extra block's colour kind: uint16 at 4 (hex digits 8-11). */
    const int kind = std::stoi(text.substr(extra + 7 + 8, 2), nullptr, 16) |
                     std::stoi(text.substr(extra + 7 + 10, 2), nullptr, 16) << 8;
    sides.push_back({kind, std::stoi(text.substr(code + 26))});
  }
  return sides;
}

/* The journal's drawing lines: every call but the job's and the pages'
 * own, which carry the colour decisions. */
std::vector<std::string> DrawingLines() {
  const std::vector<uint8_t> bytes = qvtest::ReadAll(kJournal);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    if (line.rfind("KR_Initialize", 0) == 0 || line.rfind("KR_StartPage", 0) == 0 ||
        line.rfind("KR_SetColorParameter", 0) == 0 || line.rfind("KR_SendJob", 0) == 0)
      continue;
    lines.push_back(line);
  }
  return lines;
}

class PageColourJob : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    const std::u16string data = qvtest::VersionFolder() + u"\\QV4200.RND";
    HANDLE f = CreateFileW(data.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    const std::string options = "journal=C:\\colour_journal.txt\n";
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, options.data(), DWORD(options.size()), &put, nullptr));
    CloseHandle(f);
  }

  /* One-sided settings with `items`; printer-data items are stored as the
   * printer's data, which the job reads at its start. */
  std::vector<BYTE> Settings(std::initializer_list<std::pair<WORD, SHORT>> items,
                             std::initializer_list<std::pair<WORD, SHORT>> printerItems = {}) {
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    qvtest::SetItems(&dm, {{16, 1}});
    qvtest::SetItems(&dm, items);
    std::vector<BYTE> scratch(pdrv::kDevmodeWithTrailerSize, 0), data(pdrv::kPrinterDataBlockSize, 0);
    pdrv::DriverContext *c = pdrv::dctx_Open(printer_->handle());
    EXPECT_NE(c, nullptr);
    EXPECT_NE(pdrv::devm_BuildDefaults(c, reinterpret_cast<DEVMODEW *>(scratch.data()), data.data(), u"QV Sample"),
              0);
    pdrv::dctx_Close(c);
    for (auto [id, v] : printerItems) {
      WORD type = 0;
      INT32 size = 0;
      UINT_PTR old = 0;
      auto *d = reinterpret_cast<DEVMODEW *>(scratch.data());
      pdrv::ddm_GetItem(id, d, data.data(), &type, &size, &old);
      const INT32 value = v;
      EXPECT_EQ(pdrv::ddm_SetItem(id, d, data.data(), type, size, &value), 0u) << id;
    }
    EXPECT_TRUE(pdrv::store_WriteChunkedKind(printer_->handle(), data.data(), DWORD(data.size()),
                                             pdrv::kKindPrinterData));
    return dm;
  }

  struct Printed {
    qvraster::Stream stream;
    std::vector<Side> sides;
    std::vector<std::string> drawing;
  };

  /* Prints the pages; `between`(page, shape) runs after each shape is
   * drawn, while the page is still open. */
  Printed Print(const std::vector<BYTE> &dm, const std::vector<std::vector<Shape>> &pages,
                const std::function<void(size_t, size_t)> &between = {}, bool resetBetweenPages = false) {
    Printed out;
    DeleteFileW(kJournal);
    HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return out;
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = u"colour";
    const int job = StartDocW(dc, &di);
    EXPECT_GT(job, 0);
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0 && resetBetweenPages) {
        EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW *>(dm.data())), nullptr) << p;
      }
      EXPECT_GT(StartPage(dc), 0) << p;
      for (size_t k = 0; k < pages[p].size(); ++k) {
        DrawShape(dc, pages[p][k], int(k));
        if (between) between(p, k);
      }
      EXPECT_GT(EndPage(dc), 0) << p;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::string error;
    EXPECT_TRUE(qvraster::Decode(qvtest::FirstSpoolFile(), &out.stream, &error)) << error;
    EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE));
    out.sides = JournalSides();
    out.drawing = DrawingLines();
    return out;
  }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
};

TEST_F(PageColourJob, EachSideGetsTheColourItsDrawingHas) {
  /* A gray page, a page that turns colour, a page never drawn on, a
   * gray and a colour palette image, a colour 32-bit image. */
  const std::vector<std::vector<Shape>> pages = {
      {kGray}, {kGray, kColour}, {}, {kGrayPaletteImage}, {kGray, kColourPaletteImage}, {kColourImage32}};
  struct Case {
    const char *name;
    SHORT item270, item1312; /* colour mode, reverse order */
    std::vector<Side> sides; /* colour kind 1 monochrome, 2 colour; code 4 monochrome, 3 as built */
  } cases[] = {
      {"automatic", 0, 0, {{1, 4}, {2, 3}, {1, 4}, {1, 4}, {2, 3}, {2, 3}}},
      {"automatic, kept for reverse order", 0, 1, {{2, 3}, {2, 3}, {1, 4}, {1, 4}, {2, 3}, {1, 4}}},
      {"monochrome", 1, 0, {{1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}}},
      {"colour", 2, 0, {{2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Printed out = Print(Settings({{270, c.item270}, {1312, c.item1312}}), pages);
    EXPECT_EQ(out.sides, c.sides);
    ASSERT_EQ(out.stream.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(out.stream.pages[i].kind, c.sides[i].kind == 2 ? qvraster::kKindRgb : qvraster::kKindGray) << i;
    EXPECT_EQ(TempFilesLeft(), 0) << "no page store is left";
    EXPECT_EQ(RecordsLeft(), 0) << "nor its record";
  }
}

TEST_F(PageColourJob, SidesPlayedFromTheStoreAreTheSidesDrawnDirectly) {
  /* Automatic colour against the fixed mode that draws the same sides
   * directly: the same drawing calls and the same pages. */
  struct Case {
    const char *name;
    std::vector<Shape> page;
    SHORT direct270;
    SHORT up = 1;       /* pages a side: both pages on one side   */
    bool reset = false; /* DrvResetPDEV between the pages         */
    bool sameCalls = true; /* a monochrome job sends palette images in
                              their gray form: only the pages agree */
  } cases[] = {
      {"a gray side", {kGray, kGray}, 1},
      {"a side colour from its first drawing", {kColour, kGray, kGray}, 2},
      {"a side turning colour midway", {kGray, kColour, kGray}, 2},
      {"a side turning colour at its last drawing", {kGray, kGray, kColour}, 2},
      {"a gray palette image", {kGray, kGrayPaletteImage}, 1, 1, false, false},
      {"a colour palette image, then more", {kGray, kColourPaletteImage, kGray}, 2},
      {"two pages a side, the second turning colour", {kGray, kColour, kGray}, 2, 2},
      {"two pages a side, a reset between them", {kGray, kColour, kGray}, 2, 2, true},
      {"a reset between gray pages", {kGray}, 1, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Printed automatic = Print(Settings({{270, 0}, {295, c.up}}), {c.page, c.page}, {}, c.reset);
    const Printed direct = Print(Settings({{270, c.direct270}, {295, c.up}}), {c.page, c.page}, {}, c.reset);
    EXPECT_EQ(automatic.sides, direct.sides);
    if (c.sameCalls) {
      EXPECT_EQ(automatic.drawing, direct.drawing);
    }
    const size_t sides = 2 / size_t(c.up);
    ASSERT_EQ(automatic.stream.pages.size(), sides);
    ASSERT_EQ(direct.stream.pages.size(), sides);
    for (size_t i = 0; i < sides; ++i) {
      EXPECT_EQ(automatic.stream.pages[i].kind, direct.stream.pages[i].kind) << i;
      EXPECT_TRUE(automatic.stream.pages[i].pixels == direct.stream.pages[i].pixels) << "page " << i;
    }
    EXPECT_EQ(TempFilesLeft(), 0);
  }
}

TEST_F(PageColourJob, AColourSideStopsWaitingAtTheNextDrawingUnlessColoursAreCounted) {
  /* Gray, colour, gray: the store holds the side until the drawing after
   * the colour one; with colour counting the side waits to its end. */
  struct Case {
    const char *name;
    bool counted;            /* items 4129, 5153 on, a limit of 8     */
    std::vector<int> stores; /* page-store files after each drawing */
  } cases[] = {
      {"detected", false, {1, 1, 0}},
      {"counted", true, {1, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> dm = c.counted ? Settings({{270, 0}}, {{4129, 1}, {5153, 1}, {5126, 8}})
                                           : Settings({{270, 0}});
    std::vector<int> stores;
    const Printed out = Print(dm, {{kGray, kColour, kGray}}, [&](size_t, size_t) { stores.push_back(TempFilesLeft()); });
    EXPECT_EQ(stores, c.stores);
    EXPECT_EQ(out.sides, (std::vector<Side>{{2, 3}}));
    EXPECT_EQ(TempFilesLeft(), 0);
  }
}

TEST_F(PageColourJob, ABookletSideIsColourWhenEitherOfItsPagesIs) {
  /* Four pages, two sides: pages 3 and 0 on the first (3 starts it),
   * 1 and 2 on the second. */
  struct Case {
    const char *name;
    size_t colourPage;
    std::vector<Side> sides;
  } cases[] = {
      {"the page that starts the side", 3, {{2, 3}, {1, 4}}},
      {"the page that ends the side", 0, {{2, 3}, {1, 4}}},
      {"a page of the second side", 1, {{1, 4}, {2, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Shape>> pages(4, std::vector<Shape>{kGray});
    pages[c.colourPage] = {kColour};
    const Printed out = Print(Settings({{270, 0}, {321, 2}}), pages);
    EXPECT_EQ(out.sides, c.sides);
    EXPECT_EQ(TempFilesLeft(), 0);
  }
}

TEST_F(PageColourJob, ColourCountingTakesALimitWhoseFlagIsOneBit) {
  /* Item 5126: the limit in its low byte, the flag in bits 8-11. */
  struct Case {
    SHORT item5126;
    bool starts;
  } cases[] = {{0x0008, true}, {0x0108, true}, {0x0208, false}, {0x0F08, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.item5126);
    const std::vector<BYTE> dm = Settings({{270, 0}}, {{4129, 1}, {5153, 1}, {5126, c.item5126}});
    HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = u"limit";
    const int job = StartDocW(dc, &di);
    EXPECT_EQ(job > 0, c.starts);
    if (job > 0) {
      EXPECT_GT(EndDoc(dc), 0);
    }
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(TempFilesLeft(), 0);
  }
}

}  // namespace

namespace {

constexpr const char16_t *kVictimReady = u"ColourStoreVictimReady";

TEST_F(PageColourJob, AnAbortedSideLeavesNoStoreNorRecord) {
  HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr,
                     reinterpret_cast<const DEVMODEW *>(Settings({{270, 0}}).data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"aborted";
  ASSERT_GT(StartDocW(dc, &di), 0);
  EXPECT_GT(StartPage(dc), 0);
  DrawShape(dc, kGray, 0);
  EXPECT_EQ(TempFilesLeft(), 1) << "the side waits for its colour";
  EXPECT_EQ(RecordsLeft(), 1) << "and its record";
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_EQ(TempFilesLeft(), 0);
  EXPECT_EQ(RecordsLeft(), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(PageColourJob, AKilledJobsWaitingSideIsSweptByTheNextJob) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kVictimReady);
  ASSERT_NE(ready, nullptr);
  const std::string name(printer_->name().begin(), printer_->name().end());
  auto child = pl::test::RunChild("colour_store_victim", {name}, {.wait = false});
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  pl::test::KillChild(child);
  ASSERT_EQ(TempFilesLeft(), 1) << "the killed job left its waiting side";
  ASSERT_EQ(RecordsLeft(), 1) << "and its record";
  const Printed next = Print(Settings({{270, 0}}), {{kGray}});
  EXPECT_EQ(next.sides, (std::vector<Side>{{1, 4}}));
  EXPECT_EQ(TempFilesLeft(), 0) << "the next job's sweep deleted it";
  EXPECT_EQ(RecordsLeft(), 0);
  CloseHandle(ready);
}

}  // namespace

/* Prints into printer argv[0] in automatic colour mode, draws one gray
 * rectangle (the side now waits in its store), tells the parent and
 * waits to be killed. */
PL_CHILD_MAIN(colour_store_victim) {
  if (args.empty()) return 1;
  HANDLE ready = OpenEventW(EVENT_ALL_ACCESS, FALSE, kVictimReady);
  const std::u16string name(args[0].begin(), args[0].end());
  HANDLE printer = nullptr;
  if (!ready || !OpenPrinterW(const_cast<WCHAR *>(name.c_str()), &printer, nullptr)) return 2;
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer);
  qvtest::SetItems(&dm, {{16, 1}, {270, 0}});
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"killed";
  if (!dc || StartDocW(dc, &di) <= 0 || StartPage(dc) <= 0) return 3;
  DrawShape(dc, kGray, 0);
  SetEvent(ready);
  for (;;) Sleep(1000);
}
