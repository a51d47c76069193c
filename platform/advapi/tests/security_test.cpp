// Tests of identity and access rights: the token of root, of an
// unprivileged child and of a lowered process; size protocols; SID texts;
// account names; descriptors in both forms; the access check.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "pl/access.h"
#include "pl/identity.h"
#include "pl/le.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "windows.h"

namespace {

std::vector<BYTE> Sid(const char *text) {
  std::vector<BYTE> sid;
  std::string s = text;
  EXPECT_TRUE(pl::SidFromString(std::u16string(s.begin(), s.end()), &sid)) << text;
  return sid;
}

/* One line describing the calling process as the Win32 calls report it. */
std::string WhoAmI() {
  HANDLE tok = nullptr;
  if (!OpenProcessToken(PL_CURRENT_PROCESS_HANDLE, TOKEN_QUERY, &tok)) {
    return "open failed " + std::to_string(GetLastError());
  }
  BYTE buf[1024];
  DWORD len = 0;
  std::string out;
  if (GetTokenInformation(tok, TokenUser, buf, sizeof buf, &len)) {
    LPSTR text = nullptr;
    ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buf)->User.Sid, &text);
    out += std::string("user=") + (text ? text : "?");
    LocalFree(text);
  }
  char name[64];
  DWORD n = sizeof name;
  out += std::string(" name=") + (GetUserNameA(name, &n) ? name : "?");
  std::vector<BYTE> admins = Sid("S-1-5-32-544");
  BOOL member = -1;
  CheckTokenMembership(nullptr, admins.data(), &member);
  out += " member=" + std::to_string(member);
  std::string attr = "none";
  if (GetTokenInformation(tok, TokenGroups, buf, sizeof buf, &len)) {
    auto *g = reinterpret_cast<TOKEN_GROUPS *>(buf);
    for (DWORD i = 0; i < g->GroupCount; ++i) {
      if (EqualSid(g->Groups[i].Sid, admins.data())) {
        attr = std::to_string(g->Groups[i].Attributes);
      }
    }
  }
  out += " admins=" + attr;
  DWORD type = 0, elevated = 7;
  GetTokenInformation(tok, TokenElevationType, &type, sizeof type, &len);
  GetTokenInformation(tok, TokenElevation, &elevated, sizeof elevated, &len);
  out += " type=" + std::to_string(type) + " elevated=" + std::to_string(elevated);
  out += " isAdmin=" + std::to_string(pl::ProcessIsAdministrator());
  CloseHandle(tok);
  return out;
}

PL_CHILD_MAIN(whoami) {
  if (!args.empty() && args[0] == "limit") {
    pl::LimitProcessToken();
  }
  if (!args.empty() && args[0] != "") {
    /* Try to get the rights back once lowered. */
    (void)pl::ProcessIsAdministrator();
    setenv(pl::kLimitedTokenEnv, "0", 1);
  }
  printf("%s", WhoAmI().c_str());
  return 0;
}

TEST(Identity, TokensOfRootOfAnUnprivilegedChildAndOfALoweredProcess) {
  if (!pl::test::CanRunUnprivileged()) {
    GTEST_SKIP() << "needs root to start an unprivileged child";
  }
  const std::string nobody = pl::UserSidString(65534);
  const std::string sys = "user=S-1-5-18 name=SYSTEM ";
  struct Case {
    const char *what;  /* the process               */
    const char *env;   /* PL_LIMITED_TOKEN, or NULL */
    bool unprivileged; /* run as uid 65534          */
    const char *arg;   /* child argument            */
    std::string want;  /* its WhoAmI line           */
  } cases[] = {
      {"root", nullptr, false, "", sys + "member=1 admins=15 type=1 elevated=1 isAdmin=1"},
      {"nobody", nullptr, true, "", "user=" + nobody + " name=nobody member=0 admins=none type=1 elevated=0 isAdmin=0"},
      {"nobody asking for less", "0", true, "", "user=" + nobody + " name=nobody member=0 admins=none type=1 elevated=0 isAdmin=0"},
      {"root lowered", "1", false, "", sys + "member=0 admins=16 type=3 elevated=0 isAdmin=0"},
      {"root lowered trying to rise", "1", false, "raise", sys + "member=0 admins=16 type=3 elevated=0 isAdmin=0"},
      {"root lowering itself", nullptr, false, "limit", sys + "member=0 admins=16 type=3 elevated=0 isAdmin=0"},
  };
  for (const Case &c : cases) {
    if (c.env) {
      setenv(pl::kLimitedTokenEnv, c.env, 1);
    } else {
      unsetenv(pl::kLimitedTokenEnv);
    }
    auto r = pl::test::RunChild("whoami", {c.arg}, {.unprivileged = c.unprivileged});
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.output, c.want) << c.what;
  }
  unsetenv(pl::kLimitedTokenEnv);
  EXPECT_EQ(WhoAmI(), cases[0].want) << "the test process itself";
}

