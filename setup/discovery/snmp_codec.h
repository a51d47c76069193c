/*
 * snmp_codec.h - the discovery wizard's own SNMPv1 message record and its
 * BER codec (RFC 1157's subset): GetRequest, GetNextRequest and
 * SetRequest out; GetResponse and Trap in.
 *
 * The decoder accepts exactly one well-formed message of that subset and
 * refuses every deviation: high tag numbers, indefinite or long lengths,
 * a length past the bytes left, a community over 32 bytes, another PDU
 * tag, more than 30 bindings, integers over 4 bytes, strings over 1024
 * bytes, object identifiers over 60 arcs or ending inside an arc, other
 * value tags, and anything left after an element's end.  A message over
 * 65535 bytes is refused (positions are counted in 16 bits).
 */
#ifndef SETUP_DISCOVERY_SNMP_CODEC_H
#define SETUP_DISCOVERY_SNMP_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr int kSnmpMaxArcs = 60;         /* arcs of an object identifier   */
constexpr int kSnmpMaxBindings = 30;     /* variable bindings of a PDU     */
constexpr int kSnmpMaxValue = 1024;      /* bytes of a binding's value     */
constexpr int kSnmpMaxCommunity = 32;    /* bytes of the community         */

/* BER tags of the values this codec knows. */
constexpr uint8_t kTagInteger = 0x02, kTagOctetString = 0x04, kTagNull = 0x05, kTagOid = 0x06;
constexpr uint8_t kTagIpAddress = 0x40, kTagCounter = 0x41, kTagGauge = 0x42, kTagTimeTicks = 0x43,
                  kTagOpaque = 0x44;
/* PDU types of the record. */
constexpr uint8_t kPduGetRequest = 1, kPduGetNextRequest = 2, kPduGetResponse = 3, kPduSetRequest = 4,
                  kPduTrap = 5;

/* An object identifier: its byte length (4 per arc) and its arcs. */
struct SnmpOid {
  uint16_t length;              /* 4 x the number of arcs */
  uint32_t arcs[kSnmpMaxArcs];  /* the arcs               */
};

/* One variable binding.  An INTEGER-like value is one signed 32-bit
 * number (host order) with length 4; an OBJECT IDENTIFIER value its arcs
 * (host order) with length 4 per arc; a string-like value its bytes. */
struct SnmpVarBind {
  SnmpOid name;                  /* the variable          */
  uint8_t type;                  /* the value's BER tag   */
  uint16_t length;               /* the value's length    */
  uint8_t value[kSnmpMaxValue];  /* the value             */
};

/* GetRequest, GetNextRequest, SetRequest and GetResponse. */
struct SnmpRequestPdu {
  int32_t requestId;                        /* request id                 */
  int32_t errorStatus;                      /* error status (0: none)     */
  int32_t errorIndex;                       /* error index                */
  uint16_t count;                           /* bindings used              */
  SnmpVarBind bindings[kSnmpMaxBindings];   /* the bindings               */
};

/* A version 1 trap. */
struct SnmpTrapPdu {
  SnmpOid enterprise;                       /* the sender's kind          */
  uint8_t agentAddress[4];                  /* the agent's IPv4 address   */
  int32_t genericTrap;                      /* generic trap number        */
  int32_t specificTrap;                     /* specific trap number       */
  uint32_t timeStamp;                       /* the agent's up-time        */
  uint16_t count;                           /* bindings used              */
  SnmpVarBind bindings[kSnmpMaxBindings];   /* the bindings               */
};

/* One message. */
struct SnmpMessage {
  int32_t version;                        /* 0: SNMPv1 (any value answered)   */
  char community[kSnmpMaxCommunity + 1];  /* NUL-terminated                   */
  uint8_t pduType;                        /* kPdu*                            */
  union {
    SnmpRequestPdu pdu;                   /* types 1-4                        */
    SnmpTrapPdu trap;                     /* type 5                           */
  };
};

/* Encodes msg into out (room `capacity`): SEQUENCE { version, community,
 * PDU } with definite lengths.  0 with *length set; -1 when it does not
 * fit. */
int SnmpBerEncode(const SnmpMessage &msg, uint8_t *out, size_t capacity, size_t *length);
/* Decodes exactly one message of the accepted subset from bytes into *out
 * (its head cleared first; a binding's value is valid up to its length).
 * 0, or -1 for anything else. */
int SnmpBerDecode(SnmpMessage *out, const uint8_t *bytes, size_t length);
/* The length / 4 words of value (host order), each as a signed decimal
 * number, joined by "."; "" when length is below 4. */
std::string FormatOidValue(const uint8_t *value, size_t length);

#endif /* SETUP_DISCOVERY_SNMP_CODEC_H */
