// Driver packages: the sample driver's INF staged from a media folder and
// installed for the native decoration (files in their folders, the colour
// profile among the dependent files by full path, the language monitor
// added, the package kept while the driver uses it), uploaded and
// installed for the x86 environment with the A forms, and an INF whose
// names leave the mapped folders refused with nothing copied.  A 32-bit
// build runs them on a 32-bit system's profile (sample_media.h), where its
// in-process spooler is the native one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "module_stub.h"
#include "package_view.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "sample_media.h"
#include "setupapi.h"

namespace {

namespace fs = std::filesystem;
using spooltest::HostOf;

using packagetest::DriverInfo;
using packagetest::HasMonitor;
using packagetest::kModel;

std::u16string WriteMedia(const std::string &folder, unsigned bits) { return pl::test::WriteSampleMedia(folder, bits); }

bool Exists(const std::u16string &win) { return fs::exists(HostOf(win)); }

TEST(DriverPackages, SampleInfForTheNativeEnvironmentInstalledFromTheStoreAndKeptWhileUsed) {
  ASSERT_TRUE(pl::test::UseProfileOfThisWidth());
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  const std::u16string inf = WriteMedia("media", 8 * sizeof(void *)); // the native environment's width
  WCHAR oem[MAX_PATH];
  ASSERT_TRUE(SetupCopyOEMInfW(inf.c_str(), nullptr, SPOST_PATH, 0, oem, MAX_PATH, nullptr, nullptr))
      << std::hex << GetLastError();
  /* No INF path: the stored package whose models list the driver. */
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, nullptr, kModel, env, 0), S_OK);
  const std::u16string drivers =
      u"C:\\Windows\\System32\\spool\\drivers\\" + std::u16string(pl::test::DriverFolderOfThisWidth()) + u"\\3\\";
  EXPECT_EQ(DriverInfo(env), packagetest::SampleDriverInfo(pl::Utf16ToUtf8(drivers)));
  EXPECT_TRUE(HasMonitor(u"QV Language Monitor"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\color\\QV4200.icm"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\qvlm.dll"));
  EXPECT_TRUE(Exists(u"C:\\Windows\\System32\\pdrvcoin.dll")) << "the co-installer, in the system folder";
  /* The same again through the stored INF's path is a reinstall. */
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, oem, kModel, nullptr, 0), S_OK);

  /* The package stays while the driver uses it. */
  EXPECT_FALSE(SetupUninstallOEMInfW(u"oem0.inf", 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INF_IN_USE_BY_DEVICES));
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, oem, nullptr), HRESULT_FROM_WIN32(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE));
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, const_cast<LPWSTR>(env), const_cast<LPWSTR>(kModel)));
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, oem, nullptr), S_OK);
  EXPECT_FALSE(Exists(oem));
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, nullptr, kModel, env, 0),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(DriverPackages, UploadForTheX86EnvironmentThenInstallWithTheAForms) {
  ASSERT_TRUE(pl::test::UseProfileOfThisWidth());
  WriteMedia("media32", 32);
  char path[MAX_PATH];
  ULONG n = 4;
  EXPECT_EQ(UploadPrinterDriverPackageA(nullptr, "C:\\media32\\qv4200.inf", "Windows NT x86", 0, nullptr, path, &n),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  const ULONG needed = n;
  n = MAX_PATH;
  ASSERT_EQ(UploadPrinterDriverPackageA(nullptr, "C:\\media32\\qv4200.inf", "Windows NT x86", 0, nullptr, path, &n),
            S_OK);
  EXPECT_EQ(n, needed);
  EXPECT_EQ(n, strlen(path) + 1);
  EXPECT_EQ(std::string(path).rfind("C:\\Windows\\System32\\DriverStore\\FileRepository\\qv4200.inf_x86_", 0), 0u)
      << path;
  ASSERT_EQ(InstallPrinterDriverFromPackageA(nullptr, path, "QV-4200 Office/Duo", "Windows NT x86", 0), S_OK);
  const std::vector<std::string> info = DriverInfo(u"Windows NT x86");
  ASSERT_EQ(info.size(), 6u);
  EXPECT_EQ(info[0], "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3\\pdrvgr.dll");
  EXPECT_NE(info[3].find("C:\\Windows\\System32\\spool\\drivers\\color\\QV4200.icm"), std::string::npos);
  EXPECT_TRUE(DriverInfo(u"Windows x64").empty());
}

TEST(DriverPackages, AnInfWritingElsewhereIsRefusedAndCopiesNothing) {
  ASSERT_TRUE(pl::test::UseProfileOfThisWidth());
  WriteMedia("bad", 8 * sizeof(void *));
  std::ofstream(fs::path(pl::RootPath("drives/c")) / "bad/qv4200.inf", std::ios::app)
      << "[QV4200.Driver]\r\n..\\..\\..\\evil.dll\r\n";
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, u"C:\\bad\\qv4200.inf", kModel, env, 0),
            HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_FALSE(Exists(u"C:\\Windows\\System32\\spool\\drivers\\" + std::u16string(pl::test::DriverFolderOfThisWidth()) +
                      u"\\3\\pdrvgr.dll"));
  EXPECT_FALSE(Exists(u"C:\\Windows\\INF\\oem0.inf"));
  EXPECT_TRUE(DriverInfo(env).empty());
}

}  // namespace
