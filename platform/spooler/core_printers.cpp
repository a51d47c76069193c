/*
 * core_printers.cpp - the spooler core's printers: their keys in the
 * registry (written through), their default descriptor, the handles of
 * OpenPrinter, and the printer calls (a printer's status joins its
 * port's and its jobs').
 */
#include "core_printers.h"

#include <algorithm>

#include "core_data.h"
#include "core_default.h"
#include "core_drivers.h"
#include "core_jobs.h"
#include "core_notify.h"
#include "core_ports.h"
#include "core_sender.h"
#include "kernel32.h"
#include "pl/access.h"
#include "pl/codepage.h"
#include "pl/root.h"
#include "regutil.h"

namespace spool {

namespace {

/* Appends an access-allowed ACE (flags, mask, SID) to an ACL's ACE bytes. */
void AppendAce(std::vector<BYTE> *acl, BYTE flags, DWORD mask, const std::vector<BYTE> &sid) {
  WORD size = static_cast<WORD>(8 + sid.size());
  acl->push_back(ACCESS_ALLOWED_ACE_TYPE);
  acl->push_back(flags);
  acl->push_back(static_cast<BYTE>(size & 0xFF));
  acl->push_back(static_cast<BYTE>(size >> 8));
  for (int i = 0; i < 4; ++i) {
    acl->push_back(static_cast<BYTE>(mask >> (8 * i)));
  }
  acl->insert(acl->end(), sid.begin(), sid.end());
}

/* Administrators and SYSTEM: PRINTER_ALL_ACCESS and inherit-only
 * JOB_ALL_ACCESS; Everyone: PRINTER_ACCESS_USE | READ_CONTROL; CREATOR
 * OWNER: inherit-only JOB_ALL_ACCESS.  Owner Administrators, group SYSTEM. */
std::vector<BYTE> DefaultPrinterSecurity() {
  const std::vector<BYTE> admins = pl::MakeSid(5, {32, 544});
  const std::vector<BYTE> system = pl::MakeSid(5, {18});
  const std::vector<BYTE> everyone = pl::MakeSid(1, {0});
  const std::vector<BYTE> creator = pl::MakeSid(3, {0});
  const BYTE inheritOnly = INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE;
  std::vector<BYTE> aces;
  AppendAce(&aces, 0, PRINTER_ALL_ACCESS, admins);
  AppendAce(&aces, inheritOnly, JOB_ALL_ACCESS, admins);
  AppendAce(&aces, 0, PRINTER_ALL_ACCESS, system);
  AppendAce(&aces, inheritOnly, JOB_ALL_ACCESS, system);
  AppendAce(&aces, 0, PRINTER_ACCESS_USE | READ_CONTROL, everyone);
  AppendAce(&aces, inheritOnly, JOB_ALL_ACCESS, creator);
  std::vector<BYTE> acl(8);
  WORD aclSize = static_cast<WORD>(8 + aces.size());
  acl[0] = ACL_REVISION;
  acl[2] = static_cast<BYTE>(aclSize & 0xFF);
  acl[3] = static_cast<BYTE>(aclSize >> 8);
  acl[4] = 6;
  acl.insert(acl.end(), aces.begin(), aces.end());
  pl::SdParts parts;
  parts.control = SE_DACL_PRESENT;
  parts.owner = admins.data();
  parts.group = system.data();
  parts.dacl = reinterpret_cast<const ACL *>(acl.data());
  std::vector<BYTE> out(pl::SelfRelativeLength(parts));
  pl::WriteSelfRelative(parts, out.data());
  return out;
}

/* True when print processor `name` is registered for the native
 * environment (a key below its Print Processors key).  Only winprint
 * processes jobs; a printer may still name another registered one. */
bool ProcessorRegistered(const std::u16string &name) {
  const Environment *e = FindEnvironment(NativeEnvironment());
  RegKey k;
  return e && !name.empty() && name.find(u'\\') == std::u16string::npos &&
         k.Open(HKEY_LOCAL_MACHINE, std::u16string(kEnvironmentsKey) + u"\\" + e->name + u"\\Print Processors\\" + name,
                false, KEY_READ) == ERROR_SUCCESS;
}

}  // namespace

void LoadPrinters(State &s) {
  RegKey root;
  if (root.Open(HKEY_LOCAL_MACHINE, kPrintersKey, false, KEY_READ) != ERROR_SUCCESS) {
    return;
  }
  for (const std::u16string &sub : root.SubKeys()) {
    RegKey k;
    if (k.Open(root.get(), sub, false, KEY_READ) != ERROR_SUCCESS) {
      continue;
    }
    PrinterRecord p;
    p.name = k.Sz(u"Name");
    p.port = k.Sz(u"Port");
    p.driver = k.Sz(u"Printer Driver");
    if (p.name.empty() || p.driver.empty()) {
      LogSkipped(u"printer key " + sub);
      continue;
    }
    p.processor = k.Sz(u"Print Processor", u"winprint");
    p.datatype = k.Sz(u"Datatype", u"RAW");
    p.share = k.Sz(u"Share Name");
    p.location = k.Sz(u"Location");
    p.comment = k.Sz(u"Description");
    p.sepFile = k.Sz(u"Separator File");
    p.parameters = k.Sz(u"Parameters");
    p.attributes = k.Dword(u"Attributes");
    p.priority = k.Dword(u"Priority", 1);
    p.defaultPriority = k.Dword(u"Default Priority");
    p.startTime = k.Dword(u"StartTime");
    p.untilTime = k.Dword(u"UntilTime");
    p.status = k.Dword(u"Status");
    p.notSelected = k.Dword(u"dnsTimeout", 15000);
    p.retry = k.Dword(u"txTimeout", 45000);
    p.devmode = k.Binary(u"Default DevMode");
    p.security = k.Binary(u"Security");
    pl::SdParts parts;
    if (p.security.empty() || !pl::ParseSecurityDescriptor(p.security.data(), &parts, p.security.size())) {
      p.security = DefaultPrinterSecurity();
    }
    s.printers.push_back(std::move(p));
  }
}

PrinterRecord *FindPrinter(State &s, const std::u16string &name) {
  for (PrinterRecord &p : s.printers) {
    if (NameEquals(p.name, name)) {
      return &p;
    }
  }
  return nullptr;
}

std::u16string PrinterKeyPath(const std::u16string &name) {
  std::u16string sub = name;
  std::replace(sub.begin(), sub.end(), u'\\', u',');
  return std::u16string(kPrintersKey) + u"\\" + sub;
}

namespace {

/* Writes a printer's values (write-through of the loaded state). */
void StorePrinter(const PrinterRecord &p) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(p.name), true) != ERROR_SUCCESS) {
    return;
  }
  k.SetSz(u"Name", p.name);
  k.SetSz(u"Port", p.port);
  k.SetSz(u"Printer Driver", p.driver);
  k.SetSz(u"Print Processor", p.processor);
  k.SetSz(u"Datatype", p.datatype);
  k.SetSz(u"Share Name", p.share);
  k.SetSz(u"Location", p.location);
  k.SetSz(u"Description", p.comment);
  k.SetSz(u"Separator File", p.sepFile);
  k.SetSz(u"Parameters", p.parameters);
  k.SetDword(u"Attributes", p.attributes);
  k.SetDword(u"Priority", p.priority);
  k.SetDword(u"Default Priority", p.defaultPriority);
  k.SetDword(u"StartTime", p.startTime);
  k.SetDword(u"UntilTime", p.untilTime);
  k.SetDword(u"Status", p.status);
  k.SetDword(u"dnsTimeout", p.notSelected);
  k.SetDword(u"txTimeout", p.retry);
  k.SetBinary(u"Default DevMode", p.devmode);
  k.SetBinary(u"Security", p.security);
  RegKey data;
  data.Open(k.get(), u"PrinterDriverData", true);
}

