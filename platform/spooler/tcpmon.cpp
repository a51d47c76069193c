/*
 * tcpmon.cpp - the "Standard TCP/IP Port" port monitor (tcpmon.dll).
 *
 * A port is a key under Monitors\Standard TCP/IP Port\Ports: Protocol
 * (1 RAW, 2 LPR with Queue), PortNumber (9100 for RAW, 515 for LPR when
 * absent), Version (1: IPAddress is the address, HostName the fallback;
 * 2 and above: the other way round), HostName and IPAddress. Each job gets
 * its own connection, from StartDocPort to EndDocPort.
 *
 * RAW sends the job as it comes and ReadPort gives what the printer sent.
 * LPR is a minimal RFC 1179 client: StartDocPort sends "receive job" for
 * the queue, WritePort keeps the job in a temporary file (a data file is
 * announced with its exact size), and EndDocPort sends the control file
 * and the data file, each acknowledged by the daemon; its answer says
 * whether the daemon took the job. A job the spooler is deleting by then
 * is aborted instead, so nothing of it is printed.
 *
 * The address is resolved by the layer's resolver (numeric texts,
 * "localhost", the computer name, the hosts file; WSAHOST_NOT_FOUND for
 * any other name) and the port number goes through the profile's port map
 * (pl/netconfig.h), both from ws2_32.dll bound by name (without it only
 * numeric texts and "localhost" are dialled, unmapped).  Only destinations the machine profile allows are
 * dialled (pl/destination.h); any other fails StartDocPort with
 * WSAECONNREFUSED.
 * A connection reset gives WSAECONNRESET.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/codepage.h"
#include "pl/destination.h"
#include "pl/netconfig.h"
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
/* Protocol values of a port key. */
constexpr DWORD kProtocolRaw = 1, kProtocolLpr = 2;
/* The line printer daemon's port, when the key names none. */
constexpr DWORD kLprPort = 515;
/* How long an LPR acknowledgement is waited for (ms). */
constexpr DWORD kLprAckMs = 90000;
/* Longest LPR queue name taken from a port key. */
constexpr size_t kMaxQueue = 255;

/* One port's settings. */
struct Config {
  DWORD protocol = 1;      /* 1 RAW, 2 LPR */
  DWORD portNumber = 9100; /* TCP port */
  DWORD version = 1;       /* which of the two names comes first */
  std::u16string hostName; /* HostName */
  std::u16string ipAddress;/* IPAddress */
  std::u16string queue;    /* LPR queue (Queue) */
};

