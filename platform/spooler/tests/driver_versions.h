/*
 * driver_versions.h - what the tests of drivers per environment and
 * version share, in process and through spoolsv: a driver of three files
 * (and dependent files) added to an environment at a version, its files
 * written as modules of the environment's width into the environment's
 * folder first, and the (name, version, driver path) rows EnumPrinterDriversA
 * answers.
 */
#ifndef SPOOL_TESTS_DRIVER_VERSIONS_H
#define SPOOL_TESTS_DRIVER_VERSIONS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module_stub.h"
#include "windows.h"
#include "winspool.h"

namespace drvtest {

inline constexpr const char *kX86 = "Windows NT x86";

/* A driver to add: its files are `stem` + "DRV.DLL", ".DAT", "UI.DLL". */
struct Driver {
  const char *env;     /* environment                        */
  DWORD version;       /* cVersion                           */
  const char *name;    /* driver name                        */
  const char *stem;    /* file name stem                     */
  const char *depends; /* one dependent file, or nullptr     */
};

/* The environment's driver folder (GetPrinterDriverDirectoryA). */
inline std::string DriverFolder(const char *env) {
  char buf[MAX_PATH] = {};
  DWORD need = 0;
  EXPECT_TRUE(GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>(env), 1, reinterpret_cast<LPBYTE>(buf),
                                         sizeof buf, &need))
      << GetLastError();
  return buf;
}

/* The width of the modules of an environment. */
inline unsigned BitsOf(const char *env) {
  return std::string(env) == kX86 ? 32u : std::string(env) == "Windows x64" ? 64u : 8u * sizeof(void *);
}

/* Writes file `name` into `folder` (a Windows path): a module's header. */
inline void PutFile(const std::string &folder, const std::string &name, unsigned bits) {
  const std::string path = folder + "\\" + name;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
  const std::string stub = pl::test::ModuleStub(bits);
  DWORD done = 0;
  WriteFile(f, stub.data(), static_cast<DWORD>(stub.size()), &done, nullptr);
  CloseHandle(f);
}

/* Adds driver d with AddPrinterDriverA level 3; its error (0 on success). */
inline DWORD Add(const Driver &d) {
  const std::string folder = DriverFolder(d.env);
  const std::string stem = d.stem;
  std::string drv = stem + "DRV.DLL", dat = stem + ".DAT", ui = stem + "UI.DLL";
  for (const std::string &f : {drv, dat, ui}) PutFile(folder, f, BitsOf(d.env));
  std::string deps;
  if (d.depends) {
    PutFile(folder, d.depends, BitsOf(d.env));
    deps = std::string(d.depends) + '\0';
  }
  deps += '\0';
  DRIVER_INFO_3A info{};
  info.cVersion = d.version;
  info.pName = const_cast<LPSTR>(d.name);
  info.pEnvironment = const_cast<LPSTR>(d.env);
  info.pDriverPath = drv.data();
  info.pDataFile = dat.data();
  info.pConfigFile = ui.data();
  info.pDependentFiles = deps.data();
  return AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info)) ? 0 : GetLastError();
}

/* One driver as a listing shows it. */
struct Row {
  std::string name;       /* pName                                */
  DWORD version;          /* cVersion (level 2 and 3)             */
  std::string driverPath; /* pDriverPath (level 2 and 3)          */
  bool operator==(const Row &o) const {
    return name == o.name && version == o.version && driverPath == o.driverPath;
  }
};

/* EnumPrinterDriversA of env at level (1 to 3), asked with the size
 * protocol; *err the failure's error (0 when it answered). */
inline std::vector<Row> ListA(const char *env, DWORD level, DWORD *err = nullptr) {
  DWORD need = 0, n = 0;
  std::vector<Row> out;
  if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(env), level, nullptr, 0, &need, &n) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    if (err) *err = GetLastError();
    return out;
  }
  std::vector<BYTE> buf(need ? need : 1);
  if (!EnumPrinterDriversA(nullptr, const_cast<LPSTR>(env), level, buf.data(), need, &need, &n)) {
    if (err) *err = GetLastError();
    return out;
  }
  if (err) *err = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (level == 1) {
      out.push_back({reinterpret_cast<DRIVER_INFO_1A *>(buf.data())[i].pName, 0, ""});
    } else if (level == 2) {
      const DRIVER_INFO_2A &d = reinterpret_cast<DRIVER_INFO_2A *>(buf.data())[i];
      out.push_back({d.pName, d.cVersion, d.pDriverPath});
    } else {
      const DRIVER_INFO_3A &d = reinterpret_cast<DRIVER_INFO_3A *>(buf.data())[i];
      out.push_back({d.pName, d.cVersion, d.pDriverPath});
    }
  }
  return out;
}

/* The versions of driver `name` that ListA(env, 3) answers, in its order. */
inline std::vector<DWORD> VersionsOf(const char *env, const char *name) {
  std::vector<DWORD> out;
  for (const Row &r : ListA(env, 3)) {
    if (r.name == name) out.push_back(r.version);
  }
  return out;
}

/* True when a file of the machine's Windows paths exists. */
inline bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace drvtest

#endif /* SPOOL_TESTS_DRIVER_VERSIONS_H */
