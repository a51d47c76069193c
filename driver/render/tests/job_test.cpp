// A document printed through a printer DC on the sample printer reaches
// the spooler as one PJL-framed job: the header before the first page,
// each page as the back end rasterised it, then the trailer; the spool
// file is decoded with the back-end stand-in's decoder.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

#include "advapi32.h"
#include "backend_options.h"
#include "chunked.h"
#include "dddbuild.h"
#include "pl/path.h"
#include "gdi32.h"
#include "kernel32.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_model.h"
#include "jobscope_client.h"
#include "monitor_client.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "item_access.h"
#include "winspool.h"

namespace {

using qvtest::FirstSpoolFile;
using qvtest::TempFilesLeft;

using qvtest::SetItems;

// Each test gets its own fixture, and with it a fresh printer whose queue is paused, so a finished
// job stays in the queue and its bytes can be read back. The usual path is Devmode, Open, Start,
// pages, EndDoc, DeleteDC, then FirstSpoolFile and the decoder. FirstSpoolFile takes no job id, so
// a test that reads several jobs must delete each one before printing the next.
class PdrvgrJob : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so tests use printer_ without checking
  // it. The pause must come before any job is started; otherwise the spooler could print a job and
  // drop its file before the test reads it.
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  // Starts from the printer's own sample settings and overrides just the listed items, given as
  // {item id, value}. An empty list therefore means the sample defaults, which print on both
  // sides.
  std::vector<BYTE> Devmode(std::initializer_list<std::pair<WORD, SHORT>> items = {}) {
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    SetItems(&dm, items);
    return dm;
  }
  // Callers pass temporaries, as in Open(Devmode(...)), so `dm` is sure to exist only during this
  // call. The result is null on failure, and the caller owns the DC.
  HDC Open(const std::vector<BYTE> &dm) {
    return CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  }
  // Returns StartDocW's result: above zero it is the spooler's job id, which some tests hand to
  // SetJobW; zero or less is a failure. The zeroed DOCINFOW leaves lpszOutput null, so the job
  // goes to the spooler and not to a named file.
  static int Start(HDC dc, const char16_t *name) {
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = name;
    return StartDocW(dc, &di);
  }
  /* Prints `pages` pages (none drawn on) and answers the spooled bytes. */
  std::vector<uint8_t> Print(const std::vector<BYTE> &dm, int pages) {
    // This method returns a value, and gtest's ASSERT macros work only in functions returning
    // void. Hence the EXPECT followed by an explicit return, which keeps the page calls from
    // running on a null DC.
    HDC dc = Open(dm);
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    const char16_t *docName = u"five pages";
    const int started = Start(dc, docName);
    EXPECT_GT(started, 0) << GetLastError();
    for (int i = 0; i < pages; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    // Read only after EndDoc and DeleteDC, so that whatever the driver writes while closing the
    // job is already in the file.
    return FirstSpoolFile();
  }

  /* Deletes every job of the (paused) queue, so the next job's spool
   * file is the first. */
  void ClearQueue() {
    HANDLE h = printer_->handle();
    DWORD need = 0, jobs = 0;
    // Level 1 puts an array of JOB_INFO_1W at the front of the buffer and the strings it points to
    // further on in the same 4096 bytes. A queue whose listing needs more room fails the ASSERT
    // below, and at most 10 jobs are listed, so call this after every case rather than after many.
    std::vector<BYTE> buf(4096);
    ASSERT_TRUE(EnumJobsW(h, 0, 10, 1, buf.data(), DWORD(buf.size()), &need, &jobs));
    for (DWORD k = 0; k < jobs; ++k)
      SetJobW(h, reinterpret_cast<JOB_INFO_1W *>(buf.data())[k].JobId, 0, nullptr, JOB_CONTROL_DELETE);
  }

  /* The back-end stand-in's options file. */
  static bool BackEndOptions(const char *options) { return qvtest::WriteBackEndOptions(options); }

  // Made in SetUp and destroyed with the fixture, so tests close their DCs before the printer goes
  // away.
  std::unique_ptr<qvtest::SamplePrinter> printer_;
};

TEST_F(PdrvgrJob, BlankPagesReachThePrinterAsOneFramedJob) {
  const std::vector<uint8_t> bytes = Print(Devmode(), 3);
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(bytes, &stream, &error)) << error;
  // The sample model prints on both sides: three pages fill two sheets,
  // the last with a blank back.
  ASSERT_EQ(stream.pages.size(), 4u) << "a page never drawn on still prints";
  // The decoder splits the spool file into pages and runs of other bytes. Two runs around four
  // pages mean that nothing but raster lies between the pages.
  ASSERT_EQ(stream.data.size(), 2u);
  const std::string &header = stream.data[0], &trailer = stream.data[1];
  // rfind with position 0 can match only at index 0, so this is a prefix test. The hex escape in
  // the literal ends at '%', which is not a hex digit.
  EXPECT_EQ(header.rfind("\x1B%-12345X", 0), 0u) << "the header starts with UEL";
  EXPECT_NE(header.find("@PJL"), std::string::npos);
  EXPECT_EQ(stream.dataBefore[0], 1u) << "exactly the header before the first page";
  EXPECT_EQ(trailer.rfind("\x1B%-12345X", 0), 0u);
  // Two spellings of the end-of-job line are accepted. They need separate searches because "@PJL
  // EOJ" does not contain "@EOJ".
  const bool eojForm = trailer.find("@PJL EOJ\n") != std::string::npos;
  EXPECT_TRUE(eojForm || trailer.find("@EOJ\n") != std::string::npos) << trailer;
  EXPECT_EQ(trailer.back(), '\n');
  // The added blank back is held to the full size as well: 8.5 x 600 = 5100 and 11 x 600 = 6600.
  for (const qvraster::Page &p : stream.pages) {
    EXPECT_EQ(p.width, 5100u) << "Letter at 600 dpi";
    EXPECT_EQ(p.height, 6600u);
  }
  EXPECT_EQ(TempFilesLeft(), 0);
}

