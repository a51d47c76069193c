// The document events through a printer DC of the sample printer: each
// event's escapes in order, with their payloads, and the batch's
// behaviour when one of its escapes fails.
#include "chunked.h"
#include "docevent_fixture.h"
#include "docevent_internal.h"
#include "entry_items.h"
#include "devq.h"
#include "handover.h"
#include "model.h"
#include "pl/clock.h"
#include "pl/le.h"
#include "usersetting.h"
#include "userkey.h"
#include "margins.h"
#include "userstores.h"
#include "records.h"
#include "resfile.h"
#include "companion_ids.h"
#include "helpers.h"
#include "printer_level.h"
#include "util.h"

namespace doctest {
namespace {

/* The escapes of one plain one-page document, event by event. */
const std::vector<DWORD> kOnePage = {
    /* STARTDOC */ 20512,        20482, 20520, 20526, 20489, 20485,
    /* STARTDOCPOST */ 20522,    20482,
    /* the batch */ 20482,       20513, 20736, 20515, 20485, 20491, 20487, 20521, 20523, 20524, 20513,
    /* STARTPAGE */ 20482,       20496,
    /* ENDPAGE, ENDDOC */ 20481, 20481};

// Copies through memcpy because a payload need not be aligned for a 16-bit read. A result of 0
// means either a stored zero or an input too short at that offset, so a length check beside it
// settles which.
WORD Word(const std::string &b, size_t at = 0) {
  WORD w = 0;
  if (at + 2 <= b.size())
    std::memcpy(&w, b.data() + at, 2);
  return w;
}
// The same for four bytes: in an input of 8 bytes, offset 4 reads the last four, and offset 5
// gives 0 because 5 + 4 passes the end.
DWORD Dword(const std::string &b, size_t at = 0) {
  DWORD d = 0;
  if (at + 4 <= b.size())
    std::memcpy(&d, b.data() + at, 4);
  return d;
}

// Prints through the ordinary GDI calls, then reads back what the rendering module recorded. The
// list of codes is checked first, and the payloads are then picked by their position in kOnePage.
TEST_F(DocEvents, OneDocumentSendsEachEventsEscapesInOrder) {
  HDC dc = Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_TRUE(PrintPages(dc, 1));
  EXPECT_TRUE(DeleteDC(dc));
  const std::vector<Escape> e = Escapes();
  // Fatal on purpose: the indexes below, up to 22, exist only when all 23 escapes were recorded.
  ASSERT_EQ(Codes(e), kOnePage);
  /* payloads at their exact sizes */
  EXPECT_EQ(Dword(e[0].input), 1u) << "20512 carries uiEventsWord 1";
  // Checked together with the value below, since Word also gives 0 for an empty input.
  EXPECT_EQ(e[3].input.size(), 2u);
  EXPECT_EQ(Word(e[3].input), 0u) << "the blob's size query; a size of 0 is not fetched";
  EXPECT_EQ(e[5].input.size(), size_t(5552));
  // 20513 stands at both 9 and 18 with the same code; only its first word tells the begin from the
  // end.
  EXPECT_EQ(Word(e[9].input), 0u) << "the batch begins";
  EXPECT_EQ(Word(e[18].input), 1u) << "the batch ends";
  // 522 bytes are 261 UTF-16 units. The name is read up to its terminator and its first six
  // characters compared, so what follows the name in the buffer is not looked at.
  ASSERT_EQ(e[11].input.size(), size_t(522));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(e[11].input.data())).substr(0, 6), u"Report");
  EXPECT_EQ(e[13].input.size(), size_t(5432));
  EXPECT_EQ(e[14].input.size(), size_t(pdrv::kAnnotationDataSize));
  EXPECT_EQ(e[15].input.size(), size_t(pdrv::kJobStateSize));
  EXPECT_EQ(Dword(e[16].input), 1u) << "20523 carries the UI-events word";
  EXPECT_EQ(e[17].input.size(), size_t(pdrv::kJobIdentitySize));
  EXPECT_EQ(e[20].input.size(), size_t(pdrv::kPageMarginsSize));
  EXPECT_EQ(Dword(e[21].input), 0u) << "ENDPAGE asks for the page's marks";
  EXPECT_EQ(Dword(e[22].input), 1u) << "ENDDOC asks for the document's";
  EXPECT_TRUE(boxes_.empty());
}

