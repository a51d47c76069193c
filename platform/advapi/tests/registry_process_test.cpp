// Tests of the registry shared by processes: concurrent writers, a writer
// killed mid-loop, and an unprivileged process against HKLM and its HKCU.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "pl/registry.h"
#include "pl/root.h"
#include "windows.h"

namespace {

// Child bodies declared with PL_CHILD_MAIN do the registry work and report through their exit
// code, where 0 means success. Each TEST starts them by name with RunChild, waits for them or
// kills them, and then judges the result from its own process. Parent and children share no
// memory, so what passes between them is the registry itself, and two tests also look at the
// database files behind it. The order inside the tests matters: counts are read after the writers
// have ended, and the key that the unprivileged child probes is made before that child starts.
constexpr int kWriters = 4;           // child processes writing at once
constexpr int kThreadsPerWriter = 2;  // threads in each
constexpr int kPerThread = 150;       // values each thread writes
constexpr DWORD kBlob = 4096;         // bytes of each value of the long writer

LONG SetDword(HKEY k, const std::u16string &name, DWORD v) {
  return RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
}

// Widens byte by byte, so it is right for ASCII text only. The names built here are letters,
// digits and hyphens.
std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// Writes kPerThread values from each of kThreadsPerWriter threads.
PL_CHILD_MAIN(reg_writer) {
  std::vector<std::thread> threads;
  // One slot for each thread, so the threads need no lock: -1 means the key could not be opened, a
  // positive number counts failed writes. The slots are read only after the joins.
  std::vector<int> failures(kThreadsPerWriter, 0);
  for (int t = 0; t < kThreadsPerWriter; ++t) {
    // t is captured by value because the loop changes it while earlier threads are running. The
    // rest is captured by reference, which holds because the threads are joined before this
    // function returns.
    threads.emplace_back([&, t] {
      HKEY k;
      // Each thread opens its own handle, and whichever comes first creates the key. The other
      // threads and processes then open the existing one, so creation itself is raced as well.
      LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr);
      if (rc != ERROR_SUCCESS) {
        fprintf(stderr, "create failed: %ld\n", static_cast<long>(rc));
        failures[t] = -1;
        return;
      }
      for (int i = 0; i < kPerThread; ++i) {
        // Writer, thread and index make the name unique, for example w2-1-37. No two writes share
        // a value, so a lost update shows up as a missing name.
        LONG rc = SetDword(k, U(args[0] + "-" + std::to_string(t) + "-" + std::to_string(i)), static_cast<DWORD>(i));
        if (rc != ERROR_SUCCESS) {
          fprintf(stderr, "set failed: %ld\n", static_cast<long>(rc));
          ++failures[t];
        }
      }
      RegCloseKey(k);
    });
  }
  for (auto &t : threads) t.join();
  // A failed create or write in any thread turns into exit code 1, which the parent sees together
  // with the printed output.
  for (int f : failures) {
    if (f) return 1;
  }
  return 0;
}

