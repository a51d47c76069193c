/*
 * core_ports.cpp - the spooler core's ports and monitors: the monitors
 * registered and started, the ports they report (and the local and
 * TCP/IP ports listed while their monitor is not loaded), the monitors'
 * configuration handles, the ports' status, and the monitors a printer's
 * path goes through.
 */
#include "core_ports.h"

#include <algorithm>

#include "core_drivers.h"
#include "core_notify.h"
#include "core_printers.h"
#include "kernel32.h"
#include "portlist.h"
#include "regutil.h"

namespace spool {

namespace {

/* The monitors registered at first start. */
struct DefaultMonitor {
  const char16_t *name; /* monitor name  */
  const char16_t *dll;  /* its module    */
};

constexpr DefaultMonitor kDefaultMonitors[] = {
    {u"Local Port", u"localspl.dll"},
    {u"USB Monitor", u"usbmon.dll"},
    {u"Standard TCP/IP Port", u"tcpmon.dll"},
};

/* The started monitor named so, or nullptr.  Call with s.mu held. */
std::shared_ptr<Monitor> LoadedMonitorNamed(State &s, const std::u16string &name) {
  for (const std::shared_ptr<Monitor> &m : s.started) {
    if (NameEquals(m->name, name)) {
      return m;
    }
  }
  return nullptr;
}

/* Adds the ports not listed yet (names compare without case); the first
 * listing of a name stays.  Call with s.mu held. */
void MergePorts(State &s, const std::vector<PortRecord> &ports) {
  for (const PortRecord &p : ports) {
    bool known = std::any_of(s.ports.begin(), s.ports.end(), [&](const PortRecord &r) { return NameEquals(r.name, p.name); });
    if (!known && !p.name.empty()) {
      s.ports.push_back(p);
    }
  }
}

/* Registers the built-in monitors at first start: while no monitor key has
 * a Driver value, each built-in one gets its own (a key an installation
 * made early, say for the TCP/IP ports below it, included). */
void RegisterDefaultMonitors(RegKey &root) {
  for (const std::u16string &sub : root.SubKeys()) {
    RegKey k;
    if (k.Open(root.get(), sub, false, KEY_READ) == ERROR_SUCCESS && !k.Sz(u"Driver").empty()) {
      return; /* not the first start */
    }
  }
  for (const DefaultMonitor &m : kDefaultMonitors) {
    RegKey k;
    if (k.Open(root.get(), m.name, true) == ERROR_SUCCESS) {
      k.SetSz(u"Driver", m.dll);
    }
  }
}

}  // namespace

void LoadMonitorsAndPorts(State &s) {
  RegKey root;
  if (root.Open(HKEY_LOCAL_MACHINE, kMonitorsKey, true) == ERROR_SUCCESS) {
    RegisterDefaultMonitors(root);
  } else {
    root.Open(HKEY_LOCAL_MACHINE, kMonitorsKey, false, KEY_READ);
  }
  for (const std::u16string &sub : root.SubKeys()) {
    RegKey k;
    if (k.Open(root.get(), sub, false, KEY_READ) != ERROR_SUCCESS) {
      continue;
    }
    MonitorRecord m{sub, NativeEnvironment(), k.Sz(u"Driver")};
    if (m.dll.empty()) {
      LogSkipped(u"monitor key " + sub + u" (no Driver value)");
      continue;
    }
    s.monitors.push_back(m);
    if (std::shared_ptr<Monitor> loaded = LoadMonitor(m.name, m.dll)) {
      s.started.push_back(loaded);
    }
  }
  /* Ports that loaded port monitors report. */
  for (const std::shared_ptr<Monitor> &m : s.started) {
    MergePorts(s, MonitorPorts(*m));
  }
  /* The local ports, also while their monitor is not loaded: the fixed
   * ones, then the names of the Ports key (win.ini's [Ports] under 9x). */
  std::vector<PortRecord> local;
  const PortRecord localPort{u"", u"localspl.dll", u"Local Port", PORT_TYPE_WRITE};
  for (const char16_t *n : {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"FILE:"}) {
    local.push_back(localPort);
    local.back().name = n;
  }
  for (const std::u16string &n : portmon::LocalPortNames()) {
    local.push_back(localPort);
    local.back().name = n;
  }
  MergePorts(s, local);
  /* Standard TCP/IP ports, also while their monitor is not loaded: one key
   * each below the monitor's Ports key. */
  RegKey tcp;
  if (tcp.Open(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\Standard TCP/IP Port\\Ports", false,
               KEY_READ) == ERROR_SUCCESS) {
    std::vector<PortRecord> keyed;
    for (const std::u16string &n : tcp.SubKeys()) {
      keyed.push_back(PortRecord{n, u"TCPMON.DLL", u"Standard TCP/IP Port", PORT_TYPE_WRITE | PORT_TYPE_READ});
    }
    MergePorts(s, keyed);
  }
}

bool PortKnown(State &s, const std::u16string &name) {
  auto known = [&] {
    return std::any_of(s.ports.begin(), s.ports.end(), [&](const PortRecord &p) { return NameEquals(p.name, name); });
  };
  if (known()) return true;
  /* A port that appeared since the start (a USB printer plugged): the
   * loaded monitors are asked for their ports again. */
  for (const std::shared_ptr<Monitor> &m : s.started) MergePorts(s, MonitorPorts(*m));
  return known();
}

/* ",XcvMonitor name" or ",XcvPort port": a handle to the monitor's
 * configuration calls.  Administrators get SERVER_ACCESS_ADMINISTER, other
 * callers reads only. */
DWORD OpenXcv(State &s, const std::u16string &local, bool admin, std::shared_ptr<Handle> h, HandleRef *out, Locked &l) {
  static const std::u16string kMon = u",XcvMonitor ", kPort = u",XcvPort ";
  std::shared_ptr<Monitor> m;
  std::u16string object;
  if (local.compare(0, kMon.size(), kMon) == 0) {
    m = LoadedMonitorNamed(s, local.substr(kMon.size()));
  } else if (local.compare(0, kPort.size(), kPort) == 0) {
    object = local.substr(kPort.size());
    for (const PortRecord &r : s.ports) {
      if (NameEquals(r.name, object)) {
        m = LoadedMonitorNamed(s, r.description);
      }
    }
  }
  if (!m || !m->fn->pfnXcvOpenPort || !m->fn->pfnXcvDataPort) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  l.lock.unlock();
  DWORD granted = admin ? SERVER_ACCESS_ADMINISTER : SERVER_ACCESS_ENUMERATE;
  HANDLE x = nullptr;
  if (!m->fn->pfnXcvOpenPort(m->handle, object.empty() ? nullptr : object.c_str(), granted, &x)) {
    return GetLastError() ? GetLastError() : ERROR_INVALID_PRINTER_NAME;
  }
  h->server = true;
  h->granted = granted;
  h->admin = admin;
  XcvOpened(*m, x);
  h->xcvMonitor = m;
  h->xcv = x;
  *out = h;
  return ERROR_SUCCESS;
}

DWORD XcvData(const HandleRef &h, const std::u16string &name, const BYTE *in, DWORD cbIn, BYTE *out, DWORD cbOut,
              DWORD *needed, DWORD *status) {
  if (!h || !h->xcv) {
    return ERROR_INVALID_HANDLE;
  }
  {
    Locked l;
    if (h->generation != l.s.generation) {
      return ERROR_INVALID_HANDLE;
    }
  }
  /* Callers other than administrators may read the port's address only. */
  if (!h->admin && name != u"IPAddress" && name != u"HostAddress") {
    *status = ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }
  std::vector<BYTE> input(in, in + (in ? cbIn : 0));
  *status = h->xcvMonitor->fn->pfnXcvDataPort(h->xcv, name.c_str(), input.data(), cbIn, out, cbOut, needed);
  if (name == u"AddPort" && *status == ERROR_SUCCESS) {
    std::vector<PortRecord> ports = MonitorPorts(*h->xcvMonitor);
    Locked l;
    MergePorts(l.s, ports);
  }
  if (name == u"DeletePort" && *status == ERROR_SUCCESS) {
    /* The monitor's ports it no longer reports leave the list. */
    const std::vector<PortRecord> ports = MonitorPorts(*h->xcvMonitor);
    Locked l;
    std::erase_if(l.s.ports, [&](const PortRecord &r) {
      return NameEquals(r.description, h->xcvMonitor->name) &&
             std::none_of(ports.begin(), ports.end(), [&](const PortRecord &q) { return NameEquals(q.name, r.name); });
    });
  }
  return ERROR_SUCCESS;
}

DWORD EnumPorts(std::vector<PortRecord> *out) {
  Locked l;
  State &s = l.s;
  *out = s.ports;
  return ERROR_SUCCESS;
}

DWORD EnumMonitors(std::vector<MonitorRecord> *out) {
  Locked l;
  State &s = l.s;
  *out = s.monitors;
  return ERROR_SUCCESS;
}

DWORD SetPortStatus(const std::u16string &port, DWORD status) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  Locked l;
  if (!PortKnown(l.s, port)) {
    return ERROR_UNKNOWN_PORT;
  }
  if (status >= sizeof kPortStatusMap / sizeof kPortStatusMap[0]) {
    return ERROR_INVALID_PARAMETER;
  }
  l.s.portStatus[UpperName(port)] = status;
  for (const PrinterRecord &p : l.s.printers) {
    if (NameEquals(p.port, port)) {
      Notify(l.s, p.name, PRINTER_CHANGE_SET_PRINTER);
    }
  }
  return ERROR_SUCCESS;
}