// The batch goes on past a failing step and still returns the failure to StartDoc, so the
// rendering side gets its closing 20513 even though the document is refused.
TEST_F(DocEvents, AFailedSetterInTheBatchStillEndsIt) {
  /* 20485 fails at STARTDOC too, which fails the document; the batch is
   * shown through 20491 (the printer settings) failing instead. */
  Script(u"FailCode", 20491);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW di{sizeof di, u"Report", nullptr, nullptr, 0};
  EXPECT_LE(StartDocW(dc, &di), 0) << "the batch reports its failure";
  DeleteDC(dc);
  const std::vector<DWORD> codes = Codes(Escapes());
  // The end of the batch as kOnePage has it, from index 13 to 18, beginning with the escape that
  // fails.
  const std::vector<DWORD> batchTail = {20491, 20487, 20521, 20523, 20524, 20513};
  // Without this the iterator below, counted back six places from the end, could fall before the
  // beginning of the list.
  ASSERT_GE(codes.size(), batchTail.size());
  EXPECT_TRUE(std::equal(batchTail.begin(), batchTail.end(), codes.end() - batchTail.size()))
      << "every step after the failure is still sent, the end last";
  const std::vector<Escape> e = Escapes();
  // The last 20513 must be the closing one: a begin would carry 0 here.
  EXPECT_EQ(Word(e.back().input), 1u);
}

// 20520 is the third escape of STARTDOC, well ahead of the first 20513, so a failure there must
// stop the document before any begin of the batch is sent.
TEST_F(DocEvents, AFailedStartDocEscapeFailsTheDocumentBeforeTheBatch) {
  Script(u"FailCode", 20520);
  HDC dc = Open();
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW di{sizeof di, u"Report", nullptr, nullptr, 0};
  EXPECT_LE(StartDocW(dc, &di), 0);
  DeleteDC(dc);
  for (DWORD c : Codes(Escapes()))
    EXPECT_NE(c, DWORD(20513)) << "no batch after a failed STARTDOC";
}

// Calls the driver's event handlers directly, without a DC, so that the counts can be read between
// the calls. Both handles are open on the same printer, yet each gets a record and a resource file
// reference of its own: the record belongs to the handle, not to the printer's name.
TEST_F(DocEvents, EachDcHoldsTheResourceFileUntilItsDeleteDc) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  HANDLE second = nullptr;
  ASSERT_TRUE(OpenPrinterW(name_.data(), &second, nullptr));
  // Taken as a starting point, as earlier work in the process may already hold references or
  // records; the checks below compare differences only.
  const int before = pdrv::util_ResourceModuleRefs(), records = pdrv::ddi_DocEventRecordCount();
  PDEVMODEW a = nullptr, b = nullptr;
  ASSERT_EQ(pdrv::ddi_OnCreateDcPre(printer_, nullptr, &a), 1);
  ASSERT_EQ(pdrv::ddi_OnCreateDcPre(second, nullptr, &b), 1);
  EXPECT_EQ(pdrv::util_ResourceModuleRefs(), before + 2);
  EXPECT_EQ(pdrv::ddi_DocEventRecordCount(), records + 2);
  // The DEVMODE handed back by the create event belongs to the caller and is freed with
  // GlobalFree. The record does not depend on it: the delete event below still finds it.
  GlobalFree(a);
  GlobalFree(b);
  EXPECT_EQ(pdrv::ddi_OnDeleteDc(printer_), 1);
  EXPECT_EQ(pdrv::util_ResourceModuleRefs(), before + 1);
  // A repeated delete still returns 1 but must not drop another reference. The count goes before +
  // 2, before + 1, before + 1 and then before; a second release here would take away the file that
  // the other handle still uses.
  EXPECT_EQ(pdrv::ddi_OnDeleteDc(printer_), 1) << "a second DELETEDC finds no record";
  EXPECT_EQ(pdrv::util_ResourceModuleRefs(), before + 1);
  EXPECT_EQ(pdrv::ddi_OnDeleteDc(second), 1);
  EXPECT_EQ(pdrv::util_ResourceModuleRefs(), before);
  EXPECT_EQ(pdrv::ddi_DocEventRecordCount(), records) << "every record freed";
  ClosePrinter(second);
}

