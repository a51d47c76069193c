// Access: what an administrator and a plain user (a real unprivileged
// process) may do, decided by the caller's own identity.
#include <cstdlib>
#include <string>

#include "child.h"
#include "fixture.h"
#include "pl/identity.h"

using namespace spooltest;

namespace {

/* One check of the user child: a name and whether it held. */
int Check(bool ok, const char *what) {
  if (!ok) {
    std::printf("refused check: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
  }
  return ok ? 0 : 1;
}

PL_CHILD_MAIN(spool_user) {
  DWORD job = static_cast<DWORD>(std::strtoul(args.at(0).c_str(), nullptr, 10));
  int failures = 0;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  failures += Check(!OpenPrinterW(const_cast<LPWSTR>(u"Shared"), &h, &all) && GetLastError() == ERROR_ACCESS_DENIED,
                    "all access refused");
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  failures += Check(!OpenPrinterW(const_cast<LPWSTR>(u"Shared"), &h, &admin) && GetLastError() == ERROR_ACCESS_DENIED,
                    "administer refused");
  failures += Check(OpenPrinterW(const_cast<LPWSTR>(u"Shared"), &h, nullptr) != FALSE, "use granted");
  std::vector<BYTE> two(4096);
  DWORD need = 0;
  failures += Check(GetPrinterW(h, 2, two.data(), 4096, &need) != FALSE, "read granted");
  failures += Check(!SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE) && GetLastError() == ERROR_ACCESS_DENIED,
                    "other user's job kept");
  DWORD v = 1;
  failures += Check(SetPrinterDataW(h, const_cast<LPWSTR>(u"X"), REG_DWORD, (LPBYTE)&v, 4) == ERROR_ACCESS_DENIED,
                    "data write refused");
  failures += Check(!SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE) && GetLastError() == ERROR_ACCESS_DENIED,
                    "pause refused");
  FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(u"Mine"), {1000, 1000}, {0, 0, 1000, 1000}};
  failures += Check(!AddFormW(h, 1, (LPBYTE)&f) && GetLastError() == ERROR_ACCESS_DENIED, "form refused");
  ClosePrinter(h);
  HANDLE server = nullptr;
  PRINTER_DEFAULTSW serverAdmin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  failures += Check(!OpenPrinterW(nullptr, &server, &serverAdmin) && GetLastError() == ERROR_ACCESS_DENIED,
                    "server administer refused");
  failures += Check(AddTestPrinter(u"Mine") == nullptr && GetLastError() == ERROR_ACCESS_DENIED, "add refused");
  failures += Check(!DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Driver")) &&
                        GetLastError() == ERROR_ACCESS_DENIED,
                    "driver delete refused");
  MONITOR_INFO_2W m{const_cast<LPWSTR>(u"Mine"), nullptr, const_cast<LPWSTR>(u"mine.dll")};
  failures += Check(!AddMonitorW(nullptr, 2, (LPBYTE)&m) && GetLastError() == ERROR_ACCESS_DENIED, "monitor refused");
  PORT_INFO_3W port{PORT_STATUS_OFFLINE, nullptr, PORT_STATUS_TYPE_ERROR};
  failures += Check(!SetPortW(nullptr, const_cast<LPWSTR>(u"LPT1:"), 3, (LPBYTE)&port) &&
                        GetLastError() == ERROR_ACCESS_DENIED,
                    "port status refused");
  return failures;
}

TEST(SpoolerAccess, UserMayPrintButNotAdministerOrTouchOthersJobs) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  InstallDriver(u"Test Driver");
  HANDLE h = AddTestPrinter(u"Shared");
  ASSERT_NE(h, nullptr);
  DOC_INFO_1W d{const_cast<LPWSTR>(u"admin's"), nullptr, nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(EndDocPrinter(h));

  pl::test::ChildResult r = pl::test::RunChild("spool_user", {std::to_string(job)}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;

  // The job is still there, and its owner may delete it.
  ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(h);
}

TEST(SpoolerAccess, AdministratorGetsEveryRightAndTheDescriptorReadsBack) {
  if (!pl::ProcessIsAdministrator()) {
    GTEST_SKIP() << "needs an administrator";
  }
  InstallDriver(u"Test Driver");
  HANDLE h = AddTestPrinter(u"Owned");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Owned"), &h, &all));
  std::vector<BYTE> three = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 3, b, cb, n); });
  auto *p3 = reinterpret_cast<PRINTER_INFO_3 *>(three.data());
  ASSERT_TRUE(IsValidSecurityDescriptor(p3->pSecurityDescriptor));
  // Writing it back needs WRITE_DAC, which PRINTER_ALL_ACCESS holds.
  ASSERT_TRUE(SetPrinterW(h, 3, three.data(), 0)) << GetLastError();
  ClosePrinter(h);
  PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Owned"), &h, &use));
  EXPECT_FALSE(SetPrinterW(h, 3, three.data(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ClosePrinter(h);
}

}  // namespace
