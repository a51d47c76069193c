/*
 * portlist.h - what the port monitor modules share: their EnumPorts answer
 * (levels 1 and 2 packed with the size protocol) and the time-out values.
 */
#ifndef SPOOL_PORTLIST_H
#define SPOOL_PORTLIST_H

#include <cstring>
#include <string>
#include <vector>

#include "windows.h"
#include "winspool.h"

namespace portmon {

/* The all-ones time-out value ("no wait" for reads). */
constexpr DWORD kNoWait = 0xFFFFFFFF;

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

}  // namespace portmon

#endif