/* An open port (or an Xcv handle on one). */
struct Port {
  std::u16string name;                      /* port name */
  int fd = -1;                              /* the job's connection */
  COMMTIMEOUTS timeouts = kDefaultTimeouts; /* from SetPortTimeOuts */
  std::mutex mu;                            /* serialises I/O on fd */
  bool lpr = false;                         /* the open job goes by LPR */
  HANDLE spool = INVALID_HANDLE_VALUE;      /* LPR: the job's bytes so far */
  ULONGLONG spooled = 0;                    /* LPR: how many */
  DWORD jobId = 0;                          /* LPR: the spooler's job id */
  std::u16string printer;                   /* LPR: the job's printer */
  std::u16string document;                  /* LPR: the document name */
  ACCESS_MASK granted = 0;                  /* Xcv: what the spooler granted */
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
  c->protocol = Dw(k, u"Protocol", kProtocolRaw);
  c->portNumber = Dw(k, u"PortNumber", c->protocol == kProtocolLpr ? kLprPort : 9100);
  c->queue = Sz(k, u"Queue");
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

/* Connects to the port's printer (its settings in *c); -1 with the error
 * set: ERROR_INVALID_PARAMETER for a port key we cannot use,
 * WSAHOST_NOT_FOUND for a name the resolver does not know (pl/netconfig.h:
 * numeric texts, "localhost", the computer name, the hosts file),
 * WSAECONNREFUSED for a destination the profile does not allow or a
 * printer that does not answer.  The port number goes through the
 * profile's port map. */
int Dial(const std::u16string &port, Config *c) {
  if (!ReadConfig(port, c)) { SetLastError(ERROR_INVALID_PARAMETER); return -1; }
  if ((c->protocol != kProtocolRaw && c->protocol != kProtocolLpr) || c->portNumber == 0 || c->portNumber > 65535) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::u16string address = AddressOf(*c);
  uint16_t dialled = uint16_t(c->portNumber);
  if (HMODULE net = LoadLibraryW(u"ws2_32.dll")) {
    auto resolve = reinterpret_cast<decltype(&PlResolveHostW)>(GetProcAddress(net, "PlResolveHostW"));
    auto map = reinterpret_cast<decltype(&PlMapDestinationPort)>(GetProcAddress(net, "PlMapDestinationPort"));
    WCHAR text[64];
    const bool found = resolve && resolve(address.c_str(), text, 64);
    if (found) address = text;
    if (map) dialled = map(dialled);
    FreeLibrary(net);
    if (resolve && !found) {
      SetLastError(WSAHOST_NOT_FOUND);
      return -1;
    }
  }
  pl::NetDestination d;
  if (DWORD e = pl::CheckDestination(address, &d)) {
    SetLastError(e); /* not allowed: nothing is dialled */
    return -1;
  }
  sockaddr_storage ss{};
  socklen_t sl;
  if (d.v6) {
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, d.addr, 16);
    v6->sin6_port = htons(dialled);
    sl = sizeof *v6;
  } else {
    auto *v4 = reinterpret_cast<sockaddr_in *>(&ss);
    v4->sin_family = AF_INET;
    std::memcpy(&v4->sin_addr, d.addr, 4);
    v4->sin_port = htons(dialled);
    sl = sizeof *v4;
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

/* Ends the job's connection and drops what an LPR job kept. */
void Drop(Port *p) {
  if (p->fd >= 0) osClose(p->fd);
  p->fd = -1;
  if (p->spool != INVALID_HANDLE_VALUE) CloseHandle(p->spool);
  p->spool = INVALID_HANDLE_VALUE;
  p->spooled = 0;
  p->lpr = false;
}

/* Sends up to cb bytes within limitMs (0: no limit); *sent says how many
 * went. FALSE with WSAECONNRESET (the connection is dropped) or
 * ERROR_TIMEOUT. Call with p->mu held. */
BOOL SendWithin(Port *p, const BYTE *buf, DWORD cb, DWORD *sent, ULONGLONG limitMs) {
  int fd = p->fd;
  DWORD e = portmon::OfferWithin(
      fd, buf, cb, sent, limitMs, [fd](const BYTE *b, DWORD n) { return osSend(fd, b, n, MSG_NOSIGNAL | MSG_DONTWAIT); },
      [](pollfd *pf, nfds_t n, int ms) { return osPoll(pf, n, ms); });
  if (e == ERROR_GEN_FAILURE) {
    Drop(p);
    e = WSAECONNRESET;
  }
  if (e) SetLastError(e);
  return e == ERROR_SUCCESS;
}

/* ---- LPR (RFC 1179) ---- */

/* Text for an LPR command or control-file line: ANSI, control characters
 * (the line ends of the protocol among them) and, with `word`, spaces
 * turned into '_', at most `max` bytes. The document name is the caller's
 * text, so it can never add a line to the control file. */
std::string LprText(const std::u16string &text, size_t max, bool word) {
  std::string out = pl::WideToAnsi(text);
  for (char &c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (word && u == ' ')) c = '_';
  }
  if (out.size() > max) out.resize(max);
  return out;
}

/* Waits for the daemon's one-byte answer to a command. */
BOOL LprAck(Port *p) {
  pollfd pf{p->fd, POLLIN, 0};
  int r = osPoll(&pf, 1, int(kLprAckMs));
  if (r == 0) { SetLastError(ERROR_TIMEOUT); return FALSE; }
  char c = 1;
  ssize_t k = r > 0 ? osRecv(p->fd, &c, 1, 0) : -1;
  if (k < 0) { Drop(p); SetLastError(WSAECONNRESET); return FALSE; }
  if (k == 0 || c != 0) { SetLastError(ERROR_BAD_NET_RESP); return FALSE; }
  return TRUE;
}

/* Sends a command (or a file) and, with `ack`, waits for its answer. */
BOOL LprSend(Port *p, const std::string &bytes, bool ack) {
  DWORD sent = 0;
  if (!SendWithin(p, reinterpret_cast<const BYTE *>(bytes.data()), DWORD(bytes.size()), &sent,
                  p->timeouts.WriteTotalTimeoutConstant)) {
    return FALSE;
  }
  return !ack || LprAck(p);
}

/* StartDocPort of an LPR port: "receive job" for the queue, and the
 * temporary file the job's bytes wait in. */
BOOL LprStart(Port *p, const Config &c) {
  if (c.queue.empty() || c.queue.size() > kMaxQueue ||
      c.queue.find_first_of(u" \t\r\n\f\v") != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER); /* no usable Queue */
    return FALSE;
  }
  if (!LprSend(p, "\x02" + LprText(c.queue, kMaxQueue, true) + "\n", true)) return FALSE;
  WCHAR dir[MAX_PATH], file[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, dir);
  if (n == 0 || n >= MAX_PATH || !GetTempFileNameW(dir, u"lpr", 0, file)) return FALSE;
  p->spool = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE,
                         nullptr);
  if (p->spool == INVALID_HANDLE_VALUE) return FALSE;
  p->lpr = true;
  return TRUE;
}

