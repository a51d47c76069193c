// Tests of the .reg text form: a tree exported, deleted and imported comes
// back byte for byte; deletions and bad lines of an import; the depth and
// name limits in every create path; an export of a tree deeper than the
// limit (a hive file written before it) on a small stack.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "pl/registry.h"
#include "pl/root.h"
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

// "k\k\...\k", levels deep.
std::u16string Chain(size_t levels) {
  std::u16string p;
  for (size_t i = 0; i < levels; ++i) p += i ? u"\\k" : u"k";
  return p;
}

bool Exists(HKEY root, const std::u16string &path) {
  HKEY k;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

TEST(RegText, KeysDeeperThanWindowsAllowsAreRefusedInEveryCreatePath) {
  // The API: 512 levels below the hive's root are the most.
  HKEY k, deeper;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Chain(512).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyW(k, u"one more", &deeper), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(k, "one more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
  EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, (u"fresh\\" + Chain(512)).c_str(), &k), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"fresh")) << "nothing of a refused path is written";

  // An import applies its lines one by one: a key per level, 600 levels;
  // the 513th is refused with its line and key, the 512 before it stay.
  std::u16string text = u"Windows Registry Editor Version 5.00\n\n";
  for (size_t level = 1; level <= 600; ++level) {
    text += u"[HKEY_CURRENT_USER\\n\\" + Chain(level - 1) + u"]\n";
  }
  std::string err;
  EXPECT_EQ(pl::RegImportText(text, &err), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(err.rfind("line 515 [HKEY_CURRENT_USER\\n\\k\\k", 0), 0u) << err;
  EXPECT_NE(err.find("the key is 513 levels deep, more than 512"), std::string::npos) << err;
  EXPECT_TRUE(Exists(HKEY_CURRENT_USER, u"n\\" + Chain(511)));
  EXPECT_FALSE(Exists(HKEY_CURRENT_USER, u"n\\" + Chain(512)));

  // One line naming a key 600 levels deep writes nothing; so do a name
  // and a value name over their limits.
  struct Case {
    std::u16string line;   // the line after the version line
    const char *reason;    // in the error
    const char16_t *gone;  // a key that must not exist
  } cases[] = {
      {u"[HKCU\\single\\" + Chain(599) + u"]", "600 levels deep", u"single"},
      {u"[HKCU\\long\\" + std::u16string(256, u'n') + u"]", "a key name is longer than 255", u"long"},
      {u"[HKCU\\v]\n\"" + std::u16string(16384, u'n') + u"\"=dword:1", "longer than 16383", nullptr},
  };
  for (const auto &c : cases) {
    err.clear();
    EXPECT_EQ(pl::RegImportText(u"Windows Registry Editor Version 5.00\n" + c.line + u"\n", &err),
              ERROR_INVALID_PARAMETER);
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    if (c.gone) {
      EXPECT_FALSE(Exists(HKEY_CURRENT_USER, c.gone));
    }
  }
}

// Writes levels keys "k" one below the other under HKCU\Planted straight
// into the user's hive file, as an older build or another program could
// have left it; answers false on any failure.
bool PlantChain(size_t levels) {
  HKEY top;
  if (RegCreateKeyW(HKEY_CURRENT_USER, u"Planted", &top) != ERROR_SUCCESS) return false;
  RegCloseKey(top);
  std::string hive;
  for (const auto &e : std::filesystem::directory_iterator(pl::RootPath("registry/users"))) {
    if (e.path().extension() == ".db") hive = e.path().string();
  }
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open(hive.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_int64 parent = 0;
  sqlite3_stmt *st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE fold='PLANTED'", -1, &st, nullptr) == SQLITE_OK &&
       sqlite3_step(st) == SQLITE_ROW;
  if (ok) parent = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO keys(parent,name,fold,wlen,written) VALUES(?1,'k','K',1,0)", -1, &st,
                                nullptr) == SQLITE_OK;
  for (size_t i = 0; ok && i < levels; ++i) {
    sqlite3_bind_int64(st, 1, parent);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    parent = sqlite3_last_insert_rowid(db);
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

TEST(RegText, ExportOfATreeDeeperThanTheLimitNeedsNoDeepStack) {
  constexpr size_t kLevels = 3000;           // far past the limit
  constexpr size_t kStackBytes = 256 << 10;  // a recursion per level needs more
  ASSERT_TRUE(PlantChain(kLevels));
  struct Run {
    LONG rc = -1;
    std::u16string text;
  } run;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, &attr,
                [](void *p) -> void * {
                  auto *r = static_cast<Run *>(p);
                  r->rc = pl::RegExportText(u"HKCU\\Planted", &r->text);
                  return nullptr;
                },
                &run),
            0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(run.rc, ERROR_SUCCESS);
  size_t sections = 0;
  for (size_t at = 0; (at = run.text.find(u"\r\n[", at)) != std::u16string::npos; ++at) ++sections;
  EXPECT_EQ(sections, kLevels + 1);
  EXPECT_NE(run.text.find(u"[HKEY_CURRENT_USER\\Planted\\" + Chain(kLevels) + u"]\r\n"), std::u16string::npos);
}

}  // namespace
