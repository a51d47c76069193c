/*
 * pack.cpp - packing of the core's records into Windows structures (see
 * pack.h), the DEVMODE width conversions, and the structures' layouts the
 * A forms narrow their W answers and widen their callers' records with.
 */
#include "pack.h"

#include <cstddef>
#include <cstring>

#include "pl/codepage.h"
#include "pl/utf.h"
#include "advapi32.h"

namespace spool {

LPWSTR Packer::Str(const std::u16string &s) {
  return static_cast<LPWSTR>(Place(s.c_str(), (s.size() + 1) * sizeof(WCHAR), sizeof(WCHAR)));
}

LPWSTR Packer::MultiSz(const std::vector<std::u16string> &v) {
  if (v.empty()) {
    return nullptr;
  }
  std::u16string all;
  for (const std::u16string &s : v) {
    all += s;
    all += u'\0';
  }
  all += u'\0';
  return static_cast<LPWSTR>(Place(all.data(), all.size() * sizeof(WCHAR), sizeof(WCHAR)));
}

LPDEVMODEW Packer::DevMode(const std::vector<BYTE> &dm) {
  if (dm.empty()) {
    return nullptr;
  }
  return static_cast<LPDEVMODEW>(Place(dm.data(), dm.size(), sizeof(void *)));
}

void *Packer::Bytes(const std::vector<BYTE> &v) {
  return v.empty() ? nullptr : Place(v.data(), v.size(), sizeof(void *));
}

/* ---- DEVMODE widths ---- */

namespace {
constexpr size_t kNamesW = CCHDEVICENAME * sizeof(WCHAR);          /* device name, wide  */
constexpr size_t kFormAtW = offsetof(DEVMODEW, dmFormName);        /* form name, wide    */
constexpr size_t kFormAtA = offsetof(DEVMODEA, dmFormName);        /* form name, ANSI    */
constexpr size_t kNameShrink = sizeof(DEVMODEW) - sizeof(DEVMODEA); /* 64 bytes           */

void NameToA(const WCHAR *w, BYTE *a, size_t units) {
  std::u16string s(w, units);
  s = s.substr(0, s.find(u'\0'));
  std::string n = pl::WideToAnsi(s);
  n.resize(std::min(n.size(), units - 1));
  std::memset(a, 0, units);
  std::memcpy(a, n.data(), n.size());
}

void NameToW(const BYTE *a, WCHAR *w, size_t units) {
  std::string s(reinterpret_cast<const char *>(a), units);
  s = s.substr(0, s.find('\0'));
  std::u16string n = pl::AnsiToWide(s);
  n.resize(std::min(n.size(), units - 1));
  std::memset(w, 0, units * sizeof(WCHAR));
  std::memcpy(w, n.data(), n.size() * sizeof(WCHAR));
}
}  // namespace

std::vector<BYTE> DevModeWToA(const std::vector<BYTE> &w) {
  if (w.size() < offsetof(DEVMODEW, dmFields)) {
    return {};
  }
  DEVMODEW full{};
  WORD size = 0, extra = 0;
  std::memcpy(&size, w.data() + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, w.data() + offsetof(DEVMODEW, dmDriverExtra), 2);
  if (size < kFormAtW + kNamesW || size > sizeof(DEVMODEW) || w.size() < size + static_cast<size_t>(extra)) {
    return {};
  }
  std::memcpy(&full, w.data(), size);
  std::vector<BYTE> a(size - kNameShrink + extra);
  BYTE *out = a.data();
  NameToA(full.dmDeviceName, out, CCHDEVICENAME);
  std::memcpy(out + CCHDEVICENAME, w.data() + kNamesW, kFormAtW - kNamesW);
  NameToA(full.dmFormName, out + kFormAtA, CCHFORMNAME);
  std::memcpy(out + kFormAtA + CCHFORMNAME, w.data() + kFormAtW + kNamesW, size - kFormAtW - kNamesW);
  WORD sizeA = static_cast<WORD>(size - kNameShrink);
  std::memcpy(out + offsetof(DEVMODEA, dmSize), &sizeA, 2);
  std::memcpy(out + sizeA, w.data() + size, extra);
  return a;
}

std::vector<BYTE> DevModeAToW(const BYTE *a) {
  if (!a) {
    return {};
  }
  WORD size = 0, extra = 0;
  std::memcpy(&size, a + offsetof(DEVMODEA, dmSize), 2);
  std::memcpy(&extra, a + offsetof(DEVMODEA, dmDriverExtra), 2);
  if (size < kFormAtA + CCHFORMNAME || size > sizeof(DEVMODEA)) {
    return {};
  }
  WORD sizeW = static_cast<WORD>(size + kNameShrink);
  std::vector<BYTE> w(sizeW + static_cast<size_t>(extra));
  DEVMODEW full{};
  NameToW(a, full.dmDeviceName, CCHDEVICENAME);
  NameToW(a + kFormAtA, full.dmFormName, CCHFORMNAME);
  BYTE *out = w.data();
  std::memcpy(out, full.dmDeviceName, kNamesW);
  std::memcpy(out + kNamesW, a + CCHDEVICENAME, kFormAtA - CCHDEVICENAME);
  std::memcpy(out + kFormAtW, full.dmFormName, kNamesW);
  std::memcpy(out + kFormAtW + kNamesW, a + kFormAtA + CCHFORMNAME, size - kFormAtA - CCHFORMNAME);
  std::memcpy(out + offsetof(DEVMODEW, dmSize), &sizeW, 2);
  std::memcpy(out + sizeW, a + size, extra);
  return w;
}

std::vector<BYTE> DevModeBytes(const DEVMODEW *dm) {
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmFields)) {
    return {};
  }
  const BYTE *b = reinterpret_cast<const BYTE *>(dm);
  return std::vector<BYTE>(b, b + dm->dmSize + dm->dmDriverExtra);
}

