// Change notifications: waited on together with events, the flags gathered
// within the filter, server handles seeing printers, and dead handles
// after a restart.
#include "core.h"
#include "fixture.h"
#include "pl/identity.h"

using namespace spooltest;

namespace {

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding printers needs an administrator";
    }
    InstallDriver(u"Test Driver");
    h = AddTestPrinter(u"Watched");
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override {
    if (h) {
      ClosePrinter(h);
    }
  }
  HANDLE h = nullptr;
};

TEST_F(Notifications, JobChangesWakeAWaitTogetherWithAnEvent) {
  HANDLE change = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_JOB, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  HANDLE other = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE both[2] = {other, change};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // A printer change is outside the filter.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  DOC_INFO_1W d{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
  ASSERT_NE(id, 0u);
  DWORD done = 0;
  ASSERT_TRUE(WritePrinter(h, const_cast<char *>("abc"), 3, &done));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  DWORD flags = 0;
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_EQ(flags, static_cast<DWORD>(PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_WRITE_JOB));
  EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(AbortPrinter(h));
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_EQ(flags, static_cast<DWORD>(PRINTER_CHANGE_DELETE_JOB));
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  EXPECT_FALSE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(other);
}

TEST_F(Notifications, ServerHandleSeesPrintersAddedSetAndDeleted) {
  HANDLE server = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &server, nullptr));
  HANDLE change = FindFirstPrinterChangeNotification(server, PRINTER_CHANGE_PRINTER, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  HANDLE added = AddTestPrinter(u"Newcomer");
  ASSERT_NE(added, nullptr);
  ASSERT_TRUE(SetPrinterW(added, 0, nullptr, PRINTER_CONTROL_PAUSE));
  ASSERT_TRUE(DeletePrinter(added));
  ClosePrinter(added);
  ASSERT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);
  DWORD flags = 0;
  ASSERT_TRUE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_EQ(flags, static_cast<DWORD>(PRINTER_CHANGE_ADD_PRINTER | PRINTER_CHANGE_SET_PRINTER |
                                      PRINTER_CHANGE_DELETE_PRINTER));
  FindClosePrinterChangeNotification(change);
  ClosePrinter(server);
}

TEST_F(Notifications, ARestartSignalsEachHandleOnceAndItsFindNextFails) {
  HANDLE change = FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_ALL, 0, nullptr);
  ASSERT_NE(change, INVALID_HANDLE_VALUE);
  spool::RestartCore();
  EXPECT_EQ(WaitForSingleObject(change, 0), WAIT_OBJECT_0);
  DWORD flags = 0;
  EXPECT_FALSE(FindNextPrinterChangeNotification(change, &flags, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(FindClosePrinterChangeNotification(change));
  EXPECT_EQ(FindFirstPrinterChangeNotification(h, PRINTER_CHANGE_ALL, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
