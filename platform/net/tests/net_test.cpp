// The network layer: Windows' address texts, the resolver without a name
// server, the loopback rules of sends and binds (allowed destinations,
// broadcast and multicast peers, the port map), select on the layer's
// clock, wsock32's forwards, the profile's adapter, the share table and
// route.exe.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "iphlpapi.h"
#include "lmapibuf.h"
#include "lmshare.h"
#include "pl/clock.h"
#include "pl/identity.h"
#include "pl/utf.h"
#include "pl/netconfig.h"
#include "pl/root.h"
#include "snmp_agent.h"
#include "windows.h"
#include "winsock2.h"
#include "ws2tcpip.h"

namespace {

/* WSAStartup for the test's life. */
struct Started {
  Started() {
    WSADATA d;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 0), &d), 0);
  }
  ~Started() { WSACleanup(); }
};

std::string Dotted(u_long netOrder) {
  in_addr a;
  a.s_addr = netOrder;
  return inet_ntoa(a);
}

sockaddr_in V4(const char *addr, u_short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = inet_addr(addr);
  return a;
}

SOCKET Udp(int af = AF_INET) {
  SOCKET s = socket(af, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(s, INVALID_SOCKET) << WSAGetLastError();
  return s;
}

/* Waits (real time, bounded) until peer has n datagrams. */
bool WaitReceived(const pl::test::UdpPeer &peer, size_t n) {
  for (int i = 0; i < 200 && peer.Received().size() < n; ++i) Sleep(10);
  return peer.Received().size() >= n;
}

pl::test::UdpPeer::Script Echo() {
  return [](const std::string &d) { return std::vector<pl::test::UdpReply>{{"re:" + d, "", 0}}; };
}

}  // namespace

TEST(InetAddr, WindowsRulesForEveryForm) {
  struct Case {
    const char *text;
    const char *dotted; /* nullptr: INADDR_NONE */
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"},   {"10.1", "10.0.0.1"},          {"10.1.2", "10.1.0.2"},
      {"167772161", "10.0.0.1"},          {"0x7f.1", "127.0.0.1"},       {"017.0.0.1", "15.0.0.1"},
      {"0xC0.0250.1.1", "192.168.1.1"},   {"1.2.3.4 trailing", "1.2.3.4"}, {"0.0.0.0", "0.0.0.0"},
      {"", nullptr},                      {" 1.2.3.4", nullptr},         {"1.2.3.4x", nullptr},
      {"256.1.1.1", nullptr},             {"1.2.3.256", nullptr},        {"1.2.65536", nullptr},
      {"1.16777216", nullptr},            {"08.1.1.1", nullptr},         {"1..2", nullptr},
      {"1.2.3.4.5", nullptr},             {"1.2.3.", nullptr},           {"4294967296", nullptr},
      {"printer", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    u_long v = inet_addr(c.text);
    if (c.dotted) {
      EXPECT_EQ(Dotted(v), c.dotted);
    } else {
      EXPECT_EQ(v, u_long(INADDR_NONE));
    }
  }
  EXPECT_EQ(inet_addr(nullptr), u_long(INADDR_NONE));
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
}

TEST(Resolver, KnowsNumbersLocalhostComputerNameAndHostsFileOnly) {
  Started ws;
  std::filesystem::create_directories(std::filesystem::path(pl::net::HostsFilePath()).parent_path());
  std::ofstream(pl::net::HostsFilePath()) << "# test hosts\n127.0.0.7  printer-7 p7   # a comment\n"
                                             "::1 six-only\n";
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "IPAddress", "127.0.0.3"));
  char name[64];
  ASSERT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_STREQ(name, "PRINTHOST");
  EXPECT_EQ(gethostname(name, 5), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

  struct Case {
    const char *name;
    const char *first; /* nullptr: not found */
  } cases[] = {
      {"127.0.0.9", "127.0.0.9"}, {"10.1", "10.0.0.1"}, {"localhost", "127.0.0.1"}, {"LocalHost", "127.0.0.1"},
      {"printhost", "127.0.0.3"}, {"PRINTHOST", "127.0.0.3"}, {"printer-7", "127.0.0.7"}, {"P7", "127.0.0.7"},
      {"six-only", nullptr},      {"www.example.com", nullptr}, {"printer", nullptr},   {"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    hostent *h = gethostbyname(c.name);
    if (!c.first) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    u_long a;
    std::memcpy(&a, h->h_addr_list[0], 4);
    EXPECT_EQ(Dotted(a), c.first);
  }

  /* getaddrinfo: both families of localhost, IPv6 first; numeric forms;
   * numeric-only hints; numeric services only. */
  ADDRINFOA hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  ADDRINFOA *res = nullptr;
  ASSERT_EQ(getaddrinfo("localhost", "161", &hints, &res), 0);
  ASSERT_NE(res, nullptr);
  ASSERT_NE(res->ai_next, nullptr);
  EXPECT_EQ(res->ai_family, AF_INET6);
  EXPECT_EQ(res->ai_addrlen, sizeof(sockaddr_in6));
  EXPECT_EQ(res->ai_next->ai_family, AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in *>(res->ai_next->ai_addr)->sin_port), 161);
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  ASSERT_EQ(getnameinfo(res->ai_addr, int(res->ai_addrlen), host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV), 0);
  EXPECT_STREQ(host, "::1");
  EXPECT_STREQ(serv, "161");
  freeaddrinfo(res);
  ASSERT_EQ(getaddrinfo("ff02::1", "161", &hints, &res), 0);
  EXPECT_EQ(res->ai_family, AF_INET6);
  EXPECT_EQ(res->ai_next, nullptr);
  freeaddrinfo(res);
  hints.ai_flags = AI_NUMERICHOST;
  EXPECT_EQ(getaddrinfo("printer-7", nullptr, &hints, &res), EAI_NONAME);
  hints.ai_flags = 0;
  EXPECT_EQ(getaddrinfo("127.0.0.1", "snmp", &hints, &res), EAI_SERVICE);
  EXPECT_EQ(getaddrinfo("nowhere.invalid", "161", &hints, &res), EAI_NONAME);
  EXPECT_EQ(res, nullptr);

  /* getnameinfo: the hosts file backwards, or numeric. */
  sockaddr_in a = V4("127.0.0.7", 161);
  ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0, 0), 0);
  EXPECT_STREQ(host, "printer-7");
  a = V4("127.0.0.8", 161);
  ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0, 0), 0);
  EXPECT_STREQ(host, "127.0.0.8");
  EXPECT_EQ(getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD),
            EAI_NONAME);
  EXPECT_EQ(getnameinfo(reinterpret_cast<sockaddr *>(&a), sizeof a, host, 5, nullptr, 0, NI_NUMERICHOST), WSAEFAULT);
}