/* ---- Structures ---- */

size_t PrinterLevelSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(PRINTER_INFO_1W);
    case 2: return sizeof(PRINTER_INFO_2W);
    case 3: return sizeof(PRINTER_INFO_3);
    case 4: return sizeof(PRINTER_INFO_4W);
    case 5: return sizeof(PRINTER_INFO_5W);
    case 8: return sizeof(PRINTER_INFO_8W);
    case 9: return sizeof(PRINTER_INFO_9W);
    default: return 0;
  }
}

size_t DriverLevelSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(DRIVER_INFO_1W);
    case 2: return sizeof(DRIVER_INFO_2W);
    case 3: return sizeof(DRIVER_INFO_3W);
    default: return 0;
  }
}

size_t PortLevelSize(DWORD level) {
  return level == 1 ? sizeof(PORT_INFO_1W) : level == 2 ? sizeof(PORT_INFO_2W) : 0;
}

size_t MonitorLevelSize(DWORD level) {
  return level == 1 ? sizeof(MONITOR_INFO_1W) : level == 2 ? sizeof(MONITOR_INFO_2W) : 0;
}

void FillPrinter(Packer &p, DWORD level, const PrinterView &v, size_t at) {
  BYTE *dst = p.At(at);
  switch (level) {
    case 1: {
      PRINTER_INFO_1W s{};
      s.Flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_ICON8;
      s.pDescription = p.Str(v.name + u"," + v.driver + u"," + v.location);
      s.pName = p.Str(v.name);
      s.pComment = p.Str(v.comment);
      if (dst) std::memcpy(dst, &s, sizeof s);
      break;
    }
    case 2: {
      PRINTER_INFO_2W s{};
      s.pServerName = nullptr;
      s.pPrinterName = p.Str(v.name);
      s.pShareName = p.Str(v.share);
      s.pPortName = p.Str(v.port);
      s.pDriverName = p.Str(v.driver);
      s.pComment = p.Str(v.comment);
      s.pLocation = p.Str(v.location);
      s.pDevMode = p.DevMode(v.devmode);
      s.pSepFile = p.Str(v.sepFile);
      s.pPrintProcessor = p.Str(v.processor);
      s.pDatatype = p.Str(v.datatype);
      s.pParameters = p.Str(v.parameters);
      s.pSecurityDescriptor = p.Bytes(v.security);
      s.Attributes = v.attributes;
      s.Priority = v.priority;
      s.DefaultPriority = v.defaultPriority;
      s.StartTime = v.startTime;
      s.UntilTime = v.untilTime;
      s.Status = v.fullStatus;
      s.cJobs = v.cJobs;
      s.AveragePPM = 0;
      if (dst) std::memcpy(dst, &s, sizeof s);
      break;
    }
    case 3: {
      PRINTER_INFO_3 s{};
      s.pSecurityDescriptor = p.Bytes(v.security);
      if (dst) std::memcpy(dst, &s, sizeof s);
      break;
    }
    case 4: {
      PRINTER_INFO_4W s{};
      s.pPrinterName = p.Str(v.name);
      s.pServerName = nullptr;
      s.Attributes = v.attributes;
      if (dst) std::memcpy(dst, &s, sizeof s);
      break;
    }
    case 5: {
      PRINTER_INFO_5W s{};
      s.pPrinterName = p.Str(v.name);
      s.pPortName = p.Str(v.port);
      s.Attributes = v.attributes;
      s.DeviceNotSelectedTimeout = v.notSelected;
      s.TransmissionRetryTimeout = v.retry;
      if (dst) std::memcpy(dst, &s, sizeof s);
      break;
    }
    case 8:
    case 9: {
      PRINTER_INFO_8W s{};
      s.pDevMode = p.DevMode(level == 8 ? v.devmode : v.userDevmode);
      if (dst) std::memcpy(dst, &s, sizeof s);
      break;
    }
    default:
      break;
  }
}

