// The allowed-destination check: the profile's list against numeric
// addresses in their several spellings, names never resolved.
#include <gtest/gtest.h>

#include "pl/destination.h"
#include "pl/root.h"
#include "winerror.h"

namespace {

TEST(Destination, ProfileListAgainstAddresses) {
  struct {
    const char *allowed; /* AllowedDestinations, nullptr: the default */
    const char16_t *host;
    DWORD want;
  } cases[] = {
      {nullptr, u"127.0.0.1", ERROR_SUCCESS},
      {nullptr, u"::1", ERROR_SUCCESS},
      {nullptr, u"[::1]", ERROR_SUCCESS},
      {nullptr, u"0:0:0:0:0:0:0:1", ERROR_SUCCESS},
      {nullptr, u"LocalHost", ERROR_SUCCESS},
      {nullptr, u"10.0.0.5", WSAECONNREFUSED},
      {nullptr, u"127.0.0.2", WSAECONNREFUSED},
      {nullptr, u"printer.example", WSAECONNREFUSED},
      {nullptr, u"", WSAECONNREFUSED},
      {nullptr, u"127.0.0.1 ", WSAECONNREFUSED},
      {"::1", u"127.0.0.1", WSAECONNREFUSED},
      {"::1", u"::1", ERROR_SUCCESS},
      {"10.0.0.5;bogus, 192.168.1.9", u"192.168.1.9", ERROR_SUCCESS},
      {"", u"127.0.0.1", WSAECONNREFUSED},
  };
  for (const auto &c : cases) {
    if (c.allowed) {
      ASSERT_TRUE(pl::SetProfileValue("Network", "AllowedDestinations", c.allowed));
    }
    pl::NetDestination d;
    EXPECT_EQ(pl::CheckDestination(c.host, &d), c.want) << (c.allowed ? c.allowed : "default");
  }
  pl::NetDestination d;
  ASSERT_EQ(pl::CheckDestination(u"::1", &d), DWORD(WSAECONNREFUSED)); /* the list is "" now */
  ASSERT_TRUE(pl::SetProfileValue("Network", "AllowedDestinations", "::1"));
  ASSERT_EQ(pl::CheckDestination(u"::1", &d), DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(d.v6);
  EXPECT_EQ(d.addr[15], 1);
}

}  // namespace
