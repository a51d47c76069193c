// Driver packages done by the spooler service: the sample driver's
// package staged and installed by the service for its callers (files in
// their folders, the language monitor started there), nothing served while
// the service is stopped, INFs that would write elsewhere refused whole
// with nothing copied, no copy following a link, a plain user refused
// before anything is read, the package's hardware id kept in its
// driver's key, and a 32-bit installer's A forms served by the
// 64-bit service.  A 32-bit build runs its own service on a 32-bit
// system's profile (sample_media.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.h"
#include "package_view.h"
#include "sample_media.h"
#include "service_fixture.h"

using namespace svctest;

namespace {

using packagetest::DriverInfo;
using packagetest::HasMonitor;
using packagetest::kModel;

fs::path Host(const std::string &rel) { return fs::path(pl::RootPath("drives/c")) / rel; }

/* The service with setupapi beside it, on a profile of this build's width. */
class PackageService : public SpoolerService {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pl::test::UseProfileOfThisWidth());
    SpoolerService::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    fs::copy_file(roadtest::BinDir() / "setupapi.so", roadtest::SystemDir() / "setupapi.so",
                  fs::copy_options::overwrite_existing);
  }
};

/* The driver folder of environment `folder` ("x64", "W32X86"), version 3. */
std::string DriverFolder(const char16_t *folder) {
  return "C:\\Windows\\System32\\spool\\drivers\\" + pl::Utf16ToUtf8(folder) + "\\3\\";
}

/* The sample INF on C:\bad with `from` replaced by `to`. */
void WriteBadMedia(const std::string &from, const std::string &to) {
  pl::test::WriteSampleMedia("bad", 8 * sizeof(void *));
  std::ifstream in(Host("bad/qv4200.inf"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(Host("bad/qv4200.inf"), std::ios::binary | std::ios::trunc) << text;
}

/* The sample package on C:\media staged for `env`; its store path. */
std::u16string Stage(const char16_t *env) {
  pl::test::WriteSampleMedia("media", 8 * sizeof(void *));
  WCHAR stored[MAX_PATH] = {};
  ULONG n = MAX_PATH;
  EXPECT_EQ(UploadPrinterDriverPackageW(nullptr, u"C:\\media\\qv4200.inf", env, 0, nullptr, stored, &n), S_OK);
  EXPECT_EQ(n, pl::U16Len(stored) + 1);
  return stored;
}

/* Nothing of the package was stored or copied. */
void ExpectNothingInstalled(const char16_t *env, const char16_t *folder) {
  EXPECT_FALSE(fs::exists(Host("Windows/INF/oem0.inf")));
  EXPECT_FALSE(fs::exists(roadtest::HostPath(pl::Utf8ToUtf16(DriverFolder(folder)) + u"pdrvgr.dll")));
  EXPECT_FALSE(fs::exists(Host("Windows/System32/spool/drivers/color/QV4200.icm")));
  EXPECT_FALSE(fs::exists(Host("evil.dll")));
  EXPECT_TRUE(DriverInfo(env).empty());
}

}  // namespace

TEST_F(PackageService, TheServiceStagesAndInstallsThePackage) {
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  const std::u16string stored = Stage(env);
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, stored.c_str(), kModel, env, 0), S_OK);
  const std::string dir = DriverFolder(pl::test::DriverFolderOfThisWidth());
  EXPECT_EQ(DriverInfo(env), packagetest::SampleDriverInfo(dir));
  EXPECT_TRUE(HasMonitor(u"QV Language Monitor")) << "started by the service from its system folder";
  EXPECT_TRUE(fs::exists(roadtest::SystemDir() / "qvlm.dll"));
  /* The package stays while its driver is there. */
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, stored.c_str(), nullptr),
            HRESULT_FROM_WIN32(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE));
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, const_cast<LPWSTR>(env), const_cast<LPWSTR>(kModel)));
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, stored.c_str(), nullptr), S_OK);
  EXPECT_FALSE(fs::exists(roadtest::HostPath(stored)));

  /* While the service is stopped nothing is done here in its place. */
  fs::remove(roadtest::HostPath(pl::Utf8ToUtf16(dir) + u"pdrvgr.dll")); /* the driver's deletion kept its files */
  SERVICE_STATUS st{};
  ASSERT_TRUE(Control(SERVICE_CONTROL_STOP, &st));
  ASSERT_EQ(Settled(SERVICE_STOPPED).dwCurrentState, DWORD(SERVICE_STOPPED));
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, u"C:\\media\\qv4200.inf", kModel, env, 0),
            HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_FALSE(fs::exists(Host("Windows/INF/oem0.inf")));
  EXPECT_FALSE(fs::exists(roadtest::HostPath(pl::Utf8ToUtf16(dir) + u"pdrvgr.dll")));
}

