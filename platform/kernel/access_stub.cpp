/*
 * access_stub.cpp - the stand-in access decision (pl/access_stub.h) and
 * the copy of a security descriptor kept with an object.
 *
 * Descriptor bytes, as Windows lays them out: the self-relative header
 * (Revision, Sbz1, Control, then offsets of owner, group, SACL and DACL),
 * an ACL (revision, size, ACE count) and its ACEs (type, flags, size, mask,
 * SID).  The absolute form holds pointers instead of offsets.
 */
#include "pl/access_stub.h"

#include <atomic>
#include <cstring>

#include <unistd.h>

#include "kernel32.h"
#include "kernel/sync.h"
#include "pl/le.h"

namespace {

/* Descriptor control bits. */
constexpr WORD kDaclPresent = 0x0004;
constexpr WORD kSelfRelative = 0x8000;
/* ACE type of an access-allowed entry. */
constexpr BYTE kAccessAllowed = 0;
/* Sizes of the descriptor headers. */
constexpr size_t kSelfRelHeader = 20;

std::atomic<pl::AccessCheckFn> g_check{nullptr}; /* advapi32's check */


size_t SidLen(const BYTE *sid) { return sid ? 8u + 4u * sid[1] : 0; }
size_t AclLen(const BYTE *acl) { return acl ? pl_get16(acl + 2) : 0; }

/* True for S-1-1-0 or the caller's own user. */
bool SidIsCaller(const BYTE *sid, size_t len) {
  if (len < 8 || sid[0] != 1 || len < 8u + 4u * sid[1]) {
    return false;
  }
  const BYTE n = sid[1];
  uint64_t auth = 0;
  for (int i = 2; i < 8; ++i) {
    auth = auth << 8 | sid[i];
  }
  if (auth == 1 && n == 1 && pl_get32(sid + 8) == 0) {
    return true;  /* Everyone */
  }
  const uid_t uid = getuid();
  if (auth == 5 && uid == 0 && n == 1 && pl_get32(sid + 8) == 18) {
    return true;  /* LocalSystem */
  }
  return auth == 5 && n >= 2 && pl_get32(sid + 8) == 21 && pl_get32(sid + 8 + 4u * (n - 1)) == 1000u + uid;
}

}  // namespace

namespace pl {

DWORD MapGenericRights(DWORD desired, const AccessMapping &m) {
  DWORD out = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (desired & GENERIC_READ) out |= m.genericRead;
  if (desired & GENERIC_WRITE) out |= m.genericWrite;
  if (desired & GENERIC_EXECUTE) out |= m.genericExecute;
  if (desired & GENERIC_ALL) out |= m.genericAll;
  return out;
}

bool StubAccessCheck(const void *sdv, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted) {
  const DWORD want = MapGenericRights(desired, m) & ~MAXIMUM_ALLOWED;
  const auto *sd = static_cast<const BYTE *>(sdv);
  DWORD allowed = m.genericAll;
  if (sd && sdLen >= kSelfRelHeader && (pl_get16(sd + 2) & kDaclPresent) && pl_get32(sd + 16) != 0) {
    allowed = 0;
    size_t off = pl_get32(sd + 16);
    if (off + 8 > sdLen) {
      return false;
    }
    const BYTE *acl = sd + off;
    size_t aclEnd = std::min(sdLen, off + AclLen(acl));
    size_t pos = off + 8;
    for (WORD i = 0; i < pl_get16(acl + 4) && pos + 8 <= aclEnd; ++i) {
      const BYTE *ace = sd + pos;
      WORD size = pl_get16(ace + 2);
      if (size < 8 || pos + size > aclEnd) {
        break;
      }
      if (ace[0] == kAccessAllowed && SidIsCaller(ace + 8, size - 8)) {
        allowed = MapGenericRights(pl_get32(ace + 4), m);
        break;
      }
      pos += size;
    }
  }
  if (desired & MAXIMUM_ALLOWED) {
    *granted = allowed;
    return allowed != 0 && (want & ~allowed) == 0;
  }
  if (want & ~allowed) {
    return false;
  }
  *granted = want;
  return true;
}

bool AccessCheck(const void *sd, size_t sdLen, DWORD desired, const AccessMapping &m, DWORD *granted) {
  AccessCheckFn fn = g_check.load();
  return fn ? fn(sd, sdLen, desired, m, granted) : StubAccessCheck(sd, sdLen, desired, m, granted);
}

void SetAccessCheck(AccessCheckFn fn) { g_check.store(fn); }

bool SecurityDescriptorBytes(const void *sdv, std::vector<BYTE> *out) {
  out->clear();
  if (!sdv) {
    return true;
  }
  const auto *sd = static_cast<const BYTE *>(sdv);
  if (sd[0] != 1) {
    return false;
  }
  const WORD control = pl_get16(sd + 2);
  const BYTE *parts[4];
  if (control & kSelfRelative) {
    for (int i = 0; i < 4; ++i) {
      uint32_t off = pl_get32(sd + 4 + 4 * i);
      parts[i] = off ? sd + off : nullptr;
    }
  } else {
    /* Absolute: pointers after the 4-byte head, aligned to their size. */
    const size_t at = sizeof(void *) == 8 ? 8 : 4;
    for (int i = 0; i < 4; ++i) {
      std::memcpy(&parts[i], sd + at + i * sizeof(void *), sizeof(void *));
    }
  }
  size_t lens[4] = {SidLen(parts[0]), SidLen(parts[1]), AclLen(parts[2]), AclLen(parts[3])};
  out->assign(kSelfRelHeader, 0);
  (*out)[0] = 1;
  WORD c = static_cast<WORD>(control | kSelfRelative);
  std::memcpy(out->data() + 2, &c, 2);
  for (int i = 0; i < 4; ++i) {
    if (!parts[i] || !lens[i]) {
      continue;
    }
    pl_put32(out->data() + 4 + 4 * i, static_cast<uint32_t>(out->size()));
    out->insert(out->end(), parts[i], parts[i] + lens[i]);
  }
  return true;
}

}  // namespace pl
