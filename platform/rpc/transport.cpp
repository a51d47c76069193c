/*
 * transport.cpp - the sockets under local RPC, and the profile's settings.
 *
 * An "ncalrpc" endpoint is a Unix stream socket in the machine root's run
 * folder.  Endpoint names are free text (compared without case), so the
 * socket's file name is derived, short and fixed in length:
 *
 *   run/r<16 hex digits>        the socket
 *   run/r<16 hex digits>.lock   held (flock) by the process that owns the
 *                               endpoint, for as long as it lives
 *
 * where the digits are the 64-bit FNV-1a hash of the name folded to lower
 * case; a machine root too long for a socket address reaches it as
 * pl/sockpath.h says.  The socket file is
 * mode 0666: every local user can reach it, and the endpoint's security
 * descriptor decides who may call.
 *
 * Every call of the operating system goes through the table g_sys.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pl/identity.h"
#include "pl/inidoc.h"
#include "pl/root.h"
#include "pl/sockpath.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "rpc/interface.h"
#include "runtime.h"

namespace {

pl::SysCall g_sys[] = {
    {"socket", (void *)&::socket, nullptr},
    {"connect", (void *)&::connect, nullptr},
    {"bind", (void *)&::bind, nullptr},
    {"listen", (void *)&::listen, nullptr},
    {"accept4", (void *)&::accept4, nullptr},
    {"send", (void *)&::send, nullptr},
    {"recv", (void *)&::recv, nullptr},
    {"poll", (void *)&::poll, nullptr},
    {"close", (void *)&::close, nullptr},
    {"open", (void *)&::open, nullptr},
    {"flock", (void *)&::flock, nullptr},
    {"unlink", (void *)&::unlink, nullptr},
    {"chmod", (void *)&::chmod, nullptr},
    {"getsockopt", (void *)&::getsockopt, nullptr},
    {"eventfd", (void *)&::eventfd, nullptr},
    {"write", (void *)&::write, nullptr},
    {"read", (void *)&::read, nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osConnect ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[1].current)
#define osBind ((int (*)(int, const struct sockaddr *, socklen_t))g_sys[2].current)
#define osListen ((int (*)(int, int))g_sys[3].current)
#define osAccept4 ((int (*)(int, struct sockaddr *, socklen_t *, int))g_sys[4].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[5].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[6].current)
#define osPoll ((int (*)(struct pollfd *, nfds_t, int))g_sys[7].current)
#define osClose ((int (*)(int))g_sys[8].current)
#define osOpen ((int (*)(const char *, int, ...))g_sys[9].current)
#define osFlock ((int (*)(int, int))g_sys[10].current)
#define osUnlink ((int (*)(const char *))g_sys[11].current)
#define osChmod ((int (*)(const char *, mode_t))g_sys[12].current)
#define osGetsockopt ((int (*)(int, int, int, void *, socklen_t *))g_sys[13].current)
#define osEventfd ((int (*)(unsigned int, int))g_sys[14].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[15].current)
#define osRead ((ssize_t(*)(int, void *, size_t))g_sys[16].current)

/* "r" and the hash of the folded name (see the file comment). */
std::string SocketName(std::string_view name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') {
      u = static_cast<unsigned char>(u + 32);
    }
    h = (h ^ u) * 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "r%016llx", static_cast<unsigned long long>(h));
  return buf;
}

/* A number of the [Rpc] section, or def. */
long long Number(const pl::IniDoc &doc, const char16_t *key, long long def) {
  const std::u16string *v = doc.Find(u"Rpc", key);
  if (!v || v->empty()) {
    return def;
  }
  return std::strtoll(pl::Utf16ToUtf8(*v).c_str(), nullptr, 0);
}

}  // namespace

namespace pl::rpc {

Settings ReadSettings() {
  pl::IniDoc doc;
  std::ifstream f(pl::RootPath("profile.ini"), std::ios::binary);
  if (f) {
    std::ostringstream ss;
    ss << f.rdbuf();
    doc.Parse(pl::Utf8ToUtf16(ss.str()));
  }
  Settings s;
  long long limit = Number(doc, u"FrameLimit", static_cast<long long>(kDefaultFrameLimit));
  /* A limit below one header's worth or above 1 GiB is a typing error. */
  s.frameLimit = (limit < 64 || limit > (1ll << 30)) ? kDefaultFrameLimit : static_cast<size_t>(limit);
  s.tcpAvailable = Number(doc, u"TcpAvailable", 1) != 0;
  s.netbiosAvailable = Number(doc, u"NetBiosAvailable", 0) != 0;
  return s;
}

int ConnectEndpoint(std::string_view name) {
  pl::SocketPath sp("run", SocketName(name));
  if (!sp.ok()) {
    return -1;
  }
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && osConnect(fd, sp.Address(), sp.Length()) != 0) {
    osClose(fd);
    fd = -1;
  }
  return fd;
}

int LockEndpoint(std::string_view name) {
  std::string path = pl::RootPath("run/" + SocketName(name) + ".lock");
  int fd = osOpen(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return -1;
  }
  if (osFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    osClose(fd);
    return -1;
  }
  return fd;
}

