/*
 * localspl.cpp - the "Local Port" port monitor (localspl.dll).
 *
 * Its ports are LPT1: to LPT3:, COM1: to COM4:, FILE: and the value names
 * of the Ports key (SOFTWARE\Microsoft\Windows NT\CurrentVersion\Ports;
 * under a 9x profile the keys of win.ini's [Ports]).
 * A port prints only to the device mapped to it in the layer's device
 * table, HKLM\SOFTWARE\PlatformLayer\LocalPorts: the value named after
 * the port holds the file name (REG_SZ) of a device node in the machine
 * root's run folder (a character device, a FIFO, or a plain file a test
 * reads back). A port without a mapping, or whose node is missing, fails
 * StartDocPort with ERROR_FILE_NOT_FOUND, as a missing device does; a port
 * name is never opened as a path, so FILE: and file-named ports write
 * nowhere but to their mapped node.
 *
 * XcvDataPort answers "PortExists" (a DWORD) and "AddPort" (a port name,
 * written into the Ports key; the spooler lets administrators only send
 * it).
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/path.h"
#include "pl/syscalls.h"
#include "portlist.h"
#include "windows.h"
#include "winspool.h"
#include "winsplp.h"

namespace {

/* ---- operating-system calls ---- */

pl::SysCall g_sys[] = {
    {"open", reinterpret_cast<void *>(static_cast<int (*)(const char *, int, ...)>(&::open)), nullptr},
    {"write", reinterpret_cast<void *>(&::write), nullptr},
    {"close", reinterpret_cast<void *>(&::close), nullptr},
    {"poll", reinterpret_cast<void *>(&::poll), nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osOpen ((int (*)(const char *, int, ...))g_sys[0].current)
#define osWrite ((ssize_t(*)(int, const void *, size_t))g_sys[1].current)
#define osClose ((int (*)(int))g_sys[2].current)
#define osPoll ((int (*)(pollfd *, nfds_t, int))g_sys[3].current)

/* The ports every machine has. */
const char16_t *const kFixedPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"FILE:"};
/* Where added local ports are kept (value names). */
/* The layer's device table: port name -> device node in the run folder. */
const char16_t kDeviceTable[] = u"SOFTWARE\\PlatformLayer\\LocalPorts";
/* The monitor name EnumPorts level 2 reports, and the description. */
const char16_t kMonitorName[] = u"Local Port";
/* Until SetPortTimeOuts: writes wait up to 90 s for the device. */
constexpr COMMTIMEOUTS kDefaultTimeouts = {portmon::kNoWait, 0, 0, 0, 90000};
/* Longest port name AddPort takes, in characters. */
constexpr size_t kMaxPortName = MAX_PATH - 1;

/* An open port (or an Xcv handle). */
struct Port {
  std::u16string name;                      /* port name              */
  int fd = -1;                              /* the device, -1 if none */
  COMMTIMEOUTS timeouts = kDefaultTimeouts; /* from SetPortTimeOuts   */
  std::mutex mu;                            /* serialises I/O on fd   */
};

/* Port names compare as Windows compares file names (case ignored). */
bool SameName(const std::u16string &a, const std::u16string &b) { return pl::FileNameEquals(a, b); }

/* The added ports (portlist.h: the Ports key, or win.ini under 9x). */
std::vector<std::u16string> RegisteredPorts() { return portmon::LocalPortNames(); }

/* Every port: the fixed ones, then the Ports key's others. */
std::vector<std::u16string> AllPorts() {
  std::vector<std::u16string> out(std::begin(kFixedPorts), std::end(kFixedPorts));
  for (const std::u16string &n : RegisteredPorts()) {
    bool known = false;
    for (const std::u16string &o : out) known = known || SameName(o, n);
    if (!known) out.push_back(n);
  }
  return out;
}

/* The name as listed, when `name` is one of ours; "" otherwise. */
std::u16string FindPort(const std::u16string &name) {
  for (const std::u16string &n : AllPorts()) {
    if (SameName(n, name)) return n;
  }
  return u"";
}

/* The host path of the device mapped to `port`; "" when none is. */
std::string MappedDevice(const std::u16string &port) {
  WCHAR file[MAX_PATH] = {};
  DWORD cb = sizeof file - sizeof(WCHAR), type = 0;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceTable, 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  LONG e = RegQueryValueExW(k, port.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(file), &cb);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS || type != REG_SZ) return "";
  return portmon::RunFolderDevice(file);
}

void Drop(Port *p) {
  if (p->fd >= 0) osClose(p->fd);
  p->fd = -1;
}

/* ---- the monitor's entry points ---- */

BOOL WINAPI LocalEnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  std::vector<portmon::PortEntry> ports;
  for (const std::u16string &n : AllPorts()) ports.push_back({n, kMonitorName});
  return portmon::PackPorts(ports, kMonitorName, level, buf, cb, needed, returned);
}

