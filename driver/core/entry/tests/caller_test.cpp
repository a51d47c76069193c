// Who opened a document sheet, from the opener's window chain: the
// sheet kind, the resource file's title, the built-in titles, the
// system's title (its MUI copy too) and a printer name holding the text.
#include "caller.h"

#include <filesystem>

#include "docevent_fixture.h"

namespace doctest {
namespace {

// The tests build small window chains and ask ddi_GetPreferencesCaller who opened the sheet, given
// the lowest window, the printer's name and the sheet kind. Chain makes the windows and records
// them in windows_, which TearDown empties of live windows after each test. Install puts a built
// test module where the code under test looks for a system file, so a test chooses which system
// titles exist. Version and language settings are changed before the call that depends on them.
class Caller : public DocEvents {
 protected:
  void SetUp() override {
    DocEvents::SetUp();
    ASSERT_TRUE(qvtest::UseDriverModule());
  }
  void TearDown() override {
    // Children were recorded after their parents, so walking backwards destroys low, mid, then
    // top. Destroying a parent takes its children with it, and the forward order would pass dead
    // handles to DestroyWindow.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      DestroyWindow(*it);
    DocEvents::TearDown();
  }
  /* A top-level window with a child titled `title` and a grandchild;
   * answers the grandchild (where the sheet's owner would be). */
  HWND Chain(const std::u16string &title) {
    HWND top = MakeTestWindow(u"Top");
    HWND mid = MakeTestWindow(title.c_str(), top);
    HWND low = MakeTestWindow(u"Low", mid);
    windows_.insert(windows_.end(), {top, mid, low});
    return low;
  }
  static void Install(const char *built, const std::string &rel) {
    std::filesystem::create_directories(std::filesystem::path(pl::RootPath(rel)).parent_path());
    // The copy gets the name the code under test asks for, whatever the built module is called.
    // Overwriting lets a file already at that place be replaced instead of failing the test.
    std::filesystem::copy_file(qvtest::BinFolder() + "/" + built, pl::RootPath(rel),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<HWND> windows_;
};

// The first two rows share title and printer and differ in sheet kind alone: 0x21 answers
// application before any title counts, 0x11 goes on to the title. In the third row the text occurs
// just inside the printer's name, so it does not match; in the fourth it occurs once more after
// the name, so it does.
TEST_F(Caller, KindsByTitleAndSheetKind) {
  // The system-title row needs this file: "Print Setup Options" is the title read from it.
  Install("printui_test.so", "drives/c/Windows/System32/printui.dll");
  const struct {
    std::u16string title;   /* the window below the top          */
    std::u16string printer; /* the printer's name                */
    WORD sheetKind;
    int want;
  } cases[] = {
      {u"QV Sample Printing Preferences", u"QV Sample", 0x21, pdrv::kCallerApplication},
      {u"QV Sample Printing Preferences", u"QV Sample", 0x11, pdrv::kCallerOwnTitle},
      {u"Printing Preferences Office", u"Printing Preferences Office", 0x11, pdrv::kCallerNone},
      {u"Printing Preferences Office Printing Preferences", u"Printing Preferences Office", 0x11,
       pdrv::kCallerOwnTitle},
      {u"Druckeinstellungen für QV Sample", u"QV Sample", 0x11, pdrv::kCallerBuiltInTitle},
      {u"\u200F\u200Fمسحوق الحبر منخفض", u"QV Sample", 0x11, pdrv::kCallerBuiltInTitle},
      {u"QV Sample Print Setup Options", u"QV Sample", 0x11, pdrv::kCallerSystemTitle},
      {u"QV Sample Properties", u"QV Sample", 0x11, pdrv::kCallerNone},
  };
  for (const auto &c : cases)
    EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(Chain(c.title), c.printer.c_str(), c.sheetKind), c.want);
  /* a top-level opener has no title to check; no window neither */
  HWND top = MakeTestWindow(u"Printing Preferences");
  windows_.push_back(top);
  EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(top, u"QV Sample", 0x11), pdrv::kCallerNone);
  EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(nullptr, u"QV Sample", 0x11), pdrv::kCallerNone);
}

// With version 5.0 the module that owns the opener's window decides first, and sheet kind 0x21 no
// longer means an application.
TEST_F(Caller, BeforeWindows51OnlyTheShellsWindowsAreChecked) {
  ASSERT_TRUE(pl::SetProfileValue("Version", "Major", "5"));
  ASSERT_TRUE(pl::SetProfileValue("Version", "Minor", "0"));
  /* a module whose file name is SHELL32, and another */
  Install("printui_test.so", "drives/c/Shell/SHELL32.so");
  Install("printui_test.so", "drives/c/Shell/OTHER.so");
  HMODULE shell = LoadLibraryW(u"C:\\Shell\\SHELL32.dll");
  HMODULE other = LoadLibraryW(u"C:\\Shell\\OTHER.dll");
  ASSERT_TRUE(shell && other);
  auto chainOf = [&](HMODULE module, const char16_t *title) {
    // The top window carries the module as its instance handle, which is all that separates the
    // shell's chain from the other one. MakeTestWindow takes no module, hence the direct call.
    HWND top = CreateWindowExW(0, u"EntryTestWindow", u"Top", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               reinterpret_cast<HINSTANCE>(module), nullptr);
    HWND mid = MakeTestWindow(title, top);
    HWND low = MakeTestWindow(u"Low", mid);
    windows_.insert(windows_.end(), {top, mid, low});
    return low;
  };
  // chainOf creates its top window directly from the class name, so the class must exist before
  // the first case runs.
  windows_.push_back(MakeTestWindow(u"registers the class"));
  const struct {
    HMODULE module;
    WORD sheetKind;
    int want;
  } cases[] = {
      {shell, 0x21, pdrv::kCallerOwnTitle},    /* the sheet kind does not count before 5.1 */
      {shell, 0x11, pdrv::kCallerOwnTitle},
      {other, 0x11, pdrv::kCallerApplication}, /* not the shell's window */
  };
  for (const auto &c : cases)
    EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(chainOf(c.module, u"QV Sample Printing Preferences"), u"QV Sample",
                                             c.sheetKind),
              c.want);
  // The same call without a window answers kCallerNone on the newer system; here it counts as an
  // application.
  EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(nullptr, u"QV Sample", 0x11), pdrv::kCallerApplication) << "no window";
  // The windows go before the modules whose handles they were created with. The list is then
  // cleared so that TearDown does not destroy them a second time.
  for (HWND w : windows_)
    DestroyWindow(w);
  windows_.clear();
  FreeLibrary(shell);
  FreeLibrary(other);
}

