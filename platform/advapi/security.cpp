/*
 * security.cpp - the security-descriptor calls: building an absolute
 * descriptor, reading the parts of either form, and converting between
 * the absolute and the self-relative form (the one that is stored and
 * passed between processes).
 */
#include <cstring>

#include "kernel32.h"
#include "advapi/security.h"
#include "pl/access.h"
#include "pl/le.h"

namespace {

/* The absolute descriptor behind p for a Set call; NULL with last error
 * when it is not one. */
SECURITY_DESCRIPTOR *Absolute(PSECURITY_DESCRIPTOR p) {
  auto *sd = static_cast<SECURITY_DESCRIPTOR *>(p);
  // A self-relative descriptor holds 32-bit offsets where this struct has pointers, so storing a
  // pointer into it would corrupt it.
  if (!sd || (sd->Control & SE_SELF_RELATIVE)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return nullptr;
  }
  return sd;
}

/* Sets or clears one control bit. */
void SetFlag(SECURITY_DESCRIPTOR *sd, WORD bit, BOOL on) {
  sd->Control = static_cast<WORD>(on ? (sd->Control | bit) : (sd->Control & ~bit));
}

/* *size = need; true when the caller's buffer (buf, *size) holds it. */
bool Room(const void *buf, LPDWORD size, size_t need) {
  // Decided from the caller's size before that is overwritten. A part that needs 0 bytes fits even
  // a null buffer; with need 28 and *size 20 the answer is false and *size becomes 28.
  bool ok = *size >= need && (buf || need == 0);
  *size = static_cast<DWORD>(need);
  return ok;
}

/* Points an absolute descriptor's owner or group at sid. */
BOOL SetSidPart(SECURITY_DESCRIPTOR *sd, PSID *field, WORD defaultedBit, PSID sid, BOOL defaulted) {
  *field = sid;
  SetFlag(sd, defaultedBit, defaulted);
  return TRUE;
}

/* The owner (or, with group, the group) of a descriptor of either form
 * and its defaulted flag. */
BOOL GetSidPart(PSECURITY_DESCRIPTOR p, bool group, PSID *sid, LPBOOL defaulted) {
  pl::SdParts parts;
  if (!sid || !defaulted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Neither output is written on failure. A part that the parser left null comes back as null with
  // TRUE, so callers must test the pointer too.
  if (!pl::ParseSecurityDescriptor(p, &parts)) {
    return FALSE;
  }
  *sid = const_cast<PSID>(group ? parts.group : parts.owner);
  *defaulted = (parts.control & (group ? SE_GROUP_DEFAULTED : SE_OWNER_DEFAULTED)) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor, DWORD dwRevision) {
  if (!pSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwRevision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  // All zeros means the absolute form with no owner, group or ACL and SE_DACL_PRESENT clear, ready
  // for the Set calls. The caller's memory must hold a whole SECURITY_DESCRIPTOR.
  std::memset(pSecurityDescriptor, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR *>(pSecurityDescriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

PLAPI BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  pl::SdParts p;
  return pl::ParseSecurityDescriptor(pSecurityDescriptor, &p) ? TRUE : FALSE;
}

PLAPI DWORD WINAPI GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  pl::SdParts p;
  if (!pl::ParseSecurityDescriptor(pSecurityDescriptor, &p)) {
    return 0;
  }
  size_t n = pl::SelfRelativeLength(p);
  // SelfRelativeLength counts the smaller header with offsets; the absolute one holds pointers.
  // With 8-byte pointers the headers are 20 and 40 bytes, so 20 are added.
  if (!(p.control & SE_SELF_RELATIVE)) {
    n += sizeof(SECURITY_DESCRIPTOR) - sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  }
  return static_cast<DWORD>(n);
}

PLAPI BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, BOOL bDaclPresent, PACL pDacl,
                                            BOOL bDaclDefaulted) {
  SECURITY_DESCRIPTOR *sd = Absolute(pSecurityDescriptor);
  if (!sd) {
    return FALSE;
  }
  // Three cases differ: not present, present with a null pDacl, which by Windows rules grants
  // everyone full access, and present with an ACL. The flag therefore follows bDaclPresent and not
  // the pointer.
  SetFlag(sd, SE_DACL_PRESENT, bDaclPresent);
  SetFlag(sd, SE_DACL_DEFAULTED, bDaclPresent && bDaclDefaulted);
  // Just the pointer is kept, so the ACL must outlive the descriptor. Without a DACL the caller's
  // pointer is ignored, as is its defaulted flag above.
  sd->Dacl = bDaclPresent ? pDacl : nullptr;
  return TRUE;
}

PLAPI BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pOwner,
                                             BOOL bOwnerDefaulted) {
  SECURITY_DESCRIPTOR *sd = Absolute(pSecurityDescriptor);
  // The SID is neither copied nor checked here and must outlive the descriptor; null takes the
  // owner away.
  return sd ? SetSidPart(sd, &sd->Owner, SE_OWNER_DEFAULTED, pOwner, bOwnerDefaulted) : FALSE;
}

PLAPI BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID pGroup,
                                             BOOL bGroupDefaulted) {
  SECURITY_DESCRIPTOR *sd = Absolute(pSecurityDescriptor);
  return sd ? SetSidPart(sd, &sd->Group, SE_GROUP_DEFAULTED, pGroup, bGroupDefaulted) : FALSE;
}

PLAPI BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR pSecurityDescriptor, LPBOOL lpbDaclPresent,
                                            PACL *pDacl, LPBOOL lpbDaclDefaulted) {
  pl::SdParts p;
  // All three outputs are required, and they are written only once the descriptor has parsed.
  if (!lpbDaclPresent || !pDacl || !lpbDaclDefaulted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pl::ParseSecurityDescriptor(pSecurityDescriptor, &p)) {
    return FALSE;
  }
  *lpbDaclPresent = (p.control & SE_DACL_PRESENT) ? TRUE : FALSE;
  *pDacl = const_cast<PACL>(p.dacl);
  *lpbDaclDefaulted = (p.control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
  return TRUE;
}

PLAPI BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID *pOwner,
                                             LPBOOL lpbOwnerDefaulted) {
  return GetSidPart(pSecurityDescriptor, false, pOwner, lpbOwnerDefaulted);
}