TEST_F(PackageService, InfsThatWouldWriteElsewhereAreRefusedWholeByTheService) {
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  const struct {
    const char *what;         /* the fault                        */
    std::string from, to;     /* the change to the sample INF     */
    DWORD err;                /* the refusal                      */
  } cases[] = {
      {"a backslash", "[QV4200.Color]\nQV4200.icm", "[QV4200.Color]\n..\\..\\..\\..\\..\\evil.dll", ERROR_INVALID_NAME},
      {"a slash", "[QV4200.Color]\nQV4200.icm", "[QV4200.Color]\nsub/QV4200.icm", ERROR_INVALID_NAME},
      {"a drive", "[QV4200.Color]\nQV4200.icm", "[QV4200.Color]\nC:evil.dll", ERROR_INVALID_NAME},
      {"dot-dot", "[QV4200.Color]\nQV4200.icm", "[QV4200.Color]\n..", ERROR_INVALID_NAME},
      {"an unmapped destination id", "QV4200.Color=66003", "QV4200.Color=10", ERROR_INVALID_DATA},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteBadMedia(c.from, c.to);
    EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, u"C:\\bad\\qv4200.inf", kModel, env, 0),
              HRESULT_FROM_WIN32(c.err));
    ExpectNothingInstalled(env, pl::test::DriverFolderOfThisWidth());
  }
}

TEST_F(PackageService, NoCopyFollowsALink) {
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  const std::u16string stored = Stage(env);
  const fs::path folder = fs::path(roadtest::HostPath(stored)).parent_path();
  std::ofstream(Host("secret.txt")) << "secret";
  /* A stored file that became a link is not read through it. */
  fs::remove(folder / "pdrvres.vrs");
  fs::create_symlink(Host("secret.txt"), folder / "pdrvres.vrs");
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, stored.c_str(), kModel, env, 0),
            HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  const std::string dir = DriverFolder(pl::test::DriverFolderOfThisWidth());
  EXPECT_FALSE(fs::exists(roadtest::HostPath(pl::Utf8ToUtf16(dir) + u"pdrvres.vrs")));
  EXPECT_TRUE(DriverInfo(env).empty());
  /* A destination that is a link is replaced, never written through. */
  fs::remove(folder / "pdrvres.vrs");
  std::ofstream(folder / "pdrvres.vrs") << "pdrvres.vrs";
  const fs::path dest = roadtest::HostPath(pl::Utf8ToUtf16(dir) + u"QV4200X.DDD");
  fs::create_directories(dest.parent_path());
  fs::create_symlink(Host("secret.txt"), dest);
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, stored.c_str(), kModel, env, 0), S_OK);
  EXPECT_FALSE(fs::is_symlink(dest));
  std::ifstream secret(Host("secret.txt"));
  std::string kept;
  std::getline(secret, kept);
  EXPECT_EQ(kept, "secret");
}

