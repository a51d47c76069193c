/*
 * srm_rights.cpp - the user's rights on a printer: the getter of
 * UserAuthority, the evaluation of the printer's access list (the item
 * AccessControlList, which the status watcher copies from the spooler)
 * against the caller's token, and the event routine that tells a client
 * when its rights change.
 *
 * The list comes from another process: it is walked only within the
 * bytes read and within its own size, and every entry is checked before
 * it is used.  An entry whose SID names no account cannot be told apart
 * from a group or a user: it is compared with the user and with every
 * group, so a deny entry never fails open.  A group the token holds for
 * deny only matches deny entries only.
 */
#include "srm_rights.h"

#include <cstring>

#include "srm_notify.h"
#include "srm_open.h"
#include "srm_request.h"
#include "winspool.h"

namespace srm {
namespace {

/* Items the rights come from. */
constexpr const char *kAclItem = "AccessControlList";
constexpr const char *kUserAuthorityItem = "UserAuthority";
/* Quiet time after an evaluation before the access list is read again. */
constexpr DWORD kSettleMs = 200;
/* The language monitor's client name: every right in the local system
 * account. */
constexpr const char *kMonitorClient = "\\\\.\\kjlmon";
/* Rights of a process holding a kind 4 or 12 handle, of the monitor, and
 * of a list that cannot be read. */
constexpr DWORD kPollingRights = SRM_RIGHT_USE | SRM_RIGHT_OWN_JOBS | SRM_RIGHT_PRINT;
constexpr DWORD kAllRights = 0x1F;
constexpr DWORD kUnreadRights = SRM_RIGHT_USE;
/* Longest account name a lookup takes (characters). */
constexpr DWORD kNameChars = 128;
/* Access bits of the rights table. */
constexpr DWORD kGenericBits = GENERIC_ALL | GENERIC_EXECUTE;
constexpr DWORD kAdminBits = PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE | JOB_ACCESS_ADMINISTER;
/* ACE header: type, flags, size; then the mask and the SID. */
constexpr size_t kAceHeader = 8;
constexpr size_t kAclHeader = 8;
/* A list value shorter than this (with its length word) gives 0 rights
 * in the event routine. */
constexpr size_t kShortestList = 5;

/* The bytes of a SID of authority and one sub-authority. */
std::vector<BYTE> WellKnownSid(BYTE authority, DWORD sub) {
  std::vector<BYTE> sid(12, 0);
  sid[0] = 1;
  sid[1] = 1;
  sid[7] = authority;
  pl_put32(sid.data() + 8, sub);
  return sid;
}

bool SameSid(const BYTE *sid, DWORD n, const std::vector<BYTE> &other) {
  return other.size() == n && std::memcmp(sid, other.data(), n) == 0;
}

/* A token's information of one class, sized by a first call. */
bool TokenInfo(HANDLE token, TOKEN_INFORMATION_CLASS cls, std::vector<BYTE> *out) {
  DWORD need = 0;
  GetTokenInformation(token, cls, nullptr, 0, &need);
  if (need == 0) {
    return false;
  }
  out->assign(need, 0);
  return GetTokenInformation(token, cls, out->data(), need, &need) != FALSE;
}

std::vector<BYTE> SidBytes(PSID sid) {
  if (!sid || !IsValidSid(sid)) {
    return {};
  }
  const BYTE *p = static_cast<const BYTE *>(sid);
  return std::vector<BYTE>(p, p + GetLengthSid(sid));
}

/* The fixed answers of the rights, before the list: true with *rights. */
bool FixedRights(ULONG_PTR session, const char *user, DWORD *rights) {
  BYTE port[sizeof(PortItemRecordA)] = {};
  LONG got = 0;
  if (DbReadItem(session, kPortItemName, port, sizeof port, &got) == SDB_OK && SrmPortKind(port) == kPortKindRemote) {
    DWORD stored = 0;
    ReadDwordItem(session, kUserAuthorityItem, &stored);
    *rights = stored;
    return true;
  }
  if (ProcessKinds() & KindBit(SRM_KIND_POLLING)) {
    *rights = kPollingRights;
    return true;
  }
  CallerSids me;
  if (user && std::strcmp(user, kMonitorClient) == 0 && CallerIdentity(&me) &&
      me.user == WellKnownSid(5, SECURITY_LOCAL_SYSTEM_RID)) {
    *rights = kAllRights;
    return true;
  }
  return false;
}

/* The list of a printer database (its bytes after the length word) under
 * the database mutex; false when it cannot be read. */
bool ReadAcl(ULONG_PTR session, HANDLE dbMutex, std::vector<BYTE> *whole, HANDLE stop = nullptr) {
  DbMutexHold hold(dbMutex, kDbMutexTimeoutMs, stop);
  if (hold.rc() != SRM_OK) {
    return false;
  }
  return DbReadWhole(session, kAclItem, whole) == SDB_OK;
}

/* The rights of a registration's caller from a stored list value (with
 * its length word), as the getter gives them. */
DWORD RightsOfValue(const NotifyRegistration *reg, const std::vector<BYTE> &whole) {
  DWORD fixed = 0;
  if (FixedRights(reg->session, reg->user, &fixed)) {
    return fixed;
  }
  if (whole.size() < kShortestList) {
    return 0;
  }
  CallerSids me;
  if (!CallerIdentity(&me)) {
    return 0;
  }
  const size_t n = std::min<size_t>(pl_get32(whole.data()), whole.size() - 4);
  return EvaluateAcl(whole.data() + 4, n, me);
}

}  // namespace

bool CallerIdentity(CallerSids *out) {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  std::vector<BYTE> user, groups;
  const bool ok = TokenInfo(token, TokenUser, &user) && TokenInfo(token, TokenGroups, &groups);
  CloseHandle(token);
  if (!ok) {
    return false;
  }
  out->user = SidBytes(reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid);
  const auto *g = reinterpret_cast<const TOKEN_GROUPS *>(groups.data());
  out->groups.clear();
  for (DWORD i = 0; i < g->GroupCount; ++i) {
    out->groups.push_back({SidBytes(g->Groups[i].Sid), (g->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) != 0});
  }
  return !out->user.empty();
}

DWORD EvaluateAcl(const BYTE *acl, size_t len, const CallerSids &caller) {
  if (!acl || len < kAclHeader) {
    return 0;
  }
  const size_t aclSize = pl_get16(acl + 2);
  if (aclSize < kAclHeader || aclSize > len) {
    return 0; /* a list larger than what was read */
  }
  /* An aligned copy of exactly the list. */
  std::vector<DWORD> copy((aclSize + 3) / 4, 0);
  BYTE *base = reinterpret_cast<BYTE *>(copy.data());
  std::memcpy(base, acl, aclSize);
  if (!IsValidAcl(reinterpret_cast<PACL>(base))) {
    return 0;
  }
  const std::vector<BYTE> creatorOwner = WellKnownSid(3, SECURITY_CREATOR_OWNER_RID);
  DWORD allowed = 0, denied = 0, ownerAllowed = 0, ownerDenied = 0;
  const WORD count = pl_get16(base + 4);
  size_t at = kAclHeader;
  for (WORD i = 0; i < count; ++i) {
    if (at + kAceHeader > aclSize) {
      break;
    }
    const BYTE *ace = base + at;
    const size_t aceSize = pl_get16(ace + 2);
    if (aceSize < kAceHeader + 8 || at + aceSize > aclSize) {
      break;
    }
    at += aceSize;
    const BYTE type = ace[0];
    if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    const DWORD mask = pl_get32(ace + 4);
    PSID sid = const_cast<BYTE *>(ace + kAceHeader);
    if (!IsValidSid(sid) || GetLengthSid(sid) > aceSize - kAceHeader) {
      continue;
    }
    const BYTE *sidBytes = ace + kAceHeader;
    const DWORD sidLen = GetLengthSid(sid);
    char name[kNameChars + 1], domain[kNameChars + 1];
    DWORD nameChars = sizeof name, domainChars = sizeof domain;
    SID_NAME_USE use = SidTypeUnknown;
    const bool known = LookupAccountSidA(nullptr, sid, name, &nameChars, domain, &domainChars, &use) != FALSE;
    const bool deny = type == ACCESS_DENIED_ACE_TYPE;
    bool match = false;
    if (!known || use == SidTypeUser) {
      match = SameSid(sidBytes, sidLen, caller.user);
    }
    if (!known || use != SidTypeUser) {
      for (const CallerSids::Group &g : caller.groups) {
        match = match || ((deny || !g.denyOnly) && SameSid(sidBytes, sidLen, g.sid));
      }
    }
    if (match) {
      (deny ? denied : allowed) |= mask;
    } else if (SameSid(sidBytes, sidLen, creatorOwner)) {
      (deny ? ownerDenied : ownerAllowed) |= mask;
    }
  }
  allowed &= ~denied;
  ownerAllowed &= ~ownerDenied;
  DWORD rights = 0;
  if (ownerAllowed & (GENERIC_ALL | JOB_ACCESS_ADMINISTER)) {
    rights |= SRM_RIGHT_OWN_JOBS;
  }
  if (allowed & (GENERIC_ALL | JOB_ACCESS_ADMINISTER)) {
    rights |= SRM_RIGHT_OWN_JOBS | SRM_RIGHT_DOCUMENTS | SRM_RIGHT_PRINT;
  }
  if (allowed & PRINTER_ACCESS_USE) {
    rights |= SRM_RIGHT_USE | SRM_RIGHT_PRINT;
  }
  const bool admin = (allowed & kGenericBits) ? (allowed & STANDARD_RIGHTS_REQUIRED) == STANDARD_RIGHTS_REQUIRED
                                              : (allowed & kAdminBits) == kAdminBits;
  if (admin) {
    rights |= SRM_RIGHT_ADMIN;
  }
  return rights;
}

DWORD RightsOf(ULONG_PTR session, const char *user) {
  DWORD rights = 0;
  if (FixedRights(session, user, &rights)) {
    return rights;
  }
  std::vector<BYTE> whole;
  if (DbReadWhole(session, kAclItem, &whole) != SDB_OK) {
    return kUnreadRights;
  }
  CallerSids me;
  if (!CallerIdentity(&me)) {
    return 0;
  }
  if (whole.size() < 4) {
    return 0;
  }
  const size_t n = std::min<size_t>(pl_get32(whole.data()), whole.size() - 4);
  return EvaluateAcl(whole.data() + 4, n, me);
}

DWORD UserRights(const SrmManager *h) {
  return RightsOf(h->session, h->user);
}

LONG GetUserAuthority(SrmManager *h, const ItemRow &, BYTE *buf, DWORD size, DWORD *len) {
  *len = 4;
  if (buf && size >= 4) {
    pl_put32(buf, UserRights(h));
  }
  return SRM_OK;
}

/*
 * UserAuthorityThread - a registration on UserAuthority: another
 * computer's queue signals every change of the stored item; otherwise the
 * access list is watched and the target signalled when the rights it
 * gives differ from the last ones.  A list written again while it was
 * evaluated is evaluated at once once more; at the start and after every
 * evaluation the list is read once more when 200 ms pass quietly.
 */
DWORD WINAPI UserAuthorityThread(LPVOID p) {
  auto *reg = static_cast<NotifyRegistration *>(p);
  const NotifyEntry &e = reg->entries.front();
  BYTE port[sizeof(PortItemRecordA)] = {};
  LONG got = 0;
  const bool remote = DbReadItem(reg->session, kPortItemName, port, sizeof port, &got) == SDB_OK &&
                      SrmPortKind(port) == kPortKindRemote;
  if (remote) {
    return RelayFirings(reg, e, kUserAuthorityItem);
  }
  std::vector<BYTE> seen;
  while (!ReadAcl(reg->session, reg->dbMutex, &seen, reg->stop)) {
    if (WaitSet({reg->stop}, kMemoryRetryMs) != WAIT_TIMEOUT) {
      return 0;
    }
  }
  DWORD rights = RightsOfValue(reg, seen);
  ItemWaiter watch;
  if (watch.Open(reg, kAclItem, false) != SRM_OK) {
    return 0;
  }
  MarkReady(reg);
  bool again = false;
  for (;;) {
    if (!again) {
      /* The list's events are pulsed and its writes stamped in whole
       * milliseconds: one written while nobody waited, in the millisecond
       * of the last, would pass unseen.  After a quiet moment the list
       * itself is looked at (at the start too: it may have changed since
       * it was read above). */
      const DWORD w = WaitSet({reg->stop, watch.event()}, kSettleMs);
      if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) {
        break;
      }
      std::vector<BYTE> check;
      again = w != WAIT_TIMEOUT || !ReadAcl(reg->session, reg->dbMutex, &check, reg->stop) || check != seen;
    }
    if (!watch.Next(again)) {
      break;
    }
    if (!ReadAcl(reg->session, reg->dbMutex, &seen, reg->stop)) {
      again = true;
      if (WaitSet({reg->stop}, kMemoryRetryMs) != WAIT_TIMEOUT) {
        break;
      }
      continue;
    }
    const DWORD now = RightsOfValue(reg, seen);
    if (now != rights) {
      rights = now;
      SignalEntry(e);
    }
    std::vector<BYTE> check;
    again = !ReadAcl(reg->session, reg->dbMutex, &check, reg->stop) || check != seen;
  }
  return 0;
}

}  // namespace srm
