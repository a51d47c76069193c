/*
 * usbmon.cpp - the "USB Monitor" port monitor (usbmon.dll).
 *
 * Its ports, "USB001" and on, come from the layer's device table
 * (HKLM\SOFTWARE\PlatformLayer\UsbPrinters\<port>: PortNumber, DevicePath,
 * Location, Present). A device is a simulated printer's Unix socket in the
 * machine root's run folder; DevicePath is the socket's file name there.
 * One connection carries a job from StartDocPort to EndDocPort; the
 * device ID (control code 0x16000C of GetPrinterDataFromPort) is read on
 * the open connection, or on one made for the read.  Calls on one port
 * may come from several threads at once (a language monitor reads the
 * device ID while a job is written): each request holds the port's lock,
 * no wait for the printer does, so a read comes between two writes.
 *
 * Wire: a request is an opcode byte and a little-endian uint32 length,
 * then the payload; the answer a uint32, then for 'R' and 'I' that many
 * bytes. 'W' data -> bytes taken; 'R' max -> reply bytes; 'I' -> device
 * ID; 'E' -> end of the job stream.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/root.h"
#include "portlist.h"
#include "pl/syscalls.h"
#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"
#include "winsplp.h"

namespace {

/* ---- operating-system calls ---- */

pl::SysCall g_sys[] = {
    {"socket", reinterpret_cast<void *>(&::socket), nullptr},
    {"connect", reinterpret_cast<void *>(&::connect), nullptr},
    {"send", reinterpret_cast<void *>(&::send), nullptr},
    {"recv", reinterpret_cast<void *>(&::recv), nullptr},
    {"close", reinterpret_cast<void *>(&::close), nullptr},
};
pl::SysCallTable g_sysTable(g_sys, sizeof g_sys / sizeof g_sys[0]);
#define osSocket ((int (*)(int, int, int))g_sys[0].current)
#define osConnect ((int (*)(int, const sockaddr *, socklen_t))g_sys[1].current)
#define osSend ((ssize_t(*)(int, const void *, size_t, int))g_sys[2].current)
#define osRecv ((ssize_t(*)(int, void *, size_t, int))g_sys[3].current)
#define osClose ((int (*)(int))g_sys[4].current)

/* The layer's device table. */
const char16_t kDeviceTable[] = u"SOFTWARE\\PlatformLayer\\UsbPrinters";
/* The control code that reads the IEEE 1284 device ID. */
constexpr DWORD kGetDeviceId = 0x16000C;
/* Largest piece sent in one request. */
constexpr DWORD kMaxPiece = 1u << 20;
/* Time-outs until SetPortTimeOuts: reads answer at once, writes wait
 * up to a minute for the printer to take data. */
constexpr COMMTIMEOUTS kDefaultTimeouts = {portmon::kNoWait, 0, 0, 0, 60000};

/* One row of the device table. */
struct Device {
  std::u16string port;  /* "USB001" */
  std::string socket;   /* host path of the printer's socket */
  std::u16string location; /* where it is plugged in (shown as the description) */
  bool present = false; /* the device is attached */
};

/* An open port. */
struct Port {
  std::u16string name;                  /* its port name */
  int fd = -1;                          /* connection to the device, -1 when none */
  COMMTIMEOUTS timeouts = kDefaultTimeouts; /* from SetPortTimeOuts */
  std::mutex mu;                        /* serialises requests on fd (not held while waiting) */
};

