/*
 * resolver.cpp - names and address texts of ws2_32: gethostname,
 * gethostbyname, getaddrinfo/freeaddrinfo, getnameinfo, inet_addr and
 * inet_ntoa.
 *
 * One lookup (Lookup) serves them all and asks no name server: numeric
 * texts, "localhost", the computer name (the machine's own address) and
 * the hosts file of the machine root (pl/netconfig.h).  Any other name
 * fails at once.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel32.h"
#include "netos.h"
#include "pl/netconfig.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "winsock2.h"
#include "ws2_internal.h"
#include "ws2tcpip.h"

namespace {

/* Case-insensitive equality of two host names (ASCII). */
bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

/* Windows' inet_addr rules (see winsock2.h); the value in host order. */
bool ParseInet4(const char *cp, uint32_t *out) {
  if (!cp) return false;
  uint64_t parts[4] = {};
  int n = 0;
  for (;;) {
    if (!std::isdigit(static_cast<unsigned char>(*cp))) return false;
    uint64_t val = 0;
    int base = 10;
    if (*cp == '0') {
      ++cp;
      if (*cp == 'x' || *cp == 'X') {
        base = 16;
        ++cp;
      } else {
        base = 8;
      }
    }
    for (;; ++cp) {
      const int c = static_cast<unsigned char>(*cp);
      int digit;
      if (std::isdigit(c)) {
        digit = c - '0';
        if (digit >= base) return false;
      } else if (base == 16 && std::isxdigit(c)) {
        digit = std::tolower(c) - 'a' + 10;
      } else {
        break;
      }
      val = val * uint64_t(base) + uint64_t(digit);
      if (val > 0xffffffffull) return false;
    }
    if (n == 4) return false;
    parts[n++] = val;
    if (*cp != '.') break;
    ++cp;
  }
  if (*cp && !std::isspace(static_cast<unsigned char>(*cp))) return false;
  /* The last part fills the bytes the others leave. */
  static const uint64_t kLastMax[5] = {0, 0xffffffffull, 0xffffffull, 0xffffull, 0xffull};
  for (int i = 0; i + 1 < n; ++i) {
    if (parts[i] > 0xff) return false;
  }
  if (parts[n - 1] > kLastMax[n]) return false;
  uint32_t v = 0;
  for (int i = 0; i + 1 < n; ++i) v |= uint32_t(parts[i]) << (24 - 8 * i);
  *out = v | uint32_t(parts[n - 1]);
  return true;
}

netos::Address V4(uint32_t hostOrder) {
  netos::Address a;
  a.bytes[0] = uint8_t(hostOrder >> 24);
  a.bytes[1] = uint8_t(hostOrder >> 16);
  a.bytes[2] = uint8_t(hostOrder >> 8);
  a.bytes[3] = uint8_t(hostOrder);
  return a;
}

/* A numeric text (Windows' IPv4 rules, or IPv6). */
bool Numeric(const std::string &text, netos::Address *out) {
  uint32_t v4 = 0;
  if (ParseInet4(text.c_str(), &v4)) {
    *out = V4(v4);
    return true;
  }
  netos::Address a;
  a.v6 = true;
  if (netos::ParseV6(text.c_str(), a.bytes)) {
    *out = a;
    return true;
  }
  return false;
}

/* The addresses of a name, by the rules of the file comment; wantV4 and
 * wantV6 choose the families.  False when it has none. */
bool Lookup(const std::string &name, bool wantV4, bool wantV6, bool numericOnly, std::vector<netos::Address> *out) {
  out->clear();
  auto take = [&](const netos::Address &a) {
    if (a.v6 ? wantV6 : wantV4) out->push_back(a);
  };
  netos::Address a;
  if (Numeric(name, &a)) {
    take(a);
    return !out->empty();
  }
  if (numericOnly || name.empty()) return false;
  if (SameName(name, "localhost")) {
    netos::Address one;
    one.v6 = true;
    one.bytes[15] = 1;
    take(one);
    take(V4(0x7f000001));
  } else if (SameName(name, pl::Profile().computerName)) {
    if (Numeric(pl::net::OwnAddress(), &a)) take(a);
  } else {
    for (const pl::net::HostEntry &e : pl::net::ReadHosts()) {
      for (const std::string &n : e.names) {
        if (SameName(n, name) && Numeric(e.address, &a)) {
          take(a);
          break;
        }
      }
    }
  }
  return !out->empty();
}

