/*
 * winsock.cpp - the sockets of ws2_32 (winsock2.h): start-up, UDP sockets
 * of both families, their options, sends through the loopback rules,
 * receives, and select on the layer's clock.
 *
 * A SOCKET is a handle of the process's table (pl/handles.h) whose object
 * holds a non-blocking host socket; blocking calls wait for it here.  The
 * loopback rules of the file comment of winsock2.h are applied in one
 * place each: Destinations (where a datagram may go), LoopbackBind (where
 * a socket may listen) and the port map on the way in and out.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel32.h"
#include "netos.h"
#include "pl/clock.h"
#include "pl/destination.h"
#include "pl/handles.h"
#include "pl/netconfig.h"
#include "pl/utf.h"
#include "winsock2.h"
#include "ws2_internal.h"

namespace {

/* How often a wait looks at its sockets while the clock is virtual (real
 * ms), and the longest real-time poll of a blocking call. */
constexpr int kVirtualPollMs = 5;
constexpr int kBlockingPollMs = 50;

std::atomic<int> g_started{0}; /* WSAStartup calls not yet undone */

/* A socket of the table. */
class Socket : public pl::KObject {
 public:
  ~Socket() override {
    if (fd >= 0) netos::Close(fd);
  }
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }

  std::mutex mu;            /* guards the fields below        */
  int fd = -1;              /* the host socket                */
  int family = AF_INET;     /* AF_INET or AF_INET6            */
  bool nonBlocking = false; /* FIONBIO                        */
  bool broadcast = false;   /* SO_BROADCAST                   */
  bool bound = false;       /* bound (by bind or by a send)   */
  bool reuse = false;       /* SO_REUSEADDR                   */
  LINGER linger = {0, 0};   /* SO_LINGER                      */
};

int Fail(int err) {
  SetLastError(DWORD(err));
  return SOCKET_ERROR;
}