TEST(RegProcesses, ConcurrentWritersLoseNoUpdate) {
  std::vector<pl::test::ChildResult> kids;
  for (int w = 0; w < kWriters; ++w) {
    // With wait = false the call does not wait for the child to end, so the writers overlap.
    // Waiting here would run them one after another and test nothing about sharing.
    kids.push_back(pl::test::RunChild("reg_writer", {"w" + std::to_string(w)}, {.wait = false}));
  }
  for (auto &k : kids) {
    auto r = pl::test::WaitChild(k, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 4 writers * 2 threads * 150 values = 1200. The names are distinct, so a smaller count means
  // that a write reported as successful was lost.
  EXPECT_EQ(values, static_cast<DWORD>(kWriters * kThreadsPerWriter * kPerThread));
  for (int w = 0; w < kWriters; ++w) {
    for (int t = 0; t < kThreadsPerWriter; ++t) {
      // Steps of 37 sample the indexes 0, 37, 74, 111 and 148 of each thread, 40 values in all.
      // The count above covers presence, this covers the link between name and data.
      for (int i = 0; i < kPerThread; i += 37) {
        DWORD v = 0, size = sizeof v;
        std::u16string name = U("w" + std::to_string(w) + "-" + std::to_string(t) + "-" + std::to_string(i));
        ASSERT_EQ(RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(v, static_cast<DWORD>(i));
      }
    }
  }
  RegCloseKey(k);
}

// Writes for ever: value vN of kBlob bytes N & 0xff in key K(N % 7), a
// subkey made and deleted now and then, and "last" = N after each value.
PL_CHILD_MAIN(reg_long_writer) {
  HKEY root;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Loop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                      nullptr) != ERROR_SUCCESS) {
    return 1;
  }
  // Allocated once at full size. Each round refills it with one repeated byte, so a value torn
  // between two writes would show mixed bytes.
  std::string blob(kBlob, '\0');
  for (DWORD n = 0;; ++n) {
    HKEY k;
    if (RegCreateKeyW(root, U("K" + std::to_string(n % 7)).c_str(), &k) != ERROR_SUCCESS) return 2;
    // Only the low 8 bits of n fit the pattern. For n = 300 the value v300 goes into K6 (300 % 7)
    // and is filled with 0x2c (300 & 0xff); the test computes both the same way.
    blob.assign(kBlob, static_cast<char>(n & 0xff));
    if (RegSetValueExW(k, U("v" + std::to_string(n)).c_str(), 0, REG_BINARY,
                       reinterpret_cast<const BYTE *>(blob.data()), kBlob) != ERROR_SUCCESS) {
      return 3;
    }
    HKEY t;
    // Creates two levels in one call and deletes them again below, so that a kill may also land in
    // the middle of key creation or of a tree deletion.
    RegCreateKeyW(k, u"temp\\deeper", &t);
    RegCloseKey(t);
    RegDeleteTreeW(k, u"temp");
    RegCloseKey(k);
    // Must come after the value itself. Once "last" reads n, the values v0 to vn have all been
    // reported as stored, and the test relies on that. Written first, it could promise a value
    // that the kill prevented.
    if (SetDword(root, u"last", n) != ERROR_SUCCESS) return 4;
  }
}

TEST(RegProcesses, KilledWriterLeavesTheHiveWhole) {
  auto kid = pl::test::RunChild("reg_long_writer", {}, {.wait = false});
  // Let it write a good while, then kill it wherever it is.
  DWORD last = 0;
  // Waits for "last" to reach 300 and gives up after 3000 rounds of 5 ms, at least 15 s. The key
  // may not exist yet in the first rounds, so a failed open just means another try.
  for (int tries = 0; tries < 3000 && last < 300; ++tries) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Loop", 0, KEY_READ, &k) == ERROR_SUCCESS) {
      DWORD size = sizeof last;
      // The result is not checked: the key can be there before "last" has been written for the
      // first time.
      RegQueryValueExW(k, u"last", nullptr, nullptr, reinterpret_cast<BYTE *>(&last), &size);
      RegCloseKey(k);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pl::test::KillChild(kid);
  // Tells a writer that was too slow or failed early from a damaged hive. Without it the checks
  // below could pass on almost no data.
  ASSERT_GE(last, 300u);

  // The file passes SQLite's own check.
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(pl::RootPath("registry/machine.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt *st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
  // The column text belongs to the statement, so it is compared before this call. The statement
  // goes before the connection, because sqlite3_close refuses to close while one is still open.
  sqlite3_finalize(st);
  sqlite3_close(db);

  // Every value up to the last one reported is there and whole.
  HKEY root;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Loop", 0, KEY_READ, &root), ERROR_SUCCESS);
  DWORD final = 0, size = sizeof final;
  ASSERT_EQ(RegQueryValueExW(root, u"last", nullptr, nullptr, reinterpret_cast<BYTE *>(&final), &size), ERROR_SUCCESS);
  // The writer may have gone on between the last poll and the kill, so the stored number can be
  // higher than the one seen, but never lower.
  EXPECT_GE(final, last);
  std::string blob(kBlob, '\0');
  // Stops at final. The kill may have come after the next value was stored and before "last" was
  // updated, so a value final + 1 may or may not exist and is not judged.
  for (DWORD n = 0; n <= final; ++n) {
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(root, U("K" + std::to_string(n % 7)).c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD cb = kBlob;
    ASSERT_EQ(RegQueryValueExW(k, U("v" + std::to_string(n)).c_str(), nullptr, nullptr,
                               reinterpret_cast<BYTE *>(blob.data()), &cb),
              ERROR_SUCCESS)
        << n;
    ASSERT_EQ(cb, kBlob);
    ASSERT_EQ(blob, std::string(kBlob, static_cast<char>(n & 0xff))) << n;
    RegCloseKey(k);
  }
  RegCloseKey(root);
  // And the hive takes writes again.
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Loop\\after", &root), ERROR_SUCCESS);
  RegCloseKey(root);
}

// Run as uid 65534: reads HKLM, is refused every write there (by the calls
// and by the hive file), writes its own HKCU.
PL_CHILD_MAIN(reg_unprivileged) {
  int bad = 0;
  // Records a failure and goes on, so one run reports every refusal that did not happen. The count
  // becomes the exit code.
  auto expect = [&](bool ok, const char *what) {
    if (!ok) {
      printf("FAILED: %s\n", what);
      ++bad;
    }
  };
  HKEY k = nullptr, w = nullptr;
  expect(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", 0, KEY_READ, &k) == ERROR_SUCCESS, "open HKLM read");
  char buf[16] = {};
  DWORD size = sizeof buf;
  expect(RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size) == ERROR_SUCCESS &&
             std::string(buf) == "root",
         "read HKLM value");
  // The handle was opened with KEY_READ, so the refusal is due to the rights of the handle. The
  // opens below test the rights of the user instead.
  expect(RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2) == ERROR_ACCESS_DENIED,
         "set through a read handle");
  RegCloseKey(k);
  expect(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", 0, KEY_SET_VALUE, &w) == ERROR_ACCESS_DENIED,
         "open HKLM for write");
  expect(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &w,
                         nullptr) == ERROR_ACCESS_DENIED,
         "create-open HKLM for all access");
  // Asks for KEY_READ only, which this user does get on existing keys. What must be refused here
  // is the creation of the key.
  expect(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked\\New", 0, nullptr, 0, KEY_READ, nullptr, &w,
                         nullptr) == ERROR_ACCESS_DENIED,
         "create under HKLM");
  expect(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked\\New", &w) == ERROR_ACCESS_DENIED, "RegCreateKey HKLM");
  expect(RegSetValueExA(HKEY_LOCAL_MACHINE, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2) ==
             ERROR_ACCESS_DENIED,
         "set on HKLM");
  expect(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked") == ERROR_ACCESS_DENIED, "delete HKLM key");
  expect(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked") == ERROR_ACCESS_DENIED, "delete HKLM tree");
  expect(pl::AppendPendingRename(u"C:\\a", u"") == ERROR_ACCESS_DENIED, "pending rename");
  // The hive file itself refuses a write.
  sqlite3 *db = nullptr;
  // SQLite falls back to a read-only connection when the file may not be written, so this open can
  // succeed. The UPDATE is then what shows the refusal.
  int rc = sqlite3_open_v2(pl::RootPath("registry/machine.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, "UPDATE vals SET data=x'00'", nullptr, nullptr, nullptr);
  }
  expect(rc != SQLITE_OK, "write to the hive file");
  // Needed after a failed open as well, since SQLite normally hands out a connection object even
  // then.
  sqlite3_close(db);
  // Its own hive takes writes.
  HKEY mine;
  expect(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Mine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &mine,
                         nullptr) == ERROR_SUCCESS,
         "create in HKCU");
  expect(RegSetValueExA(mine, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("mine"), 5) == ERROR_SUCCESS,
         "set in HKCU");
  size = sizeof buf;
  expect(RegQueryValueExA(mine, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size) == ERROR_SUCCESS &&
             std::string(buf) == "mine",
         "read back from HKCU");
  RegCloseKey(mine);
  return bad;
}

TEST(RegProcesses, UnprivilegedUserReadsHklmAndWritesOnlyItsHkcu) {
  // Only a privileged process can start a child under another uid, so the test is skipped
  // otherwise.
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  HKEY k;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", &k), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE *>("root"), 5), ERROR_SUCCESS);
  RegCloseKey(k);
  auto r = pl::test::RunChild("reg_unprivileged", {}, {.unprivileged = true});
  EXPECT_EQ(r.exitCode, 0) << r.output;

  // The value is untouched; the machine hive is root's, 0644.
  char buf[16] = {};
  DWORD size = sizeof buf;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Locked", 0, KEY_READ, &k), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "root");
  RegCloseKey(k);
  struct stat st;
  ASSERT_EQ(stat(pl::RootPath("registry/machine.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // The mask drops the file type bits that st_mode also carries. 0644 lets others read the hive
  // and leaves writing to its owner.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The child's hive is its own, 0600, and an administrator reads it.
  std::u16string sid;
  WCHAR name[128];
  for (DWORD i = 0;; ++i) {
    // In and out: capacity before the call, length of the name after it. It has to be set again
    // for each key, or a short name would shrink the room for the next.
    DWORD cch = 128;
    if (RegEnumKeyExW(HKEY_USERS, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::u16string n(name, cch);
    // Leaves the key of the unprivileged user, whose SID is not known beforehand. The assertion
    // below catches the case that no such key is listed.
    if (n != u".DEFAULT" && n != u"S-1-5-18") sid = n;
  }
  ASSERT_FALSE(sid.empty());
  std::string file = pl::RootPath("registry/users/" + std::string(sid.begin(), sid.end()) + ".db");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A hive file that is not its user's own is never opened.
  ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, (sid + u"\\Software\\Mine").c_str(), 0, KEY_READ, &k), ERROR_ACCESS_DENIED);
  // Puts the owner back, and the same open then succeeds. That shows the refusal came from the
  // owner alone.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, (sid + u"\\Software\\Mine").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "v", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "mine");
  RegCloseKey(k);
}