TEST(Resolver, NeedsStartUp) {
  char name[64];
  EXPECT_EQ(gethostname(name, sizeof name), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA d;
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &d), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(1, 1));
  EXPECT_STREQ(d.szSystemStatus, "Running");
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(Sockets, UnicastGoesThroughThePortMapAndComesBackFromTheWellKnownPort) {
  Started ws;
  pl::test::UdpPeer peer;
  ASSERT_TRUE(peer.Start("127.0.0.1", 0, Echo()));
  ASSERT_TRUE(pl::SetProfileValue("Network", "PortMap", "161=" + std::to_string(peer.Port())));
  SOCKET s = Udp();
  sockaddr_in to = V4("127.0.0.1", 161);
  ASSERT_EQ(sendto(s, "ping", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 4);
  char buf[16];
  sockaddr_in from{};
  int fl = sizeof from;
  int n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl);
  ASSERT_EQ(n, 7) << WSAGetLastError();
  EXPECT_EQ(std::string(buf, 7), "re:ping");
  EXPECT_EQ(ntohs(from.sin_port), 161);
  EXPECT_EQ(Dotted(from.sin_addr.s_addr), "127.0.0.1");
  /* The implicit bind of the first send is loopback. */
  sockaddr_in self{};
  int sl = sizeof self;
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&self), &sl), 0);
  EXPECT_EQ(Dotted(self.sin_addr.s_addr), "127.0.0.1");
  /* A datagram longer than the buffer is cut and reported. */
  ASSERT_EQ(sendto(s, "0123456789", 10, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 10);
  EXPECT_EQ(recvfrom(s, buf, 4, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  EXPECT_EQ(recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(Sockets, NothingLeavesTheProfilesLists) {
  Started ws;
  pl::test::UdpPeer allowed, listedOnly, stranger;
  ASSERT_TRUE(allowed.Start("127.0.0.10", 0));
  const uint16_t port = allowed.Port();
  ASSERT_TRUE(listedOnly.Start("127.0.0.11", port));
  ASSERT_TRUE(stranger.Start("127.0.0.12", port));
  ASSERT_TRUE(pl::SetProfileValue("Network", "AllowedDestinations", "127.0.0.1 127.0.0.10"));
  ASSERT_TRUE(pl::SetProfileValue("Network", "BroadcastPeers", "127.0.0.10 127.0.0.11"));
  ASSERT_TRUE(pl::SetProfileValue("Network", "PortMap", "161=" + std::to_string(port)));
  SOCKET s = Udp();
  sockaddr_in bc = V4("255.255.255.255", 161);
  /* A broadcast needs SO_BROADCAST, as on Windows. */
  EXPECT_EQ(sendto(s, "b", 1, 0, reinterpret_cast<sockaddr *>(&bc), sizeof bc), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  BOOL yes = TRUE;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char *>(&yes), sizeof yes), 0);
  EXPECT_EQ(sendto(s, "b", 1, 0, reinterpret_cast<sockaddr *>(&bc), sizeof bc), 1);
  /* Unicasts to an address outside AllowedDestinations are refused. */
  for (const char *addr : {"127.0.0.11", "127.0.0.12", "10.0.0.1", "192.168.1.255"}) {
    SCOPED_TRACE(addr);
    sockaddr_in to = V4(addr, 161);
    EXPECT_EQ(sendto(s, "u", 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  }
  ASSERT_TRUE(WaitReceived(allowed, 1));
  Sleep(100);
  EXPECT_EQ(allowed.Received(), std::vector<std::string>{"b"});
  EXPECT_TRUE(listedOnly.Received().empty()) << "a peer missing from AllowedDestinations got a copy";
  EXPECT_TRUE(stranger.Received().empty());
  closesocket(s);
}

TEST(Sockets, BindStaysOnLoopback) {
  Started ws;
  struct Case {
    const char *addr;
    u_short port;
    int error;         /* 0: bound */
    const char *bound; /* where it really listens */
  } cases[] = {
      {"0.0.0.0", 161, 0, "127.0.0.1"},
      {"127.0.0.5", 0, 0, "127.0.0.5"},
      {"10.0.0.1", 5000, WSAEADDRNOTAVAIL, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.addr);
    SOCKET s = Udp();
    sockaddr_in a = V4(c.addr, c.port);
    int rc = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    if (c.error) {
      EXPECT_EQ(rc, SOCKET_ERROR);
      EXPECT_EQ(WSAGetLastError(), c.error);
    } else {
      ASSERT_EQ(rc, 0) << WSAGetLastError();
      sockaddr_in self{};
      int sl = sizeof self;
      ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&self), &sl), 0);
      EXPECT_EQ(Dotted(self.sin_addr.s_addr), c.bound);
      EXPECT_GE(ntohs(self.sin_port), 1024);
      EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), SOCKET_ERROR);
      EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }
    closesocket(s);
  }
}