/* The socket behind s, or nullptr with WSANOTINITIALISED/WSAENOTSOCK. */
std::shared_ptr<Socket> Find(SOCKET s) {
  if (g_started.load() <= 0) {
    SetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  auto any = pl::HandleObject(reinterpret_cast<HANDLE>(s));
  auto sock = std::dynamic_pointer_cast<Socket>(any);
  if (!sock) SetLastError(WSAENOTSOCK);
  return sock;
}

bool IsLoopback(const netos::Address &a) {
  if (a.v6) {
    static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(a.bytes, one, 16) == 0;
  }
  return a.bytes[0] == 127;
}

bool IsUnspecified(const netos::Address &a) {
  static const uint8_t zero[16] = {};
  return std::memcmp(a.bytes, zero, a.v6 ? 16 : 4) == 0;
}

/* Where a socket bound to `a` really listens: loopback only, and a free
 * port for a port below 1024.  False for an address that is not the
 * machine's (WSAEADDRNOTAVAIL). */
bool LoopbackBind(netos::Address *a) {
  if (IsUnspecified(*a)) {
    std::memset(a->bytes, 0, sizeof a->bytes);
    if (a->v6) a->bytes[15] = 1;
    else a->bytes[0] = 127, a->bytes[3] = 1;
  } else if (!IsLoopback(*a)) {
    return false;
  }
  if (a->port < 1024) a->port = 0;
  a->scope = 0;
  return true;
}

/* Binds s to loopback port 0 of its family when it is not bound yet. */
int EnsureBound(Socket &s) {
  if (s.bound) return 0;
  netos::Address a;
  a.v6 = s.family == AF_INET6;
  LoopbackBind(&a);
  int rc = netos::Bind(s.fd, a);
  if (rc < 0) return netos::WsaError(rc);
  s.bound = true;
  return 0;
}

/* Where a datagram to `to` goes: the peers of a broadcast or of ff02::1,
 * or `to` itself, each passed by the allowed-destination check and with
 * the port map applied.  An empty answer with *err set means refused. */
std::vector<netos::Address> Destinations(const netos::Address &to, bool broadcastAllowed, int *err) {
  *err = 0;
  static const uint8_t allNodes[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<std::string> peers;
  bool group = false;
  if (!to.v6 && std::memcmp(to.bytes, "\xff\xff\xff\xff", 4) == 0) {
    if (!broadcastAllowed) {
      *err = WSAEACCES;
      return {};
    }
    peers = pl::net::BroadcastPeers();
    group = true;
  } else if (to.v6 && std::memcmp(to.bytes, allNodes, 16) == 0) {
    peers = pl::net::MulticastPeers();
    group = true;
  } else {
    peers.push_back(to.v6 ? netos::FormatV6(to.bytes) : netos::FormatV4(to.bytes));
  }
  std::vector<netos::Address> out;
  for (const std::string &p : peers) {
    pl::NetDestination d;
    if (pl::CheckDestination(pl::Utf8ToUtf16(p), &d) != ERROR_SUCCESS || d.v6 != to.v6) {
      continue; /* a peer the profile does not allow gets nothing */
    }
    netos::Address a;
    a.v6 = d.v6;
    std::memcpy(a.bytes, d.addr, 16);
    a.port = pl::net::MapDestinationPort(to.port);
    out.push_back(a);
  }
  if (out.empty() && !group) *err = WSAECONNREFUSED;
  return out;
}

/* Milliseconds of a select time-out; UINT64_MAX for none. */
uint64_t TimeoutMs(const timeval *t) {
  if (!t) return UINT64_MAX;
  int64_t ms = int64_t(t->tv_sec) * 1000 + t->tv_usec / 1000;
  return ms < 0 ? 0 : uint64_t(ms);
}

/* Waits until one of items is ready or timeoutMs of the layer's clock
 * have passed (UINT64_MAX: no limit).  Answers the ready count or -errno. */
int WaitReady(std::vector<netos::PollItem> &items, uint64_t timeoutMs) {
  int rc = netos::Poll(items.data(), items.size(), 0);
  if (rc != 0 || timeoutMs == 0) return rc;
  const uint64_t deadline = timeoutMs == UINT64_MAX ? UINT64_MAX : pl::ClockNowMs() + timeoutMs;
  uint32_t due = 0;
  const uint64_t ticket = pl::ClockPark(&due, deadline);
  for (;;) {
    int chunk = kBlockingPollMs;
    if (pl::ClockIsVirtual()) {
      chunk = kVirtualPollMs;
    } else if (deadline != UINT64_MAX) {
      uint64_t now = pl::ClockNowMs();
      chunk = now >= deadline ? 0 : int(std::min<uint64_t>(deadline - now, kBlockingPollMs));
    }
    rc = netos::Poll(items.data(), items.size(), chunk);
    if (rc != 0) break;
    if (deadline != UINT64_MAX &&
        (__atomic_load_n(&due, __ATOMIC_ACQUIRE) != 0 || pl::ClockNowMs() >= deadline)) {
      break;
    }
  }
  pl::ClockUnpark(ticket);
  return rc;
}

}  // namespace

namespace ws2 {

bool ToAddress(const sockaddr *sa, int len, netos::Address *out, int *err) {
  if (!sa || len < int(sizeof(sockaddr_in))) {
    *err = WSAEFAULT;
    return false;
  }
  *out = netos::Address{};
  if (sa->sa_family == AF_INET) {
    const auto *s4 = reinterpret_cast<const sockaddr_in *>(sa);
    std::memcpy(out->bytes, &s4->sin_addr, 4);
    out->port = ntohs(s4->sin_port);
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    if (len < int(sizeof(sockaddr_in6))) {
      *err = WSAEFAULT;
      return false;
    }
    const auto *s6 = reinterpret_cast<const sockaddr_in6 *>(sa);
    out->v6 = true;
    std::memcpy(out->bytes, &s6->sin6_addr, 16);
    out->port = ntohs(s6->sin6_port);
    out->scope = s6->sin6_scope_id;
    return true;
  }
  *err = WSAEAFNOSUPPORT;
  return false;
}

int FromAddress(const netos::Address &a, sockaddr *sa, int *len) {
  const int need = a.v6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
  if (!sa || !len || *len < need) return WSAEFAULT;
  std::memset(sa, 0, size_t(need));
  if (a.v6) {
    auto *s6 = reinterpret_cast<sockaddr_in6 *>(sa);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(a.port);
    std::memcpy(&s6->sin6_addr, a.bytes, 16);
    s6->sin6_scope_id = a.scope;
  } else {
    auto *s4 = reinterpret_cast<sockaddr_in *>(sa);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(a.port);
    std::memcpy(&s4->sin_addr, a.bytes, 4);
  }
  *len = need;
  return 0;
}

bool Started() { return g_started.load() > 0; }

}  // namespace ws2

/* ---- start-up and the last error ---- */

PLAPI int WINAPI WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  const BYTE major = LOBYTE(wVersionRequested), minor = HIBYTE(wVersionRequested);
  if (!lpWSAData) return WSAEFAULT;
  if (major < 1 || (major == 1 && minor < 1)) {
    /* The version the library would offer, as Windows reports it. */
    lpWSAData->wVersion = MAKEWORD(2, 2);
    lpWSAData->wHighVersion = MAKEWORD(2, 2);
    return WSAVERNOTSUPPORTED;
  }
  std::memset(lpWSAData, 0, sizeof *lpWSAData);
  lpWSAData->wVersion = (major > 2 || (major == 2 && minor > 2)) ? MAKEWORD(2, 2) : wVersionRequested;
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(lpWSAData->szDescription, "WinSock 2.0");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  if (major == 1) {
    lpWSAData->iMaxSockets = 32767;
    lpWSAData->iMaxUdpDg = 65467;
  }
  ++g_started;
  return 0;
}

