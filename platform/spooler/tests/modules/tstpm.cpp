/*
 * tstpm.cpp - a test port monitor ("Test Port", ports TEST1: and TEST2:,
 * and TEST3: once its AddPort has run).
 * It appends what it takes to C:\capture_<port>.bin and logs its calls to
 * C:\tstpm.log.  Values of its own key script faults: MaxWrite (take at
 * most that many bytes a call), FailWrites (the next n writes take half
 * and answer FALSE), ZeroWrites (the next n writes take nothing, TRUE).
 */
#include <algorithm>

#include "common.h"

namespace {

using namespace tstmon;

const std::u16string kLog = u"C:\\tstpm.log";
Reg g_reg;

/* An open port. */
struct Port {
  std::u16string name; /* TEST1: or TEST2: */
  bool inJob = false;  /* between StartDocPort and EndDocPort */
};

std::u16string CaptureOf(const std::u16string &port) {
  std::u16string stem = port;
  stem.erase(std::remove(stem.begin(), stem.end(), u':'), stem.end());
  return u"C:\\capture_" + stem + u".bin";
}

BOOL WINAPI PmEnumPorts(HANDLE, LPWSTR, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  const char16_t *names[] = {u"TEST1:", u"TEST2:", u"TEST3:"};
  const DWORD count = g_reg.Number(u"Added") ? 3 : 2;
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  DWORD need = count * (sizeof(PORT_INFO_1W) + 7 * sizeof(WCHAR));
  *needed = need;
  *returned = 0;
  if (!buf || cb < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto *p = reinterpret_cast<PORT_INFO_1W *>(buf);
  WCHAR *text = reinterpret_cast<WCHAR *>(buf + count * sizeof(PORT_INFO_1W));
  for (DWORD i = 0; i < count; ++i) {
    std::copy(names[i], names[i] + 7, text + 7 * i);
    p[i].pName = text + 7 * i;
  }
  *returned = count;
  return TRUE;
}

/* AddPort: adds TEST3: (logged with the monitor name it was given). */
BOOL WINAPI PmAddPort(HANDLE, LPWSTR, HWND, LPWSTR monitor) {
  Log(kLog, "addport " + Narrow(monitor));
  g_reg.SetNumber(u"Added", 1);
  return TRUE;
}

BOOL WINAPI PmOpenPort(HANDLE, LPWSTR name, PHANDLE out) {
  Log(kLog, "open " + Narrow(name));
  *out = new Port{name};
  return TRUE;
}

BOOL WINAPI PmStartDocPort(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  auto *di = reinterpret_cast<DOC_INFO_1W *>(info);
  Log(kLog, "start " + Narrow(printer) + " " + std::to_string(job) + " " + std::to_string(level) + " " +
                Narrow(di ? di->pDatatype : nullptr));
  static_cast<Port *>(h)->inJob = true;
  return TRUE;
}

BOOL WINAPI PmWritePort(HANDLE h, LPBYTE buf, DWORD cb, LPDWORD written) {
  Port *p = static_cast<Port *>(h);
  *written = 0;
  if (g_reg.Take(u"ZeroWrites")) {
    return TRUE;
  }
  DWORD take = cb;
  if (DWORD max = g_reg.Number(u"MaxWrite")) {
    take = std::min(take, max);
  }
  bool fail = g_reg.Take(u"FailWrites");
  if (fail) {
    take /= 2;
  }
  Append(CaptureOf(p->name), buf, take);
  *written = take;
  if (fail) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI PmReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  return TRUE;
}

BOOL WINAPI PmEndDocPort(HANDLE h) {
  Log(kLog, "end");
  static_cast<Port *>(h)->inJob = false;
  return TRUE;
}

BOOL WINAPI PmClosePort(HANDLE h) {
  Port *p = static_cast<Port *>(h);
  Log(kLog, "close " + Narrow(p->name.c_str()));
  delete p;
  return TRUE;
}

/* Configuration calls: "IPAddress" answers u"127.0.0.1"; "Reset" (an
 * administrator's command) is logged. */
BOOL WINAPI PmXcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK granted, PHANDLE out) {
  Log(kLog, "xcvopen " + Narrow(object) + " " + std::to_string(granted));
  *out = new Port{object ? object : u""};
  return TRUE;
}

DWORD WINAPI PmXcvDataPort(HANDLE, LPCWSTR name, PBYTE, DWORD, PBYTE out, DWORD cbOut, PDWORD needed) {
  std::u16string n = name;
  if (n == u"IPAddress") {
    static const char16_t kAddr[] = u"127.0.0.1";
    *needed = sizeof kAddr;
    if (cbOut < sizeof kAddr || !out) {
      return ERROR_INSUFFICIENT_BUFFER;
    }
    std::copy(reinterpret_cast<const BYTE *>(kAddr), reinterpret_cast<const BYTE *>(kAddr) + sizeof kAddr, out);
    return ERROR_SUCCESS;
  }
  if (n == u"Reset") {
    Log(kLog, "xcv reset");
    *needed = 0;
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

BOOL WINAPI PmXcvClosePort(HANDLE h) {
  delete static_cast<Port *>(h);
  Log(kLog, "xcvclose");
  return TRUE;
}

VOID WINAPI PmShutdown(HANDLE) { Log(kLog, "shutdown"); }

MONITOR2 g_table = [] {
  MONITOR2 m{};
  m.cbSize = sizeof m;
  m.pfnEnumPorts = PmEnumPorts;
  m.pfnOpenPort = PmOpenPort;
  m.pfnStartDocPort = PmStartDocPort;
  m.pfnWritePort = PmWritePort;
  m.pfnReadPort = PmReadPort;
  m.pfnEndDocPort = PmEndDocPort;
  m.pfnClosePort = PmClosePort;
  m.pfnAddPort = PmAddPort;
  m.pfnXcvOpenPort = PmXcvOpenPort;
  m.pfnXcvDataPort = PmXcvDataPort;
  m.pfnXcvClosePort = PmXcvClosePort;
  m.pfnShutdown = PmShutdown;
  return m;
}();

}  // namespace

PLAPI LPMONITOR2 WINAPI InitializePrintMonitor2(PMONITORINIT init, PHANDLE monitor) {
  g_reg.init = *init;
  *monitor = reinterpret_cast<HANDLE>(&g_reg);
  Log(kLog, "init");
  return &g_table;
}
