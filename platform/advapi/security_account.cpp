/*
 * security_account.cpp - names of accounts: the calling user's name and
 * LookupAccountSid/LookupAccountName, in A and W forms.
 *
 * The accounts themselves (well-known ones, Linux users and groups) are
 * pl/identity.h's; this file adds the size protocols and the code-page
 * conversion of the A forms, whose sizes count ANSI bytes.
 */
#include <cstring>

#include "kernel32.h"
#include "advapi/security.h"
#include "pl/access.h"
#include "pl/codepage.h"
#include "pl/identity.h"
#include "pl/inidoc.h"
#include "pl/root.h"
#include "pl/utf.h"

namespace {

/* A text in the character type of the calling form. */
template <class C>
std::basic_string<C> Out(const std::u16string &s);
template <>
std::u16string Out<WCHAR>(const std::u16string &s) {
  return s;
}
template <>
std::string Out<CHAR>(const std::u16string &s) {
  return pl::WideToAnsi(s);
}
std::u16string In(LPCWSTR s) { return std::u16string(pl::U16View(s)); }
std::u16string In(LPCSTR s) { return pl::AnsiToWide(s); }

/* True when a system name names this computer (NULL, "", ".", the
 * computer name, with or without a leading "\\"). */
bool IsThisComputer(std::u16string name) {
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') {
    name.erase(0, 2);
  }
  return name.empty() || name == u"." || pl::IniDoc::NameEquals(name, pl::Utf8ToUtf16(pl::Profile().computerName));
}

/* The checks both lookups open with: every pointer given (else
 * ERROR_INVALID_PARAMETER) and this computer named (else
 * RPC_S_SERVER_UNAVAILABLE). */
template <class C>
bool LookupArgsOk(const C *systemName, bool pointersGiven) {
  if (!pointersGiven) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!IsThisComputer(systemName ? In(systemName) : u"")) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  return true;
}

/* Copies text with its terminator into buf when *cch (characters of the
 * form) has room; always sets *cch to what is needed with the
 * terminator.  True when it was copied. */
template <class C>
bool Fits(const std::basic_string<C> &text, C *buf, LPDWORD cch) {
  DWORD need = static_cast<DWORD>(text.size() + 1);
  bool fits = buf && *cch >= need;
  *cch = need;
  return fits;
}

template <class C>
BOOL GetUserNameT(C *lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pl::Account acct;
  std::vector<BYTE> sid = pl::UserSid(pl::ProcessUid());
  if (!pl::AccountOfSid(sid.data(), &acct)) {
    return FALSE;
  }
  std::basic_string<C> name = Out<C>(acct.name);
  if (!Fits(name, lpBuffer, pcbBuffer)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), (name.size() + 1) * sizeof(C));
  return TRUE;
}

template <class C>
BOOL LookupAccountSidT(const C *lpSystemName, PSID Sid, C *Name, LPDWORD cchName, C *Domain, LPDWORD cchDomain,
                       PSID_NAME_USE peUse) {
  if (!LookupArgsOk(lpSystemName, cchName && cchDomain && peUse)) {
    return FALSE;
  }
  pl::Account acct;
  if (!pl::AccountOfSid(Sid, &acct)) {
    return FALSE;
  }
  std::basic_string<C> name = Out<C>(acct.name), domain = Out<C>(acct.domain);
  bool nameFits = Fits(name, Name, cchName);
  bool domainFits = Fits(domain, Domain, cchDomain);
  if (!nameFits || !domainFits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(Name, name.c_str(), (name.size() + 1) * sizeof(C));
  std::memcpy(Domain, domain.c_str(), (domain.size() + 1) * sizeof(C));
  *cchName = static_cast<DWORD>(name.size());
  *cchDomain = static_cast<DWORD>(domain.size());
  *peUse = acct.use;
  return TRUE;
}

template <class C>
BOOL LookupAccountNameT(const C *lpSystemName, const C *lpAccountName, PSID Sid, LPDWORD cbSid, C *Domain,
                        LPDWORD cchDomain, PSID_NAME_USE peUse) {
  if (!LookupArgsOk(lpSystemName, lpAccountName && cbSid && cchDomain && peUse)) {
    return FALSE;
  }
  pl::Account acct;
  std::vector<BYTE> sid;
  if (!pl::SidOfAccount(In(lpAccountName), &sid, &acct)) {
    return FALSE;
  }
  std::basic_string<C> domain = Out<C>(acct.domain);
  bool sidFits = Sid && *cbSid >= sid.size();
  *cbSid = static_cast<DWORD>(sid.size());
  bool domainFits = Fits(domain, Domain, cchDomain);
  if (!sidFits || !domainFits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(Sid, sid.data(), sid.size());
  std::memcpy(Domain, domain.c_str(), (domain.size() + 1) * sizeof(C));
  *cchDomain = static_cast<DWORD>(domain.size());
  *peUse = acct.use;
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) { return GetUserNameT(lpBuffer, pcbBuffer); }
PLAPI BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) { return GetUserNameT(lpBuffer, pcbBuffer); }

PLAPI BOOL WINAPI LookupAccountSidA(LPCSTR lpSystemName, PSID Sid, LPSTR Name, LPDWORD cchName,
                                    LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                    PSID_NAME_USE peUse) {
  return LookupAccountSidT(lpSystemName, Sid, Name, cchName, ReferencedDomainName, cchReferencedDomainName, peUse);
}
PLAPI BOOL WINAPI LookupAccountSidW(LPCWSTR lpSystemName, PSID Sid, LPWSTR Name, LPDWORD cchName,
                                    LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                    PSID_NAME_USE peUse) {
  return LookupAccountSidT(lpSystemName, Sid, Name, cchName, ReferencedDomainName, cchReferencedDomainName, peUse);
}
PLAPI BOOL WINAPI LookupAccountNameA(LPCSTR lpSystemName, LPCSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                     LPSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                     PSID_NAME_USE peUse) {
  return LookupAccountNameT(lpSystemName, lpAccountName, Sid, cbSid, ReferencedDomainName, cchReferencedDomainName,
                            peUse);
}
PLAPI BOOL WINAPI LookupAccountNameW(LPCWSTR lpSystemName, LPCWSTR lpAccountName, PSID Sid, LPDWORD cbSid,
                                     LPWSTR ReferencedDomainName, LPDWORD cchReferencedDomainName,
                                     PSID_NAME_USE peUse) {
  return LookupAccountNameT(lpSystemName, lpAccountName, Sid, cbSid, ReferencedDomainName, cchReferencedDomainName,
                            peUse);
}