// Item 1312 = 1 asks for reverse order, which needs all pages before the first can be sent. Five
// pages on two sides take three sheets, hence six sides; the framing must be the same as that of a
// direct job.
TEST_F(PdrvgrJob, ReverseOrderIsStoredReplayedAndLeavesNoStore) {
  const std::vector<uint8_t> bytes = Print(Devmode({{1312, 1}}), 5);
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(bytes, &stream, &error)) << error;
  EXPECT_EQ(stream.pages.size(), 6u) << "five sides and the last sheet's blank back";
  ASSERT_EQ(stream.data.size(), 2u);
  EXPECT_EQ(stream.dataBefore[0], 1u);
  // The job-info line is optional here. When the trailer has one, its page order must read NTO1,
  // last page first.
  if (stream.data[1].find("QVJOBINFO") != std::string::npos) {
    EXPECT_NE(stream.data[1].find("@PJL COMMENT QVJOBINFO PAGEORDER=NTO1\n"), std::string::npos);
  }
  EXPECT_EQ(TempFilesLeft(), 0) << "the page store is deleted with the job";
}

/* Draws page `i`: a filled polygon, an image, a line of text, each moved
 * by the page's number so every page differs. */
void DrawPage(HDC dc, int i) {
  // Page 0 is drawn unshifted and page 1 is moved 200 pixels to the right. The ink checks in the
  // reverse-order test repeat this formula, so the two must change together.
  const int d = 200 * i;
  HBRUSH brush = CreateSolidBrush(RGB(0x40, 0x40, 0x40));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  const POINT triangle[3] = {{300 + d, 300}, {1500 + d, 400}, {700 + d, 1400}};
  EXPECT_TRUE(Polygon(dc, triangle, 3)) << i;
  // GDI does not delete an object that is still selected into a DC, so the old brush goes back
  // first. The font below is handled the same way.
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  /* A 4 x 4 image of grey steps, stretched to 800 x 800. */
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 4;
  // A positive height means a bottom-up image: the first 12 bytes are its lowest row.
  bi.bmiHeader.biHeight = 4;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // Four pixels of 3 bytes make 12 bytes a row, already a multiple of four, so the rows need no
  // padding. The largest value stored is 47 x 5 = 235, which still fits a BYTE.
  BYTE bits[4 * 12];
  for (int k = 0; k < 48; ++k) bits[k] = BYTE(k * 5);
  EXPECT_GT(StretchDIBits(dc, 2000 + d, 2000, 800, 800, 0, 0, 4, 4, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 0) << i;
  HFONT font = CreateFontW(200, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ oldFont = SelectObject(dc, font);
  const char16_t text[] = u"Page drawn";
  // The 10 counts the characters of the text without its terminator; it must follow any change to
  // the string.
  EXPECT_TRUE(TextOutW(dc, 400 + d, 4000, text, 10)) << i;
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

// Prints the same two drawn pages twice, with item 1312 off and then on, and compares the decoded
// pixels crosswise. This shows that storing and replaying a page changes its place in the job but
// not its content.
TEST_F(PdrvgrJob, DrawnPagesInReverseOrderArePagesOfTheDirectJobReversed) {
  /* One-sided, so the sides are the pages; direct, then through the
   * page store and its replay. */
  auto print = [&](SHORT reverse) {
    HDC dc = Open(Devmode({{16, 1}, {1312, reverse}}));
    EXPECT_NE(dc, nullptr);
    // The type is spelled out because a bare {} gives the lambda no return type to deduce, and it
    // must match the type of `bytes` below.
    if (!dc) return std::vector<uint8_t>{};
    const int job = Start(dc, u"drawn");
    EXPECT_GT(job, 0) << GetLastError();
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      DrawPage(dc, i);
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    std::vector<uint8_t> bytes = FirstSpoolFile();
    EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE)); /* the next job's file alone */
    return bytes;
  };
  qvraster::Stream direct, reversed;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(print(0), &direct, &error)) << error;
  ASSERT_TRUE(qvraster::Decode(print(1), &reversed, &error)) << error;
  ASSERT_EQ(direct.pages.size(), 2u);
  ASSERT_EQ(reversed.pages.size(), 2u);
  for (const qvraster::Stream *s : {&direct, &reversed}) {
    // A count of 1 ahead of both page 0 and page 1 means that no run of data falls between them,
    // so the second of the two runs can only follow the last page.
    ASSERT_EQ(s->data.size(), 2u) << "one header, one trailer: one framed job";
    EXPECT_EQ(s->dataBefore[0], 1u) << "the header before the first page";
    EXPECT_EQ(s->dataBefore[1], 1u) << "the trailer after the last";
  }
  // Without this the comparison at the end would prove little: if both pages were alike, a job
  // that was not reversed would pass too.
  EXPECT_NE(direct.pages[0].pixels, direct.pages[1].pixels) << "the pages differ";
  /* Each drawing left its mark where it was drawn (the paper is what the
   * page's first pixel shows). */
  for (int i = 0; i < 2; ++i) {
    const qvraster::Page &p = direct.pages[size_t(i)];
    // Bytes() is used as the size of one pixel, so the comparison below works on whole pixels
    // whatever the depth.
    const size_t n = p.Bytes();
    // Answers whether any pixel in the box differs from the page's top-left pixel. The right and
    // lower bounds are exclusive. It relies on that corner being bare paper, which holds because
    // DrawPage starts at x = 300, y = 300.
    auto inked = [&](int x0, int y0, int x1, int y1) {
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (memcmp(&p.pixels[(size_t(y) * p.width + size_t(x)) * n], &p.pixels[0], n) != 0) return true;
      return false;
    };
    const int d = 200 * i;
    // This small box lies well inside the triangle: at y = 660 the shape of page 0 runs from about
    // x = 431 to x = 1292, so 800 to 820 is filled. It tests the fill and not merely the outline.
    EXPECT_TRUE(inked(800 + d, 650, 820 + d, 670)) << "the polygon, page " << i;
    // The image covers 2000 to 2800 both ways before the shift, so this box is its middle.
    EXPECT_TRUE(inked(2300 + d, 2300, 2500 + d, 2500)) << "the image, page " << i;
    // The box is generous, from 200 above the text's origin to 400 below it, because the exact
    // glyph positions depend on the font.
    EXPECT_TRUE(inked(400 + d, 3800, 1400 + d, 4400)) << "the text, page " << i;
    // Not shifted by `d`, since the box lies below everything drawn on either page. It catches a
    // page that is inked all over, which would satisfy the three checks above.
    EXPECT_FALSE(inked(4000, 5000, 4100, 5100)) << "the paper, page " << i;
  }
  for (int k = 0; k < 2; ++k) {
    // With two pages the partner of page k is 1 - k: reversed page 0 is direct page 1, and
    // reversed page 1 is direct page 0.
    const qvraster::Page &a = reversed.pages[size_t(k)], &b = direct.pages[size_t(1 - k)];
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.pixels == b.pixels) << "reversed page " << k << " is direct page " << 1 - k;
  }
  EXPECT_EQ(TempFilesLeft(), 0);
}