DWORD AddMonitor(const MonitorRecord &in) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  if (!in.env.empty() && !NameEquals(in.env, NativeEnvironment())) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  if (in.name.empty() || in.name.find(u'\\') != std::u16string::npos || !PlainFileName(in.dll)) {
    return ERROR_INVALID_PARAMETER;
  }
  {
    Locked l;
    if (std::any_of(l.s.monitors.begin(), l.s.monitors.end(),
                    [&](const MonitorRecord &m) { return NameEquals(m.name, in.name); })) {
      return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
    }
  }
  std::shared_ptr<Monitor> m = LoadMonitor(in.name, in.dll);
  if (!m) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(kMonitorsKey) + u"\\" + in.name).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::u16string(kMonitorsKey) + u"\\" + in.name).c_str());
    return ERROR_MOD_NOT_FOUND;
  }
  std::vector<PortRecord> ports = MonitorPorts(*m);
  RegKey k;
  k.Open(HKEY_LOCAL_MACHINE, std::u16string(kMonitorsKey) + u"\\" + in.name, true);
  k.SetSz(u"Driver", in.dll);
  Locked l;
  l.s.monitors.push_back(MonitorRecord{in.name, NativeEnvironment(), in.dll});
  l.s.started.push_back(m);
  MergePorts(l.s, ports);
  return ERROR_SUCCESS;
}

