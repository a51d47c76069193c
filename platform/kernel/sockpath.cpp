/*
 * sockpath.cpp - socket addresses in the machine root's folders
 * (pl/sockpath.h): the path itself when it fits the address, else the
 * folder's descriptor under /proc/self/fd.
 *
 * Every call of the operating system goes through the table g_sys.
 */
#include "pl/sockpath.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "pl/root.h"
#include "pl/syscalls.h"

namespace {

pl::SysCall g_sys[] = {
    {"open", (void *)&::open, nullptr},
    {"close", (void *)&::close, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osClose ((int (*)(int))g_sys[1].current)

}  // namespace

namespace pl {

SocketPath::SocketPath(std::string_view folder, std::string_view name) {
  static_assert(sizeof(struct sockaddr_un) <= sizeof addr_, "socket address storage");
  auto *sa = reinterpret_cast<struct sockaddr_un *>(addr_);
  std::memset(addr_, 0, sizeof addr_);
  sa->sun_family = AF_UNIX;
  const std::string dir = pl::RootPath(std::string(folder));
  std::string path = dir + "/" + std::string(name);
  if (path.size() >= sizeof sa->sun_path) {
    folderFd_ = osOpen(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
      return;
    }
    path = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + std::string(name);
    if (path.size() >= sizeof sa->sun_path) {
      return;
    }
  }
  std::memcpy(sa->sun_path, path.c_str(), path.size());
  ok_ = true;
}

SocketPath::~SocketPath() {
  if (folderFd_ >= 0) {
    osClose(folderFd_);
  }
}

const struct sockaddr *SocketPath::Address() const { return reinterpret_cast<const struct sockaddr *>(addr_); }

unsigned SocketPath::Length() const { return sizeof(struct sockaddr_un); }

const char *SocketPath::Path() const { return reinterpret_cast<const struct sockaddr_un *>(addr_)->sun_path; }

}  // namespace pl
