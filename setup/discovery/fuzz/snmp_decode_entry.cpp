/*
 * snmp_decode_entry.cpp - one datagram through the SNMP decoder, and what
 * the session does with a decoded answer: the value's text form, and a
 * request built from the decoded bindings encoded again into the 2048-byte
 * buffer.
 */
#include <cstring>
#include <memory>

#include "fuzz_entries.h"
#include "snmp_codec.h"

int SnmpDecodeFuzzEntry(const uint8_t *data, size_t size) {
  auto msg = std::make_unique<SnmpMessage>();
  if (SnmpBerDecode(msg.get(), data, size) != 0) return 0;
  const uint16_t count = msg->pduType == kPduTrap ? msg->trap.count : msg->pdu.count;
  SnmpVarBind *bindings = msg->pduType == kPduTrap ? msg->trap.bindings : msg->pdu.bindings;
  for (uint16_t i = 0; i < count; ++i) (void)FormatOidValue(bindings[i].value, bindings[i].length);
  if (msg->pduType == kPduTrap) std::memmove(msg->pdu.bindings, bindings, sizeof(SnmpVarBind) * count);
  msg->pdu.count = count;
  msg->pduType = kPduGetRequest;
  uint8_t out[2048];
  size_t length = 0;
  SnmpBerEncode(*msg, out, sizeof out, &length);
  auto again = std::make_unique<SnmpMessage>();
  (void)SnmpBerDecode(again.get(), out, length); /* a request: refused, but read */
  return 0;
}
