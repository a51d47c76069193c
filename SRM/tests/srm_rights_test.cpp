/*
 * srm_rights_test.cpp - the evaluation of an access list against a
 * caller whose SIDs the test chooses: a user account compared with the
 * user only, entries whose SID names no account compared with the user
 * and every group (a deny never fails open), groups held for deny only,
 * the generic rights, and lists that are not whole.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "srm_rights.h"
#include "winspool.h"

namespace {

std::vector<BYTE> Sid(const char *text) {
  PSID sid = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidA(text, &sid)) << text;
  const BYTE *p = static_cast<const BYTE *>(sid);
  std::vector<BYTE> v(p, p + GetLengthSid(sid));
  LocalFree(sid);
  return v;
}

/* The SID of a user account of this computer. */
std::vector<BYTE> AccountSid(const char *name) {
  BYTE sid[68];
  DWORD n = sizeof sid;
  char domain[64];
  DWORD d = sizeof domain;
  SID_NAME_USE use;
  EXPECT_TRUE(LookupAccountNameA(nullptr, name, sid, &n, domain, &d, &use)) << name;
  EXPECT_EQ(use, SidTypeUser);
  return std::vector<BYTE>(sid, sid + GetLengthSid(sid));
}

struct Entry {
  bool allow;
  DWORD mask;
  std::vector<BYTE> sid;
};

std::vector<BYTE> Acl(std::initializer_list<Entry> entries) {
  DWORD size = sizeof(ACL);
  for (const Entry &e : entries) {
    size += sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(e.sid.size());
  }
  std::vector<BYTE> acl(size);
  PACL p = reinterpret_cast<PACL>(acl.data());
  EXPECT_TRUE(InitializeAcl(p, size, ACL_REVISION));
  for (const Entry &e : entries) {
    PSID sid = const_cast<BYTE *>(e.sid.data());
    EXPECT_TRUE(e.allow ? AddAccessAllowedAce(p, ACL_REVISION, e.mask, sid)
                        : AddAccessDeniedAce(p, ACL_REVISION, e.mask, sid));
  }
  return acl;
}

TEST(SrmRights, TheEvaluationOfAccessLists) {
  const std::vector<BYTE> me = AccountSid("nobody");
  const std::vector<BYTE> someoneElse = AccountSid("daemon");
  const std::vector<BYTE> everyone = Sid("WD"), admins = Sid("BA"), users = Sid("BU");
  /* No account has these: a group of the token's (a domain group this
   * computer cannot name) and a user SID this computer cannot name. */
  const std::vector<BYTE> unnamedGroup = Sid("S-1-5-21-9-9-9-4242");
  const std::vector<BYTE> unnamedUser = Sid("S-1-5-21-9-9-9-1001");
  srm::CallerSids caller;
  caller.user = me;
  caller.groups = {{everyone, false}, {users, false}, {unnamedGroup, false}, {admins, true}};
  srm::CallerSids unnamed = caller;
  unnamed.user = unnamedUser;
  struct Case {
    const char *what;
    const srm::CallerSids &who;
    std::vector<BYTE> acl;
    DWORD rights;
  };
  const Case cases[] = {
      {"the user's own entry", caller, Acl({{true, PRINTER_ACCESS_USE, me}}), 9},
      {"another user's entry", caller, Acl({{true, 0x1C, someoneElse}}), 0},
      {"a group's entry", caller, Acl({{true, 0x1C, users}}), 31},
      {"a deny on a group no account names", caller,
       Acl({{false, PRINTER_ACCESS_USE, unnamedGroup}, {true, PRINTER_ACCESS_USE, everyone}}), 0},
      {"an allow on it counts too", caller, Acl({{true, PRINTER_ACCESS_USE, unnamedGroup}}), 9},
      {"a deny on a user no account names", unnamed,
       Acl({{false, PRINTER_ACCESS_USE, unnamedUser}, {true, PRINTER_ACCESS_USE, everyone}}), 0},
      {"a group held for deny only allows nothing", caller, Acl({{true, 0x1C, admins}}), 0},
      {"but its denies count", caller,
       Acl({{false, PRINTER_ACCESS_USE, admins}, {true, PRINTER_ACCESS_USE, everyone}}), 0},
      {"GENERIC_ALL and the standard rights", caller, Acl({{true, GENERIC_ALL | STANDARD_RIGHTS_REQUIRED, everyone}}),
       30},
      {"GENERIC_EXECUTE asks the standard rights too", caller,
       Acl({{true, GENERIC_EXECUTE | 0x1C, everyone}}), 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(srm::EvaluateAcl(c.acl.data(), c.acl.size(), c.who), c.rights);
  }
}

TEST(SrmRights, ListsThatAreNotWholeGiveNothing) {
  srm::CallerSids caller;
  caller.user = AccountSid("nobody");
  caller.groups = {{Sid("WD"), false}};
  const std::vector<BYTE> good = Acl({{true, PRINTER_ACCESS_USE, Sid("WD")}});
  ASSERT_EQ(srm::EvaluateAcl(good.data(), good.size(), caller), 9u);
  std::vector<BYTE> badRevision = good;
  badRevision[0] = 9;
  std::vector<BYTE> aceTooLong = good;
  pl_put16(aceTooLong.data() + 8 + 2, 0x200); /* the entry's size runs past the list */
  const struct {
    const char *what;
    const BYTE *data;
    size_t len;
  } cases[] = {
      {"nothing", nullptr, 0},
      {"a header only in part", good.data(), 7},
      {"a list cut short of its size", good.data(), good.size() - 1},
      {"an unknown revision", badRevision.data(), badRevision.size()},
      {"an entry larger than the list", aceTooLong.data(), aceTooLong.size()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(srm::EvaluateAcl(c.data, c.len, caller), 0u);
  }
}

}  // namespace
