// Fax jobs through a printer DC on the sample model's fax variant: the
// destination list sent by escape, each destination's job with its own
// header and cover (the model's cover file and the laid-out texts), the
// RAW jobs of the destinations after the first, one job for all with
// item 379, a cover-only job, and the transfer file's deletion rule.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dddbuild.h"
#include "gdi32.h"
#include "kernel32.h"
#include "monitor_client.h"
#include "pl/le.h"
#include "qvraster.h"
#include "records.h"
#include "sample_devmode.h"
#include "sample_model.h"
#include "sample_printer.h"
#include "settings_blocks.h"
#include "spool_capture.h"
#include "winspool.h"

namespace {

using qvtest::SetItems;

// The whole content of the cover file that InstallFaxModel writes next to the driver. Tests look
// for these bytes in a job's first data block and take what follows them as the cover's texts, so
// the string must not turn up earlier in a header.
const std::string kCoverFile = "QVCOVERFILE-BYTES\n";

// CREATE_ALWAYS empties an existing file first, so installing the model a second time leaves no
// tail of the older bytes. A short write counts as failure, and the handle is closed either way.
bool PutFile(const std::u16string &path, const void *bytes, size_t n) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(f, bytes, DWORD(n), &put, nullptr) && put == n;
  CloseHandle(f);
  return ok;
}

// Copies each char to one UTF-16 unit with no decoding, which is right for ASCII names only.
std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* Installs the fax variant over the sample driver's description pair,
 * with its cover file next to the driver. */
bool InstallFaxModel(bool jobInfo = false) {
  dddb::Model m = qvsample::SampleFaxModel();
  // The two constants combine to 0x00440031. The number has to be set before Build, which turns
  // the model into the bytes installed below.
  if (jobInfo) m.Num(26, 0x00400031 | 0x40000); /* the job-information lines in the trailer */
  const dddb::Built b = dddb::Build(m);
  if (!b.error.empty()) return false;
  // The pairs hold pointers into `b`, so it must outlive the loop. Naming the first pair's type
  // lets the second be a bare braced list.
  for (auto [name, bytes] : {std::pair{qvsample::kPrimaryName, &b.primary}, {qvsample::kChainedName, &b.chained}})
    if (!PutFile(qvtest::VersionFolder() + u"\\" + Wide(name), bytes->data(), bytes->size())) return false;
  return PutFile(qvtest::VersionFolder() + u"\\" + Wide(qvsample::kFaxCoverName), kCoverFile.data(),
                 kCoverFile.size());
}

// One recipient as the tests state it; FaxList copies the three texts into the fixed places of one
// destination record.
struct Destination {
  std::u16string number, name, further;
};

/* A FaxDestinationList of the destinations with the two list texts. */
std::vector<BYTE> FaxList(const std::vector<Destination> &ds, const std::u16string &text1,
                          const std::u16string &text2) {
  // The zero fill matters: `put` writes no terminator, so the zeros left after each text end it,
  // and a text never written reads as empty. No length is checked here, so each text must fit its
  // field.
  std::vector<BYTE> l(pdrv::kFaxListHeaderSize + pdrv::kFaxDestinationSize * ds.size(), 0);
  pdrv::rec_PutTag(l.data(), pdrv::kFaxTag);
  pl_put16(&l[pdrv::kFaxCountOffset], WORD(ds.size()));
  // Stores one 16-bit unit every two bytes from `at`.
  auto put = [](BYTE *at, const std::u16string &s) {
    for (size_t k = 0; k < s.size(); ++k) pl_put16(at + 2 * k, s[k]);
  };
  put(&l[pdrv::kFaxText1Offset], text1);
  put(&l[pdrv::kFaxText2Offset], text2);
  for (size_t i = 0; i < ds.size(); ++i) {
    // Record i starts i record sizes after the header. The name begins 82 bytes before the further
    // text, so a name of more than 40 units would lose its terminator or run into the next field.
    BYTE *d = &l[pdrv::kFaxListHeaderSize + pdrv::kFaxDestinationSize * i];
    put(d + 2, ds[i].number);
    put(d + 262, ds[i].name);
    put(d + 344, ds[i].further);
  }
  return l;
}

