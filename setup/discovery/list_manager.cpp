/*
 * list_manager.cpp - CPrinterListManager (list_manager.h): the vectors,
 * the snapshot of installed printers, the printer list, the names and the
 * clash checks.  The model's reading is in setup_ini.cpp, the port and
 * address helpers in port_helpers.cpp, USB in usb_identify.cpp.
 */
#include "list_manager.h"

#include <cstdio>
#include <cstring>

#include "classify.h"
#include "ipcfg.h"
#include "wow64.h"
#include "winsock2.h"

namespace {

/* How long the snapshot retries when printers are added while it reads. */
constexpr DWORD kSnapshotRetryMs = 5000;
/* Bound on the candidates a name search tries (a name that cannot grow any
 * more would otherwise be tried forever). */
constexpr int kMaxNameCandidates = 1000;

/* Copies s into a fixed field, cut to fit. */
template <size_t N>
void Put(char (&field)[N], const std::string &s) {
  std::snprintf(field, N, "%s", s.c_str());
}

/* The upper-case form of an ANSI text, by which names compare without
 * regard to case (CharUpperBuff). */
std::string Folded(const char *text) {
  std::string s = text ? text : "";
  if (!s.empty()) CharUpperBuffA(s.data(), DWORD(s.size()));
  return s;
}

/* The lower-case form of an ANSI text (CharLowerBuff). */
std::string Lower(std::string s) {
  if (!s.empty()) CharLowerBuffA(s.data(), DWORD(s.size()));
  return s;
}

bool SameText(const char *a, const char *b) { return lstrcmpiA(a ? a : "", b ? b : "") == 0; }
bool Same(const char *a, const char *b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

/* A format checked by IsSafeNameFormat, filled with one argument. */
template <class T>
std::string Fill(const std::string &format, T value) {
  if (format.empty()) return "";
  char out[260];
  std::snprintf(out, sizeof out, format.c_str(), value);
  return out;
}

/* Every occurrence of `from` in s replaced by `to`; *replaced counts them. */
std::string ReplaceAll(const std::string &s, const std::string &from, const std::string &to, int *replaced) {
  *replaced = 0;
  if (from.empty()) return s;
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at).append(to);
    ++*replaced;
  }
  return out.append(s, at, std::string::npos);
}

}  // namespace

CPrinterListManager::SnapshotScope::SnapshotScope(CPrinterListManager *m) : m_(m) {
  if (m_->scopeDepth_++ == 0) m_->SnapshotInstalledPrinters();
}

CPrinterListManager::SnapshotScope::~SnapshotScope() { --m_->scopeDepth_; }

CPrinterListManager::CPrinterListManager() {
  osCode_ = ClassifyWindows();
  WSADATA d;
  wsaStarted_ = WSAStartup(MAKEWORD(1, 1), &d) == 0;
}

CPrinterListManager::~CPrinterListManager() {
  if (wsaStarted_) WSACleanup();
}

const std::string &CPrinterListManager::NameFormat(int which) const {
  return which == 0 ? formatNet_ : which == 1 ? formatAdd_ : formatShare_;
}

/* ---- the installed printers ---- */

int CPrinterListManager::SnapshotInstalledPrinters() {
  snapshot_.clear();
  snapshotCount_ = 0;
  installedNames_.clear();
  installedShares_.clear();
  ++snapshotsTaken_;
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD need = 0, count = 0;
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count)) return 0; /* none */
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    std::vector<BYTE> buf(need);
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buf.data(), need, &need, &count)) {
      snapshot_ = std::move(buf);
      snapshotCount_ = count;
      /* The name tests of a build look names up here, not in the list. */
      for (DWORD i = 0; i < count; ++i) {
        installedNames_.insert(Folded(Installed(i)->pPrinterName));
        installedShares_.insert(Folded(Installed(i)->pShareName));
      }
      return int(count);
    }
    /* The tick difference is right across the counter's wrap. */
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || GetTickCount() - start >= kSnapshotRetryMs) return 0;
  }
}

const PRINTER_INFO_2A *CPrinterListManager::Installed(DWORD i) const {
  return reinterpret_cast<const PRINTER_INFO_2A *>(snapshot_.data()) + i;
}