/* OpenPort: any of our ports; the device is reached at StartDocPort. */
BOOL WINAPI LocalOpenPort(HANDLE, LPWSTR name, PHANDLE out) {
  std::u16string n = name ? FindPort(name) : u"";
  if (!out || n.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Port *p = new Port;
  p->name = n;
  *out = p;
  return TRUE;
}

/* StartDocPort: opens the mapped device for writing. ERROR_FILE_NOT_FOUND
 * without a mapping or without the node; ERROR_NOT_READY for a FIFO
 * nobody reads; ERROR_GEN_FAILURE for any other refusal. */
BOOL WINAPI LocalStartDocPort(HANDLE h, LPWSTR, DWORD, DWORD, LPBYTE) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  Drop(p);
  std::string dev = MappedDevice(p->name);
  if (dev.empty()) { SetLastError(ERROR_FILE_NOT_FOUND); return FALSE; }
  /* Never created here: the device must exist. Non-blocking, so a device
   * that takes nothing cannot hold the spooler past the write time-out. */
  p->fd = osOpen(dev.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (p->fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENXIO ? ERROR_NOT_READY : ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

/* WritePort: what the device takes within the write time-out (multiplier
 * x bytes + constant; both 0: no limit); FALSE with ERROR_TIMEOUT and the
 * count taken when it stops taking, ERROR_GEN_FAILURE when it fails. */
BOOL WINAPI LocalWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  Port *p = static_cast<Port *>(h);
  if (!p || !written || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *written = 0;
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
  ULONGLONG limit = ULONGLONG(p->timeouts.WriteTotalTimeoutMultiplier) * cb + p->timeouts.WriteTotalTimeoutConstant;
  int fd = p->fd;
  DWORD e = portmon::OfferWithin(
      fd, buf, cb, written, limit, [fd](const BYTE *b, DWORD n) { return osWrite(fd, b, n); },
      [](pollfd *pf, nfds_t n, int ms) { return osPoll(pf, n, ms); });
  if (e) SetLastError(e);
  return e == ERROR_SUCCESS;
}

/* ReadPort: the devices are written only; nothing comes back. */
BOOL WINAPI LocalReadPort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD read) {
  if (!h || !read || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *read = 0;
  return TRUE;
}

BOOL WINAPI LocalEndDocPort(HANDLE h) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  Drop(p);
  return TRUE;
}

/* XcvOpenPort: the monitor (no object) or one of our ports. */
BOOL WINAPI LocalXcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK, PHANDLE out) {
  if (!out || (object && *object && FindPort(object).empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Port *p = new Port;
  p->name = object ? object : u"";
  *out = p;
  return TRUE;
}

/* The port name an Xcv input holds: NUL-terminated UTF-16 within cbIn,
 * 1 to kMaxPortName characters, no control characters; "" otherwise. */
std::u16string InputName(const BYTE *in, DWORD cbIn) {
  if (!in) return u"";
  std::u16string n;
  for (DWORD i = 0; i + 1 < cbIn; i += 2) {
    char16_t c = char16_t(in[i] | (in[i + 1] << 8));
    if (c == 0) return n.size() <= kMaxPortName ? n : u"";
    if (c < 0x20 || c == 0x7F) return u"";
    n += c;
  }
  return u""; /* no terminator */
}

/* XcvDataPort: "PortExists" (input a port name; output a DWORD, 1 when
 * it is ours) and "AddPort" (input a new port name, kept in the Ports key;
 * ERROR_ALREADY_EXISTS when it is ours already). */
DWORD WINAPI LocalXcvDataPort(HANDLE h, LPCWSTR name, PBYTE in, DWORD cbIn, PBYTE out, DWORD cbOut, PDWORD needed) {
  if (!h || !name || !needed) return ERROR_INVALID_PARAMETER;
  *needed = 0;
  std::u16string verb = name, port = InputName(in, cbIn);
  if (verb == u"PortExists") {
    if (port.empty()) return ERROR_INVALID_PARAMETER;
    *needed = sizeof(DWORD);
    if (!out || cbOut < sizeof(DWORD)) return ERROR_INSUFFICIENT_BUFFER;
    DWORD yes = FindPort(port).empty() ? 0 : 1;
    std::memcpy(out, &yes, sizeof yes);
    return ERROR_SUCCESS;
  }
  if (verb == u"AddPort") {
    if (port.empty()) return ERROR_INVALID_PARAMETER;
    if (!FindPort(port).empty()) return ERROR_ALREADY_EXISTS;
    return portmon::AddLocalPortName(port);
  }
  return ERROR_INVALID_PARAMETER;
}

MONITOR2 g_monitor = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnEnumPorts = LocalEnumPorts;
  m.pfnOpenPort = LocalOpenPort;
  m.pfnStartDocPort = LocalStartDocPort;
  m.pfnWritePort = LocalWritePort;
  m.pfnReadPort = LocalReadPort;
  m.pfnEndDocPort = LocalEndDocPort;
  m.pfnClosePort = portmon::ClosePortOf<Port, Drop>;
  m.pfnSetPortTimeOuts = portmon::SetPortTimeOutsOf<Port>;
  m.pfnXcvOpenPort = LocalXcvOpenPort;
  m.pfnXcvDataPort = LocalXcvDataPort;
  m.pfnXcvClosePort = portmon::XcvClosePortOf<Port>;
  m.pfnShutdown = portmon::NoShutdown;
  return m;
}();

}  // namespace

/* The monitor's entry: answers its table. */
PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  return portmon::AnswerTable(init, monitor, &g_monitor);
}
