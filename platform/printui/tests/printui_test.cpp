/*
 * printui_test.cpp - printui.dll: its texts in both languages as
 * `machine init` installs them, and PrintUIEntry's command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "printui.h"
#include "windows.h"

namespace {

std::u16string U(const char *s) { return pl::Utf8ToUtf16(s); }

/* String 15380 of the module at `path`, loaded as data. */
std::string Title(const std::u16string &path) {
  HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) return "(not loaded)";
  WCHAR text[261] = {};
  const int n = LoadStringW(m, 15380, text, 261);
  FreeLibrary(m);
  return pl::Utf16ToUtf8(std::u16string_view(text, n > 0 ? size_t(n) : 0));
}

TEST(PrintUi, InstalledTitlesInBothLanguages) {
  const std::string bin = std::filesystem::path(pl::test::BinPath("machine")).parent_path().string();
  pl::test::ChildResult r = pl::test::RunProgram(pl::test::BinPath("machine"), {"init", "--from", bin}, {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Title(U("C:\\Windows\\System32\\printui.dll")), "Printing Preferences");
  EXPECT_EQ(Title(U("C:\\Windows\\MUI\\Fallback\\0411\\printui.dll.mui")), "印刷設定");
}

TEST(PrintUi, CommandLines) {
  struct Case {
    const char *line;
    bool ok;
    std::map<char16_t, std::string> options;
  } cases[] = {
      {"/ia /K /f \"C:\\m dia\\a.inf\" /h \"Windows x64\" /v \"3\" /m \"Model A\"",
       true,
       {{u'i', "a"}, {u'K', ""}, {u'f', "C:\\m dia\\a.inf"}, {u'h', "Windows x64"}, {u'v', "3"}, {u'm', "Model A"}}},
      {"/k /n \"P 1\"", true, {{u'k', ""}, {u'n', "P 1"}}},
      {"/o /n\"P 1\"", true, {{u'o', ""}, {u'n', "P 1"}}},
      {"  /k   /n P  ", true, {{u'k', ""}, {u'n', "P"}}},
      {"stray /k", false, {{u'k', ""}}},
      {"/", false, {}},
      {"", true, {}},
  };
  for (const Case &c : cases) {
    const printui::CommandLine cmd = printui::ParseCommandLine(U(c.line));
    EXPECT_EQ(cmd.ok, c.ok) << c.line;
    std::map<char16_t, std::string> got;
    for (const auto &[k, v] : cmd.options) got[k] = pl::Utf16ToUtf8(v);
    EXPECT_EQ(got, c.options) << c.line;
  }
}

TEST(PrintUi, PlatformsOfBothInstallForms) {
  struct Case {
    const char *line;
    const char *env; /* nullptr: refused */
    unsigned version;
  } cases[] = {
      {"/ia /K /h \"Windows NT x86\" /v 2", "Windows NT x86", 2},
      {"/ia /K /h \"Windows NT x86\" /v 3", "Windows NT x86", 3},
      {"/ia /K /h \"Windows x64\" /v 3", "Windows x64", 3},
      {"/ia /h intel /v \"windows 2000\"", "Windows NT x86", 3},
      {"/ia /K /h intel /v 3", nullptr, 0},
      {"/ia /h \"Windows x64\" /v 3", nullptr, 0},
      {"/ia /K /h \"Windows x64\" /v 4", nullptr, 0},
  };
  for (const Case &c : cases) {
    std::u16string env;
    unsigned version = 0;
    const bool ok = printui::ReadPlatform(printui::ParseCommandLine(U(c.line)), &env, &version);
    EXPECT_EQ(ok, c.env != nullptr) << c.line;
    if (ok && c.env) {
      EXPECT_EQ(pl::Utf16ToUtf8(env), c.env) << c.line;
      EXPECT_EQ(version, c.version) << c.line;
    }
  }
}

}  // namespace
