// ShellExecuteW: an "open" of a web address answers 42 and is recorded;
// other verbs, other files and a missing file are refused; every call is
// one line of the machine root's shell.log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kernel32.h"
#include "pl/root.h"
#include "shell32.h"

namespace {

std::string Log() {
  std::ifstream in(pl::RootPath("shell.log"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ShellExecute, OpensWebAddressesOnly) {
  struct Row {
    const WCHAR *verb, *file;
    INT_PTR answer;
    const char *line;
  } rows[] = {
      {u"open", u"http://192.0.2.7/", 42, "open\thttp://192.0.2.7/\t\t5\t42\n"},
      {nullptr, u"HTTPS://printer.example/status", 42, "(default)\tHTTPS://printer.example/status\t\t5\t42\n"},
      {u"OPEN", u"http://h/", 42, "OPEN\thttp://h/\t\t5\t42\n"},
      {u"print", u"http://h/", SE_ERR_NOASSOC, "print\thttp://h/\t\t5\t31\n"},
      {u"open", u"C:\\Windows\\notepad.exe", SE_ERR_NOASSOC, "open\tC:\\Windows\\notepad.exe\t\t5\t31\n"},
      {u"open", u"ftp://h/", SE_ERR_NOASSOC, "open\tftp://h/\t\t5\t31\n"},
      {u"open", u"", SE_ERR_FNF, "open\t\t\t5\t2\n"},
  };
  std::string want;
  for (const Row &r : rows) {
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, r.verb, r.file, nullptr, nullptr, 5)), r.answer)
        << r.line;
    want += r.line;
  }
  EXPECT_EQ(Log(), want);
}

}  // namespace