// The first DC stays open while another thread creates, uses and deletes its own. If the two
// shared a record, the other's DeleteDC would take it away and the first document would fail
// afterwards.
TEST_F(DocEvents, TwoDcsOnTwoThreadsKeepTheirOwnRecords) {
  HDC first = Open();
  ASSERT_NE(first, nullptr);
  bool ok = false;
  std::thread other([&] {
    HDC dc = Open();
    ok = dc && PrintPages(dc, 2, u"Other") && DeleteDC(dc);
  });
  // Joined before the first DC prints, so ok can be read without a race and the two documents'
  // escapes do not mix in the record file.
  other.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(PrintPages(first, 1));
  EXPECT_TRUE(DeleteDC(first));
  int names = 0;
  for (const Escape &x : Escapes())
    if (x.code == 20515)
      ++names;
  // 20515 carries the document's name once per document, whatever its page count: one from the
  // two-page document and one from the one-page document.
  EXPECT_EQ(names, 2);
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

/* The printer's DEVMODE (1576 bytes) with job type item 334 set. */
std::vector<BYTE> DevmodeWithJobType(HANDLE printer, std::u16string &name, INT32 jobType) {
  // EXPECT is used in this function because the fatal ASSERT macros need a function returning
  // void. The size matches the cbOut that the fixture's Header gives.
  std::vector<BYTE> dm(1576);
  auto *d = reinterpret_cast<DEVMODEW *>(dm.data());
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), d, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_TRUE(pdrv::entry::SetNum(334, dm.data(), nullptr, jobType));
  return dm;
}

// Each case stores the owner's name first, then builds the DEVMODE and opens the DC, so that
// StartDoc sees the state the case describes. Types 1 and 2 need the name; type 0 prints without
// it.
TEST_F(DocEvents, AJobThatNeedsItsOwnersNameIsRefusedWithoutIt) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  // Reads the whole printer data block, changes item 5129 and writes the block back, so the other
  // stored values stay as they were. A failed ASSERT in here leaves only the lambda; the test
  // itself goes on.
  auto setOwner = [&](const char16_t *owner) {
    std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
    DWORD size = DWORD(pd.size());
    ASSERT_TRUE(pdrv::store_ReadChunkedKind(printer_, pdrv::kKindPrinterData, pd.data(), &size));
    ASSERT_TRUE(pdrv::entry::SetText(5129, nullptr, pd.data(), owner));
    ASSERT_TRUE(pdrv::store_WriteChunkedKind(printer_, pd.data(), DWORD(pd.size()), pdrv::kKindPrinterData));
    /* the name is the user's own: it lives in the user's settings record */
    pdrv::DriverContext *context = pdrv::dctx_Open(printer_);
    ASSERT_NE(context, nullptr);
    // Built from the block just changed and saved under the context's root text 1. Without this
    // second store the user's own record would still hold the name of the previous case.
    BYTE usi[pdrv::kUsiSize];
    ASSERT_TRUE(pdrv::store_BuildUserSettingInfo(context, pd.data(), usi));
    ASSERT_TRUE(pdrv::store_SaveUserSettingInfo(printer_, pdrv::store_GetRootText(context, 1).c_str(), usi, 0));
    pdrv::dctx_Close(context);
  };
  const struct {
    const char *what;
    INT32 jobType;
    const char16_t *owner;
    bool printed;
  } cases[] = {
      {"an ordinary job", 0, u"", true},
      {"a job of type 1 without the owner's name", 1, u"", false},
      {"a job of type 2 without it", 2, u"", false},
      {"a job of type 1 with it", 1, u"Alice", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    setOwner(c.owner);
    // Emptied for each case, so that the count below means boxes of this job alone.
    boxes_.clear();
    const std::vector<BYTE> dm = DevmodeWithJobType(printer_, name_, c.jobType);
    HDC dc = Open(reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(PrintPages(dc, 1), c.printed);
    DeleteDC(dc);
    if (c.printed) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      // A refused job shows exactly one box; the ASSERT also guards the index 0 used below.
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text,
                u"Enter the job owner's name in the printer's settings before you print this job.");
      EXPECT_EQ(boxes_[0].style, UINT(MB_OK | MB_SYSTEMMODAL));
    }
  }
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

