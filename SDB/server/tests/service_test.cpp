/*
 * service_test.cpp - the real server in a child process, called through
 * the generated stubs from this process and from other ones: procedure
 * results, wake-ups through "Global\" names, lock waits across
 * processes, reads, malformed requests, a stopped and a restarted
 * server, the start event, a second instance, and what callers without
 * administrator rights may do.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "advapi/registry.h"
#include "pl/root.h"
#include "sdb_interface.h"
#include "service_fixture.h"
#include "winerror.h"

using namespace sdb::test;
namespace fs = std::filesystem;

namespace {

/* A run file of the machine root (a flag between processes). */
std::string RunFile(const std::string &name) { return pl::RootPath("run/" + name); }

/* Bounded wait for a run file. */
bool WaitForFile(const std::string &name, int seconds = 30) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (fs::exists(RunFile(name))) {
      return true;
    }
    Sleep(10);
  }
  return false;
}

/* A database with a first session, initialised. */
ULONG_PTR MakeDb(const char *name) {
  ULONG_PTR s = 0;
  EXPECT_EQ(SdbGuarded([&] { return SdbCreateDatabase(name, &s); }), 0);
  EXPECT_EQ(SdbGuarded([&] { return SdbSetInitialized(s); }), 0);
  return s;
}

/* One line "key=value" per result, as the client children print them. */
std::string Field(const std::string &out, const std::string &key) {
  size_t at = out.find(key + "=");
  if (at == std::string::npos) {
    return "?";
  }
  size_t end = out.find('\n', at);
  return out.substr(at + key.size() + 1, end - at - key.size() - 1);
}

/* A DWORD value under HKLM, or -1 when there is none. */
long long MachineDword(const char *subKey, const char *value) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return -1;
  }
  DWORD v = 0, type = 0, n = sizeof v;
  LSTATUS rc = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE *>(&v), &n);
  RegCloseKey(k);
  return rc == ERROR_SUCCESS ? (long long)v : -1;
}
bool MachineKeyExists(const char *subKey) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(k);
  return true;
}

/* A client of the same interface whose procedures are shaped wrongly:
 * the server receives frames its stubs must refuse. */
struct MisshapedIf {
  static constexpr GUID kId = sdb::SdbInterface::kId;
  static constexpr WORD kMajor = sdb::SdbInterface::kMajor, kMinor = sdb::SdbInterface::kMinor;
  static inline RPC_BINDING_HANDLE binding = nullptr;
  using Procedures = pl::rpc::Procedures<
      /* 0 with a number where the name belongs */
      LONG(pl::rpc::In<LONG>, pl::rpc::Out<ULONG_PTR>),
      /* 1 with nothing */
      LONG(),
      LONG(), LONG(), LONG(), LONG(), LONG(), LONG(),
      /* 8: a truncated request (no expiry, no block) */
      LONG(pl::rpc::In<ULONG_PTR>, pl::rpc::InString, pl::rpc::In<LONG>, pl::rpc::In<LONG>),
      LONG(),
      /* 10 with a negative size */
      LONG(pl::rpc::In<ULONG_PTR>, pl::rpc::InString, pl::rpc::In<LONG>)>;
};

}  // namespace

/* Opens database args[0] and writes a new DWORD to args[1] every 20 ms
 * until run/writer.stop exists (at most 30 s). */
PL_CHILD_MAIN(sdb_writer) {
  SdbBind(nullptr);
  ULONG_PTR s = 0;
  if (SdbGuarded([&] { return SdbOpenDatabase(args.at(0).c_str(), &s); }) != 0) {
    return 1;
  }
  for (DWORD v = 1; v < 1500 && !fs::exists(RunFile("writer.stop")); ++v) {
    if (SdbGuarded([&] { return SdbWriteItem(s, args.at(1).c_str(), (const BYTE *)&v, 4); }) != 0) {
      return 2;
    }
    Sleep(20);
  }
  return 0;
}

/* Opens database args[0], waits for its lock without limit and prints the
 * result. */