int ListenEndpoint(std::string_view name, int backlog) {
  pl::SocketPath sp("run", SocketName(name));
  if (!sp.ok()) {
    return -1;
  }
  /* The lock is ours, so a file left there is a dead server's. */
  osUnlink(sp.Path());
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 && osBind(fd, sp.Address(), sp.Length()) == 0 && osChmod(sp.Path(), 0666) == 0 &&
            osListen(fd, backlog) == 0;
  if (!ok && fd >= 0) {
    osClose(fd);
    osUnlink(sp.Path());
    fd = -1;
  }
  return fd;
}

void UnlinkEndpoint(std::string_view name) { osUnlink(pl::RootPath("run/" + SocketName(name)).c_str()); }

int AcceptConnection(int listenFd) { return osAccept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC); }

bool PeerCredentials(int fd, DWORD *pid, DWORD *uid, DWORD *gid) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (osGetsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return false;
  }
  *pid = static_cast<DWORD>(cred.pid);
  *uid = static_cast<DWORD>(cred.uid);
  *gid = static_cast<DWORD>(cred.gid);
  return true;
}

/* The whole of a small /proc file (at most limit bytes); false when it
 * cannot be read. */
bool ReadProcFile(const std::string &path, size_t limit, std::string *out) {
  int fd = osOpen(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  out->clear();
  char buf[4096];
  for (;;) {
    ssize_t k = osRead(fd, buf, sizeof buf);
    if (k < 0 && errno == EINTR) {
      continue;
    }
    if (k <= 0 || out->size() + static_cast<size_t>(k) > limit) {
      osClose(fd);
      return k == 0;
    }
    out->append(buf, static_cast<size_t>(k));
  }
}

bool PeerStartedLowered(DWORD pid, DWORD uid) {
  /* Bounds of what is read: a start environment larger than this is
   * taken as not lowered (the peer keeps what its uid gives it). */
  constexpr size_t kEnvironLimit = 1u << 20;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string status, env;
  if (!ReadProcFile(dir + "/status", 64 * 1024, &status)) {
    return false;
  }
  /* "Uid:\t<real>\t<effective>...": the process there must still be the
   * peer's user (a pid reused by someone else says nothing of the peer). */
  size_t at = status.find("\nUid:\t");
  if (at == std::string::npos || std::strtoul(status.c_str() + at + 6, nullptr, 10) != uid) {
    return false;
  }
  if (!ReadProcFile(dir + "/environ", kEnvironLimit, &env)) {
    return false;
  }
  const std::string key = std::string(pl::kLimitedTokenEnv) + "=";
  for (size_t pos = 0; pos < env.size();) {
    size_t end = env.find('\0', pos);
    if (end == std::string::npos) {
      end = env.size();
    }
    std::string_view entry(env.data() + pos, end - pos);
    if (entry.substr(0, key.size()) == key) {
      /* The same reading as the process's own. */
      return pl::LimitedTokenValue(entry.substr(key.size()));
    }
    pos = end + 1;
  }
  return false;
}

bool SendAll(int fd, const void *p, size_t n) {
  const char *c = static_cast<const char *>(p);
  while (n > 0) {
    ssize_t k = osSend(fd, c, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) {
      continue;
    }
    if (k <= 0) {
      return false;
    }
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

size_t RecvAll(int fd, void *p, size_t n, int timeoutMs) {
  char *c = static_cast<char *>(p);
  size_t got = 0;
  while (got < n) {
    if (timeoutMs >= 0) {
      struct pollfd pfd = {fd, POLLIN, 0};
      int r = osPoll(&pfd, 1, timeoutMs);
      if (r < 0 && errno == EINTR) {
        continue;
      }
      if (r <= 0) {
        break;
      }
    }
    ssize_t k = osRecv(fd, c + got, n - got, 0);
    if (k < 0 && errno == EINTR) {
      continue;
    }
    if (k <= 0) {
      break;
    }
    got += static_cast<size_t>(k);
  }
  return got;
}

int WaitReadable(const std::vector<int> &fds, size_t hangupFrom) {
  std::vector<struct pollfd> p(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) {
    p[i] = {fds[i], static_cast<short>(i < hangupFrom ? POLLIN : POLLRDHUP), 0};
  }
  for (;;) {
    int r = osPoll(p.data(), p.size(), -1);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0) {
      return -1;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i].revents) {
        return static_cast<int>(i);
      }
    }
  }
}

bool IdleConnectionUsable(int fd) {
  struct pollfd pfd = {fd, POLLIN, 0};
  return osPoll(&pfd, 1, 0) == 0;
}

void CloseFd(int fd) {
  if (fd >= 0) {
    osClose(fd);
  }
}

int MakeSignalFd() { return osEventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void Signal(int fd) {
  uint64_t one = 1;
  (void)!osWrite(fd, &one, sizeof one);
}

void Drain(int fd) {
  uint64_t v;
  (void)!osRead(fd, &v, sizeof v);
}

}  // namespace pl::rpc