/* win.ini's [devices] and [PrinterPorts] entries of a printer (NULL
 * port: removed). */
void WriteWinIni(const std::u16string &name, const std::u16string *port) {
  if (port) {
    std::u16string dev = u"winspool," + *port;
    std::u16string pp = dev + u",15,45";
    WriteProfileStringW(u"devices", name.c_str(), dev.c_str());
    WriteProfileStringW(u"PrinterPorts", name.c_str(), pp.c_str());
  } else {
    WriteProfileStringW(u"devices", name.c_str(), nullptr);
    WriteProfileStringW(u"PrinterPorts", name.c_str(), nullptr);
  }
}

/* Remembers an open printer handle, so that a rename can follow it; drops
 * the handles closed since.  Call with s.mu held. */
void KeepHandle(State &s, const HandleRef &h) {
  std::erase_if(s.printerHandles, [](const std::weak_ptr<Handle> &w) { return w.expired(); });
  s.printerHandles.push_back(h);
}

/* Copies a key's values and subkeys, all levels, into to. */
void CopyKeyTree(HKEY from, HKEY to) {
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD n = 256, type = 0, size = 0;
    if (RegEnumValueW(from, i, name, &n, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      break;
    }
    std::vector<BYTE> data(size);
    DWORD got = size;
    n = 256;
    if (RegEnumValueW(from, i, name, &n, nullptr, &type, data.data(), &got) == ERROR_SUCCESS) {
      RegSetValueExW(to, name, 0, type, data.data(), got);
    }
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD n = 256;
    if (RegEnumKeyExW(from, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    RegKey a, b;
    if (a.Open(from, name, false, KEY_READ) == ERROR_SUCCESS && b.Open(to, name, true) == ERROR_SUCCESS) {
      CopyKeyTree(a.get(), b.get());
    }
  }
}

/* Gives printer p the new name to: its key moves (with its driver data),
 * and its jobs, open handles, notifications, win.ini entries and the
 * default printer follow.  The caller has checked the name.  Call with
 * s.mu held. */
void RenamePrinter(State &s, PrinterRecord *p, const std::u16string &to) {
  const std::u16string from = p->name;
  if (!NameEquals(from, to)) { /* a new case only keeps the key */
    RegKey a, b;
    if (a.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(from), false, KEY_READ) == ERROR_SUCCESS &&
        b.Open(HKEY_LOCAL_MACHINE, PrinterKeyPath(to), true) == ERROR_SUCCESS) {
      CopyKeyTree(a.get(), b.get());
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(from).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, PrinterKeyPath(from).c_str());
  }
  ForgetDataKey(&from);
  p->name = to;
  for (Job &j : s.jobs) {
    if (NameEquals(j.rec.printer, from)) {
      j.rec.printer = to;
      StoreShadow(j);
    }
  }
  for (const std::weak_ptr<Handle> &w : s.printerHandles) {
    if (HandleRef h = w.lock(); h && !h->server && NameEquals(h->printer, from)) {
      h->printer = to;
    }
  }
  for (const auto &w : s.watchers) {
    if (!w->server && NameEquals(w->printer, from)) {
      w->printer = to;
    }
  }
  WriteWinIni(from, nullptr);
  WriteWinIni(to, &p->port);
  if (NameEquals(DefaultPrinterName(), from)) {
    WriteDefaultPrinter(p);
  }
}

/* The local machine's "\\computer" prefix, compared without case. */
bool IsLocalServer(const std::u16string &name) {
  std::u16string local = u"\\\\" + pl::AnsiToWide(pl::Profile().computerName);
  return NameEquals(name, local);
}

}  // namespace