// Two separate jobs on one printer. The first stays in the queue, which does no harm because the
// second half looks only at temporary files and never at a spool file.
TEST_F(PdrvgrJob, ASkippedBlankJobPrintsNothingAndAnAbortLeavesNoStore) {
  // Item 1334: pages never drawn on are skipped; no page, no framing.
  const std::vector<uint8_t> none = Print(Devmode({{1334, 1}}), 2);
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(none, &stream, &error)) << error;
  EXPECT_EQ(stream.pages.size(), 0u);
  // An aborted stored job: no store file is left.
  std::vector<BYTE> dm = Devmode({{1312, 1}});
  HDC dc = Open(dm);
  ASSERT_NE(dc, nullptr);
  const char16_t *docName = u"aborted";
  ASSERT_GT(Start(dc, docName), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  // The one count above zero in these tests: it shows that the store really is a file on disk, so
  // that the zero after the abort means something.
  EXPECT_EQ(TempFilesLeft(), 1) << "the page store holds the first page";
  EXPECT_GT(AbortDoc(dc), 0);
  // Checked before DeleteDC, so the abort itself has to remove the store; closing the DC would be
  // too late.
  EXPECT_EQ(TempFilesLeft(), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace

namespace {

// Bad settings are caught at StartDoc and not earlier: the DC must open in every case, even with a
// value that then refuses the job. For the booklet the smallest sheet count accepted is 1, while 0
// refuses the start.
TEST_F(PdrvgrJob, SettingsOutsideTheirValuesRefuseTheStart) {
  struct Case {
    std::vector<std::pair<WORD, SHORT>> items;
    bool starts;
    const char *what;
  } cases[] = {
      {{}, true, "the defaults"},
      {{{295, 3}}, false, "3-up"},
      {{{270, 7}}, false, "colour mode 7"},
      {{{321, 3}}, false, "layout 3"},
      {{{321, 2}, {446, 2}, {323, 0}}, false, "a booklet divided by count of 0 sheets"},
      {{{321, 2}, {446, 2}, {323, 1}}, true, "a booklet divided by count of 1 sheet"},
  };
  for (const Case &c : cases) {
    // Fresh settings for each case, so that a bad value from one row cannot make the next one
    // fail.
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    // The items are held in a vector here, so they are applied one pair at a time.
    for (auto [id, v] : c.items) SetItems(&dm, {{id, v}});
    HDC dc = Open(dm);
    ASSERT_NE(dc, nullptr) << c.what;
    const char16_t *docName = u"settings";
    const int started = Start(dc, docName);
    EXPECT_EQ(started > 0, c.starts) << c.what;
    // Only a started document may be ended. After a refusal there is nothing to close but the DC.
    if (started > 0) EndDoc(dc);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(TempFilesLeft(), 0) << c.what;
  }
}

}  // namespace

namespace {

// The size of `out` is the reply room announced to the driver, so a test picks a short reply
// buffer just by sizing the vector. An empty input or a missing output is passed as a null pointer
// with length 0.
int Esc(HDC dc, int code, const std::vector<BYTE> &in, std::vector<BYTE> *out = nullptr) {
  return ExtEscape(dc, code, int(in.size()), in.empty() ? nullptr : reinterpret_cast<LPCSTR>(in.data()),
                   out ? int(out->size()) : 0, out ? reinterpret_cast<LPSTR>(out->data()) : nullptr);
}

// Lays out the 8-byte request: length at 0, code at 4, value at 6. `length` is only what the
// request claims; the vector always has 8 bytes, so Request(7, 1, 0) is a full-sized input with a
// wrong claim.
std::vector<BYTE> Request(DWORD length, WORD code, WORD value) {
  std::vector<BYTE> b(8);
  memcpy(&b[0], &length, 4);
  memcpy(&b[4], &code, 2);
  memcpy(&b[6], &value, 2);
  return b;
}

// The rows run in order on one DC and build on each other: APP_MODE is tried before the row that
// switches the escapes on, and the blob rows need the block kept by the row before them. Moving a
// row can change its result. No document is started, so the escapes must answer outside a job.
TEST_F(PdrvgrJob, ApplicationEscapesCheckTheirRequestsAndReplies) {
  std::vector<BYTE> dm = Devmode();
  HDC dc = Open(dm);
  ASSERT_NE(dc, nullptr);
  // The number in each name is the size, which is what the case tests: 17 is one byte short of a
  // feature row, and 3 one short of the 4-byte block. They live outside the table because several
  // replies are examined after the loop.
  std::vector<BYTE> out4(4), out18(18), out17(17), out2(2), blobSize(4), blob(4), blob3(3);
  struct Case {
    int code;
    std::vector<BYTE> in;
    std::vector<BYTE> *out;
    int result;
    const char *what;
  } cases[] = {
      {4211, {0x01, 0x12}, nullptr, 0, "APP_MODE before the escapes are on: not handled"},
      {4209, Request(8, 25989, 0), &out4, 1, "the signature"},
      {4209, Request(8, 1, 0), nullptr, 1, "escapes on"},
      {4209, Request(7, 1, 0), nullptr, -4, "a request length other than 8"},
      {4209, {8, 0, 0, 0, 1}, nullptr, -4, "an input shorter than the request"},
      {4209, Request(8, 3, 4353), &out18, 1, "a feature row"},
      {4209, Request(8, 3, 4353), &out17, -4, "a reply without its 18 bytes"},
      {4209, Request(8, 3, 999), &out18, -3, "an unknown feature"},
      {4209, Request(8, 7, 0), nullptr, -2, "an unknown control code"},
      {4212, Request(8, 4868, 3), nullptr, -5, "3-up"},
      {4212, Request(8, 4868, 4), nullptr, 1, "4-up"},
      {4212, Request(8, 4865, 0), &out2, 1, "the duplex query"},
      {4212, Request(8, 4865, 0), nullptr, -4, "a query without room for its answer"},
      {4212, Request(8, 4999, 0), nullptr, -3, "an unknown layout code"},
      {4216, {5, 0, 0, 0, 'a', 'b', 'c', 'd'}, nullptr, -4, "APP_DATA longer than its input"},
      {4216, {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, nullptr, 1, "APP_DATA kept"},
      {20526, {0, 0}, &blobSize, 1, "the job blob's size is APP_DATA's"},
      {20526, {1, 0}, &blob3, -1, "the job blob into a buffer of another size"},
      {20526, {1, 0}, &blob, 1, "the job blob is APP_DATA's block"},
      {4216, {2, 0, 0, 0, 'a', 'b'}, nullptr, -1, "a 2-byte block frees the kept one"},
      {4210, {8, 0, 0, 0, 0xF0, 0xFF, 0, 0}, nullptr, -4, "a part header outside the input"},
  };
  for (const Case &c : cases) EXPECT_EQ(Esc(dc, c.code, c.in, c.out), c.result) << c.what;
  // The size comes back as a little-endian DWORD: 4, the length of the block 'abcd' kept just
  // before.
  EXPECT_EQ(blobSize, (std::vector<BYTE>{4, 0, 0, 0}));
  EXPECT_EQ(blob, (std::vector<BYTE>{'a', 'b', 'c', 'd'}));
  std::vector<BYTE> none(4);
  EXPECT_EQ(Esc(dc, 20526, {0, 0}, &none), 1);
  EXPECT_EQ(none, (std::vector<BYTE>{0, 0, 0, 0})) << "the freed block leaves no job blob";
  DWORD signature = 0;
  memcpy(&signature, out4.data(), 4);
  EXPECT_EQ(signature, 0x51565045u);
  WORD escape = 0;
  // The feature row holds an escape number at offset 4, here 4209, the escape the request went
  // through. The failing row for feature 999 was given the same buffer later, so this also
  // requires that a refused request leaves these bytes alone.
  memcpy(&escape, out18.data() + 4, 2);
  EXPECT_EQ(escape, 4209);
  WORD duplex = 0;
  memcpy(&duplex, out2.data(), 2);
  EXPECT_EQ(duplex, 4882) << "the sample defaults print on both sides";
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace

namespace {

// ResetDCW is called with the settings the DC already has. That must neither start a second
// spooler job nor break the sheet: page 2 still becomes the back of page 1, so there are two sides
// and no added blank.
TEST_F(PdrvgrJob, AResetBetweenPagesContinuesTheSameJob) {
  std::vector<BYTE> dm = Devmode();
  HDC dc = Open(dm);
  ASSERT_NE(dc, nullptr);
  const char16_t *docName = u"reset";
  ASSERT_GT(Start(dc, docName), 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW *>(dm.data())), nullptr) << GetLastError();
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  DWORD need = 0, jobs = 0;
  // Asks only for the size. The call is expected to fail with no buffer, so its result is ignored
  // and `need` is used.
  EnumJobsW(printer_->handle(), 0, 10, 1, nullptr, 0, &need, &jobs);
  // At least one byte, so that data() is not null if the queue should be empty; the count check
  // then reports the failure.
  std::vector<BYTE> buf(need ? need : 1);
  ASSERT_TRUE(EnumJobsW(printer_->handle(), 0, 10, 1, buf.data(), DWORD(buf.size()), &need, &jobs));
  EXPECT_EQ(jobs, 1u) << "one spooler job across the reset";
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(FirstSpoolFile(), &stream, &error)) << error;
  EXPECT_EQ(stream.pages.size(), 2u) << "both pages, one sheet's two sides";
  EXPECT_EQ(stream.data.size(), 2u) << "one header, one trailer";
  EXPECT_EQ(TempFilesLeft(), 0);
}

}  // namespace

namespace {

/* The page blocks of each KR_StartPage line of the journal. */
std::vector<std::vector<uint8_t>> JournalPages(const std::u16string &path) {
  const std::vector<uint8_t> bytes = qvtest::ReadAll(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::vector<uint8_t>> pages;
  for (size_t at = text.find("KR_StartPage page="); at != std::string::npos;
       at = text.find("KR_StartPage page=", at + 1)) {
    std::vector<uint8_t> block;
    // "KR_StartPage page=" has 18 characters, so the hex digits begin at at + 18. Two digits make
    // one byte until a space ends the block: a block whose first DWORD is 48 starts with
    // "30000000", giving 0x30, 0, 0, 0.
    for (size_t i = at + 18; i + 1 < text.size() && text[i] != ' '; i += 2)
      block.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    pages.push_back(block);
  }
  return pages;
}

/* What the journal's page blocks say of each side: its sheet's width,
 * its side code (0 one-sided, 1 front, 2 back) and its blank mark. */
struct JournalSide {
  FLOAT width;
  WORD side, blank;
  // Comparing floats exactly is fine here, since the expected widths are whole pixel counts that a
  // FLOAT holds without rounding.
  bool operator==(const JournalSide &o) const { return width == o.width && side == o.side && blank == o.blank; }
};
// Lets gtest print the sides readably when two lists differ. It has to stay in the namespace of
// JournalSide to be found.
std::ostream &operator<<(std::ostream &o, const JournalSide &s) {
  return o << "{" << s.width << ", " << s.side << ", " << s.blank << "}";
}
std::vector<JournalSide> JournalSides(const std::u16string &path) {
  std::vector<JournalSide> sides;
  for (const auto &p : JournalPages(path)) {
    JournalSide s{};
    // One block of the wrong size empties the whole answer, so the comparison with a non-empty
    // expected list fails instead of reading past the block.
    if (p.size() != 48) return {};
    memcpy(&s.width, &p[8], 4);
    memcpy(&s.blank, &p[30], 2);
    memcpy(&s.side, &p[34], 2);
    sides.push_back(s);
  }
  return sides;
}

// Three pages on two sides give front, back, front and an added back. Only that last side carries
// the blank mark; pages that were printed but never drawn on do not count as blank sides.
TEST_F(PdrvgrJob, ThePageBlocksGiveSidesAndTheBlankBack) {
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  Print(Devmode(), 3);
  const auto pages = JournalPages(u"C:\\journal.txt");
  ASSERT_EQ(pages.size(), 4u);
  // Listed as side then blank, while the block stores them the other way round: blank at offset
  // 30, side at 34.
  struct {
    WORD side, blank;
  } want[] = {{1, 0}, {2, 0}, {1, 0}, {2, 1}};
  for (size_t i = 0; i < pages.size(); ++i) {
    ASSERT_EQ(pages[i].size(), 48u);
    WORD side = 0, blank = 0;
    DWORD size = 0;
    FLOAT width = 0, length = 0;
    memcpy(&size, &pages[i][0], 4);
    memcpy(&width, &pages[i][8], 4);
    memcpy(&length, &pages[i][12], 4);
    memcpy(&blank, &pages[i][30], 2);
    memcpy(&side, &pages[i][34], 2);
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(width, 5100.0f) << "Letter at 600 dpi";
    EXPECT_EQ(length, 6600.0f);
    EXPECT_EQ(side, want[i].side) << "side " << i;
    EXPECT_EQ(blank, want[i].blank) << "side " << i;
  }
}

}  // namespace

namespace {

// With item 336 = 1 the decoder finds no page at all although three were printed. Header and
// trailer then have nothing to separate them and arrive as one run, so both ends of the same
// string are checked.
TEST_F(PdrvgrJob, AFormRegistrationJobSendsItsFirstPageOnceAtTheEnd) {
  const std::vector<uint8_t> bytes = Print(Devmode({{336, 1}}), 3);
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(bytes, &stream, &error)) << error;
  EXPECT_EQ(stream.pages.size(), 0u) << "a form is registered, not shown";
  ASSERT_EQ(stream.data.size(), 1u) << "header and trailer with no page between";
  const std::string &run = stream.data[0];
  EXPECT_EQ(run.rfind("\x1B%-12345X@PJL JOB", 0), 0u);
  // The first and the last occurrence being the same place means there is exactly one.
  EXPECT_EQ(run.find("@PJL JOB"), run.rfind("@PJL JOB")) << "one header";
  EXPECT_EQ(run.substr(run.size() - 5), "@EOJ\n");
  EXPECT_EQ(TempFilesLeft(), 0);
}

}  // namespace

namespace {

// The back end's language is set through the options file before the job is printed. The stream
// line must be the last thing before the first page, so it is compared with the very end of the
// header run.
TEST_F(PdrvgrJob, APclXlBackEndGetsItsStreamLineAfterTheHeader) {
  ASSERT_TRUE(BackEndOptions("language=pclxl\n"));
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(Print(Devmode(), 1), &stream, &error)) << error;
  ASSERT_EQ(stream.data.size(), 2u);
  const std::string &header = stream.data[0];
  const std::string line = ") HP-PCL XL;2;0;QVXPL2-0.0.0\n";
  // Keeps the subtraction below from wrapping round when the header is shorter than the line.
  ASSERT_GE(header.size(), line.size());
  EXPECT_EQ(header.substr(header.size() - line.size()), line) << "the stream line ends the header";
  EXPECT_EQ(stream.pages.size(), 2u) << "one page and its blank back";
}

}  // namespace

namespace {

// StartDoc alone must leave nothing behind: the spool file still decodes without error, but to no
// pages and no data. Here the abort comes before StartPage, unlike the aborted job in the
// skipped-blank test.
TEST_F(PdrvgrJob, AnAbortBeforeAnyPageWritesNothing) {
  std::vector<BYTE> dm = Devmode();
  HDC dc = Open(dm);
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(Start(dc, u"aborted early"), 0);
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(FirstSpoolFile(), &stream, &error)) << error;
  EXPECT_TRUE(stream.pages.empty());
  EXPECT_TRUE(stream.data.empty()) << "no header, no trailer";
  EXPECT_EQ(TempFilesLeft(), 0);
}

}  // namespace

namespace {

using qvtest::MonitorLog;
using qvtest::RegisterMonitorClient;
using qvtest::StoreMonitorOn;

// Client and monitor are set up once for all cases, so item 1321 alone decides whether a monitor
// job is made. Making it and running it are separate steps: an aborted document has its job made
// but never run.
TEST_F(PdrvgrJob, TheDocumentMonitorsJobRunsWhenTheJobEndsWell) {
  RegisterMonitorClient();
  StoreMonitorOn(printer_->handle());
  struct Case {
    const char *name;
    SHORT item1321;  /* the settings ask for the monitor      */
    bool abort;      /* the application aborts after a page   */
    bool made, run;  /* the monitor job was made / was run    */
  } cases[] = {
      {"asked, ended well", 1, false, true, true},
      {"asked, aborted", 1, true, true, false},
      {"not asked", 0, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The log is removed before each case, so calls written by an earlier case cannot satisfy the
    // searches below.
    DeleteFileW(u"C:\\ujsapi.log");
    HDC dc = Open(Devmode({{1321, c.item1321}}));
    ASSERT_NE(dc, nullptr);
    const int job = Start(dc, u"monitored");
    ASSERT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
    if (c.abort) EXPECT_GT(AbortDoc(dc), 0);
    else EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    const std::string log = MonitorLog();
    EXPECT_EQ(log.find("UjsCreateJobId") != std::string::npos, c.made) << log;
    EXPECT_EQ(log.find("UjsExecJobscope") != std::string::npos, c.run) << log;
    // Applies to the aborted case as well: the record is set and the client released even when the
    // job is never run.
    if (c.made) {
      EXPECT_NE(log.find("UjsSetUjsDataEx"), std::string::npos) << "the job's record: " << log;
      EXPECT_NE(log.find("UjsUnInitializeJobscope"), std::string::npos) << "the client is let go: " << log;
    }
    if (!c.abort) {
      EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE));
    }
  }
}

}  // namespace

namespace {

TEST_F(PdrvgrJob, APaperChangeBetweenPagesCompletesTheSheet) {
  /* Page 1 on Letter, then a reset to A4 for pages 2 and 3; the journal's
   * page blocks give each side's sheet width and side code. */
  constexpr FLOAT kLetter = 5100.0f, kA4 = 4961.0f; /* 215.9 and 210.0 mm at 600 dpi */
  struct Case {
    const char *name;
    // An initializer_list only refers to its elements. They live as long as `cases`, because the
    // braces initialise the table directly; do not keep a copy of a Case beyond it.
    std::initializer_list<std::pair<WORD, SHORT>> items;
    std::vector<JournalSide> want;
  } cases[] = {
      {"one-sided", {{16, 1}, {262, 267}}, {{kLetter, 0, 0}, {kA4, 0, 0}, {kA4, 0, 0}}},
      /* The Letter sheet ends with its front: A4 starts a sheet of its own. */
      {"two-sided", {{16, 2}, {262, 267}}, {{kLetter, 1, 0}, {kA4, 1, 0}, {kA4, 2, 0}}},
      /* Stored and played backwards: the Letter sheet needs its blank back. */
      {"two-sided, reversed",
       {{16, 2}, {262, 267}, {1312, 1}},
       {{kA4, 2, 0}, {kA4, 1, 0}, {kLetter, 2, 1}, {kLetter, 1, 0}}},
  };
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(u"C:\\journal.txt");
    // A copy of the case's settings, so that the reset changes the paper and nothing else, neither
    // the sides nor the page order.
    std::vector<BYTE> dm = Devmode(c.items), a4 = dm;
    auto *d = reinterpret_cast<DEVMODEW *>(a4.data());
    d->dmPaperSize = 9; /* DMPAPER_A4, by its form name too */
    memset(d->dmFormName, 0, sizeof d->dmFormName);
    // Two characters and the terminator, 2 bytes each, make 6. The memset before it clears what is
    // left of the longer old name.
    memcpy(d->dmFormName, u"A4", 6);
    // A DEVMODE member counts only when its bit in dmFields is set, so both paper members are
    // marked as valid.
    d->dmFields |= DM_PAPERSIZE | DM_FORMNAME;
    HDC dc = Open(dm);
    ASSERT_NE(dc, nullptr);
    const int job = Start(dc, u"paper change");
    ASSERT_GT(job, 0);
    for (int i = 0; i < 3; ++i) {
      // The reset falls between EndPage and the next StartPage, as GDI does not allow ResetDC
      // inside a page.
      if (i == 1) {
        EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW *>(a4.data())), nullptr);
      }
      EXPECT_GT(StartPage(dc), 0) << i;
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(SetJobW(printer_->handle(), DWORD(job), 0, nullptr, JOB_CONTROL_DELETE));
    EXPECT_EQ(JournalSides(u"C:\\journal.txt"), c.want);
    EXPECT_EQ(TempFilesLeft(), 0);
  }
}

}  // namespace