BOOL CPrinterListManager::PrinterNameExists(const std::string &name) {
  SnapshotScope scope(this);
  return installedNames_.count(Folded(name.c_str())) ? TRUE : FALSE;
}

BOOL CPrinterListManager::ShareNameExists(const std::string &name) {
  SnapshotScope scope(this);
  return installedShares_.count(Folded(name.c_str())) ? TRUE : FALSE;
}

std::string CPrinterListManager::GetDriverOfPrinter(const char *name) {
  SnapshotScope scope(this);
  std::string driver;
  for (DWORD i = 0; i < snapshotCount_; ++i) {
    if (Same(Installed(i)->pPrinterName, name)) driver = Installed(i)->pDriverName ? Installed(i)->pDriverName : "";
  }
  return driver;
}

/* ---- the work list ---- */

int CPrinterListManager::BuildWorkList() {
  work_.clear();
  SnapshotScope scope(this);
  for (DWORD i = 0; i < snapshotCount_; ++i) {
    const PRINTER_INFO_2A &p = *Installed(i);
    const char *d = p.pDriverName ? p.pDriverName : "";
    if (!*d || !(d == kr_ || d == psColor_ || d == psMono_ || d == fax_)) continue;
    PrinterWorkEntry e{};
    Put(e.driver, d);
    Put(e.printer, p.pPrinterName ? p.pPrinterName : "");
    Put(e.port.portName, p.pPortName ? p.pPortName : "");
    if (!ReadRpxPortAddress(&e.port) && osCode_ >= 13) ReadPortAddress(&e.port);
    work_.push_back(e);
  }
  return int(work_.size());
}

/* The kind bits of one work entry's driver. */
static DWORD KindOf(const PrinterWorkEntry &e, const std::string &kr, const std::string &psColor,
                    const std::string &psMono, const std::string &fax) {
  DWORD k = 0;
  if (!kr.empty() && kr == e.driver) k |= kKindMain;
  if ((!psColor.empty() && psColor == e.driver) || (!psMono.empty() && psMono == e.driver)) k |= kKindPostScript;
  if (!fax.empty() && fax == e.driver) k |= kKindFax;
  return k;
}

DWORD CPrinterListManager::FindInstalledKinds(const PRINTER_INFO_2A &printer) const {
  DWORD bits = 0;
  for (const PrinterWorkEntry &e : work_) {
    if (Same(e.driver, printer.pDriverName) && Same(e.printer, printer.pPrinterName) &&
        Same(e.port.portName, printer.pPortName)) {
      bits |= KindOf(e, kr_, psColor_, psMono_, fax_);
    }
  }
  return bits;
}

DWORD CPrinterListManager::GetDriverKindsOnPort(const char *port) const {
  DWORD bits = 0;
  for (const PrinterWorkEntry &e : work_) {
    if (Same(e.port.portName, port)) bits |= KindOf(e, kr_, psColor_, psMono_, fax_);
  }
  return bits;
}

/* ---- devices ---- */

int CPrinterListManager::Refresh(int flags) {
  if (flags & kRefreshClear) ClearDevices();
  if (flags & kRefreshNetwork) AddSearchResults((flags & kRefreshPortNaming) ? 1 : 0);
  if (flags & kRefreshInstalled) {
    if (reenumerate_) reenumerate_(model_);
    RebuildExistingPrinters();
  }
  if (flags & kRefreshManual) AppendManualDevices();
  return GetDeviceCount();
}

int CPrinterListManager::AddSearchResults(int portNaming) {
  search_.Search((osCode_ == 18 || osCode_ == 19) ? (kSearchIpv4 | kSearchIpv6) : kSearchIpv4);
  return AppendSearchResults(portNaming);
}

PrinterDeviceRecord CPrinterListManager::MakeNetworkDevice(const SnmpSearchResult &r) const {
  PrinterDeviceRecord d{};
  Put(d.Address, r.address);
  const u_long a = inet_addr(r.address);
  const bool linkLocal = a != INADDR_NONE && (ntohl(a) & 0xFFFF0000u) == 0xA9FE0000u; /* 169.254/16 */
  if (IpCfg::GetIPInfo(r.address, "public") == 32 && linkLocal) {
    Put(d.Address, "0.0.0.0");
    d.LinkLocalAddress = DWORD(a);
  }
  d.PortKind = kPortTcpIp;
  d.ToInstall = 1;
  return d;
}

