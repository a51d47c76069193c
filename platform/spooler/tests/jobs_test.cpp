// Jobs: spooling with WritePrinter, queue states under SetJob, deletion
// while spooling, enumeration bounds, and jobs across a restart.
#include <cstring>

#include "core.h"
#include "fixture.h"
#include "pl/identity.h"

using namespace spooltest;

namespace {

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallDriver(u"Test Driver");
    h = AddTestPrinter(u"Queue");
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override {
    if (h) {
      ClosePrinter(h);
    }
  }
  DWORD Start(HANDLE on, const char16_t *doc, const char16_t *type = nullptr) {
    DOC_INFO_1W d{const_cast<LPWSTR>(doc), nullptr, const_cast<LPWSTR>(type)};
    return StartDocPrinterW(on, 1, reinterpret_cast<LPBYTE>(&d));
  }
  std::vector<JOB_INFO_1W> Enum(std::vector<BYTE> *keep, DWORD first = 0, DWORD n = 100) {
    DWORD need = 0, count = 0;
    EnumJobsW(h, first, n, 1, nullptr, 0, &need, &count);
    keep->assign(need, 0);
    EXPECT_TRUE(EnumJobsW(h, first, n, 1, keep->data(), need, &need, &count)) << GetLastError();
    auto *j = reinterpret_cast<JOB_INFO_1W *>(keep->data());
    return std::vector<JOB_INFO_1W>(j, j + count);
  }
  HANDLE h = nullptr;
};

std::u16string SpoolFolder() {
  HANDLE server = nullptr;
  OpenPrinterW(nullptr, &server, nullptr);
  WCHAR dir[MAX_PATH] = {};
  DWORD need = 0;
  GetPrinterDataW(server, const_cast<LPWSTR>(SPLREG_DEFAULT_SPOOL_DIRECTORY), nullptr, reinterpret_cast<BYTE *>(dir),
                  sizeof dir, &need);
  ClosePrinter(server);
  return dir;
}