/* Reads the device table; rows with a bad socket name are skipped. */
std::vector<Device> ReadDevices() {
  std::vector<Device> out;
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceTable, 0, KEY_READ, &root) != ERROR_SUCCESS) return out;
  WCHAR name[256];
  for (DWORD i = 0;; ++i) {
    DWORD n = 256;
    if (RegEnumKeyExW(root, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY k;
    if (RegOpenKeyExW(root, name, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    Device d;
    d.port.assign(name, n);
    WCHAR text[MAX_PATH] = {};
    DWORD cb = sizeof text - sizeof(WCHAR), type = 0, present = 0, cbp = 4;
    if (RegQueryValueExW(k, u"DevicePath", nullptr, &type, reinterpret_cast<BYTE *>(text), &cb) == ERROR_SUCCESS &&
        type == REG_SZ) {
      d.socket = portmon::RunFolderDevice(text);
    }
    cb = sizeof text - sizeof(WCHAR);
    std::memset(text, 0, sizeof text);
    if (RegQueryValueExW(k, u"Location", nullptr, &type, reinterpret_cast<BYTE *>(text), &cb) == ERROR_SUCCESS &&
        type == REG_SZ) {
      d.location = text;
    }
    if (RegQueryValueExW(k, u"Present", nullptr, &type, reinterpret_cast<BYTE *>(&present), &cbp) == ERROR_SUCCESS &&
        type == REG_DWORD) {
      d.present = present != 0;
    }
    RegCloseKey(k);
    if (!d.socket.empty()) out.push_back(d);
  }
  RegCloseKey(root);
  return out;
}

bool FindDevice(const std::u16string &port, Device *out) {
  for (const Device &d : ReadDevices()) {
    if (d.port == port) { *out = d; return true; }
  }
  return false;
}

/* Connects to the device of `port`; -1 (ERROR_GEN_FAILURE set) when it is
 * absent or nothing listens. */
int ConnectDevice(const std::u16string &port) {
  Device d;
  sockaddr_un a{};
  if (!FindDevice(port, &d) || !d.present || d.socket.size() >= sizeof a.sun_path) {
    SetLastError(ERROR_GEN_FAILURE);
    return -1;
  }
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, d.socket.c_str(), d.socket.size() + 1);
  int fd = osSocket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) { SetLastError(ERROR_GEN_FAILURE); return -1; }
  if (osConnect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    osClose(fd);
    SetLastError(ERROR_GEN_FAILURE);
    return -1;
  }
  return fd;
}

bool Io(int fd, void *p, size_t n, bool out) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    ssize_t k = out ? osSend(fd, c, n, MSG_NOSIGNAL) : osRecv(fd, c, n, 0);
    if (k <= 0) return false;
    c += k;
    n -= size_t(k);
  }
  return true;
}

/* One request; `head` gets the answer's word, `body` (when given) its
 * counted bytes. False when the link broke. */
bool Request(int fd, char op, const void *payload, uint32_t len, uint32_t *head, std::string *body) {
  if (!Io(fd, &op, 1, true) || !Io(fd, &len, 4, true) || (len && !Io(fd, const_cast<void *>(payload), len, true)) ||
      !Io(fd, head, 4, false)) {
    return false;
  }
  if (body) {
    if (*head > 16u << 20) return false; /* bound what a device may send */
    body->assign(*head, '\0');
    if (*head && !Io(fd, body->data(), *head, false)) return false;
  }
  return true;
}

void Drop(Port *p) {
  if (p->fd >= 0) osClose(p->fd);
  p->fd = -1;
}

/* ---- the monitor's entry points ---- */

/* EnumPorts: levels 1 and 2, one entry per table row (present or not). */
BOOL WINAPI UsbEnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  std::vector<portmon::PortEntry> ports;
  for (const Device &d : ReadDevices()) ports.push_back({d.port, d.location});
  return portmon::PackPorts(ports, u"USB Monitor", level, buf, cb, needed, returned);
}

/* OpenPort: any port of the table; the device is reached at StartDocPort. */
BOOL WINAPI UsbOpenPort(HANDLE, LPWSTR name, PHANDLE out) {
  Device d;
  if (!name || !out || !FindDevice(name, &d)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  Port *p = new Port;
  p->name = name;
  *out = p;
  return TRUE;
}

/* StartDocPort: connects to the device (also for the status open, job
 * 0xFFFFFFFF). An absent device gives ERROR_GEN_FAILURE. */
BOOL WINAPI UsbStartDocPort(HANDLE h, LPWSTR, DWORD, DWORD level, LPBYTE) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  if (level != 1 && level != 2 && level != 3) { SetLastError(ERROR_INVALID_LEVEL); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd >= 0) return TRUE;
  p->fd = ConnectDevice(p->name);
  return p->fd >= 0;
}

/* WritePort: offers the data until the device took it all or the write
 * time-out (multiplier x bytes + constant; both 0: no limit) passed; then
 * FALSE, ERROR_TIMEOUT and the count taken. */