int CPrinterListManager::AppendSearchResults(int portNaming) {
  networkPortCounter_ = 0;
  for (int i = 0; i < search_.ResultCount(); ++i) {
    const SnmpSearchResult &r = search_.Results()[i];
    PrinterDeviceRecord d = MakeNetworkDevice(r);
    if (!AssignPortName(&d, portNaming)) continue; /* every printer of the model already exists on that port */
    const std::string mac = r.mac;
    Put(d.DisplayName, Fill(formatNet_, mac.size() > 6 ? mac.c_str() + 6 : ""));
    Put(d.ModelSection, modelSection_);
    d.AnswerFlags = r.answerFlags;
    Put(d.HardwareAddress, mac);
    devices_.push_back(d);
  }
  return GetDeviceCount();
}

void CPrinterListManager::AddManualDevice(const PrinterDeviceRecord &device) {
  PrinterDeviceRecord d = device;
  const int number = manualCounter_++;
  Put(d.DisplayName, Fill(formatAdd_, number));
  Put(d.ModelSection, modelSection_);
  char hw[18];
  std::snprintf(hw, sizeof hw, "-%.5d", number);
  Put(d.HardwareAddress, hw);
  devices_.push_back(d);
  manual_.push_back(d);
}

int CPrinterListManager::AddLocalPortDevice(const PRINTER_INFO_2A &printer) {
  const int kind = ClassifyPortName(printer.pPortName);
  if (kind != kPortUsb && kind != kPortLocal) return -1;
  PrinterDeviceRecord d{};
  d.PortKind = DWORD(kind);
  Put(d.DisplayName, printer.pPrinterName ? printer.pPrinterName : "");
  Put(d.PortName, printer.pPortName ? printer.pPortName : "");
  Put(d.ModelSection, modelSection_);
  d.ExistingPort = 1;
  d.ToInstall = 1;
  d.HasInstalledPrinter = 1;
  devices_.push_back(d);
  return GetDeviceCount() - 1;
}

int CPrinterListManager::AppendManualDevices() {
  devices_.insert(devices_.end(), manual_.begin(), manual_.end());
  return GetDeviceCount();
}

void CPrinterListManager::ClearDevices() { devices_.clear(); }

void CPrinterListManager::ClearManualDevices() {
  manual_.clear();
  manualCounter_ = 0;
}

void CPrinterListManager::ClearPrinters() { printers_.clear(); }

int CPrinterListManager::GetDevice(int index, PrinterDeviceRecord *out) const {
  if (index < 0 || index >= GetDeviceCount() || !out) return 0;
  *out = devices_[size_t(index)];
  return 1;
}

int CPrinterListManager::GetPrinter(int index, TargetPrinterRecord *out) const {
  if (index < 0 || index >= GetPrinterCount() || !out) return 0;
  *out = printers_[size_t(index)];
  return 1;
}

int CPrinterListManager::ReplaceDevice(int index, const PrinterDeviceRecord &device) {
  if (index < 0 || index >= GetDeviceCount()) return 0;
  devices_[size_t(index)] = device;
  return 1;
}

int CPrinterListManager::ReplacePrinter(int index, const TargetPrinterRecord &printer) {
  if (index < 0 || index >= GetPrinterCount()) return 0;
  printers_[size_t(index)] = printer;
  return 1;
}

int CPrinterListManager::SetPrinterSelected(int index, int selected) {
  if (index < 0 || index >= GetPrinterCount()) return 0;
  printers_[size_t(index)].Selected = DWORD(selected);
  return 1;
}

int CPrinterListManager::SetDefaultPrinter(int index) {
  if (index < 0 || index >= GetPrinterCount()) return 0;
  for (size_t i = 0; i < printers_.size(); ++i) printers_[i].MakeDefault = i == size_t(index) ? 1 : 0;
  return 1;
}

BOOL CPrinterListManager::TestDevice(int index, int what) const {
  if (index < 0 || index >= GetDeviceCount()) return FALSE;
  const PrinterDeviceRecord &d = devices_[size_t(index)];
  if (what == 0) return d.LinkLocalAddress != 0;
  if (what == 1) return d.PortKind == kPortTcpIp && !d.AddedByHand && !d.ExistingPort;
  return TRUE;
}

