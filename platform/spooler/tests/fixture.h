/*
 * fixture.h - what the spooler tests share: a test driver whose files are
 * written into the driver folder, and a printer on it.
 */
#ifndef SPOOL_TESTS_FIXTURE_H
#define SPOOL_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/path.h"
#include "pl/spoolhook.h"
#include "windows.h"
#include "winspool.h"

namespace spooltest {

/* These tests run the spooler in their own process. */
inline const bool kInProcess = (pl::SpoolerUseInProcess(), true);

/* The host path of a Windows path of the machine root. */
inline std::string HostOf(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

/* The whole content of a file of the machine root ("" when missing). */
inline std::string ReadAll(const std::u16string &win) {
  std::ifstream in(HostOf(win), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* The driver folder of the native environment. */
inline std::u16string DriverDir() {
  BYTE buf[1024];
  DWORD need = 0;
  EXPECT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need));
  return std::u16string(reinterpret_cast<const WCHAR *>(buf));
}

/* Writes a small file into the driver folder. */
inline void PutDriverFile(const std::u16string &name) {
  std::u16string path = DriverDir() + u"\\" + name;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(f, "MZ", 2, &done, nullptr);
  CloseHandle(f);
}

/* Installs driver `name` (files TSTDRV.DLL, TSTDRV.DAT, TSTUI.DLL). */
inline void InstallDriver(const std::u16string &name, const WCHAR *monitor = nullptr) {
  for (const char16_t *f : {u"TSTDRV.DLL", u"TSTDRV.DAT", u"TSTUI.DLL"}) {
    PutDriverFile(f);
  }
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(name.c_str());
  d.pDriverPath = const_cast<LPWSTR>(u"TSTDRV.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  d.pMonitorName = const_cast<LPWSTR>(monitor);
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
}

/* Adds printer `name` on port with driver; answers its handle. */
inline HANDLE AddTestPrinter(const std::u16string &name, const std::u16string &driver = u"Test Driver",
                             const std::u16string &port = u"LPT1:", DWORD attributes = 0) {
  PRINTER_INFO_2W p{};
  p.Attributes = attributes;
  p.pPrinterName = const_cast<LPWSTR>(name.c_str());
  p.pPortName = const_cast<LPWSTR>(port.c_str());
  p.pDriverName = const_cast<LPWSTR>(driver.c_str());
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
}

/* A query's whole answer, asked with the size protocol. */
template <class Call>
std::vector<BYTE> Query(Call call) {
  DWORD need = 0;
  EXPECT_FALSE(call(nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(need);
  DWORD again = 0;
  EXPECT_TRUE(call(buf.data(), need, &again)) << GetLastError();
  EXPECT_EQ(again, need);
  return buf;
}

}  // namespace spooltest

#endif /* SPOOL_TESTS_FIXTURE_H */
