/*
 * registry_sid_stub.cpp - the SID of a Linux user, as the registry names
 * per-user hives.
 *
 * To be replaced by the identity module's one definition of a user's SID
 * once it is in the library: the scheme is the same (S-1-5-18 for uid 0,
 * else S-1-5-21-<three numbers of this machine>-<1000 + uid>), the three
 * numbers here derived from the computer name.
 */
#include <cstdio>
#include <cstdlib>

#include "pl/root.h"
#include "pl/utf.h"
#include "registry_internal.h"

namespace pl::reg {

namespace {

/* Relative ids of users start here (uid 0 is the local system account). */
constexpr uint32_t kFirstUserRid = 1000;

/* FNV-1a over the computer name, seeded, as one of the machine numbers. */
uint32_t MachineNumber(uint32_t seed) {
  uint32_t h = 2166136261u ^ seed;
  for (unsigned char c : Profile().computerName) {
    h = (h ^ c) * 16777619u;
  }
  return h;
}

std::string MachinePrefix() {
  char buf[64];
  snprintf(buf, sizeof buf, "S-1-5-21-%u-%u-%u-", MachineNumber(1), MachineNumber(2), MachineNumber(3));
  return buf;
}

}  // namespace

std::u16string SidOfUid(uint32_t uid) {
  if (uid == 0) {
    return u"S-1-5-18";
  }
  return Utf8ToUtf16(MachinePrefix() + std::to_string(static_cast<uint64_t>(uid) + kFirstUserRid));
}

bool UidOfSid(std::u16string_view sid, uint32_t *uid) {
  std::string s = Utf16ToUtf8(sid);
  if (s == "S-1-5-18") {
    *uid = 0;
    return true;
  }
  std::string prefix = MachinePrefix();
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
  return true;
}

}  // namespace pl::reg