/* ---- existing printers ---- */

TargetPrinterRecord CPrinterListManager::ExistingRecord(const PRINTER_INFO_2A &p, int deviceIndex) const {
  TargetPrinterRecord r{};
  r.DriverPdlCode = kPdlKr;
  Put(r.LogicalPrinterName, p.pPrinterName ? p.pPrinterName : "");
  r.Shared = (osCode_ >= 1 && osCode_ <= 3) ? 0 : ((p.Attributes & PRINTER_ATTRIBUTE_SHARED) ? 1 : 0);
  if (r.Shared) Put(r.ShareName, MakeShareName(r.LogicalPrinterName));
  r.DeviceIndex = DWORD(deviceIndex);
  r.MakeDefault = 0;
  r.ColourMode = 1;
  r.Selected = 1;
  r.Exists = 1;
  return r;
}

void CPrinterListManager::TakeOverInstalled(const PRINTER_INFO_2A &p) {
  const int index = AddLocalPortDevice(p);
  existing_.push_back(ExistingRecord(p, index));
}

int CPrinterListManager::RebuildExistingPrinters() {
  existing_.clear();
  for (size_t i = devices_.size(); i-- > 0;) {
    if (devices_[i].HasInstalledPrinter) devices_.erase(devices_.begin() + long(i));
  }
  SnapshotScope scope(this);
  for (DWORD i = 0; i < snapshotCount_; ++i) {
    const PRINTER_INFO_2A &p = *Installed(i);
    if (kr_.empty() || !Same(p.pDriverName, kr_.c_str()) || (FindInstalledKinds(p) & kKindMain)) continue;
    TakeOverInstalled(p);
  }
  return int(existing_.size());
}

BOOL CPrinterListManager::KeepInstalledPrinter(const char *name) {
  SnapshotScope scope(this);
  for (DWORD i = 0; i < snapshotCount_; ++i) {
    if (Same(Installed(i)->pPrinterName, name)) {
      TakeOverInstalled(*Installed(i));
      return TRUE;
    }
  }
  return FALSE;
}

/* ---- the printer list ---- */

int CPrinterListManager::BuildPrinterList(int selectBits, int share, int makeDefault, int takeOverExisting,
                                          int dropFaxWithoutInf) {
  SnapshotScope scope(this);
  if (osCode_ >= 1 && osCode_ <= 3) share = 0;
  if (dropFaxWithoutInf && faxInf_.empty()) selectBits &= ~4;
  printerNameCounter_ = 0;
  shareNameCounter_ = 0;
  printers_.clear();
  auto bit = [&](int n) { return DWORD((selectBits >> n) & 1); };
  /* The PostScript and fax printers that go with a main printer. */
  auto companions = [&](const std::string &base, const std::string &mainShare, DWORD shared, DWORD index) {
    /* One companion: its code, name, share suffix and selection bit. */
    auto add = [&](DWORD code, const std::string &name, const char *shareFormat, int selectBit) {
      TargetPrinterRecord r{};
      r.DriverPdlCode = code;
      Put(r.LogicalPrinterName, name);
      std::snprintf(r.ShareName, sizeof r.ShareName, shareFormat, mainShare.c_str());
      r.Shared = shared;
      r.ColourMode = 1;
      r.DeviceIndex = index;
      r.Selected = bit(selectBit);
      printers_.push_back(r);
    };
    if (HasPostScript()) add(kPdlPsColor, MakePsPrinterName(base), "%.10sPS", 1);
    if (HasFax()) add(kPdlFax, MakeFaxPrinterName(base), "%.10sF", 2);
  };
  for (size_t i = 0; i < devices_.size(); ++i) {
    const PrinterDeviceRecord &d = devices_[i];
    if (d.ToInstall && !d.HasInstalledPrinter) {
      TargetPrinterRecord m{};
      m.DriverPdlCode = kPdlKr;
      Put(m.LogicalPrinterName, MakeUniquePrinterName(d.DisplayName));
      Put(m.ShareName, NextShareName());
      m.Shared = d.PortKind == kPortNetworkPath ? 0 : DWORD(share ? 1 : 0);
      m.MakeDefault = DWORD(makeDefault ? 1 : 0);
      m.ColourMode = 1;
      m.DeviceIndex = DWORD(i);
      m.Selected = bit(0);
      printers_.push_back(m);
      companions(d.DisplayName, m.ShareName, m.Shared, DWORD(i));
    } else if (d.HasInstalledPrinter) {
      for (TargetPrinterRecord &e : existing_) {
        if (e.DeviceIndex != DWORD(i)) continue;
        e.MakeDefault = DWORD(makeDefault ? 1 : 0);
        if (takeOverExisting) {
          e.Shared = DWORD(share ? 1 : 0);
          if (!e.ShareName[0]) Put(e.ShareName, MakeShareName(e.LogicalPrinterName));
        }
        printers_.push_back(e);
        companions(e.LogicalPrinterName, MakeShareName(e.LogicalPrinterName), e.Shared, DWORD(i));
      }
    }
  }
  return GetPrinterCount();
}