/* The name the hosts file gives an address, or "". */
std::string ReverseLookup(const netos::Address &a) {
  for (const pl::net::HostEntry &e : pl::net::ReadHosts()) {
    netos::Address b;
    if (Numeric(e.address, &b) && b.v6 == a.v6 && std::memcmp(a.bytes, b.bytes, a.v6 ? 16 : 4) == 0) {
      return e.names.front();
    }
  }
  return "";
}

std::string AddressText(const netos::Address &a) {
  if (!a.v6) return netos::FormatV4(a.bytes);
  std::string t = netos::FormatV6(a.bytes);
  if (a.scope) t += "%" + std::to_string(a.scope);
  return t;
}

/* gethostbyname's answer, one per thread. */
struct HostStore {
  hostent h{};                   /* what is answered          */
  std::string name;              /* h_name                    */
  std::vector<uint32_t> addrs;   /* the addresses (network order) */
  std::vector<char *> addrList;  /* h_addr_list               */
  char *aliases[1] = {nullptr};  /* h_aliases (none)          */
};
thread_local HostStore t_host;
thread_local char t_ntoa[16];

int Error(int e) {
  SetLastError(DWORD(e));
  return e;
}

}  // namespace

namespace pl::net {

bool ResolveHost(const std::string &name, std::string *address) {
  std::vector<netos::Address> found;
  if (!Lookup(name, true, false, false, &found) && !Lookup(name, false, true, false, &found)) return false;
  *address = AddressText(found.front());
  return true;
}

}  // namespace pl::net

PLAPI BOOL WINAPI PlResolveHostW(LPCWSTR name, LPWSTR address, DWORD chars) {
  std::string a;
  if (!name || !address || !pl::net::ResolveHost(pl::Utf16ToUtf8(name), &a) || a.size() + 1 > chars) return FALSE;
  for (size_t i = 0; i <= a.size(); ++i) address[i] = char16_t(static_cast<unsigned char>(a.c_str()[i]));
  return TRUE;
}

PLAPI WORD WINAPI PlMapDestinationPort(WORD port) { return pl::net::MapDestinationPort(port); }

