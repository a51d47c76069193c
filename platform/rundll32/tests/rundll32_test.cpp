// rundll32: the entry's W form before its A form before the plain name,
// the rest of the command line handed over, full paths taken as given and
// bare names from the system folder only (never the current folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "pl/path.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

std::string Host(const std::u16string &win) {
  std::string h;
  DWORD err = 0;
  EXPECT_TRUE(pl::WindowsToHost(win, &h, &err));
  return h;
}

std::string TakeLog() {
  std::ifstream in(Host(u"C:\\rundll32.log"));
  std::stringstream ss;
  ss << in.rdbuf();
  in.close();
  std::error_code ec;
  fs::remove(Host(u"C:\\rundll32.log"), ec);
  return ss.str();
}

TEST(Rundll32, EntryChoiceCommandLineAndWhereModulesComeFrom) {
  WCHAR sys[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "testmods" / "rdtest.so";
  fs::create_directories(Host(std::u16string(sys, n)));
  fs::copy_file(built, Host(std::u16string(sys, n) + u"\\rdtest.dll"), fs::copy_options::overwrite_existing);
  fs::create_directories(Host(u"C:\\t"));
  fs::copy_file(built, Host(u"C:\\t\\elsewhere.dll"), fs::copy_options::overwrite_existing);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *log; /* the record ("" none) */
    const char *says;
  } cases[] = {
      {{"rdtest.dll,Both", "/k", "/n", "P 1"}, 0, "BothW [/k /n \"P 1\"] 10\n", ""},
      {{"RDTEST.DLL,Only", "x"}, 0, "OnlyA [x]\n", ""},
      {{"rdtest.dll,Plain"}, 0, "Plain []\n", ""},
      {{"C:\\t\\elsewhere.dll,Both", "z"}, 0, "BothW [z] 10\n", ""},
      {{"elsewhere.dll,Both"}, 1, "", "cannot load"},
      {{"t\\elsewhere.dll,Both"}, 1, "", "neither a full path"},
      {{"..\\t\\elsewhere.dll,Both"}, 1, "", "neither a full path"},
      {{"rdtest.dll,Missing"}, 1, "", "has no entry Missing"},
      {{"rdtest.dll"}, 1, "", "usage"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    pl::test::ProgramOptions o;
    o.cwd = Host(u"C:\\t"); /* the current folder holds elsewhere.dll */
    pl::test::ChildResult r = pl::test::RunProgram(pl::test::BinPath("rundll32"), c.args, o);
    EXPECT_EQ(r.exitCode, c.code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(TakeLog(), c.log);
  }
}

}  // namespace