namespace {

// The cover is marked blank and moves with the page order: first in a direct job, last in a
// reversed one. Two-sided, it takes one side and the three pages take four, the last a blank back,
// which makes five journal entries.
TEST_F(PdrvgrJob, ABlankFrontCoverLeadsTheJobInThePrintedOrder) {
  /* Item 332 = 2: a blank sheet from the cover tray (item 333) before the
   * document, which a reversed job plays last. */
  constexpr FLOAT kLetter = 5100.0f;
  struct Case {
    const char *name;
    std::initializer_list<std::pair<WORD, SHORT>> items;
    std::vector<JournalSide> want;
  } cases[] = {
      {"one-sided", {{16, 1}, {332, 2}}, {{kLetter, 0, 1}, {kLetter, 0, 0}, {kLetter, 0, 0}, {kLetter, 0, 0}}},
      {"one-sided, reversed",
       {{16, 1}, {332, 2}, {1312, 1}},
       {{kLetter, 0, 0}, {kLetter, 0, 0}, {kLetter, 0, 0}, {kLetter, 0, 1}}},
      /* The cover is a sheet of its own: the document starts on a front. */
      {"two-sided",
       {{16, 2}, {332, 2}},
       {{kLetter, 1, 1}, {kLetter, 1, 0}, {kLetter, 2, 0}, {kLetter, 1, 0}, {kLetter, 2, 1}}},
  };
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(u"C:\\journal.txt");
    const std::vector<uint8_t> bytes = Print(Devmode(c.items), 3);
    EXPECT_EQ(JournalSides(u"C:\\journal.txt"), c.want);
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(bytes, &stream, &error)) << error;
    EXPECT_EQ(stream.dataBefore.front(), 1u) << "the header before the cover";
    // Print reads the first spool file, so this job has to go before the next case prints.
    ClearQueue();
  }
}

}  // namespace