/* Strips a local "\\computer\" before a printer name; false for another
 * machine's name. */
bool LocalPrinterName(const std::u16string &in, std::u16string *out) {
  if (in.size() >= 2 && in[0] == u'\\' && in[1] == u'\\') {
    size_t slash = in.find(u'\\', 2);
    if (slash == std::u16string::npos || !IsLocalServer(in.substr(0, slash))) {
      return false;
    }
    *out = in.substr(slash + 1);
    return true;
  }
  *out = in;
  return true;
}

namespace {

/* A printer's status: its own bits (paused), its port's status through
 * the map, error and printing from its jobs. */
PrinterView ViewOf(State &s, const PrinterRecord &p) {
  PrinterView v;
  static_cast<PrinterRecord &>(v) = p;
  v.cJobs = JobCount(s, p.name);
  v.fullStatus = p.status;
  auto ps = s.portStatus.find(UpperName(p.port));
  if (ps != s.portStatus.end() && ps->second < sizeof kPortStatusMap / sizeof kPortStatusMap[0]) {
    v.fullStatus |= kPortStatusMap[ps->second];
  }
  for (const Job &j : s.jobs) {
    if (NameEquals(j.rec.printer, p.name)) {
      v.fullStatus |= (j.rec.status & JOB_STATUS_ERROR) ? PRINTER_STATUS_ERROR : 0;
      v.fullStatus |= (j.rec.status & JOB_STATUS_PRINTING) ? PRINTER_STATUS_PRINTING : 0;
    }
  }
  return v;
}

/* The caller's own DEVMODE of a printer (its hive), or empty. */
std::vector<BYTE> ReadUserDevmode(const std::u16string &printer) {
  RegKey k;
  if (k.Open(HKEY_CURRENT_USER, kUserDevModesKey, false, KEY_READ) != ERROR_SUCCESS) {
    return {};
  }
  return k.Binary(printer.c_str());
}

}  // namespace

