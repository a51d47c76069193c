// ShellExecuteW: an "open" of a web address answers 42 and is recorded;
// other verbs on an address are refused, a file of the root is recorded as
// opened, a missing one answers SE_ERR_FNF; every call is one line of the
// machine root's shell.log and nothing runs.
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

TEST(ShellExecute, RecordsAndStartsNothing) {
  HANDLE f = CreateFileW(u"C:\\report.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  struct Row {
    const WCHAR *verb, *file;
    INT_PTR answer;
    const char *line;
  } rows[] = {
      {u"open", u"http://192.0.2.7/", 42, "open\thttp://192.0.2.7/\t\t5\t42\n"},
      {nullptr, u"HTTPS://printer.example/status", 42, "(default)\tHTTPS://printer.example/status\t\t5\t42\n"},
      {u"OPEN", u"http://h/", 42, "OPEN\thttp://h/\t\t5\t42\n"},
      {u"print", u"http://h/", SE_ERR_NOASSOC, "print\thttp://h/\t\t5\t31\n"},
      {u"open", u"C:\\Windows\\notepad.exe", SE_ERR_FNF, "open\tC:\\Windows\\notepad.exe\t\t5\t2\n"},
      {u"print", u"C:\\report.txt", 42, "print\tC:\\report.txt\t\t5\t42\n"},
      {u"open", u"ftp://h/", SE_ERR_FNF, "open\tftp://h/\t\t5\t2\n"},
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