namespace {

// Item 1352 must come through unchanged in the page block, as 0 and as 1. Every block of the job
// is checked, so an added blank back has to carry the same value as its front.
TEST_F(PdrvgrJob, ThePageBlockCarriesTheTraysBackTurn) {
  /* Trays other than the bypass turn back sides by item 1352. */
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  for (SHORT turn : {0, 1}) {
    SCOPED_TRACE(turn);
    DeleteFileW(u"C:\\journal.txt");
    Print(Devmode({{1352, turn}}), 1);
    const auto pages = JournalPages(u"C:\\journal.txt");
    ASSERT_FALSE(pages.empty());
    for (const auto &p : pages) {
      ASSERT_EQ(p.size(), 48u);
      // Puts together the little-endian WORD at offset 4; the shift binds tighter than the |.
      EXPECT_EQ(p[4] | p[5] << 8, turn);
    }
    ClearQueue();
  }
}

}  // namespace

namespace {

TEST_F(PdrvgrJob, TwoPagesASideEachGoIntoTheirCell) {
  /* 2-up, one-sided: the first page's large rectangle lands in one half
   * of the side (the cells lie one over the other), scaled into it; the
   * second page is blank. */
  HDC dc = Open(Devmode({{16, 1}, {295, 2}}));
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(Start(dc, u"two up"), 0);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(StartPage(dc), 0);
    // Only the first page is drawn on. The second must still take the other cell, so the job comes
    // out as a single side.
    if (i == 0) {
      HGDIOBJ old = SelectObject(dc, brush);
      // The rectangle is 4600 pixels tall, more than the 3300 of half a side. Unscaled it would
      // cross the middle and fail both checks at the end.
      EXPECT_TRUE(Rectangle(dc, 1000, 1000, 4000, 5600));
      SelectObject(dc, old);
    }
    EXPECT_GT(EndPage(dc), 0);
  }
  DeleteObject(brush);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(FirstSpoolFile(), &stream, &error)) << error;
  ASSERT_EQ(stream.pages.size(), 1u) << "two pages on one side";
  const qvraster::Page &p = stream.pages[0];
  const size_t n = p.Bytes();
  // Starting with the range turned inside out means that a side without ink fails the `top <
  // bottom` check, which also keeps the unsigned subtraction at the end from wrapping.
  uint32_t top = p.height, bottom = 0;
  // Looking at every fourth pixel both ways reads a sixteenth of the side. That is enough for a
  // large filled shape, and it moves the edges found by 3 pixels at most.
  for (uint32_t y = 0; y < p.height; y += 4)
    for (uint32_t x = 0; x < p.width; x += 4)
      if (memcmp(&p.pixels[(size_t(y) * p.width + x) * n], &p.pixels[0], n) != 0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_LT(top, bottom) << "the rectangle was drawn";
  EXPECT_TRUE(bottom < p.height / 2 || top > p.height / 2) << top << ".." << bottom << " of " << p.height;
  EXPECT_LT(bottom - top, p.height / 2);
}

}  // namespace