/* Every spool file's bytes in job order. */
std::vector<std::vector<uint8_t>> SpoolFiles() {
  // Sorting on the number parsed from the name puts job 10 after job 9 however the names are
  // padded. std::stol stops at the dot, and throws if a name does not begin with a number.
  std::vector<std::pair<long, std::u16string>> names;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((qvtest::SpoolFolder() + u"\\*.SPL").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    // FindFirstFileW has already filled `fd` with the first match, so the body runs before the
    // first FindNextFileW. With no match the handle is invalid and the result is an empty vector.
    do {
      const std::u16string n = fd.cFileName;
      names.push_back({std::stol(std::string(n.begin(), n.end())), n});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::vector<uint8_t>> files;
  for (const auto &[id, n] : names) files.push_back(qvtest::ReadAll(qvtest::SpoolFolder() + u"\\" + n));
  return files;
}

// Each test gets a fresh sample printer with the fax model installed. PrintFax drives one complete
// job through GDI and hands back everything then in the spool folder, so a test that prints more
// than once must call ClearQueue in between.
class FaxJob : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<qvtest::SamplePrinter>();
    ASSERT_TRUE(printer_->ok()) << printer_->error();
    // A paused queue keeps the jobs from being printed and removed, so their spool files are still
    // there to read.
    ASSERT_TRUE(SetPrinterW(printer_->handle(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    // This comes after the printer is made, because it overwrites description files the sample
    // driver already has in its version folder.
    ASSERT_TRUE(InstallFaxModel());
  }
  void TearDown() override { ClearQueue(); }

  // Deletes up to the first 20 jobs, taken from one level 1 listing. If the listing fails, for
  // example because 8192 bytes are too few, it returns and deletes nothing.
  void ClearQueue() {
    HANDLE h = printer_->handle();
    DWORD need = 0, jobs = 0;
    std::vector<BYTE> buf(8192);
    if (!EnumJobsW(h, 0, 20, 1, buf.data(), DWORD(buf.size()), &need, &jobs)) return;
    for (DWORD k = 0; k < jobs; ++k)
      SetJobW(h, reinterpret_cast<JOB_INFO_1W *>(buf.data())[k].JobId, 0, nullptr, JOB_CONTROL_DELETE);
  }

  /* Prints `pages` blank pages as a fax job with the settings `items`
   * (sent whole after StartDoc, then the list); the spooled jobs. */
  std::vector<std::vector<uint8_t>> PrintFax(std::initializer_list<std::pair<WORD, SHORT>> items,
                                             const std::vector<BYTE> &list, int pages,
                                             const std::vector<std::pair<WORD, std::u16string>> &texts = {},
                                             bool resetFirst = false, bool draw = false) {
    std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
    SetItems(&dm, items);
    for (const auto &[id, text] : texts) {
      // SetItem is given the address of this pointer, not the text itself, so `t` needs to be a
      // variable of its own.
      const WCHAR *t = text.c_str();
      WORD type = 0;
      INT32 size = 0;
      UINT_PTR old = 0;
      auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
      // Called to learn the item's type, which SetItem needs; the size and old value are not used.
      pdrv::ddm_GetItem(id, d, nullptr, &type, &size, &old);
      // The size is in bytes and counts the terminator: the 10 characters of C:\kept.tr give 2 *
      // (10 + 1) = 22.
      EXPECT_EQ(pdrv::ddm_SetItem(id, d, nullptr, type, INT32(2 * (text.size() + 1)), &t), 0u) << id;
    }
    HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
    EXPECT_NE(dc, nullptr);
    if (!dc) return {};
    DOCINFOW di{};
    di.cbSize = sizeof di;
    di.lpszDocName = u"fax";
    EXPECT_GT(StartDocW(dc, &di), 0);
    // Passes only the first kSettingsBlockSize bytes of the DEVMODE buffer; the driver answers 1
    // when it takes them.
    EXPECT_EQ(ExtEscape(dc, pdrv::DRVESC_SET_SETTINGS, int(pdrv::kSettingsBlockSize),
                        reinterpret_cast<LPCSTR>(dm.data()), 0, nullptr),
              1);
    // The list goes out before the first page and before any reset, and also in jobs that set item
    // 376 to 0.
    EXPECT_EQ(ExtEscape(dc, pdrv::DRVESC_SET_FAX_LIST, int(list.size()), reinterpret_cast<LPCSTR>(list.data()), 0,
                        nullptr),
              1);
    if (resetFirst) {
      /* DrvResetPDEV before the output: the DEVMODE of the model's
       * defaults, the transfer items carried over from the old PDEV. */
      const std::vector<BYTE> plain = qvtest::SampleDevmode(printer_->handle());
      // The new DEVMODE has none of the caller's items or texts, so a transfer path that still
      // takes effect afterwards can only have come from the old PDEV.
      EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW *>(plain.data())), nullptr);
    }
    for (int i = 0; i < pages; ++i) {
      EXPECT_GT(StartPage(dc), 0) << i;
      if (draw) Rectangle(dc, 100, 100, 400, 300);
      EXPECT_GT(EndPage(dc), 0) << i;
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    // Read only after EndDoc and DeleteDC, so that the jobs for the further destinations are in
    // the folder too.
    return SpoolFiles();
  }

  std::unique_ptr<qvtest::SamplePrinter> printer_;
};

// No number, name or further text here occurs inside another, so finding one in a job shows which
// destination it belongs to.
const std::vector<Destination> kThree = {
    {u"0311110001", u"Alice", u"Sales"}, {u"0322220002", u"Bob", u"Support"}, {u"0333330003", u"Carol", u"Accounts"}};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST_F(FaxJob, ThreeDestinationsGiveThreeJobsWithTheirOwnHeadersAndCovers) {
  // Installs the model again with the job-information lines, which the trailer checks below depend
  // on. It has to happen before PrintFax creates the DC.
  ASSERT_TRUE(InstallFaxModel(true));
  const auto list = FaxList(kThree, u"Quarterly figures", u"First line\r\nSecond line");
  /* Layout variant 0 (item 1804), its labels from the resource file. */
  const auto jobs = PrintFax({{16, 1}, {1804, 0}, {376, 1}, {377, 0}, {379, 0}, {380, 3}, {381, 0}}, list, 2);
  ASSERT_EQ(jobs.size(), 3u) << "the DC's job and two RAW jobs";
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("destination " + std::to_string(i));
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(jobs[i], &stream, &error)) << error;
    ASSERT_EQ(stream.pages.size(), 3u) << "the cover, then the two stored pages";
    ASSERT_EQ(stream.data.size(), 2u);
    const std::string &head = stream.data[0], &trailer = stream.data[1];
    // With position 0, rfind can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(head.rfind("\x1B%-12345X", 0), 0u) << "the header leads";
    EXPECT_EQ(Count(head, "@PJL JOB"), 1u) << "one header a job";
    const std::string number(kThree[i].number.begin(), kThree[i].number.end());
    EXPECT_NE(head.find("@FANU=" + number), std::string::npos) << "its own destination line";
    for (size_t k = 0; k < kThree.size(); ++k)
      if (k != i) {
        EXPECT_EQ(head.find(std::string(kThree[k].number.begin(), kThree[k].number.end())), std::string::npos);
      }
    /* The cover: the model's file, then the texts as runs of device-font
     * text (the name, the second field, the number, the list texts). */
    const size_t file = head.find(kCoverFile);
    // Must stop the test when the file is missing, since the substr below would otherwise work
    // from npos.
    ASSERT_NE(file, std::string::npos) << "the cover file copied unchanged";
    const std::string texts = head.substr(file + kCoverFile.size());
    const std::string name(kThree[i].name.begin(), kThree[i].name.end());
    const std::string further(kThree[i].further.begin(), kThree[i].further.end());
    // The two lines of the second list text are looked for separately, without the line break
    // between them.
    for (const std::string &t : {name, further, number, std::string("Quarterly figures"), std::string("First line"),
                                 std::string("Second line"), std::string("To:"), std::string("Subject:")})
      EXPECT_NE(texts.find(t), std::string::npos) << t;
    for (size_t k = 0; k < kThree.size(); ++k)
      if (k != i) {
        EXPECT_EQ(texts.find(std::string(kThree[k].name.begin(), kThree[k].name.end())), std::string::npos);
      }
    EXPECT_EQ(stream.dataBefore[0], 1u) << "header and cover before the cover page";
    EXPECT_EQ(trailer.rfind("\x1B%-12345X", 0), 0u);
    EXPECT_EQ(trailer.back(), '\n');
    /* Each job's own information: a fax job of two pages, their sheets
     * and the cover's, three pages with the cover's. */
    const std::string p = "@PJL COMMENT QVJOBINFO ";
    // The newline at the end of each expected line keeps a value such as 3 from matching 30.
    for (const std::string &line : {p + "JOBTYPE=DIRECTFAX\n", p + "LOGICALPAGES=2\n", p + "ESTIMATEDSHEETS=3\n",
                                     p + "PHYSICALPAGES=3\n"})
      EXPECT_NE(trailer.find(line), std::string::npos) << line << trailer;
    // One line for each physical page: the cover and the two stored pages.
    EXPECT_EQ(Count(trailer, p + "PAGEINFO="), 3u);
  }
  EXPECT_EQ(qvtest::TempFilesLeft(), 0) << "the page store is deleted with the job";
}