TEST(Sockets, AllNodesGoesToTheMulticastPeers) {
  if (!pl::test::HostHasIpv6Loopback()) GTEST_SKIP() << "the host has no ::1";
  Started ws;
  pl::test::UdpPeer peer;
  ASSERT_TRUE(peer.Start("::1", 0, Echo()));
  ASSERT_TRUE(pl::SetProfileValue("Network", "MulticastPeers", "::1"));
  ASSERT_TRUE(pl::SetProfileValue("Network", "PortMap", "161=" + std::to_string(peer.Port())));
  SOCKET s = Udp(AF_INET6);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_port = htons(161);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&any), sizeof any), 0) << WSAGetLastError();
  ADDRINFOA hints{}, *res = nullptr;
  hints.ai_socktype = SOCK_DGRAM;
  ASSERT_EQ(getaddrinfo("ff02::1", "161", &hints, &res), 0);
  ASSERT_EQ(sendto(s, "hi", 2, 0, res->ai_addr, int(res->ai_addrlen)), 2) << WSAGetLastError();
  freeaddrinfo(res);
  SOCKADDR_STORAGE from{};
  int fl = sizeof from;
  char buf[16];
  ASSERT_EQ(recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fl), 5);
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  ASSERT_EQ(getnameinfo(reinterpret_cast<sockaddr *>(&from), fl, host, sizeof host, serv, sizeof serv,
                        NI_NUMERICHOST | NI_NUMERICSERV), 0);
  EXPECT_STREQ(host, "::1");
  EXPECT_STREQ(serv, "161");
  closesocket(s);
}

