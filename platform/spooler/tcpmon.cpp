/*
 * tcpmon.cpp - the "Standard TCP/IP Port" port monitor (tcpmon.dll).
 *
 * A port is a key under Monitors\Standard TCP/IP Port\Ports: Protocol
 * (1 RAW; 2 LPR is not carried), PortNumber, Version (1: IPAddress is
 * the address, HostName the fallback; 2 and above: the other way round),
 * HostName and IPAddress. Each job gets its own connection, from
 * StartDocPort to EndDocPort; ReadPort gives what the printer sent.
 * Addresses are held to loopback: "127.0.0.1", "::1" and "localhost";
 * any other address is refused with WSAEACCES and nothing is dialled.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/syscalls.h"
#include "portlist.h"
#include "windows.h"
#include "winspool.h"
#include "winsplp.h"

namespace {

pl::SysCall g_sys[] = {
    {"socket", reinterpret_cast<void *>(&::socket), nullptr},
    {"connect", reinterpret_cast<void *>(&::connect), nullptr},
    {"send", reinterpret_cast<void *>(&::send), nullptr},
    {"recv", reinterpret_cast<void *>(&::recv), nullptr},
    {"close", reinterpret_cast<void *>(&::close), nullptr},
    {"poll", reinterpret_cast<void *>(&::poll), nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osConnect ((int (*)(int, const sockaddr *, socklen_t))g_sys[1].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[2].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[3].current)
#define osClose ((int (*)(int))g_sys[4].current)
#define osPoll ((int (*)(pollfd *, nfds_t, int))g_sys[5].current)

/* Where the ports live. */
const char16_t kPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports";
/* The monitor name EnumPorts level 2 reports (callers compare it with case). */
const char16_t kMonitorName[] = u"TCPMON.DLL";
/* Until SetPortTimeOuts: reads answer at once, writes wait up to 90 s. */
constexpr COMMTIMEOUTS kDefaultTimeouts = {portmon::kNoWait, 0, 0, 0, 90000};
/* Largest Xcv address answer in bytes, terminator included. */
constexpr DWORD kMaxAddressBytes = 260;

/* One port's settings. */
struct Config {
  DWORD protocol = 1;      /* 1 RAW, 2 LPR */
  DWORD portNumber = 9100; /* TCP port */
  DWORD version = 1;       /* which of the two names comes first */
  std::u16string hostName, ipAddress;
};

/* An open port (or an Xcv handle on one). */
struct Port {
  std::u16string name;                      /* port name */
  int fd = -1;                              /* the job's connection */
  COMMTIMEOUTS timeouts = kDefaultTimeouts; /* from SetPortTimeOuts */
  std::mutex mu;                            /* serialises I/O on fd */
};

std::u16string Sz(HKEY k, const char16_t *name) {
  WCHAR buf[MAX_PATH] = {};
  DWORD cb = sizeof buf - sizeof(WCHAR), type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &cb) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return u"";
  }
  return std::u16string(buf);
}

DWORD Dw(HKEY k, const char16_t *name, DWORD def) {
  DWORD v = 0, cb = 4, type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &cb) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return def;
  }
  return v;
}

bool ReadConfig(const std::u16string &port, Config *c) {
  HKEY k;
  std::u16string path = std::u16string(kPortsKey) + u"\\" + port;
  if (port.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return false;
  }
  c->protocol = Dw(k, u"Protocol", 1);
  c->portNumber = Dw(k, u"PortNumber", 9100);
  c->version = Dw(k, u"Version", 1);
  c->hostName = Sz(k, u"HostName");
  c->ipAddress = Sz(k, u"IPAddress");
  RegCloseKey(k);
  return true;
}

std::vector<std::u16string> PortNames() {
  std::vector<std::u16string> out;
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = 256;
    if (RegEnumKeyExW(root, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, n);
  }
  RegCloseKey(root);
  return out;
}

/* The address to dial: by Version, the first non-empty of the two. */
std::u16string AddressOf(const Config &c) {
  const std::u16string &first = c.version >= 2 ? c.hostName : c.ipAddress;
  const std::u16string &second = c.version >= 2 ? c.ipAddress : c.hostName;
  return first.empty() ? second : first;
}

/* Connects to the port's printer; -1 with the error set. */
int Dial(const std::u16string &port) {
  Config c;
  if (!ReadConfig(port, &c)) { SetLastError(ERROR_INVALID_PARAMETER); return -1; }
  if (c.protocol != 1 || c.portNumber == 0 || c.portNumber > 65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::u16string a = AddressOf(c);
  sockaddr_storage ss{};
  socklen_t sl;
  if (a == u"127.0.0.1" || a == u"localhost") {
    auto *v4 = reinterpret_cast<sockaddr_in *>(&ss);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(uint16_t(c.portNumber));
    sl = sizeof *v4;
  } else if (a == u"::1") {
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(uint16_t(c.portNumber));
    sl = sizeof *v6;
  } else {
    SetLastError(WSAEACCES); /* not on the allow-list */
    return -1;
  }
  int fd = osSocket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) { SetLastError(ERROR_NOT_ENOUGH_MEMORY); return -1; }
  if (osConnect(fd, reinterpret_cast<sockaddr *>(&ss), sl) != 0) {
    osClose(fd);
    SetLastError(WSAECONNREFUSED);
    return -1;
  }
  return fd;
}

void Drop(Port *p) {
  if (p->fd >= 0) osClose(p->fd);
  p->fd = -1;
}

/* EnumPorts: levels 1 and 2, one entry per port key. */
BOOL WINAPI TcpEnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  std::vector<portmon::PortEntry> ports;
  for (const std::u16string &n : PortNames()) ports.push_back({n, u"Standard TCP/IP Port"});
  return portmon::PackPorts(ports, kMonitorName, level, buf, cb, needed, returned);
}