PL_CHILD_MAIN(sdb_locker) {
  SdbBind(nullptr);
  ULONG_PTR s = 0;
  if (SdbGuarded([&] { return SdbOpenDatabase(args.at(0).c_str(), &s); }) != 0) {
    return 1;
  }
  std::ofstream(RunFile("locker.waiting"));
  std::printf("lock=%ld\n", SdbGuarded([&] { return SdbLockDatabase(s, -1); }));
  return 0;
}

/* What a caller without administrator rights may do (args[0]: a database
 * the test made).  Prints each result. */
PL_CHILD_MAIN(sdb_user) {
  SdbBind(nullptr);
  ULONG_PTR s = 0, own = 0;
  const BYTE v[4] = {1, 2, 3, 4};
  std::printf("open=%ld\n", SdbGuarded([&] { return SdbOpenDatabase(args.at(0).c_str(), &s); }));
  std::printf("plainCreate=%ld\n", SdbGuarded([&] { return SdbCreateItem(s, "Plain", 2, 4, 0, v); }));
  std::printf("plainWrite=%ld\n", SdbGuarded([&] { return SdbWriteItem(s, "Plain", v, 4); }));
  std::printf("aclCreate=%ld\n", SdbGuarded([&] { return SdbCreateItem(s, "TerminateManager", 2, 4, 0, v); }));
  std::printf("aclWrite=%ld\n", SdbGuarded([&] { return SdbWriteItem(s, "AccessControlList", v, 4); }));
  std::printf("aclString=%ld\n", SdbGuarded([&] { return SdbWriteItemString(s, "AccessControlList", "x"); }));
  SdbItemInfo info{2, 0, 0, {}};
  std::printf("aclInfo=%ld\n", SdbGuarded([&] { return SdbSetItemInfo(s, "AccessControlList", &info); }));
  std::printf("aclDelete=%ld\n", SdbGuarded([&] { return SdbDeleteItem(s, "AccessControlList"); }));
  BYTE back[4] = {};
  LONG needed = 0;
  std::printf("aclRead=%ld\n", SdbGuarded([&] { return SdbReadItem(s, "AccessControlList", back, 4, &needed); }));
  std::printf("ownCreate=%ld\n", SdbGuarded([&] { return SdbCreateDatabase("UserOwn", &own); }));
  std::printf("closeAll=%ld\n", SdbGuarded([] { return SdbCloseAll(); }));
  std::printf("ownAfter=%ld\n", SdbGuarded([&] { return SdbCloseDatabase(own); }));
  std::printf("quiet=%ld\n", SdbGuarded([] { return SdbCloseAllQuiet(); }));
  const DWORD on = 1;
  const BYTE when[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::printf("regAllowed=%ld\n", SdbGuarded([&] {
    return SdbSetRegistryValue(SDB_BUILD_SUITE_KEY "\\psp", "PSPAutoRun", REG_DWORD, (const BYTE *)&on, 4);
  }));
  std::printf("regTime=%ld\n", SdbGuarded([&] {
    return SdbSetRegistryValue(SDB_BUILD_SUITE_KEY "\\PSP", "PSPAutoRunTime", REG_BINARY, when, 8);
  }));
  std::printf("regDirpath=%ld\n", SdbGuarded([&] {
    return SdbSetRegistryValue(SDB_BUILD_SUITE_KEY, "DIRPATH", REG_SZ, (const BYTE *)"C:\\x", 5);
  }));
  std::printf("regNewKey=%ld\n", SdbGuarded([&] {
    return SdbSetRegistryValue(SDB_BUILD_SUITE_KEY "\\Other", "PSPAutoRun", REG_DWORD, (const BYTE *)&on, 4);
  }));
  std::printf("regWrongType=%ld\n", SdbGuarded([&] {
    return SdbSetRegistryValue(SDB_BUILD_SUITE_KEY "\\PSP", "PSPAutoRun", REG_BINARY, (const BYTE *)&on, 4);
  }));
  std::printf("printer=%ld\n", SdbGuarded([] { return SdbQueryPrinterData("DeleteEverything:P1"); }));
  return 0;
}

TEST(SdbService, ProcedureResults) {
  ServiceChild svc = StartService();
  ULONG_PTR a = 0, b = 0, c = 0, none = 0;
  const BYTE four[4] = {0x11, 0x22, 0x33, 0x44};
  SdbDatabaseInfo dbi{};
  SdbItemInfo ii{};
  struct Case {
    const char *what;          /* the call              */
    std::function<LONG()> f;   /* the call itself        */
    long expected;             /* its result             */
  };
  const Case cases[] = {
      {"create", [&] { return SdbCreateDatabase("DB", &a); }, 0},
      {"create again", [&] { return SdbCreateDatabase("DB", &none); }, -2},
      {"open unknown", [&] { return SdbOpenDatabase("Nope", &none); }, -3},
      {"open", [&] { return SdbOpenDatabase("DB", &b); }, 0},
      {"open third", [&] { return SdbOpenDatabase("DB", &c); }, 0},
      {"lock before initialised", [&] { return SdbLockDatabase(a, 0); }, -4},
      {"initialised", [&] { return SdbSetInitialized(a); }, 0},
      {"item type -1", [&] { return SdbCreateItem(a, "Bad", -1, 0, 0, nullptr); }, -26},
      {"item type 7", [&] { return SdbCreateItem(a, "Seven", 7, 0, 0, nullptr); }, 0},
      {"item", [&] { return SdbCreateItem(a, "Status", 2, 4, 0, four); }, 0},
      {"item again", [&] { return SdbCreateItem(a, "Status", 2, 0, 0, nullptr); }, -18},
      {"lock", [&] { return SdbLockDatabase(a, 0); }, 0},
      {"relock", [&] { return SdbLockDatabase(a, 0); }, 0},
      {"other's lock", [&] { return SdbLockDatabase(b, 0); }, -5},
      {"other's lock timed", [&] { return SdbLockDatabase(b, 30); }, -5},
      {"write under lock", [&] { return SdbWriteItem(b, "Status", four, 4); }, -5},
      {"holder writes", [&] { return SdbWriteItem(a, "Status", four, 4); }, 0},
      {"set info under lock", [&] {
         SdbItemInfo in{2, 0, 0, {}};
         return SdbSetItemInfo(a, "Status", &in);
       }, -5},
      {"other unlocks", [&] { return SdbUnlockDatabase(b); }, -7},
      {"unlock", [&] { return SdbUnlockDatabase(a); }, 0},
      {"unlock again", [&] { return SdbUnlockDatabase(a); }, -6},
      {"write unknown item", [&] { return SdbWriteItem(a, "Nope", four, 4); }, -19},
      {"string", [&] { return SdbWriteItemString(b, "Seven", "text"); }, 0},
      {"advise", [&] { return SdbAdviseItem(b, "Status", 3); }, 0},
      {"advise unknown", [&] { return SdbAdviseItem(b, "Nope", 3); }, -19},
      {"info", [&] { return SdbGetDatabaseInfo(c, &dbi); }, 0},
      {"item info", [&] { return SdbGetItemInfo(a, "Status", &ii); }, 0},
      {"stray unadvise", [&] { return SdbUnadviseItem(c, "Status"); }, 0},
      {"delete", [&] { return SdbDeleteItem(a, "Seven"); }, 0},
      {"delete again", [&] { return SdbDeleteItem(a, "Seven"); }, -19},
      {"unknown session", [&] { return SdbGetDatabaseInfo(12345, &dbi); }, -1},
      {"close", [&] { return SdbCloseDatabase(c); }, 0},
      {"close again", [&] { return SdbCloseDatabase(c); }, -1},
      {"printer without colon", [] { return SdbQueryPrinterData("Refresh"); }, -38},
      {"printer read verb", [] { return SdbQueryPrinterData("ReadRequest:P1"); }, -38},
      {"printer other verb", [] { return SdbQueryPrinterData("Format:P1"); }, 5},
      {"printer without name", [] { return SdbQueryPrinterData("Refresh:"); }, 5},
      {"printer not there", [] { return SdbQueryPrinterData("Refresh:NoSuchPrinter"); }, -38},
      {"registry outside", [] {
         return SdbSetRegistryValue("SOFTWARE\\Elsewhere", "X", REG_DWORD, (const BYTE *)"\1\0\0\0", 4);
       }, 5},
      {"registry inside", [] {
         return SdbSetRegistryValue(SDB_BUILD_SUITE_KEY "\\Admin", "Level", REG_DWORD, (const BYTE *)"\7\0\0\0", 4);
       }, 0},
      {"quiet close all", [] { return SdbCloseAllQuiet(); }, 0},
      {"gone", [&] { return SdbGetDatabaseInfo(a, &dbi); }, -1},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(SdbGuarded(k.f), k.expected) << k.what;
    if (k.f && std::string(k.what) == "info") {
      EXPECT_EQ(dbi.sessionCount, 3) << "every open session counts";
      EXPECT_EQ(dbi.itemCount, 2);
      SYSTEMTIME zero{};
      EXPECT_EQ(std::memcmp(&dbi.reserved, &zero, sizeof zero), 0);
    }
    if (std::string(k.what) == "item info") {
      EXPECT_EQ(ii.type, 2);
      EXPECT_EQ(ii.flags & 7, 3) << "the stray unadvise has not run yet";
      EXPECT_NE(ii.lastWrite.wYear, 0);
    }
  }
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(none, 0u) << "failed creates and opens give session 0";
  EXPECT_FALSE(MachineKeyExists("SOFTWARE\\Elsewhere"));
  EXPECT_EQ(MachineDword(SDB_BUILD_SUITE_KEY "\\Admin", "Level"), 7);
  EXPECT_EQ(StopService(svc), 0);
}

TEST(SdbService, ReadsOfEverySize) {
  ServiceChild svc = StartService();
  ULONG_PTR s = MakeDb("R");
  ASSERT_EQ(SdbGuarded([&] { return SdbCreateItem(s, "Text", 3, 0, 0, nullptr); }), 0);
  ASSERT_EQ(SdbGuarded([&] { return SdbWriteItemString(s, "Text", "hello"); }), 0);
  struct Case {
    LONG size;          /* buffer size asked           */
    LONG needed;        /* needed answered             */
    const char *bytes;  /* the buffer after the call   */
    size_t n;           /* bytes of it compared        */
  };
  const Case cases[] = {
      {0, 6, "", 0},                  /* the full size, nothing copied      */
      {3, 3, "hel", 3},               /* the first bytes                    */
      {10, 6, "hello\0\0\0\0\0", 10}, /* the value, then zeros              */
  };
  for (const Case &k : cases) {
    std::vector<BYTE> buf(k.size + 1, 0xEE);
    LONG needed = -1;
    EXPECT_EQ(SdbGuarded([&] { return SdbReadItem(s, "Text", buf.data(), k.size, &needed); }), 0);
    EXPECT_EQ(needed, k.needed) << k.size;
    EXPECT_EQ(std::memcmp(buf.data(), k.bytes, k.n), 0) << k.size;
    EXPECT_EQ(buf[k.size], 0xEE) << "nothing beyond the buffer is touched";
  }
  LONG needed = 0;
  BYTE b[4];
  EXPECT_EQ(SdbGuarded([&] { return SdbReadItem(s, "Nope", b, 4, &needed); }), -19);
  EXPECT_EQ(StopService(svc), 0);
}

TEST(SdbService, SubscriberWokenByAnotherProcessesWrite) {
  ServiceChild svc = StartService();
  ULONG_PTR s = MakeDb("Wake");
  ASSERT_EQ(SdbGuarded([&] { return SdbCreateItem(s, "Level", 2, 0, 0, nullptr); }), 0);
  ASSERT_EQ(SdbGuarded([&] { return SdbAdviseItem(s, "Level", 2); }), 0);
  const std::string name = "Global\\" + sdb::ItemEventName(Names().prefix, "Wake", "Level", "Changed");
  HANDLE changed = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(changed, nullptr);
  auto writer = pl::test::RunChild("sdb_writer", {"Wake", "Level"}, {.wait = false});
  EXPECT_EQ(WaitForSingleObject(changed, 20000), WAIT_OBJECT_0) << "the write of the other process woke us";
  std::ofstream(RunFile("writer.stop"));
  EXPECT_EQ(pl::test::WaitChild(writer, 60).exitCode, 0);
  CloseHandle(changed);
  EXPECT_EQ(StopService(svc), 0);
}

TEST(SdbService, LockWaiterReleasedByAnotherProcessesUnlock) {
  ServiceChild svc = StartService();
  ULONG_PTR s = MakeDb("Locks");
  ASSERT_EQ(SdbGuarded([&] { return SdbLockDatabase(s, 0); }), 0);
  auto locker = pl::test::RunChild("sdb_locker", {"Locks"}, {.wait = false});
  ASSERT_TRUE(WaitForFile("locker.waiting"));
  /* The waiter holds no lock of the server: other calls proceed. */
  SdbDatabaseInfo info{};
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(s, &info); }), 0);
    if (info.sessionCount == 2) {
      break;
    }
    Sleep(10);
  }
  EXPECT_EQ(info.sessionCount, 2);
  Sleep(100); /* let the waiter reach its wait */
  EXPECT_EQ(SdbGuarded([&] { return SdbUnlockDatabase(s); }), 0);
  auto r = pl::test::WaitChild(locker, 30);
  EXPECT_EQ(Field(r.output, "lock"), "0") << r.output;
  EXPECT_EQ(SdbGuarded([&] { return SdbLockDatabase(s, 0); }), -5) << "the other process holds it now";
  EXPECT_EQ(StopService(svc), 0);
}

