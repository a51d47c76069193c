/*
 * registry_kill_test.cpp - the hives when their writer is killed.
 *
 * A child writes and deletes values and keys of a machine and a user hive
 * in a loop; it is killed (SIGKILL) at a random point of a seeded schedule
 * (kill.h).  After each kill every hive passes SQLite's integrity check and
 * opens, and every value holds one whole write: a value's bytes name the
 * write they came from (its generation and length, then the generation
 * repeated), so a value mixed from two writes, cut short or emptied shows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "kill.h"
#include "pl/le.h"
#include "pl/root.h"
#include "windows.h"

namespace {

const WCHAR kMachineKey[] = u"SOFTWARE\\KillTest";
const WCHAR kUserKey[] = u"Software\\KillTest";
constexpr DWORD kSlots = 8; /* values and subkeys the writer cycles through */

std::u16string Name(const char16_t *prefix, DWORD n) {
  return std::u16string(prefix) + char16_t(u'0' + n);
}

/* The bytes of write `gen` of a value: gen, length, then gen repeated. */
std::vector<BYTE> Content(DWORD gen) {
  DWORD words = 256 + (gen % 7) * 300;
  std::vector<BYTE> b(words * 4);
  for (DWORD i = 0; i < words; ++i) pl_put32(&b[i * 4], i == 1 ? words * 4 : gen);
  return b;
}

/* Why data is not one whole write ("" when it is). */
std::string Whole(const std::vector<BYTE> &b) {
  if (b.size() < 8) return "shorter than its header";
  DWORD gen = pl_get32(&b[0]);
  if (pl_get32(&b[4]) != b.size()) return "length " + std::to_string(b.size()) + " where the write had " +
                                           std::to_string(pl_get32(&b[4]));
  if (Content(gen) != b) return "bytes of another write inside";
  return "";
}

void CheckIntegrity(const std::string &file) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << file;
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK) << file;
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << file;
  EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") << file;
  sqlite3_finalize(st);
  sqlite3_close(db);
}

/* Every value and subkey of one writer's key. */
void CheckKey(HKEY root, const WCHAR *path) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(root, path, 0, KEY_READ, &k), ERROR_SUCCESS);
  for (DWORD n = 0; n < kSlots; ++n) {
    std::u16string v = Name(u"V", n);
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(k, v.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) continue; /* deleted, or not yet written */
    ASSERT_EQ(rc, ERROR_SUCCESS);
    std::vector<BYTE> b(size);
    ASSERT_EQ(RegQueryValueExW(k, v.c_str(), nullptr, &type, b.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(Whole(b), "") << "value " << char(u'0' + n);
    HKEY sub = nullptr;
    std::u16string s = Name(u"K", n);
    if (RegOpenKeyExW(k, s.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      DWORD d = 0, ds = sizeof d;
      LONG r = RegQueryValueExW(sub, u"gen", nullptr, &type, reinterpret_cast<BYTE *>(&d), &ds);
      EXPECT_TRUE(r == ERROR_FILE_NOT_FOUND || (r == ERROR_SUCCESS && type == REG_DWORD && ds == 4));
      RegCloseKey(sub);
    }
  }
  RegCloseKey(k);
}

}  // namespace

/* The writer: args[0] is the first generation.  After its first write it
 * makes the file `started` of the machine root. */
PL_CHILD_MAIN(registry_writer) {
  DWORD gen = DWORD(std::stoul(args.at(0)));
  HKEY keys[2] = {};
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &keys[0], nullptr) ||
      RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &keys[1], nullptr)) {
    return 1;
  }
  for (bool first = true;; ++gen, first = false) {
    for (HKEY k : keys) {
      DWORD n = gen % kSlots;
      std::u16string v = Name(u"V", n), s = Name(u"K", n), other = Name(u"K", (n + 4) % kSlots);
      std::vector<BYTE> b = Content(gen);
      if (gen % 3 == 2) RegDeleteValueW(k, v.c_str());
      else RegSetValueExW(k, v.c_str(), 0, REG_BINARY, b.data(), DWORD(b.size()));
      HKEY sub = nullptr;
      if (RegCreateKeyExW(k, s.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(sub, u"gen", 0, REG_DWORD, reinterpret_cast<BYTE *>(&gen), 4);
        RegCloseKey(sub);
      }
      RegDeleteTreeW(k, other.c_str());
    }
    if (first) fclose(fopen(pl::RootPath("started").c_str(), "w"));
  }
}

TEST(RegistryKill, EveryHiveWholeAfterEachKill) {
  pl::test::KillSchedule schedule;
  for (int round = 0; round < schedule.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(schedule.seed));
    std::filesystem::remove(pl::RootPath("started"));
    auto child = pl::test::RunChild("registry_writer", {std::to_string(round * 100000)}, {.wait = false});
    ASSERT_TRUE(pl::test::WaitForFile(pl::RootPath("started")));
    schedule.Sleep(1, 60);
    pl::test::KillChild(child);
    for (const auto &e : std::filesystem::recursive_directory_iterator(pl::RootPath("registry"))) {
      if (e.path().extension() == ".db") CheckIntegrity(e.path().string());
    }
    CheckKey(HKEY_LOCAL_MACHINE, kMachineKey);
    CheckKey(HKEY_CURRENT_USER, kUserKey);
    if (HasFailure()) break;
  }
}
