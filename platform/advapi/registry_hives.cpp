/*
 * registry_hives.cpp - the hive files of the machine root and who may
 * open them how.
 *
 *   <root>/registry/machine.db        HKEY_LOCAL_MACHINE; created by the
 *                                      first administrator process, mode
 *                                      0644: anyone reads, only its owner
 *                                      (root) writes.  Other processes
 *                                      open it read-only.
 *   <root>/registry/users/            mode 1777 (world-writable, sticky),
 *                                      made by an administrator process
 *   <root>/registry/users/<SID>.db    one user's hive (HKEY_USERS\<SID>,
 *                                      HKEY_CURRENT_USER of that user),
 *                                      created by the user's own first
 *                                      process, mode 0600.  The sticky bit
 *                                      keeps others from removing it; a
 *                                      hive whose owner is not the SID's
 *                                      user is never opened.
 *
 * The local system account's hive (S-1-5-18) is also HKEY_USERS\.DEFAULT.
 * Each file is opened once per process and kept open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "pl/identity.h"
#include "pl/root.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "registry_internal.h"
#include "winerror.h"

namespace pl::reg {

namespace {

pl::SysCall g_sys[] = {
    {"getuid", (void *)&::getuid, nullptr},
    {"stat", (void *)&::stat, nullptr},
    {"mkdir", (void *)&::mkdir, nullptr},
    {"chmod", (void *)&::chmod, nullptr},
    {"open", (void *)&::open, nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osGetuid ((uid_t(*)(void))g_sys[0].current)
#define osStat ((int (*)(const char *, struct stat *))g_sys[1].current)
#define osMkdir ((int (*)(const char *, mode_t))g_sys[2].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[3].current)
#define osOpen ((int (*)(const char *, int, ...))g_sys[4].current)
#define osClose ((int (*)(int))g_sys[5].current)

/* Mode of the machine hive, of a user hive, of the users folder. */
constexpr mode_t kMachineMode = 0644;
constexpr mode_t kUserMode = 0600;
constexpr mode_t kUsersFolderMode = 01777;

std::mutex g_lock;                                    /* guards g_open */
std::map<std::string, std::shared_ptr<Hive>> g_open;  /* by host path  */

std::string RegistryFolder() { return RootPath("registry"); }

/* Makes the users folder (an administrator's job; others just try). */
void EnsureUsersFolder() {
  std::string users = RegistryFolder() + "/users";
  struct stat st;
  if (osStat(users.c_str(), &st) == 0) {
    return;
  }
  osMkdir(RegistryFolder().c_str(), 0755);
  if (osMkdir(users.c_str(), kUsersFolderMode) == 0) {
    osChmod(users.c_str(), kUsersFolderMode); /* past the umask */
  }
}

/* Creates an empty file with exactly `mode` unless it exists, so that the
 * hive never exists, even briefly, with wider rights. */
void PreCreate(const std::string &path, mode_t mode) {
  int fd = osOpen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0) {
    osChmod(path.c_str(), mode);
    osClose(fd);
  }
}

/* The cached hive at path, opened as asked on first use. */
LONG OpenCached(const std::string &path, bool writable, bool create, mode_t mode, std::shared_ptr<Hive> *out) {
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = g_open.find(path);
  if (it != g_open.end()) {
    *out = it->second;
    return ERROR_SUCCESS;
  }
  if (create) {
    PreCreate(path, mode);
  }
  std::shared_ptr<Hive> h;
  LONG rc = Hive::Open(path, writable, create, &h);
  if (rc != ERROR_SUCCESS) {
    return rc;
  }
  g_open[path] = h;
  *out = std::move(h);
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t ProcessUid() { return static_cast<uint32_t>(osGetuid()); }

std::u16string CurrentUserSid() { return SidOfUid(ProcessUid()); }

LONG MachineHive(std::shared_ptr<Hive> *out) {
  const bool admin = ProcessIsAdministrator();
  if (admin) {
    EnsureUsersFolder();
  }
  std::string path = RegistryFolder() + "/machine.db";
  LONG rc = OpenCached(path, admin, admin, kMachineMode, out);
  if (rc == ERROR_SUCCESS && admin && (*out)->Writable()) {
    /* A fresh machine hive gets the keys every Windows has. */
    static const char16_t *const kTop[] = {u"HARDWARE", u"SAM", u"SECURITY", u"SOFTWARE", u"SYSTEM"};
    KeyId id;
    if ((*out)->Find({u"SOFTWARE"}, &id) == ERROR_FILE_NOT_FOUND) {
      bool created;
      for (const char16_t *k : kTop) {
        (*out)->Create({k}, u"", false, &id, &created);
      }
      (*out)->Create({u"SOFTWARE", u"Classes"}, u"", false, &id, &created);
    }
  }
  return rc;
}

LONG UserHive(std::u16string_view sid, std::shared_ptr<Hive> *out) {
  uint32_t uid;
  if (!UidOfSid(sid, &uid)) {
    return ERROR_FILE_NOT_FOUND;
  }
  const uint32_t self = ProcessUid();
  EnsureUsersFolder();
  std::string path = RegistryFolder() + "/users/" + Utf16ToUtf8(SidOfUid(uid)) + ".db";
  struct stat st;
  bool exists = osStat(path.c_str(), &st) == 0;
  if (exists && st.st_uid != uid) {
    return ERROR_ACCESS_DENIED; /* not that user's own file */
  }
  if (!exists && uid != self) {
    return ERROR_FILE_NOT_FOUND;
  }
  const bool own = uid == self;
  LONG rc = OpenCached(path, own || self == 0, own, kUserMode, out);
  if (rc == ERROR_SUCCESS && own) {
    KeyId id;
    bool created;
    if ((*out)->Find({u"Software", u"Classes"}, &id) == ERROR_FILE_NOT_FOUND) {
      (*out)->Create({u"Software", u"Classes"}, u"", false, &id, &created);
    }
  }
  return rc;
}

std::vector<std::u16string> UserHiveSids() {
  std::vector<std::u16string> out;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(RegistryFolder() + "/users", ec)) {
    if (e.path().extension() != ".db") {
      continue;
    }
    std::u16string sid = Utf8ToUtf16(e.path().stem().string());
    uint32_t uid;
    if (UidOfSid(sid, &uid)) {
      out.push_back(sid);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pl::reg