BOOL WINAPI UsbWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  Port *p = static_cast<Port *>(h);
  if (!p || !written || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *written = 0;
  std::unique_lock<std::mutex> g(p->mu);
  ULONGLONG limit = ULONGLONG(p->timeouts.WriteTotalTimeoutMultiplier) * cb + p->timeouts.WriteTotalTimeoutConstant;
  ULONGLONG start = GetTickCount64();
  while (*written < cb) {
    if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
    uint32_t piece = std::min<DWORD>(cb - *written, kMaxPiece), taken = 0;
    if (!Request(p->fd, 'W', buf + *written, piece, &taken, nullptr) || taken > piece) {
      Drop(p);
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    *written += taken;
    if (taken) continue;
    if (limit && GetTickCount64() - start >= limit) {
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    g.unlock(); /* other requests may come between */
    Sleep(10);
    g.lock();
  }
  return TRUE;
}

/* ReadPort: what the device has sent; when nothing, one more look after
 * the read constant. */
BOOL WINAPI UsbReadPort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD read) {
  Port *p = static_cast<Port *>(h);
  if (!p || !read || (!buf && cb)) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  *read = 0;
  std::unique_lock<std::mutex> g(p->mu);
  for (int round = 0; round < 2; ++round) {
    if (p->fd < 0) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
    uint32_t max = std::min(cb, kMaxPiece), n = 0;
    std::string got;
    if (!Request(p->fd, 'R', &max, 4, &n, &got) || got.size() > max) {
      Drop(p);
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    if (!got.empty()) {
      std::memcpy(buf, got.data(), got.size());
      *read = DWORD(got.size());
      return TRUE;
    }
    DWORD wait = p->timeouts.ReadTotalTimeoutConstant;
    if (round == 1 || wait == 0 || wait == portmon::kNoWait) break;
    g.unlock();
    Sleep(wait);
    g.lock();
  }
  return TRUE;
}

/* EndDocPort: ends the job stream at the device and lets the link go. */
BOOL WINAPI UsbEndDocPort(HANDLE h) {
  Port *p = static_cast<Port *>(h);
  if (!p) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  std::lock_guard<std::mutex> g(p->mu);
  if (p->fd >= 0) {
    uint32_t zero = 0;
    Request(p->fd, 'E', nullptr, 0, &zero, nullptr);
    Drop(p);
  }
  return TRUE;
}

/* GetPrinterDataFromPort: control code 0x16000C answers the device ID as
 * text from the first byte, zero-terminated when room is left; any other
 * request gives ERROR_INVALID_PARAMETER. */
BOOL WINAPI UsbGetPrinterDataFromPort(HANDLE h, DWORD control, LPWSTR name, LPWSTR, DWORD, LPWSTR out, DWORD cbOut,
                                      LPDWORD returned) {
  Port *p = static_cast<Port *>(h);
  if (!p || control != kGetDeviceId || name != nullptr || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  std::lock_guard<std::mutex> g(p->mu);
  bool own = p->fd < 0;
  int fd = own ? ConnectDevice(p->name) : p->fd;
  if (fd < 0) return FALSE;
  uint32_t n = 0;
  std::string id;
  bool ok = Request(fd, 'I', nullptr, 0, &n, &id);
  if (own) osClose(fd);
  else if (!ok) Drop(p);
  if (!ok) { SetLastError(ERROR_GEN_FAILURE); return FALSE; }
  *returned = DWORD(id.size());
  if (!out || cbOut < id.size()) { SetLastError(ERROR_INSUFFICIENT_BUFFER); return FALSE; }
  std::memcpy(out, id.data(), id.size());
  if (cbOut > id.size()) reinterpret_cast<char *>(out)[id.size()] = 0;
  return TRUE;
}

MONITOR2 g_monitor = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnEnumPorts = UsbEnumPorts;
  m.pfnOpenPort = UsbOpenPort;
  m.pfnStartDocPort = UsbStartDocPort;
  m.pfnWritePort = UsbWritePort;
  m.pfnReadPort = UsbReadPort;
  m.pfnEndDocPort = UsbEndDocPort;
  m.pfnClosePort = portmon::ClosePortOf<Port, Drop>;
  m.pfnGetPrinterDataFromPort = UsbGetPrinterDataFromPort;
  m.pfnSetPortTimeOuts = portmon::SetPortTimeOutsOf<Port>;
  m.pfnShutdown = portmon::NoShutdown;
  return m;
}();

}  // namespace

/* The monitor's entry: answers its table; the instance handle is unused. */
PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  return portmon::AnswerTable(init, monitor, &g_monitor);
}