TEST_F(FaxJob, AFailedDestinationLeavesTheOthersSent) {
  /* The back end refuses the second job start: destination 1's job gets
   * no pages; destinations 0 and 2 are sent whole. */
  const char options[] = "fail=KR_StartJob:2\n";
  // The size leaves out the array's terminating zero. The file has to be in place before the job
  // starts.
  ASSERT_TRUE(PutFile(qvtest::VersionFolder() + u"\\QV4200.RND", options, sizeof options - 1));
  const auto list = FaxList(kThree, u"", u"");
  const auto jobs = PrintFax({{16, 1}, {376, 1}, {377, 0}, {379, 0}, {380, 3}, {381, 0}}, list, 1);
  ASSERT_EQ(jobs.size(), 3u);
  // A sent destination has its cover and one page, so 2. The refused one still leaves a spool file
  // that decodes, with 0 pages, which is why three jobs are expected.
  const size_t want[] = {2, 0, 2};
  for (size_t i = 0; i < jobs.size(); ++i) {
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(jobs[i], &stream, &error)) << error;
    EXPECT_EQ(stream.pages.size(), want[i]) << "destination " << i;
  }
  EXPECT_EQ(qvtest::TempFilesLeft(), 0);
}

TEST_F(FaxJob, EachDestinationsMonitorJobAnnouncesItAndRuns) {
  qvtest::RegisterMonitorClient();
  qvtest::StoreMonitorOn(printer_->handle());
  // Both files have fixed paths, so they are removed first and the counts below come from this job
  // alone.
  DeleteFileW(u"C:\\ujsapi.log");
  DeleteFileW(u"C:\\ujsapi.rec");
  const auto list = FaxList(kThree, u"", u"");
  const auto jobs = PrintFax({{16, 1}, {1321, 1}, {376, 1}, {377, 0}, {379, 0}, {380, 3}, {381, 0}}, list, 1);
  ASSERT_EQ(jobs.size(), 3u);
  const std::string log = qvtest::MonitorLog();
  EXPECT_EQ(Count(log, "UjsCreateJobId"), 3u) << log;
  EXPECT_EQ(Count(log, "UjsExecJobscope"), 3u) << "each run when its destination ended well: " << log;
  const std::vector<uint8_t> rec = qvtest::ReadAll(u"C:\\ujsapi.rec");
  const std::string records(rec.begin(), rec.end());
  // The position of the last number found; each destination's record must not come before it.
  size_t at = 0;
  for (const Destination &d : kThree) {
    const std::string number(d.number.begin(), d.number.end());
    EXPECT_EQ(Count(records, number), 1u) << number;
    const size_t here = records.find(number);
    EXPECT_GE(here, at) << "announced in order";
    // A missing number gives npos, which passes the order check, so the count above is what
    // reports it; `at` then keeps its value for the next destination.
    at = here == std::string::npos ? at : here;
  }
}

