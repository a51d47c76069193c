/*
 * identity.cpp - the process's identity from its real uid and groups: the
 * SIDs of users and groups, tokens, and the names of accounts (see
 * pl/identity.h for the model).
 *
 * The user and group databases are read through the system-call table
 * (getpwuid_r and friends), so tests can make a lookup fail.
 */
#include "pl/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kernel/base.h"
#include "pl/access.h"
#include "pl/inidoc.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "winerror.h"

namespace {

pl::SysCall g_sys[] = {
    {"getuid", (void *)&::getuid, nullptr},
    {"getgid", (void *)&::getgid, nullptr},
    {"getgroups", (void *)&::getgroups, nullptr},
    {"getpwuid_r", (void *)&::getpwuid_r, nullptr},
    {"getpwnam_r", (void *)&::getpwnam_r, nullptr},
    {"getgrgid_r", (void *)&::getgrgid_r, nullptr},
    {"getgrnam_r", (void *)&::getgrnam_r, nullptr},
    {"getgrouplist", (void *)&::getgrouplist, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osGetuid ((uid_t(*)(void))g_sys[0].current)
#define osGetgid ((gid_t(*)(void))g_sys[1].current)
#define osGetgroups ((int (*)(int, gid_t *))g_sys[2].current)
#define osGetpwuidR ((int (*)(uid_t, struct passwd *, char *, size_t, struct passwd **))g_sys[3].current)
#define osGetpwnamR ((int (*)(const char *, struct passwd *, char *, size_t, struct passwd **))g_sys[4].current)
#define osGetgrgidR ((int (*)(gid_t, struct group *, char *, size_t, struct group **))g_sys[5].current)
#define osGetgrnamR ((int (*)(const char *, struct group *, char *, size_t, struct group **))g_sys[6].current)
#define osGetgrouplist ((int (*)(const char *, gid_t, gid_t *, int *))g_sys[7].current)

/* Room for one entry of the user or group database. */
constexpr size_t kDbBuffer = 16384;
/* Most supplementary groups read for a peer. */
constexpr int kMaxPeerGroups = 256;

std::atomic<bool> g_limited{false}; /* LimitProcessToken was called */

/* Authorities of the SIDs this file makes. */
constexpr uint64_t kWorld = 1, kLocal = 2, kNt = 5;

/* One well-known account. */
struct WellKnown {
  uint64_t authority;           /* SID authority                   */
  std::vector<DWORD> subs;      /* SID sub-authorities             */
  const char16_t *name;         /* account name                    */
  const char16_t *domain;       /* domain name ("" for none)       */
  SID_NAME_USE use;             /* kind of account                 */
};

const std::vector<WellKnown> &WellKnownAccounts() {
  static const std::vector<WellKnown> table = {
      {0, {0}, u"NULL SID", u"", SidTypeWellKnownGroup},
      {kWorld, {SECURITY_WORLD_RID}, u"Everyone", u"", SidTypeWellKnownGroup},
      {kLocal, {SECURITY_LOCAL_RID}, u"LOCAL", u"", SidTypeWellKnownGroup},
      {3, {SECURITY_CREATOR_OWNER_RID}, u"CREATOR OWNER", u"", SidTypeWellKnownGroup},
      {3, {SECURITY_CREATOR_GROUP_RID}, u"CREATOR GROUP", u"", SidTypeWellKnownGroup},
      {kNt, {SECURITY_NETWORK_RID}, u"NETWORK", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_INTERACTIVE_RID}, u"INTERACTIVE", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_SERVICE_RID}, u"SERVICE", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_ANONYMOUS_LOGON_RID}, u"ANONYMOUS LOGON", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_AUTHENTICATED_USER_RID}, u"Authenticated Users", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_LOCAL_SYSTEM_RID}, u"SYSTEM", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_LOCAL_SERVICE_RID}, u"LOCAL SERVICE", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_NETWORK_SERVICE_RID}, u"NETWORK SERVICE", u"NT AUTHORITY", SidTypeWellKnownGroup},
      {kNt, {SECURITY_BUILTIN_DOMAIN_RID}, u"BUILTIN", u"BUILTIN", SidTypeDomain},
      {kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}, u"Administrators", u"BUILTIN", SidTypeAlias},
      {kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}, u"Users", u"BUILTIN", SidTypeAlias},
      {kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_GUESTS}, u"Guests", u"BUILTIN", SidTypeAlias},
  };
  return table;
}

std::vector<BYTE> Nt(std::vector<DWORD> subs) { return pl::MakeSid(kNt, subs); }

