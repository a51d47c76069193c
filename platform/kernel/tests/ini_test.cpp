// Tests of the profile-string functions: lookups, defaults, lists and
// their truncation, numbers, sections, writes and deletes, encodings, and
// rewrites that other processes never see torn or lose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "kernel32.h"
#include "pl/root.h"

namespace {

void PutBytes(const WCHAR *path, const std::string &bytes) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
  CloseHandle(h);
}

std::string GetBytes(const WCHAR *path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return "<missing>";
  }
  std::string out(1 << 16, '\0');
  DWORD n = 0;
  ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr);
  CloseHandle(h);
  out.resize(n);
  return out;
}

const char kSample[] =
    "; driver configuration\r\n"
    "[LOG]\r\n"
    "  Level = 3  \r\n"
    "Path=\"C:\\Logs\\pdrv.log\"\r\n"
    "Name='single'\r\n"
    "Half=\"open\r\n"
    ";Hidden=1\r\n"
    "[Empty]\r\n"
    "[Model]\r\n"
    "Count=-12abc\r\n"
    "Hex=0x10\r\n"
    "Blank=\r\n";

std::string Str(const char *sec, const char *key, const char *def, DWORD size = 256) {
  std::vector<char> buf(size + 1, '#');
  DWORD n = GetPrivateProfileStringA(sec, key, def, buf.data(), size, "C:\\cfg\\pdrv.cfg");
  return std::string(buf.data(), n);
}

class Ini : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\cfg", nullptr));
    PutBytes(u"C:\\cfg\\pdrv.cfg", kSample);
  }
};

TEST_F(Ini, Lookups) {
  const struct {
    const char *sec, *key, *def, *want;
  } cases[] = {
      {"LOG", "Level", "", "3"},                  // blanks trimmed
      {"log", "LEVEL", "", "3"},                  // no case
      {"LOG", "Path", "", "C:\\Logs\\pdrv.log"},  // one pair of quotes off
      {"LOG", "Name", "", "single"},
      {"LOG", "Half", "", "\"open"},              // unmatched quote stays
      {"LOG", "Hidden", "d", "d"},                // comments are no keys
      {"LOG", "Missing", "fallback  ", "fallback"},
      {"Nowhere", "Level", nullptr, ""},
      {"Model", "Blank", "def", ""},              // present but empty
  };
  for (const auto &c : cases) {
    SetLastError(77);
    EXPECT_EQ(Str(c.sec, c.key, c.def), c.want) << c.sec << "/" << c.key;
  }
  WCHAR w[32];
  EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Level", u"", w, 32, u"C:\\CFG\\PDRV.CFG"), 1u);
  EXPECT_EQ(std::u16string(w), u"3");
}

TEST_F(Ini, MissingFileGivesDefault) {
  char buf[16];
  SetLastError(0);
  EXPECT_EQ(GetPrivateProfileStringA("A", "B", "dflt", buf, sizeof buf, "C:\\cfg\\none.ini"), 4u);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetPrivateProfileIntA("A", "B", 42, "C:\\cfg\\none.ini"), 42u);
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "x", buf, sizeof buf, "C:\\cfg\\none.ini"), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
}

TEST_F(Ini, ListsAndTruncation) {
  using S = std::string;
  // NULL key: the keys; NULL section: the sections; each NUL-ended.
  EXPECT_EQ(Str("LOG", nullptr, ""), S("Level\0Path\0Name\0Half\0", 21));
  EXPECT_EQ(Str(nullptr, nullptr, ""), S("LOG\0Empty\0Model\0", 16));
  EXPECT_EQ(Str("Empty", nullptr, "dflt"), "");
  char names[64];
  EXPECT_EQ(GetPrivateProfileSectionNamesA(names, sizeof names, "C:\\cfg\\pdrv.cfg"), 16u);
  EXPECT_EQ(S(names, 17), S("LOG\0Empty\0Model\0\0", 17));
  // A value cut to fit answers size - 1.
  EXPECT_EQ(Str("LOG", "Path", "", 5), "C:\\L");
  EXPECT_EQ(Str("LOG", "Missing", "long default", 5), "long");
  EXPECT_EQ(Str("LOG", "Path", "", 1), "");
  // A cut list answers size - 2 and still ends in two NULs.
  std::vector<char> buf(9, '#');
  DWORD n = GetPrivateProfileStringA("LOG", nullptr, "", buf.data(), 8, "C:\\cfg\\pdrv.cfg");
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(S(buf.data(), 8), S("Level\0P\0", 8).substr(0, 6) + S("\0\0", 2));
  // The same rules for the wide form.
  WCHAR w[8];
  EXPECT_EQ(GetPrivateProfileStringW(u"LOG", u"Path", u"", w, 4, u"C:\\cfg\\pdrv.cfg"), 3u);
  EXPECT_EQ(std::u16string(w), u"C:\\");
}