uid_t FakeUid() { return 4242; }
int NoEntry(uid_t, struct passwd *, char *, size_t, struct passwd **res) {
  *res = nullptr;
  return 0;
}

TEST(Identity, AUserWithoutANameIsAClearError) {
  ASSERT_TRUE(pl::SetSystemCall("getuid", reinterpret_cast<void *>(&FakeUid)));
  ASSERT_TRUE(pl::SetSystemCall("getpwuid_r", reinterpret_cast<void *>(&NoEntry)));
  WCHAR name[64];
  DWORD n = 64;
  EXPECT_FALSE(GetUserNameW(name, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NONE_MAPPED));
  EXPECT_EQ(pl::ProcessToken().user, pl::UserSid(4242)) << "the SID does not need the name";
  pl::ResetSystemCalls();
}

TEST(Identity, UserSidsFollowTheMachineAndTheUid) {
  std::string a = pl::UserSidString(65534);
  EXPECT_EQ(pl::UserSidString(0), "S-1-5-18");
  EXPECT_EQ(a.rfind("S-1-5-21-", 0), 0u);
  EXPECT_EQ(a.substr(a.rfind('-')), "-66534");
  EXPECT_EQ(pl::UserSidString(65534), a) << "stable";
  EXPECT_NE(pl::SidToString(pl::GroupSid(65534).data()), a) << "a group never shares a user's SID";
  ASSERT_TRUE(pl::SetProfileValue("Machine", "ComputerName", "OTHERHOST"));
  EXPECT_NE(pl::UserSidString(65534), a) << "another machine, other SIDs";
}

TEST(Identity, SizeProtocols) {
  /* GetUserName: the room needed counts the terminator. */
  WCHAR w[64];
  DWORD n = 0;
  EXPECT_FALSE(GetUserNameW(nullptr, &n));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  DWORD need = n;
  ASSERT_GT(need, 1u);
  n = need - 1;
  EXPECT_FALSE(GetUserNameW(w, &n));
  EXPECT_EQ(n, need);
  EXPECT_TRUE(GetUserNameW(w, &n));
  EXPECT_EQ(n, need);
  EXPECT_EQ(pl::U16Len(w) + 1, need);

  /* GetTokenInformation: the bytes needed, then a buffer of just that. */
  HANDLE tok;
  ASSERT_TRUE(OpenProcessToken(PL_CURRENT_PROCESS_HANDLE, TOKEN_QUERY, &tok));
  DWORD len = 0;
  EXPECT_FALSE(GetTokenInformation(tok, TokenGroups, nullptr, 0, &len));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buf(len);
  DWORD got = 0;
  EXPECT_FALSE(GetTokenInformation(tok, TokenGroups, buf.data(), len - 1, &got));
  ASSERT_TRUE(GetTokenInformation(tok, TokenGroups, buf.data(), len, &got));
  EXPECT_EQ(got, len);
  auto *g = reinterpret_cast<TOKEN_GROUPS *>(buf.data());
  ASSERT_GT(g->GroupCount, 0u);
  for (DWORD i = 0; i < g->GroupCount; ++i) {
    BYTE *sid = static_cast<BYTE *>(g->Groups[i].Sid);
    EXPECT_TRUE(sid >= buf.data() && sid + GetLengthSid(sid) <= buf.data() + len) << "SIDs inside the buffer";
  }
  EXPECT_FALSE(GetTokenInformation(tok, TokenPrivileges, buf.data(), len, &got));
  CloseHandle(tok);

  /* A token opened without TOKEN_QUERY cannot be read. */
  ASSERT_TRUE(OpenProcessToken(PL_CURRENT_PROCESS_HANDLE, TOKEN_DUPLICATE, &tok));
  EXPECT_FALSE(GetTokenInformation(tok, TokenUser, buf.data(), len, &got));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  CloseHandle(tok);
  HANDLE none;
  EXPECT_FALSE(OpenThreadToken(PL_CURRENT_THREAD_HANDLE, TOKEN_QUERY, TRUE, &none));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_TOKEN));

  /* LookupAccountSid: both rooms reported with the terminator. */
  std::vector<BYTE> system = Sid("S-1-5-18");
  DWORD cn = 0, cd = 0;
  SID_NAME_USE use;
  EXPECT_FALSE(LookupAccountSidW(nullptr, system.data(), nullptr, &cn, nullptr, &cd, &use));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(cn, 7u);  /* SYSTEM */
  EXPECT_EQ(cd, 13u); /* NT AUTHORITY */
}

