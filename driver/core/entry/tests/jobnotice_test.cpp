// The job notices on the print-job road: the document-monitor stand-in
// registered in the 32-bit view as its installer leaves it, job
// monitoring switched on for the printer and the job, and documents
// printed through printer DCs; what the stand-in captured, and the job
// header the rendering side received with the job id it answered.  Fax
// jobs: the printer's destination list handed over, and announced one
// destination at a time or all in one.
#include "chunked.h"
#include "docevent_fixture.h"
#include "entry_items.h"
#include "jobscope_client.h"
#include "pl/le.h"
#include "records.h"

namespace doctest {
namespace {

class JobNotices : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    ASSERT_TRUE(qvtest::UseDriverModule());
    std::error_code ec;
    std::filesystem::create_directories(pl::RootPath("drives/c/Drivers"), ec);
    std::filesystem::copy_file(DRVCORE_UJSAPI_BUILT, pl::RootPath("drives/c/Drivers/ujsapi.so"),
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(pl::RootPath("drives/c/Drivers/jobscope.ini")) << "[Jobscope]\r\n";
  }
  /* Sets item `ddmid` of the printer's stored values. */
  void SetPrinterItem(WORD ddmid, INT32 value) {
    std::vector<BYTE> pd(pdrv::kPrinterDataBlockSize);
    DWORD size = DWORD(pd.size());
    ASSERT_TRUE(pdrv::store_ReadChunkedKind(printer_, pdrv::kKindPrinterData, pd.data(), &size));
    ASSERT_TRUE(pdrv::entry::SetNum(ddmid, nullptr, pd.data(), value));
    ASSERT_TRUE(pdrv::store_WriteChunkedKind(printer_, pd.data(), DWORD(pd.size()), pdrv::kKindPrinterData));
  }
  /* The printer's DEVMODE with job monitoring (1333) and the rendering
   * library's announcement (1321) as given. */
  std::vector<BYTE> Devmode(INT32 monitoring, INT32 announcement) {
    std::vector<BYTE> dm(1576);
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW *>(dm.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    EXPECT_TRUE(pdrv::entry::SetNum(1333, dm.data(), nullptr, monitoring));
    EXPECT_TRUE(pdrv::entry::SetNum(1321, dm.data(), nullptr, announcement));
    return dm;
  }
  /* Stores a destination list of `numbers` as the printer's FaxSendList;
   * its bytes. */
  std::string StoreFaxList(const std::vector<std::u16string> &numbers) {
    std::string l(pdrv::kFaxListHeaderSize + pdrv::kFaxDestinationSize * numbers.size(), '\0');
    auto *b = reinterpret_cast<BYTE *>(l.data());
    std::memcpy(b, pdrv::kFaxTag, sizeof pdrv::kFaxTag);
    pl_put16(b + pdrv::kFaxCountOffset, WORD(numbers.size()));
    for (size_t i = 0; i < numbers.size(); ++i) {
      BYTE *d = b + pdrv::kFaxListHeaderSize + pdrv::kFaxDestinationSize * i;
      pl_put16(d, 1);
      for (size_t k = 0; k < numbers[i].size(); ++k)
        pl_put16(d + 2 + 2 * k, numbers[i][k]);
    }
    EXPECT_TRUE(pdrv::store_WriteChunkedValue(printer_, b, DWORD(l.size()), u"FaxSendList", u"FaxSendListSize"));
    return l;
  }
  /* The input of the last escape `code`, "" when none was sent. */
  static std::string LastInput(DWORD code) {
    std::string in;
    for (const Escape &e : Escapes())
      if (e.code == code)
        in = e.input;
    return in;
  }
  /* The text of the job headers the batch handed over, "" without. */
  static std::string Headers() {
    for (const Escape &e : Escapes())
      if (e.code == pdrv::DRVESC_SET_JOB_HEADERS)
        return e.input;
    return "";
  }
};

TEST_F(JobNotices, AJobIsAnnouncedOnlyWithMonitoringThePrintersMonitorAndAClient) {
  const struct {
    const char *what;
    bool client;            /* the stand-in registered      */
    INT32 printerMonitor;   /* item 8201 of the printer     */
    INT32 monitoring, announcement; /* items 1333 and 1321 of the job */
    bool announced;
  } cases[] = {
      /* before the stand-in is registered */
      {"no client registered", false, 1, 1, 1, false},
      {"all on", true, 1, 1, 1, true},
      {"1321 off, as the sheet's choice leaves it", true, 1, 1, 0, true},
      {"no monitor at the printer", true, 0, 1, 1, false},
      {"monitoring off", true, 1, 0, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    std::error_code ec;
    for (const char *f : {"drives/c/ujsapi.log", "drives/c/ujsapi.rec", "drives/c/ujsapi.next"})
      std::filesystem::remove(pl::RootPath(f), ec);
    if (c.client)
      qvtest::RegisterJobscopeClient();
    SetPrinterItem(8201, c.printerMonitor);
    const std::vector<BYTE> dm = Devmode(c.monitoring, c.announcement);
    HDC dc = Open(reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(PrintPages(dc, 1, u"Quarterly"));
    EXPECT_TRUE(DeleteDC(dc));
    const std::string log = ReadRoot("drives/c/ujsapi.log"), rec = ReadRoot("drives/c/ujsapi.rec");
    if (!c.announced) {
      EXPECT_EQ(log.find("UjsExecJobscope"), std::string::npos) << log;
      EXPECT_EQ(Headers().find("JOBID="), std::string::npos);
      continue;
    }
    EXPECT_NE(log.find("UjsCreateJobId\nUjsSetUjsDataEx\nUjsExecJobscope\nUjsUnInitializeJobscope\n"),
              std::string::npos)
        << log;
    /* the job part (608) names the printer, the destination part (812)
     * the job id and the document */
    ASSERT_EQ(rec.size(), size_t(608 + 812));
    EXPECT_EQ(std::string(&rec[276]), "QV Sample");
    EXPECT_EQ(std::string(&rec[608 + 272]), "CLIENT01.JOB0001");
    EXPECT_EQ(std::string(&rec[608 + 336]), "Quarterly");
    /* the rendering side got the header that carries the client's id,
     * and settings whose own announcement (1321) is off */
    for (const Escape &e : Escapes())
      if (e.code == pdrv::DRVESC_SET_SETTINGS) {
        std::vector<BYTE> s(e.input.begin(), e.input.end());
        EXPECT_EQ(pdrv::entry::Num(1321, s.data(), nullptr), 0u);
      }

    EXPECT_NE(Headers().find("@PJL SET JOBID=CLIENT01.JOB0001"), std::string::npos);
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_F(JobNotices, AFaxJobsDestinationsAreHandedOverAndAnnounced) {
  qvtest::RegisterJobscopeClient();
  SetPrinterItem(8201, 1);
  Script(u"FaxJob", 1);
  const std::string list = StoreFaxList({u"0311112222", u"0322223333"});
  const struct {
    const char *what;
    INT32 allInOne;                   /* item 379                    */
    std::vector<std::string> numbers; /* each announcement's number  */
  } cases[] = {
      {"one announcement per destination", 0, {"Tel 0311112222", "Tel 0322223333"}},
      {"all destinations in one", 1, {"Tel 0311112222 +"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    std::error_code ec;
    for (const char *f : {"drives/c/ujsapi.log", "drives/c/ujsapi.rec", "drives/c/ujsapi.next"})
      std::filesystem::remove(pl::RootPath(f), ec);
    std::vector<BYTE> dm = Devmode(1, 0);
    ASSERT_TRUE(pdrv::entry::SetNum(380, dm.data(), nullptr, 2));
    ASSERT_TRUE(pdrv::entry::SetNum(379, dm.data(), nullptr, c.allInOne));
    HDC dc = Open(reinterpret_cast<const DEVMODEW *>(dm.data()));
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(PrintPages(dc, 1));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(LastInput(pdrv::DRVESC_SET_FAX_LIST), list) << "the printer's list, as stored";
    const std::string rec = ReadRoot("drives/c/ujsapi.rec");
    ASSERT_EQ(rec.size(), c.numbers.size() * (608 + 812));
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      const char *p = &rec[i * (608 + 812)];
      EXPECT_EQ(pl_get32(p + 608 + 4), 1u) << "a fax job";
      EXPECT_EQ(std::string(p + 608 + 272), "CLIENT01.JOB000" + std::to_string(i + 1));
      EXPECT_EQ(std::string(p + 608 + 628), c.numbers[i]);
      /* each destination's header carries its own id */
      EXPECT_NE(Headers().find("@PJL SET JOBID=CLIENT01.JOB000" + std::to_string(i + 1)), std::string::npos);
    }
  }
  /* without a list: no list handed over, the job still prints */
  ClearRecords();
  ASSERT_TRUE(pdrv::store_WriteChunkedValue(printer_, nullptr, 0, u"FaxSendList", u"FaxSendListSize"));
  std::vector<BYTE> dm = Devmode(1, 0);
  HDC dc = Open(reinterpret_cast<const DEVMODEW *>(dm.data()));
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(PrintPages(dc, 1));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(LastInput(pdrv::DRVESC_SET_FAX_LIST), "");
}

}  // namespace
}  // namespace doctest