TEST(SdbService, MalformedRequestsAreRefusedAndRunNothing) {
  ServiceChild svc = StartService();
  MisshapedIf::binding = sdb::SdbInterface::binding;
  ULONG_PTR s = 0;
  EXPECT_EQ(SdbGuarded([&] { return pl::rpc::ClientStub<MisshapedIf, 0>{}(7, &s); }), RPC_X_BAD_STUB_DATA);
  EXPECT_EQ(SdbGuarded([] { return pl::rpc::ClientStub<MisshapedIf, 1>{}(); }), RPC_X_BAD_STUB_DATA);
  ULONG_PTR db = MakeDb("Frames");
  EXPECT_EQ(SdbGuarded([&] { return pl::rpc::ClientStub<MisshapedIf, 8>{}(db, "Made", 2, 0); }),
            RPC_X_BAD_STUB_DATA);
  EXPECT_EQ(SdbGuarded([&] { return pl::rpc::ClientStub<MisshapedIf, 10>{}(db, "Made", -4); }),
            RPC_X_BAD_STUB_DATA);
  SdbDatabaseInfo info{};
  EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(db, &info); }), 0);
  EXPECT_EQ(info.itemCount, 0) << "no body ran";
  EXPECT_EQ(SdbGuarded([&] { return SdbOpenDatabase("\x07", &s); }), -3);
  EXPECT_EQ(StopService(svc), 0);
  EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(db, &info); }), RPC_S_SERVER_UNAVAILABLE);
}