DWORD OpenPrinter(const std::u16string *name, DWORD desired, HandleRef *out) {
  pl::Token token = Caller();
  Locked l;
  State &s = l.s;
  auto h = std::make_shared<Handle>();
  h->generation = s.generation;
  if (!name || name->empty() || IsLocalServer(*name)) {
    /* The server: every caller may enumerate, administrators administer. */
    DWORD want = desired ? desired : SERVER_ACCESS_ENUMERATE;
    GENERIC_MAPPING map{SERVER_READ, SERVER_WRITE, SERVER_EXECUTE, SERVER_ALL_ACCESS};
    pl::MapGeneric(&want, map);
    DWORD allowed = IsAdmin(token) ? SERVER_ALL_ACCESS : SERVER_READ;
    if (want & ~allowed & ~static_cast<DWORD>(MAXIMUM_ALLOWED)) {
      return ERROR_ACCESS_DENIED;
    }
    h->server = true;
    h->granted = (want & MAXIMUM_ALLOWED) ? allowed : want;
    *out = h;
    return ERROR_SUCCESS;
  }
  std::u16string local;
  if (!LocalPrinterName(*name, &local) || local.empty()) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  if (local[0] == u',') {
    return OpenXcv(s, local, IsAdmin(token), h, out, l);
  }
  PrinterRecord *p = FindPrinter(s, local);
  if (!p) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  DWORD granted = 0;
  if (!pl::AccessCheck(&token, p->security.data(), desired ? desired : PRINTER_ACCESS_USE,
                       pl::GenericMappingOf(pl::SecuredKind::Printer), &granted)) {
    return GetLastError() == ERROR_INVALID_SECURITY_DESCR ? ERROR_INVALID_SECURITY_DESCR : ERROR_ACCESS_DENIED;
  }
  h->printer = p->name;
  h->granted = granted;
  KeepHandle(s, h);
  *out = h;
  return ERROR_SUCCESS;
}

bool IsServerHandle(const HandleRef &h) { return h && h->server; }

void ClosePrinter(const HandleRef &h) {
  if (h && h->job) {
    EndDoc(h, false);
  }
  if (h && h->xcv) {
    /* A restart closed it already, when it shut the monitor down. */
    XcvClose(*h->xcvMonitor, h->xcv);
    h->xcv = nullptr;
  }
}

DWORD GetPrinter(const HandleRef &h, PrinterView *out) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  *out = ViewOf(s, *p);
  out->userDevmode = ReadUserDevmode(p->name);
  return ERROR_SUCCESS;
}

