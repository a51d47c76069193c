// The form-registration file: the folder levels made, the rule that
// keeps the folder inside the user's temp folder with a plain name, and
// the prompt at a folder that cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formfile.h"
#include "kernel32.h"
#include "pl/msgbox.h"
#include "user32.h"

namespace {

using namespace pdrv;

// Runs the folder helpers against the user's own temp folder: path splitting is compared as plain
// strings, the permission rule is tried on folder and name pairs, and folder making works on the
// disk. Temp returns the base path without its trailing backslash, so that a test can append
// either a level or a bare character that turns it into a sibling folder.
std::u16string Temp() {
  WCHAR dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  std::u16string d = dir;
  if (!d.empty() && d.back() == u'\\') d.pop_back();
  return d;
}

TEST(FormFile, FolderLevels) {
  using L = std::vector<std::u16string>;
  // Server and share are not levels to be made, so the list starts below them, as it starts below
  // C: in the next case.
  EXPECT_EQ(doc_FolderLevels(u"\\\\server\\share\\forms\\a"), (L{u"\\\\server\\share\\forms", u"\\\\server\\share\\forms\\a"}));
  EXPECT_EQ(doc_FolderLevels(u"C:\\a\\b\\"), (L{u"C:\\a", u"C:\\a\\b"}));
  EXPECT_EQ(doc_FolderLevels(u"C:\\a/b"), (L{u"C:\\a", u"C:\\a/b"}));
  EXPECT_EQ(doc_FolderLevels(u""), L{});
}

TEST(FormFile, TheFolderStaysInTheTempFolderAndTheNameIsPlain) {
  const std::u16string t = Temp();
  struct Case {
    std::u16string folder, name;
    bool allowed;
  } cases[] = {
      {t + u"\\forms", u"invoice", true},
      {t, u"invoice", false},  // strictly inside the temp folder
      {t + u"\\forms\\..\\..\\Windows", u"invoice", false},
      {t + u"2\\forms", u"invoice", false},
      {u"C:\\Windows", u"invoice", false},
      {u"\\\\server\\share", u"invoice", false},
      {t + u"\\forms", u"..\\invoice", false},
      {t + u"\\forms", u"a/b", false},
      {t + u"\\forms", u"c:x", false},
      {t + u"\\forms", u"", false},
  };
  // The entry with "2" appended shares the temp path as a string prefix but is a sibling folder,
  // so the separator has to be part of the comparison.
  for (const Case &c : cases)
    EXPECT_EQ(bool(doc_FormFileAllowed(c.folder.c_str(), c.name.c_str())), c.allowed)
        << std::string(c.folder.begin(), c.folder.end()) << " " << std::string(c.name.begin(), c.name.end());
}

TEST(FormFile, EveryLevelIsMadeAndAFailureAsks) {
  const std::u16string t = Temp();
  EXPECT_EQ(doc_MakeFolders(nullptr, (t + u"\\f1\\f2\\f3").c_str()), 0);
  EXPECT_NE(GetFileAttributesW((t + u"\\f1\\f2\\f3").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(doc_MakeFolders(nullptr, (t + u"\\f1\\f2\\f3").c_str()), 0) << "existing levels count";
  // A file standing where a level should be: the prompt decides.
  HANDLE f = CreateFileW((t + u"\\blocker").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
  for (int answer : {IDOK, IDCANCEL, 0}) {
    int asked = 0;
    pl::SetMessageBoxHook([&](HWND, const WCHAR *, const WCHAR *, UINT style) {
      ++asked;
      EXPECT_EQ(style & MB_ICONWARNING, UINT(MB_ICONWARNING));
      return answer;
    });
    // OK turns the failure into 1, while Cancel and 0 both give -1. There is one prompt for the
    // whole path, although x cannot be made either.
    EXPECT_EQ(doc_MakeFolders(nullptr, (t + u"\\blocker\\x").c_str()), answer == IDOK ? 1 : -1) << answer;
    // The hook holds references to asked and answer, which end with this round, so it is removed
    // here.
    pl::SetMessageBoxHook(nullptr);
    EXPECT_EQ(asked, 1);
  }
}

}  // namespace