BOOL WINAPI TcpOpenPort(HANDLE, LPWSTR name, PHANDLE out) {
  Config c;
  if (!name || !out || !ReadConfig(name, &c)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  Port *p = new Port;
  p->name = name;
  *out = p;
  return TRUE;
}

/* StartDocPort: a new connection for the job. */
BOOL WINAPI TcpStartDocPort(HANDLE h, LPWSTR, DWORD, DWORD, LPBYTE) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  Drop(p);
  p->fd = Dial(p->name);
  return p->fd >= 0;
}

/* WritePort: sends what the connection takes within the write time-out
 * (multiplier x bytes + constant; both 0: no limit). */
BOOL WINAPI TcpWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  Port *p = static_cast<Port *>(h);
  if (!p || !written || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *written = 0;
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
  ULONGLONG limit = ULONGLONG(p->timeouts.WriteTotalTimeoutMultiplier) * cb + p->timeouts.WriteTotalTimeoutConstant;
  ULONGLONG start = GetTickCount64();
  while (*written < cb) {
    ssize_t k = osSend(p->fd, buf + *written, cb - *written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) { *written += DWORD(k); continue; }
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Drop(p);
      SetLastError(WSAECONNRESET);
      return FALSE;
    }
    if (limit && GetTickCount64() - start >= limit) { SetLastError(ERROR_TIMEOUT); return FALSE; }
    pollfd pf{p->fd, POLLOUT, 0};
    osPoll(&pf, 1, 10);
  }
  return TRUE;
}

/* ReadPort: what the printer sent, waiting up to the read constant; a
 * reset gives WSAECONNRESET, an orderly close 0 bytes. */
BOOL WINAPI TcpReadPort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD read) {
  Port *p = static_cast<Port *>(h);
  if (!p || !read || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *read = 0;
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
  DWORD wait = p->timeouts.ReadTotalTimeoutConstant;
  pollfd pf{p->fd, POLLIN, 0};
  if (osPoll(&pf, 1, wait == portmon::kNoWait ? 0 : int(wait)) <= 0) return TRUE;
  ssize_t k = osRecv(p->fd, buf, cb, MSG_DONTWAIT);
  if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    Drop(p);
    SetLastError(WSAECONNRESET);
    return FALSE;
  }
  *read = k > 0 ? DWORD(k) : 0;
  return TRUE;
}

BOOL WINAPI TcpEndDocPort(HANDLE h) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  Drop(p);
  return TRUE;
}

BOOL WINAPI TcpClosePort(HANDLE h) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  Drop(p);
  delete p;
  return TRUE;
}

BOOL WINAPI TcpSetPortTimeOuts(HANDLE h, LPCOMMTIMEOUTS cto, DWORD) {
  Port *p = static_cast<Port *>(h);
  if (!p || !cto) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  p->timeouts = *cto;
  return TRUE;
}

/* XcvOpenPort: the object is a port name of ours (or none, the monitor). */
BOOL WINAPI TcpXcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK, PHANDLE out) {
  Config c;
  if (!out || (object && *object && !ReadConfig(object, &c))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Port *p = new Port;
  p->name = object ? object : u"";
  *out = p;
  return TRUE;
}

/* XcvDataPort: "IPAddress" (IPAddress, else HostName) and "HostAddress"
 * (HostName, else IPAddress) as UTF-16, at most 260 bytes. */
DWORD WINAPI TcpXcvDataPort(HANDLE h, LPCWSTR name, PBYTE, DWORD, PBYTE out, DWORD cbOut, PDWORD needed) {
  Port *p = static_cast<Port *>(h);
  Config c;
  if (!p || !name || !needed) return ERROR_INVALID_PARAMETER;
  *needed = 0;
  std::u16string n = name;
  if (n != u"IPAddress" && n != u"HostAddress") return ERROR_INVALID_PARAMETER;
  if (!ReadConfig(p->name, &c)) return ERROR_INVALID_PARAMETER;
  std::u16string a = n == u"IPAddress" ? (c.ipAddress.empty() ? c.hostName : c.ipAddress)
                                       : (c.hostName.empty() ? c.ipAddress : c.hostName);
  size_t maxChars = kMaxAddressBytes / sizeof(WCHAR) - 1;
  if (a.size() > maxChars) a.resize(maxChars);
  DWORD need = DWORD((a.size() + 1) * sizeof(WCHAR));
  *needed = need;
  if (!out || cbOut < need) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, a.c_str(), need);
  return ERROR_SUCCESS;
}

BOOL WINAPI TcpXcvClosePort(HANDLE h) {
  delete static_cast<Port *>(h);
  return TRUE;
}

VOID WINAPI TcpShutdown(HANDLE) {}

MONITOR2 g_monitor = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnEnumPorts = TcpEnumPorts;
  m.pfnOpenPort = TcpOpenPort;
  m.pfnStartDocPort = TcpStartDocPort;
  m.pfnWritePort = TcpWritePort;
  m.pfnReadPort = TcpReadPort;
  m.pfnEndDocPort = TcpEndDocPort;
  m.pfnClosePort = TcpClosePort;
  m.pfnSetPortTimeOuts = TcpSetPortTimeOuts;
  m.pfnXcvOpenPort = TcpXcvOpenPort;
  m.pfnXcvDataPort = TcpXcvDataPort;
  m.pfnXcvClosePort = TcpXcvClosePort;
  m.pfnShutdown = TcpShutdown;
  return m;
}();

}  // namespace

/* The monitor's entry: answers its table. */
PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  if (!init || !monitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *monitor = reinterpret_cast<HANDLE>(&g_monitor);
  return &g_monitor;
}