TEST_F(DocEvents, AnnotationDateInTheUsersOrderAndTheTime) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  pl::ClockSetVirtual(true, 1000); /* the time stands still between the two reads */
  std::vector<BYTE> settings(pdrv::kSettingsBlockSize), pd(pdrv::kPrinterDataBlockSize);
  auto *dm = reinterpret_cast<DEVMODEW *>(settings.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), dm, nullptr, DM_OUT_BUFFER), IDOK);
  // Only these two items are switched on in the settings; the rest stays as the printer's DEVMODE
  // and the zeroed printer data give it.
  ASSERT_TRUE(pdrv::entry::SetNum(1300, settings.data(), pd.data(), 1));
  ASSERT_TRUE(pdrv::entry::SetNum(1301, settings.data(), pd.data(), 1));
  SYSTEMTIME now;
  GetLocalTime(&now);
  char y[16], m[8], d[8], t[16];
  snprintf(y, sizeof y, "%04u", unsigned(now.wYear));
  snprintf(m, sizeof m, "%02u", unsigned(now.wMonth));
  snprintf(d, sizeof d, "%02u", unsigned(now.wDay));
  snprintf(t, sizeof t, "%02u:%02u", unsigned(now.wHour), unsigned(now.wMinute));
  // Narrows each character by a cast, which is enough for the digits, slashes and colons expected
  // here.
  auto text = [](const WCHAR *w) {
    std::string s;
    for (; *w; ++w) s += char(*w);
    return s;
  };
  // With month 3 and day 5, iDate 0 gives 03/05 and then the year, 1 gives 05/03 and then the
  // year, while 2 and 7 give the year and then 03/05.
  const struct {
    const char *iDate;
    std::string date;
  } cases[] = {
      {"0", std::string(m) + "/" + d + "/" + y},
      {"1", std::string(d) + "/" + m + "/" + y},
      {"2", std::string(y) + "/" + m + "/" + d},
      {"7", std::string(y) + "/" + m + "/" + d}, /* an order of no meaning: year first */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.iDate);
    // Changed between calls while the printer and the settings stay the same, so the builder has
    // to read the user's order anew for each annotation.
    ASSERT_TRUE(pl::SetProfileValue("International", "iDate", c.iDate));
    std::vector<BYTE> a(pdrv::kAnnotationDataSize);
    ASSERT_EQ(pdrv::ddi_BuildAnnotationData(a.data(), printer_, settings.data(), pd.data(), u"Doc", u"user", nullptr),
              1);
    const auto *rec = reinterpret_cast<const pdrv::AnnotationData *>(a.data());
    EXPECT_EQ(rec->flag, 1u);
    EXPECT_EQ(text(rec->date), c.date);
    EXPECT_EQ(text(rec->time), t);
    // The builder is given a user name in every case, so an empty field shows that it was left
    // out, not that there was none to write.
    EXPECT_EQ(rec->userName[0], 0) << "the user's name only when asked for";
  }
  // Gives the running clock back to the tests that follow in this process.
  pl::ClockSetVirtual(false);
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

// Each source holds the same extension settings with a different mark, so the number found in the
// settings sent at STARTDOC tells which source the driver took: 11 for the transfer file, 22 for
// the user's values, 33 for the printer's.
TEST_F(DocEvents, StartDocTakesTheExtensionSettingsFromTheirSource) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  pdrv::DriverContext *context = pdrv::dctx_Open(printer_);
  ASSERT_NE(context, nullptr);
  // Copied into a string of its own, so it can still be used by the saves below after the context
  // is closed.
  const std::u16string root = pdrv::store_GetRootText(context, 1);
  pdrv::dctx_Close(context);
  /* the extension settings marked by item 1796 (a 16-bit number at 262 of
   * the ExtensionBlock), saved where `path` and `kind` say */
  constexpr DWORD kMark = pdrv::kExtensionBlockOffset + 262;
  std::vector<BYTE> s(pdrv::kSettingsBlockSize);
  ASSERT_TRUE(pdrv::store_GetDefaultExtension(printer_, s.data() + pdrv::kExtensionBlockOffset));
  const UINT32 defaults = pl_get16(s.data() + kMark);
  // Kind 1 writes to the file named by path; kinds 3 and 2, used below with no path, store the
  // user's and the printer's values. Only the mark differs from one save to the next.
  auto save = [&](const WCHAR *path, int kind, INT32 mark) {
    pl_put16(s.data() + kMark, WORD(mark));
    ASSERT_TRUE(pdrv::store_SaveTransferData(printer_, root.c_str(), path, kind, nullptr, 0,
                                             s.data() + pdrv::kExtensionBlockOffset, nullptr, 0));
  };
  WCHAR temp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  for (WCHAR *p = temp + 3; *p; ++p) /* the user's temp folder made */
    if (*p == u'\\') {
      *p = 0;
      CreateDirectoryW(temp, nullptr);
      *p = u'\\';
    }
  WCHAR made[MAX_PATH + 1];
  // The number 0 makes the call choose an unused name and create the file, so the folder must
  // exist by now.
  ASSERT_NE(GetTempFileNameW(temp, u"QVF", 0, made), 0u) << "a transfer file as the sheet makes it";
  const std::u16string file = made, outside = u"C:\\Windows\\QVFsource.tmp";
  // Mark 44 is only for the copy outside the temp folder; the original is then overwritten with
  // 11. A driver that wrongly read the outside file would therefore send 44, which no case
  // expects.
  save(file.c_str(), 1, 44);
  ASSERT_TRUE(CopyFileW(file.c_str(), outside.c_str(), FALSE)) << "the same data outside the temp folder";
  save(file.c_str(), 1, 11);
  const struct {
    const char *what;
    std::u16string path; /* item 374 of the application's DEVMODE */
    INT32 storeKind;     /* item 439                               */
    INT32 saveUser, savePrinter; /* the stored values' marks (0: none stored) */
    UINT32 want;
  } cases[] = {
      {"a transfer file of the user's temp folder", file, 0, 22, 33, 11},
      {"a pipe name: the user's values", u"\\\\.\\pipe\\qvsource", 1, 22, 33, 22},
      {"a path outside the temp folder: the printer's values", outside, 0, 22, 33, 33},
      {"no file: the user's values", u"", 1, 22, 33, 22},
      {"no file: the printer's values", u"", 0, 22, 33, 33},
  };
  save(nullptr, 3, 22);
  save(nullptr, 2, 33);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The record file collects the escapes of successive documents. Without clearing it, the
    // search below would stop at the settings of an earlier case.
    ClearRecords();
    std::vector<BYTE> dm(1576);
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    ASSERT_TRUE(pdrv::entry::SetText(374, dm.data(), nullptr, c.path.c_str()));
    ASSERT_TRUE(pdrv::entry::SetNum(439, dm.data(), nullptr, c.storeKind));
    HDC dc = Open(reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(PrintPages(dc, 1));
    DeleteDC(dc);
    // No source carries this value, so a document that sent no settings fails the comparison.
    UINT32 got = 0xFFFF;
    for (const Escape &e : Escapes())
      if (e.code == 20485 && e.input.size() == pdrv::kSettingsBlockSize) {
        // The first 20485 of the full settings size decides, and the one the batch sends later is
        // not looked at.
        got = pl_get16(reinterpret_cast<const BYTE *>(e.input.data()) + kMark);
        break;
      }
    EXPECT_EQ(got, c.want);
  }
  // Were the default mark 11 as well, the transfer file case would prove nothing.
  EXPECT_NE(defaults, 11u);
  DeleteFileW(outside.c_str());
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