/* Name of a uid or gid from the databases; false when it has none. */
bool UserName(uint32_t uid, std::string *out) {
  struct passwd pw, *res = nullptr;
  std::vector<char> buf(kDbBuffer);
  if (osGetpwuidR(uid, &pw, buf.data(), buf.size(), &res) != 0 || !res) {
    return false;
  }
  *out = res->pw_name;
  return true;
}
bool GroupName(uint32_t gid, std::string *out) {
  struct group gr, *res = nullptr;
  std::vector<char> buf(kDbBuffer);
  if (osGetgrgidR(gid, &gr, buf.data(), buf.size(), &res) != 0 || !res) {
    return false;
  }
  *out = res->gr_name;
  return true;
}
bool UidOfName(const std::string &name, uint32_t *uid, uint32_t *gid) {
  struct passwd pw, *res = nullptr;
  std::vector<char> buf(kDbBuffer);
  if (name.empty() || osGetpwnamR(name.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res) {
    return false;
  }
  *uid = res->pw_uid;
  if (gid) {
    *gid = res->pw_gid;
  }
  return true;
}
bool GidOfName(const std::string &name, uint32_t *gid) {
  struct group gr, *res = nullptr;
  std::vector<char> buf(kDbBuffer);
  if (name.empty() || osGetgrnamR(name.c_str(), &gr, buf.data(), buf.size(), &res) != 0 || !res) {
    return false;
  }
  *gid = res->gr_gid;
  return true;
}

/* The computer name as the domain of local accounts. */
std::u16string ComputerDomain() { return pl::Utf8ToUtf16(pl::Profile().computerName); }

/* The machine domain's SID followed by rid (or alone when rid is absent). */
std::vector<BYTE> MachineSid(const DWORD *rid) {
  std::array<DWORD, 3> m = pl::MachineSubAuthorities();
  std::vector<DWORD> subs = {SECURITY_NT_NON_UNIQUE, m[0], m[1], m[2]};
  if (rid) {
    subs.push_back(*rid);
  }
  return pl::MakeSid(kNt, subs);
}

bool NameEq(std::u16string_view a, std::u16string_view b) { return pl::IniDoc::NameEquals(a, b); }

}  // namespace