TEST(Identity, SidTextsRoundTrip) {
  struct Case {
    const char *in;  /* text given                    */
    const char *out; /* text back, NULL when refused  */
  } cases[] = {
      {"S-1-1-0", "S-1-1-0"},
      {"S-1-5-32-544", "S-1-5-32-544"},
      {"S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-1001"},
      {"S-1-0x123456789ABC-7", "S-1-0x123456789ABC-7"},
      {"S-1-4294967295-4294967295", "S-1-4294967295-4294967295"},
      {"S-1-5", "S-1-5"},
      {"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15"},
      {"WD", "S-1-1-0"},
      {"BA", "S-1-5-32-544"},
      {"SY", "S-1-5-18"},
      {"", nullptr},
      {"S-", nullptr},
      {"S-2-5-32", nullptr},
      {"S-1-5-", nullptr},
      {"S-1-5--1", nullptr},
      {"S-1-5-x", nullptr},
      {"S-1-5-4294967296", nullptr},
      {"S-1-281474976710656", nullptr},
      {"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", nullptr},
      {"wd", nullptr},
  };
  for (const Case &c : cases) {
    PSID sid = nullptr;
    BOOL ok = ConvertStringSidToSidA(c.in, &sid);
    ASSERT_EQ(ok != FALSE, c.out != nullptr) << c.in;
    if (!ok) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID)) << c.in;
      continue;
    }
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &text));
    EXPECT_EQ(pl::Utf16ToUtf8(pl::U16View(text)), c.out);
    LocalFree(text);
    LocalFree(sid);
  }
}

