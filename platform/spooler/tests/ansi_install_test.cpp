// The ANSI forms an installer uses, each against its W twin: monitors
// added, listed (sizes counted in ANSI bytes) and deleted; a driver
// deleted; keyed printer data written as ANSI text and read back wide.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "pl/codepage.h"
#include "pl/utf.h"

namespace {

/* The monitor names EnumMonitorsA answers at `level`. */
std::vector<std::string> MonitorsA(DWORD level, DWORD *needA) {
  DWORD need = 0, n = 0;
  EXPECT_FALSE(EnumMonitorsA(nullptr, level, nullptr, 0, &need, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(need);
  EXPECT_TRUE(EnumMonitorsA(nullptr, level, buf.data(), need, &need, &n));
  *needA = need;
  std::vector<std::string> out;
  for (DWORD i = 0; i < n; ++i) {
    if (level == 1) {
      out.push_back(reinterpret_cast<MONITOR_INFO_1A *>(buf.data())[i].pName);
    } else {
      const MONITOR_INFO_2A &m = reinterpret_cast<MONITOR_INFO_2A *>(buf.data())[i];
      out.push_back(std::string(m.pName) + "|" + (m.pDLLName ? m.pDLLName : ""));
    }
  }
  return out;
}

std::vector<std::string> MonitorsW(DWORD level) {
  DWORD need = 0, n = 0;
  EnumMonitorsW(nullptr, level, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need);
  EXPECT_TRUE(EnumMonitorsW(nullptr, level, buf.data(), need, &need, &n));
  std::vector<std::string> out;
  for (DWORD i = 0; i < n; ++i) {
    if (level == 1) {
      out.push_back(pl::WideToAnsi(pl::U16View(reinterpret_cast<MONITOR_INFO_1W *>(buf.data())[i].pName)));
    } else {
      const MONITOR_INFO_2W &m = reinterpret_cast<MONITOR_INFO_2W *>(buf.data())[i];
      out.push_back(pl::WideToAnsi(pl::U16View(m.pName)) + "|" + pl::WideToAnsi(pl::U16View(m.pDLLName)));
    }
  }
  return out;
}

TEST(AnsiInstallForms, MonitorsDriversAndKeyedDataAgainstTheirWTwins) {
  spooltest::InstallModule("tstlm.so", "testmods");
  MONITOR_INFO_2A add{const_cast<LPSTR>("Langmon \xE9"), nullptr, const_cast<LPSTR>("tstlm.dll")};
  ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&add))) << GetLastError();
  for (DWORD level : {1u, 2u}) {
    SCOPED_TRACE(level);
    DWORD needA = 0;
    const std::vector<std::string> a = MonitorsA(level, &needA);
    const std::vector<std::string> w = MonitorsW(level); /* the W answer in ANSI */
    EXPECT_EQ(a, w);
    EXPECT_NE(std::find(a.begin(), a.end(), level == 1 ? "Langmon \xE9" : "Langmon \xE9|tstlm.dll"), a.end());
    /* Too small by one byte fails with the same size. */
    std::vector<BYTE> small(needA - 1);
    DWORD need = 0, n = 0;
    EXPECT_FALSE(EnumMonitorsA(nullptr, level, small.data(), needA - 1, &need, &n));
    EXPECT_EQ(need, needA);
  }
  ASSERT_TRUE(DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>("Langmon \xE9")));
  EXPECT_FALSE(DeleteMonitorA(nullptr, nullptr, const_cast<LPSTR>("Langmon \xE9")));

  spooltest::InstallDriver(u"Test Driver");
  HANDLE p = spooltest::AddTestPrinter(u"Keyed");
  ASSERT_NE(p, nullptr);
  const char text[] = "C:\\x\\\xE9.icm\0second\0";
  EXPECT_EQ(SetPrinterDataExA(p, "CopyFiles\\ICM", "Files", REG_MULTI_SZ, reinterpret_cast<LPBYTE>(const_cast<char *>(text)),
                              sizeof text),
            DWORD(ERROR_SUCCESS));
  WCHAR back[64] = {};
  DWORD type = 0, need = 0;
  ASSERT_EQ(GetPrinterDataExW(p, u"CopyFiles\\ICM", u"Files", &type, reinterpret_cast<LPBYTE>(back), sizeof back, &need),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(type, DWORD(REG_MULTI_SZ));
  EXPECT_EQ(std::u16string(back, need / 2), std::u16string(u"C:\\x\\\u00E9.icm\0second\0", 19));
  DWORD number = 7;
  EXPECT_EQ(SetPrinterDataExA(p, "PrinterDriverData", "Number", REG_DWORD, reinterpret_cast<LPBYTE>(&number), 4),
            DWORD(ERROR_SUCCESS));
  DWORD got = 0;
  EXPECT_EQ(GetPrinterDataExW(p, u"PrinterDriverData", u"Number", &type, reinterpret_cast<LPBYTE>(&got), 4, &need),
            DWORD(ERROR_SUCCESS));
  EXPECT_EQ(got, 7u);
  /* EnumPrinterDriversA at levels 2 and 3 against the W answer. */
  for (DWORD level : {2u, 3u}) {
    SCOPED_TRACE(level);
    DWORD need = 0, n = 0;
    EXPECT_FALSE(EnumPrinterDriversA(nullptr, nullptr, level, nullptr, 0, &need, &n));
    std::vector<BYTE> a(need);
    ASSERT_TRUE(EnumPrinterDriversA(nullptr, nullptr, level, a.data(), need, &need, &n));
    ASSERT_EQ(n, 1u);
    const auto *d = reinterpret_cast<const DRIVER_INFO_3A *>(a.data());
    EXPECT_STREQ(d->pName, "Test Driver");
    DWORD needW = 0, nW = 0;
    EnumPrinterDriversW(nullptr, nullptr, level, nullptr, 0, &needW, &nW);
    std::vector<BYTE> w(needW);
    ASSERT_TRUE(EnumPrinterDriversW(nullptr, nullptr, level, w.data(), needW, &needW, &nW));
    const auto *dw = reinterpret_cast<const DRIVER_INFO_3W *>(w.data());
    EXPECT_EQ(std::string(d->pDriverPath), pl::WideToAnsi(pl::U16View(dw->pDriverPath)));
    EXPECT_EQ(std::string(d->pConfigFile), pl::WideToAnsi(pl::U16View(dw->pConfigFile)));
    EXPECT_EQ(d->cVersion, dw->cVersion);
  }
  DWORD n = 0;
  EXPECT_FALSE(EnumPrinterDriversA(nullptr, const_cast<LPSTR>("Windows 3.1"), 2, nullptr, 0, &need, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ENVIRONMENT));
  ASSERT_TRUE(DeletePrinter(p));
  ClosePrinter(p);
  ASSERT_TRUE(DeletePrinterDriverExA(nullptr, nullptr, const_cast<LPSTR>("Test Driver"), DPD_DELETE_SPECIFIC_VERSION, 3));
  EXPECT_FALSE(DeletePrinterDriverA(nullptr, nullptr, const_cast<LPSTR>("Test Driver")));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
}

}  // namespace
