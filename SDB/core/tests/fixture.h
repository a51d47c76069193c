/*
 * fixture.h - a status database server over the in-process host, on the
 * virtual clock, with a database "DB" open through session `s`.
 */
#ifndef SDB_TEST_FIXTURE_H
#define SDB_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pl/clock.h"
#include "sdb_server.h"
#include "test_host.h"

namespace sdb::test {

/* Bytes of a string literal, NULs included. */
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

class SdbTest : public ::testing::Test {
 protected:
  explicit SdbTest(uint64_t startMs = 100000) {
    pl::ClockSetVirtual(true, startMs);
    server = std::make_unique<SdbServer>(host, "QVSVJP");
    EXPECT_EQ(server->CreateDatabase(user, "DB", &s), SDB_OK);
  }
  ~SdbTest() override {
    server.reset();
    pl::ClockSetVirtual(false);
  }

  /* Name of an event of an item of "DB". */
  static std::string Ev(const std::string &item, const char *suffix) {
    return "QVSVJP:DB:" + item + ":" + suffix;
  }
  SdbStatus Create(const std::string &name, uint32_t type, const std::string &initial = "",
                   int32_t expiryMs = 0) {
    return server->CreateItem(user, s, name, (int32_t)type, (const uint8_t *)initial.data(), initial.size(),
                              expiryMs);
  }
  SdbStatus Write(const std::string &name, const std::string &data, uint32_t session = 0) {
    return server->WriteItem(user, session ? session : s, name, (const uint8_t *)data.data(), data.size());
  }
  /* The full byte form (read with a buffer of Size bytes). */
  std::string Read(const std::string &name) {
    uint32_t needed = 0;
    EXPECT_EQ(server->ReadItem(s, name, nullptr, 0, &needed), SDB_OK);
    std::string buf(needed, '\x55');
    uint32_t got = 0;
    EXPECT_EQ(server->ReadItem(s, name, (uint8_t *)buf.data(), buf.size(), &got), SDB_OK);
    EXPECT_EQ(got, needed);
    return buf;
  }
  uint32_t Size(const std::string &name) {
    uint32_t needed = 0;
    EXPECT_EQ(server->ReadItem(s, name, nullptr, 0, &needed), SDB_OK);
    return needed;
  }
  SdbItemInfo Info(const std::string &name) {
    SdbItemInfo info{};
    EXPECT_EQ(server->GetItemInfo(s, name, &info), SDB_OK);
    return info;
  }

  TestHost host;
  std::unique_ptr<SdbServer> server;
  SdbCaller user{"S-1-5-21-1-2-3-1001", false}; /* an ordinary local user */
  SdbCaller admin{"S-1-5-32-544", true};       /* an administrator       */
  uint32_t s = 0;                              /* session on "DB"         */
};

}  // namespace sdb::test

#endif /* SDB_TEST_FIXTURE_H */
