// The SNMP session against the distribution's agent on loopback: unicast
// GETs, a "broadcast" to agents on several addresses, the 64-answer cap,
// a silent network on the virtual clock, the scripted peer's answers that
// must be ignored, and agreement with snmpget, snmpwalk and snmptrap.
#include "pfinder_test.h"
#include "snmp_session.h"
#include "winsock2.h"
#include "ws2tcpip.h"

namespace {

const char kSysObjectId[] = "1.3.6.1.2.1.1.2.0";
const char kIfPhysAddress[] = "1.3.6.1.2.1.2.2.1.6.1";
const char kModelOid[] = "1.3.6.1.4.1.50999.2.4200";

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pl::test::SnmpAgent::Installed()) GTEST_SKIP() << "snmpd and the snmp tools are not installed";
  }
  /* An agent on `addresses`, the profile's network set for it. */
  void StartAgent(const std::vector<std::string> &addresses, const std::string &mac = "0080910A0B0C") {
    pl::test::SnmpAgentOptions o;
    o.addresses = addresses;
    o.sysObjectID = kModelOid;
    o.mac = mac;
    ASSERT_TRUE(agent.Start(o)) << agent.Error();
    pftest::UseNetwork(addresses, {}, agent.Port());
  }
  std::vector<std::string> Sources(const CSnmpSession &s) {
    std::vector<std::string> v;
    for (int i = 0; i < s.AnswerCount(); ++i) v.push_back(s.Answer(i).source);
    return v;
  }
  pl::test::SnmpAgent agent;
};

std::string Text(const SnmpAnswer &a) { return std::string(reinterpret_cast<const char *>(a.value), a.length); }

/* A GET of oid from 127.0.0.10 through the codec and the layer's sockets,
 * for the value types the session does not take (TimeTicks, Counter). */
bool RawGet(const std::string &oid, SnmpMessage *answer) {
  WSADATA d;
  WSAStartup(MAKEWORD(2, 0), &d);
  auto req = std::make_unique<SnmpMessage>();
  std::memset(req.get(), 0, sizeof *req);
  std::strcpy(req->community, "public");
  req->pduType = kPduGetRequest;
  req->pdu.requestId = 77;
  req->pdu.count = 1;
  std::stringstream ss(oid);
  std::string part;
  int n = 0;
  while (std::getline(ss, part, '.')) req->pdu.bindings[0].name.arcs[n++] = uint32_t(std::stoul(part));
  req->pdu.bindings[0].name.length = uint16_t(4 * n);
  req->pdu.bindings[0].type = kTagNull;
  uint8_t buf[2048];
  size_t len = 0;
  SnmpBerEncode(*req, buf, sizeof buf, &len);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(161);
  to.sin_addr.s_addr = inet_addr("127.0.0.10");
  bool ok = sendto(s, reinterpret_cast<char *>(buf), int(len), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) > 0;
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  timeval tv{5, 0};
  ok = ok && select(0, &r, nullptr, nullptr, &tv) == 1;
  int got = ok ? recvfrom(s, reinterpret_cast<char *>(buf), sizeof buf, 0, nullptr, nullptr) : -1;
  closesocket(s);
  WSACleanup();
  return got > 0 && SnmpBerDecode(answer, buf, size_t(got)) == 0;
}

/* A value as snmpget prints it with -Oqv -On -Ot -Oe. */
std::string AsSnmpget(const SnmpVarBind &b) {
  if (b.type == kTagOctetString) {
    bool printable = true;
    for (uint16_t i = 0; i < b.length; ++i) printable = printable && b.value[i] >= 0x20 && b.value[i] < 0x7f;
    if (printable) return "\"" + std::string(reinterpret_cast<const char *>(b.value), b.length) + "\"";
    std::string hex = "\"";
    static const char d[] = "0123456789ABCDEF";
    for (uint16_t i = 0; i < b.length; ++i) hex += std::string{d[b.value[i] >> 4], d[b.value[i] & 15], ' '};
    return hex + "\"";
  }
  if (b.type == kTagOid) return "." + FormatOidValue(b.value, b.length);
  int32_t v;
  std::memcpy(&v, b.value, 4);
  return b.type == kTagInteger ? std::to_string(v) : std::to_string(uint32_t(v));
}

}  // namespace

