/*
 * fixture.h - what the spooler tests share: a test driver whose files are
 * written into the driver folder, and a printer on it.
 */
#ifndef SPOOL_TESTS_FIXTURE_H
#define SPOOL_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "module_stub.h"
#include "pl/path.h"
#include "pl/spoolhook.h"
#include "windows.h"
#include "winspool.h"
#include "winsplp.h"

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

/* Copies module `file` of the build's bin folder (or of its `sub` folder)
 * into the system folder, where the spooler loads monitors from. */
inline void InstallModule(const char *file, const char *sub = "") {
  WCHAR sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  std::filesystem::path dir = HostOf(std::u16string(sys, n));
  std::filesystem::create_directories(dir);
  std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path() / sub;
  std::filesystem::copy_file(bin / file, dir / file, std::filesystem::copy_options::overwrite_existing);
}

/* A port monitor's table, loaded straight from its module (the spooler
 * not involved). */
struct DirectMonitor {
  explicit DirectMonitor(const char16_t *dll) {
    mod = LoadLibraryW(dll);
    auto init = mod ? reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(mod, "InitializePrintMonitor2"))
                    : nullptr;
    MONITORINIT mi{sizeof mi, nullptr, nullptr, nullptr, TRUE, nullptr};
    m = init ? init(&mi, &inst) : nullptr;
  }
  ~DirectMonitor() {
    if (mod) FreeLibrary(mod);
  }
  /* One job (of `printer`, id `job`): open, start, writes of 64 KB, end;
   * false at the first call that fails, its error in *err. */
  bool Job(const char16_t *portName, const char16_t *doc, const std::string &data, DWORD *err,
           const char16_t *printer = u"P", DWORD job = 7) {
    HANDLE port = nullptr;
    DOC_INFO_1W di{const_cast<LPWSTR>(doc), nullptr, const_cast<LPWSTR>(u"RAW")};
    bool ok = m->pfnOpenPort(inst, const_cast<LPWSTR>(portName), &port) &&
              m->pfnStartDocPort(port, const_cast<LPWSTR>(printer), job, 1, reinterpret_cast<LPBYTE>(&di));
    for (size_t at = 0; ok && at < data.size(); at += 65536) {
      DWORD n = DWORD(std::min<size_t>(65536, data.size() - at)), w = 0;
      ok = m->pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char *>(data.data() + at)), n, &w) && w == n;
    }
    ok = ok && m->pfnEndDocPort(port);
    *err = ok ? 0 : GetLastError();
    if (port) m->pfnClosePort(port);
    return ok;
  }
  HMODULE mod = nullptr;  /* the module             */
  HANDLE inst = nullptr;  /* its instance handle    */
  MONITOR2 *m = nullptr;  /* its table, or null     */
};

/* The driver folder of the native environment. */
inline std::u16string DriverDir() {
  BYTE buf[1024];
  DWORD need = 0;
  EXPECT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf, sizeof buf, &need));
  return std::u16string(reinterpret_cast<const WCHAR *>(buf));
}

/* Writes a small file into the driver folder: a module's header
 * (module_stub.h), which AddPrinterDriver takes as a module of the native
 * environment. */
inline void PutDriverFile(const std::u16string &name) {
  std::u16string path = DriverDir() + u"\\" + name;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  const std::string stub = pl::test::ModuleStub();
  WriteFile(f, stub.data(), static_cast<DWORD>(stub.size()), &done, nullptr);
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
