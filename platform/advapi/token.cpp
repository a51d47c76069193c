/*
 * token.cpp - access tokens: opening the process's token, what a token
 * says (GetTokenInformation) and group membership.
 *
 * A token handle holds a snapshot of pl::ProcessToken taken when it was
 * opened, as a Windows token does not follow later changes of the process.
 */
#include <cstring>
#include <memory>

#include "kernel32.h"
#include "advapi/security.h"
#include "pl/access.h"
#include "pl/handles.h"
#include "pl/identity.h"

namespace {

/* The token behind h with `need` rights; NULL with last error set. */
std::shared_ptr<pl::TokenObject> TokenOf(HANDLE h, DWORD need) {
  // The returned shared_ptr keeps the token object alive while the caller reads it, even if the
  // handle is closed meanwhile. An unknown handle and a handle of another kind end in the same
  // error.
  auto t = pl::HandleObjectAs<pl::TokenObject>(h, pl::ObjKind::Token);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every bit of `need` must have been granted at opening. A handle opened with
  // TOKEN_ADJUST_PRIVILEGES (0x20) alone fails a check for TOKEN_QUERY (0x08), since 0x20 & 0x08
  // is 0.
  if ((t->access & need) != need) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return t;
}

/* Writes a SID_AND_ATTRIBUTES array and the SIDs after it into out; the
 * caller has made room for SidsSize bytes. */
size_t SidsSize(const std::vector<const pl::TokenGroup *> &list) {
  // With 16-byte entries (64-bit), two groups whose SIDs take 12 and 16 bytes need 2 * 16 + 28 =
  // 60 bytes. WriteSids must keep to this layout, or it runs past the caller's buffer.
  size_t n = list.size() * sizeof(SID_AND_ATTRIBUTES);
  for (const pl::TokenGroup *g : list) {
    n += g->sid.size();
  }
  return n;
}
// The Sid pointers written here point into `out` itself, so a caller that copies the result
// elsewhere still refers to the first buffer.
void WriteSids(const std::vector<const pl::TokenGroup *> &list, BYTE *out) {
  auto *entries = reinterpret_cast<SID_AND_ATTRIBUTES *>(out);
  BYTE *sids = out + list.size() * sizeof(SID_AND_ATTRIBUTES);
  for (size_t i = 0; i < list.size(); ++i) {
    std::memcpy(sids, list[i]->sid.data(), list[i]->sid.size());
    entries[i].Sid = sids;
    entries[i].Attributes = list[i]->attributes;
    sids += list[i]->sid.size();
  }
}

}  // namespace

PLAPI BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *TokenHandle = nullptr;
  // Only the pseudo handle of the current process is accepted; a real process handle fails, even
  // one to this process.
  if (ProcessHandle != PL_CURRENT_PROCESS_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  /* The process's own token grants its user every right on it. */
  const GENERIC_MAPPING &m = pl::GenericMappingOf(pl::SecuredKind::Token);
  DWORD access = DesiredAccess;
  pl::MapGeneric(&access, m);
  // MAXIMUM_ALLOWED is a request and not a right, so it is replaced by the full token rights
  // before the mask is stored for TokenOf to test.
  if (access & MAXIMUM_ALLOWED) {
    access = m.GenericAll;
  }
  HANDLE h = pl::NewHandle(std::make_shared<pl::TokenObject>(pl::ProcessToken(), access & m.GenericAll, false));
  if (!h) {
    return FALSE;
  }
  *TokenHandle = h;
  return TRUE;
}

PLAPI BOOL WINAPI OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf, PHANDLE TokenHandle) {
  (void)DesiredAccess;
  (void)OpenAsSelf;
  if (!TokenHandle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *TokenHandle = nullptr;
  // The handle is checked only to choose the error: a valid thread gets ERROR_NO_TOKEN, on which
  // callers customarily turn to OpenProcessToken.
  if (ThreadHandle != PL_CURRENT_THREAD_HANDLE && !pl::HandleObjectAs<pl::KObject>(ThreadHandle, pl::ObjKind::Thread)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(ERROR_NO_TOKEN);
  return FALSE;
}

PLAPI BOOL WINAPI GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                      LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength) {
  if (!ReturnLength) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  auto obj = TokenOf(TokenHandle, TOKEN_QUERY);
  if (!obj) {
    return FALSE;
  }
  const pl::Token &t = obj->token;
  // `list` holds pointers to this local and to the groups inside `obj`, so both must outlive the
  // WriteSids call below.
  pl::TokenGroup user{t.user, 0};
  std::vector<const pl::TokenGroup *> list;
  size_t need = 0;
  DWORD value = 0;
  switch (TokenInformationClass) {
    case TokenUser:
      list.push_back(&user);
      need = SidsSize(list);
      break;
    case TokenGroups:
      for (const pl::TokenGroup &g : t.groups) {
        list.push_back(&g);
      }
      // The offset of Groups covers GroupCount and its padding, 8 bytes on 64-bit.
      // sizeof(TOKEN_GROUPS) would count one entry too many, as SidsSize already counts them all.
      need = offsetof(TOKEN_GROUPS, Groups) + SidsSize(list);
      break;
    case TokenSessionId:
      value = t.sessionId;
      need = sizeof(DWORD);
      break;
    case TokenElevationType:
      // The order matters: a limited token is Limited whatever else it holds. An administrator's
      // token is Full unless it is the system's, which reports Default although TokenElevation
      // still answers 1 for it.
      value = t.limited ? TokenElevationTypeLimited
                        : (t.administrator && !t.system) ? TokenElevationTypeFull : TokenElevationTypeDefault;
      need = sizeof(DWORD);
      break;
    case TokenElevation:
      value = t.administrator ? 1 : 0;
      need = sizeof(DWORD);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  *ReturnLength = static_cast<DWORD>(need);
  // The size is stored before this test, so a first call with a null buffer fails but tells the
  // caller how much to allocate for the second.
  if (!TokenInformation || TokenInformationLength < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE *out = static_cast<BYTE *>(TokenInformation);
  if (TokenInformationClass == TokenUser) {
    WriteSids(list, out);
  } else if (TokenInformationClass == TokenGroups) {
    reinterpret_cast<TOKEN_GROUPS *>(out)->GroupCount = static_cast<DWORD>(list.size());
    WriteSids(list, out + offsetof(TOKEN_GROUPS, Groups));
  } else {
    std::memcpy(out, &value, sizeof value);
  }
  return TRUE;
}

PLAPI BOOL WINAPI CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember) {
  if (!IsMember || !pl::SidIsValid(SidToCheck)) {
    SetLastError(IsMember ? ERROR_INVALID_SID : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *IsMember = FALSE;
  pl::Token t;
  if (TokenHandle) {
    auto obj = TokenOf(TokenHandle, TOKEN_QUERY);
    if (!obj) {
      return FALSE;
    }
    // A handle passed explicitly must be an impersonation token, whereas a null handle below takes
    // a fresh snapshot of the process token.
    if (!obj->impersonation) {
      SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
      return FALSE;
    }
    t = obj->token;
  } else {
    t = pl::ProcessToken();
  }
  bool member = pl::TokenHasSid(t, SidToCheck, false);
  *IsMember = member ? TRUE : FALSE;
  // Not being a member is still a success; the answer is in IsMember alone.
  return TRUE;
}