TEST_F(Session, UnicastGetsOfSysObjectIdAndTheHardwareAddress) {
  StartAgent({"127.0.0.10"});
  CSnmpSession s;
  ASSERT_EQ(s.SetTarget("127.0.0.10", kSysObjectId, kTagOid), 0);
  EXPECT_STREQ(s.OwnHostName(), "PRINTHOST");
  EXPECT_EQ(s.OwnAddress()[0], 127);
  ASSERT_EQ(s.Exchange(), 0) << s.ErrorCode();
  ASSERT_EQ(s.AnswerCount(), 1);
  EXPECT_STREQ(s.Answer(0).source, "127.0.0.10");
  EXPECT_EQ(Text(s.Answer(0)), kModelOid);
  EXPECT_NE(s.RequestId(), 0);

  CSnmpSession mac;
  mac.SetTarget("127.0.0.10", kIfPhysAddress, kTagOctetString);
  ASSERT_EQ(mac.Exchange(), 0);
  ASSERT_EQ(mac.Answer(0).length, 6u);
  EXPECT_EQ(std::memcmp(mac.Answer(0).value, "\x00\x80\x91\x0a\x0b\x0c", 6), 0);

  /* A value of another type than the one expected is not stored. */
  CSnmpSession wrongType;
  wrongType.SetTarget("127.0.0.10", kSysObjectId, kTagOctetString);
  EXPECT_EQ(wrongType.Exchange(), -1);
  EXPECT_EQ(wrongType.AnswerCount(), 0);
}

TEST_F(Session, BroadcastReachesEveryPeerSortedByAddressText) {
  StartAgent({"127.0.0.9", "127.0.0.10", "127.0.0.11"});
  CSnmpSession s;
  s.SetTarget("", kSysObjectId, kTagOid);
  ASSERT_EQ(s.Exchange(), 0);
  EXPECT_EQ(Sources(s), (std::vector<std::string>{"127.0.0.10", "127.0.0.11", "127.0.0.9"}));
  for (int i = 0; i < s.AnswerCount(); ++i) EXPECT_EQ(Text(s.Answer(i)), kModelOid);
  EXPECT_EQ(s.ErrorCode(), kSnmpErrTimeout) << "the exchange ends on 2 seconds of silence";
}

TEST_F(Session, SixtyFourAnswersAtMost) {
  StartAgent(pftest::Loopbacks(10, 70));
  CSnmpSession s;
  s.SetTarget("255.255.255.255", kSysObjectId, kTagOid);
  ASSERT_EQ(s.Exchange(), 0);
  ASSERT_EQ(s.AnswerCount(), 64);
  for (int i = 1; i < 64; ++i) EXPECT_LT(std::strcmp(s.Answer(i - 1).source, s.Answer(i).source), 0);
}

TEST_F(Session, ASilentNetworkEndsAfterTwoSecondsOnTheVirtualClock) {
  pftest::UseNetwork({"127.0.0.10", "127.0.0.11"}, {}, pl::test::FreeUdpPort());
  int rc = 0, count = -1, error = 0;
  uint64_t started = 0, ended = 0;
  pftest::RunOnVirtualClock([&] {
    CSnmpSession s;
    s.SetTarget("", kSysObjectId, kTagOid);
    started = pl::ClockNowMs();
    rc = s.Exchange();
    ended = pl::ClockNowMs();
    count = s.AnswerCount();
    error = s.ErrorCode();
  });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(error, kSnmpErrTimeout);
  EXPECT_EQ(ended - started, 2000u);
}

TEST_F(Session, AnswersThatAreNotThisRequestsAreIgnored) {
  pl::test::UdpPeer peer;
  int scriptRound = 0;
  const std::string good = pftest::Tlv(0x04, std::string("\x00\x80\x91\x0a\x0b\x0c", 6));
  ASSERT_TRUE(peer.Start("127.0.0.20", 0, [&](const std::string &req) {
    const int32_t id = pftest::RequestIdOf(req);
    std::vector<pl::test::UdpReply> out = {
        {pftest::Response(int32_t(uint32_t(id) + 1), 0, kIfPhysAddress, good), "", 0}, /* another request's id */
        {pftest::Response(1, 0, kIfPhysAddress, good), "", 0},                      /* the fixed old id 1   */
        {"\x30\x03\x02\x01", "", 0},                                                /* malformed            */
        {pftest::Response(id, 0, kIfPhysAddress, good), "127.0.0.21", 0},           /* a third address      */
        {pftest::Response(id, 0, kIfPhysAddress, good), "", uint16_t(peer.Port() + 1)}, /* another port     */
        {pftest::Response(id, 2, kIfPhysAddress, pftest::Tlv(0x04, std::string(1, '\0'))), "", 0}, /* an error */
        {pftest::Response(id, 0, kIfPhysAddress, pftest::Int(5)), "", 0},           /* another type         */
    };
    if (scriptRound++ == 1) out.push_back({pftest::Response(id, 0, kIfPhysAddress, good), "", 0});
    return out;
  }));
  pftest::UseNetwork({"127.0.0.20"}, {}, peer.Port());
  CSnmpSession first;
  first.SetTarget("127.0.0.20", kIfPhysAddress, kTagOctetString);
  EXPECT_EQ(first.Exchange(), -1);
  EXPECT_EQ(first.AnswerCount(), 0);
  /* The same flood followed by the real answer: that one alone is taken. */
  CSnmpSession second;
  second.SetTarget("127.0.0.20", kIfPhysAddress, kTagOctetString);
  ASSERT_EQ(second.Exchange(), 0);
  ASSERT_EQ(second.AnswerCount(), 1);
  EXPECT_STREQ(second.Answer(0).source, "127.0.0.20");
  EXPECT_EQ(second.Answer(0).length, 6u);
  EXPECT_NE(first.RequestId(), second.RequestId()) << "each exchange draws a fresh id";
}

