// The INF reader: a table of good INFs read back through SetupFindFirstLine
// and SetupGetStringField (quotes, continuations, comments, %strings%),
// a table of malformed ones with Windows' error and line, the class and
// style checks, the bare-name lookup and the size protocol.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pl/root.h"
#include "pl/utf.h"
#include "setupapi.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

/* Writes `text` as C:\t\NAME and answers its Windows path. */
std::string WriteInf(const std::string &name, const std::string &text) {
  const fs::path host = fs::path(pl::RootPath("drives/c/t")) / name;
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << text;
  return "C:\\t\\" + name;
}

const char kVersion[] = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Printer\r\n";

/* Every field of every line of `section`, "key=f1|f2" ("f1|f2" without key). */
std::vector<std::string> Lines(HINF h, const char *section) {
  std::vector<std::string> out;
  INFCONTEXT c;
  for (BOOL ok = SetupFindFirstLineA(h, section, nullptr, &c); ok; ok = SetupFindNextLine(&c, &c)) {
    std::string line;
    const DWORD n = SetupGetFieldCount(&c);
    char key[256] = "";
    DWORD need = 0;
    EXPECT_TRUE(SetupGetStringFieldA(&c, 0, key, sizeof key, &need));
    if (*key) line = std::string(key) + "=";
    for (DWORD i = 1; i <= n; ++i) {
      EXPECT_TRUE(SetupGetStringFieldA(&c, i, nullptr, 0, &need));
      std::string f(need, '\0');
      EXPECT_TRUE(SetupGetStringFieldA(&c, i, f.data(), need, &need));
      f.resize(need - 1);
      line += (i > 1 ? "|" : "") + f;
    }
    out.push_back(line);
  }
  return out;
}

