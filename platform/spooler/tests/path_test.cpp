// The port path: jobs sent through the test language monitor and the test
// port monitor, completion on the eject notice, re-offers after short and
// failed writes, deletion while sending, routed printer data, path
// switches, and the monitors' end at a restart.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core.h"
#include "fixture.h"
#include "pl/clock.h"
#include "pl/identity.h"
#include "pl/path.h"

using namespace spooltest;

namespace {

void SetMonitorValue(const char16_t *monitor, const char16_t *name, DWORD v) {
  HKEY k;
  std::u16string path = std::u16string(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\") + monitor;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4);
  RegCloseKey(k);
}

class PortPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::ProcessIsAdministrator()) {
      GTEST_SKIP() << "adding monitors needs an administrator";
    }
    for (const char *m : {"tstpm.so", "tstlm.so"}) {
      InstallModule(m, "testmods");
    }
    AddMonitor(u"Test Port", u"tstpm.dll");
    AddMonitor(u"Test LM", u"tstlm.dll");
    InstallDriver(u"Test Driver");
    InstallDriver(u"LM Driver", u"Test LM");
    h = AddTestPrinter(u"Bidi", u"LM Driver", u"TEST1:", PRINTER_ATTRIBUTE_ENABLE_BIDI);
    ASSERT_NE(h, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (h) {
      ClosePrinter(h);
    }
  }
  static void AddMonitor(const char16_t *name, const char16_t *dll) {
    MONITOR_INFO_2W m{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(dll)};
    ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&m))) << GetLastError();
  }
  /* Spools data as one job; answers its id. */
  DWORD Print(const std::string &data, DWORD piece = 1'000'000) {
    DOC_INFO_1W d{const_cast<LPWSTR>(u"road"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&d));
    EXPECT_NE(id, 0u);
    for (size_t at = 0; at < data.size(); at += piece) {
      DWORD n = static_cast<DWORD>(std::min<size_t>(piece, data.size() - at)), done = 0;
      EXPECT_TRUE(WritePrinter(h, const_cast<char *>(data.data() + at), n, &done));
      EXPECT_EQ(done, n);
    }
    EXPECT_TRUE(EndDocPrinter(h));
    return id;
  }
  DWORD JobCount() {
    DWORD need = 0, count = 0;
    EnumJobsW(h, 0, 100, 1, nullptr, 0, &need, &count);
    std::vector<BYTE> b(need + 1);
    EXPECT_TRUE(EnumJobsW(h, 0, 100, 1, b.data(), need, &need, &count));
    return count;
  }
  DWORD JobStatus(DWORD id) {
    DWORD need = 0;
    std::vector<BYTE> b(4096);
    if (!GetJobW(h, id, 1, b.data(), 4096, &need)) {
      return 0xFFFFFFFF;
    }
    return reinterpret_cast<JOB_INFO_1W *>(b.data())->Status;
  }
  static std::string Data(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
      s[i] = static_cast<char>((i * 131) ^ (i >> 9));
    }
    return s;
  }
  HANDLE h = nullptr;
};

TEST_F(PortPath, RoadJobReachesThePortByteForByteAndLeavesOnTheEject) {
  std::string data = Data(2'000'000 + 4321);
  DWORD id = Print(data);
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), data);
  EXPECT_EQ(JobCount(), 0u);
  std::string pm = ReadAll(u"C:\\tstpm.log");
  EXPECT_NE(pm.find("start Bidi " + std::to_string(id) + " 1 RAW"), std::string::npos) << pm;
  EXPECT_NE(ReadAll(u"C:\\tstlm.log").find("openex TEST1: Bidi"), std::string::npos);
  // The eject came during EndDocPort; a repeat counts once.
  EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
}

TEST_F(PortPath, BehindTheMonitorAJobWaitsForTheEject) {
  SetMonitorValue(u"Test LM", u"EjectLater", 1);
  DWORD id = Print("page");
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(JobStatus(id), static_cast<DWORD>(JOB_STATUS_COMPLETE));
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
  EXPECT_EQ(JobCount(), 0u);
  EXPECT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
}

TEST_F(PortPath, ShortAndEmptyWritesAreOfferedAgainFromTheFirstByteNotTaken) {
  SetMonitorValue(u"Test Port", u"MaxWrite", 777);
  SetMonitorValue(u"Test Port", u"ZeroWrites", 5);
  std::string data = Data(50'000);
  Print(data);
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), data);
}

TEST_F(PortPath, FailedWritesAreRetriedAfterAPauseWithoutSendingAByteTwice) {
  pl::ClockSetVirtual(true);
  SetMonitorValue(u"Test Port", u"FailWrites", 2);
  std::string data = Data(300'000);
  DWORD id = Print(data);
  while (!spool::WaitPortsIdle(20)) {
    if (pl::ClockParkedCount() > 0) {
      EXPECT_TRUE(JobStatus(id) & JOB_STATUS_ERROR);
      pl::ClockAdvance(1000);
    }
  }
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), data);
  EXPECT_EQ(JobCount(), 0u);
}

