/*
 * port_helpers.cpp - the list manager's port and address helpers
 * (list_manager.h): the kind of a local port, the addresses existing
 * network ports point at (the port monitors' registry values), the naming
 * of a found printer's port, the share test, the own adapter and the new
 * address of link-local printers.
 */
#include <cstdio>
#include <cstring>

#include "ipcfg.h"
#include "iphlpapi.h"
#include "list_manager.h"
#include "lmapibuf.h"
#include "lmshare.h"
#include "winsock2.h"

namespace {

const char kMonitors[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
const char kRpxPorts[] = "RZ TCP/IP RPX Port\\Ports";
const char kStandardPorts[] = "Standard TCP/IP Port\\Ports\\";
const char kLprPorts[] = "LPR Port\\Ports\\";
constexpr int kMaxPortNumber = 100; /* port names stop at number 99 */

template <size_t N>
void Put(char (&field)[N], const std::string &s) {
  std::snprintf(field, N, "%s", s.c_str());
}

/* A REG_SZ value of HKLM\<key> into out (260 bytes); false when missing. */
bool ReadValue(const std::string &key, const char *name, std::string *out) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  char buf[260] = {};
  DWORD type = 0, size = sizeof buf - 1;
  const bool ok = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) == ERROR_SUCCESS &&
                  (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(k);
  if (ok) *out = buf;
  return ok;
}

/* A dotted IPv4 text: inet_addr gives neither INADDR_NONE nor 0. */
bool IsDotted(const std::string &text) {
  const u_long a = inet_addr(text.c_str());
  return a != INADDR_NONE && a != 0;
}

/* The first address of a name in dotted form; false when it does not resolve. */
bool Resolve(const std::string &name, std::string *dotted) {
  hostent *h = gethostbyname(name.c_str());
  if (!h || !h->h_addr_list || !h->h_addr_list[0]) return false;
  in_addr a;
  std::memcpy(&a, h->h_addr_list[0], 4);
  *dotted = inet_ntoa(a);
  return true;
}

std::string Lower(std::string s) {
  if (!s.empty()) CharLowerBuffA(s.data(), DWORD(s.size()));
  return s;
}

}  // namespace

int CPrinterListManager::ClassifyPortName(const char *port) {
  if (port && std::strncmp(port, "USB", 3) == 0) return kPortUsb;
  if (port && std::strncmp(port, "LPT", 3) == 0) return kPortLocal;
  return 5;
}

BOOL CPrinterListManager::ReadRpxPortAddress(PortAddressRecord *r) const {
  std::string v;
  if (!ReadValue(std::string(kMonitors) + kRpxPorts, r->portName, &v)) return FALSE;
  r->found = 1;
  if (IsDotted(v)) {
    Put(r->address, v);
    return TRUE;
  }
  std::string dotted;
  if (!Resolve(v, &dotted)) return FALSE;
  Put(r->address, dotted);
  return TRUE;
}

BOOL CPrinterListManager::ReadPortAddress(PortAddressRecord *r) const {
  std::string key = kMonitors, value;
  const char *name;
  if (osCode_ >= 1 && osCode_ <= 3) {
    key += kRpxPorts;
    name = r->portName;
  } else if (osCode_ == 12) {
    key += std::string(kLprPorts) + r->portName;
    name = "Server Name";
  } else if (osCode_ >= 13 && osCode_ <= 17) {
    key += std::string(kStandardPorts) + r->portName;
    name = "IPAddress";
  } else if (osCode_ >= 18) {
    key += std::string(kStandardPorts) + r->portName;
    name = "HostName";
  } else {
    return FALSE;
  }
  if (!ReadValue(key, name, &value)) return FALSE;
  r->found = 1;
  Put(r->address, value);
  if (!IsDotted(value) && osCode_ >= 13 && osCode_ <= 17) {
    /* No address (an empty IPAddress, say): the port's host name. */
    std::string host, dotted;
    if (ReadValue(key, "HostName", &host)) {
      Put(r->address, host);
      if (Resolve(host, &dotted)) Put(r->address, dotted);
    }
  }
  return TRUE;
}

int CPrinterListManager::FindPortByAddress(PrinterDeviceRecord *d) const {
  if (d->PortKind != kPortTcpIp || !d->Address[0]) return 0;
  for (const PrinterWorkEntry &e : work_) {
    if (std::strcmp(e.port.address, d->Address) == 0) {
      Put(d->PortName, e.port.portName);
      d->ExistingPort = 1;
    }
  }
  return 0;
}

BOOL CPrinterListManager::PortExists(const PrinterDeviceRecord &d) const {
  if (d.PortKind != kPortTcpIp) return FALSE;
  DWORD need = 0, count = 0;
  EnumPortsA(nullptr, 1, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need + 1);
  if (!need || !EnumPortsA(nullptr, 1, buf.data(), need, &need, &count)) return FALSE;
  const auto *ports = reinterpret_cast<const PORT_INFO_1A *>(buf.data());
  const std::string want = Lower(d.PortName);
  for (DWORD i = 0; i < count; ++i) {
    if (ports[i].pName && Lower(ports[i].pName) == want) return TRUE;
  }
  return FALSE;
}

BOOL CPrinterListManager::IsSamePortAddress(const PrinterDeviceRecord &d) const {
  PortAddressRecord r{};
  Put(r.portName, d.PortName);
  return ReadPortAddress(&r) && r.found == 1 && std::strcmp(r.address, d.Address) == 0;
}