PLAPI int WINAPI WSACleanup(void) {
  int n = g_started.load();
  while (n > 0 && !g_started.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : Fail(WSANOTINITIALISED);
}

PLAPI int WINAPI WSAGetLastError(void) { return int(GetLastError()); }

PLAPI void WINAPI WSASetLastError(int iError) { SetLastError(DWORD(iError)); }

/* ---- sockets ---- */

PLAPI SOCKET WINAPI socket(int af, int type, int protocol) {
  if (!ws2::Started()) {
    SetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  if (af != AF_INET && af != AF_INET6) {
    SetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_DGRAM) {
    SetLastError(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (protocol != 0 && protocol != IPPROTO_UDP) {
    SetLastError(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  auto s = std::make_shared<Socket>();
  s->family = af;
  s->fd = netos::Open(af == AF_INET6);
  if (s->fd < 0) {
    SetLastError(DWORD(netos::WsaError(s->fd)));
    return INVALID_SOCKET;
  }
  HANDLE h = pl::NewHandle(s);
  if (!h) {
    SetLastError(WSAEMFILE);
    return INVALID_SOCKET;
  }
  SetLastError(0);
  return reinterpret_cast<SOCKET>(h);
}

PLAPI int WINAPI closesocket(SOCKET s) {
  if (!Find(s)) return SOCKET_ERROR;
  pl::CloseHandleEntry(reinterpret_cast<HANDLE>(s));
  return 0;
}

PLAPI int WINAPI bind(SOCKET s, const struct sockaddr *name, int namelen) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  netos::Address a;
  int err = 0;
  if (!ws2::ToAddress(name, namelen, &a, &err)) return Fail(err);
  std::lock_guard<std::mutex> g(sock->mu);
  if ((sock->family == AF_INET6) != a.v6) return Fail(WSAEFAULT);
  if (sock->bound) return Fail(WSAEINVAL);
  if (!LoopbackBind(&a)) return Fail(WSAEADDRNOTAVAIL);
  int rc = netos::Bind(sock->fd, a);
  if (rc < 0) return Fail(netos::WsaError(rc));
  sock->bound = true;
  return 0;
}

PLAPI int WINAPI getsockname(SOCKET s, struct sockaddr *name, int *namelen) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  std::lock_guard<std::mutex> g(sock->mu);
  if (!sock->bound) return Fail(WSAEINVAL);
  netos::Address a;
  int rc = netos::LocalAddress(sock->fd, &a);
  if (rc < 0) return Fail(netos::WsaError(rc));
  int err = ws2::FromAddress(a, name, namelen);
  return err ? Fail(err) : 0;
}

PLAPI int WINAPI ioctlsocket(SOCKET s, LONG cmd, u_long *argp) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (!argp) return Fail(WSAEFAULT);
  std::lock_guard<std::mutex> g(sock->mu);
  if (cmd == LONG(FIONBIO)) {
    sock->nonBlocking = *argp != 0;
    return 0;
  }
  if (cmd == LONG(FIONREAD)) {
    long n = netos::NextDatagramSize(sock->fd);
    if (n < 0) return Fail(netos::WsaError(int(n)));
    *argp = u_long(n);
    return 0;
  }
  return Fail(WSAEINVAL);
}

PLAPI int WINAPI setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (!optval) return Fail(WSAEFAULT);
  std::lock_guard<std::mutex> g(sock->mu);
  auto flag = [&](bool *out) {
    if (optlen < 1) return Fail(WSAEFAULT);
    DWORD v = 0;
    std::memcpy(&v, optval, size_t(std::min(optlen, 4)));
    *out = v != 0;
    return 0;
  };
  if (level == SOL_SOCKET) {
    switch (optname) {
      case SO_BROADCAST: return flag(&sock->broadcast);
      case SO_REUSEADDR: {
        if (flag(&sock->reuse) != 0) return SOCKET_ERROR;
        int rc = netos::SetReuseAddress(sock->fd, sock->reuse);
        return rc < 0 ? Fail(netos::WsaError(rc)) : 0;
      }
      case SO_LINGER: {
        if (optlen < int(sizeof(LINGER))) return Fail(WSAEFAULT);
        std::memcpy(&sock->linger, optval, sizeof(LINGER));
        int rc = netos::SetLinger(sock->fd, sock->linger.l_onoff != 0, sock->linger.l_linger);
        return rc < 0 ? Fail(netos::WsaError(rc)) : 0;
      }
      case SO_RCVBUF:
      case SO_SNDBUF: {
        if (optlen < 4) return Fail(WSAEFAULT);
        int v = 0;
        std::memcpy(&v, optval, 4);
        int rc = netos::SetBufferSize(sock->fd, optname == SO_RCVBUF, v);
        return rc < 0 ? Fail(netos::WsaError(rc)) : 0;
      }
      default: break;
    }
  } else if (level == IPPROTO_IPV6 && optname == IPV6_V6ONLY && sock->family == AF_INET6) {
    return 0; /* always on: an IPv6 socket never carries IPv4 */
  }
  return Fail(WSAENOPROTOOPT);
}

PLAPI int WINAPI getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (!optval || !optlen) return Fail(WSAEFAULT);
  std::lock_guard<std::mutex> g(sock->mu);
  auto put = [&](const void *v, int n) {
    if (*optlen < n) return Fail(WSAEFAULT);
    std::memcpy(optval, v, size_t(n));
    *optlen = n;
    return 0;
  };
  if (level == SOL_SOCKET) {
    switch (optname) {
      case SO_BROADCAST: { BOOL v = sock->broadcast; return put(&v, 4); }
      case SO_REUSEADDR: { BOOL v = sock->reuse; return put(&v, 4); }
      case SO_LINGER: return put(&sock->linger, int(sizeof(LINGER)));
      case SO_TYPE: { int v = SOCK_DGRAM; return put(&v, 4); }
      case SO_RCVBUF:
      case SO_SNDBUF: {
        int v = 0;
        int rc = netos::GetBufferSize(sock->fd, optname == SO_RCVBUF, &v);
        return rc < 0 ? Fail(netos::WsaError(rc)) : put(&v, 4);
      }
      default: break;
    }
  }
  return Fail(WSAENOPROTOOPT);
}

PLAPI int WINAPI sendto(SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
  if (flags & ~(MSG_DONTROUTE)) return Fail(WSAEOPNOTSUPP);
  netos::Address dest;
  int err = 0;
  if (!ws2::ToAddress(to, tolen, &dest, &err)) return Fail(err);
  std::unique_lock<std::mutex> g(sock->mu);
  if ((sock->family == AF_INET6) != dest.v6) return Fail(WSAEFAULT);
  if (dest.port == 0) return Fail(WSAEADDRNOTAVAIL);
  std::vector<netos::Address> peers = Destinations(dest, sock->broadcast, &err);
  if (err) return Fail(err);
  if ((err = EnsureBound(*sock)) != 0) return Fail(err);
  const int fd = sock->fd;
  const bool nonBlocking = sock->nonBlocking;
  g.unlock();
  for (const netos::Address &p : peers) {
    for (;;) {
      long rc = netos::SendTo(fd, buf, size_t(len), p);
      if (rc >= 0) break;
      if (!netos::WouldBlock(int(rc))) {
        /* A peer that cannot be reached does not fail a group send. */
        if (peers.size() == 1) return Fail(netos::WsaError(int(rc)));
        break;
      }
      if (nonBlocking) return Fail(WSAEWOULDBLOCK);
      std::vector<netos::PollItem> items{{fd, false, true}};
      WaitReady(items, UINT64_MAX);
    }
  }
  SetLastError(0);
  return len;
}

PLAPI int WINAPI recvfrom(SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen) {
  auto sock = Find(s);
  if (!sock) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0) || (from && !fromlen)) return Fail(WSAEFAULT);
  if (flags & ~(MSG_PEEK)) return Fail(WSAEOPNOTSUPP);
  std::unique_lock<std::mutex> g(sock->mu);
  if (!sock->bound) return Fail(WSAEINVAL);
  const int fd = sock->fd;
  const bool nonBlocking = sock->nonBlocking;
  g.unlock();
  netos::Address src;
  size_t whole = 0;
  long rc;
  for (;;) {
    rc = netos::RecvFrom(fd, buf, size_t(len), (flags & MSG_PEEK) != 0, &src, &whole);
    if (rc >= 0 || !netos::WouldBlock(int(rc))) break;
    if (nonBlocking) return Fail(WSAEWOULDBLOCK);
    std::vector<netos::PollItem> items{{fd, true, false}};
    WaitReady(items, UINT64_MAX);
  }
  if (rc < 0) return Fail(netos::WsaError(int(rc)));
  src.port = pl::net::UnmapSourcePort(src.port);
  if (from) {
    int err = ws2::FromAddress(src, from, fromlen);
    if (err) return Fail(err);
  }
  if (whole > size_t(len)) return Fail(WSAEMSGSIZE);
  SetLastError(0);
  return int(rc);
}