/* A plain user: every package call refused (args: the media INF). */
PL_CHILD_MAIN(package_user) {
  const std::u16string inf = pl::Utf8ToUtf16(args.at(0));
  const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  WCHAR stored[MAX_PATH];
  ULONG n = MAX_PATH;
  const HRESULT install = InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), kModel, nullptr, 0);
  const HRESULT upload = UploadPrinterDriverPackageW(nullptr, inf.c_str(), nullptr, 0, nullptr, stored, &n);
  const HRESULT remove = DeletePrinterDriverPackageW(nullptr, u"oem0.inf", nullptr);
  std::printf("install=%08x upload=%08x delete=%08x\n", unsigned(install), unsigned(upload), unsigned(remove));
  return install == denied && upload == denied && remove == denied ? 0 : 1;
}

TEST_F(PackageService, APlainUserIsRefusedBeforeAnythingIsRead) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  pl::test::WriteSampleMedia("media", 8 * sizeof(void *));
  pl::test::ChildResult r = pl::test::RunChild("package_user", {"C:\\media\\qv4200.inf"}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectNothingInstalled(pl::test::EnvironmentOfThisWidth(), pl::test::DriverFolderOfThisWidth());
}

/* The installer set's calls from this build's width (a 32-bit process
 * under WOW64 when run from the 64-bit tree): the package uploaded and the
 * driver installed for the 64-bit environment with the A forms, then the
 * package removed again. */
PL_CHILD_MAIN(package_installer) {
  char stored[MAX_PATH];
  ULONG n = MAX_PATH;
  const HRESULT upload =
      UploadPrinterDriverPackageA(nullptr, "C:\\media\\qv4200.inf", "Windows x64", 0, nullptr, stored, &n);
  const HRESULT install =
      upload == S_OK ? InstallPrinterDriverFromPackageA(nullptr, stored, "QV-4200 Office/Duo", "Windows x64", 0) : upload;
  std::printf("upload=%08x install=%08x stored=%s\n", unsigned(upload), unsigned(install), upload == S_OK ? stored : "");
  return install == S_OK ? 0 : 1;
}

TEST_F(PackageService, ThirtyTwoBitInstallerIsServedByTheSixtyFourBitService) {
  if (sizeof(void *) != 8) {
    GTEST_SKIP() << "run from the 64-bit tree";
  }
  /* This binary is build/native/bin/spoolsv_tests; the other tree's beside it. */
  const fs::path other = roadtest::BinDir() / "../../m32/bin/spoolsv_tests";
  if (!fs::exists(other)) {
    GTEST_SKIP() << "the 32-bit tree is not built";
  }
  pl::test::WriteSampleMedia("media", 64);
  pl::test::ChildResult r = pl::test::RunProgram(fs::canonical(other).string(), {"--pl-child=package_installer"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string dir = DriverFolder(u"x64");
  EXPECT_EQ(DriverInfo(u"Windows x64"), packagetest::SampleDriverInfo(dir));
  /* The system-folder files went to the native folder, where this service
   * loaded the monitor from, not to the caller's SysWOW64. */
  EXPECT_TRUE(HasMonitor(u"QV Language Monitor"));
  EXPECT_TRUE(fs::exists(Host("Windows/System32/qvlm.dll")));
  EXPECT_TRUE(fs::exists(Host("Windows/System32/pdrvcoin.dll")));
  EXPECT_FALSE(fs::exists(Host("Windows/SysWOW64/qvlm.dll")));
}

/* The driver the service installs from its package keeps the INF's first
 * hardware id of the model's line in its key, and loses it with the key. */
TEST_F(PackageService, TheServiceKeepsThePackagesHardwareIdWithItsDriver) {
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  const std::string envA = pl::Utf16ToUtf8(env), model = pl::Utf16ToUtf8(kModel);
  const std::u16string stored = Stage(env);
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, stored.c_str(), kModel, env, 0), S_OK);
  EXPECT_EQ(packagetest::StoredHardwareId(envA, model), packagetest::kSampleHardwareId);
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, const_cast<LPWSTR>(env), const_cast<LPWSTR>(kModel)));
  EXPECT_EQ(packagetest::StoredHardwareId(envA, model), "");
}