int CPrinterListManager::RecheckSelectedPrinters() {
  int n = 0;
  for (TargetPrinterRecord &p : printers_) {
    if (!p.Selected || p.DeviceIndex >= devices_.size()) continue;
    if (devices_[p.DeviceIndex].ToInstall) ++n;
    else p.Selected = 0;
  }
  return n;
}

int CPrinterListManager::CountPrintersToInstall() const {
  int n = 0;
  for (const TargetPrinterRecord &p : printers_) {
    if (p.Selected && p.DeviceIndex < devices_.size() && devices_[p.DeviceIndex].ToInstall) ++n;
  }
  return n;
}

BOOL CPrinterListManager::GetSingleTcpIpAddress(std::string *address) const {
  const PrinterDeviceRecord *only = nullptr;
  int n = 0;
  for (const PrinterDeviceRecord &d : devices_) {
    if (d.ToInstall && d.PortKind == kPortTcpIp) {
      only = &d;
      ++n;
    }
  }
  *address = n == 1 ? only->Address : "";
  return n == 1;
}

BOOL CPrinterListManager::NeedsAdobePsDriver() const {
  if (psInf_.empty() || osCode_ >= 18) return FALSE;
  const bool sharedOnly = osCode_ >= 13;
  if (sharedOnly && (!serverFlag_ || setupcommon::IsWow64())) return FALSE;
  for (const TargetPrinterRecord &p : printers_) {
    if (!p.Selected || (p.DriverPdlCode != kPdlPsColor && p.DriverPdlCode != kPdlPsMono)) continue;
    if (p.DeviceIndex >= devices_.size() || !devices_[p.DeviceIndex].ToInstall) continue;
    if (sharedOnly && !p.Shared) continue;
    return TRUE;
  }
  return FALSE;
}

/* ---- clash checks ---- */

