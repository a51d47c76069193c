/*
 * access.cpp - SIDs, access lists and security descriptors as bytes, and
 * the layer's access check (see pl/access.h).
 *
 * Descriptors arrive from callers and from other processes (stored in the
 * registry, sent over pipes), so every part is read through byte helpers
 * at any alignment and every length is checked before it is followed.
 */
#include "pl/access.h"

#include <cstring>

#include "kernel/base.h"
#include "pl/le.h"
#include "winerror.h"

namespace {

/* Bytes of a self-relative descriptor's header. */
constexpr size_t kRelHeader = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
/* Bytes of an allow/deny ACE before its SID. */
constexpr size_t kAceFixed = offsetof(ACCESS_ALLOWED_ACE, SidStart);

const BYTE *B(const void *p) { return static_cast<const BYTE *>(p); }
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

/* The SDDL two-letter names of well-known SIDs. */
struct Alias {
  const char16_t *name; /* SDDL alias     */
  const char *sid;      /* its SID string */
};
constexpr Alias kAliases[] = {
    {u"WD", "S-1-1-0"},      {u"CO", "S-1-3-0"},      {u"CG", "S-1-3-1"},      {u"NU", "S-1-5-2"},
    {u"IU", "S-1-5-4"},      {u"SU", "S-1-5-6"},      {u"AN", "S-1-5-7"},      {u"AU", "S-1-5-11"},
    {u"SY", "S-1-5-18"},     {u"LS", "S-1-5-19"},     {u"NS", "S-1-5-20"},     {u"BA", "S-1-5-32-544"},
    {u"BU", "S-1-5-32-545"}, {u"BG", "S-1-5-32-546"},
};

/* Reads an unsigned decimal (or 0x hex when hexOk) number of at most max. */
bool ParseNumber(std::u16string_view s, bool hexOk, uint64_t max, uint64_t *out) {
  uint64_t v = 0;
  int base = 10;
  if (hexOk && s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty() || s.size() > 20) {
    return false;
  }
  for (char16_t c : s) {
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return false;
    }
    if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return false;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

/* A SID inside a descriptor at offset off, checked against size. */
bool RelSid(const BYTE *base, DWORD off, size_t size, const void **out) {
  if (off == 0) {
    *out = nullptr;
    return true;
  }
  if (off < kRelHeader || (size && (off + 8 > size || off + pl::SidLength(base + off) > size))) {
    return false;
  }
  *out = base + off;
  return pl::SidIsValid(*out);
}
/* An ACL inside a descriptor at offset off, checked against size. */
bool RelAcl(const BYTE *base, DWORD off, size_t size, const ACL **out) {
  if (off == 0) {
    *out = nullptr;
    return true;
  }
  if (off < kRelHeader || (size && (off + sizeof(ACL) > size || off + pl_get16(base + off + 2) > size))) {
    return false;
  }
  *out = reinterpret_cast<const ACL *>(base + off);
  return pl::AclIsValid(*out);
}

/* Appends one allow ACE for sid with mask to the ACL bytes acl. */
void AppendAllow(std::vector<BYTE> *acl, const std::vector<BYTE> &sid, DWORD mask) {
  size_t at = acl->size();
  size_t size = kAceFixed + sid.size();
  acl->resize(at + size);
  BYTE *p = acl->data() + at;
  p[0] = ACCESS_ALLOWED_ACE_TYPE;
  p[1] = 0;
  pl_put16(p + 2, static_cast<uint16_t>(size));
  pl_put32(p + 4, mask);
  std::memcpy(p + kAceFixed, sid.data(), sid.size());
  pl_put16(acl->data() + 2, static_cast<uint16_t>(acl->size()));
  pl_put16(acl->data() + 4, static_cast<uint16_t>(pl_get16(acl->data() + 4) + 1));
}

}  // namespace

namespace pl {

bool TokenHasSid(const Token &t, const void *sid, bool forDeny) {
  if (SidEqual(t.user.data(), sid)) {
    return true;
  }
  for (const TokenGroup &g : t.groups) {
    bool usable = (g.attributes & SE_GROUP_USE_FOR_DENY_ONLY) ? forDeny : (g.attributes & SE_GROUP_ENABLED) != 0;
    if (usable && SidEqual(g.sid.data(), sid)) {
      return true;
    }
  }
  return false;
}

bool SidIsValid(const void *sid) {
  return sid && B(sid)[0] == SID_REVISION && B(sid)[1] <= SID_MAX_SUB_AUTHORITIES;
}

size_t SidLength(const void *sid) { return 8 + 4 * static_cast<size_t>(B(sid)[1]); }

bool SidEqual(const void *a, const void *b) {
  return SidIsValid(a) && SidIsValid(b) && SidLength(a) == SidLength(b) && std::memcmp(a, b, SidLength(a)) == 0;
}

std::vector<BYTE> MakeSid(uint64_t authority, const std::vector<DWORD> &subs) {
  size_t n = subs.size() > SID_MAX_SUB_AUTHORITIES ? SID_MAX_SUB_AUTHORITIES : subs.size();
  std::vector<BYTE> sid(8 + 4 * n);
  sid[0] = SID_REVISION;
  sid[1] = static_cast<BYTE>(n);
  for (int i = 0; i < 6; ++i) {
    sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
  }
  for (size_t i = 0; i < n; ++i) {
    pl_put32(sid.data() + 8 + 4 * i, subs[i]);
  }
  return sid;
}

std::string SidToString(const void *sid) {
  if (!SidIsValid(sid)) {
    return "";
  }
  const BYTE *b = B(sid);
  uint64_t auth = 0;
  for (int i = 0; i < 6; ++i) {
    auth = (auth << 8) | b[2 + i];
  }
  std::string s = "S-1-";
  if (auth < (1ull << 32)) {
    s += std::to_string(auth);
  } else {
    char hex[20];
    snprintf(hex, sizeof hex, "0x%012llX", static_cast<unsigned long long>(auth));
    s += hex;
  }
  for (int i = 0; i < b[1]; ++i) {
    s += "-" + std::to_string(pl_get32(b + 8 + 4 * i));
  }
  return s;
}

bool SidFromString(std::u16string_view text, std::vector<BYTE> *out) {
  for (const Alias &a : kAliases) {
    if (text == a.name) {
      std::string s = a.sid;
      return SidFromString(std::u16string(s.begin(), s.end()), out);
    }
  }
  if (text.size() < 2 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') {
    return false;
  }
  std::vector<std::u16string_view> parts;
  size_t pos = 2;
  for (;;) {
    size_t dash = text.find(u'-', pos);
    parts.push_back(text.substr(pos, dash == std::u16string_view::npos ? std::u16string_view::npos : dash - pos));
    if (dash == std::u16string_view::npos) {
      break;
    }
    pos = dash + 1;
  }
  uint64_t rev = 0, auth = 0;
  if (parts.size() < 2 || parts.size() > 2 + SID_MAX_SUB_AUTHORITIES || !ParseNumber(parts[0], false, 255, &rev) ||
      rev != SID_REVISION || !ParseNumber(parts[1], true, (1ull << 48) - 1, &auth)) {
    return false;
  }
  std::vector<DWORD> subs;
  for (size_t i = 2; i < parts.size(); ++i) {
    uint64_t v;
    if (!ParseNumber(parts[i], false, 0xFFFFFFFFull, &v)) {
      return false;
    }
    subs.push_back(static_cast<DWORD>(v));
  }
  *out = MakeSid(auth, subs);
  return true;
}

bool AclIsValid(const ACL *acl) {
  if (!acl) {
    return false;
  }
  const BYTE *b = B(acl);
  size_t size = pl_get16(b + 2);
  if (b[0] < MIN_ACL_REVISION || b[0] > MAX_ACL_REVISION || size < sizeof(ACL)) {
    return false;
  }
  size_t at = sizeof(ACL);
  for (unsigned i = 0, n = pl_get16(b + 4); i < n; ++i) {
    if (at + sizeof(ACE_HEADER) > size) {
      return false;
    }
    size_t aceSize = pl_get16(b + at + 2);
    if (aceSize < sizeof(ACE_HEADER) || at + aceSize > size) {
      return false;
    }
    BYTE type = b[at];
    if (type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE) {
      const BYTE *sid = b + at + kAceFixed;
      if (aceSize < kAceFixed + 8 || !SidIsValid(sid) || kAceFixed + SidLength(sid) > aceSize) {
        return false;
      }
    }
    at += aceSize;
  }
  return true;
}

size_t AclBytesInUse(const ACL *acl) {
  const BYTE *b = B(acl);
  size_t at = sizeof(ACL);
  for (unsigned i = 0, n = pl_get16(b + 4); i < n; ++i) {
    at += pl_get16(b + at + 2);
  }
  return at;
}

bool ParseSecurityDescriptor(const void *sd, SdParts *out, size_t size) {
  SdParts p;
  const BYTE *b = B(sd);
  bool ok = sd && b[0] == SECURITY_DESCRIPTOR_REVISION && (!size || size >= kRelHeader);
  if (ok) {
    p.control = pl_get16(b + 2);
    if (p.control & SE_SELF_RELATIVE) {
      ok = RelSid(b, pl_get32(b + 4), size, &p.owner) && RelSid(b, pl_get32(b + 8), size, &p.group) &&
           RelAcl(b, pl_get32(b + 12), size, &p.sacl) && RelAcl(b, pl_get32(b + 16), size, &p.dacl);
    } else {
      SECURITY_DESCRIPTOR abs;
      std::memcpy(&abs, sd, sizeof abs);
      p.owner = abs.Owner;
      p.group = abs.Group;
      p.sacl = abs.Sacl;
      p.dacl = abs.Dacl;
      ok = (!p.owner || SidIsValid(p.owner)) && (!p.group || SidIsValid(p.group)) &&
           (!p.sacl || AclIsValid(p.sacl)) && (!p.dacl || AclIsValid(p.dacl));
    }
    if (!(p.control & SE_DACL_PRESENT)) {
      p.dacl = nullptr;
    }
    if (!(p.control & SE_SACL_PRESENT)) {
      p.sacl = nullptr;
    }
  }
  if (!ok) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  *out = p;
  return true;
}

size_t SelfRelativeLength(const SdParts &p) {
  size_t n = kRelHeader;
  n += p.owner ? Align4(SidLength(p.owner)) : 0;
  n += p.group ? Align4(SidLength(p.group)) : 0;
  n += p.sacl ? Align4(pl_get16(B(p.sacl) + 2)) : 0;
  n += p.dacl ? Align4(pl_get16(B(p.dacl) + 2)) : 0;
  return n;
}

void WriteSelfRelative(const SdParts &p, BYTE *out) {
  std::memset(out, 0, SelfRelativeLength(p));
  out[0] = SECURITY_DESCRIPTOR_REVISION;
  pl_put16(out + 2, static_cast<uint16_t>(p.control | SE_SELF_RELATIVE));
  size_t at = kRelHeader;
  auto put = [&](const void *part, size_t len, size_t field) {
    if (part) {
      std::memcpy(out + at, part, len);
      pl_put32(out + field, static_cast<uint32_t>(at));
      at += Align4(len);
    }
  };
  put(p.owner, p.owner ? SidLength(p.owner) : 0, 4);
  put(p.group, p.group ? SidLength(p.group) : 0, 8);
  put(p.sacl, p.sacl ? pl_get16(B(p.sacl) + 2) : 0, 12);
  put(p.dacl, p.dacl ? pl_get16(B(p.dacl) + 2) : 0, 16);
}

bool CopySecurityDescriptor(const void *sd, std::vector<BYTE> *out) {
  SdParts p;
  if (!ParseSecurityDescriptor(sd, &p)) {
    return false;
  }
  out->assign(SelfRelativeLength(p), 0);
  WriteSelfRelative(p, out->data());
  return true;
}

std::vector<BYTE> DefaultSecurityDescriptor(const Token &creator) {
  std::vector<BYTE> system = MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
  std::vector<BYTE> owner = creator.user;
  if (creator.administrator && !creator.system) {
    owner = MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
  }
  std::vector<BYTE> acl(sizeof(ACL), 0);
  acl[0] = ACL_REVISION;
  AppendAllow(&acl, owner, GENERIC_ALL);
  if (!SidEqual(owner.data(), system.data())) {
    AppendAllow(&acl, system, GENERIC_ALL);
  }
  SdParts p;
  p.control = SE_DACL_PRESENT;
  p.owner = owner.data();
  p.group = creator.user.data();
  p.dacl = reinterpret_cast<const ACL *>(acl.data());
  std::vector<BYTE> sd(SelfRelativeLength(p));
  WriteSelfRelative(p, sd.data());
  return sd;
}

const GENERIC_MAPPING &GenericMappingOf(SecuredKind kind) {
  /* Read, write, execute, all - each kind's Windows values. */
  static const GENERIC_MAPPING kTable[] = {
      {0x00120089, 0x00120116, 0x001200A0, 0x001F01FF}, /* File           */
      {0x00020001, 0x00020002, 0x00120000, 0x001F0003}, /* Event          */
      {0x00020001, 0x00020000, 0x00120000, 0x001F0001}, /* Mutex          */
      {0x00020001, 0x00020002, 0x00120000, 0x001F0003}, /* Semaphore      */
      {0x00020005, 0x00020002, 0x00020008, 0x000F001F}, /* Section        */
      {0x00020019, 0x00020006, 0x00020019, 0x000F003F}, /* Key            */
      {0x00020008, 0x000200E0, 0x00020000, 0x000F01FF}, /* Token          */
      {0x00020008, 0x00020008, 0x00020008, 0x000F000C}, /* Printer        */
      {0x0002008D, 0x00020002, 0x00020170, 0x000F01FF}, /* Service        */
      {0x00020014, 0x00020022, 0x00020009, 0x000F003F}, /* ServiceManager */
  };
  return kTable[static_cast<size_t>(kind)];
}

void MapGeneric(DWORD *mask, const GENERIC_MAPPING &m) {
  DWORD v = *mask;
  if (v & GENERIC_READ) {
    v |= m.GenericRead;
  }
  if (v & GENERIC_WRITE) {
    v |= m.GenericWrite;
  }
  if (v & GENERIC_EXECUTE) {
    v |= m.GenericExecute;
  }
  if (v & GENERIC_ALL) {
    v |= m.GenericAll;
  }
  *mask = v & ~DWORD(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

bool AccessCheck(const Token *token, const void *sd, DWORD desired, const GENERIC_MAPPING &mapping, DWORD *granted) {
  if (granted) {
    *granted = 0;
  }
  DWORD want = desired;
  MapGeneric(&want, mapping);
  bool maxAllowed = (want & MAXIMUM_ALLOWED) != 0;
  want &= ~DWORD(MAXIMUM_ALLOWED);

  SdParts p;
  if (sd && !ParseSecurityDescriptor(sd, &p)) {
    return false;
  }
  DWORD allowed = 0;
  if (!sd || !p.dacl) {
    /* No security, or a NULL DACL: everything. */
    allowed = (mapping.GenericAll | want) & ~DWORD(ACCESS_SYSTEM_SECURITY);
  } else {
    Token own;
    if (!token) {
      own = ProcessToken();
      token = &own;
    }
    DWORD denied = 0;
    if (p.owner && TokenHasSid(*token, p.owner, false)) {
      allowed |= READ_CONTROL | WRITE_DAC;
    }
    const BYTE *b = B(p.dacl);
    size_t at = sizeof(ACL);
    for (unsigned i = 0, n = pl_get16(b + 4); i < n; at += pl_get16(b + at + 2), ++i) {
      const BYTE *ace = b + at;
      if ((ace[1] & INHERIT_ONLY_ACE) || (ace[0] != ACCESS_ALLOWED_ACE_TYPE && ace[0] != ACCESS_DENIED_ACE_TYPE)) {
        continue;
      }
      DWORD mask = pl_get32(ace + 4);
      MapGeneric(&mask, mapping);
      bool deny = ace[0] == ACCESS_DENIED_ACE_TYPE;
      if (!TokenHasSid(*token, ace + kAceFixed, deny)) {
        continue;
      }
      if (deny) {
        denied |= mask & ~allowed;
      } else {
        allowed |= mask & ~denied;
      }
    }
    allowed &= ~DWORD(ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED);
  }
  bool ok = (want & ~allowed) == 0 && (maxAllowed ? (allowed | want) != 0 : want != 0);
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (granted) {
    *granted = maxAllowed ? (allowed | want) : want;
  }
  return true;
}

}  // namespace pl