TEST_F(FaxJob, OneCoverForAllAndCoverOnlyJobs) {
  const auto list = FaxList(kThree, u"Figures", u"");
  {
    SCOPED_TRACE("item 379 = 1: one job, its cover lists item 1806's text");
    const auto jobs = PrintFax({{16, 1}, {376, 1}, {377, 0}, {379, 1}, {380, 3}, {381, 0}}, list, 2);
    ASSERT_EQ(jobs.size(), 1u);
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(jobs[0], &stream, &error)) << error;
    EXPECT_EQ(stream.pages.size(), 3u) << "the cover before the pages";
    ASSERT_FALSE(stream.data.empty());
    const std::string &head = stream.data[0];
    for (const Destination &d : kThree)
      EXPECT_NE(head.find("@FANU=" + std::string(d.number.begin(), d.number.end())), std::string::npos)
          << "every destination in the one header";
    // Only the part from the cover file onward is searched, as the claim is about the cover's
    // texts.
    const std::string texts = head.substr(head.find(kCoverFile));
    for (const Destination &d : kThree)
      EXPECT_EQ(texts.find(std::string(d.name.begin(), d.name.end())), std::string::npos)
          << "no destination's own fields";
    // Without this the next block would get this job's spool file as well and find two jobs.
    ClearQueue();
  }
  {
    SCOPED_TRACE("item 381 = 1: the cover is the one page sent");
    /* Drawing on the pages draws nothing and fails nothing. */
    const auto jobs = PrintFax({{16, 1}, {376, 1}, {377, 0}, {379, 0}, {380, 3}, {381, 1}}, list, 3, {}, false, true);
    ASSERT_EQ(jobs.size(), 1u);
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(jobs[0], &stream, &error)) << error;
    EXPECT_EQ(stream.pages.size(), 1u);
    ASSERT_FALSE(stream.data.empty());
    EXPECT_EQ(stream.data[0].find("@FANU="), std::string::npos) << "a cover-only header carries no destinations";
    // 210 mm at 600 dpi is 210 / 25.4 * 600 = 4960.6, rounded to 4961.
    EXPECT_EQ(stream.pages[0].width, 4961u) << "on the model's fax paper (A4 at 600 dpi)";
    ClearQueue();
  }
  {
    SCOPED_TRACE("item 377 = 1: a form and the texts on the model's fax paper");
    const auto jobs = PrintFax({{16, 1}, {376, 1}, {377, 1}, {379, 1}, {380, 3}, {381, 0}}, list, 1,
                               {{1830, u"C:\\forms\\Letterhead.zfd"}});
    ASSERT_EQ(jobs.size(), 1u);
    qvraster::Stream stream;
    std::string error;
    ASSERT_TRUE(qvraster::Decode(jobs[0], &stream, &error)) << error;
    ASSERT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(stream.pages[0].width, 4961u) << "the cover on A4";
    // Letter is 8.5 inches wide: 8.5 * 600 = 5100.
    EXPECT_EQ(stream.pages[1].width, 5100u) << "the page on the job's Letter";
    ASSERT_FALSE(stream.data.empty());
    const std::string &head = stream.data[0];
    EXPECT_EQ(head.find(kCoverFile), std::string::npos) << "no cover file with a form";
    const size_t eg = head.find("Eg");
    ASSERT_NE(eg, std::string::npos) << "the form's name record";
    // The record is read after the two letters "Eg": a zero byte, 0x0A (10, the length of
    // "Letterhead"), then the name without folder or extension. The explicit length 12 is needed
    // because the literal begins with a zero byte.
    EXPECT_EQ(head.substr(eg + 2, 12), std::string("\0\x0aLetterhead", 12));
    EXPECT_NE(head.find("Figures"), std::string::npos) << "the texts follow";
  }
  EXPECT_EQ(qvtest::TempFilesLeft(), 0);
}

