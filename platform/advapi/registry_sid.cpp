/*
 * registry_sid.cpp - the SID of a Linux user, as the registry names
 * per-user hives: the identity module's one definition (pl/identity.h),
 * and its reverse for the owner check and the HKEY_USERS listing.
 */
#include <string>

#include "pl/identity.h"
#include "pl/utf.h"
#include "registry_internal.h"

namespace pl::reg {

namespace {

/* Relative ids of users start here (uid 0 is the local system account). */
constexpr uint64_t kFirstUserRid = 1000;

}  // namespace

std::u16string SidOfUid(uint32_t uid) { return Utf8ToUtf16(UserSidString(uid)); }

bool UidOfSid(std::u16string_view sid, uint32_t *uid) {
  std::string s = Utf16ToUtf8(sid);
  if (s == UserSidString(0)) {
    *uid = 0;
    return true;
  }
  /* A user's SID is the machine's prefix and 1000 + uid: the text of
   * uid 1 less its last number is the prefix. */
  std::string one = UserSidString(1);
  std::string prefix = one.substr(0, one.rfind('-') + 1);
  if (s.compare(0, prefix.size(), prefix) != 0 || s.size() == prefix.size() || s.size() > prefix.size() + 10) {
    return false;
  }
  uint64_t rid = 0;
  for (size_t i = prefix.size(); i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') {
      return false;
    }
    rid = rid * 10 + static_cast<uint64_t>(s[i] - '0');
  }
  if (rid < kFirstUserRid + 1 || rid - kFirstUserRid > 0xFFFFFFFEull) {
    return false;
  }
  *uid = static_cast<uint32_t>(rid - kFirstUserRid);
  return s == UserSidString(*uid);
}

}  // namespace pl::reg