TEST(Identity, AccountsOfWellKnownSidsAndBack) {
  std::string computer = pl::Profile().computerName;
  struct Case {
    std::string sid;    /* the SID                  */
    std::string name;   /* its account name         */
    std::string domain; /* its domain               */
    SID_NAME_USE use;   /* its kind                 */
  } cases[] = {
      {"S-1-1-0", "Everyone", "", SidTypeWellKnownGroup},
      {"S-1-5-18", "SYSTEM", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-5-19", "LOCAL SERVICE", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-5-20", "NETWORK SERVICE", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-5-6", "SERVICE", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-5-4", "INTERACTIVE", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-5-11", "Authenticated Users", "NT AUTHORITY", SidTypeWellKnownGroup},
      {"S-1-3-0", "CREATOR OWNER", "", SidTypeWellKnownGroup},
      {"S-1-5-32-544", "Administrators", "BUILTIN", SidTypeAlias},
      {"S-1-5-32-545", "Users", "BUILTIN", SidTypeAlias},
      {pl::UserSidString(65534), "nobody", computer, SidTypeUser},
      {pl::SidToString(pl::GroupSid(65534).data()), "nogroup", computer, SidTypeAlias},
  };
  for (const Case &c : cases) {
    std::vector<BYTE> sid = Sid(c.sid.c_str());
    char name[128], domain[128];
    DWORD cn = sizeof name, cd = sizeof domain;
    SID_NAME_USE use = SidTypeUnknown;
    ASSERT_TRUE(LookupAccountSidA(nullptr, sid.data(), name, &cn, domain, &cd, &use)) << c.sid;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(domain, c.domain);
    EXPECT_EQ(cn, c.name.size());
    EXPECT_EQ(use, c.use) << c.sid;

    /* And back, by the plain and by the qualified name. */
    for (std::string full : {c.name, c.domain.empty() ? c.name : c.domain + "\\" + c.name}) {
      BYTE back[SECURITY_MAX_SID_SIZE];
      DWORD cb = sizeof back;
      cd = sizeof domain;
      ASSERT_TRUE(LookupAccountNameA(nullptr, full.c_str(), back, &cb, domain, &cd, &use)) << full;
      EXPECT_TRUE(EqualSid(back, sid.data())) << full;
      EXPECT_EQ(cb, sid.size());
    }
  }
  /* Case does not matter for well-known names. */
  BYTE back[SECURITY_MAX_SID_SIZE];
  char domain[64];
  DWORD cb = sizeof back, cd = sizeof domain;
  SID_NAME_USE use;
  EXPECT_TRUE(LookupAccountNameA(nullptr, "builtin\\ADMINISTRATORS", back, &cb, domain, &cd, &use));
  EXPECT_STREQ(domain, "BUILTIN");

  /* Unknown accounts and other computers. */
  std::vector<BYTE> unknown = Sid("S-1-5-21-1-2-3-1001");
  char name[64];
  DWORD cn = sizeof name;
  cd = sizeof domain;
  EXPECT_FALSE(LookupAccountSidA(nullptr, unknown.data(), name, &cn, domain, &cd, &use));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NONE_MAPPED));
  cb = sizeof back;
  EXPECT_FALSE(LookupAccountNameA(nullptr, "no such account here", back, &cb, domain, &cd, &use));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NONE_MAPPED));
  std::vector<BYTE> world = Sid("S-1-1-0");
  cn = sizeof name;
  cd = sizeof domain;
  EXPECT_FALSE(LookupAccountSidA("\\\\ELSEWHERE", world.data(), name, &cn, domain, &cd, &use));
  EXPECT_EQ(GetLastError(), DWORD(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_TRUE(LookupAccountSidA(("\\\\" + pl::Profile().computerName).c_str(), world.data(), name, &cn, domain,
                                &cd, &use));
}

/* An absolute descriptor with no owner, Everyone as group and a DACL of
 * one allow ACE for Everyone, as the system's named objects use. */
struct WorldDescriptor {
  SECURITY_DESCRIPTOR sd;
  alignas(4) BYTE acl[64];
  std::vector<BYTE> world = Sid("S-1-1-0");
  explicit WorldDescriptor(DWORD mask) {
    EXPECT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    DWORD size = sizeof(ACL) + 8 + GetLengthSid(world.data());
    EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl), size, ACL_REVISION));
    EXPECT_TRUE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, mask, world.data()));
    EXPECT_FALSE(AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION, mask, world.data()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALLOTTED_SPACE_EXCEEDED)) << "the list was sized for one ACE";
    EXPECT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl), FALSE));
    EXPECT_TRUE(SetSecurityDescriptorGroup(&sd, world.data(), FALSE));
  }
};