namespace pl {

uint32_t ProcessUid() { return osGetuid(); }

bool ProcessIsSystem() { return osGetuid() == 0; }

std::string ProcessUserName() {
  std::string name;
  return UserName(osGetuid(), &name) ? name : std::string();
}

void LimitProcessToken() { g_limited = true; }

bool ProcessTokenIsLimited() {
  if (g_limited) {
    return true;
  }
  /* Once seen, the setting holds for the life of the process: changing
   * the environment later never gives the rights back. */
  const char *v = std::getenv(kLimitedTokenEnv);
  if (v && LimitedTokenValue(v)) {
    g_limited = true;
  }
  return g_limited;
}

bool ProcessIsAdministrator() { return ProcessToken().administrator; }

std::array<DWORD, 3> MachineSubAuthorities() {
  /* FNV-1a over the upper-case computer name, salted once per number; a
   * number is never 0. */
  std::u16string name = Utf8ToUtf16(Profile().computerName);
  std::array<DWORD, 3> out{};
  for (DWORD i = 0; i < 3; ++i) {
    uint32_t h = 2166136261u ^ (0x9E3779B9u * (i + 1));
    for (char16_t c : name) {
      char16_t u = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
      h = (h ^ (u & 0xFF)) * 16777619u;
      h = (h ^ (u >> 8)) * 16777619u;
    }
    out[i] = h ? h : 1;
  }
  return out;
}

std::vector<BYTE> UserSid(uint32_t uid) {
  if (uid == 0) {
    return Nt({SECURITY_LOCAL_SYSTEM_RID});
  }
  DWORD rid = kUserRidBase + uid;
  return MachineSid(&rid);
}

std::string UserSidString(uint32_t uid) {
  std::vector<BYTE> sid = UserSid(uid);
  return SidToString(sid.data());
}

std::vector<BYTE> GroupSid(uint32_t gid) {
  DWORD rid = kGroupRidBase + gid;
  return MachineSid(&rid);
}

Token TokenOfUser(uint32_t uid, uint32_t gid, const std::vector<uint32_t> &gids, bool limited) {
  constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
  Token t;
  t.uid = uid;
  t.system = uid == 0;
  t.sessionId = t.system ? 0 : 1;
  t.user = UserSid(uid);

  /* Linux groups: the primary one first, each once. */
  std::vector<uint32_t> all = {gid};
  for (uint32_t g : gids) {
    if (std::find(all.begin(), all.end(), g) == all.end()) {
      all.push_back(g);
    }
  }
  uint32_t adminGid = 0;
  bool inAdminGroup = false;
  if (!t.system && GidOfName(Profile().adminGroup, &adminGid)) {
    inAdminGroup = std::find(all.begin(), all.end(), adminGid) != all.end();
  }
  bool admin = t.system || inAdminGroup;
  t.administrator = admin && !limited;
  t.limited = admin && limited;

  std::vector<BYTE> admins = Nt({SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
  if (admin) {
    t.groups.push_back({admins, limited ? DWORD(SE_GROUP_USE_FOR_DENY_ONLY) : DWORD(kOn | SE_GROUP_OWNER)});
  }
  t.groups.push_back({MakeSid(kWorld, {SECURITY_WORLD_RID}), kOn});
  if (!t.system) {
    t.groups.push_back({Nt({SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), kOn});
    t.groups.push_back({Nt({SECURITY_INTERACTIVE_RID}), kOn});
  }
  t.groups.push_back({Nt({SECURITY_AUTHENTICATED_USER_RID}), kOn});
  if (!t.system) {
    t.groups.push_back({MakeSid(kLocal, {SECURITY_LOCAL_RID}), kOn});
  }
  for (uint32_t g : all) {
    if (g < 0xFFFFFFFFu - kGroupRidBase) {
      t.groups.push_back({GroupSid(g), kOn});
    }
  }
  return t;
}

Token TokenOfPeer(uint32_t uid, uint32_t gid, bool limited) {
  std::vector<uint32_t> gids;
  std::string name;
  if (UserName(uid, &name)) {
    int n = kMaxPeerGroups;
    std::vector<gid_t> list(static_cast<size_t>(n));
    if (osGetgrouplist(name.c_str(), gid, list.data(), &n) >= 0) {
      gids.assign(list.begin(), list.begin() + n);
    }
  }
  return TokenOfUser(uid, gid, gids, limited);
}

Token ProcessToken() {
  std::vector<uint32_t> gids;
  int n = osGetgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> list(static_cast<size_t>(n));
    n = osGetgroups(n, list.data());
    if (n > 0) {
      gids.assign(list.begin(), list.begin() + n);
    }
  }
  return TokenOfUser(osGetuid(), osGetgid(), gids, ProcessTokenIsLimited());
}

bool AccountOfSid(const void *sid, Account *out) {
  if (!SidIsValid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return false;
  }
  for (const WellKnown &w : WellKnownAccounts()) {
    std::vector<BYTE> s = MakeSid(w.authority, w.subs);
    if (SidEqual(s.data(), sid)) {
      *out = {w.name, w.domain, w.use};
      return true;
    }
  }
  const SID *p = static_cast<const SID *>(sid);
  std::vector<BYTE> domain = MachineSid(nullptr);
  size_t dlen = domain.size();
  size_t slen = SidLength(sid);
  if (slen == dlen && std::memcmp(domain.data(), sid, dlen) == 0) {
    *out = {ComputerDomain(), ComputerDomain(), SidTypeDomain};
    return true;
  }
  if (slen == dlen + 4 && p->SubAuthorityCount == 5 && std::memcmp(domain.data() + 2, p->IdentifierAuthority.Value, 6) == 0 &&
      std::memcmp(domain.data() + 8, p->SubAuthority, 16) == 0) {
    DWORD rid = p->SubAuthority[4];
    std::string name;
    if (rid >= kGroupRidBase && GroupName(rid - kGroupRidBase, &name)) {
      *out = {Utf8ToUtf16(name), ComputerDomain(), SidTypeAlias};
      return true;
    }
    if (rid > kUserRidBase && rid < kGroupRidBase && UserName(rid - kUserRidBase, &name)) {
      *out = {Utf8ToUtf16(name), ComputerDomain(), SidTypeUser};
      return true;
    }
  }
  SetLastError(ERROR_NONE_MAPPED);
  return false;
}

bool SidOfAccount(std::u16string_view full, std::vector<BYTE> *sid, Account *out) {
  std::u16string_view domain, name = full;
  bool hasDomain = false;
  size_t slash = full.find(u'\\');
  if (slash != std::u16string_view::npos) {
    domain = full.substr(0, slash);
    name = full.substr(slash + 1);
    hasDomain = true;
  }
  std::u16string computer = ComputerDomain();
  bool local = !hasDomain || NameEq(domain, computer);
  for (const WellKnown &w : WellKnownAccounts()) {
    if (NameEq(name, w.name) && (!hasDomain || NameEq(domain, w.domain))) {
      *sid = MakeSid(w.authority, w.subs);
      *out = {w.name, w.domain, w.use};
      return true;
    }
  }
  if (!name.empty() && local && NameEq(name, computer)) {
    *sid = MachineSid(nullptr);
    *out = {computer, computer, SidTypeDomain};
    return true;
  }
  if (!name.empty() && local) {
    /* Linux names: users before groups, as Windows looks users up first. */
    std::string n8 = Utf16ToUtf8(name);
    uint32_t id = 0;
    if (UidOfName(n8, &id, nullptr)) {
      *sid = UserSid(id);
      *out = id == 0 ? Account{u"SYSTEM", u"NT AUTHORITY", SidTypeWellKnownGroup}
                     : Account{std::u16string(name), computer, SidTypeUser};
      return true;
    }
    if (GidOfName(n8, &id)) {
      *sid = GroupSid(id);
      *out = {std::u16string(name), computer, SidTypeAlias};
      return true;
    }
  }
  SetLastError(ERROR_NONE_MAPPED);
  return false;
}

}  // namespace pl