// Looks for a paper's margins in the user's store, then in the printer's table, then takes the
// default for all four sides. The stores are filled only after the first check, which needs them
// empty.
TEST_F(DocEvents, PaperMarginsFromTheUserThePrintersTableOrByDefault) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  pdrv::DriverContext *context = pdrv::dctx_Open(printer_);
  ASSERT_NE(context, nullptr);
  const std::u16string root = pdrv::store_GetRootText(context, 1), machine = pdrv::store_GetRootText(context, 0);
  constexpr WORD kPaper = 9, kOther = 11;
  // The call returns 0 even when it falls back to the defaults, so the return value does not tell
  // which source was used.
  auto margins = [&](WORD paper, BOOL user) {
    WORD out[4] = {};
    EXPECT_EQ(pdrv::ddi_GetPaperMargins(printer_, context, paper, user, out), 0);
    return std::vector<WORD>(out, out + 4);
  };
  const std::vector<WORD> byDefault(4, WORD(pdrv::kDefaultMargin));
  EXPECT_EQ(margins(kPaper, TRUE), byDefault) << "nothing stored";
  pdrv::MarginTable *table = pdrv::store_LoadMarginTable(printer_);
  ASSERT_NE(table, nullptr);
  // Distinct numbers on each side make the reordering visible: stored 1, 2, 3, 4 comes out as 3,
  // 4, 1, 2, the two halves changing places. The printer's 10 to 40 follow the same rule.
  const INT32 printer[4] = {10, 20, 30, 40}, user[4] = {1, 2, 3, 4};
  ASSERT_EQ(pdrv::store_SetMarginEntry(table, kPaper, printer), pdrv::kMarginDone);
  ASSERT_EQ(pdrv::store_SaveMarginTable(printer_, table), pdrv::kMarginDone);
  // The table in memory is done with once it is saved; the lookups below have to find the margins
  // in the printer's store.
  pdrv::store_FreeMarginTable(table);
  ASSERT_EQ(pdrv::store_WriteUserMargin(printer_, root.c_str(), machine.c_str(), kPaper, user), pdrv::kMarginDone);
  const struct {
    const char *what;
    WORD paper;
    BOOL user;
    std::vector<WORD> want; /* the trailer's order of the stored sides */
  } cases[] = {
      {"the user's own", kPaper, TRUE, {3, 4, 1, 2}},
      {"the printer's table when the user's are not asked for", kPaper, FALSE, {30, 40, 10, 20}},
      {"a paper neither holds", kOther, TRUE, byDefault},
  };
  for (const auto &c : cases)
    EXPECT_EQ(margins(c.paper, c.user), c.want) << c.what;
  // Left unset, so the default found in it below was written by the call: even when it fails, the
  // caller gets usable margins.
  WORD out[4];
  EXPECT_EQ(pdrv::ddi_GetPaperMargins(printer_, nullptr, kPaper, TRUE, out), -1) << "no context";
  EXPECT_EQ(out[0], pdrv::kDefaultMargin);
  // Closed only here because the margins lambda uses the context by reference in every case.
  pdrv::dctx_Close(context);
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