TEST(Descriptor, SelfRelativeRoundTrip) {
  WorldDescriptor abs(GENERIC_ALL);
  DWORD len = 0;
  EXPECT_FALSE(MakeSelfRelativeSD(&abs.sd, nullptr, &len));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  /* header 20 + group 12 + ACL (8 + ACE 8 + SID 12) */
  ASSERT_EQ(len, 60u);
  std::vector<BYTE> rel(len);
  ASSERT_TRUE(MakeSelfRelativeSD(&abs.sd, rel.data(), &len));
  EXPECT_EQ(GetSecurityDescriptorLength(rel.data()), 60u);
  EXPECT_EQ(pl_get16(&rel[2]), SE_SELF_RELATIVE | SE_DACL_PRESENT);
  EXPECT_EQ(pl_get32(&rel[4]), 0u) << "no owner";
  EXPECT_TRUE(IsValidSecurityDescriptor(rel.data()));
  EXPECT_FALSE(MakeSelfRelativeSD(rel.data(), rel.data(), &len));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DESCRIPTOR_FORMAT));
  EXPECT_FALSE(SetSecurityDescriptorDacl(rel.data(), FALSE, nullptr, FALSE));

  /* Reading the parts of the self-relative form. */
  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(rel.data(), &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  ACL_SIZE_INFORMATION info;
  ASSERT_TRUE(GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
  EXPECT_EQ(info.AceCount, 1u);
  EXPECT_EQ(info.AclBytesInUse, 28u);
  EXPECT_EQ(info.AclBytesFree, 0u);
  LPVOID ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE *>(ace)->Mask, DWORD(GENERIC_ALL));
  EXPECT_TRUE(EqualSid(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->SidStart, abs.world.data()));
  EXPECT_FALSE(GetAce(dacl, 1, &ace));
  PSID owner = &owner, group = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorOwner(rel.data(), &owner, &defaulted));
  EXPECT_EQ(owner, nullptr);
  ASSERT_TRUE(GetSecurityDescriptorGroup(rel.data(), &group, &defaulted));
  EXPECT_TRUE(EqualSid(group, abs.world.data()));

  /* Back to absolute (size query first) and to self-relative again. */
  SECURITY_DESCRIPTOR back;
  BYTE daclBuf[64], groupBuf[SECURITY_MAX_SID_SIZE];
  DWORD sdSize = 0, daclSize = 0, saclSize = 0, ownerSize = 0, groupSize = 0;
  EXPECT_FALSE(MakeAbsoluteSD(rel.data(), nullptr, &sdSize, nullptr, &daclSize, nullptr, &saclSize, nullptr,
                              &ownerSize, nullptr, &groupSize));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(sdSize, sizeof(SECURITY_DESCRIPTOR));
  EXPECT_EQ(daclSize, 28u);
  EXPECT_EQ(saclSize + ownerSize, 0u);
  EXPECT_EQ(groupSize, 12u);
  ASSERT_TRUE(MakeAbsoluteSD(rel.data(), &back, &sdSize, reinterpret_cast<PACL>(daclBuf), &daclSize, nullptr,
                             &saclSize, nullptr, &ownerSize, groupBuf, &groupSize));
  std::vector<BYTE> again(len);
  DWORD len2 = len;
  ASSERT_TRUE(MakeSelfRelativeSD(&back, again.data(), &len2));
  EXPECT_EQ(again, rel);

  /* A NULL DACL stays a present NULL DACL. */
  SECURITY_DESCRIPTOR open;
  InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
  BYTE openRel[32];
  len = sizeof openRel;
  ASSERT_TRUE(MakeSelfRelativeSD(&open, openRel, &len));
  EXPECT_EQ(len, 20u);
  ASSERT_TRUE(GetSecurityDescriptorDacl(openRel, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_EQ(dacl, nullptr);
}

TEST(Descriptor, DamagedDescriptorsAreRefused) {
  WorldDescriptor abs(GENERIC_ALL);
  std::vector<BYTE> rel(60);
  DWORD len = 60;
  ASSERT_TRUE(MakeSelfRelativeSD(&abs.sd, rel.data(), &len));
  struct Case {
    size_t at;     /* byte changed                          */
    BYTE value;    /* its new value                         */
    bool bySize;   /* only seen when the size is known      */
  } cases[] = {
      {0, 2, false},    /* descriptor revision           */
      {16, 3, false},   /* DACL offset inside the header */
      {32, 9, false},   /* ACL revision                  */
      {34, 200, true},  /* ACL size past the block       */
      {36, 2, false},   /* two ACEs claimed              */
      {42, 1, false},   /* ACE size smaller than its SID */
      {48, 3, false},   /* SID revision of the ACE       */
  };
  for (const Case &c : cases) {
    std::vector<BYTE> bad = rel;
    bad[c.at] = c.value;
    pl::SdParts parts;
    EXPECT_FALSE(pl::ParseSecurityDescriptor(bad.data(), &parts, bad.size())) << c.at;
    if (c.bySize) {
      continue;
    }
    DWORD granted;
    EXPECT_FALSE(pl::AccessCheck(nullptr, bad.data(), GENERIC_READ,
                                 pl::GenericMappingOf(pl::SecuredKind::Event), &granted))
        << c.at;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SECURITY_DESCR)) << c.at;
  }
  /* An offset past the end is caught when the size is known. */
  std::vector<BYTE> cut(rel.begin(), rel.begin() + 40);
  pl::SdParts parts;
  EXPECT_FALSE(pl::ParseSecurityDescriptor(cut.data(), &parts, cut.size()));
}

