// Small shared services: the administrator test against the process
// token, the tray table, gray values, the HTML Help loader (registered
// module, ordinal 15, once) and the protected-mode test loading only the
// system folder's ieframe.dll.
#include <filesystem>
#include <vector>

#include "fixture.h"
#include "advapi32.h"
#include "companion_ids.h"
#include "helpers.h"
#include "ole/com.h"
#include "pl/identity.h"

using namespace pdrv;

// The comparison comes before the limit because nothing in the body gives the process its rights
// back afterwards.
TEST(Helpers, AdministratorTestFollowsTheToken) {
  EXPECT_EQ(util_IsUserAdministrator() != FALSE, pl::ProcessIsAdministrator());
  pl::LimitProcessToken();
  EXPECT_FALSE(util_IsUserAdministrator());
}

// The five columns start 15 ids apart, and a bin's place in a column is its distance from bin 262.
// Item 6159 is 9 into the first column, so it means bin 271, and its partners are 6195 + 9 = 6204
// and 6210 + 9 = 6219. Bin 273 does not follow this step: the same sum would give 6210 + 11 =
// 6221, but its last id is 6280.
TEST(Helpers, TrayTable) {
  WORD items[5];
  ASSERT_TRUE(util_GetTrayItemIds(262, items));
  const WORD want[5] = {6150, 6165, 6180, 6195, 6210};
  EXPECT_EQ(0, memcmp(items, want, sizeof want));
  // Bin 4 has no row, so the lookup itself must report failure.
  EXPECT_FALSE(util_GetTrayItemIds(4, items));
  ASSERT_TRUE(util_GetTrayItemIds(273, items));
  EXPECT_EQ(items[4], 6280);
  WORD w = 0, l = 0;
  ASSERT_TRUE(util_FindTrayByItem(6159, &w, &l));  // bin 271, the 15th row
  EXPECT_EQ(w, 6204);
  EXPECT_EQ(l, 6219);
  EXPECT_EQ(util_GetSettingsBlockSize(1), 1576u);
  EXPECT_EQ(util_GetSettingsBlockSize(0), 5552u);
}

// The weights 85, 86 and 85 add up to 256, so shifting right by 8 keeps white at 255. Pure green
// gives 255 * 86 >> 8 = 85, while the other two pure colours give 84. The second row starts at
// byte 9, so rows are packed without padding to four bytes.
TEST(Helpers, GrayValues) {
  const BYTE px[] = {255, 0, 0, 10, 10, 10, 0, 255, 0, 0, 0, 255, 255, 255, 255, 1, 2, 3};
  BYTE g[6] = {};
  util_ConvertBgrRowsToGray(px, g, 3, 2);
  const BYTE want[6] = {84, 10, 85, 84, 255, BYTE(((1 + 3) * 85 + 2 * 86) >> 8)};
  EXPECT_EQ(0, memcmp(g, want, 6));
}

namespace {

// Overwrites an earlier copy, unlike the plain copy_file calls in the tests below, which throw if
// the target already exists.
void InstallSystemModule(const char *built, const char *name) {
  namespace fs = std::filesystem;
  // A 32-bit process on a 64-bit system finds the system folder's modules
  // in SysWOW64, as on Windows.
  const bool wow = sizeof(void *) == 4 && pl::Profile().system64;
  const fs::path dir = pl::RootPath(wow ? "drives/c/Windows/SysWOW64" : "drives/c/Windows/System32");
  fs::create_directories(dir);
  fs::copy_file(built, dir / name, fs::copy_options::overwrite_existing);
}

}  // namespace

// The first probe must fail although the module lies beside the driver, and the second must
// succeed, so a failed probe may not be remembered.
TEST_F(DriverDirTest, ProtectedModeOnlyFromTheSystemFolder) {
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "10"));
  // A copy next to the driver is never taken.
  std::filesystem::copy_file(DRVCORE_IEFRAME_BUILT, pl::RootPath("drives/c/Drivers/ieframe.so"));
  EXPECT_FALSE(util_IsProtectedModeProcess());
  InstallSystemModule(DRVCORE_IEFRAME_BUILT, "ieframe.so");
  EXPECT_TRUE(util_IsProtectedModeProcess());
}

// The module is installed where the previous test finds it, which leaves the major version, 5
// where Vista has 6, as the reason for the refusal.
TEST_F(DriverDirTest, ProtectedModeNeedsVista) {
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "5"));
  InstallSystemModule(DRVCORE_IEFRAME_BUILT, "ieframe.so");
  EXPECT_FALSE(util_IsProtectedModeProcess());
}

