// The network search against agents on loopback: only an exact
// sysObjectID counts, the hardware address is asked of each match (and
// stays empty when the agent will not give it), 65 slots at most over both
// families, and the link-local route added once by the system folder's
// route.exe named by its quoted path.
#include "network_search.h"
#include "pfinder_test.h"
#include "records.h"

namespace {

const char kModelOid[] = "1.3.6.1.4.1.50999.2.4200";

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::test::SnmpAgent::Installed()) GTEST_SKIP() << "snmpd and the snmp tools are not installed";
    port = pl::test::FreeUdpPort();
  }
  /* One more agent on `addresses`, on the common port. */
  void Agent(const std::vector<std::string> &addresses, const std::string &oid, const std::string &mac = "0080910A0B0C") {
    pl::test::SnmpAgentOptions o;
    o.addresses = addresses;
    o.sysObjectID = oid;
    o.mac = mac;
    o.port = port;
    agents.push_back(std::make_unique<pl::test::SnmpAgent>());
    ASSERT_TRUE(agents.back()->Start(o)) << agents.back()->Error();
  }
  uint16_t port = 0;
  std::vector<std::unique_ptr<pl::test::SnmpAgent>> agents;
};

}  // namespace

TEST_F(Search, OnlyTheExactSysObjectIdCountsAndItsMacIsRead) {
  Agent({"127.0.0.10"}, kModelOid);
  Agent({"127.0.0.11"}, std::string(kModelOid) + ".1");         /* one arc more */
  Agent({"127.0.0.12"}, "1.3.6.1.4.1.50999.2.4201");             /* one digit off */
  Agent({"127.0.0.13"}, kModelOid, "");                          /* gives no MAC  */
  pftest::UseNetwork(pftest::Loopbacks(10, 4), {}, port);
  CNetworkSearch s;
  s.SetExpectedOid(kModelOid);
  ASSERT_EQ(s.Search(kSearchIpv4), 2);
  EXPECT_EQ(s.ResultCount(), 2);
  const SnmpSearchResult &a = s.Results()[0], &b = s.Results()[1];
  EXPECT_STREQ(a.address, "127.0.0.10");
  EXPECT_STREQ(a.sysObjectId, kModelOid);
  EXPECT_STREQ(a.mac, "0080910A0B0C");
  EXPECT_EQ(a.answerFlags, kAnswerAnswered | kAnswerMacAsked);
  EXPECT_STREQ(b.address, "127.0.0.13");
  EXPECT_STREQ(b.mac, "") << "an agent that will not give ifPhysAddress.1 answers noSuchName: no MAC";
  EXPECT_EQ(b.answerFlags, kAnswerAnswered | kAnswerMacAsked);
  EXPECT_EQ(s.OwnAddress(), "127.0.0.1");
}

TEST_F(Search, SixtyFiveSlotsOverBothFamilies) {
  if (!pl::test::HostHasIpv6Loopback()) GTEST_SKIP() << "the host has no ::1";
  std::vector<std::string> addresses = pftest::Loopbacks(10, 70);
  addresses.push_back("::1");
  Agent(addresses, kModelOid);
  pftest::UseNetwork(pftest::Loopbacks(10, 70), {"::1"}, port);
  CNetworkSearch s;
  s.SetExpectedOid(kModelOid);
  ASSERT_EQ(s.Search(kSearchIpv4 | kSearchIpv6), kSearchSlots);
  for (int i = 1; i < 64; ++i) {
    EXPECT_LT(std::strcmp(s.Results()[i - 1].address, s.Results()[i].address), 0) << "64 of the 70, in text order";
  }
  EXPECT_STREQ(s.Results()[64].address, "::1");
  EXPECT_STREQ(s.Results()[64].mac, "0080910A0B0C") << "the same printer over IPv6 has the same MAC";
}

TEST_F(Search, TheLinkLocalRouteIsAddedOnceByTheSystemFoldersRoute) {
  pftest::InstallSystemModules();
  pftest::UseNetwork({"127.0.0.10"}, {}, port); /* nobody answers */
  CNetworkSearch s;
  s.SetExpectedOid(kModelOid);
  EXPECT_EQ(s.Search(kSearchIpv4), 0);
  EXPECT_EQ(s.Search(kSearchIpv4), 0);
  EXPECT_TRUE(s.RouteAdded());
  std::ifstream log(pl::RootPath("route.log"));
  std::stringstream ss;
  ss << log.rdbuf();
  EXPECT_EQ(ss.str(), "\"C:\\Windows\\System32\\route.exe\" add 169.254.0.0 MASK 255.255.0.0 127.0.0.1\n");
}

TEST_F(Search, AHardwareAddressShorterThanSixBytesIsNone) {
  const std::string sysObjectId = pftest::Oid("1.3.6.1.2.1.1.2.0");
  pl::test::UdpPeer peer;
  ASSERT_TRUE(peer.Start("127.0.0.20", 0, [&](const std::string &req) {
    const int32_t id = pftest::RequestIdOf(req);
    if (req.find(sysObjectId.substr(2)) != std::string::npos) {
      return std::vector<pl::test::UdpReply>{{pftest::Response(id, 0, "1.3.6.1.2.1.1.2.0", pftest::Oid(kModelOid)), "", 0}};
    }
    return std::vector<pl::test::UdpReply>{
        {pftest::Response(id, 0, "1.3.6.1.2.1.2.2.1.6.1", pftest::Tlv(0x04, std::string("\x00\x80\x91\x0a", 4))), "", 0}};
  }));
  pftest::UseNetwork({"127.0.0.20"}, {}, peer.Port());
  CNetworkSearch s;
  s.SetExpectedOid(kModelOid);
  ASSERT_EQ(s.Search(kSearchIpv4), 1);
  EXPECT_STREQ(s.Results()[0].mac, "") << "four bytes are no hardware address (it would read 0080910A0000)";
  EXPECT_EQ(peer.Received().size(), 2u) << "the search asked, then the MAC was asked";
}