TEST(AccessCheck, Table) {
  const GENERIC_MAPPING &event = pl::GenericMappingOf(pl::SecuredKind::Event);
  pl::Token user = pl::TokenOfUser(4321, 4321, {}, false);
  pl::Token lowered = pl::TokenOfUser(0, 0, {}, true);
  pl::Token other = pl::TokenOfUser(4322, 4322, {}, false);
  std::vector<BYTE> world = Sid("S-1-1-0"), admins = Sid("S-1-5-32-544"), me = user.user;
  const DWORD kRead = 0x20001, kWrite = 0x20002, kAll = 0x1F0003;

  /* An ACE of a DACL under test. */
  struct Ace {
    BYTE type;                 /* allow or deny          */
    BYTE flags;                /* ACE flags              */
    DWORD mask;                /* its rights             */
    const std::vector<BYTE> *sid; /* whom it names       */
  };
  enum Dacl { kNone, kNull, kList };
  struct Case {
    const char *what;        /* the case                         */
    Dacl dacl;               /* no DACL, NULL DACL or the ACEs    */
    std::vector<Ace> aces;   /* the DACL's ACEs                  */
    const pl::Token *token;  /* who asks                         */
    DWORD desired;           /* what is asked                    */
    bool ok;                 /* granted                          */
    DWORD granted;           /* the rights granted               */
    const std::vector<BYTE> *owner = nullptr; /* the owner       */
  } cases[] = {
      {"no DACL", kNone, {}, &user, GENERIC_WRITE, true, kWrite},
      {"NULL DACL", kNull, {}, &user, GENERIC_ALL, true, kAll},
      {"NULL DACL, maximum", kNull, {}, &user, MAXIMUM_ALLOWED, true, kAll},
      {"empty DACL", kList, {}, &user, GENERIC_READ, false, 0},
      {"empty DACL, maximum", kList, {}, &user, MAXIMUM_ALLOWED, false, 0},
      {"empty DACL, owner reads the descriptor", kList, {}, &user, READ_CONTROL | WRITE_DAC, true,
       READ_CONTROL | WRITE_DAC, &me},
      {"nothing asked", kList, {{0, 0, GENERIC_ALL, &world}}, &user, 0, false, 0},
      {"allow Everyone read: read", kList, {{0, 0, GENERIC_READ, &world}}, &user, kRead, true, kRead},
      {"allow Everyone read: write", kList, {{0, 0, GENERIC_READ, &world}}, &user, GENERIC_WRITE, false, 0},
      {"allow Everyone read: maximum", kList, {{0, 0, GENERIC_READ, &world}}, &user, MAXIMUM_ALLOWED, true, kRead},
      {"generic all maps to the kind's rights", kList, {{0, 0, GENERIC_ALL, &world}}, &user, MAXIMUM_ALLOWED, true,
       kAll},
      {"rights add up over ACEs", kList, {{0, 0, 1, &world}, {0, 0, 2 | SYNCHRONIZE, &me}}, &user, 3 | SYNCHRONIZE,
       true, 3 | SYNCHRONIZE},
      {"deny before allow", kList, {{1, 0, kWrite, &world}, {0, 0, GENERIC_ALL, &world}}, &user, GENERIC_WRITE, false,
       0},
      {"deny before allow: the rest", kList, {{1, 0, 2, &world}, {0, 0, GENERIC_ALL, &world}}, &user, MAXIMUM_ALLOWED,
       true, kAll & ~DWORD(2)},
      {"allow before deny counts first", kList, {{0, 0, GENERIC_ALL, &world}, {1, 0, GENERIC_ALL, &world}}, &user,
       GENERIC_WRITE, true, kWrite},
      {"another user's ACE", kList, {{0, 0, GENERIC_ALL, &me}}, &other, GENERIC_READ, false, 0},
      {"inherit-only ACE is not checked", kList, {{0, INHERIT_ONLY_ACE, GENERIC_ALL, &world}}, &user, GENERIC_READ,
       false, 0},
      {"deny-only group: no allow", kList, {{0, 0, GENERIC_ALL, &admins}}, &lowered, GENERIC_READ, false, 0},
      {"deny-only group: deny holds", kList, {{1, 0, kWrite, &admins}, {0, 0, GENERIC_ALL, &world}}, &lowered,
       GENERIC_WRITE, false, 0},
      {"never the SACL right", kNull, {}, &user, ACCESS_SYSTEM_SECURITY, false, 0},
  };
  for (const Case &c : cases) {
    SECURITY_DESCRIPTOR sd;
    alignas(4) BYTE acl[256];
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION));
    for (const Ace &a : c.aces) {
      PSID sid = const_cast<BYTE *>(a.sid->data());
      ASSERT_TRUE(a.type ? AddAccessDeniedAceEx(reinterpret_cast<PACL>(acl), ACL_REVISION, a.flags, a.mask, sid)
                         : AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl), ACL_REVISION, a.flags, a.mask, sid));
    }
    if (c.dacl != kNone) {
      SetSecurityDescriptorDacl(&sd, TRUE, c.dacl == kList ? reinterpret_cast<PACL>(acl) : nullptr, FALSE);
    }
    if (c.owner) {
      SetSecurityDescriptorOwner(&sd, const_cast<BYTE *>(c.owner->data()), FALSE);
    }
    /* Both forms of the descriptor give the same answer. */
    std::vector<BYTE> rel;
    ASSERT_TRUE(pl::CopySecurityDescriptor(&sd, &rel));
    for (const void *form : {static_cast<const void *>(&sd), static_cast<const void *>(rel.data())}) {
      DWORD granted = 0xDEAD;
      SetLastError(0);
      bool ok = pl::AccessCheck(c.token, form, c.desired, event, &granted);
      EXPECT_EQ(ok, c.ok) << c.what;
      EXPECT_EQ(granted, c.granted) << c.what;
      if (!ok) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.what;
      }
    }
  }
}