DWORD AddPort(const std::u16string &monitor, HWND hwnd) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  std::shared_ptr<Monitor> m;
  {
    Locked l;
    m = LoadedMonitorNamed(l.s, monitor);
  }
  if (!m || m->language) {
    return ERROR_UNKNOWN_PRINT_MONITOR;
  }
  if (!m->fn->pfnAddPort) {
    return ERROR_NOT_SUPPORTED;
  }
  /* The monitor's call runs with no lock held: it may call back. */
  std::u16string name = m->name;
  SetLastError(ERROR_SUCCESS);
  if (!m->fn->pfnAddPort(m->handle, nullptr, hwnd, name.data())) {
    DWORD e = GetLastError();
    return e ? e : ERROR_GEN_FAILURE;
  }
  std::vector<PortRecord> ports = MonitorPorts(*m);
  Locked l;
  MergePorts(l.s, ports);
  return ERROR_SUCCESS;
}

DWORD DeleteMonitor(const std::u16string &name) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  std::shared_ptr<Monitor> gone;
  {
    Locked l;
    State &s = l.s;
    auto it = std::find_if(s.monitors.begin(), s.monitors.end(),
                           [&](const MonitorRecord &m) { return NameEquals(m.name, name); });
    if (it == s.monitors.end()) {
      return ERROR_UNKNOWN_PRINT_MONITOR;
    }
    for (const PrinterRecord &p : s.printers) {
      const DriverRecord *d = FindDriver(s, NativeEnvironment(), p.driver);
      bool viaPort = std::any_of(s.ports.begin(), s.ports.end(), [&](const PortRecord &r) {
        return NameEquals(r.name, p.port) && NameEquals(r.description, name);
      });
      if (viaPort || (d && NameEquals(d->monitor, name))) {
        return ERROR_PRINT_MONITOR_IN_USE;
      }
    }
    s.monitors.erase(it);
    s.ports.erase(std::remove_if(s.ports.begin(), s.ports.end(),
                                 [&](const PortRecord &r) { return NameEquals(r.description, name); }),
                  s.ports.end());
    for (auto m = s.started.begin(); m != s.started.end(); ++m) {
      if (NameEquals((*m)->name, name)) {
        gone = *m;
        s.started.erase(m);
        break;
      }
    }
  }
  gone.reset(); /* unloaded now, or by the path or Xcv handle that still uses it */
  std::u16string key = std::u16string(kMonitorsKey) + u"\\" + name;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  return ERROR_SUCCESS;
}

/* The monitors a printer's path goes through: its port's monitor, and with
 * bidi on, its driver's language monitor.  Call with s.mu held. */
PathMonitors MonitorsOf(State &s, const PrinterRecord &p) {
  PathMonitors m;
  for (const PortRecord &r : s.ports) {
    if (NameEquals(r.name, p.port)) {
      m.pm = LoadedMonitorNamed(s, r.description);
    }
  }
  if (m.pm && m.pm->language) {
    m.pm.reset();
  }
  const DriverRecord *d = FindDriver(s, NativeEnvironment(), p.driver);
  if (m.pm && (p.attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) && d && !d->monitor.empty()) {
    m.lm = LoadedMonitorNamed(s, d->monitor);
    if (m.lm && !m.lm->language) {
      m.lm.reset();
    }
  }
  return m;
}

}  // namespace spool
