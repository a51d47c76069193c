/*
 * acl.cpp - the access-list calls: making a list, adding allow and deny
 * ACEs, reading ACEs and the list's sizes.  Lists are Windows' bytes (an
 * ACL header, then ACE_HEADER + mask + SID per ACE).
 */
#include <cstring>

#include "kernel32.h"
#include "advapi/security.h"
#include "pl/access.h"
#include "pl/le.h"

namespace {

/* Appends one ACE of type to the list (see AddAccessAllowedAce). */
BOOL AddAce(PACL pAcl, DWORD rev, BYTE type, DWORD flags, DWORD mask, PSID pSid) {
  if (!pl::AclIsValid(pAcl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  // Windows defines revisions 2 to 4; a value outside that range fails before the list is touched.
  if (rev < MIN_ACL_REVISION || rev > MAX_ACL_REVISION) {
    SetLastError(ERROR_REVISION_MISMATCH);
    return FALSE;
  }
  if (flags & ~DWORD(VALID_INHERIT_FLAGS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (!pl::SidIsValid(pSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  BYTE *b = reinterpret_cast<BYTE *>(pAcl);
  size_t used = pl::AclBytesInUse(pAcl);
  // SidStart is the first DWORD of the SID itself, so the fixed part ends at its offset, 8, and
  // not at sizeof. A 12-byte SID gives an ACE of 20 bytes. Deny ACEs share this layout, which is
  // why one structure serves both types.
  size_t size = offsetof(ACCESS_ALLOWED_ACE, SidStart) + pl::SidLength(pSid);
  // Offset 2 holds AclSize, the whole buffer's size as set by InitializeAcl. The list never grows:
  // an ACE that doesn't fit fails with nothing written.
  if (used + size > pl_get16(b + 2)) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  // The ACE goes behind those already present, so the list keeps the order of the calls. Nothing
  // here moves deny ACEs ahead of allow ACEs; the caller must add them in the order wanted.
  BYTE *ace = b + used;
  ace[0] = type;
  ace[1] = static_cast<BYTE>(flags);
  pl_put16(ace + 2, static_cast<uint16_t>(size));
  pl_put32(ace + 4, mask);
  std::memcpy(ace + offsetof(ACCESS_ALLOWED_ACE, SidStart), pSid, pl::SidLength(pSid));
  pl_put16(b + 4, static_cast<uint16_t>(pl_get16(b + 4) + 1));
  // The list's revision only rises: adding with revision 2 to a revision 4 list leaves it at 4.
  if (b[0] < rev) {
    b[0] = static_cast<BYTE>(rev);
  }
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI InitializeAcl(PACL pAcl, DWORD nAclLength, DWORD dwAclRevision) {
  // AclSize is a 16-bit field, so a length above 0xFFFF couldn't be stored.
  if (!pAcl || nAclLength > 0xFFFF || dwAclRevision < MIN_ACL_REVISION || dwAclRevision > MAX_ACL_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (nAclLength < sizeof(ACL)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Only the header is written; the bytes behind it keep their old contents and count as free
  // space while AceCount is 0.
  pAcl->AclRevision = static_cast<BYTE>(dwAclRevision);
  pAcl->Sbz1 = 0;
  pAcl->AclSize = static_cast<WORD>(nAclLength);
  pAcl->AceCount = 0;
  pAcl->Sbz2 = 0;
  return TRUE;
}

PLAPI BOOL WINAPI IsValidAcl(PACL pAcl) { return pl::AclIsValid(pAcl) ? TRUE : FALSE; }

PLAPI BOOL WINAPI AddAccessAllowedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, 0, AccessMask, pSid);
}
PLAPI BOOL WINAPI AddAccessAllowedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_ALLOWED_ACE_TYPE, AceFlags, AccessMask, pSid);
}
PLAPI BOOL WINAPI AddAccessDeniedAce(PACL pAcl, DWORD dwAceRevision, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, 0, AccessMask, pSid);
}
PLAPI BOOL WINAPI AddAccessDeniedAceEx(PACL pAcl, DWORD dwAceRevision, DWORD AceFlags, DWORD AccessMask, PSID pSid) {
  return AddAce(pAcl, dwAceRevision, ACCESS_DENIED_ACE_TYPE, AceFlags, AccessMask, pSid);
}

PLAPI BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID *pAce) {
  if (!pl::AclIsValid(pAcl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  BYTE *b = reinterpret_cast<BYTE *>(pAcl);
  // Offset 4 holds AceCount, so an empty list refuses every index.
  if (!pAce || dwAceIndex >= pl_get16(b + 4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // ACEs vary in length, so the one wanted is found by adding up the AceSize fields before it.
  // With ACEs of 20 and 24 bytes, index 2 lies at 8 + 20 + 24 = 52. The caller gets a pointer into
  // its own list, not a copy.
  size_t at = sizeof(ACL);
  for (DWORD i = 0; i < dwAceIndex; ++i) {
    at += pl_get16(b + at + 2);
  }
  *pAce = b + at;
  return TRUE;
}

PLAPI BOOL WINAPI GetAclInformation(PACL pAcl, LPVOID pAclInformation, DWORD nAclInformationLength,
                                    ACL_INFORMATION_CLASS dwAclInformationClass) {
  if (!pl::AclIsValid(pAcl)) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  if (dwAclInformationClass == AclRevisionInformation) {
    ACL_REVISION_INFORMATION info = {pAcl->AclRevision};
    // A null buffer is reported just like one that is too short.
    if (!pAclInformation || nAclInformationLength < sizeof info) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(pAclInformation, &info, sizeof info);
    return TRUE;
  }
  if (dwAclInformationClass == AclSizeInformation) {
    DWORD used = static_cast<DWORD>(pl::AclBytesInUse(pAcl));
    // Free space is what AclSize leaves over: a 64-byte list with 28 bytes in use has 36 free.
    ACL_SIZE_INFORMATION info = {pAcl->AceCount, used, pAcl->AclSize - used};
    if (!pAclInformation || nAclInformationLength < sizeof info) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(pAclInformation, &info, sizeof info);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

PLAPI VOID WINAPI MapGenericMask(PDWORD AccessMask, PGENERIC_MAPPING GenericMapping) {
  // A null argument makes the call do nothing, and no error is set.
  if (AccessMask && GenericMapping) {
    pl::MapGeneric(AccessMask, *GenericMapping);
  }
}
