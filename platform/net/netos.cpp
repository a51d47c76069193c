/*
 * netos.cpp - the host side of the sockets library (netos.h): UDP
 * sockets, readiness and address texts over the host's socket calls.
 *
 * Every call goes through the named table below.  inet_pton and inet_ntop
 * only convert text; they make no system call and are not in it.
 */
#include "netos.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "pl/syscalls.h"

namespace {

pl::SysCall g_sys[] = {
    {"socket", reinterpret_cast<void *>(&::socket), nullptr},
    {"bind", reinterpret_cast<void *>(&::bind), nullptr},
    {"sendto", reinterpret_cast<void *>(&::sendto), nullptr},
    {"recvfrom", reinterpret_cast<void *>(&::recvfrom), nullptr},
    {"close", reinterpret_cast<void *>(&::close), nullptr},
    {"poll", reinterpret_cast<void *>(&::poll), nullptr},
    {"ioctl", reinterpret_cast<void *>(&::ioctl), nullptr},
    {"setsockopt", reinterpret_cast<void *>(&::setsockopt), nullptr},
    {"getsockopt", reinterpret_cast<void *>(&::getsockopt), nullptr},
    {"getsockname", reinterpret_cast<void *>(&::getsockname), nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osBind ((int (*)(int, const sockaddr *, socklen_t))g_sys[1].current)
#define osSendTo ((ssize_t(*)(int, const void *, size_t, int, const sockaddr *, socklen_t))g_sys[2].current)
#define osRecvFrom ((ssize_t(*)(int, void *, size_t, int, sockaddr *, socklen_t *))g_sys[3].current)
#define osClose ((int (*)(int))g_sys[4].current)
#define osPoll ((int (*)(pollfd *, nfds_t, int))g_sys[5].current)
#define osIoctl ((int (*)(int, unsigned long, ...))g_sys[6].current)
#define osSetsockopt ((int (*)(int, int, int, const void *, socklen_t))g_sys[7].current)
#define osGetsockopt ((int (*)(int, int, int, void *, socklen_t *))g_sys[8].current)
#define osGetsockname ((int (*)(int, sockaddr *, socklen_t *))g_sys[9].current)

/* The host form of a. */
socklen_t ToHost(const netos::Address &a, sockaddr_storage *ss) {
  std::memset(ss, 0, sizeof *ss);
  if (a.v6) {
    auto *s6 = reinterpret_cast<sockaddr_in6 *>(ss);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.port);
    std::memcpy(&s6->sin6_addr, a.bytes, 16);
    s6->sin6_scope_id = a.scope;
    return sizeof *s6;
  }
  auto *s4 = reinterpret_cast<sockaddr_in *>(ss);
  s4->sin_family = AF_INET;
  s4->sin_port = htons(a.port);
  std::memcpy(&s4->sin_addr, a.bytes, 4);
  return sizeof *s4;
}

void FromHost(const sockaddr_storage &ss, netos::Address *a) {
  *a = netos::Address{};
  if (ss.ss_family == AF_INET6) {
    const auto *s6 = reinterpret_cast<const sockaddr_in6 *>(&ss);
    a->v6 = true;
    std::memcpy(a->bytes, &s6->sin6_addr, 16);
    a->port = ntohs(s6->sin6_port);
    a->scope = s6->sin6_scope_id;
  } else if (ss.ss_family == AF_INET) {
    const auto *s4 = reinterpret_cast<const sockaddr_in *>(&ss);
    std::memcpy(a->bytes, &s4->sin_addr, 4);
    a->port = ntohs(s4->sin_port);
  }
}

int Neg(int rc) { return rc < 0 ? -errno : rc; }

}  // namespace

namespace netos {

int Open(bool v6) {
  int fd = osSocket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return -errno;
  if (v6) {
    int one = 1;
    osSetsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  }
  return fd;
}

int Close(int fd) { return Neg(osClose(fd)); }

int Bind(int fd, const Address &a) {
  sockaddr_storage ss;
  socklen_t n = ToHost(a, &ss);
  return Neg(osBind(fd, reinterpret_cast<sockaddr *>(&ss), n));
}

int LocalAddress(int fd, Address *a) {
  sockaddr_storage ss{};
  socklen_t n = sizeof ss;
  if (osGetsockname(fd, reinterpret_cast<sockaddr *>(&ss), &n) != 0) return -errno;
  FromHost(ss, a);
  return 0;
}

long SendTo(int fd, const void *buf, size_t n, const Address &to) {
  sockaddr_storage ss;
  socklen_t len = ToHost(to, &ss);
  for (;;) {
    ssize_t k = osSendTo(fd, buf, n, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&ss), len);
    if (k < 0 && errno == EINTR) continue;
    return k < 0 ? -errno : long(k);
  }
}

long RecvFrom(int fd, void *buf, size_t n, bool peek, Address *from, size_t *whole) {
  sockaddr_storage ss{};
  for (;;) {
    socklen_t len = sizeof ss;
    ssize_t k = osRecvFrom(fd, buf, n, MSG_TRUNC | (peek ? MSG_PEEK : 0), reinterpret_cast<sockaddr *>(&ss), &len);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -errno;
    FromHost(ss, from);
    *whole = size_t(k);
    return long(size_t(k) < n ? size_t(k) : n);
  }
}

long NextDatagramSize(int fd) {
  int n = 0;
  if (osIoctl(fd, FIONREAD, &n) != 0) return -errno;
  return n;
}

int SetLinger(int fd, bool on, int seconds) {
  linger l{on ? 1 : 0, seconds};
  return Neg(osSetsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int SetReuseAddress(int fd, bool on) {
  int v = on ? 1 : 0;
  return Neg(osSetsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v));
}

int SetBufferSize(int fd, bool receive, int bytes) {
  return Neg(osSetsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof bytes));
}

int GetBufferSize(int fd, bool receive, int *bytes) {
  socklen_t n = sizeof *bytes;
  return Neg(osGetsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, bytes, &n));
}

