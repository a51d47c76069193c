/*
 * printui_test.cpp - printui.dll: its texts in both languages as
 * `machine init` installs them, and PrintUIEntry's command line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child.h"
#include "pl/root.h"
#include "pl/spoolhook.h"
#include "recdriver.h"
#include "sample_media.h"
#include "pl/utf.h"
#include "printui.h"
#include "windows.h"
#include "winspool.h"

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

namespace {

/* printui's entry, as rundll32 calls it. */
DWORD Entry(const char16_t *line) {
  HMODULE m = LoadLibraryW(u"printui.dll");
  using Fn = DWORD(WINAPI *)(HWND, HINSTANCE, LPCWSTR, int);
  auto fn = m ? reinterpret_cast<Fn>(GetProcAddress(m, "PrintUIEntryW")) : nullptr;
  const DWORD r = fn ? fn(nullptr, m, line, SW_SHOW) : 0xFFFFFFFFu;
  if (m) FreeLibrary(m);
  return r;
}

bool HasDriver(const char16_t *env) {
  DWORD need = 0, n = 0;
  EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(env), 1, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need + 1);
  if (!need || !EnumPrinterDriversW(nullptr, const_cast<LPWSTR>(env), 1, buf.data(), need, &need, &n)) return false;
  for (DWORD i = 0; i < n; ++i)
    if (std::u16string(reinterpret_cast<DRIVER_INFO_1W *>(buf.data())[i].pName) == u"QV-4200 Office/Duo") return true;
  return false;
}

TEST(PrintUiCommands, InstallInBothFormsThroughThePackageCode) {
  ASSERT_TRUE(pl::test::UseProfileOfThisWidth()); /* the in-process spooler is the native one */
  pl::SpoolerUseInProcess();
  pl::test::WriteSampleMedia("media", 64);
  EXPECT_EQ(Entry(u"/ia /K /f \"C:\\media\\qv4200.inf\" /h \"Windows x64\" /v \"3\" /m \"QV-4200 Office/Duo\""), 0u);
  EXPECT_TRUE(HasDriver(u"Windows x64"));
  pl::test::WriteSampleMedia("media32", 32);
  EXPECT_EQ(Entry(u"/ia /f \"C:\\media32\\qv4200.inf\" /h \"intel\" /v \"windows 2000\" /m \"QV-4200 Office/Duo\""),
            0u);
  EXPECT_TRUE(HasDriver(u"Windows NT x86"));
  /* Refused: an unknown platform, a model the INF lacks, a line that is no command. */
  EXPECT_EQ(Entry(u"/ia /K /f \"C:\\media\\qv4200.inf\" /h ia64 /v 3 /m \"QV-4200 Office/Duo\""),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Entry(u"/ia /K /f \"C:\\media\\qv4200.inf\" /h \"Windows x64\" /v 3 /m \"Other\""),
            DWORD(ERROR_UNKNOWN_PRINTER_DRIVER));
  EXPECT_EQ(Entry(u"stray"), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(PrintUiCommands, TestPageThroughTheRecordingDriver) {
  if (pl::test::SpoolerInProcessUnderWow64()) {
    /* The 32-bit printui hands /k to the native rundll32, which this tree lacks. */
    EXPECT_EQ(Entry(u"/k /n \"Recorder\""), DWORD(ERROR_FILE_NOT_FOUND));
    return;
  }
  pl::SpoolerUseInProcess();
  recdrv::InstallDriver();
  recdrv::AddPrinter();
  recdrv::ClearRecord();
  ASSERT_EQ(Entry(u"/k /n \"Recorder\""), 0u);
  std::string text;
  for (const std::string &l : recdrv::Record())
    if (l.rfind("gr DrvTextOut", 0) == 0) text += l + "\n";
  for (const char *want : {"Printer: Recorder", "Driver: Recording Driver", "Port: LPT1:"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(recdrv::Count("gr DrvSendPage") + recdrv::Count("gr DrvStartPage") > 0, true);
  EXPECT_EQ(Entry(u"/k /n \"No Such Printer\""), DWORD(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace
