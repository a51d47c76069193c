/*
 * recdriver.h - the recording test driver in a test's machine root: its
 * two modules (tstui, tstgr) installed as a printer driver, a printer of
 * it, the script of the configuration module, and its record read back.
 */
#ifndef DDI_TESTS_RECDRIVER_H
#define DDI_TESTS_RECDRIVER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pl/path.h"
#include "pl/spoolhook.h"
#include "windows.h"
#include "winspool.h"

namespace recdrv {

namespace fs = std::filesystem;

/* The driver's name, its printer's name, the echo escape of tstgr. */
inline constexpr const char16_t *kDriver = u"Recording Driver";
inline constexpr const char16_t *kPrinter = u"Recorder";
inline constexpr int kEcho = 0x7001;

inline std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err)) << err;
  return h;
}

inline fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

/* Copies the two modules into the driver folder and adds the driver. */
inline void InstallDriver() {
  BYTE buf[1024];
  DWORD need = 0;
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need)) << GetLastError();
  const std::u16string dir(reinterpret_cast<const WCHAR *>(buf));
  fs::create_directories(Host(dir));
  fs::copy_file(BinDir() / "testmods" / "tstui.so", Host(dir + u"\\TSTUI.DLL"), fs::copy_options::overwrite_existing);
  fs::copy_file(BinDir() / "testmods" / "tstgr.so", Host(dir + u"\\TSTGR.DLL"), fs::copy_options::overwrite_existing);
  std::ofstream(Host(dir + u"\\TSTDRV.DAT")) << "data";
  DRIVER_INFO_3W d{};
  d.cVersion = 3;
  d.pName = const_cast<LPWSTR>(kDriver);
  d.pDriverPath = const_cast<LPWSTR>(u"TSTGR.DLL");
  d.pDataFile = const_cast<LPWSTR>(u"TSTDRV.DAT");
  d.pConfigFile = const_cast<LPWSTR>(u"TSTUI.DLL");
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&d))) << GetLastError();
}

/* A printer of the driver on a port. */
inline void AddPrinter(const std::u16string &name = kPrinter, const std::u16string &port = u"LPT1:") {
  PRINTER_INFO_2W p{};
  p.pPrinterName = const_cast<LPWSTR>(name.c_str());
  p.pPortName = const_cast<LPWSTR>(port.c_str());
  p.pDriverName = const_cast<LPWSTR>(kDriver);
  p.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
  HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&p));
  ASSERT_NE(h, nullptr) << GetLastError();
  ClosePrinter(h);
}

/* Sets a number of the configuration module's script. */
inline void Script(const std::u16string &name, DWORD value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\TestDriver", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
  RegCloseKey(k);
}

/* The record's lines. */
inline std::vector<std::string> Record() {
  std::ifstream in(Host(u"C:\\tstdrv.log"));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

/* The record's lines as their first two words ("ui STARTDOC", "gr DrvBitBlt"). */
inline std::vector<std::string> Calls(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines) {
    const size_t a = l.find(' '), b = a == std::string::npos ? a : l.find(' ', a + 1);
    out.push_back(l.substr(0, b));
  }
  return out;
}

/* Removes the record. */
inline void ClearRecord() {
  std::error_code ec;
  fs::remove(Host(u"C:\\tstdrv.log"), ec);
}

/* The last record line that starts with `prefix`. */
inline std::string Last(const std::string &prefix) {
  std::string found;
  for (const std::string &l : Record())
    if (l.rfind(prefix, 0) == 0) found = l;
  return found;
}

inline size_t Count(const std::string &prefix) {
  size_t n = 0;
  for (const std::string &l : Record())
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

inline HDC Open(const DEVMODEW *dm = nullptr) { return CreateDCW(u"WINSPOOL", kPrinter, nullptr, dm); }

}  // namespace recdrv

#endif /* DDI_TESTS_RECDRIVER_H */
