// The resource file: loaded from the driver directory by the name the
// library's own string gives, counted references, texts, the interface
// language of each host, and message boxes through the box's hook.
#include "datahelp.h"
#include "fixture.h"
#include "pl/msgbox.h"
#include "resfile.h"
#include "user32.h"

using namespace pdrv;

using ResFileTest = DriverDirTest;

TEST_F(ResFileTest, ReferenceCount) {
  EXPECT_EQ(util_ResourceModuleRefs(), 0);
  util_AcquireResourceModule();
  util_AcquireResourceModule();
  EXPECT_EQ(util_ResourceModuleRefs(), 2);
  HMODULE h = util_GetResourceModule();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(util_ResourceModuleRefs(), 2);  // a handle held: no new reference
  util_ReleaseResourceModule();
  util_ReleaseResourceModule();
  EXPECT_EQ(util_ResourceModuleRefs(), 0);
  util_ReleaseResourceModule();  // below zero is not counted
  EXPECT_EQ(util_ResourceModuleRefs(), 0);
  EXPECT_NE(util_GetResourceModule(), nullptr);  // acquires one
  EXPECT_EQ(util_ResourceModuleRefs(), 1);
  util_ReleaseResourceModule();
}

TEST_F(ResFileTest, TextsAndLanguage) {
  WCHAR text[64];
  EXPECT_GT(util_LoadResString(5052, text, 64), 0);
  EXPECT_EQ(std::u16string(text), u"User");
  EXPECT_EQ(util_LoadResString(4, text, 64), 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(util_GetUiLanguageId(), 1033);
  EXPECT_FALSE(util_IsRightToLeftUi());
  UINT seen = 0;
  pl::SetMessageBoxHook([&](HWND, const WCHAR *, const WCHAR *, UINT s) {
    seen = s;
    return IDOK;
  });
  EXPECT_EQ(util_MessageBox(nullptr, u"t", u"c", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(seen, UINT(MB_OK | MB_ICONERROR));
  pl::SetMessageBoxHook(nullptr);
}

TEST_F(ResFileTest, MissingFileLeavesTextsEmpty) {
  std::filesystem::remove(pl::RootPath("drives/c/Drivers/pdrvres.so"));
  EXPECT_EQ(util_GetResourceModule(), nullptr);
  EXPECT_EQ(util_ResourceModuleRefs(), 0);
  EXPECT_EQ(util_GetUiLanguageId(), 0);
  WCHAR name[40];
  EXPECT_EQ(util_GetCustomPaperName(0, name, 40), 7);
  EXPECT_EQ(std::u16string(name), u"ユーザー定義1");
}

TEST_F(ResFileTest, CustomPaperNameFromTheResourceText) {
  WCHAR name[40];
  EXPECT_EQ(util_GetCustomPaperName(4, name, 40), 13);
  EXPECT_EQ(std::u16string(name), u"User Defined5");
  EXPECT_EQ(util_GetCustomPaperName(19, name, 8), 7);
  EXPECT_EQ(std::u16string(name), u"User 20");
}