TEST(Sockets, SelectWaitsOnTheLayerClock) {
  Started ws;
  SOCKET s = Udp();
  sockaddr_in a = V4("127.0.0.1", 0);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  pl::ClockSetVirtual(true, 1000);
  int rc = -2;
  std::thread t([&] {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{2, 0};
    rc = select(0, &r, nullptr, nullptr, &tv);
  });
  ASSERT_TRUE(pl::ClockWaitParked(1));
  EXPECT_EQ(pl::ClockNowMs(), 1000u);
  ASSERT_TRUE(pl::ClockAdvanceToNextDeadline());
  t.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(pl::ClockNowMs(), 3000u);
  /* A datagram waiting makes the socket readable at once. */
  sockaddr_in self{};
  int sl = sizeof self;
  getsockname(s, reinterpret_cast<sockaddr *>(&self), &sl);
  SOCKET o = Udp();
  ASSERT_EQ(sendto(o, "x", 1, 0, reinterpret_cast<sockaddr *>(&self), sl), 1);
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  FD_SET(o, &r);
  timeval tv{5, 0};
  std::thread t2([&] { rc = select(0, &r, nullptr, nullptr, &tv); });
  t2.join();
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(FD_ISSET(s, &r));
  EXPECT_FALSE(FD_ISSET(o, &r));
  fd_set none;
  FD_ZERO(&none);
  EXPECT_EQ(select(0, &none, nullptr, nullptr, &tv), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  pl::ClockSetVirtual(false);
  closesocket(s);
  closesocket(o);
}

TEST(Modules, Wsock32ForwardsToWs2_32AndOffersNoWsControl) {
  HMODULE ws2 = LoadLibraryA("ws2_32.dll");
  HMODULE ws1 = LoadLibraryA("wsock32.dll");
  ASSERT_NE(ws2, nullptr) << GetLastError();
  ASSERT_NE(ws1, nullptr) << GetLastError();
  EXPECT_EQ(GetProcAddress(ws2, "socket"), reinterpret_cast<FARPROC>(&socket));
  EXPECT_EQ(GetProcAddress(ws1, "socket"), reinterpret_cast<FARPROC>(&socket));
  EXPECT_EQ(GetProcAddress(ws1, "WSAStartup"), reinterpret_cast<FARPROC>(&WSAStartup));
  EXPECT_EQ(GetProcAddress(ws1, "WsControl"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(ws1));
  EXPECT_TRUE(FreeLibrary(ws2));
}

TEST(Adapter, FromTheProfileWithTheSizeProtocol) {
  ULONG size = 0;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ULONG(ERROR_NO_DATA));
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "IPAddress", "192.168.1.10"));
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "SubnetMask", "255.255.255.0"));
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "Gateway", "192.168.1.1"));
  ASSERT_TRUE(pl::SetProfileValue("Adapter", "MACAddress", "02-00-5E-10-00-01"));
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ULONG(ERROR_BUFFER_OVERFLOW));
  ASSERT_GE(size, sizeof(IP_ADAPTER_INFO));
  std::vector<BYTE> buf(size);
  auto *a = reinterpret_cast<IP_ADAPTER_INFO *>(buf.data());
  ASSERT_EQ(GetAdaptersInfo(a, &size), ULONG(ERROR_SUCCESS));
  EXPECT_EQ(a->Next, nullptr);
  EXPECT_STREQ(a->IpAddressList.IpAddress.String, "192.168.1.10");
  EXPECT_STREQ(a->IpAddressList.IpMask.String, "255.255.255.0");
  EXPECT_STREQ(a->GatewayList.IpAddress.String, "192.168.1.1");
  ASSERT_EQ(a->AddressLength, 6u);
  EXPECT_EQ(a->Address[2], 0x5E);
  EXPECT_EQ(GetAdaptersInfo(a, nullptr), ULONG(ERROR_INVALID_PARAMETER));
}

