/*
 * identity.cpp - the process's identity from its real uid and groups.
 */
#include "pl/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "pl/root.h"

namespace pl {

bool ProcessIsSystem() { return getuid() == 0; }

std::string ProcessUserName() {
  struct passwd pw, *res = nullptr;
  std::vector<char> buf(4096);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) != 0 || !res) {
    return "";
  }
  return res->pw_name;
}

bool ProcessIsAdministrator() {
  if (getuid() == 0) {
    return true;
  }
  const std::string &group = Profile().adminGroup;
  if (group.empty()) {
    return false;
  }
  struct group gr, *res = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(group.c_str(), &gr, buf.data(), buf.size(), &res) != 0 || !res) {
    return false;
  }
  if (getgid() == res->gr_gid) {
    return true;
  }
  int n = getgroups(0, nullptr);
  std::vector<gid_t> gids(n > 0 ? n : 0);
  n = getgroups(static_cast<int>(gids.size()), gids.data());
  for (int i = 0; i < n; ++i) {
    if (gids[i] == res->gr_gid) {
      return true;
    }
  }
  return false;
}

}  // namespace pl