TEST_F(DriverDirTest, HtmlHelpFromTheRegisteredModule) {
  // The copy gets a name of its own, so it can be reached through the registered path but not by a
  // well-known module name.
  std::filesystem::copy_file(DRVCORE_HHCTRL_BUILT, pl::RootPath("drives/c/Drivers/helpctl.so"));
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char path[] = "C:\\Drivers\\helpctl.dll";
  // A null value name writes the key's default value, where COM keeps the server path. sizeof
  // counts the terminating null, which REG_SZ data must include.
  ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path), sizeof path), ERROR_SUCCESS);
  RegCloseKey(k);
  util_CallHtmlHelp(nullptr, u"help.chm", 0, 0);
  util_CallHtmlHelp(nullptr, u"help.chm", 0, 0);
  // GetModuleHandleW loads nothing, so a handle here proves that the calls above loaded the module
  // and left it loaded. The count of 2 shows that both calls reached the same instance.
  HMODULE m = GetModuleHandleW(u"helpctl.dll");
  ASSERT_NE(m, nullptr);
  auto count = reinterpret_cast<int(WINAPI *)()>(GetProcAddress(m, "HtmlHelpCallCount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 2);
}

// The second call covers the path after a lookup has already failed.
TEST(Helpers, HtmlHelpMissingDoesNothing) {
  util_CallHtmlHelp(nullptr, u"help.chm", 0, 0);  // no module anywhere: no crash, no effect
  util_CallHtmlHelp(nullptr, u"help.chm", 0, 0);
  SUCCEED();
}

namespace {

// A failed ASSERT leaves just this helper, not the test that called it. StringFromGUID2 counts the
// terminating null: 38 characters and the null make 39.
void RegisterCompanion(const char16_t *path) {
  WCHAR guid[39];
  ASSERT_EQ(StringFromGUID2(CompanionClassId, guid, 39), 39);
  EXPECT_EQ(std::u16string(guid), u"{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}");
  const std::u16string key = u"CLSID\\" + std::u16string(guid) + u"\\InprocServer32";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const std::u16string p(path);
  ASSERT_EQ(RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(p.c_str()),
                           DWORD((p.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace

// The return value tells whether the question could be answered, and the answer itself goes to
// `available`. That starts as TRUE, so the first FALSE must have been written by the probe. The
// feature is bit 11 of the second DWORD.
TEST_F(DriverDirTest, CompanionComponentProbe) {
  const DWORD on[3] = {0, 1u << 11, 0}, off[3] = {0, 0, 0};
  BOOL available = TRUE;
  EXPECT_FALSE(util_IsComServerAvailable(nullptr, &available));
  ASSERT_TRUE(util_IsComServerAvailable(on, &available));
  EXPECT_FALSE(available);  // not registered
  std::filesystem::copy_file(DRVCORE_COMPANION_BUILT, pl::RootPath("drives/c/Drivers/qvcompanion.so"));
  RegisterCompanion(u"C:\\Drivers\\qvcompanion.dll");
  ASSERT_TRUE(util_IsComServerAvailable(on, &available));
  EXPECT_TRUE(available);
  ASSERT_TRUE(util_IsComServerAvailable(off, &available));
  EXPECT_FALSE(available);  // the feature is off: no probe
  HMODULE m = GetModuleHandleW(u"qvcompanion.dll");
  ASSERT_NE(m, nullptr);
  auto live = reinterpret_cast<long(WINAPI *)()>(GetProcAddress(m, "CompanionLiveObjects"));
  EXPECT_EQ(live(), 0);  // the probe released its object
  // COM itself: a thread outside COM creates nothing; a wrong interface fails.
  void *p = reinterpret_cast<void *>(1);
  // This also shows that the probes above left the thread outside COM. The pointer starts as 1 so
  // that the null check proves it was cleared.
  EXPECT_EQ(CoCreateInstance(CompanionClassId, nullptr, CLSCTX_INPROC_SERVER, CompanionInterfaceId, &p),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CoInitializeEx(nullptr, 0), S_OK);
  // S_FALSE means the thread was already initialized, yet it still counts as a success, so two
  // CoUninitialize calls are needed at the end.
  EXPECT_EQ(CoInitializeEx(nullptr, 0), S_FALSE);
  EXPECT_EQ(CoCreateInstance(CompanionClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &p), E_NOINTERFACE);
  // An interface id stands in the class id's place here, and no class is registered under it.
  EXPECT_EQ(CoCreateInstance(CompanionInterfaceId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
  CoUninitialize();
}