PLAPI BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR pSecurityDescriptor, PSID *pGroup,
                                             LPBOOL lpbGroupDefaulted) {
  return GetSidPart(pSecurityDescriptor, true, pGroup, lpbGroupDefaulted);
}

PLAPI BOOL WINAPI MakeSelfRelativeSD(PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                                     PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                                     LPDWORD lpdwBufferLength) {
  pl::SdParts p;
  if (!lpdwBufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pl::ParseSecurityDescriptor(pAbsoluteSecurityDescriptor, &p)) {
    return FALSE;
  }
  // The parser accepts both forms, so the form is tested here; MakeAbsoluteSD has the opposite
  // test.
  if (p.control & SE_SELF_RELATIVE) {
    SetLastError(ERROR_BAD_DESCRIPTOR_FORMAT);
    return FALSE;
  }
  // Callers can ask for the size with a null buffer and a length of 0: the call fails with
  // ERROR_INSUFFICIENT_BUFFER and the needed length is in *lpdwBufferLength. That value is also
  // stored on success.
  if (!Room(pSelfRelativeSecurityDescriptor, lpdwBufferLength, pl::SelfRelativeLength(p))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  pl::WriteSelfRelative(p, static_cast<BYTE *>(pSelfRelativeSecurityDescriptor));
  return TRUE;
}

// Works in two phases: measure the parts and report their sizes, then copy into the caller's five
// buffers. Nothing but the sizes is written unless all five fit.
PLAPI BOOL WINAPI MakeAbsoluteSD(PSECURITY_DESCRIPTOR pSelfRelativeSecurityDescriptor,
                                 PSECURITY_DESCRIPTOR pAbsoluteSecurityDescriptor,
                                 LPDWORD lpdwAbsoluteSecurityDescriptorSize, PACL pDacl, LPDWORD lpdwDaclSize,
                                 PACL pSacl, LPDWORD lpdwSaclSize, PSID pOwner, LPDWORD lpdwOwnerSize,
                                 PSID pPrimaryGroup, LPDWORD lpdwPrimaryGroupSize) {
  pl::SdParts p;
  if (!lpdwAbsoluteSecurityDescriptorSize || !lpdwDaclSize || !lpdwSaclSize || !lpdwOwnerSize ||
      !lpdwPrimaryGroupSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pl::ParseSecurityDescriptor(pSelfRelativeSecurityDescriptor, &p)) {
    return FALSE;
  }
  if (!(p.control & SE_SELF_RELATIVE)) {
    SetLastError(ERROR_BAD_DESCRIPTOR_FORMAT);
    return FALSE;
  }
  // AclSize is the 16-bit field at offset 2 of the ACL header and covers the header and the
  // entries. An absent ACL counts as 0 bytes, so its buffer may be null.
  size_t daclLen = p.dacl ? pl_get16(reinterpret_cast<const BYTE *>(p.dacl) + 2) : 0;
  size_t saclLen = p.sacl ? pl_get16(reinterpret_cast<const BYTE *>(p.sacl) + 2) : 0;
  size_t ownerLen = p.owner ? pl::SidLength(p.owner) : 0;
  size_t groupLen = p.group ? pl::SidLength(p.group) : 0;
  /* Every size is reported, so each room is checked (no short cut). */
  bool ok = Room(pAbsoluteSecurityDescriptor, lpdwAbsoluteSecurityDescriptorSize, sizeof(SECURITY_DESCRIPTOR));
  ok = Room(pDacl, lpdwDaclSize, daclLen) && ok;
  ok = Room(pSacl, lpdwSaclSize, saclLen) && ok;
  ok = Room(pOwner, lpdwOwnerSize, ownerLen) && ok;
  ok = Room(pPrimaryGroup, lpdwPrimaryGroupSize, groupLen) && ok;
  if (!ok) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto *sd = static_cast<SECURITY_DESCRIPTOR *>(pAbsoluteSecurityDescriptor);
  std::memset(sd, 0, sizeof *sd);
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  // The result holds pointers, so the self-relative bit must go, or the Set calls would refuse it
  // and readers would take pointers for offsets. The other bits carry over.
  sd->Control = static_cast<WORD>(p.control & ~SE_SELF_RELATIVE);
  // Tests the source and not the length, so an absent part becomes a null pointer rather than the
  // address of an unused buffer. A DACL that is present but null thus stays so, as its control bit
  // was kept.
  auto copy = [](void *dst, const void *src, size_t n) -> void * {
    if (!src) {
      return nullptr;
    }
    std::memcpy(dst, src, n);
    return dst;
  };
  // These point into the caller's separate buffers, which must live as long as the descriptor.
  sd->Dacl = static_cast<PACL>(copy(pDacl, p.dacl, daclLen));
  sd->Sacl = static_cast<PACL>(copy(pSacl, p.sacl, saclLen));
  sd->Owner = copy(pOwner, p.owner, ownerLen);
  sd->Group = copy(pPrimaryGroup, p.group, groupLen);
  return TRUE;
}