DWORD SetPrinter(const HandleRef &h, SetWhat what, const PrinterView &in, DWORD command) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  if (what == SetWhat::Level9) {
    /* The caller's own DEVMODE, in the caller's hive. */
    RegKey k;
    if (LONG e = k.Open(HKEY_CURRENT_USER, kUserDevModesKey, true)) {
      return static_cast<DWORD>(e);
    }
    if (in.userDevmode.empty()) {
      RegDeleteValueW(k.get(), p->name.c_str());
      return ERROR_SUCCESS;
    }
    return static_cast<DWORD>(k.SetBinary(p->name.c_str(), in.userDevmode));
  }
  if (what == SetWhat::Level3) {
    if (!(h->granted & WRITE_DAC)) {
      return ERROR_ACCESS_DENIED;
    }
    std::vector<BYTE> copy;
    if (in.security.empty() || !pl::CopySecurityDescriptor(in.security.data(), &copy)) {
      return ERROR_INVALID_SECURITY_DESCR;
    }
    p->security = copy;
    StorePrinter(*p);
    Notify(s, p->name, PRINTER_CHANGE_SET_PRINTER);
    return ERROR_SUCCESS;
  }
  if (DWORD e = NeedAdminister(h)) {
    return e;
  }
  PrinterRecord next = *p;
  switch (what) {
    case SetWhat::Level2: {
      if (!in.port.empty() && !PortKnown(s, in.port)) {
        return ERROR_UNKNOWN_PORT;
      }
      if (!in.driver.empty() && !FindDriver(s, NativeEnvironment(), in.driver)) {
        return ERROR_UNKNOWN_PRINTER_DRIVER;
      }
      if (!in.name.empty() && in.name != p->name) {
        /* A rename: the rules of a new printer's name. */
        if (in.name.size() > 220 || in.name.find_first_of(u"\\,") != std::u16string::npos) {
          return ERROR_INVALID_PRINTER_NAME;
        }
        if (!NameEquals(in.name, p->name) && FindPrinter(s, in.name)) {
          return ERROR_PRINTER_ALREADY_EXISTS;
        }
        next.name = in.name;
      }
      next.share = in.share;
      next.port = in.port.empty() ? p->port : in.port;
      next.driver = in.driver.empty() ? p->driver : in.driver;
      next.comment = in.comment;
      next.location = in.location;
      next.sepFile = in.sepFile;
      next.parameters = in.parameters;
      if (!in.datatype.empty()) {
        next.datatype = in.datatype;
      }
      if (!in.devmode.empty()) {
        next.devmode = in.devmode;
      }
      if (!in.security.empty()) {
        std::vector<BYTE> copy;
        if (!pl::CopySecurityDescriptor(in.security.data(), &copy)) {
          return ERROR_INVALID_SECURITY_DESCR;
        }
        next.security = copy;
      }
      next.attributes = (in.attributes & ~PRINTER_ATTRIBUTE_DEFAULT) | PRINTER_ATTRIBUTE_LOCAL;
      next.priority = in.priority;
      next.defaultPriority = in.defaultPriority;
      next.startTime = in.startTime;
      next.untilTime = in.untilTime;
      break;
    }
    case SetWhat::Level5:
      if (!in.port.empty() && !PortKnown(s, in.port)) {
        return ERROR_UNKNOWN_PORT;
      }
      if (!in.port.empty()) {
        next.port = in.port;
      }
      next.attributes = (in.attributes & ~PRINTER_ATTRIBUTE_DEFAULT) | PRINTER_ATTRIBUTE_LOCAL;
      next.notSelected = in.notSelected;
      next.retry = in.retry;
      break;
    case SetWhat::Level8:
      next.devmode = in.devmode;
      break;
    default:
      break;
  }
  switch (command) {
    case 0:
      break;
    case PRINTER_CONTROL_PAUSE:
      next.status |= PRINTER_STATUS_PAUSED;
      break;
    case PRINTER_CONTROL_RESUME:
      next.status &= ~static_cast<DWORD>(PRINTER_STATUS_PAUSED);
      break;
    case PRINTER_CONTROL_PURGE:
      for (size_t i = s.jobs.size(); i-- > 0;) {
        if (NameEquals(s.jobs[i].rec.printer, p->name)) {
          if (s.jobs[i].rec.status & JOB_STATUS_SPOOLING) {
            s.jobs[i].rec.status |= JOB_STATUS_DELETING;
          } else {
            RemoveJob(s, s.jobs[i].rec.id);
          }
        }
      }
      break;
    case PRINTER_CONTROL_SET_STATUS:
      next.status = in.status;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  bool portChanged = !NameEquals(next.port, p->port);
  /* The driver names the language monitor: a new one may need another path. */
  bool pathChanged = portChanged || ((next.attributes ^ p->attributes) & PRINTER_ATTRIBUTE_ENABLE_BIDI) ||
                     !NameEquals(next.driver, p->driver);
  std::u16string oldPort = p->port;
  const bool renamed = next.name != p->name;
  pathChanged = pathChanged || renamed; /* the path names its printer */
  if (renamed) {
    RenamePrinter(s, p, next.name);
  }
  *p = next;
  StorePrinter(*p);
  if (portChanged) {
    WriteWinIni(p->name, &p->port);
    if (NameEquals(DefaultPrinterName(), p->name)) {
      WriteDefaultPrinter(p);
    }
  }
  Notify(s, p->name, PRINTER_CHANGE_SET_PRINTER);
  Kick(s);
  l.lock.unlock();
  if (pathChanged) {
    ClosePortPath(s, oldPort);
  }
  return ERROR_SUCCESS;
}

DWORD EnumPrinters(std::vector<PrinterView> *out) {
  Locked l;
  State &s = l.s;
  std::u16string def = DefaultPrinterName();
  out->clear();
  for (const PrinterRecord &p : s.printers) {
    out->push_back(ViewOf(s, p));
    if (NameEquals(p.name, def)) {
      out->back().attributes |= PRINTER_ATTRIBUTE_DEFAULT;
    }
  }
  return ERROR_SUCCESS;
}