TEST_F(Ini, Numbers) {
  const struct {
    const char *sec, *key;
    INT def;
    UINT want;
  } cases[] = {
      {"LOG", "Level", 9, 3},
      {"Model", "Count", 9, static_cast<UINT>(-12)},  // leading digits, sign
      {"Model", "Hex", 9, 0},                         // decimal only
      {"Model", "Blank", 9, 9},                       // empty: the default
      {"Model", "Missing", -1, static_cast<UINT>(-1)},
      {"LOG", "Name", 5, 0},                          // no digits
  };
  for (const auto &c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA(c.sec, c.key, c.def, "C:\\cfg\\pdrv.cfg"), c.want) << c.key;
  }
}

TEST_F(Ini, Sections) {
  char buf[128];
  DWORD n = GetPrivateProfileSectionA("model", buf, sizeof buf, "C:\\cfg\\pdrv.cfg");
  EXPECT_EQ(std::string(buf, n + 1), std::string("Count=-12abc\0Hex=0x10\0Blank=\0\0", 30));
  // Replaced whole; entries with the same key (as in WININIT.INI) are kept.
  ASSERT_TRUE(WritePrivateProfileSectionA("Rename", "NUL=C:\\a.tmp\0NUL=C:\\b.tmp\0", "C:\\cfg\\pdrv.cfg"));
  n = GetPrivateProfileSectionA("RENAME", buf, sizeof buf, "C:\\cfg\\pdrv.cfg");
  EXPECT_EQ(std::string(buf, n), std::string("NUL=C:\\a.tmp\0NUL=C:\\b.tmp\0", 26));
  ASSERT_TRUE(WritePrivateProfileSectionA("Rename", nullptr, "C:\\cfg\\pdrv.cfg"));
  EXPECT_EQ(GetPrivateProfileSectionA("Rename", buf, sizeof buf, "C:\\cfg\\pdrv.cfg"), 0u);
}