PLAPI int WINAPI gethostname(char *name, int namelen) {
  if (!ws2::Started()) {
    SetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  const std::string &n = pl::Profile().computerName;
  if (!name || namelen <= 0 || size_t(namelen) < n.size() + 1) {
    SetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  std::memcpy(name, n.c_str(), n.size() + 1);
  return 0;
}

PLAPI struct hostent *WINAPI gethostbyname(const char *name) {
  if (!ws2::Started()) {
    SetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  const std::string asked = name ? name : pl::Profile().computerName;
  std::vector<netos::Address> found;
  if (!Lookup(asked, true, false, false, &found)) {
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  HostStore &s = t_host;
  s.name = asked;
  s.addrs.clear();
  for (const netos::Address &a : found) {
    uint32_t v;
    std::memcpy(&v, a.bytes, 4);
    s.addrs.push_back(v);
  }
  s.addrList.clear();
  for (uint32_t &v : s.addrs) s.addrList.push_back(reinterpret_cast<char *>(&v));
  s.addrList.push_back(nullptr);
  s.h.h_name = s.name.data();
  s.h.h_aliases = s.aliases;
  s.h.h_addrtype = AF_INET;
  s.h.h_length = 4;
  s.h.h_addr_list = s.addrList.data();
  SetLastError(0);
  return &s.h;
}

PLAPI u_long WINAPI inet_addr(const char *cp) {
  uint32_t v = 0;
  if (!ParseInet4(cp, &v)) return INADDR_NONE;
  return htonl(v);
}

PLAPI char *WINAPI inet_ntoa(struct in_addr in) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&in.S_un.S_addr);
  std::string t = netos::FormatV4(b);
  std::memcpy(t_ntoa, t.c_str(), t.size() + 1);
  return t_ntoa;
}

PLAPI int WINAPI getaddrinfo(const char *pNodeName, const char *pServiceName, const ADDRINFOA *pHints,
                             PADDRINFOA *ppResult) {
  if (!ppResult) return Error(WSAEINVAL);
  *ppResult = nullptr;
  if (!ws2::Started()) return Error(WSANOTINITIALISED);
  const int known = AI_PASSIVE | AI_CANONNAME | AI_NUMERICHOST | AI_NUMERICSERV | AI_ALL | AI_ADDRCONFIG | AI_V4MAPPED;
  const int flags = pHints ? pHints->ai_flags : 0;
  const int family = pHints ? pHints->ai_family : AF_UNSPEC;
  const int socktype = pHints ? pHints->ai_socktype : 0;
  const int protocol = pHints ? pHints->ai_protocol : 0;
  if (flags & ~known) return Error(EAI_BADFLAGS);
  if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) return Error(EAI_FAMILY);
  if (socktype != 0 && socktype != SOCK_DGRAM && socktype != SOCK_STREAM && socktype != SOCK_RAW) {
    return Error(EAI_SOCKTYPE);
  }
  if (!pNodeName && !pServiceName) return Error(EAI_NONAME);
  uint16_t port = 0;
  if (pServiceName) {
    char *end = nullptr;
    unsigned long p = std::strtoul(pServiceName, &end, 10);
    if (!*pServiceName || *end || p > 65535 || !std::isdigit(static_cast<unsigned char>(*pServiceName))) {
      return Error(EAI_SERVICE);
    }
    port = uint16_t(p);
  }
  const bool wantV4 = family != AF_INET6, wantV6 = family != AF_INET;
  std::vector<netos::Address> found;
  if (!pNodeName) {
    /* The unspecified address to bind to, or loopback to send to. */
    const bool passive = (flags & AI_PASSIVE) != 0;
    if (wantV6) {
      netos::Address a;
      a.v6 = true;
      if (!passive) a.bytes[15] = 1;
      found.push_back(a);
    }
    if (wantV4) found.push_back(V4(passive ? 0 : 0x7f000001));
  } else if (!Lookup(pNodeName, wantV4, wantV6, (flags & AI_NUMERICHOST) != 0, &found)) {
    return Error(EAI_NONAME);
  }
  ADDRINFOA *head = nullptr, **tail = &head;
  for (const netos::Address &a0 : found) {
    netos::Address a = a0;
    a.port = port;
    /* One block per result: the record and its socket address. */
    struct Block {
      ADDRINFOA ai;
      SOCKADDR_STORAGE sa;
    };
    auto *b = static_cast<Block *>(std::calloc(1, sizeof(Block)));
    if (!b) {
      freeaddrinfo(head);
      return Error(EAI_MEMORY);
    }
    int len = int(sizeof b->sa);
    ws2::FromAddress(a, reinterpret_cast<sockaddr *>(&b->sa), &len);
    b->ai.ai_family = a.v6 ? AF_INET6 : AF_INET;
    b->ai.ai_socktype = socktype;
    b->ai.ai_protocol = protocol;
    b->ai.ai_addrlen = size_t(len);
    b->ai.ai_addr = reinterpret_cast<sockaddr *>(&b->sa);
    if (!head && (flags & AI_CANONNAME)) {
      const char *canon = pNodeName ? pNodeName : "";
      b->ai.ai_canonname = static_cast<char *>(std::malloc(std::strlen(canon) + 1));
      if (b->ai.ai_canonname) std::strcpy(b->ai.ai_canonname, canon);
    }
    *tail = &b->ai;
    tail = &b->ai.ai_next;
  }
  *ppResult = head;
  SetLastError(0);
  return 0;
}

PLAPI void WINAPI freeaddrinfo(PADDRINFOA pAddrInfo) {
  while (pAddrInfo) {
    ADDRINFOA *next = pAddrInfo->ai_next;
    std::free(pAddrInfo->ai_canonname);
    std::free(pAddrInfo); /* the block starts with the record */
    pAddrInfo = next;
  }
}

PLAPI int WINAPI getnameinfo(const struct sockaddr *sa, int salen, char *host, DWORD hostlen, char *serv,
                             DWORD servlen, int flags) {
  if (!ws2::Started()) return Error(WSANOTINITIALISED);
  netos::Address a;
  int err = 0;
  if (!ws2::ToAddress(sa, salen, &a, &err)) return Error(err);
  if ((!host || !hostlen) && (!serv || !servlen)) return Error(EAI_NONAME);
  if (host && hostlen) {
    std::string text = (flags & NI_NUMERICHOST) ? "" : ReverseLookup(a);
    if (text.empty()) {
      if (flags & NI_NAMEREQD) return Error(EAI_NONAME);
      text = AddressText(a);
    }
    if (text.size() + 1 > hostlen) return Error(WSAEFAULT);
    std::memcpy(host, text.c_str(), text.size() + 1);
  }
  if (serv && servlen) {
    std::string p = std::to_string(a.port);
    if (p.size() + 1 > servlen) return Error(WSAEFAULT);
    std::memcpy(serv, p.c_str(), p.size() + 1);
  }
  SetLastError(0);
  return 0;
}
