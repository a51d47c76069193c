/*
 * portlist.h - what the port monitor modules share: their EnumPorts answer
 * (levels 1 and 2 packed with the size protocol), the time-out values, the
 * device nodes of the machine root's run folder, the write loop bounded by
 * the write time-out, and the entry points that are the same in each
 * (ClosePort, SetPortTimeOuts, InitializePrintMonitor2's answer), and
 * the Local Port monitor's list of added ports, which the spooler reads
 * too.
 */
#ifndef SPOOL_PORTLIST_H
#define SPOOL_PORTLIST_H

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pl/root.h"
#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"
#include "winsplp.h"

namespace portmon {

/* The all-ones time-out value ("no wait" for reads). */
constexpr DWORD kNoWait = 0xFFFFFFFF;

/* The host path of the device node that a device table names: a plain
 * file name inside the machine root's run folder; "" for anything else
 * (a path, ".", ".."), so a table never reaches a file elsewhere. */
inline std::string RunFolderDevice(const std::u16string &file) {
  std::string name = pl::Utf16ToUtf8(file);
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    return "";
  }
  return pl::RootPath("run/" + name);
}

/* One port as EnumPorts reports it. */
struct PortEntry {
  std::u16string name;        /* port name */
  std::u16string description; /* level 2 description */
};

/* Packs `ports` at `level` (1 or 2) into buf: the fixed entries first, the
 * texts after them. Answers FALSE with ERROR_INVALID_LEVEL, or with
 * ERROR_INSUFFICIENT_BUFFER and *needed when buf is short. */
inline BOOL PackPorts(const std::vector<PortEntry> &ports, const char16_t *monitor, DWORD level, LPBYTE buf,
                      DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  *returned = 0;
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const std::u16string mon = monitor;
  size_t fixed = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
  size_t need = fixed * ports.size();
  for (const PortEntry &p : ports) {
    need += (p.name.size() + 1) * sizeof(WCHAR);
    if (level == 2) need += (mon.size() + 1 + p.description.size() + 1) * sizeof(WCHAR);
  }
  *needed = DWORD(need);
  if (!buf || cb < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  WCHAR *text = reinterpret_cast<WCHAR *>(buf + fixed * ports.size());
  auto put = [&](const std::u16string &s) {
    WCHAR *at = text;
    std::memcpy(at, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    text += s.size() + 1;
    return at;
  };
  for (size_t i = 0; i < ports.size(); ++i) {
    if (level == 1) {
      reinterpret_cast<PORT_INFO_1W *>(buf)[i].pName = put(ports[i].name);
    } else {
      PORT_INFO_2W &p = reinterpret_cast<PORT_INFO_2W *>(buf)[i];
      p.pPortName = put(ports[i].name);
      p.pMonitorName = put(mon);
      p.pDescription = put(ports[i].description);
      p.fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
      p.Reserved = 0;
    }
  }
  *returned = DWORD(ports.size());
  return TRUE;
}

/* Offers cb bytes to `put` (a non-blocking write of fd: answers the bytes
 * taken, or -1 with errno set) until all are taken or limitMs passes (0:
 * no limit), waiting with `wait` (poll(2) through the module's table) for
 * room in between; *taken says how many went.  Answers ERROR_SUCCESS,
 * ERROR_TIMEOUT, or ERROR_GEN_FAILURE when put failed (errno says why). */
template <class Put, class Wait>
DWORD OfferWithin(int fd, const BYTE *buf, DWORD cb, DWORD *taken, ULONGLONG limitMs, Put put, Wait wait) {
  *taken = 0;
  ULONGLONG start = GetTickCount64();
  while (*taken < cb) {
    long k = static_cast<long>(put(buf + *taken, cb - *taken));
    if (k > 0) {
      *taken += static_cast<DWORD>(k);
      continue;
    }
    if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return ERROR_GEN_FAILURE;
    }
    if (limitMs && GetTickCount64() - start >= limitMs) {
      return ERROR_TIMEOUT;
    }
    pollfd pf{fd, POLLOUT, 0};
    wait(&pf, 1, 10);
  }
  return ERROR_SUCCESS;
}

/* ClosePort of a monitor whose port type P is ended by Drop. */
template <class P, void (*Drop)(P *)>
BOOL WINAPI ClosePortOf(HANDLE h) {
  P *p = static_cast<P *>(h);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Drop(p);
  delete p;
  return TRUE;
}

/* XcvClosePort of a monitor whose Xcv handles are P objects. */
template <class P>
BOOL WINAPI XcvClosePortOf(HANDLE h) {
  delete static_cast<P *>(h);
  return TRUE;
}

/* Shutdown of a monitor without instance state: nothing to end. */
inline VOID WINAPI NoShutdown(HANDLE) {}

/* SetPortTimeOuts of a monitor whose port type P has `timeouts` guarded
 * by `mu`. */
template <class P>
BOOL WINAPI SetPortTimeOutsOf(HANDLE h, LPCOMMTIMEOUTS cto, DWORD) {
  P *p = static_cast<P *>(h);
  if (!p || !cto) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(p->mu);
  p->timeouts = *cto;
  return TRUE;
}

/* InitializePrintMonitor2 of a monitor without instance state: its table,
 * which also stands as the instance handle. */
inline LPMONITOR2 AnswerTable(PMONITORINIT init, PHANDLE monitor, MONITOR2 *table) {
  if (!init || !monitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *monitor = reinterpret_cast<HANDLE>(table);
  return table;
}

/* Where the Local Port monitor's added ports are kept: the value names of
 * the Ports key, or under a 9x profile the keys of win.ini's [Ports]. */
inline const char16_t kLocalPortsKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

inline bool LocalPortsInWinIni() { return pl::Profile().platformId == VER_PLATFORM_WIN32_WINDOWS; }

/* The added ports' names (see above), in their order there. */
inline std::vector<std::u16string> LocalPortNames() {
  std::vector<std::u16string> out;
  if (LocalPortsInWinIni()) {
    std::vector<WCHAR> keys(32768);
    const DWORD n = GetProfileStringW(u"Ports", nullptr, u"", keys.data(), DWORD(keys.size()));
    for (DWORD at = 0; at < n && keys[at];) {
      const std::u16string name(keys.data() + at);
      at += DWORD(name.size() + 1);
      out.push_back(name);
    }
    return out;
  }
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLocalPortsKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  WCHAR name[MAX_PATH];
  for (DWORD i = 0;; ++i) {
    DWORD n = MAX_PATH;
    if (RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (n) out.emplace_back(name, n);
  }
  RegCloseKey(k);
  return out;
}

/* Records an added port there; 0 or the error. */
inline DWORD AddLocalPortName(const std::u16string &port) {
  if (LocalPortsInWinIni()) return WriteProfileStringW(u"Ports", port.c_str(), u"") ? 0 : GetLastError();
  HKEY k;
  LONG e = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLocalPortsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
  if (e != ERROR_SUCCESS) return DWORD(e);
  e = RegSetValueExW(k, port.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(u""), sizeof(WCHAR));
  RegCloseKey(k);
  return DWORD(e);
}

}  // namespace portmon

#endif