void FillDriver(Packer &p, DWORD level, const DriverRecord &d, size_t at) {
  BYTE *dst = p.At(at);
  if (level == 1) {
    DRIVER_INFO_1W s{};
    s.pName = p.Str(d.name);
    if (dst) std::memcpy(dst, &s, sizeof s);
    return;
  }
  DRIVER_INFO_3W s{};
  s.cVersion = d.version;
  s.pName = p.Str(d.name);
  s.pEnvironment = p.Str(d.env);
  s.pDriverPath = p.Str(d.driverPath);
  s.pDataFile = p.Str(d.dataFile);
  s.pConfigFile = p.Str(d.configFile);
  if (level >= 3) {
    s.pHelpFile = p.StrOrNull(d.helpFile);
    s.pDependentFiles = p.MultiSz(d.dependents);
    s.pMonitorName = p.StrOrNull(d.monitor);
    s.pDefaultDataType = p.StrOrNull(d.defaultDatatype);
  }
  if (dst) std::memcpy(dst, &s, DriverLevelSize(level));
}

void FillPort(Packer &p, DWORD level, const PortRecord &r, size_t at) {
  BYTE *dst = p.At(at);
  PORT_INFO_2W s{};
  s.pPortName = p.Str(r.name);
  if (level >= 2) {
    s.pMonitorName = p.Str(r.monitorDll);
    s.pDescription = p.Str(r.description);
    s.fPortType = r.type;
  }
  if (dst) std::memcpy(dst, &s, PortLevelSize(level));
}

void FillMonitor(Packer &p, DWORD level, const MonitorRecord &m, size_t at) {
  BYTE *dst = p.At(at);
  MONITOR_INFO_2W s{};
  s.pName = p.Str(m.name);
  if (level >= 2) {
    s.pEnvironment = p.Str(m.env);
    s.pDLLName = p.Str(m.dll);
  }
  if (dst) std::memcpy(dst, &s, MonitorLevelSize(level));
}

void FillForm(Packer &p, const FormRecord &f, size_t at) {
  BYTE *dst = p.At(at);
  FORM_INFO_1W s{};
  s.Flags = f.flags;
  s.pName = p.Str(f.name);
  s.Size.cx = f.cx;
  s.Size.cy = f.cy;
  s.ImageableArea = f.area;
  if (dst) std::memcpy(dst, &s, sizeof s);
}