TEST(SdbService, RestartForgetsDatabasesAndHandles) {
  ServiceChild svc = StartService();
  ULONG_PTR old = MakeDb("Kept");
  EXPECT_EQ(StopService(svc), 0);
  svc = StartService();
  SdbDatabaseInfo info{};
  ULONG_PTR s = 0;
  EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(old, &info); }), -1);
  EXPECT_EQ(SdbGuarded([&] { return SdbOpenDatabase("Kept", &s); }), -3);
  EXPECT_EQ(StopService(svc), 0);
}

TEST(SdbService, StartEventReleasesWaiterAtStartAndStop) {
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, Names().startEvent.c_str());
  ASSERT_NE(start, nullptr);
  /* The waiter waits before the service can pulse. */
  DWORD atStart = WAIT_FAILED;
  std::thread waiter([&] { atStart = WaitForSingleObject(start, 30000); });
  Sleep(50);
  ServiceChild svc = StartService(false);
  waiter.join();
  EXPECT_EQ(atStart, WAIT_OBJECT_0) << "released when the service started";
  EXPECT_TRUE(WaitUntilServing());
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_TIMEOUT) << "a pulse, not a set";
  EXPECT_EQ(StopService(svc), 0);
  EXPECT_EQ(WaitForSingleObject(start, 0), WAIT_OBJECT_0) << "set when the service stopped";
  CloseHandle(start);
}

