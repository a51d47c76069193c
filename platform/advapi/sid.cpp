/*
 * sid.cpp - the SID calls: making, comparing, copying SIDs and their text
 * form.  The byte work is pl/access.h's; this file adds the Win32
 * protocols (allocation, sizes, last error).
 */
#include <cstdlib>
#include <cstring>

#include "kernel32.h"
#include "advapi/security.h"
#include "pl/access.h"
#include "pl/codepage.h"
#include "pl/utf.h"

namespace {

/* A copy of sid in memory of LocalAlloc; false with last error set. */
bool LocalSid(const std::vector<BYTE> &sid, PSID *out) {
  void *p = LocalAlloc(LMEM_FIXED, sid.size());
  if (!p) {
    return false;
  }
  std::memcpy(p, sid.data(), sid.size());
  *out = p;
  return true;
}

/* A NUL-terminated copy of text in memory of LocalAlloc. */
template <class C>
bool LocalText(const std::basic_string<C> &text, C **out) {
  C *p = static_cast<C *>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(C)));
  if (!p) {
    return false;
  }
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(C));
  *out = p;
  return true;
}

}  // namespace

PLAPI BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                           DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                                           DWORD s7, PSID *pSid) {
  if (!pIdentifierAuthority || !pSid || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  size_t len = GetSidLengthRequired(nSubAuthorityCount);
  void *p = std::malloc(len);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  InitializeSid(p, pIdentifierAuthority, nSubAuthorityCount);
  std::memcpy(static_cast<BYTE *>(p) + 8, all, 4u * nSubAuthorityCount);
  *pSid = p;
  return TRUE;
}

PLAPI PVOID WINAPI FreeSid(PSID pSid) {
  std::free(pSid);
  return nullptr;
}

PLAPI BOOL WINAPI InitializeSid(PSID Sid, PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount) {
  if (!Sid || !pIdentifierAuthority || nSubAuthorityCount > SID_MAX_SUB_AUTHORITIES) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BYTE *b = static_cast<BYTE *>(Sid);
  b[0] = SID_REVISION;
  b[1] = nSubAuthorityCount;
  std::memcpy(b + 2, pIdentifierAuthority->Value, 6);
  return TRUE;
}

PLAPI DWORD WINAPI GetSidLengthRequired(UCHAR nSubAuthorityCount) { return 8u + 4u * nSubAuthorityCount; }

PLAPI BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!pl::SidIsValid(pSid1) || !pl::SidIsValid(pSid2)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return pl::SidEqual(pSid1, pSid2) ? TRUE : FALSE;
}

PLAPI BOOL WINAPI CopySid(DWORD nDestinationSidLength, PSID pDestinationSid, PSID pSourceSid) {
  if (!pl::SidIsValid(pSourceSid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  size_t len = pl::SidLength(pSourceSid);
  if (nDestinationSidLength < len || !pDestinationSid) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memmove(pDestinationSid, pSourceSid, len);
  return TRUE;
}

PLAPI DWORD WINAPI GetLengthSid(PSID pSid) { return static_cast<DWORD>(pl::SidLength(pSid)); }

PLAPI BOOL WINAPI IsValidSid(PSID pSid) { return pl::SidIsValid(pSid) ? TRUE : FALSE; }

PLAPI PDWORD WINAPI GetSidSubAuthority(PSID pSid, DWORD nSubAuthority) {
  return reinterpret_cast<PDWORD>(static_cast<BYTE *>(pSid) + 8 + 4 * static_cast<size_t>(nSubAuthority));
}

PLAPI PUCHAR WINAPI GetSidSubAuthorityCount(PSID pSid) { return static_cast<PUCHAR>(pSid) + 1; }

PLAPI PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID pSid) {
  return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE *>(pSid) + 2);
}

PLAPI BOOL WINAPI ConvertSidToStringSidA(PSID Sid, LPSTR *StringSid) {
  if (!StringSid || !pl::SidIsValid(Sid)) {
    SetLastError(StringSid ? ERROR_INVALID_SID : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return LocalText(pl::SidToString(Sid), StringSid) ? TRUE : FALSE;
}

PLAPI BOOL WINAPI ConvertSidToStringSidW(PSID Sid, LPWSTR *StringSid) {
  if (!StringSid || !pl::SidIsValid(Sid)) {
    SetLastError(StringSid ? ERROR_INVALID_SID : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string s = pl::SidToString(Sid);
  return LocalText(std::u16string(s.begin(), s.end()), StringSid) ? TRUE : FALSE;
}

PLAPI BOOL WINAPI ConvertStringSidToSidW(LPCWSTR StringSid, PSID *Sid) {
  std::vector<BYTE> sid;
  if (!StringSid || !Sid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pl::SidFromString(pl::U16View(StringSid), &sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  return LocalSid(sid, Sid) ? TRUE : FALSE;
}

PLAPI BOOL WINAPI ConvertStringSidToSidA(LPCSTR StringSid, PSID *Sid) {
  if (!StringSid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string w = pl::AnsiToWide(StringSid);
  return ConvertStringSidToSidW(reinterpret_cast<LPCWSTR>(w.c_str()), Sid);
}