void FillJob(Packer &p, const JobRecord &j, size_t at) {
  BYTE *dst = p.At(at);
  JOB_INFO_1W s{};
  s.JobId = j.id;
  s.pPrinterName = p.Str(j.printer);
  s.pMachineName = p.Str(j.machine);
  s.pUserName = p.Str(j.user);
  s.pDocument = p.Str(j.document);
  s.pDatatype = p.Str(j.datatype);
  s.pStatus = p.StrOrNull(j.statusText);
  s.Status = j.status;
  s.Priority = j.priority;
  s.Position = j.position;
  s.TotalPages = j.totalPages;
  s.PagesPrinted = j.pagesPrinted;
  s.Submitted = j.submitted;
  if (dst) std::memcpy(dst, &s, sizeof s);
}

std::u16string FromW(const WCHAR *s) { return s ? std::u16string(s) : std::u16string(); }

/* ---- The A forms' layouts ---- */

namespace {

using pl::AnsiField;
using pl::AnsiPointer;

/* The A form of a DEVMODEW (DEVMODEA), and of a security descriptor (its
 * bytes as they are). */
std::vector<BYTE> NarrowDevMode(const void *dm, size_t *align) {
  *align = sizeof(void *);
  return DevModeWToA(DevModeBytes(static_cast<const DEVMODEW *>(dm)));
}
std::vector<BYTE> WidenDevMode(const void *dm) { return DevModeAToW(static_cast<const BYTE *>(dm)); }
std::vector<BYTE> SecurityBytes(const void *sd, size_t *align) {
  *align = sizeof(void *);
  const BYTE *b = static_cast<const BYTE *>(sd);
  return std::vector<BYTE>(b, b + GetSecurityDescriptorLength(const_cast<void *>(sd)));
}

#define PL_TEXT(type, field) AnsiPointer{offsetof(type, field), AnsiField::kText, nullptr, nullptr}
#define PL_DEVMODE(type, field) \
  AnsiPointer{offsetof(type, field), AnsiField::kConverted, &NarrowDevMode, &WidenDevMode}
#define PL_SECURITY(type, field) AnsiPointer{offsetof(type, field), AnsiField::kConverted, &SecurityBytes, nullptr}

constexpr AnsiPointer kPrinter1[] = {PL_TEXT(PRINTER_INFO_1W, pDescription), PL_TEXT(PRINTER_INFO_1W, pName),
                                     PL_TEXT(PRINTER_INFO_1W, pComment)};
constexpr AnsiPointer kPrinter2[] = {
    PL_TEXT(PRINTER_INFO_2W, pServerName),  PL_TEXT(PRINTER_INFO_2W, pPrinterName),
    PL_TEXT(PRINTER_INFO_2W, pShareName),   PL_TEXT(PRINTER_INFO_2W, pPortName),
    PL_TEXT(PRINTER_INFO_2W, pDriverName),  PL_TEXT(PRINTER_INFO_2W, pComment),
    PL_TEXT(PRINTER_INFO_2W, pLocation),    PL_DEVMODE(PRINTER_INFO_2W, pDevMode),
    PL_TEXT(PRINTER_INFO_2W, pSepFile),     PL_TEXT(PRINTER_INFO_2W, pPrintProcessor),
    PL_TEXT(PRINTER_INFO_2W, pDatatype),    PL_TEXT(PRINTER_INFO_2W, pParameters),
    PL_SECURITY(PRINTER_INFO_2W, pSecurityDescriptor)};
constexpr AnsiPointer kPrinter3[] = {PL_SECURITY(PRINTER_INFO_3, pSecurityDescriptor)};
constexpr AnsiPointer kPrinter4[] = {PL_TEXT(PRINTER_INFO_4W, pPrinterName), PL_TEXT(PRINTER_INFO_4W, pServerName)};
constexpr AnsiPointer kPrinter5[] = {PL_TEXT(PRINTER_INFO_5W, pPrinterName), PL_TEXT(PRINTER_INFO_5W, pPortName)};
constexpr AnsiPointer kPrinter8[] = {PL_DEVMODE(PRINTER_INFO_8W, pDevMode)};
constexpr AnsiPointer kDriver3[] = {
    PL_TEXT(DRIVER_INFO_3W, pName),       PL_TEXT(DRIVER_INFO_3W, pEnvironment),
    PL_TEXT(DRIVER_INFO_3W, pDriverPath), PL_TEXT(DRIVER_INFO_3W, pDataFile),
    PL_TEXT(DRIVER_INFO_3W, pConfigFile), PL_TEXT(DRIVER_INFO_3W, pHelpFile),
    AnsiPointer{offsetof(DRIVER_INFO_3W, pDependentFiles), AnsiField::kTexts, nullptr, nullptr},
    PL_TEXT(DRIVER_INFO_3W, pMonitorName), PL_TEXT(DRIVER_INFO_3W, pDefaultDataType)};
constexpr AnsiPointer kPort2[] = {PL_TEXT(PORT_INFO_2W, pPortName), PL_TEXT(PORT_INFO_2W, pMonitorName),
                                  PL_TEXT(PORT_INFO_2W, pDescription)};
constexpr AnsiPointer kForm1[] = {PL_TEXT(FORM_INFO_1W, pName)};
constexpr AnsiPointer kJob1[] = {PL_TEXT(JOB_INFO_1W, pPrinterName), PL_TEXT(JOB_INFO_1W, pMachineName),
                                 PL_TEXT(JOB_INFO_1W, pUserName),    PL_TEXT(JOB_INFO_1W, pDocument),
                                 PL_TEXT(JOB_INFO_1W, pDatatype),    PL_TEXT(JOB_INFO_1W, pStatus)};

constexpr AnsiPointer kDriver1[] = {PL_TEXT(DRIVER_INFO_1W, pName)};
constexpr AnsiPointer kDoc1[] = {PL_TEXT(DOC_INFO_1W, pDocName), PL_TEXT(DOC_INFO_1W, pOutputFile),
                                 PL_TEXT(DOC_INFO_1W, pDatatype)};

#undef PL_TEXT
#undef PL_DEVMODE
#undef PL_SECURITY

/* A layout over the first n pointers of a table (the W structures of a
 * higher level begin with those of the lower). */
template <size_t N>
constexpr pl::AnsiRecord Layout(size_t size, const AnsiPointer (&p)[N], size_t n = N) {
  return pl::AnsiRecord{size, p, n};
}

const pl::AnsiRecord kPrinterLayouts[] = {
    Layout(sizeof(PRINTER_INFO_1W), kPrinter1), Layout(sizeof(PRINTER_INFO_2W), kPrinter2),
    Layout(sizeof(PRINTER_INFO_3), kPrinter3),  Layout(sizeof(PRINTER_INFO_4W), kPrinter4),
    Layout(sizeof(PRINTER_INFO_5W), kPrinter5),
};
const pl::AnsiRecord kPrinter8Layout = Layout(sizeof(PRINTER_INFO_8W), kPrinter8);
const pl::AnsiRecord kDriverLayouts[] = {
    Layout(sizeof(DRIVER_INFO_1W), kDriver1), Layout(sizeof(DRIVER_INFO_2W), kDriver3, 5),
    Layout(sizeof(DRIVER_INFO_3W), kDriver3),
};
const pl::AnsiRecord kPortLayouts[] = {Layout(sizeof(PORT_INFO_1W), kPort2, 1), Layout(sizeof(PORT_INFO_2W), kPort2)};

}  // namespace

const pl::AnsiRecord kFormLayout = Layout(sizeof(FORM_INFO_1W), kForm1);
const pl::AnsiRecord kDocLayout = Layout(sizeof(DOC_INFO_1W), kDoc1);
const pl::AnsiRecord kJobLayout = Layout(sizeof(JOB_INFO_1W), kJob1);
const pl::AnsiRecord kTextLayout = {0, nullptr, 0};

const pl::AnsiRecord *PrinterLayout(DWORD level) {
  if (level >= 1 && level <= 5) {
    return &kPrinterLayouts[level - 1];
  }
  return level == 8 || level == 9 ? &kPrinter8Layout : nullptr;
}

const pl::AnsiRecord *DriverLayout(DWORD level) { return level >= 1 && level <= 3 ? &kDriverLayouts[level - 1] : nullptr; }

const pl::AnsiRecord *PortLayout(DWORD level) { return level >= 1 && level <= 2 ? &kPortLayouts[level - 1] : nullptr; }

}  // namespace spool