TEST(SdbService, SecondInstanceStopsAtOnce) {
  ServiceChild first = StartService();
  ULONG_PTR s = MakeDb("First");
  auto second = pl::test::RunChild("sdb_service", {}, {.timeoutSeconds = 30});
  EXPECT_EQ(second.exitCode, 0) << second.output;
  SdbDatabaseInfo info{};
  EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(s, &info); }), 0) << "the first one serves on";
  EXPECT_EQ(StopService(first), 0);
}

TEST(SdbService, CallersWithoutAdministratorRights) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  ServiceChild svc = StartService();
  ULONG_PTR admin = MakeDb("Shared");
  const BYTE v[4] = {9, 9, 9, 9};
  ASSERT_EQ(SdbGuarded([&] { return SdbCreateItem(admin, "AccessControlList", 2, 4, 0, v); }), 0);
  auto r = pl::test::RunChild("sdb_user", {"Shared"}, {.unprivileged = true});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  struct Case {
    const char *key;      /* the child's result line  */
    const char *expected; /* its value                */
  };
  const Case cases[] = {
      {"open", "0"},       {"plainCreate", "0"}, {"plainWrite", "0"},  {"aclCreate", "5"},
      {"aclWrite", "5"},   {"aclString", "5"},   {"aclInfo", "5"},     {"aclDelete", "5"},
      {"aclRead", "0"},    {"ownCreate", "0"},   {"closeAll", "0"},    {"ownAfter", "-1"},
      {"quiet", "0"},      {"regAllowed", "0"},  {"regTime", "0"},     {"regDirpath", "5"},
      {"regNewKey", "5"},  {"regWrongType", "5"}, {"printer", "5"},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(Field(r.output, k.key), k.expected) << k.key << "\n" << r.output;
  }
  SdbDatabaseInfo info{};
  EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(admin, &info); }), 0) << "another user's session stays";
  EXPECT_EQ(info.sessionCount, 1);
  BYTE back[4] = {};
  LONG needed = 0;
  EXPECT_EQ(SdbGuarded([&] { return SdbReadItem(admin, "AccessControlList", back, 4, &needed); }), 0);
  EXPECT_EQ(std::memcmp(back, v, 4), 0) << "the rights table is unchanged";
  EXPECT_EQ(MachineDword(SDB_BUILD_SUITE_KEY "\\PSP", "PSPAutoRun"), 1);
  EXPECT_FALSE(MachineKeyExists(SDB_BUILD_SUITE_KEY "\\Other")) << "a refused write creates no key";
  EXPECT_EQ(SdbGuarded([] { return SdbCloseAll(); }), 0);
  EXPECT_EQ(SdbGuarded([&] { return SdbGetDatabaseInfo(admin, &info); }), -1) << "an administrator closes all";
  EXPECT_EQ(StopService(svc), 0);
}