TEST_F(PortPath, DeletionWhileSendingStopsTheDataAndEndsTheDocument) {
  pl::ClockSetVirtual(true);
  SetMonitorValue(u"Test Port", u"FailWrites", 1);
  std::string data = Data(400'000);
  DWORD id = Print(data);
  ASSERT_TRUE(pl::ClockWaitParked(1));
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(JobStatus(id) & JOB_STATUS_DELETING);
  while (!spool::WaitPortsIdle(20)) {
    pl::ClockAdvance(1000);
  }
  EXPECT_EQ(JobCount(), 0u);
  std::string got = ReadAll(u"C:\\capture_TEST1.bin");
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(got, data.substr(0, got.size()));
  EXPECT_NE(ReadAll(u"C:\\tstpm.log").find("end"), std::string::npos);
}

TEST_F(PortPath, AMonitorDeletedUnderAHeldPathIsUnloadedOnceThePathCloses) {
  pl::ClockSetVirtual(true);
  SetMonitorValue(u"Test Port", u"FailWrites", 1);
  std::string data = Data(300'000);
  Print(data);
  ASSERT_TRUE(pl::ClockWaitParked(1)) << "the sender pauses after the failed write, holding the path";
  // The printer leaves the monitor's driver; no printer names the monitor.
  std::vector<BYTE> two = Query([&](BYTE *b, DWORD cb, DWORD *n) { return GetPrinterW(h, 2, b, cb, n); });
  reinterpret_cast<PRINTER_INFO_2W *>(two.data())->pDriverName = const_cast<LPWSTR>(u"Test Driver");
  ASSERT_TRUE(SetPrinterW(h, 2, two.data(), 0)) << GetLastError();
  ASSERT_TRUE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(u"Test LM"))) << GetLastError();
  EXPECT_EQ(ReadAll(u"C:\\tstlm.log").find("shutdown"), std::string::npos) << "still sending through it";
  while (!spool::WaitPortsIdle(20)) {
    pl::ClockAdvance(1000);
  }
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), data);
  const std::string lm = ReadAll(u"C:\\tstlm.log");
  ASSERT_NE(lm.find("close"), std::string::npos) << lm;
  EXPECT_LT(lm.find("close"), lm.find("shutdown")) << lm;
}

TEST_F(PortPath, DataThePrinterLacksIsAskedOfTheTopOfThePath) {
  struct Case {
    const char16_t *name;
    DWORD code;
    const char *buffer; /* what the buffer holds after the call */
    DWORD needed;
  } cases[] = {
      {u"LM_Answer", ERROR_SUCCESS, "4\0002\0\0", 6},
      {u"LM_Fail", ERROR_INVALID_DATA, "-38\0", 4},
      {u"LM_Other", ERROR_NOT_SUPPORTED, "\x7f\x7f\x7f\x7f", 99},
  };
  for (const Case &c : cases) {
    BYTE buf[16];
    std::memset(buf, 0x7f, sizeof buf);
    DWORD type = 0, need = 99;
    EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(c.name), &type, buf, sizeof buf, &need), c.code);
    EXPECT_EQ(std::memcmp(buf, c.buffer, 4), 0);
    if (c.code != ERROR_NOT_SUPPORTED) {
      EXPECT_EQ(need, c.needed);
    }
  }
  EXPECT_NE(ReadAll(u"C:\\tstlm.log").find("data 0 LM_Answer"), std::string::npos);

  // Without bidi the path is the port monitor's alone, which answers nothing.
  PRINTER_INFO_5W five{nullptr, const_cast<LPWSTR>(u"TEST1:"), 0, 0, 0};
  ASSERT_TRUE(SetPrinterW(h, 5, reinterpret_cast<LPBYTE>(&five), 0));
  BYTE buf[16] = {};
  DWORD need = 0;
  EXPECT_EQ(GetPrinterDataW(h, const_cast<LPWSTR>(u"LM_Answer"), nullptr, buf, sizeof buf, &need),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(ReadAll(u"C:\\tstlm.log").find("close"), std::string::npos);
}

TEST_F(PortPath, ChangingBidiSwitchesThePathAndAJobEndsAtEndDocPortWithoutAMonitor) {
  Print("first");
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  PRINTER_INFO_5W five{nullptr, const_cast<LPWSTR>(u"TEST1:"), 0, 0, 0};
  ASSERT_TRUE(SetPrinterW(h, 5, reinterpret_cast<LPBYTE>(&five), 0));
  SetMonitorValue(u"Test LM", u"EjectLater", 1);
  Print("second");
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(JobCount(), 0u);
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), "firstsecond");
  std::string pm = ReadAll(u"C:\\tstpm.log");
  size_t first = pm.find("open TEST1:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(pm.find("close TEST1:"), std::string::npos);
  EXPECT_NE(pm.find("open TEST1:", first + 1), std::string::npos) << pm;
}