/* EndDocPort of an LPR job: the control file, then the data file with its
 * exact size, each acknowledged. */
/* True when the spooler is deleting the job (cancelled while it was
 * sent): what was kept of it must not go out. */
bool JobDeleting(const Port *p) {
  HANDLE h = nullptr;
  std::u16string printer = p->printer;
  if (printer.empty() || !OpenPrinterW(printer.data(), &h, nullptr)) return false;
  DWORD need = 0;
  GetJobW(h, p->jobId, 1, nullptr, 0, &need);
  std::vector<BYTE> buf(need);
  bool deleting = need >= sizeof(JOB_INFO_1W) && GetJobW(h, p->jobId, 1, buf.data(), need, &need) &&
                  (reinterpret_cast<const JOB_INFO_1W *>(buf.data())->Status & JOB_STATUS_DELETING);
  ClosePrinter(h);
  return deleting;
}

BOOL LprFinish(Port *p) {
  if (JobDeleting(p)) {
    return LprSend(p, "\x01\n", false); /* abort: the daemon drops the job */
  }
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD cch = MAX_COMPUTERNAME_LENGTH + 1;
  std::string host = GetComputerNameW(name, &cch) ? LprText(name, 31, true) : "";
  WCHAR user[257] = {};
  DWORD cu = 257;
  std::string who = GetUserNameW(user, &cu) ? LprText(user, 31, true) : "";
  char num[4];
  num[0] = char('0' + p->jobId / 100 % 10);
  num[1] = char('0' + p->jobId / 10 % 10);
  num[2] = char('0' + p->jobId % 10);
  num[3] = 0;
  std::string df = std::string("dfA") + num + host, cf = std::string("cfA") + num + host;
  std::string doc = LprText(p->document, 99, false);
  std::string control = "H" + host + "\nP" + (who.empty() ? "user" : who) + "\nJ" + doc + "\nN" + doc + "\nl" + df +
                        "\nU" + df + "\n";
  if (!LprSend(p, "\x02" + std::to_string(control.size()) + " " + cf + "\n", true) ||
      !LprSend(p, control + std::string(1, '\0'), true) ||
      !LprSend(p, "\x03" + std::to_string(p->spooled) + " " + df + "\n", true)) {
    return FALSE;
  }
  if (SetFilePointer(p->spool, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return FALSE;
  std::vector<BYTE> buf(1 << 16);
  for (ULONGLONG left = p->spooled; left > 0;) {
    DWORD got = 0, sent = 0;
    DWORD want = DWORD(std::min<ULONGLONG>(left, buf.size()));
    if (!ReadFile(p->spool, buf.data(), want, &got, nullptr) || got != want) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    if (!SendWithin(p, buf.data(), got, &sent, p->timeouts.WriteTotalTimeoutConstant)) return FALSE;
    left -= got;
  }
  return LprSend(p, std::string(1, '\0'), true);
}

/* ---- the monitor's entry points ---- */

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

/* StartDocPort: a new connection for the job; for LPR, the job is
 * announced to the queue. */
BOOL WINAPI TcpStartDocPort(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  Drop(p);
  Config c;
  p->fd = Dial(p->name, &c);
  if (p->fd < 0) return FALSE;
  if (c.protocol != kProtocolLpr) return TRUE;
  const DOC_INFO_1W *di = level == 1 ? reinterpret_cast<const DOC_INFO_1W *>(info) : nullptr;
  p->jobId = job;
  p->printer = printer ? printer : u"";
  p->document = di && di->pDocName ? di->pDocName : u"";
  if (!LprStart(p, c)) {
    DWORD e = GetLastError();
    Drop(p);
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

/* WritePort: RAW sends what the connection takes within the write
 * time-out (multiplier x bytes + constant; both 0: no limit); LPR keeps
 * the bytes for EndDocPort. */
BOOL WINAPI TcpWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  Port *p = static_cast<Port *>(h);
  if (!p || !written || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *written = 0;
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
  if (p->lpr) {
    if (!WriteFile(p->spool, buf, cb, written, nullptr)) return FALSE;
    p->spooled += *written;
    return TRUE;
  }
  ULONGLONG limit = ULONGLONG(p->timeouts.WriteTotalTimeoutMultiplier) * cb + p->timeouts.WriteTotalTimeoutConstant;
  return SendWithin(p, buf, cb, written, limit);
}

/* ReadPort: what the printer sent, waiting up to the read constant; a
 * reset gives WSAECONNRESET, an orderly close 0 bytes. An LPR daemon
 * sends nothing but its answers: 0 bytes. */
BOOL WINAPI TcpReadPort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD read) {
  Port *p = static_cast<Port *>(h);
  if (!p || !read || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *read = 0;
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
  if (p->lpr) return TRUE;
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

/* EndDocPort: the job's connection ends; an LPR job is sent first, and
 * FALSE with the error says the daemon did not take it. */
BOOL WINAPI TcpEndDocPort(HANDLE h) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  BOOL ok = TRUE;
  DWORD e = ERROR_SUCCESS;
  if (p->lpr && p->fd >= 0) {
    ok = LprFinish(p);
    e = GetLastError();
  }
  Drop(p);
  if (!ok) SetLastError(e);
  return ok;
}

/* XcvOpenPort: the object is a port name of ours (or none, the monitor). */
BOOL WINAPI TcpXcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK granted, PHANDLE out) {
  Config c;
  if (!out || (object && *object && !ReadConfig(object, &c))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Port *p = new Port;
  p->name = object ? object : u"";
  p->granted = granted;
  *out = p;
  return TRUE;
}

/* XcvDataPort "DeletePort": the port a DELETE_PORT_DATA_1 (version 1)
 * names is removed with its key.  ERROR_ACCESS_DENIED without
 * SERVER_ACCESS_ADMINISTER, ERROR_INVALID_PARAMETER for a short record or
 * a name without its NUL, ERROR_INVALID_LEVEL for another version,
 * ERROR_UNKNOWN_PORT for a port that is not ours. */
DWORD DeletePort(const Port &x, const BYTE *in, DWORD cbIn) {
  if (!(x.granted & SERVER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  if (!in || cbIn < sizeof(DELETE_PORT_DATA_1)) return ERROR_INVALID_PARAMETER;
  DELETE_PORT_DATA_1 d;
  std::memcpy(&d, in, sizeof d);
  if (d.dwVersion != 1) return ERROR_INVALID_LEVEL;
  size_t n = 0;
  while (n < MAX_PORTNAME_LEN && d.psztPortName[n]) ++n;
  if (n == 0 || n == MAX_PORTNAME_LEN) return ERROR_INVALID_PARAMETER;
  const std::u16string name(d.psztPortName, n);
  Config c;
  if (name.find(u'\\') != std::u16string::npos || !ReadConfig(name, &c)) return ERROR_UNKNOWN_PORT;
  const std::u16string path = std::u16string(kPortsKey) + u"\\" + name;
  const LONG e = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()); /* the key itself, where the tree call keeps it */
  return DWORD(e);
}

/* XcvDataPort: "IPAddress" (IPAddress, else HostName) and "HostAddress"
 * (HostName, else IPAddress) as UTF-16, at most 260 bytes; "DeletePort"
 * (above). */
DWORD WINAPI TcpXcvDataPort(HANDLE h, LPCWSTR name, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD needed) {
  Port *p = static_cast<Port *>(h);
  Config c;
  if (!p || !name || !needed) return ERROR_INVALID_PARAMETER;
  *needed = 0;
  std::u16string n = name;
  if (n == u"DeletePort") return DeletePort(*p, in, cbIn);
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

MONITOR2 g_monitor = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnEnumPorts = TcpEnumPorts;
  m.pfnOpenPort = TcpOpenPort;
  m.pfnStartDocPort = TcpStartDocPort;
  m.pfnWritePort = TcpWritePort;
  m.pfnReadPort = TcpReadPort;
  m.pfnEndDocPort = TcpEndDocPort;
  m.pfnClosePort = portmon::ClosePortOf<Port, Drop>;
  m.pfnSetPortTimeOuts = portmon::SetPortTimeOutsOf<Port>;
  m.pfnXcvOpenPort = TcpXcvOpenPort;
  m.pfnXcvDataPort = TcpXcvDataPort;
  m.pfnXcvClosePort = portmon::XcvClosePortOf<Port>;
  m.pfnShutdown = portmon::NoShutdown;
  return m;
}();

}  // namespace

/* The monitor's entry: answers its table. */
PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  return portmon::AnswerTable(init, monitor, &g_monitor);
}