DWORD AddPrinter(const PrinterRecord &in, HandleRef *out) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  Locked l;
  State &s = l.s;
  if (in.name.empty() || in.name.size() > 220 || in.name.find_first_of(u"\\,") != std::u16string::npos) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  if (FindPrinter(s, in.name)) {
    return ERROR_PRINTER_ALREADY_EXISTS;
  }
  if (in.port.empty() || !PortKnown(s, in.port)) {
    return ERROR_UNKNOWN_PORT;
  }
  if (in.driver.empty() || !FindDriver(s, NativeEnvironment(), in.driver)) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  const bool winprint = in.processor.empty() || NameEquals(in.processor, u"winprint");
  if (!winprint && !ProcessorRegistered(in.processor)) {
    return ERROR_UNKNOWN_PRINTPROCESSOR;
  }
  if (!in.datatype.empty() && !NameEquals(in.datatype, u"RAW")) {
    return ERROR_INVALID_DATATYPE;
  }
  PrinterRecord p = in;
  p.processor = winprint ? u"winprint" : in.processor; /* another one: its jobs are held */
  p.datatype = u"RAW";
  p.attributes = (in.attributes & ~PRINTER_ATTRIBUTE_DEFAULT) | PRINTER_ATTRIBUTE_LOCAL;
  p.status = 0;
  if (!in.security.empty()) {
    if (!pl::CopySecurityDescriptor(in.security.data(), &p.security)) {
      return ERROR_INVALID_SECURITY_DESCR;
    }
  } else {
    p.security = DefaultPrinterSecurity();
  }
  s.printers.push_back(p);
  StorePrinter(p);
  Notify(s, p.name, PRINTER_CHANGE_ADD_PRINTER);
  WriteWinIni(p.name, &p.port);
  if (DefaultPrinterName().empty()) {
    WriteDefaultPrinter(&p);
  }
  auto h = std::make_shared<Handle>();
  h->generation = s.generation;
  h->printer = p.name;
  h->granted = PRINTER_ALL_ACCESS;
  KeepHandle(s, h);
  *out = h;
  /* The driver's calls run with no lock held: they may call back. */
  std::u16string config = FindDriver(s, NativeEnvironment(), p.driver)->configFile;
  bool wantDefault = p.devmode.empty();
  l.lock.unlock();
  DriverModule drv(config);
  if (wantDefault) {
    std::vector<BYTE> dm = drv.DefaultDevMode(p.name);
    if (!dm.empty()) {
      Locked again;
      if (PrinterRecord *rec = FindPrinter(again.s, p.name)) {
        rec->devmode = dm;
        StorePrinter(*rec);
      }
    }
  }
  drv.PrinterEvent(p.name, kPrinterEventInitialize);
  return ERROR_SUCCESS;
}

DWORD DeletePrinter(const HandleRef &h) {
  {
    /* The driver hears of it first, with no lock held. */
    std::u16string config, name;
    {
      Locked l;
      PrinterRecord *p = nullptr;
      if (DWORD e = CheckHandle(l.s, h, true, &p)) {
        return e;
      }
      if (!(h->granted & (DELETE | PRINTER_ACCESS_ADMINISTER))) {
        return ERROR_ACCESS_DENIED;
      }
      const DriverRecord *d = FindDriver(l.s, NativeEnvironment(), p->driver);
      config = d ? d->configFile : u"";
      name = p->name;
    }
    DriverModule(config).PrinterEvent(name, kPrinterEventDelete);
  }
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  std::u16string name = p->name;
  for (size_t i = s.jobs.size(); i-- > 0;) {
    if (NameEquals(s.jobs[i].rec.printer, name)) {
      RemoveJob(s, s.jobs[i].rec.id);
    }
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(name).c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, PrinterKeyPath(name).c_str());
  ForgetDataKey(&name);
  WriteWinIni(name, nullptr);
  if (NameEquals(DefaultPrinterName(), name)) {
    WriteDefaultPrinter(s.printers.empty() ? nullptr : &s.printers.front());
  }
  std::u16string port = p->port;
  Notify(s, name, PRINTER_CHANGE_DELETE_PRINTER);
  s.printers.erase(s.printers.begin() + (p - s.printers.data()));
  l.lock.unlock();
  ClosePortPath(s, port);
  return ERROR_SUCCESS;
}

}  // namespace spool