TEST_F(Session, EveryValueOfThePrinterViewEqualsWhatSnmpgetPrints) {
  StartAgent({"127.0.0.10"});
  const std::string target = "127.0.0.10:" + std::to_string(agent.Port());
  std::string walk;
  ASSERT_EQ(pl::test::RunSnmpTool({"snmpwalk", "-v1", "-c", "public", "-On", "-Oq", target, "1.3.6.1.2.1"}, &walk), 0);
  std::vector<std::string> walked;
  std::stringstream lines(walk);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] == '.') walked.push_back(line.substr(1, line.find(' ') - 1));
  }
  EXPECT_EQ(walked, agent.ViewOids()) << "snmpwalk lists the printer view";
  for (const std::string &oid : agent.ViewOids()) {
    SCOPED_TRACE(oid);
    std::string printed;
    ASSERT_EQ(pl::test::RunSnmpTool({"snmpget", "-v1", "-c", "public", "-On", "-Oqv", "-Ot", "-Oe", target, oid}, &printed), 0);
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
    auto answer = std::make_unique<SnmpMessage>();
    ASSERT_TRUE(RawGet(oid, answer.get()));
    ASSERT_EQ(answer->pdu.count, 1);
    const std::string ours = AsSnmpget(answer->pdu.bindings[0]);
    if (oid == "1.3.6.1.2.1.1.3.0") {
      EXPECT_NEAR(std::stod(ours), std::stod(printed), 500) << "sysUpTime moves on between the two reads";
    } else {
      EXPECT_EQ(ours, printed);
    }
  }
  /* The session reads the same through its own GET. */
  CSnmpSession s;
  s.SetTarget("127.0.0.10", "1.3.6.1.2.1.43.5.1.1.3.1", kTagInteger);
  ASSERT_EQ(s.Exchange(), 0);
  EXPECT_EQ(s.Answer(0).integer, 3);
}

TEST_F(Session, AVersionOneTrapFromSnmptrapDecodesToItsFields) {
  WSADATA d;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &d), 0);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&self), sizeof self), 0);
  int sl = sizeof self;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&self), &sl), 0);
  std::string out;
  ASSERT_EQ(pl::test::RunSnmpTool({"snmptrap", "-v", "1", "-c", "public", "127.0.0.1:" + std::to_string(ntohs(self.sin_port)),
                                   ".1.3.6.1.4.1.50999", "127.0.0.5", "6", "17", "1234", ".1.3.6.1.2.1.1.5.0", "s",
                                   "printer"}, &out), 0);
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  timeval tv{5, 0};
  ASSERT_EQ(select(0, &r, nullptr, nullptr, &tv), 1);
  char buf[2048];
  int n = recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr);
  ASSERT_GT(n, 0);
  auto m = std::make_unique<SnmpMessage>();
  ASSERT_EQ(SnmpBerDecode(m.get(), reinterpret_cast<uint8_t *>(buf), size_t(n)), 0);
  EXPECT_EQ(m->pduType, kPduTrap);
  EXPECT_STREQ(m->community, "public");
  EXPECT_EQ(FormatOidValue(reinterpret_cast<const uint8_t *>(m->trap.enterprise.arcs), m->trap.enterprise.length),
            "1.3.6.1.4.1.50999");
  EXPECT_EQ(std::memcmp(m->trap.agentAddress, "\x7f\x00\x00\x05", 4), 0);
  EXPECT_EQ(m->trap.genericTrap, 6);
  EXPECT_EQ(m->trap.specificTrap, 17);
  EXPECT_EQ(m->trap.timeStamp, 1234u);
  ASSERT_EQ(m->trap.count, 1);
  EXPECT_EQ(m->trap.bindings[0].type, kTagOctetString);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(m->trap.bindings[0].value), m->trap.bindings[0].length), "printer");
  closesocket(s);
  WSACleanup();
}