namespace {

constexpr int kSetSettings = 20485; /* DRVESC_SET_SETTINGS: in the 5552-byte settings block */

/* Replaces the installed description pair with the sample model that
 * has cover sheets (feature 0xFFFF0026 of header entry 39). */
bool InstallCoverModel() {
  dddb::Model m = qvsample::SampleModel();
  // 0x26 is 38, and 38 % 32 is 6, so the feature is bit 6 (0x40) and the first word becomes 0x841.
  m.Nums(39, {0x00000801 | (1u << (0x26 % 32)), 0x00000003});
  return qvtest::WriteModelPair(m, qvtest::VersionFolder());
}

/* Items 1834-1853 (and the rest of the ExtensionBlock) never travel in
 * the DEVMODE: the PDEV takes its first 1576 bytes, and the ExtensionBlock
 * comes from the whole settings block the document events send after
 * StartDoc (DRVESC_SET_SETTINGS), read again when the first page opens. */
TEST_F(PdrvgrJob, InsertedSheetsComeFromTheInsertTrayBeforeTheSheetsListed) {
  // The description pair is replaced after SetUp has made the printer but before any DC is opened,
  // so every case prints with the cover model.
  ASSERT_TRUE(InstallCoverModel());
  ASSERT_TRUE(BackEndOptions("journal=C:\\journal.txt\n"));
  constexpr WORD kJob = 0; /* the code of the sample's job tray 13 (its entry's code word) */
  struct Side {
    WORD side, blank, tray;
  };
  // Take entries 1 and 3 with three pages: the inserted sheet is sheet 1, page 1 is sheet 2, the
  // next insert is sheet 3, and pages 2 and 3 follow as sheets 4 and 5. Inserted sides are blank
  // and carry tray 2, the value of item 409.
  struct Case {
    const char *name;
    std::initializer_list<std::pair<WORD, SHORT>> items;
    int pages;
    std::vector<Side> want;
  } cases[] = {
      {"one-sided, before sheet 3", {{16, 1}, {406, 1}, {409, 2}, {1834, 3}}, 4,
       {{0, 0, kJob}, {0, 0, kJob}, {0, 1, 2}, {0, 0, kJob}, {0, 0, kJob}}},
      /* Entries number the sheets printed, inserted ones included. */
      {"one-sided, before sheets 1 and 3", {{16, 1}, {406, 1}, {409, 2}, {1834, 1}, {1835, 3}}, 3,
       {{0, 1, 2}, {0, 0, kJob}, {0, 1, 2}, {0, 0, kJob}, {0, 0, kJob}}},
      {"one-sided, a sheet beyond the document", {{16, 1}, {406, 1}, {409, 2}, {1834, 9}}, 2,
       {{0, 0, kJob}, {0, 0, kJob}}},
      {"the list without item 406", {{16, 1}, {409, 2}, {1834, 2}}, 2, {{0, 0, kJob}, {0, 0, kJob}}},
      /* Two-sided: the inserted sheet is a blank front and back. */
      /* (The finisher bin takes two-sided sheets; the sample's face-down bin does not.) */
      {"two-sided, before sheet 2", {{16, 2}, {266, 3}, {406, 1}, {409, 2}, {1834, 2}}, 4,
       {{1, 0, kJob}, {2, 0, kJob}, {1, 1, 2}, {2, 1, 2}, {1, 0, kJob}, {2, 0, kJob}}},
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(u"C:\\journal.txt");
    const std::vector<BYTE> dm = Devmode(c.items);
    HDC dc = Open(dm);
    ASSERT_NE(dc, nullptr);
    ASSERT_GT(Start(dc, u"inserts"), 0);
    // The same buffer that opened the DC is sent again as the whole settings block, so it must
    // hold at least kSettingsBlockSize bytes. It goes after StartDoc and before the first
    // StartPage, because the inserts are needed once that page opens.
    EXPECT_EQ(ExtEscape(dc, kSetSettings, int(pdrv::kSettingsBlockSize), reinterpret_cast<LPCSTR>(dm.data()), 0,
                        nullptr),
              1);
    for (int i = 0; i < c.pages; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    const std::vector<uint8_t> bytes = FirstSpoolFile();
    std::vector<Side> got;
    for (const auto &p : JournalPages(u"C:\\journal.txt")) {
      ASSERT_EQ(p.size(), 48u);
      Side s{};
      memcpy(&s.tray, &p[26], 2);
      memcpy(&s.blank, &p[30], 2);
      memcpy(&s.side, &p[34], 2);
      got.push_back(s);
    }
    // Stops the test on a different count, so the loop below cannot index past the expected list.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].side, c.want[i].side) << "side " << i;
      EXPECT_EQ(got[i].blank, c.want[i].blank) << "side " << i;
      EXPECT_EQ(got[i].tray, c.want[i].tray) << "side " << i;
    }
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(bytes, &stream, &error)) << error;
    // Inserted sheets must be real pages in the spool file too, not just entries in the journal.
    EXPECT_EQ(stream.pages.size(), c.want.size());
    ClearQueue();
  }
}

}  // namespace