TEST(Shares, SharedPrintersAndTheProfilesShares) {
  if (!pl::ProcessIsAdministrator()) GTEST_SKIP() << "adding printers needs an administrator";
  spooltest::InstallDriver(u"Test Driver");
  HANDLE p = spooltest::AddTestPrinter(u"Office", u"Test Driver", u"LPT1:", PRINTER_ATTRIBUTE_SHARED);
  ASSERT_NE(p, nullptr) << GetLastError();
  PRINTER_INFO_2W *info = nullptr;
  DWORD need = 0;
  GetPrinterW(p, 2, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  ASSERT_TRUE(GetPrinterW(p, 2, buf.data(), need, &need));
  info = reinterpret_cast<PRINTER_INFO_2W *>(buf.data());
  info->pShareName = const_cast<LPWSTR>(u"OFFICE1");
  info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
  ASSERT_TRUE(SetPrinterW(p, 2, buf.data(), 0)) << GetLastError();
  ClosePrinter(p);
  ASSERT_TRUE(pl::SetProfileValue("Shares", "Docs", "C:\\Docs"));
  struct Case {
    const char16_t *server, *name;
    DWORD level, result, type;
  } cases[] = {
      {nullptr, u"office1", 2, NERR_Success, STYPE_PRINTQ},
      {u"\\\\PRINTHOST", u"DOCS", 1, NERR_Success, STYPE_DISKTREE},
      {u"", u"Docs", 0, NERR_Success, 0},
      {nullptr, u"Nothing", 2, NERR_NetNameNotFound, 0},
      {u"\\\\OTHERHOST", u"Docs", 2, ERROR_BAD_NETPATH, 0},
      {nullptr, u"Docs", 3, ERROR_INVALID_LEVEL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.name));
    LPBYTE out = nullptr;
    ASSERT_EQ(NetShareGetInfo(const_cast<LMSTR>(c.server), const_cast<LMSTR>(c.name), c.level, &out), c.result);
    if (c.result != NERR_Success) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    if (c.level == 2) {
      auto *i = reinterpret_cast<SHARE_INFO_2 *>(out);
      EXPECT_EQ(i->shi2_type, c.type);
      EXPECT_EQ(std::u16string(i->shi2_path), u"Office");
    } else if (c.level == 1) {
      EXPECT_EQ(reinterpret_cast<SHARE_INFO_1 *>(out)->shi1_type, c.type);
    }
    EXPECT_EQ(NetApiBufferFree(out), DWORD(NERR_Success));
  }
  /* NetShareDel: the printer stops being shared (and stays), then 2310. */
  EXPECT_EQ(NetShareDel(nullptr, const_cast<LMSTR>(u"OFFICE1"), 0), DWORD(NERR_Success));
  LPBYTE out = nullptr;
  EXPECT_EQ(NetShareGetInfo(nullptr, const_cast<LMSTR>(u"OFFICE1"), 0, &out), DWORD(NERR_NetNameNotFound));
  EXPECT_EQ(NetShareDel(nullptr, const_cast<LMSTR>(u"OFFICE1"), 0), DWORD(2310));
  HANDLE still = nullptr;
  EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &still, nullptr));
  if (still) ClosePrinter(still);
  EXPECT_EQ(NetShareDel(nullptr, const_cast<LMSTR>(u"Docs"), 0), DWORD(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(NetShareDel(const_cast<LMSTR>(u"\\\\OTHERHOST"), const_cast<LMSTR>(u"Docs"), 0), DWORD(ERROR_BAD_NETPATH));
}

TEST(Route, RecordsItsCommandLineAndChangesNothing) {
  spooltest::InstallModule("route");
  spooltest::InstallModule("kernel32.so"); /* what route links, beside it */
  char sys[MAX_PATH];
  UINT n = GetSystemDirectoryA(sys, MAX_PATH);
  std::string app = std::string(sys, n) + "\\route.exe";
  std::string line = "\"" + app + "\" add 169.254.0.0 MASK 255.255.0.0 127.0.0.1";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(app.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                             &si, &pi)) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream log(pl::RootPath("route.log"));
  std::stringstream ss;
  ss << log.rdbuf();
  EXPECT_EQ(ss.str(), line + "\n");
}

TEST(HostsFile, TheMachineToolEditsWhatTheResolverReads) {
  const std::string machine =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine").string() + " --root " +
      pl::MachineRoot() + " hosts ";
  ASSERT_EQ(std::system((machine + "add 127.0.0.7 printer-7 p7 >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((machine + "add ::1 six >/dev/null").c_str()), 0);
  EXPECT_NE(std::system((machine + "add printer-8 p8 2>/dev/null").c_str()), 0) << "an address must be numeric";
  Started ws;
  hostent *h = gethostbyname("P7");
  ASSERT_NE(h, nullptr);
  u_long a;
  std::memcpy(&a, h->h_addr_list[0], 4);
  EXPECT_EQ(Dotted(a), "127.0.0.7");
  ASSERT_EQ(std::system((machine + "remove p7 >/dev/null").c_str()), 0);
  EXPECT_EQ(gethostbyname("p7"), nullptr);
  EXPECT_NE(gethostbyname("printer-7"), nullptr);
  ASSERT_EQ(std::system((machine + "remove printer-7 >/dev/null").c_str()), 0);
  std::ifstream in(pl::net::HostsFilePath());
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "::1\tsix\n");
}