int CPrinterListManager::AssignPortName(PrinterDeviceRecord *d, int byAddress) {
  if (!byAddress) {
    std::snprintf(d->PortName, sizeof d->PortName, "NtwkPort%.2d", networkPortCounter_++);
    return 1;
  }
  FindPortByAddress(d);
  const DWORD kinds = GetDriverKindsOnPort(d->PortName);
  if ((kinds & kKindMain) && ((kinds & kKindPostScript) || !HasPostScript()) &&
      ((kinds & kKindFax) || !HasFax() || faxInf_.empty())) {
    return 0; /* every printer of the model already exists on that port */
  }
  if (d->ExistingPort) return 1;
  if (d->LinkLocalAddress) {
    std::snprintf(d->PortName, sizeof d->PortName, "NtwkPort%.2d", networkPortCounter_++);
    while (networkPortCounter_ < kMaxPortNumber && PortExists(*d)) {
      std::snprintf(d->PortName, sizeof d->PortName, "NtwkPort%.2d", networkPortCounter_++);
    }
    return 1;
  }
  std::string base = std::string("IP_") + d->Address;
  for (char &c : base) {
    if (c == '.') c = '_';
  }
  Put(d->PortName, base);
  for (int n = 1; PortExists(*d);) {
    if (IsSamePortAddress(*d)) {
      d->ExistingPort = 1; /* that port points at this printer already */
      break;
    }
    std::snprintf(d->PortName, sizeof d->PortName, "%s(%.2d)", base.c_str(), n++);
    if (n == kMaxPortNumber) break;
  }
  return 1;
}

BOOL CPrinterListManager::ShareExists(const char *name) {
  WCHAR wide[260] = {};
  if (!name || !MultiByteToWideChar(CP_OEMCP, 0, name, -1, wide, 260)) return FALSE;
  HMODULE lib = LoadLibraryA("Netapi32.DLL");
  if (!lib) return FALSE;
  using GetInfoFn = NET_API_STATUS(WINAPI *)(LMSTR, LMSTR, DWORD, LPBYTE *);
  using FreeFn = NET_API_STATUS(WINAPI *)(LPVOID);
  auto getInfo = reinterpret_cast<GetInfoFn>(GetProcAddress(lib, "NetShareGetInfo"));
  auto release = reinterpret_cast<FreeFn>(GetProcAddress(lib, "NetApiBufferFree"));
  BOOL found = FALSE;
  if (getInfo && release) {
    LPBYTE buf = nullptr;
    found = getInfo(nullptr, wide, 2, &buf) == NERR_Success;
    if (buf) release(buf);
  }
  FreeLibrary(lib);
  return found;
}

BOOL CPrinterListManager::GetOwnAdapterInfo(const char *, std::string *address, std::string *mask,
                                            std::string *gateway) {
  if (HMODULE lib = LoadLibraryA("Iphlpapi.dll")) {
    using GetAdaptersInfoFn = ULONG(WINAPI *)(PIP_ADAPTER_INFO, PULONG);
    auto fn = reinterpret_cast<GetAdaptersInfoFn>(GetProcAddress(lib, "GetAdaptersInfo"));
    ULONG size = 0;
    BOOL ok = FALSE;
    if (fn && fn(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size >= sizeof(IP_ADAPTER_INFO)) {
      std::vector<BYTE> buf(size);
      auto *a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data());
      if (fn(a, &size) == ERROR_SUCCESS) {
        *address = a->IpAddressList.IpAddress.String;
        *mask = a->IpAddressList.IpMask.String[0] ? a->IpAddressList.IpMask.String : "0.0.0.0";
        *gateway = a->GatewayList.IpAddress.String[0] ? a->GatewayList.IpAddress.String : "0.0.0.0";
        ok = TRUE;
      }
    }
    FreeLibrary(lib);
    if (ok) return TRUE;
  }
  /* The older way is wsock32's WsControl and its TCP/IP entity tables.
   * No wsock32 this wizard runs on offers it any more, so the fallback
   * takes its "function missing" branch: no answer. */
  HMODULE ws = LoadLibraryA("wsock32.dll");
  if (ws) FreeLibrary(ws);
  return FALSE;
}

int CPrinterListManager::ConfigureLinkLocalDevices(WORD language) {
  std::string address, mask, gateway;
  bool known = GetOwnAdapterInfo(search_.OwnAddress().c_str(), &address, &mask, &gateway) != FALSE;
  int result = 1;
  for (PrinterDeviceRecord &d : devices_) {
    if (!d.ToInstall || !d.LinkLocalAddress) continue;
    if (!known) {
      if (!asker_ || !asker_(language, &mask, &gateway)) return 0; /* Cancel ends the whole operation */
      known = true;
    }
    IpConfigRecord rec{};
    Put(rec.address, d.Address);
    Put(rec.mask, mask);
    Put(rec.gateway, gateway);
    in_addr current;
    current.s_addr = d.LinkLocalAddress;
    const std::string currentText = inet_ntoa(current);
    if (IpCfg::SetIP(currentText.c_str(), &rec) == 0) {
      d.LinkLocalAddress = 0;
    } else {
      result = 0;
    }
  }
  return result;
}