BOOL CPrinterListManager::CheckDuplicateDevices(int *index, int *flags) const {
  *flags = 0;
  for (size_t i = 0; i < devices_.size(); ++i) {
    const PrinterDeviceRecord &d = devices_[i];
    if (!d.ToInstall || d.PortKind != kPortTcpIp) continue;
    if (d.LinkLocalAddress && Same(d.Address, "0.0.0.0")) *flags |= kClashNoAddress;
    for (size_t j = i + 1; j < devices_.size(); ++j) {
      if (devices_[j].ToInstall && Lower(devices_[j].PortName) == Lower(d.PortName)) {
        *flags |= kClashPortName;
        break;
      }
    }
    if (*flags) {
      *index = int(i);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CPrinterListManager::CheckPortConflicts(int *index, int *flags) const {
  *flags = 0;
  DWORD need = 0, count = 0;
  EnumPortsA(nullptr, 2, nullptr, 0, &need, &count);
  std::vector<BYTE> buf(need + 1);
  if (!need || !EnumPortsA(nullptr, 2, buf.data(), need, &need, &count)) return FALSE;
  const auto *ports = reinterpret_cast<const PORT_INFO_2A *>(buf.data());
  for (DWORD p = 0; p < count; ++p) {
    const std::string port = Lower(ports[p].pPortName ? ports[p].pPortName : "");
    for (size_t i = 0; i < devices_.size(); ++i) {
      const PrinterDeviceRecord &d = devices_[i];
      if (d.ToInstall && d.PortKind == kPortTcpIp && !d.ExistingPort && Lower(d.PortName) == port) {
        *flags = kClashPortName;
        *index = int(i);
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL CPrinterListManager::CheckDuplicatePrinters(int *index, int *flags) const {
  *flags = 0;
  for (size_t i = 0; i < printers_.size(); ++i) {
    const TargetPrinterRecord &a = printers_[i];
    if (!a.Selected) continue;
    for (size_t j = i + 1; j < printers_.size(); ++j) {
      const TargetPrinterRecord &b = printers_[j];
      if (!b.Selected) continue;
      if (SameText(a.LogicalPrinterName, b.LogicalPrinterName)) *flags |= kClashPrinterName;
      if (a.Shared && b.Shared &&
          (SameText(a.ShareName, b.ShareName) || SameText(a.ShareName, b.LogicalPrinterName))) {
        *flags |= kClashShareName;
      }
      if (*flags) {
        *index = int(i);
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL CPrinterListManager::CheckNameConflicts(int *index, int *flags) {
  *flags = 0;
  SnapshotScope scope(this);
  for (DWORD k = 0; k < snapshotCount_; ++k) {
    const PRINTER_INFO_2A &inst = *Installed(k);
    for (size_t i = 0; i < printers_.size(); ++i) {
      const TargetPrinterRecord &r = printers_[i];
      if (!r.Selected) continue;
      if (SameText(inst.pPrinterName, r.LogicalPrinterName)) {
        const bool renamed = r.DeviceIndex < devices_.size() &&
                             !Same(r.LogicalPrinterName, devices_[r.DeviceIndex].DisplayName);
        if (!r.Exists || renamed) *flags |= kClashPrinterName;
      }
      if (r.Shared && (SameText(inst.pShareName, r.ShareName) || ShareExists(r.ShareName))) *flags |= kClashShareName;
      if (*flags) {
        *index = int(i);
        return TRUE;
      }
    }
  }
  return FALSE;
}

/* ---- names ---- */

std::string CPrinterListManager::MakeUniquePrinterName(const std::string &base) {
  SnapshotScope scope(this);
  std::string candidate;
  for (int tries = 0; tries < kMaxNameCandidates; ++tries) {
    char buf[260];
    if (printerNameCounter_ == 0) std::snprintf(buf, sizeof buf, "%s", base.c_str());
    else std::snprintf(buf, sizeof buf, "%s (%.2d)", base.c_str(), printerNameCounter_);
    ++printerNameCounter_;
    candidate = buf;
    if (!PrinterNameExists(candidate)) break;
  }
  return candidate;
}

/* base with every occurrence of the KR driver name replaced by `driver`,
 * or, when nothing was replaced, `fallback` ("%.57s-PS") filled with base. */
static std::string CompanionName(const std::string &base, const std::string &kr, const std::string &driver,
                                 const char *fallback) {
  int replaced = 0;
  const std::string name = ReplaceAll(base, kr, driver, &replaced);
  char buf[260];
  if (replaced == 0) std::snprintf(buf, sizeof buf, fallback, base.c_str());
  else std::snprintf(buf, sizeof buf, "%s", name.c_str());
  return buf;
}

std::string CPrinterListManager::MakePsPrinterName(const std::string &base) const {
  return CompanionName(base, kr_, psColor_, "%.57s-PS");
}

std::string CPrinterListManager::MakeFaxPrinterName(const std::string &base) const {
  return CompanionName(base, kr_, fax_, "%.57sFAX");
}

std::string CPrinterListManager::NextShareName() {
  SnapshotScope scope(this);
  std::string candidate;
  for (int tries = 0; tries < kMaxNameCandidates; ++tries) {
    candidate = Fill(formatShare_, shareNameCounter_++);
    if (!ShareNameExists(candidate)) break;
  }
  return candidate;
}

std::string CPrinterListManager::MakeShareName(const std::string &name) {
  static const char kDropped[] = "\"=\\|[;+:*],<>/? ";
  std::string out;
  for (char c : name) {
    if (!std::strchr(kDropped, c) || c == 0) out += c;
    if (out.size() == 12) break;
  }
  return out;
}
