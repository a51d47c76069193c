// The hardware id a package's driver keeps in its registry key: the first
// id of the INF's model line after InstallPrinterDriverFromPackage, none
// for a driver added plainly (nor left over when a plain add replaces a
// package's driver), and gone with the driver's deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "package_view.h"
#include "pl/utf.h"
#include "sample_media.h"
#include "setupapi.h"

namespace {

using packagetest::DriverInfo;
using packagetest::kModel;
using packagetest::kSampleHardwareId;
using packagetest::StoredHardwareId;

/* Adds `name` plainly at level 3 with the files `info` (DriverInfo's form). */
bool AddPlain(const char16_t *env, const std::u16string &name, const std::vector<std::string> &info) {
  std::vector<std::u16string> f;
  for (const std::string &s : info) f.push_back(pl::Utf8ToUtf16(s));
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(name.c_str());
  di.pEnvironment = const_cast<LPWSTR>(env);
  di.pDriverPath = f[0].data();
  di.pDataFile = f[1].data();
  di.pConfigFile = f[2].data();
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di));
}

TEST(DriverHardwareId, KeptForAPackagesDriverOnlyAndGoneWithIt) {
  ASSERT_TRUE(pl::test::UseProfileOfThisWidth());
  const char16_t *env = pl::test::EnvironmentOfThisWidth();
  const std::string envA = pl::Utf16ToUtf8(env), model = pl::Utf16ToUtf8(kModel);
  const std::u16string inf = pl::test::WriteSampleMedia("media", 8 * sizeof(void *));
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), kModel, env, 0), S_OK);
  EXPECT_EQ(StoredHardwareId(envA, model), kSampleHardwareId);
  const std::vector<std::string> info = DriverInfo(env);
  ASSERT_EQ(info.size(), 6u);

  /* A driver added without a package has none. */
  ASSERT_TRUE(AddPlain(env, u"QV Plain", info)) << GetLastError();
  EXPECT_EQ(StoredHardwareId(envA, "QV Plain"), "");
  /* A plain add over the package's driver leaves none behind... */
  ASSERT_TRUE(AddPlain(env, kModel, info)) << GetLastError();
  EXPECT_EQ(StoredHardwareId(envA, model), "");
  /* ...and the package's install gives it back. */
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), kModel, env, 0), S_OK);
  EXPECT_EQ(StoredHardwareId(envA, model), kSampleHardwareId);

  /* The value goes with the driver; the other driver is untouched. */
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, const_cast<LPWSTR>(env), const_cast<LPWSTR>(kModel)));
  EXPECT_EQ(StoredHardwareId(envA, model), "");
  EXPECT_TRUE(DriverInfo(env).empty());
  HKEY k = nullptr;
  const std::string key = "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\" + envA +
                          "\\Drivers\\Version-3\\" + model;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
}

TEST(DriverHardwareId, KeptForTheX86EnvironmentsDriverToo) {
  ASSERT_TRUE(pl::test::UseProfileOfThisWidth());
  const std::u16string inf = pl::test::WriteSampleMedia("media32", 32);
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), kModel, u"Windows NT x86", 0), S_OK);
  EXPECT_EQ(StoredHardwareId("Windows NT x86", pl::Utf16ToUtf8(kModel)), kSampleHardwareId);
}

}  // namespace