// Sends one good list, then copies that each differ from it in a single respect, and expects -1
// for each of those.
TEST_F(FaxJob, AListThatIsNotOneIsRefused) {
  std::vector<BYTE> dm = qvtest::SampleDevmode(printer_->handle());
  HDC dc = CreateDCW(u"WINSPOOL", printer_->name().c_str(), nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  DOCINFOW di{};
  di.cbSize = sizeof di;
  di.lpszDocName = u"fax";
  ASSERT_GT(StartDocW(dc, &di), 0);
  std::vector<BYTE> list = FaxList(kThree, u"", u"");
  // The byte count is passed apart from the vector, so a call can announce fewer bytes than the
  // buffer holds.
  auto send = [&](const std::vector<BYTE> &l, int n) {
    return ExtEscape(dc, pdrv::DRVESC_SET_FAX_LIST, n, reinterpret_cast<LPCSTR>(l.data()), 0, nullptr);
  };
  // The untouched list is taken first, which shows that each refusal below comes from the one
  // thing changed.
  EXPECT_EQ(send(list, int(list.size())), 1);
  EXPECT_EQ(send(list, int(list.size()) - 1), -1) << "fewer bytes than its count needs";
  std::vector<BYTE> tag = list;
  // Flipping one bit of the first byte is enough to spoil the tag.
  tag[0] ^= 1;
  EXPECT_EQ(send(tag, int(tag.size())), -1) << "not tagged as a list";
  std::vector<BYTE> many = list;
  pl_put16(&many[pdrv::kFaxCountOffset], 87);
  EXPECT_EQ(send(many, int(many.size())), -1) << "more destinations than a list holds";
  // No page was started, so the document is dropped rather than ended.
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(FaxJob, TheTransferFileIsDeletedOnlyInsideTheTempFolder) {
  WCHAR temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW returns a path that ends in a backslash, so the file name is added directly.
  const std::u16string inside = std::u16string(temp) + u"qvfax.tr", outside = u"C:\\kept.tr";
  struct Case {
    std::u16string path;
    // `reset` makes PrintFax call ResetDCW before the page; `deleted` is whether the file should
    // be gone after the job.
    bool reset, deleted;
  } cases[] = {{inside, false, true}, {outside, false, false}, {inside, true, true}};
  const auto list = FaxList({kThree[0]}, u"", u"");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()) + (c.reset ? " after a reset" : ""));
    ASSERT_TRUE(PutFile(c.path, "x", 1));
    // Item 375 carries the file's path. The spooled jobs are ignored, since the test looks only at
    // what became of the file.
    PrintFax({{16, 1}, {376, 0}, {380, 1}}, list, 1, {{375, c.path}}, c.reset);
    // The left side is true when the file is gone, so one comparison checks both the deleted and
    // the kept cases.
    EXPECT_EQ(GetFileAttributesW(c.path.c_str()) == INVALID_FILE_ATTRIBUTES, c.deleted);
    // Removes the file that was meant to stay, so no case leaves one behind.
    DeleteFileW(c.path.c_str());
    ClearQueue();
  }
}

}  // namespace