PLAPI int WINAPI select(int, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, const struct timeval *timeout) {
  if (!ws2::Started()) return Fail(WSANOTINITIALISED);
  /* Every socket asked for, with what is asked of it. */
  std::vector<netos::PollItem> items;
  std::vector<SOCKET> ids;
  std::vector<std::shared_ptr<Socket>> keep;
  auto add = [&](fd_set *set, bool read) {
    if (!set) return true;
    if (set->fd_count > FD_SETSIZE) {
      SetLastError(WSAEINVAL);
      return false;
    }
    for (u_int i = 0; i < set->fd_count; ++i) {
      auto sock = Find(set->fd_array[i]);
      if (!sock) return false;
      auto at = std::find(ids.begin(), ids.end(), set->fd_array[i]);
      if (at == ids.end()) {
        ids.push_back(set->fd_array[i]);
        items.push_back({sock->fd, read, !read});
        keep.push_back(sock);
      } else {
        (read ? items[size_t(at - ids.begin())].wantRead : items[size_t(at - ids.begin())].wantWrite) = true;
      }
    }
    return true;
  };
  if (!add(readfds, true) || !add(writefds, false)) return SOCKET_ERROR;
  if (exceptfds) {
    for (u_int i = 0; i < std::min<u_int>(exceptfds->fd_count, FD_SETSIZE); ++i) {
      if (!Find(exceptfds->fd_array[i])) return SOCKET_ERROR;
    }
  }
  if (items.empty()) return Fail(WSAEINVAL);
  int rc = WaitReady(items, TimeoutMs(timeout));
  if (rc < 0) return Fail(netos::WsaError(rc));
  auto keepReady = [&](fd_set *set, bool read) {
    if (!set) return;
    u_int n = 0;
    for (u_int i = 0; i < set->fd_count; ++i) {
      size_t k = size_t(std::find(ids.begin(), ids.end(), set->fd_array[i]) - ids.begin());
      if (read ? items[k].readable : items[k].writable) set->fd_array[n++] = set->fd_array[i];
    }
    set->fd_count = n;
  };
  keepReady(readfds, true);
  keepReady(writefds, false);
  if (exceptfds) exceptfds->fd_count = 0; /* UDP has no out-of-band data */
  int ready = 0;
  for (const netos::PollItem &it : items) ready += (it.readable ? 1 : 0) + (it.writable ? 1 : 0);
  SetLastError(0);
  return ready;
}

PLAPI int WINAPI __WSAFDIsSet(SOCKET fd, fd_set *set) {
  if (!set) return 0;
  for (u_int i = 0; i < std::min<u_int>(set->fd_count, FD_SETSIZE); ++i) {
    if (set->fd_array[i] == fd) return 1;
  }
  return 0;
}

/* ---- byte order ---- */

PLAPI u_short WINAPI htons(u_short v) { return u_short((v >> 8) | (v << 8)); }
PLAPI u_short WINAPI ntohs(u_short v) { return htons(v); }
PLAPI u_long WINAPI htonl(u_long v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
PLAPI u_long WINAPI ntohl(u_long v) { return htonl(v); }