TEST_F(Caller, WithoutTheSystemsFileItsTitleMatchesNothing) {
  /* no printui.dll in the system folder: only the system's title is lost */
  WCHAR title[64] = {1};
  EXPECT_FALSE(pdrv::ddi_LoadPrintingPreferencesTitle(title, 64));
  EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(Chain(u"QV Sample Print Setup Options"), u"QV Sample", 0x11),
            pdrv::kCallerNone);
  // The driver's own title does not depend on the system file, so it is still recognised.
  EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(Chain(u"QV Sample Printing Preferences"), u"QV Sample", 0x11),
            pdrv::kCallerOwnTitle);
}

TEST_F(Caller, SystemTitleFromTheInterfaceLanguagesMuiFile) {
  Install("printui_test.so", "drives/c/Windows/System32/printui.dll");
  Install("printui_test_ja.so", "drives/c/Windows/MUI/Fallback/0411/printui.dll.mui");
  WCHAR title[64] = {};
  // The Japanese file is already installed, but no interface language is set yet, so the title
  // still comes from printui.dll itself.
  ASSERT_TRUE(pdrv::ddi_LoadPrintingPreferencesTitle(title, 64));
  EXPECT_EQ(std::u16string(title), u"Print Setup Options");
  HKEY k;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  const WCHAR id[] = u"0411";
  // The value is the language id as four hex digits, the same text as the MUI folder's name.
  // sizeof counts the terminating null, which a REG_SZ value should include.
  RegSetValueExW(k, u"MultiUILanguageID", 0, REG_SZ, reinterpret_cast<const BYTE *>(id), sizeof id);
  RegCloseKey(k);
  ASSERT_TRUE(pdrv::ddi_LoadPrintingPreferencesTitle(title, 64));
  EXPECT_EQ(std::u16string(title), u"印刷オプションの設定");
  EXPECT_EQ(pdrv::ddi_GetPreferencesCaller(Chain(u"QV Sample 印刷オプションの設定"), u"QV Sample", 0x11),
            pdrv::kCallerSystemTitle);
  // A capacity of 3 leaves room for two characters and the terminating null; the call still
  // succeeds with the shortened title.
  ASSERT_TRUE(pdrv::ddi_LoadPrintingPreferencesTitle(title, 3));
  EXPECT_EQ(std::u16string(title), u"印刷") << "cut to the capacity";
  std::filesystem::remove(pl::RootPath("drives/c/Windows/MUI/Fallback/0411/printui.dll.mui"));
  // printui.dll is still in place, but its English title is not used as a fallback once a language
  // is set and its file is gone.
  EXPECT_FALSE(pdrv::ddi_LoadPrintingPreferencesTitle(title, 64)) << "the MUI file named is missing";
}

}  // namespace
}  // namespace doctest