TEST_F(PortPath, MonitorsAreListedGuardedAndShutDownAtARestart) {
  MONITOR_INFO_2W again{const_cast<LPWSTR>(u"Test Port"), nullptr, const_cast<LPWSTR>(u"tstpm.dll")};
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&again)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
  MONITOR_INFO_2W path{const_cast<LPWSTR>(u"Elsewhere"), nullptr, const_cast<LPWSTR>(u"..\\tstpm.dll")};
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<LPBYTE>(&path)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(u"Test Port")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_MONITOR_IN_USE));
  EXPECT_FALSE(DeleteMonitorW(nullptr, nullptr, const_cast<LPWSTR>(u"Nobody")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));

  Print("x");
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  spool::RestartCore();
  std::string pm = ReadAll(u"C:\\tstpm.log");
  EXPECT_NE(pm.find("close TEST1:"), std::string::npos);
  EXPECT_NE(pm.find("shutdown"), std::string::npos);
  // Started again from the registry, with its ports.
  DWORD need = 0, count = 0;
  std::vector<BYTE> b = Query([](BYTE *p, DWORD cb, DWORD *n) {
    DWORD c = 0;
    return EnumMonitorsW(nullptr, 2, p, cb, n, &c);
  });
  EnumMonitorsW(nullptr, 2, b.data(), static_cast<DWORD>(b.size()), &need, &count);
  bool found = false;
  for (DWORD i = 0; i < count; ++i) {
    found |= std::u16string(reinterpret_cast<MONITOR_INFO_2W *>(b.data())[i].pName) == u"Test LM";
  }
  EXPECT_TRUE(found);
  ClosePrinter(h);
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Bidi"), &h, nullptr));
  Print("after");
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), "xafter");
}

TEST_F(PortPath, XcvHandlesReachTheMonitorsConfigurationCalls) {
  for (const char16_t *name : {u",XcvPort TEST1:", u",XcvMonitor Test Port", u"\\\\PRINTHOST\\,XcvPort TEST2:"}) {
    HANDLE x = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &x, &admin)) << GetLastError();
    BYTE out[260];
    DWORD need = 0, status = 1;
    ASSERT_TRUE(XcvDataW(x, u"IPAddress", nullptr, 0, out, sizeof out, &need, &status));
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<WCHAR *>(out)), u"127.0.0.1");
    ASSERT_TRUE(XcvDataW(x, u"Reset", nullptr, 0, out, sizeof out, &need, &status));
    EXPECT_EQ(status, ERROR_SUCCESS);
    ASSERT_TRUE(ClosePrinter(x));
  }
  EXPECT_NE(ReadAll(u"C:\\tstpm.log").find("xcv reset"), std::string::npos);
  EXPECT_NE(ReadAll(u"C:\\tstpm.log").find("xcvclose"), std::string::npos);
  HANDLE none = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u",XcvPort NOPE:"), &none, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));

  // A handle open across a restart names nothing, and closes without the
  // monitor the restart shut down.
  HANDLE old = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u",XcvMonitor Test Port"), &old, &admin)) << GetLastError();
  ClosePrinter(h);
  h = nullptr;
  spool::RestartCore();
  BYTE out[16];
  DWORD need = 0, status = 0;
  EXPECT_FALSE(XcvDataW(old, u"IPAddress", nullptr, 0, out, sizeof out, &need, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(ClosePrinter(old));
}

}  // namespace

namespace {

TEST_F(PortPath, AJobQueuedBeforeARestartIsSentAfterIt) {
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  Print("survivor");
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(JobCount(), 1u);
  // A paused printer holds its job until it is resumed.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_RESUME));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), "survivor");

  // Held by a pause that a direct registry edit lifts, the job survives the
  // restart and goes out once the spooler has loaded again.
  ASSERT_TRUE(SetPrinterW(h, 0, nullptr, PRINTER_CONTROL_PAUSE));
  Print("again");
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Bidi", 0,
                          KEY_WRITE, &k),
            ERROR_SUCCESS);
  DWORD zero = 0;
  RegSetValueExW(k, u"Status", 0, REG_DWORD, reinterpret_cast<BYTE *>(&zero), 4);
  RegCloseKey(k);
  ClosePrinter(h);
  h = nullptr;
  spool::RestartCore();
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Bidi"), &h, &all));
  ASSERT_TRUE(spool::WaitPortsIdle(20000));
  EXPECT_EQ(ReadAll(u"C:\\capture_TEST1.bin"), "survivoragain");
  EXPECT_EQ(JobCount(), 0u);
}

}  // namespace