TEST_F(Jobs, WrittenBytesReachTheSpoolFileAndTheJobIsQueued) {
  DWORD id = Start(h, u"Report");
  ASSERT_NE(id, 0u) << GetLastError();
  std::vector<BYTE> data(2'500'123);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<BYTE>(i * 7 + (i >> 12));
  }
  ASSERT_TRUE(StartPagePrinter(h));
  for (size_t at = 0; at < data.size();) {
    DWORD n = static_cast<DWORD>(std::min<size_t>(1'000'000, data.size() - at)), done = 0;
    ASSERT_TRUE(WritePrinter(h, data.data() + at, n, &done));
    ASSERT_EQ(done, n);
    at += n;
  }
  ASSERT_TRUE(EndPagePrinter(h));
  std::vector<BYTE> keep;
  std::vector<JOB_INFO_1W> jobs = Enum(&keep);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Status, static_cast<DWORD>(JOB_STATUS_SPOOLING));
  ASSERT_TRUE(EndDocPrinter(h));
  jobs = Enum(&keep);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobId, id);
  EXPECT_EQ(jobs[0].Status, 0u);
  EXPECT_EQ(jobs[0].Position, 1u);
  EXPECT_EQ(jobs[0].TotalPages, 1u);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"Report");
  EXPECT_EQ(std::u16string(jobs[0].pDatatype), u"RAW");

  // The spool file holds every byte, in order.
  std::vector<BYTE> back(data.size() + 1);
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((SpoolFolder() + u"\\*.SPL").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  HANDLE f = CreateFileW((SpoolFolder() + u"\\" + fd.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  ReadFile(f, back.data(), static_cast<DWORD>(back.size()), &got, nullptr);
  CloseHandle(f);
  ASSERT_EQ(got, data.size());
  EXPECT_EQ(std::memcmp(back.data(), data.data(), got), 0);
}

TEST_F(Jobs, OneProcessSpoolsTwoJobsAndEnumerationStopsAtTheEnd) {
  HANDLE second = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Queue"), &second, nullptr));
  DWORD a = Start(h, u"first"), b = Start(second, u"second");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(Start(h, u"again"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
  ASSERT_TRUE(EndDocPrinter(second));
  ASSERT_TRUE(EndDocPrinter(h));
  ClosePrinter(second);
  std::vector<BYTE> keep;
  std::vector<JOB_INFO_1W> jobs = Enum(&keep);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].JobId, a);
  EXPECT_EQ(jobs[1].Position, 2u);
  EXPECT_EQ(Enum(&keep, 1, 5).size(), 1u);
  DWORD need = 7, count = 7;
  EXPECT_TRUE(EnumJobsW(h, 2, 5, 1, nullptr, 0, &need, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(need, 0u);

  std::vector<BYTE> one = Query([&](BYTE *buf, DWORD cb, DWORD *n) { return GetJobW(h, b, 1, buf, cb, n); });
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_1W *>(one.data())->pDocument), u"second");
}

TEST_F(Jobs, BadRequestsCarryTheirCodes) {
  DWORD done = 0;
  EXPECT_FALSE(WritePrinter(h, const_cast<char *>("x"), 1, &done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_EQ(Start(h, u"doc", u"NT EMF 1.008"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
  DOC_INFO_1W toFile{const_cast<LPWSTR>(u"doc"), const_cast<LPWSTR>(u"C:\\out.prn"), nullptr};
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&toFile)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(SetJobW(h, 999, 0, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD id = Start(h, u"raw", u"raw");
  ASSERT_NE(id, 0u);
  EXPECT_FALSE(SetJobW(h, id, 1, nullptr, JOB_CONTROL_PAUSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  EXPECT_FALSE(SetJobW(h, id, 0, nullptr, 42));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(AbortPrinter(h));
  std::vector<BYTE> keep;
  EXPECT_TRUE(Enum(&keep).empty());
}

TEST_F(Jobs, ControlCommandsChangeTheQueue) {
  DWORD id = Start(h, u"held");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(EndDocPrinter(h));
  struct Step {
    DWORD command, status;
  } steps[] = {
      {JOB_CONTROL_PAUSE, JOB_STATUS_PAUSED},
      {JOB_CONTROL_RESUME, 0},
      {JOB_CONTROL_RETAIN, JOB_STATUS_RETAINED},
      {JOB_CONTROL_RELEASE, 0},
      {JOB_CONTROL_RESTART, JOB_STATUS_RESTART},
      // Not yet sent: an eject notice is early and changes nothing.
      {JOB_CONTROL_LAST_PAGE_EJECTED, JOB_STATUS_RESTART},
  };
  std::vector<BYTE> keep;
  for (const Step &s : steps) {
    ASSERT_TRUE(SetJobW(h, id, 0, nullptr, s.command)) << s.command;
    std::vector<JOB_INFO_1W> jobs = Enum(&keep);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Status, s.status) << s.command;
  }
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(Enum(&keep).empty());

  // Purge empties the queue.
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(Start(h, u"purged"), 0u);
    ASSERT_TRUE(EndDocPrinter(h));
  }
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PURGE));
  EXPECT_TRUE(Enum(&keep).empty());
}

TEST_F(Jobs, DeletingWhileSpoolingCancelsTheRestOfTheJob) {
  DWORD id = Start(h, u"cancelled");
  ASSERT_NE(id, 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("abc"), 3, &done));
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_CANCEL));
  std::vector<BYTE> keep;
  std::vector<JOB_INFO_1W> jobs = Enum(&keep);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].Status & JOB_STATUS_DELETING);
  EXPECT_FALSE(WritePrinter(h, const_cast<char *>("def"), 3, &done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_EQ(done, 0u);
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_TRUE(Enum(&keep).empty());
}

TEST_F(Jobs, QueuedJobsSurviveARestartAndSpoolingOnesAreDropped) {
  DWORD queued = Start(h, u"kept");
  ASSERT_NE(queued, 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("data"), 4, &done));
  ASSERT_TRUE(EndDocPrinter(h));
  HANDLE other = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Queue"), &other, nullptr));
  ASSERT_NE(Start(other, u"unfinished"), 0u);
  spool::RestartCore();
  ClosePrinter(other);
  ClosePrinter(h);
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Queue"), &h, nullptr));
  std::vector<BYTE> keep;
  std::vector<JOB_INFO_1W> jobs = Enum(&keep);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobId, queued);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"kept");
  DWORD next = Start(h, u"after");
  EXPECT_GT(next, queued + 1);
  ASSERT_TRUE(AbortPrinter(h));
}

}  // namespace