int Poll(PollItem *items, size_t n, int timeoutMs) {
  std::vector<pollfd> p(n);
  for (size_t i = 0; i < n; ++i) {
    p[i].fd = items[i].fd;
    p[i].events = short((items[i].wantRead ? POLLIN : 0) | (items[i].wantWrite ? POLLOUT : 0));
  }
  int rc;
  do {
    rc = osPoll(p.data(), nfds_t(n), timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -errno;
  int ready = 0;
  for (size_t i = 0; i < n; ++i) {
    /* An error or hang-up counts as readable: the next read reports it. */
    items[i].readable = items[i].wantRead && (p[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    items[i].writable = items[i].wantWrite && (p[i].revents & (POLLOUT | POLLERR)) != 0;
    ready += (items[i].readable || items[i].writable) ? 1 : 0;
  }
  return ready;
}

bool WouldBlock(int negErrno) { return negErrno == -EAGAIN || negErrno == -EWOULDBLOCK; }

int WsaError(int negErrno) {
  /* The numbers are the WSA codes of winerror.h. */
  switch (-negErrno) {
    case EAGAIN: return 10035;        /* WSAEWOULDBLOCK   */
    case EINTR: return 10004;         /* WSAEINTR         */
    case EBADF: return 10038;         /* WSAENOTSOCK      */
    case EACCES: case EPERM: return 10013; /* WSAEACCES   */
    case EFAULT: return 10014;        /* WSAEFAULT        */
    case EINVAL: return 10022;        /* WSAEINVAL        */
    case EMFILE: case ENFILE: return 10024; /* WSAEMFILE  */
    case EMSGSIZE: return 10040;      /* WSAEMSGSIZE      */
    case EAFNOSUPPORT: return 10047;  /* WSAEAFNOSUPPORT  */
    case EADDRINUSE: return 10048;    /* WSAEADDRINUSE    */
    case EADDRNOTAVAIL: return 10049; /* WSAEADDRNOTAVAIL */
    case ENETUNREACH: return 10051;   /* WSAENETUNREACH   */
    case ENOBUFS: case ENOMEM: return 10055; /* WSAENOBUFS */
    case ECONNREFUSED: return 10061;  /* WSAECONNREFUSED  */
    case EHOSTUNREACH: return 10065;  /* WSAEHOSTUNREACH  */
    default: return 10050;            /* WSAENETDOWN      */
  }
}

bool ParseV4(const char *text, uint8_t out[4]) { return text && inet_pton(AF_INET, text, out) == 1; }

bool ParseV6(const char *text, uint8_t out[16]) { return text && inet_pton(AF_INET6, text, out) == 1; }

std::string FormatV4(const uint8_t a[4]) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, a, buf, sizeof buf);
  return buf;
}

std::string FormatV6(const uint8_t a[16]) {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, a, buf, sizeof buf);
  return buf;
}

}  // namespace netos
