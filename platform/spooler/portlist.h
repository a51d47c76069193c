/*
 * portlist.h - what the port monitor modules share: their EnumPorts answer
 * (levels 1 and 2 packed with the size protocol), the time-out values, the
 * device nodes of the machine root's run folder, the write loop bounded by
 * the write time-out, and the entry points that are the same in each
 * (ClosePort, SetPortTimeOuts, InitializePrintMonitor2's answer).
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

}  // namespace portmon

#endif
