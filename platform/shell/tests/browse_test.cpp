/*
 * browse_test.cpp - the folder browser answered by the UI script (a
 * missing folder refused, an existing one chosen), OpenAs_RunDLLW
 * recorded, and the shell starting no process: every request leaves the
 * machine's process list as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ole/com.h"
#include "pl/root.h"
#include "pl/uiscript.h"
#include "shell32.h"
#include "windows.h"

namespace {

using pl::UiAnswer;
using pl::UiEntry;
using pl::UiKind;

TEST(ShellBrowse, ScriptChoosesAnExistingFolder) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\drivers", nullptr));
  pl::SetUiScript({UiEntry{UiKind::Folder, u"*", u"*", UiAnswer{UiAnswer::Act::Path, 0, u"C:\\nowhere"}, 1},
                   UiEntry{UiKind::Folder, u"*", u"*", UiAnswer{UiAnswer::Act::Path, 0, u"C:\\drivers"}, 1}});
  WCHAR name[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.lpszTitle = u"Choose the driver's folder";
  bi.pszDisplayName = name;
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
  ASSERT_NE(list, nullptr);
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDListW(list, path));
  EXPECT_EQ(std::u16string(path), u"C:\\drivers");
  EXPECT_EQ(std::u16string(name), u"drivers");
  CoTaskMemFree(list);
  EXPECT_EQ(pl::UiRecords().size(), 2u);
  /* Cancelled: NULL. */
  pl::SetUiScript({UiEntry{UiKind::Folder, u"*", u"*", UiAnswer{UiAnswer::Act::Cancel, 0, {}}, 1}});
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
  pl::ClearUiScript();
}

std::string Log() {
  std::ifstream in(pl::RootPath("shell.log"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ShellRecords, OutsideStringsStartNothing) {
  /* A printer name that reads like a command line and a registry path
   * that names a program: recorded as they are, nothing runs. */
  OpenAs_RunDLLW(nullptr, nullptr, u"C:\\Windows\\System32\\calc.exe & rm -rf /", 5);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", u"C:\\Windows\\notepad.exe", u"; reboot",
                                                    nullptr, 5)),
            SE_ERR_FNF);
  EXPECT_EQ(Log(), "OpenAs_RunDLL\tC:\\Windows\\System32\\calc.exe & rm -rf /\n"
                   "open\tC:\\Windows\\notepad.exe\t; reboot\t5\t2\n");
}

}  // namespace
