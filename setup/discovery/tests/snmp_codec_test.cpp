// The SNMP codec: the requests byte for byte, lengths and integers at
// their boundaries, object identifiers, the decoder's refusals, traps,
// and the answers snmpd sent (the fuzz corpus).
#include <fstream>
#include <iterator>

#include "pfinder_test.h"
#include "snmp_codec.h"

namespace {

std::string Hex(const uint8_t *b, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

std::string Hex(const std::string &s) { return Hex(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }

/* A GetRequest as the session builds it: one binding, value zero. */
std::unique_ptr<SnmpMessage> Request(std::vector<uint32_t> arcs, uint8_t type, uint16_t valueLength, int32_t id = 1) {
  auto m = std::make_unique<SnmpMessage>();
  std::memset(m.get(), 0, sizeof *m);
  std::strcpy(m->community, "public");
  m->pduType = kPduGetRequest;
  m->pdu.requestId = id;
  m->pdu.count = 1;
  SnmpVarBind &b = m->pdu.bindings[0];
  for (size_t i = 0; i < arcs.size(); ++i) b.name.arcs[i] = arcs[i];
  b.name.length = uint16_t(4 * arcs.size());
  b.type = type;
  b.length = valueLength;
  return m;
}

std::string Encode(const SnmpMessage &m) {
  uint8_t out[4096];
  size_t n = 0;
  EXPECT_EQ(SnmpBerEncode(m, out, sizeof out, &n), 0);
  return std::string(reinterpret_cast<char *>(out), n);
}

int Decode(const std::string &bytes, SnmpMessage *m) {
  return SnmpBerDecode(m, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

std::string ReadCorpus(const char *name) {
  std::ifstream in(std::string(PFINDER_FUZZ_CORPUS) + "/snmp_decode/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char kSysObjectIdOid[] = "1.3.6.1.2.1.1.2.0";

/* A request's bytes turned into an answer's: the PDU tag made A2. */
std::string AsAnswer(std::string bytes) {
  bytes[bytes.find("public") + 6] = char(0xA2);
  return bytes;
}

/* A version 1 trap from agent address `agent`. */
std::string Trap(const std::string &agent) {
  return pftest::Tlv(
      0x30, pftest::Int(0) + pftest::Tlv(0x04, "public") +
                pftest::Tlv(0xA4, pftest::Oid("1.3.6.1.4.1.50999") + pftest::Tlv(0x40, agent) + pftest::Int(6) +
                                      pftest::Int(17) + pftest::Int(1234, 0x43) +
                                      pftest::Tlv(0x30, pftest::Tlv(0x30, pftest::Oid("1.3.6.1.2.1.1.5.0") +
                                                                              pftest::Tlv(0x04, "printer")))));
}

}  // namespace

TEST(SnmpEncode, TheTwoRequestsByteForByte) {
  EXPECT_EQ(Hex(Encode(*Request({1, 3, 6, 1, 2, 1, 1, 2, 0}, kTagOid, 1))),
            "30 27 02 01 00 04 06 70 75 62 6c 69 63 a0 1a 02 01 01 02 01 00 02 01 00 30 0f 30 0d 06 08 2b 06 01 02 "
            "01 01 02 00 06 01 00");
  EXPECT_EQ(Hex(Encode(*Request({1, 3, 6, 1, 2, 1, 2, 2, 1, 6, 1}, kTagOctetString, 1))),
            "30 29 02 01 00 04 06 70 75 62 6c 69 63 a0 1c 02 01 01 02 01 00 02 01 00 30 11 30 0f 06 0a 2b 06 01 02 "
            "01 02 02 01 06 01 04 01 00");
}

TEST(SnmpEncode, LengthsIntegersAndObjectIdentifiers) {
  /* Length forms at their boundaries, read back by the decoder. */
  struct Length {
    uint16_t n;
    const char *header;
  } lengths[] = {{127, "04 7f"}, {128, "04 81 80"}, {255, "04 81 ff"}, {256, "04 82 01 00"}};
  for (const Length &c : lengths) {
    SCOPED_TRACE(c.n);
    const std::string bytes = Encode(*Request({1, 3, 6, 1}, kTagOctetString, c.n));
    const std::string h = c.header;
    EXPECT_NE(Hex(bytes).find("06 03 2b 06 01 " + h + " 00 00"), std::string::npos) << Hex(bytes);
    /* The same bytes as an answer decode to the same length. */
    SnmpMessage m;
    ASSERT_EQ(Decode(AsAnswer(bytes), &m), 0);
    EXPECT_EQ(m.pdu.bindings[0].length, c.n);
  }
  /* Minimal two's-complement integers (the request id shows them). */
  struct Int {
    int32_t v;
    const char *bytes;
  } ints[] = {{0, "02 01 00"},          {127, "02 01 7f"},          {128, "02 02 00 80"},
              {-128, "02 01 80"},       {-129, "02 02 ff 7f"},      {255, "02 02 00 ff"},
              {256, "02 02 01 00"},     {-1, "02 01 ff"},           {0x7fffffff, "02 04 7f ff ff ff"},
              {INT32_MIN, "02 04 80 00 00 00"}, {-8388609, "02 04 ff 7f ff ff"}};
  for (const Int &c : ints) {
    SCOPED_TRACE(c.v);
    const std::string hex = Hex(Encode(*Request({1, 3}, kTagNull, 0, c.v)));
    EXPECT_EQ(hex.substr(std::string("30 xx 02 01 00 04 06 70 75 62 6c 69 63 a0 xx ").size(), std::strlen(c.bytes)),
              c.bytes);
  }
  SnmpMessage m;
  ASSERT_EQ(Decode(pftest::Response(1, 0, "1.3", "\x02\x01\x80"), &m), 0);
  EXPECT_EQ(FormatOidValue(m.pdu.bindings[0].value, m.pdu.bindings[0].length), "-128") << "0x80 in one byte";
  /* An object identifier's first byte: 40 x arc 1 + arc 2; one arc: 40 x
   * arc 1; none: 0. */
  struct First {
    std::vector<uint32_t> arcs;
    const char *bytes;
  } firsts[] = {{{}, "06 01 00"}, {{1}, "06 01 28"}, {{1, 3}, "06 01 2b"}, {{2, 5}, "06 01 55"},
                {{1, 3, 200, 70000}, "06 06 2b 81 48 84 a2 70"}};
  for (const First &c : firsts) {
    SCOPED_TRACE(c.bytes);
    EXPECT_NE(Hex(Encode(*Request(c.arcs, kTagNull, 0))).find(std::string(c.bytes) + " 05 00"), std::string::npos);
  }
  /* 60 arcs go out and come back whole. */
  std::vector<uint32_t> sixty(60, 7);
  sixty[0] = 1, sixty[1] = 3, sixty[59] = 4294967295u;
  ASSERT_EQ(Decode(AsAnswer(Encode(*Request(sixty, kTagNull, 0))), &m), 0);
  ASSERT_EQ(m.pdu.bindings[0].name.length, 240);
  EXPECT_EQ(m.pdu.bindings[0].name.arcs[59], 4294967295u);
}

TEST(SnmpDecode, RefusesEverythingOutsideItsSubset) {
  const std::string name = kSysObjectIdOid, str = pftest::Tlv(0x04, "QV");
  std::string sixtyArcs = "1.3", sixtyOneArcs;
  for (int i = 2; i < 60; ++i) sixtyArcs += ".1";
  sixtyOneArcs = sixtyArcs + ".1";
  auto withPduTag = [&](uint8_t tag) {
    std::string r = pftest::Response(1, 0, name, str);
    r[13] = char(tag);
    return r;
  };
  std::string manyBindings;
  for (int i = 0; i < 31; ++i) manyBindings += pftest::Tlv(0x30, pftest::Oid(name) + pftest::Tlv(0x05, ""));
  const std::string thirtyOne = pftest::Tlv(
      0x30, pftest::Int(0) + pftest::Tlv(0x04, "public") +
                pftest::Tlv(0xA2, pftest::Int(1) + pftest::Int(0) + pftest::Int(0) + pftest::Tlv(0x30, manyBindings)));
  std::string lastHigh = pftest::Response(1, 0, name, str);
  lastHigh[lastHigh.find('\x2b') + 7] = char(0x80); /* the OID's last byte */
  std::string indefinite = pftest::Response(1, 0, name, str);
  indefinite[1] = char(0x80);
  std::string longLength = pftest::Response(1, 0, name, str);
  longLength.replace(0, 2, std::string("\x30\x83\x00\x00", 4) + char(longLength.size() - 2));
  std::string highTag = pftest::Response(1, 0, name, str);
  highTag[highTag.size() - 4] = char(0x1F);
  struct Case {
    const char *what;
    std::string bytes;
    int result;
  } cases[] = {
      {"a well-formed answer", pftest::Response(1, 0, name, str), 0},
      {"32-byte community", pftest::Response(1, 0, name, str, std::string(32, 'c')), 0},
      {"33-byte community", pftest::Response(1, 0, name, str, std::string(33, 'c')), -1},
      {"GetNextRequest tag A1", withPduTag(0xA1), -1},
      {"GetRequest tag A0", withPduTag(0xA0), -1},
      {"trailing byte", pftest::Response(1, 0, name, str) + '\0', -1},
      {"1024-byte string", pftest::Response(1, 0, name, pftest::Tlv(0x04, std::string(1024, 'x'))), 0},
      {"1025-byte string", pftest::Response(1, 0, name, pftest::Tlv(0x04, std::string(1025, 'x'))), -1},
      {"60 arcs", pftest::Response(1, 0, name, pftest::Oid(sixtyArcs)), 0},
      {"61 arcs", pftest::Response(1, 0, name, pftest::Oid(sixtyOneArcs)), -1},
      {"four-byte Counter", pftest::Response(1, 0, name, std::string("\x41\x04\x80\x00\x00\x00", 6)), 0},
      {"five-byte Counter", pftest::Response(1, 0, name, std::string("\x41\x05\x00\x80\x00\x00\x00", 7)), -1},
      {"Counter64", pftest::Response(1, 0, name, std::string("\x46\x01\x01", 3)), -1},
      {"noSuchObject", pftest::Response(1, 0, name, std::string("\x80\x00", 2)), -1},
      {"NULL with content", pftest::Response(1, 0, name, std::string("\x05\x01\x00", 3)), -1},
      {"indefinite length", indefinite, -1},
      {"three length bytes", longLength, -1},
      {"high tag number", highTag, -1},
      {"last OID byte with the high bit", lastHigh, -1},
      {"31 bindings", thirtyOne, -1},
      {"length past the end", pftest::Response(1, 0, name, str).substr(0, 20), -1},
      {"nothing", "", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SnmpMessage m;
    EXPECT_EQ(Decode(c.bytes, &m), c.result);
  }
  SnmpMessage m;
  ASSERT_EQ(Decode(pftest::Response(1, 0, name, pftest::Oid(sixtyArcs)), &m), 0);
  EXPECT_EQ(FormatOidValue(m.pdu.bindings[0].value, m.pdu.bindings[0].length), sixtyArcs);
  EXPECT_EQ(FormatOidValue(m.pdu.bindings[0].value, 3), "");
}

TEST(SnmpDecode, TrapsAndTheAgentsOwnAnswers) {
  SnmpMessage m;
  ASSERT_EQ(Decode(Trap(std::string("\x7f\0\0\x05", 4)), &m), 0);
  EXPECT_EQ(m.pduType, kPduTrap);
  EXPECT_EQ(FormatOidValue(reinterpret_cast<const uint8_t *>(m.trap.enterprise.arcs), m.trap.enterprise.length),
            "1.3.6.1.4.1.50999");
  EXPECT_EQ(m.trap.agentAddress[0], 127);
  EXPECT_EQ(m.trap.agentAddress[3], 5);
  EXPECT_EQ(m.trap.genericTrap, 6);
  EXPECT_EQ(m.trap.specificTrap, 17);
  EXPECT_EQ(m.trap.timeStamp, 1234u);
  ASSERT_EQ(m.trap.count, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(m.trap.bindings[0].value), m.trap.bindings[0].length), "printer");
  /* A trap's agent address must be exactly four bytes. */
  EXPECT_EQ(Decode(Trap(std::string("\x7f\0\0", 3)), &m), -1);

  /* What snmpd answered (kept as the decoder's fuzz seeds). */
  ASSERT_EQ(Decode(ReadCorpus("agent_sysobjectid.bin"), &m), 0);
  EXPECT_EQ(m.pduType, kPduGetResponse);
  EXPECT_EQ(m.pdu.requestId, 0x1234);
  EXPECT_STREQ(m.community, "public");
  EXPECT_EQ(m.pdu.bindings[0].type, kTagOid);
  EXPECT_EQ(FormatOidValue(m.pdu.bindings[0].value, m.pdu.bindings[0].length), "1.3.6.1.4.1.50999.2.4200");
  ASSERT_EQ(Decode(ReadCorpus("agent_ifphysaddress.bin"), &m), 0);
  EXPECT_EQ(Hex(m.pdu.bindings[0].value, m.pdu.bindings[0].length), "00 80 91 0a 0b 0c");
  ASSERT_EQ(Decode(ReadCorpus("agent_nosuchname.bin"), &m), 0);
  EXPECT_EQ(m.pdu.errorStatus, 2);
  EXPECT_EQ(m.pdu.bindings[0].type, kTagNull);
  ASSERT_EQ(Decode(ReadCorpus("agent_trap.bin"), &m), 0);
  EXPECT_EQ(m.trap.specificTrap, 17);
}