TEST_F(Ini, WritesAndDeletes) {
  const char *f = "C:\\cfg\\pdrv.cfg";
  ASSERT_TRUE(WritePrivateProfileStringA("log", "LEVEL", "5", f));  // in place, as first written
  ASSERT_TRUE(WritePrivateProfileStringA("New", "Key", "v", f));
  EXPECT_EQ(Str("LOG", "Level", ""), "5");
  EXPECT_EQ(Str("new", "key", ""), "v");
  ASSERT_TRUE(WritePrivateProfileStringA("LOG", "Path", nullptr, f));
  EXPECT_EQ(Str("LOG", "Path", "gone"), "gone");
  ASSERT_TRUE(WritePrivateProfileStringA("Model", nullptr, nullptr, f));
  EXPECT_EQ(Str("Model", "Count", "gone"), "gone");
  std::string text = GetBytes(u"C:\\cfg\\pdrv.cfg");
  EXPECT_NE(text.find("; driver configuration\r\n[LOG]\r\nLevel=5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(";Hidden=1"), std::string::npos);  // comments survive
  // Deleting from a file that is not there makes no file.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "B", nullptr, "C:\\cfg\\never.ini"));
  EXPECT_EQ(GetBytes(u"C:\\cfg\\never.ini"), "<missing>");
  // The flush form answers FALSE; a NULL section with a key is refused.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, f));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", f));
  // A bare name is in the Windows folder; win.ini has its own functions.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Ports", u"LPT1:", u"", u"setup.ini"));
  EXPECT_NE(GetBytes(u"C:\\Windows\\setup.ini"), "<missing>");
  ASSERT_TRUE(WriteProfileStringA("windows", "device", "Office Laser,winspool,Ne00:"));
  char dev[64];
  EXPECT_EQ(GetProfileStringA("Windows", "Device", "", dev, sizeof dev), 27u);
  EXPECT_STREQ(dev, "Office Laser,winspool,Ne00:");
  EXPECT_NE(GetBytes(u"C:\\Windows\\win.ini").find("[windows]"), std::string::npos);
  // A read-only file is not replaced.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\cfg\\pdrv.cfg", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileStringA("LOG", "Level", "7", f));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Str("LOG", "Level", ""), "5");
}

TEST_F(Ini, Encodings) {
  // UTF-16LE with a byte-order mark: read, and kept UTF-16 when rewritten.
  std::u16string text = u"[Setup]\r\nTitle=\u30d7\u30ea\u30f3\u30bf\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  PutBytes(u"C:\\cfg\\setup.ini", bytes);
  WCHAR w[32];
  EXPECT_EQ(GetPrivateProfileStringW(u"setup", u"title", u"", w, 32, u"C:\\cfg\\setup.ini"), 4u);
  EXPECT_EQ(std::u16string(w), u"\u30d7\u30ea\u30f3\u30bf");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Setup", u"Lang", u"\u65e5\u672c", u"C:\\cfg\\setup.ini"));
  std::string after = GetBytes(u"C:\\cfg\\setup.ini");
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(GetPrivateProfileStringW(u"Setup", u"Lang", u"", w, 32, u"C:\\cfg\\setup.ini"), 2u);
  EXPECT_EQ(std::u16string(w), u"\u65e5\u672c");
  // ANSI files are in the profile's code page (1252 here).
  PutBytes(u"C:\\cfg\\ansi.ini", "[S]\r\nK=caf\xE9\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"", w, 32, u"C:\\cfg\\ansi.ini"), 4u);
  EXPECT_EQ(std::u16string(w), u"caf\u00e9");
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"J", u"na\u00efve", u"C:\\cfg\\ansi.ini"));
  EXPECT_NE(GetBytes(u"C:\\cfg\\ansi.ini").find("J=na\xEFve"), std::string::npos);
}

PL_CHILD_MAIN(ini_reader) {
  // Every read sees one whole version: A and B are always written equal.
  // It reads until the writer's last version, bounded by time rather than
  // by a count, so a slow writer on a loaded machine is no failure.
  const ULONGLONG end = GetTickCount64() + 60000;
  while (GetTickCount64() < end) {
    char buf[4096];
    DWORD n = GetPrivateProfileSectionA("Pair", buf, sizeof buf, "C:\\cfg\\live.ini");
    std::string s(buf, n);
    if (s.find("Stop=1") != std::string::npos) {
      return 0;
    }
    size_t a = s.find("A="), b = s.find("B=");
    if (a == std::string::npos || b == std::string::npos) {
      return 3;  // a torn or missing file
    }
    if (s.substr(a + 2, s.find('\0', a) - a - 2) != s.substr(b + 2, s.find('\0', b) - b - 2)) {
      return 4;
    }
  }
  return 5;
}

PL_CHILD_MAIN(ini_writer) {
  for (int i = 0; i < 40; ++i) {
    std::string key = args[0] + std::to_string(i);
    if (!WritePrivateProfileStringA("Keys", key.c_str(), "1", "C:\\cfg\\live.ini")) {
      return 1;
    }
  }
  return 0;
}

TEST_F(Ini, RewriteIsAtomicAndWritersAreSerialised) {
  std::string pad(2000, 'p');
  auto write = [&](int i, bool stop) {
    std::string v = std::to_string(i);
    std::string sec = "A=" + v + std::string(1, '\0') + "Pad=" + pad + std::string(1, '\0') + "B=" + v +
                      std::string(1, '\0') + (stop ? std::string("Stop=1") + '\0' : std::string()) + '\0';
    return WritePrivateProfileSectionA("Pair", sec.c_str(), "C:\\cfg\\live.ini");
  };
  ASSERT_TRUE(write(0, false));
  auto reader = pl::test::RunChild("ini_reader", {}, {.wait = false});
  for (int i = 1; i < 200; ++i) {
    ASSERT_TRUE(write(i, false));
  }
  ASSERT_TRUE(write(200, true));
  EXPECT_EQ(pl::test::WaitChild(reader).exitCode, 0);

  // Two writers at once: no key is lost.
  auto w1 = pl::test::RunChild("ini_writer", {"x"}, {.wait = false});
  auto w2 = pl::test::RunChild("ini_writer", {"y"}, {.wait = false});
  EXPECT_EQ(pl::test::WaitChild(w1).exitCode, 0);
  EXPECT_EQ(pl::test::WaitChild(w2).exitCode, 0);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(GetPrivateProfileIntA("Keys", ("x" + std::to_string(i)).c_str(), 0, "C:\\cfg\\live.ini"), 1u);
    EXPECT_EQ(GetPrivateProfileIntA("Keys", ("y" + std::to_string(i)).c_str(), 0, "C:\\cfg\\live.ini"), 1u);
  }
}

}  // namespace