TEST(AccessCheck, DefaultDescriptorKeepsOtherUsersOut) {
  const GENERIC_MAPPING &mutex = pl::GenericMappingOf(pl::SecuredKind::Mutex);
  pl::Token alice = pl::TokenOfUser(4321, 4321, {}, false);
  pl::Token bob = pl::TokenOfUser(4322, 4322, {}, false);
  pl::Token system = pl::TokenOfUser(0, 0, {}, false);
  std::vector<BYTE> sd = pl::DefaultSecurityDescriptor(alice);
  DWORD granted;
  EXPECT_TRUE(pl::AccessCheck(&alice, sd.data(), MAXIMUM_ALLOWED, mutex, &granted));
  EXPECT_EQ(granted, 0x1F0001u);
  EXPECT_TRUE(pl::AccessCheck(&system, sd.data(), SYNCHRONIZE, mutex, &granted));
  EXPECT_FALSE(pl::AccessCheck(&bob, sd.data(), SYNCHRONIZE, mutex, &granted));
  /* NULL: the caller's own token. */
  std::vector<BYTE> mine = pl::DefaultSecurityDescriptor(pl::ProcessToken());
  EXPECT_TRUE(pl::AccessCheck(nullptr, mine.data(), GENERIC_ALL, mutex, &granted));
}

TEST(Sid, CallsAndErrors) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                       0, &admins));
  EXPECT_EQ(GetLengthSid(admins), 16u);
  EXPECT_EQ(*GetSidSubAuthorityCount(admins), 2);
  EXPECT_EQ(*GetSidSubAuthority(admins, 1), DWORD(DOMAIN_ALIAS_RID_ADMINS));
  EXPECT_EQ(GetSidIdentifierAuthority(admins)->Value[5], 5);
  std::vector<BYTE> same = Sid("S-1-5-32-544"), users = Sid("S-1-5-32-545");
  EXPECT_TRUE(EqualSid(admins, same.data()));
  EXPECT_FALSE(EqualSid(admins, users.data()));
  EXPECT_EQ(GetLastError(), 0u);
  BYTE copy[16];
  EXPECT_FALSE(CopySid(15, copy, admins));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(CopySid(16, copy, admins));
  EXPECT_TRUE(EqualSid(copy, admins));
  copy[0] = 2;
  EXPECT_FALSE(IsValidSid(copy));
  EXPECT_FALSE(EqualSid(copy, admins));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID));
  EXPECT_EQ(FreeSid(admins), nullptr);
  PSID tooLong;
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &tooLong));
}

}  // namespace