TEST(InfReader, GoodInfsReadBackLineByLine) {
  struct Case {
    const char *what;
    std::string body; /* after [Version] */
    std::vector<std::string> lines; /* of [S] */
  } cases[] = {
      {"keys, fields, blanks",
       "[S]\r\n  a = 1 , two words ,3\r\nfile.dll\r\nx.dll, y.dll\r\nempty =\r\n",
       {"a=1|two words|3", "file.dll", "x.dll|y.dll", "empty="}},
      {"quotes keep blanks, commas, ';' and '='; \"\" is a quote",
       "[S]\r\n\"Model, A\" = \" in ; q \", \"say \"\"hi\"\"\", a\"b\"c\r\n",
       {"Model, A= in ; q |say \"hi\"|abc"}},
      {"comments and blank lines", "; top\r\n[S] ; header comment\r\n\r\n  ; only\r\nk=v ; tail\r\n", {"k=v"}},
      {"continuations", "[S]\r\nk = a, \\\r\n    b, \\\r\n c\r\nnext=1\r\n", {"k=a|b|c", "next=1"}},
      {"%strings% in keys and fields; unknown stays; %% is %",
       "[S]\r\n%Name% = %Inst%, %Missing%, 50%%\r\n[Strings]\r\nName=\"QV Model\"\r\nInst = inst_sec\r\n",
       {"QV Model=inst_sec|%Missing%|50%"}},
      {"one section written twice is one", "[S]\r\na=1\r\n[T]\r\nt=1\r\n[s]\r\nb=2\r\n", {"a=1", "b=2"}},
      {"LF line ends, no final end", "[S]\nk=v\nw", {"k=v", "w"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteInf("good.inf", kVersion + c.body);
    UINT line = 99;
    HINF h = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, &line);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::hex << GetLastError() << " line " << line;
    EXPECT_EQ(Lines(h, "S"), c.lines);
    SetupCloseInfFile(h);
  }
}

TEST(InfReader, MalformedInfsFailWithWindowsErrorAndLine) {
  const std::string longLine = "[S]\r\nk=" + std::string(5000, 'x') + "\r\n";
  struct Case {
    const char *what;
    std::string text;
    const char *cls;
    DWORD style;
    LONG err;
    UINT line;
  } cases[] = {
      {"text before any section", "junk\r\n" + std::string(kVersion), nullptr, INF_STYLE_WIN4,
       ERROR_EXPECTED_SECTION_NAME, 1},
      {"header without ]", std::string(kVersion) + "[S\r\n", nullptr, INF_STYLE_WIN4, ERROR_BAD_SECTION_NAME_LINE, 4},
      {"text after a header", std::string(kVersion) + "[S] x\r\n", nullptr, INF_STYLE_WIN4,
       ERROR_BAD_SECTION_NAME_LINE, 4},
      {"section name too long", std::string(kVersion) + "[" + std::string(256, 's') + "]\r\n", nullptr,
       INF_STYLE_WIN4, ERROR_SECTION_NAME_TOO_LONG, 4},
      {"overlong line", std::string(kVersion) + longLine, nullptr, INF_STYLE_WIN4, ERROR_GENERAL_SYNTAX, 5},
      {"overlong joined line",
       std::string(kVersion) + "[S]\r\nk=" + std::string(3000, 'x') + "\\\r\n" + std::string(3000, 'y') + "\r\n",
       nullptr, INF_STYLE_WIN4, ERROR_GENERAL_SYNTAX, 6},
      {"quote left open", std::string(kVersion) + "[S]\r\nk=\"abc\r\n", nullptr, INF_STYLE_WIN4, ERROR_GENERAL_SYNTAX,
       5},
      {"missing [Version]", "[S]\r\nk=v\r\n", nullptr, INF_STYLE_WIN4, ERROR_WRONG_INF_STYLE, 0},
      {"unknown signature", "[Version]\r\nSignature=$Other$\r\n", nullptr, INF_STYLE_WIN4, ERROR_WRONG_INF_STYLE, 0},
      {"wrong class", kVersion, "Net", INF_STYLE_WIN4, ERROR_CLASS_MISMATCH, 0},
      {"class asked, none given", "[Version]\r\nSignature=$Chicago$\r\n", "Printer", INF_STYLE_WIN4,
       ERROR_CLASS_MISMATCH, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteInf("bad.inf", c.text);
    UINT line = 99;
    EXPECT_EQ(SetupOpenInfFileA(path.c_str(), c.cls, c.style, &line), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(c.err)) << std::hex << GetLastError();
    EXPECT_EQ(line, c.line);
  }
  /* The right class (any case) opens. */
  const std::string path = WriteInf("ok.inf", kVersion);
  HINF h = SetupOpenInfFileA(path.c_str(), "printer", INF_STYLE_WIN4, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  SetupCloseInfFile(h);
  EXPECT_EQ(SetupOpenInfFileA("C:\\t\\none.inf", nullptr, INF_STYLE_WIN4, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(InfReader, BareNamesUtf16AndTheSizeProtocol) {
  /* A bare name is looked up in %windir%\inf; a UTF-16 file reads as text. */
  const std::u16string text = pl::Utf8ToUtf16(std::string(kVersion) + "[S]\r\nName=\"Drücker\"\r\n");
  std::string bytes = "\xFF\xFE";
  for (char16_t ch : text) bytes += std::string{char(ch & 0xFF), char(ch >> 8)};
  const fs::path host = fs::path(pl::RootPath("drives/c/Windows/inf")) / "oem7.inf";
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
  HINF h = SetupOpenInfFileW(u"OEM7.INF", u"Printer", INF_STYLE_WIN4, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
  INFCONTEXT c;
  ASSERT_TRUE(SetupFindFirstLineW(h, u"s", u"NAME", &c));
  WCHAR w[8];
  DWORD need = 0;
  EXPECT_FALSE(SetupGetStringFieldW(&c, 1, w, 7, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(need, 8u);
  ASSERT_TRUE(SetupGetStringFieldW(&c, 1, w, 8, &need));
  EXPECT_EQ(std::u16string(w), u"Drücker");
  EXPECT_FALSE(SetupGetStringFieldW(&c, 2, w, 8, &need));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  /* Missing sections and lines; the walk ends with ERROR_LINE_NOT_FOUND. */
  EXPECT_FALSE(SetupFindFirstLineW(h, u"Nope", nullptr, &c));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SECTION_NOT_FOUND));
  EXPECT_FALSE(SetupFindFirstLineW(h, u"S", u"Other", &c));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_LINE_NOT_FOUND));
  ASSERT_TRUE(SetupFindFirstLineW(h, u"S", nullptr, &c));
  EXPECT_FALSE(SetupFindNextLine(&c, &c));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_LINE_NOT_FOUND));
  SetupCloseInfFile(h);
  /* A closed handle is refused. */
  EXPECT_FALSE(SetupFindFirstLineW(h, u"S", nullptr, &c));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

}  // namespace
