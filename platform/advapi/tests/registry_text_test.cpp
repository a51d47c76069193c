// Tests of the .reg text form: a tree exported, deleted and imported comes
// back byte for byte; deletions and bad lines of an import.
#include <gtest/gtest.h>

#include <string>

#include "pl/registry.h"
#include "windows.h"

namespace {

LONG SetRaw(HKEY k, const char16_t *name, DWORD type, const std::string &data) {
  return RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE *>(data.data()), static_cast<DWORD>(data.size()));
}

TEST(RegText, ExportImportRoundTripsATree) {
  HKEY app, sub;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\App", &app), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyW(app, u"Sub\\Deeper", &sub), ERROR_SUCCESS);
  const std::string values[][2] = {
      {"s", std::string("q\0\"\0\\\0\0\0", 8)},      // quote and backslash escaped
      {"s-raw", std::string("n\0o\0", 4)},           // no terminator: hex(1)
      {"s-nl", std::string("a\0\n\0\0\0", 6)},       // a line break: hex(1)
      {"big", std::string(300, '\x5a')},             // wraps over lines
  };
  ASSERT_EQ(SetRaw(app, u"s", REG_SZ, values[0][1]), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(app, u"s-raw", REG_SZ, values[1][1]), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(app, u"s-nl", REG_SZ, values[2][1]), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"big", REG_BINARY, values[3][1]), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"", REG_DWORD, std::string("\x1a\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"odd dword", REG_DWORD, "\1\2"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"q", REG_QWORD, "12345678"), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"m", REG_MULTI_SZ, std::string("a\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"e", REG_EXPAND_SZ, std::string("%\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"n", REG_NONE, ""), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(sub, u"\u00e9t\u00e9", 0x12345, "x"), ERROR_SUCCESS);  // any type number
  RegCloseKey(sub);
  RegCloseKey(app);

  std::u16string before;
  ASSERT_EQ(pl::RegExportText(u"HKLM\\SOFTWARE\\Vendor", &before), ERROR_SUCCESS);
  EXPECT_EQ(before.rfind(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]", 0), 0u);
  EXPECT_NE(before.find(u"\"s\"=\"q\\\"\\\\\"\r\n"), std::u16string::npos);
  EXPECT_NE(before.find(u"@=dword:0000001a\r\n"), std::u16string::npos);
  EXPECT_NE(before.find(u"\"s-raw\"=hex(1):6e,00,6f,00\r\n"), std::u16string::npos);

  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor"), ERROR_SUCCESS);
  std::string err;
  ASSERT_EQ(pl::RegImportText(before, &err), ERROR_SUCCESS) << err;
  std::u16string after;
  ASSERT_EQ(pl::RegExportText(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", &after), ERROR_SUCCESS);
  EXPECT_EQ(after, before);
}

TEST(RegText, ImportDeletesAndReportsBadLines) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Gone\\Child", &k), ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\Kept", &k), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(k, u"old", REG_BINARY, "1"), ERROR_SUCCESS);
  std::string err;
  ASSERT_EQ(pl::RegImportText(u"Windows Registry Editor Version 5.00\n\n"
                              u"[-HKEY_CURRENT_USER\\Software\\Gone]\n\"ignored\"=dword:1\n"
                              u"; a comment\n[HKCU\\Software\\Kept]\n\"old\"=-\n\"new\"=hex:01,\\\n  02\n",
                              &err),
            ERROR_SUCCESS)
      << err;
  HKEY gone;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Gone", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(k, u"old", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  char buf[4];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(k, u"new", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buf, size), "\1\2");
  RegCloseKey(k);

  struct Case {
    const char16_t *text;
    const char *where;
  } bad[] = {
      {u"REGEDIT4\n", "line 1"},
      {u"Windows Registry Editor Version 5.00\n\"v\"=dword:1\n", "line 2"},
      {u"Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\x]\n", "line 2"},
      {u"Windows Registry Editor Version 5.00\n[HKCU\\x]\n\"v\"=dword:123456789\n", "line 3"},
      {u"Windows Registry Editor Version 5.00\n[HKCU\\x]\n\"v\"=hex:1\n", "line 3"},
      {u"Windows Registry Editor Version 5.00\n[HKCU\\x]\n\"v=1\n", "line 3"},
  };
  for (const auto &c : bad) {
    err.clear();
    EXPECT_NE(pl::RegImportText(c.text, &err), ERROR_SUCCESS);
    EXPECT_EQ(err.rfind(c.where, 0), 0u) << err;
  }
}

}  // namespace
