/*
 * pl/identity.h - who a process is, taken from the operating system (its
 * real uid and groups), never from what the process says about itself.
 *
 * The identity model:
 *   - the user is the Linux user of the real uid; uid 0 is the local system
 *     account SYSTEM (S-1-5-18);
 *   - every other user is S-1-5-21-<m1>-<m2>-<m3>-<1000 + uid>, where m1..m3
 *     are the machine's three numbers, derived from the computer name of
 *     the machine profile (so every process of one root agrees on them
 *     without writing anything);
 *   - a Linux group is S-1-5-21-<m1>-<m2>-<m3>-<0x40000000 + gid>, apart
 *     from the users' range so that a user and a group with the same number
 *     never share a SID;
 *   - a process is an administrator when its uid is 0 or one of its gids is
 *     the profile's AdminGroup; its token then holds BUILTIN\Administrators
 *     (S-1-5-32-544) as an enabled owner group;
 *   - a test may lower the process (LimitProcessToken, or the environment
 *     variable PL_LIMITED_TOKEN=1 inherited by its children): the token
 *     keeps BUILTIN\Administrators only as a deny-only group and
 *     ProcessIsAdministrator answers false.  Nothing raises a process.
 */
#ifndef PL_IDENTITY_H
#define PL_IDENTITY_H

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/sectypes.h"
#include "pl/handles.h"
#include "wintypes.h"

namespace pl {

/* Environment variable that lowers a process and its children. */
inline constexpr const char *kLimitedTokenEnv = "PL_LIMITED_TOKEN";
/* Whether a value of that variable lowers: any but "" and "0". */
inline bool LimitedTokenValue(std::string_view v) { return !v.empty() && v != "0"; }
/* First RID of users and of Linux groups in the machine's domain. */
inline constexpr DWORD kUserRidBase = 1000;
inline constexpr DWORD kGroupRidBase = 0x40000000;

/* True when the process runs as uid 0 (the local system account) or its
 * user belongs to the profile's administrators group (AdminGroup), and it
 * has not been lowered. */
PL_INTERNAL bool ProcessIsAdministrator();
/* True when the process runs as uid 0 ("SYSTEM"). */
PL_INTERNAL bool ProcessIsSystem();
/* The Linux name of the process's real user ("" if unknown). */
PL_INTERNAL std::string ProcessUserName();
/* The process's real uid. */
PL_INTERNAL uint32_t ProcessUid();
/* Lowers the process for good: administrators rights are dropped from its
 * token.  There is no way back. */
PL_INTERNAL void LimitProcessToken();
/* True when the process was lowered (by LimitProcessToken or the
 * environment). */
PL_INTERNAL bool ProcessTokenIsLimited();

/* The machine's three numbers (see the file comment). */
PL_INTERNAL std::array<DWORD, 3> MachineSubAuthorities();
/* The SID of a uid (S-1-5-18 for 0) as bytes and as "S-1-..." text; the
 * registry names per-user hives by the text. */
PL_INTERNAL std::vector<BYTE> UserSid(uint32_t uid);
PL_INTERNAL std::string UserSidString(uint32_t uid);
/* The SID of a Linux group. */
PL_INTERNAL std::vector<BYTE> GroupSid(uint32_t gid);

/* A group of a token. */
struct TokenGroup {
  std::vector<BYTE> sid; /* the group's SID          */
  DWORD attributes;      /* SE_GROUP_* bits          */
};

/* What a token says: a snapshot taken when it was made. */
struct Token {
  uint32_t uid = 0;              /* the Linux uid                        */
  bool system = false;           /* uid 0: the local system account      */
  bool administrator = false;    /* holds BUILTIN\Administrators enabled */
  bool limited = false;          /* an administrator lowered to a user   */
  DWORD sessionId = 0;           /* 0 for SYSTEM, 1 for a user           */
  std::vector<BYTE> user;        /* the user's SID                       */
  std::vector<TokenGroup> groups; /* Everyone, BUILTIN, Linux groups ... */
};

/* The token of a user with primary group gid and supplementary gids;
 * limited drops the administrators rights as described above. */
PL_INTERNAL Token TokenOfUser(uint32_t uid, uint32_t gid, const std::vector<uint32_t> &gids, bool limited);
/* The token of a peer process known by its uid and gid only (a pipe's or
 * socket's other end): its supplementary groups come from the group
 * database.  limited: the peer was seen to be lowered (see above). */
PL_INTERNAL Token TokenOfPeer(uint32_t uid, uint32_t gid, bool limited = false);
/* The calling process's token, taken now. */
PL_INTERNAL Token ProcessToken();

/* A token handle (OpenProcessToken): the token and the rights granted. */
class PL_INTERNAL TokenObject : public KObject {
 public:
  TokenObject(Token t, ACCESS_MASK a, bool imp) : token(std::move(t)), access(a), impersonation(imp) {}
  ObjKind Kind() const override { return ObjKind::Token; }
  Token token;          /* what the token says                  */
  ACCESS_MASK access;   /* TOKEN_* rights of this handle        */
  bool impersonation;   /* an impersonation (not primary) token */
};

/* An account: what LookupAccountSid answers. */
struct Account {
  std::u16string name;   /* account name ("SYSTEM", "Everyone", a login) */
  std::u16string domain; /* "NT AUTHORITY", "BUILTIN", the computer, ""  */
  SID_NAME_USE use;      /* SidTypeUser, SidTypeAlias, ...              */
};

/* The account of a SID; false (ERROR_NONE_MAPPED) when none is known. */
PL_INTERNAL bool AccountOfSid(const void *sid, Account *out);
/* The SID of an account name ("name" or "DOMAIN\name"; well-known names
 * and domains without case, Linux names exactly); false
 * (ERROR_NONE_MAPPED) when none is known. */
PL_INTERNAL bool SidOfAccount(std::u16string_view name, std::vector<BYTE> *sid, Account *out);

}  // namespace pl

#endif /* PL_IDENTITY_H */
