// Test fixture of the driver core: a stand-in driver library loaded from
// C:\Drivers of the test's machine root (so the driver directory, and
// pdrv.cfg in it, belong to this test alone), the lock slots created, and
// helpers to write files there and read what the trace wrote.
#ifndef DRVCORE_TEST_FIXTURE_H
#define DRVCORE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel32.h"
#include "log.h"
#include "pl/root.h"
#include "util.h"

class DriverDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path dir = pl::RootPath("drives/c/Drivers");
    fs::create_directories(dir);
    fs::copy_file(DRVCORE_TESTMOD_BUILT, dir / "drvcore_testmod.so", fs::copy_options::overwrite_existing);
    fs::copy_file(DRVCORE_PDRVRES_BUILT, dir / "pdrvres.so", fs::copy_options::overwrite_existing);
    module_ = LoadLibraryW(u"C:\\Drivers\\drvcore_testmod.dll");
    ASSERT_NE(module_, nullptr);
    pdrv::util_InitAllLocks();
    pdrv::util_SetModuleHandle(module_);
    pdrv::log_Reset();
  }
  void TearDown() override {
    pdrv::log_Reset();
    pdrv::util_DeleteAllLocks();
    if (module_) FreeLibrary(module_);
  }
  // Writes `text` to a file of the machine root (relative host path).
  static void WriteRootFile(const std::string &rel, const std::string &text) {
    const std::filesystem::path p = pl::RootPath(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string ReadRootFile(const std::string &rel) {
    std::ifstream in(pl::RootPath(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool RootExists(const std::string &rel) { return std::filesystem::exists(pl::RootPath(rel)); }
  static void WriteConfig(const std::string &text) { WriteRootFile("drives/c/Drivers/pdrv.cfg", text); }

  HMODULE module_ = nullptr; /* the stand-in driver library */
};

#endif /* DRVCORE_TEST_FIXTURE_H */
