// A document printed through a printer DC on the sample printer reaches
// the spooler as one PJL-framed job: the header before the first page,
// each page as the back end rasterised it, then the trailer; the spool
// file is decoded with the back-end stand-in's decoder.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "advapi32.h"
#include "gdi32.h"
#include "kernel32.h"
#include "qvraster.h"
#include "sample_devmode.h"
#include "sample_printer.h"
#include "spool_capture.h"
#include "item_access.h"
#include "winspool.h"

namespace {

using qvtest::FirstSpoolFile;

/* The DEVMODE with some items changed (each written in its own type). */
void SetItems(std::vector<BYTE> *dm, std::initializer_list<std::pair<WORD, SHORT>> items) {
  for (auto [id, v] : items) {
    WORD type = 0;
    INT32 size = 0;
    UINT_PTR old = 0;
    auto *d = reinterpret_cast<DEVMODEW *>(dm->data());
    pdrv::ddm_GetItem(id, d, nullptr, &type, &size, &old);
    EXPECT_EQ(pdrv::ddm_SetItem(id, d, nullptr, type, size, &v), 0u) << id;
  }
}

/* Files left in the temp folder (our own temp names). */
int TempFilesLeft() {
  WCHAR dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((std::u16string(dir) + u"QVP*.tmp").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileW(find, &fd));
  FindClose(find);
  return n;
}

class PdrvgrJob : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
  }
  std::vector<BYTE> Devmode(std::initializer_list<std::pair<WORD, SHORT>> items = {}) {
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    SetItems(&dm, items);
    return dm;
  }
  HDC Open(const std::vector<BYTE> &dm) {
    return CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  }
  static int Start(HDC dc, const char16_t *name) {
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = name;
    return StartDocW(dc, &di);
  }
  /* Prints `pages` pages (none drawn on) and answers the spooled bytes. */
  std::vector<uint8_t> Print(const std::vector<BYTE> &dm, int pages) {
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
    return FirstSpoolFile();
  }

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
  ASSERT_EQ(stream.data.size(), 2u);
  const std::string &header = stream.data[0], &trailer = stream.data[1];
  EXPECT_EQ(header.rfind("\x1B%-12345X", 0), 0u) << "the header starts with UEL";
  EXPECT_NE(header.find("@PJL"), std::string::npos);
  EXPECT_EQ(stream.dataBefore[0], 1u) << "exactly the header before the first page";
  EXPECT_EQ(trailer.rfind("\x1B%-12345X", 0), 0u);
  const bool eojForm = trailer.find("@PJL EOJ\n") != std::string::npos;
  EXPECT_TRUE(eojForm || trailer.find("@EOJ\n") != std::string::npos) << trailer;
  EXPECT_EQ(trailer.back(), '\n');
  for (const qvraster::Page &p : stream.pages) {
    EXPECT_EQ(p.width, 5100u) << "Letter at 600 dpi";
    EXPECT_EQ(p.height, 6600u);
  }
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(PdrvgrJob, ReverseOrderIsStoredReplayedAndLeavesNoStore) {
  const std::vector<uint8_t> bytes = Print(Devmode({{1312, 1}}), 5);
  qvraster::Stream stream;
  std::string error;
  ASSERT_TRUE(qvraster::Decode(bytes, &stream, &error)) << error;
  EXPECT_EQ(stream.pages.size(), 6u) << "five sides and the last sheet's blank back";
  ASSERT_EQ(stream.data.size(), 2u);
  EXPECT_EQ(stream.dataBefore[0], 1u);
  if (stream.data[1].find("QVJOBINFO") != std::string::npos) {
    EXPECT_NE(stream.data[1].find("@PJL COMMENT QVJOBINFO PAGEORDER=NTO1\n"), std::string::npos);
  }
  EXPECT_EQ(TempFilesLeft(), 0) << "the page store is deleted with the job";
}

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
  EXPECT_EQ(TempFilesLeft(), 1) << "the page store holds the first page";
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_EQ(TempFilesLeft(), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace

namespace {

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
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    for (auto [id, v] : c.items) SetItems(&dm, {{id, v}});
    HDC dc = Open(dm);
    ASSERT_NE(dc, nullptr) << c.what;
    const char16_t *docName = u"settings";
    const int started = Start(dc, docName);
    EXPECT_EQ(started > 0, c.starts) << c.what;
    if (started > 0) EndDoc(dc);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(TempFilesLeft(), 0) << c.what;
  }
}

}  // namespace

namespace {

int Esc(HDC dc, int code, const std::vector<BYTE> &in, std::vector<BYTE> *out = nullptr) {
  return ExtEscape(dc, code, int(in.size()), in.empty() ? nullptr : reinterpret_cast<LPCSTR>(in.data()),
                   out ? int(out->size()) : 0, out ? reinterpret_cast<LPSTR>(out->data()) : nullptr);
}

std::vector<BYTE> Request(DWORD length, WORD code, WORD value) {
  std::vector<BYTE> b(8);
  memcpy(&b[0], &length, 4);
  memcpy(&b[4], &code, 2);
  memcpy(&b[6], &value, 2);
  return b;
}

TEST_F(PdrvgrJob, ApplicationEscapesCheckTheirRequestsAndReplies) {
  std::vector<BYTE> dm = Devmode();
  HDC dc = Open(dm);
  ASSERT_NE(dc, nullptr);
  std::vector<BYTE> out4(4), out18(18), out17(17), out2(2);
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
      {4216, {2, 0, 0, 0, 'a', 'b'}, nullptr, -1, "a 2-byte block frees the kept one"},
      {4210, {8, 0, 0, 0, 0xF0, 0xFF, 0, 0}, nullptr, -4, "a part header outside the input"},
  };
  for (const Case &c : cases) EXPECT_EQ(Esc(dc, c.code, c.in, c.out), c.result) << c.what;
  DWORD signature = 0;
  memcpy(&signature, out4.data(), 4);
  EXPECT_EQ(signature, 0x51565045u);
  WORD escape = 0;
  memcpy(&escape, out18.data() + 4, 2);
  EXPECT_EQ(escape, 4209);
  WORD duplex = 0;
  memcpy(&duplex, out2.data(), 2);
  EXPECT_EQ(duplex, 4882) << "the sample defaults print on both sides";
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace

namespace {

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
  EnumJobsW(printer_->handle(), 0, 10, 1, nullptr, 0, &need, &jobs);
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
    for (size_t i = at + 18; i + 1 < text.size() && text[i] != ' '; i += 2)
      block.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    pages.push_back(block);
  }
  return pages;
}

TEST_F(PdrvgrJob, ThePageBlocksGiveSidesAndTheBlankBack) {
  HANDLE f = CreateFileW((qvtest::VersionFolder() + u"\\QV4200.RND").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const char options[] = "journal=C:\\journal.txt\n";
  DWORD put = 0;
  WriteFile(f, options, DWORD(strlen(options)), &put, nullptr);
  CloseHandle(f);
  Print(Devmode(), 3);
  const auto pages = JournalPages(u"C:\\journal.txt");
  ASSERT_EQ(pages.size(), 4u);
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
