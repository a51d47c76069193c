/*
 * snmp_codec.cpp - the SNMPv1 BER codec (snmp_codec.h).
 *
 * The encoder sizes every element before it writes one, so each length is
 * known when its header goes out.  The decoder walks one cursor over the
 * bytes; every element is bounded by its parent's end and must end where
 * its length says.
 */
#include "snmp_codec.h"

#include <cstddef>
#include <cstring>

namespace {

/* ---- encoding ---- */

size_t LengthSize(size_t n) { return n < 128 ? 1 : n < 256 ? 2 : 3; }
size_t Tlv(size_t content) { return 1 + LengthSize(content) + content; }

/* Content bytes of the minimal two's-complement form of v. */
size_t IntegerSize(int32_t v) {
  size_t n = 4;
  uint32_t u = uint32_t(v);
  /* Drop a leading byte while the top nine bits are all equal. */
  while (n > 1) {
    uint32_t top9 = (u >> (8 * n - 9)) & 0x1FF;
    if (top9 != 0 && top9 != 0x1FF) break;
    --n;
  }
  return n;
}

size_t ArcSize(uint32_t a) {
  size_t n = 1;
  while (a >>= 7) ++n;
  return n;
}

size_t OidSize(const uint32_t *arcs, size_t n) {
  size_t s = 1; /* 40 x arc 1 + arc 2, or what stands for it */
  for (size_t i = 2; i < n; ++i) s += ArcSize(arcs[i]);
  return s;
}

/* The arcs held in a binding's value (host-order words). */
size_t ValueArcs(const SnmpVarBind &b, uint32_t *arcs) {
  size_t n = b.length / 4;
  if (n > kSnmpMaxArcs) n = kSnmpMaxArcs;
  std::memcpy(arcs, b.value, n * 4);
  return n;
}

int32_t ValueInteger(const SnmpVarBind &b) {
  int32_t v;
  std::memcpy(&v, b.value, 4);
  return v;
}

bool IsIntegerLike(uint8_t t) { return t == kTagInteger || t == kTagCounter || t == kTagGauge || t == kTagTimeTicks; }
bool IsStringLike(uint8_t t) { return t == kTagOctetString || t == kTagIpAddress || t == kTagOpaque; }

size_t ValueSize(const SnmpVarBind &b) {
  if (IsIntegerLike(b.type)) return IntegerSize(ValueInteger(b));
  if (IsStringLike(b.type)) return b.length < kSnmpMaxValue ? b.length : kSnmpMaxValue;
  if (b.type == kTagOid) {
    uint32_t arcs[kSnmpMaxArcs];
    return OidSize(arcs, ValueArcs(b, arcs));
  }
  return 0;
}

size_t NameSize(const SnmpOid &o) {
  size_t n = o.length / 4 < kSnmpMaxArcs ? o.length / 4 : kSnmpMaxArcs;
  return OidSize(o.arcs, n);
}

size_t BindingSize(const SnmpVarBind &b) { return Tlv(NameSize(b.name)) + Tlv(ValueSize(b)); }

/* A bounded writer. */
struct Writer {
  uint8_t *out;
  size_t cap, pos = 0;
  bool ok = true;
  void Byte(uint8_t b) {
    if (pos < cap) out[pos++] = b;
    else ok = false;
  }
  void Header(uint8_t tag, size_t len) {
    Byte(tag);
    if (len < 128) {
      Byte(uint8_t(len));
    } else if (len < 256) {
      Byte(0x81);
      Byte(uint8_t(len));
    } else {
      Byte(0x82);
      Byte(uint8_t(len >> 8));
      Byte(uint8_t(len));
    }
  }
  void Integer(uint8_t tag, int32_t v) {
    size_t n = IntegerSize(v);
    Header(tag, n);
    for (size_t i = n; i-- > 0;) Byte(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void Arc(uint32_t a) {
    for (size_t i = ArcSize(a); i-- > 1;) Byte(uint8_t(0x80 | ((a >> (7 * i)) & 0x7F)));
    Byte(uint8_t(a & 0x7F));
  }
  void Oid(const uint32_t *arcs, size_t n) {
    Header(kTagOid, OidSize(arcs, n));
    Byte(n == 0 ? 0 : n == 1 ? uint8_t(40 * arcs[0]) : uint8_t(40 * arcs[0] + arcs[1]));
    for (size_t i = 2; i < n; ++i) Arc(arcs[i]);
  }
};

/* ---- decoding ---- */

/* Every step of the walk is inlined: a message is decoded in one pass
 * whose cost stays within a few times that of reading its headers. */
#define PFINDER_INLINE __attribute__((always_inline)) inline

/* A cursor over the bytes, bounded by `end`. */
struct Reader {
  const uint8_t *p;
  size_t pos, end;

  /* One tag and length; the content lies in [pos, *contentEnd). */
  PFINDER_INLINE bool Header(uint8_t *tag, size_t *contentEnd) {
    if (end - pos < 2) return false; /* a tag and a length byte at least */
    *tag = p[pos];
    if ((*tag & 0x1F) == 0x1F) return false; /* high tag numbers */
    size_t len = p[pos + 1];
    pos += 2;
    if (len & 0x80) {
      const size_t bytes = len & 0x7F;
      if (bytes == 0 || bytes > 2 || end - pos < bytes) return false; /* indefinite or too long */
      len = 0;
      for (size_t i = 0; i < bytes; ++i) len = (len << 8) | p[pos++];
    }
    if (len > end - pos) return false;
    *contentEnd = pos + len;
    return true;
  }

  PFINDER_INLINE bool Expect(uint8_t want, size_t *contentEnd) {
    uint8_t tag;
    return Header(&tag, contentEnd) && tag == want;
  }

  /* An integer-like content of up to 4 bytes, sign-extended. */
  PFINDER_INLINE bool IntegerContent(size_t contentEnd, int32_t *out) {
    const size_t n = contentEnd - pos;
    if (n > 4) return false;
    uint32_t v = (n && (p[pos] & 0x80)) ? 0xFFFFFFFFu : 0;
    for (; pos < contentEnd; ++pos) v = (v << 8) | p[pos];
    *out = int32_t(v);
    return true;
  }

  PFINDER_INLINE bool Integer(uint8_t tag, int32_t *out) {
    if (end - pos >= 3 && p[pos] == tag && p[pos + 1] == 1) { /* the common one-byte form */
      *out = int8_t(p[pos + 2]);
      pos += 3;
      return true;
    }
    size_t e;
    return Expect(tag, &e) && IntegerContent(e, out);
  }

  /* Object identifier content into arcs; *count gets their number. */
  PFINDER_INLINE bool OidContent(size_t contentEnd, uint32_t *arcs, size_t *count) {
    *count = 0;
    if (pos == contentEnd) return true;
    const uint32_t first = p[pos++]; /* 32-bit: the division becomes a multiplication */
    arcs[0] = first / 40u;
    arcs[1] = first % 40u;
    size_t n = 2;
    while (pos < contentEnd) {
      if (n == kSnmpMaxArcs) return false;
      if (!(p[pos] & 0x80)) { /* the common one-byte arc */
        arcs[n++] = p[pos++];
        continue;
      }
      uint32_t v = 0;
      uint8_t b;
      do {
        if (pos == contentEnd) return false; /* the last byte had its high bit set */
        b = p[pos++];
        v = (v << 7) | (b & 0x7F);
      } while (b & 0x80);
      arcs[n++] = v;
    }
    *count = n;
    return true;
  }

  PFINDER_INLINE bool Oid(SnmpOid *out) {
    size_t e, n;
    if (!Expect(kTagOid, &e) || !OidContent(e, out->arcs, &n)) return false;
    out->length = uint16_t(4 * n);
    return true;
  }

  /* One value into a binding. */
  PFINDER_INLINE bool Value(SnmpVarBind *b) {
    size_t e;
    if (!Header(&b->type, &e)) return false;
    if (IsIntegerLike(b->type)) {
      int32_t v;
      if (!IntegerContent(e, &v)) return false;
      std::memcpy(b->value, &v, 4);
      b->length = 4;
      return true;
    }
    if (IsStringLike(b->type)) {
      const size_t n = e - pos;
      if (n > kSnmpMaxValue) return false;
      std::memcpy(b->value, p + pos, n);
      b->length = uint16_t(n);
      pos = e;
      return true;
    }
    if (b->type == kTagNull) {
      b->length = 0;
      return e == pos;
    }
    if (b->type == kTagOid) {
      uint32_t arcs[kSnmpMaxArcs];
      size_t n;
      if (!OidContent(e, arcs, &n)) return false;
      std::memcpy(b->value, arcs, n * 4);
      b->length = uint16_t(n * 4);
      return true;
    }
    return false; /* Counter64, the SNMPv2 exceptions and anything else */
  }

  PFINDER_INLINE bool Bindings(SnmpVarBind *bindings, uint16_t *count, size_t listEnd) {
    *count = 0;
    while (pos < listEnd) {
      if (*count == kSnmpMaxBindings) return false;
      size_t e;
      SnmpVarBind *b = &bindings[*count];
      if (!Expect(0x30, &e) || e > listEnd) return false;
      const size_t saved = end;
      end = e;
      const bool ok = Oid(&b->name) && Value(b) && pos == e;
      end = saved;
      if (!ok) return false;
      ++*count;
    }
    return pos == listEnd;
  }
};

}  // namespace

int SnmpBerEncode(const SnmpMessage &msg, uint8_t *out, size_t capacity, size_t *length) {
  if (!out || !length) return -1;
  const uint8_t pduTags[] = {0, 0xA0, 0xA1, 0, 0xA3};
  const bool hasPdu = msg.pduType < sizeof pduTags && pduTags[msg.pduType] != 0;
  const SnmpRequestPdu &pdu = msg.pdu;
  size_t communityLength = 0;
  while (communityLength < kSnmpMaxCommunity && msg.community[communityLength]) ++communityLength;
  const uint16_t count = pdu.count < kSnmpMaxBindings ? pdu.count : kSnmpMaxBindings;
  size_t list = 0, pduSize = 0;
  if (hasPdu) {
    for (uint16_t i = 0; i < count; ++i) list += Tlv(BindingSize(pdu.bindings[i]));
    pduSize = Tlv(IntegerSize(pdu.requestId)) + 2 * Tlv(1) + Tlv(list);
  }
  const size_t body = Tlv(IntegerSize(msg.version)) + Tlv(communityLength) + (hasPdu ? Tlv(pduSize) : 0);
  if (Tlv(body) > capacity || body > 0xFFFF) return -1;
  Writer w{out, capacity};
  w.Header(0x30, body);
  w.Integer(kTagInteger, msg.version);
  w.Header(kTagOctetString, communityLength);
  for (size_t i = 0; i < communityLength; ++i) w.Byte(uint8_t(msg.community[i]));
  if (hasPdu) {
    w.Header(pduTags[msg.pduType], pduSize);
    w.Integer(kTagInteger, pdu.requestId);
    w.Integer(kTagInteger, 0); /* error status and index go out as 0 */
    w.Integer(kTagInteger, 0);
    w.Header(0x30, list);
    for (uint16_t i = 0; i < count; ++i) {
      const SnmpVarBind &b = pdu.bindings[i];
      w.Header(0x30, BindingSize(b));
      size_t nameArcs = b.name.length / 4 < kSnmpMaxArcs ? b.name.length / 4 : kSnmpMaxArcs;
      w.Oid(b.name.arcs, nameArcs);
      if (IsIntegerLike(b.type)) {
        w.Integer(b.type, ValueInteger(b));
      } else if (IsStringLike(b.type)) {
        const size_t n = ValueSize(b);
        w.Header(b.type, n);
        for (size_t k = 0; k < n; ++k) w.Byte(b.value[k]);
      } else if (b.type == kTagOid) {
        uint32_t arcs[kSnmpMaxArcs];
        w.Oid(arcs, ValueArcs(b, arcs));
      } else {
        w.Header(b.type, 0); /* NULL and any other tag: no content */
      }
    }
  }
  *length = w.pos;
  return w.ok ? 0 : -1;
}

int SnmpBerDecode(SnmpMessage *out, const uint8_t *bytes, size_t length) {
  if (!out) return -1;
  /* The record's head is set field by field and each binding is written
   * as far as its lengths say: the record is 38 KB, and clearing it all
   * would cost more than the decoding. */
  out->version = 0;
  out->community[0] = 0;
  out->pduType = 0;
  out->pdu.requestId = out->pdu.errorStatus = out->pdu.errorIndex = 0;
  out->pdu.count = 0;
  if (!bytes || length == 0 || length > 0xFFFF) return -1;
  Reader r{bytes, 0, length};
  size_t msgEnd, e;
  if (!r.Expect(0x30, &msgEnd) || msgEnd != length) return -1; /* trailing bytes */
  if (!r.Integer(kTagInteger, &out->version)) return -1;
  if (!r.Expect(kTagOctetString, &e) || e - r.pos > kSnmpMaxCommunity) return -1;
  std::memcpy(out->community, bytes + r.pos, e - r.pos);
  std::memset(out->community + (e - r.pos), 0, sizeof out->community - (e - r.pos));
  r.pos = e;
  uint8_t tag;
  size_t pduEnd;
  if (!r.Header(&tag, &pduEnd) || pduEnd != msgEnd) return -1;
  size_t listEnd;
  if (tag == 0xA2) {
    out->pduType = kPduGetResponse;
    SnmpRequestPdu &p = out->pdu;
    if (!r.Integer(kTagInteger, &p.requestId) || !r.Integer(kTagInteger, &p.errorStatus) ||
        !r.Integer(kTagInteger, &p.errorIndex) || !r.Expect(0x30, &listEnd) || listEnd != pduEnd ||
        !r.Bindings(p.bindings, &p.count, listEnd)) {
      return -1;
    }
    return 0;
  }
  if (tag == 0xA4) {
    out->pduType = kPduTrap;
    SnmpTrapPdu &t = out->trap;
    std::memset(&t, 0, offsetof(SnmpTrapPdu, bindings));
    int32_t stamp;
    if (!r.Oid(&t.enterprise) || !r.Expect(kTagIpAddress, &e) || e - r.pos != 4) return -1;
    std::memcpy(t.agentAddress, bytes + r.pos, 4);
    r.pos = e;
    if (!r.Integer(kTagInteger, &t.genericTrap) || !r.Integer(kTagInteger, &t.specificTrap) ||
        !r.Integer(kTagTimeTicks, &stamp) || !r.Expect(0x30, &listEnd) || listEnd != pduEnd ||
        !r.Bindings(t.bindings, &t.count, listEnd)) {
      return -1;
    }
    t.timeStamp = uint32_t(stamp);
    return 0;
  }
  return -1; /* requests and anything else */
}

std::string FormatOidValue(const uint8_t *value, size_t length) {
  std::string out;
  if (!value || length < 4) return out;
  for (size_t i = 0; i + 4 <= length; i += 4) {
    int32_t v;
    std::memcpy(&v, value + i, 4);
    if (i) out += '.';
    out += std::to_string(v);
  }
  return out;
}