TEST_F(DocEvents, TheCompanionProgramGetsTheJobsArguments) {
  /* the stand-in sets this event once it has recorded its arguments */
  HANDLE started = CreateEventW(nullptr, FALSE, FALSE, u"QvHelperStarted");
  ASSERT_NE(started, nullptr);
  HANDLE plain = qvtest::AddSamplePrinter(u"QVPlain");
  ASSERT_NE(plain, nullptr);
  const struct {
    const char *what;
    std::u16string printer;
    std::string pname; /* the argument as the program received it */
  } cases[] = {
      {"a name with a blank, quoted", u"QV Sample", "/PNAME:QV Sample"},
      {"a plain name as it is", u"QVPlain", "/PNAME:QVPlain"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    // Open takes the printer from name_, so this alone sends the job to the other printer;
    // printer_ stays the handle of the sample printer.
    name_ = c.printer;
    HDC dc = Open();
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW di{sizeof di, u"Report", nullptr, nullptr, 0};
    // StartDoc's result is the job's number, which the program must receive after /ID: (job 3
    // gives /ID:3).
    const int job = StartDocW(dc, &di);
    ASSERT_GT(job, 0);
    // The program runs on its own, so its log may be read only after the event; the wait allows
    // two minutes.
    ASSERT_EQ(WaitForSingleObject(started, 120000), WAIT_OBJECT_0) << "the program was never started";
    EndDoc(dc);
    DeleteDC(dc);
    const std::vector<std::string> args = Lines("qvhelper.log");
    // One line for the count and one for each of the five arguments.
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "argc 6") << "five arguments after the program's path";
    EXPECT_EQ(args[1], "/ID:" + std::to_string(job));
    EXPECT_EQ(args[2].substr(0, 8), "/LOCALE:");
    EXPECT_GT(args[2].size(), 8u);
    EXPECT_EQ(args[3].substr(0, 6), "/TRAY:");
    // Had the name been passed without quotes, QV Sample would have split at the blank and the
    // count would have been 7.
    EXPECT_EQ(args[4], c.pname);
    EXPECT_EQ(args[5].substr(0, 8), "/DUPLEX:");
  }
  ClosePrinter(plain);
  CloseHandle(started);
}

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

/* The job-owner refusal's box under the resource file's interface
 * language: right-to-left styles added under 1037 only, the scripted
 * answer taken. */
class OwnerBoxInLanguage : public DocEvents, public ::testing::WithParamInterface<std::pair<const char *, UINT>> {
 protected:
  // Set in the constructor because the fixture's SetUp, which runs after it, already installs the
  // resource file named here.
  OwnerBoxInLanguage() { resources_ = GetParam().first; }
};

// Goes through the same refusal as the owner's name test, so that one box appears, and compares
// its whole style: for 1033 the added part is 0.
TEST_P(OwnerBoxInLanguage, CarriesTheLanguagesStyles) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  std::vector<BYTE> dm = DevmodeWithJobType(printer_, name_, 1); /* needs the owner's name, none stored */
  boxAnswer_ = IDCANCEL; /* a box of OK alone: its answer changes nothing */
  HDC dc = Open(reinterpret_cast<const DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(PrintPages(dc, 1));
  DeleteDC(dc);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style, UINT(MB_OK | MB_SYSTEMMODAL) | GetParam().second);
}

// The names go by position, so they must follow the order of the values. A third language would
// need a name of its own here, as index 2 would also give Ui1037 and the names within a suite must
// be unique.
INSTANTIATE_TEST_SUITE_P(Languages, OwnerBoxInLanguage,
                         ::testing::Values(std::make_pair("pdrvres.so", 0u) /* 1033 */,
                                           std::make_pair("pdrvres_he.so", UINT(MB_RTLREADING | MB_RIGHT)) /* 1037 */),
                         [](const auto &info) { return std::string(info.index == 0 ? "Ui1033" : "Ui1037"); });

}  // namespace
}  // namespace doctest