/* Holds the service's endpoint name until run/squatter.stop exists. */
PL_CHILD_MAIN(sdb_squatter) {
  RPC_STATUS st = RpcServerUseProtseqEpA((RPC_CSTR) "ncalrpc", 10, (RPC_CSTR)Names().endpoint.c_str(), nullptr);
  std::ofstream(RunFile("squatter.ready"));
  for (int i = 0; i < 3000 && !fs::exists(RunFile("squatter.stop")); ++i) {
    Sleep(10);
  }
  return st == RPC_S_OK ? 0 : 1;
}

TEST(SdbService, RefusedEndpointEndsTheServiceWithItsError) {
  auto squatter = pl::test::RunChild("sdb_squatter", {}, {.wait = false});
  ASSERT_TRUE(WaitForFile("squatter.ready"));
  auto r = pl::test::RunChild("sdb_service", {}, {.timeoutSeconds = 30});
  EXPECT_NE(r.exitCode, 0) << "a refused endpoint is a failure: " << r.output;
  EXPECT_NE(r.output.find("run " + std::to_string(RPC_S_DUPLICATE_ENDPOINT)), std::string::npos) << r.output;
  std::ofstream(RunFile("squatter.stop"));
  EXPECT_EQ(pl::test::WaitChild(squatter, 30).exitCode, 0);
  /* The mutex went with the refused instance: the next one serves. */
  ServiceChild svc = StartService();
  EXPECT_EQ(SdbGuarded([] { return SdbCloseDatabase(0); }), SDB_NO_SESSION);
  EXPECT_EQ(StopService(svc), 0);
}