namespace doctest {
namespace {

/* The account prompt of a print-time dialog, through the companion
 * component registered for real: its three parameter blocks and prompt as
 * the component recorded them, and its scripted answer stored. */
TEST_F(DocEvents, TheAccountPromptRunsThroughTheCompanion) {
  ASSERT_TRUE(qvtest::UseDriverModule());
  std::filesystem::copy_file(DRVCORE_COMPANION_BUILT, pl::RootPath("drives/c/Windows/qvcompanion.so"));
  WCHAR guid[39];
  // A GUID in braces has 38 characters; with the terminator the buffer is exactly full and the
  // call returns 39.
  ASSERT_EQ(StringFromGUID2(pdrv::CompanionClassId, guid, 39), 39);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(guid) + u"\\InprocServer32").c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const std::u16string server = u"C:\\Windows\\qvcompanion.dll";
  // The default value of the key. Its size is in bytes and includes the terminator: 26 characters
  // give (26 + 1) * 2 = 54.
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(server.c_str()), DWORD(server.size() + 1) * 2);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\Companion", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Three entries, each ended by a zero byte, of 8, 5 and 9 bytes. The length 22 has to be given,
  // since a string built from the literal alone would stop at the first zero.
  const std::string answer("u=alice\0a=42\0p=secret\0", 22);
  RegSetValueExW(k, u"Answer", 0, REG_BINARY, reinterpret_cast<const BYTE *>(answer.data()), DWORD(answer.size()));
  RegCloseKey(k);
  pdrv::DriverContext *context = pdrv::dctx_Open(printer_);
  ASSERT_NE(context, nullptr);
  DWORD features[3] = {};
  pdrv::util_ReadDeviceFeatures(&context->primary, features);
  BOOL available = FALSE;
  ASSERT_TRUE(pdrv::util_IsComServerAvailable(features, &available));
  // The skip returns from the test at once, so the context is closed first.
  if (!available) {
    pdrv::dctx_Close(context);
    GTEST_SKIP() << "the sample model does not probe the companion";
  }
  std::vector<BYTE> s(pdrv::kSettingsBlockSize), pd(pdrv::kPrinterDataBlockSize);
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW *>(s.data()), nullptr,
                                DM_OUT_BUFFER),
            IDOK);
  ASSERT_TRUE(pdrv::pset_LoadPrinterData(printer_, pd.data(), context));
  // Set after the printer data is loaded, as the load fills the same block and would replace them.
  ASSERT_TRUE(pdrv::entry::SetNum(5203, s.data(), pd.data(), 1));
  ASSERT_TRUE(pdrv::entry::SetNum(5186, s.data(), pd.data(), 1));
  EXPECT_EQ(pdrv::ddi_RunPrintTimeDialogs(printer_, s.data(), pd.data(), context), 1);
  // Text may give a null pointer, from which a string must not be built; it counts as empty here.
  auto text = [&](WORD item) {
    const WCHAR *t = pdrv::entry::Text(item, s.data(), pd.data());
    return t ? std::u16string(t) : std::u16string();
  };
  EXPECT_EQ(text(5174), u"alice");
  EXPECT_EQ(text(5176), u"42");
  const bool obscured = pdrv::util_TestFeatureBit(features, 0x40000000);
  // Compares two truths: without the feature bit the stored text must equal the answer, with it
  // the text must differ.
  EXPECT_EQ(text(5175) == u"secret", !obscured) << "kept obscured only with the model's feature";
  const std::vector<std::string> log = Lines("drives/c/qvcompanion.log");
  ASSERT_EQ(log.size(), 4u) << "three parameter blocks and the prompt";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(log[i].substr(0, 6), "param ") << log[i];
  EXPECT_EQ(log[3].substr(0, 7), "prompt ") << log[3];
  pdrv::dctx_Close(context);
}

}  // namespace
}  // namespace doctest
