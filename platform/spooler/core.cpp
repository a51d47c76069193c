/*
 * core.cpp - the spooler core: state loaded from the registry at start and
 * written through, printer data read and written in the registry on every
 * call, jobs spooled into the spool folder, and the access rules.
 *
 * One lock guards the loaded state; it is never held across a call into a
 * driver or monitor module, nor across a file write of a job.
 */
#include "core_state.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core_data.h"
#include "core_default.h"
#include "core_drivers.h"
#include "core_jobs.h"
#include "core_notify.h"
#include "core_ports.h"
#include "core_printers.h"
#include "core_sender.h"
#include "forms.h"
#include "host.h"
#include "kernel32.h"
#include "pl/access.h"
#include "pl/codepage.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "pl/rpccall.h"
#include "port_path.h"
#include "regutil.h"
#include "winspool.h"

namespace spool {

/* The token the calling thread acts with: the RPC caller's while serving a
 * call, else the process's. */
pl::Token Caller() {
  if (const pl::Token *t = pl::CurrentRpcImpersonation()) {
    return *t;
  }
  if (const pl::Token *t = pl::CurrentRpcCallerToken()) {
    return *t;
  }
  return pl::ProcessToken();
}

/* SYSTEM counts as an administrator unless lowered (TokenOfUser). */
bool IsAdmin(const pl::Token &t) { return t.administrator; }

namespace {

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

State &S() {
  static State *s = new State;
  return *s;
}

void LogSkipped(const std::u16string &what) {
  std::u16string text = u"spooler: skipped malformed " + what + u"\n";
  OutputDebugStringW(text.c_str());
}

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

void LoadJobCounter(State &s) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, kPrintKey, false, KEY_READ) == ERROR_SUCCESS) {
    s.nextJob = std::max<DWORD>(1, k.Dword(u"NextJobId", 1));
  }
}

/* Loads the state on first use.  Call with s.mu held. */
void EnsureLoaded(State &s) {
  if (s.loaded) {
    return;
  }
  LoadPrinters(s);
  LoadDrivers(s);
  LoadForms(s);
  LoadMonitorsAndPorts(s);
  LoadJobCounter(s);
  LoadJobs(s);
  s.loaded = true;
  Kick(s); /* jobs queued before a restart go out again, from byte 0 */
}

namespace {

DWORD RouteToPort(const std::u16string &printer, const std::u16string &value, BYTE *buf, DWORD size, DWORD *needed);

}  // namespace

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

/* Checks a handle against the current generation; with printer, also that
 * it is a printer handle whose printer still exists.  Call with s.mu held. */
DWORD CheckHandle(State &s, const HandleRef &h, bool needPrinter, PrinterRecord **p) {
  if (!h || h->generation != s.generation) {
    return ERROR_INVALID_HANDLE;
  }
  if (!needPrinter) {
    return ERROR_SUCCESS;
  }
  if (h->server) {
    return ERROR_INVALID_HANDLE;
  }
  PrinterRecord *rec = FindPrinter(s, h->printer);
  if (!rec) {
    return ERROR_INVALID_HANDLE;
  }
  if (p) {
    *p = rec;
  }
  return ERROR_SUCCESS;
}

/* The rights a handle needs for the administrative calls: administer on a
 * printer handle, an administrator on a server handle. */
DWORD NeedAdminister(const HandleRef &h) {
  if (h->server) {
    return (h->granted & SERVER_ACCESS_ADMINISTER) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }
  return (h->granted & PRINTER_ACCESS_ADMINISTER) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

namespace {

void FillJobPositions(State &s) {
  std::vector<Job *> order;
  for (Job &j : s.jobs) {
    order.push_back(&j);
  }
  std::stable_sort(order.begin(), order.end(), [](const Job *a, const Job *b) { return a->order < b->order; });
  std::vector<std::pair<std::u16string, DWORD>> counts;
  for (Job *j : order) {
    DWORD n = 1;
    for (auto &c : counts) {
      if (NameEquals(c.first, j->rec.printer)) {
        n = ++c.second;
        goto set;
      }
    }
    counts.emplace_back(j->rec.printer, 1);
  set:
    j->rec.position = n;
  }
}

}  // namespace

DWORD JobCount(State &s, const std::u16string &printer) {
  DWORD n = 0;
  for (const Job &j : s.jobs) {
    n += NameEquals(j.rec.printer, printer) ? 1 : 0;
  }
  return n;
}

void RemoveJob(State &s, DWORD id) {
  for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
    if (it->rec.id == id) {
      Notify(s, it->rec.printer, PRINTER_CHANGE_DELETE_JOB);
      DeleteFileW(it->spoolFile.c_str());
      std::u16string shadow = it->spoolFile.substr(0, it->spoolFile.size() - 3) + u"SHD";
      DeleteFileW(shadow.c_str());
      s.jobs.erase(it);
      s.finished.push_back(id);
      if (s.finished.size() > 64) {
        s.finished.erase(s.finished.begin());
      }
      return;
    }
  }
}

Job *FindJob(State &s, DWORD id) {
  for (Job &j : s.jobs) {
    if (j.rec.id == id) {
      return &j;
    }
  }
  return nullptr;
}

std::u16string UpperName(std::u16string s) {
  for (char16_t &c : s) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    }
  }
  return s;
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
  *out = h;
  return ERROR_SUCCESS;
}

bool IsServerHandle(const HandleRef &h) { return h && h->server; }

void ClosePrinter(const HandleRef &h) {
  if (h && h->job) {
    EndDoc(h, false);
  }
  if (h && h->xcv) {
    if (h->xcvMonitor->fn->pfnXcvClosePort) {
      h->xcvMonitor->fn->pfnXcvClosePort(h->xcv);
    }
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
      if (!in.name.empty() && !NameEquals(in.name, p->name)) {
        return ERROR_INVALID_PRINTER_NAME; /* renames are not kept */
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

namespace {

/* The values a server handle answers. */
DWORD ServerData(const std::u16string &value, DWORD *type, BYTE *buf, DWORD size, DWORD *needed) {
  std::vector<BYTE> v;
  DWORD t = REG_SZ;
  auto sz = [&](const std::u16string &s) {
    v.assign(reinterpret_cast<const BYTE *>(s.c_str()),
             reinterpret_cast<const BYTE *>(s.c_str()) + (s.size() + 1) * sizeof(WCHAR));
  };
  if (NameEquals(value, u"DefaultSpoolDirectory")) {
    sz(SpoolDirectory());
  } else if (NameEquals(value, u"Architecture")) {
    sz(NativeEnvironment());
  } else if (NameEquals(value, u"MajorVersion")) {
    t = REG_DWORD;
    DWORD three = 3;
    v.assign(reinterpret_cast<BYTE *>(&three), reinterpret_cast<BYTE *>(&three) + 4);
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  if (type) {
    *type = t;
  }
  *needed = static_cast<DWORD>(v.size());
  if (size < v.size() || !buf) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(buf, v.data(), v.size());
  return ERROR_SUCCESS;
}

/* The printer of a handle that may write its data (administer). */
DWORD WritablePrinter(const HandleRef &h, std::u16string *printer) {
  Locked l;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(l.s, h, true, &p)) {
    return e;
  }
  if (DWORD e = NeedAdminister(h)) {
    return e;
  }
  *printer = p->name;
  return ERROR_SUCCESS;
}

std::u16string DataKeyPath(const std::u16string &printer, const std::u16string &key) {
  return PrinterKeyPath(printer) + u"\\" + (key.empty() ? std::u16string(u"PrinterDriverData") : key);
}

/* The printers' open PrinterDriverData keys, by upper-case printer name:
 * reads of that key use the open key instead of a lookup of its path per
 * call, and still see every edit at once (a read goes to the registry).
 * A key deleted under its handle (ERROR_KEY_DELETED, whoever deleted it)
 * is opened again; a deleted printer and a restart drop their entries. */
struct DataKeys {
  std::mutex mu;                                                  /* guards keys */
  std::unordered_map<std::u16string, std::shared_ptr<RegKey>> keys; /* open keys */
};

DataKeys &OpenDataKeys() {
  static auto *d = new DataKeys; /* readers may outlive static destruction */
  return *d;
}

/* The open PrinterDriverData key of printer (opened now when fresh or not
 * open yet), or nullptr with the registry's code in *e. */
std::shared_ptr<RegKey> DataKeyOf(const std::u16string &printer, bool fresh, LONG *e) {
  DataKeys &d = OpenDataKeys();
  const std::u16string name = UpperName(printer);
  if (!fresh) {
    std::lock_guard<std::mutex> lock(d.mu);
    auto it = d.keys.find(name);
    if (it != d.keys.end()) {
      return it->second;
    }
  }
  auto k = std::make_shared<RegKey>();
  if ((*e = k->Open(HKEY_LOCAL_MACHINE, DataKeyPath(printer, u""), false, KEY_READ)) != ERROR_SUCCESS) {
    std::lock_guard<std::mutex> lock(d.mu);
    d.keys.erase(name);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(d.mu);
  d.keys[name] = k;
  return k;
}

}  // namespace

/* Drops the open data key of printer, or of every printer (NULL). */
void ForgetDataKey(const std::u16string *printer) {
  DataKeys &d = OpenDataKeys();
  std::lock_guard<std::mutex> lock(d.mu);
  if (printer) {
    d.keys.erase(UpperName(*printer));
  } else {
    d.keys.clear();
  }
}

DWORD GetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value, DWORD *type,
                     BYTE *buf, DWORD size, DWORD *needed) {
  std::u16string printer;
  {
    Locked l;
    State &s = l.s;
    if (DWORD e = CheckHandle(s, h, false)) {
      return e;
    }
    if (h->server) {
      return ServerData(value, type, buf, size, needed);
    }
    PrinterRecord *p = nullptr;
    if (DWORD e = CheckHandle(s, h, true, &p)) {
      return e;
    }
    printer = p->name;
  }
  const bool driverData = key.empty() || NameEquals(key, u"PrinterDriverData");
  std::shared_ptr<RegKey> k;
  DWORD t = 0, got = 0;
  LONG e = ERROR_SUCCESS;
  if (driverData) {
    k = DataKeyOf(printer, false, &e);
    if (k && (e = RegQueryValueExW(k->get(), value.c_str(), nullptr, &t, nullptr, &got)) == ERROR_KEY_DELETED &&
        (k = DataKeyOf(printer, true, &e))) {
      e = RegQueryValueExW(k->get(), value.c_str(), nullptr, &t, nullptr, &got);
    }
  } else {
    k = std::make_shared<RegKey>();
    e = k->Open(HKEY_LOCAL_MACHINE, DataKeyPath(printer, key), false, KEY_READ);
    if (e == ERROR_SUCCESS) {
      e = RegQueryValueExW(k->get(), value.c_str(), nullptr, &t, nullptr, &got);
    }
  }
  if (e != ERROR_SUCCESS) {
    /* A name the printer does not hold belongs to the port's monitor; with
     * no monitor on the path the answer is "not found", buffer untouched. */
    if (driverData) {
      return RouteToPort(printer, value, buf, size, needed);
    }
    return ERROR_FILE_NOT_FOUND;
  }
  *needed = got;
  if (type) {
    *type = t;
  }
  if (got > size || (!buf && got)) {
    return ERROR_MORE_DATA;
  }
  DWORD cb = size;
  e = RegQueryValueExW(k->get(), value.c_str(), nullptr, &t, buf, &cb);
  if (e == ERROR_MORE_DATA) {
    *needed = cb;
  }
  return static_cast<DWORD>(e);
}

DWORD SetPrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value, DWORD type,
                     const BYTE *data, DWORD size) {
  std::u16string printer;
  if (DWORD e = WritablePrinter(h, &printer)) {
    return e;
  }
  if (!data && size) {
    return ERROR_INVALID_PARAMETER;
  }
  RegKey k;
  if (LONG e = k.Open(HKEY_LOCAL_MACHINE, DataKeyPath(printer, key), true)) {
    return static_cast<DWORD>(e);
  }
  return static_cast<DWORD>(RegSetValueExW(k.get(), value.c_str(), 0, type, data, size));
}

DWORD DeletePrinterData(const HandleRef &h, const std::u16string &key, const std::u16string &value) {
  std::u16string printer;
  if (DWORD e = WritablePrinter(h, &printer)) {
    return e;
  }
  RegKey k;
  if (LONG e = k.Open(HKEY_LOCAL_MACHINE, DataKeyPath(printer, key), false)) {
    return static_cast<DWORD>(e);
  }
  return static_cast<DWORD>(RegDeleteValueW(k.get(), value.c_str()));
}

namespace {

std::u16string JobFile(DWORD id, const char16_t *ext) {
  WCHAR num[16];
  int n = 0;
  char16_t digits[12];
  DWORD v = id;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v);
  while (n < 5) {
    digits[n++] = u'0';
  }
  for (int i = 0; i < n; ++i) {
    num[i] = digits[n - 1 - i];
  }
  return SpoolDirectory() + u"\\" + std::u16string(num, static_cast<size_t>(n)) + u"." + ext;
}

std::u16string Hex(const std::vector<BYTE> &v) {
  static const char16_t d[] = u"0123456789ABCDEF";
  std::u16string out;
  for (BYTE b : v) {
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

std::vector<BYTE> Unhex(const std::u16string &s) {
  std::vector<BYTE> out;
  auto nib = [](char16_t c) { return c <= u'9' ? c - u'0' : c - u'A' + 10; };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<BYTE>(nib(s[i]) * 16 + nib(s[i + 1])));
  }
  return out;
}

}  // namespace

std::u16string Num(ULONGLONG v) {
  std::u16string out;
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  return out;
}

/* Writes a job's shadow file: what a restart needs to queue it again. */
void StoreShadow(const Job &j) {
  std::u16string f = JobFile(j.rec.id, u"SHD");
  const char16_t *sec = u"Job";
  WritePrivateProfileStringW(sec, u"Printer", j.rec.printer.c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Document", j.rec.document.c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"User", j.rec.user.c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Owner", Hex(j.ownerSid).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Status", Num(j.rec.status).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Priority", Num(j.rec.priority).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Pages", Num(j.rec.totalPages).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Size", Num(j.rec.size).c_str(), f.c_str());
  WritePrivateProfileStringW(sec, u"Order", Num(j.order).c_str(), f.c_str());
}

namespace {

std::u16string ShadowValue(const std::u16string &f, const char16_t *key) {
  WCHAR buf[1024];
  DWORD n = GetPrivateProfileStringW(u"Job", key, u"", buf, 1024, f.c_str());
  return std::u16string(buf, n);
}

ULONGLONG ParseNum(const std::u16string &s) {
  ULONGLONG v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') {
      break;
    }
    v = v * 10 + static_cast<ULONGLONG>(c - u'0');
  }
  return v;
}

}  // namespace

/* Queues again the jobs whose shadow files a previous run left: a job that
 * was spooling is dropped (its writer is gone), one that was printing starts
 * again from the first byte, one held by the driver is asked again.  Call
 * with s.mu held, after the printers. */
void LoadJobs(State &s) {
  WIN32_FIND_DATAW fd;
  std::u16string pattern = SpoolDirectory() + u"\\*.SHD";
  HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    std::u16string name(fd.cFileName);
    DWORD id = static_cast<DWORD>(ParseNum(name));
    std::u16string f = SpoolDirectory() + u"\\" + name;
    Job j;
    j.rec.id = id;
    j.rec.printer = ShadowValue(f, u"Printer");
    j.rec.document = ShadowValue(f, u"Document");
    j.rec.user = ShadowValue(f, u"User");
    j.ownerSid = Unhex(ShadowValue(f, u"Owner"));
    j.rec.status = static_cast<DWORD>(ParseNum(ShadowValue(f, u"Status")));
    j.rec.priority = static_cast<DWORD>(ParseNum(ShadowValue(f, u"Priority")));
    j.rec.totalPages = static_cast<DWORD>(ParseNum(ShadowValue(f, u"Pages")));
    j.rec.size = ParseNum(ShadowValue(f, u"Size"));
    j.order = ParseNum(ShadowValue(f, u"Order"));
    j.rec.datatype = u"RAW";
    j.rec.machine = u"\\\\" + pl::AnsiToWide(pl::Profile().computerName);
    j.spoolFile = JobFile(id, u"SPL");
    if (id == 0 || !FindPrinter(s, j.rec.printer) || (j.rec.status & (JOB_STATUS_SPOOLING | JOB_STATUS_DELETING))) {
      DeleteFileW(f.c_str());
      DeleteFileW(j.spoolFile.c_str());
      continue;
    }
    /* A held job is asked of the driver again. */
    j.rec.status &= ~static_cast<DWORD>(JOB_STATUS_PRINTING | JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ);
    s.order = std::max(s.order, j.order + 1);
    s.nextJob = std::max(s.nextJob, id + 1);
    s.jobs.push_back(j);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}

namespace {

/* Bytes offered to the port in one WritePort call at most. */
constexpr DWORD kChunk = 1 << 20;

/* Pause after a failed write before the data is offered again (ms). */
constexpr DWORD kRetryPauseMs = 1000;

/* TRUE-with-nothing-taken answers repeated before a pause is taken. */
constexpr int kIdleRepeats = 100;

}  // namespace

std::shared_ptr<PortRun> RunOf(State &s, const std::u16string &port) {
  std::shared_ptr<PortRun> &r = s.runs[UpperName(port)];
  if (!r) {
    r = std::make_shared<PortRun>();
    r->path = std::make_shared<PortPath>(port);
  }
  return r;
}

namespace {

/* True when job j of printer p could go to the port now, its print
 * processor aside: not spooling, paused, held or sent, and its printer
 * neither paused nor offline. */
bool Sendable(const Job &j, const PrinterRecord &p) {
  const DWORD skip = JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING |
                     JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_DELETING | JOB_STATUS_RETAINED |
                     JOB_STATUS_BLOCKED_DEVQ;
  return !(j.rec.status & skip) && !(p.status & PRINTER_STATUS_PAUSED) &&
         !(p.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE);
}

/* Only winprint processes jobs: a job that could go but whose printer
 * names another processor waits, held in error with a text.  Call with
 * s.mu held. */
void HoldUnprocessable(State &s) {
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (p && Sendable(j, *p) && !NameEquals(p->processor, u"winprint")) {
      j.rec.status |= JOB_STATUS_ERROR;
      j.rec.statusText = u"print processor not available";
    }
  }
}

}  // namespace

/* The next job to send on a port: sendable, of a printer whose processor
 * is winprint; by priority, then by submission.  A query: it changes
 * nothing.  Call with s.mu held. */
Job *NextJob(State &s, const std::u16string &port) {
  Job *best = nullptr;
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (!p || !NameEquals(p->port, port) || !Sendable(j, *p) || !NameEquals(p->processor, u"winprint")) {
      continue;
    }
    if (!best || j.rec.priority > best->rec.priority ||
        (j.rec.priority == best->rec.priority && j.order < best->order)) {
      best = &j;
    }
  }
  return best;
}

namespace {

/* What a sender needs of a job while the lock is not held. */
struct Sending {
  DWORD id = 0;                  /* the job                        */
  std::u16string printer, doc;   /* its printer and document       */
  std::u16string spoolFile;      /* its data                       */
  uint64_t generation = 0;       /* the core's generation          */
  PathMonitors via;              /* the path it goes through       */
  bool devq = false;             /* the driver must pass the job first */
  std::u16string config;         /* the driver's configuration module */
  std::vector<BYTE> devmode;     /* the job's DEVMODE (the printer's)  */
};

/* True when the job is being deleted or is gone (or the core restarted). */
bool Cancelled(State &s, const Sending &w) {
  std::lock_guard<std::mutex> lock(s.mu);
  Job *j = FindJob(s, w.id);
  return s.generation != w.generation || !j || (j->rec.status & JOB_STATUS_DELETING);
}

void SetJobBits(State &s, const Sending &w, DWORD set, DWORD clear) {
  std::lock_guard<std::mutex> lock(s.mu);
  if (Job *j = FindJob(s, w.id); j && s.generation == w.generation) {
    j->rec.status = (j->rec.status | set) & ~clear;
    Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  }
}

/* Offers the job's bytes to the port: after a short write, again from the
 * first byte not taken; after a failure, again after a pause from the first
 * byte the reported count did not cover.  Stops after the current call once
 * the job is being deleted. */
void SendData(State &s, const Sending &w, const MONITOR2 *fn, HANDLE top) {
  HANDLE f = CreateFileW(w.spoolFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    SetJobBits(s, w, JOB_STATUS_ERROR, 0);
    return;
  }
  std::vector<BYTE> buf(kChunk);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, buf.data(), kChunk, &got, nullptr) || got == 0) {
      break;
    }
    DWORD at = 0;
    int idle = 0;
    while (at < got) {
      if (Cancelled(s, w)) {
        CloseHandle(f);
        return;
      }
      DWORD taken = 0;
      BOOL ok = fn->pfnWritePort(top, buf.data() + at, got - at, &taken);
      taken = std::min(taken, got - at);
      at += taken;
      if (ok) {
        idle = taken ? 0 : idle + 1;
        if (idle >= kIdleRepeats) {
          Sleep(kRetryPauseMs / 10);
          idle = 0;
        }
        continue;
      }
      SetJobBits(s, w, JOB_STATUS_ERROR, 0);
      Sleep(kRetryPauseMs);
      SetJobBits(s, w, 0, JOB_STATUS_ERROR);
    }
  }
  CloseHandle(f);
}

/* The driver's DevQueryPrintEx on a job of a printer with
 * PRINTER_ATTRIBUTE_ENABLE_DEVQ, called with no lock held.  A refused job
 * is held (JOB_STATUS_BLOCKED_DEVQ) with the driver's text until it is
 * restarted; false then. */
bool PassesDevQuery(State &s, const Sending &w) {
  std::u16string why;
  DriverModule drv(w.config);
  if (drv.QueryPrint(w.devmode, &why)) {
    return true;
  }
  std::lock_guard<std::mutex> lock(s.mu);
  if (Job *j = FindJob(s, w.id); j && s.generation == w.generation) {
    j->rec.status = (j->rec.status | JOB_STATUS_BLOCKED_DEVQ) & ~static_cast<DWORD>(JOB_STATUS_PRINTING);
    j->rec.statusText = why.empty() ? u"The driver cannot print this job." : why;
    StoreShadow(*j);
    Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  }
  return false;
}

}  // namespace

/* A port's sender: sends jobs until none is ready. */
DWORD WINAPI SenderMain(LPVOID arg) {
  std::unique_ptr<std::u16string> port(static_cast<std::u16string *>(arg));
  State &s = S();
  for (;;) {
    Sending w;
    std::shared_ptr<PortRun> run;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      run = RunOf(s, *port);
      Job *j = s.started.empty() || s.stopping ? nullptr : NextJob(s, *port);
      PrinterRecord *p = j ? FindPrinter(s, j->rec.printer) : nullptr;
      if (p) {
        w.via = MonitorsOf(s, *p);
      }
      if (!p || !w.via.pm) {
        run->sending = false;
        s.changed.notify_all();
        return 0;
      }
      j->rec.status = (j->rec.status | JOB_STATUS_PRINTING) & ~static_cast<DWORD>(JOB_STATUS_RESTART);
      w.id = j->rec.id;
      w.printer = p->name;
      w.doc = j->rec.document;
      w.spoolFile = j->spoolFile;
      w.generation = s.generation;
      if (p->attributes & PRINTER_ATTRIBUTE_ENABLE_DEVQ) {
        const DriverRecord *d = FindDriver(s, NativeEnvironment(), p->driver);
        w.devq = true;
        w.config = d ? d->configFile : u"";
        w.devmode = p->devmode;
      }
    }
    if (w.devq && !PassesDevQuery(s, w)) {
      continue;
    }
    /* The path is held from StartDocPort to EndDocPort. */
    PathRef path;
    bool started = false;
    if (run->path->Acquire(w.via, w.printer, PathUser::Sender, &path) == ERROR_SUCCESS) {
      DOC_INFO_1W di{w.doc.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
      started =
          path.fn()->pfnStartDocPort(path.top(), w.printer.data(), w.id, 1, reinterpret_cast<LPBYTE>(&di)) != FALSE;
    }
    if (!started) {
      /* The port refused the job: it waits, marked, for a later try. */
      path.Release();
      SetJobBits(s, w, JOB_STATUS_ERROR, JOB_STATUS_PRINTING);
      Sleep(kRetryPauseMs);
      SetJobBits(s, w, 0, JOB_STATUS_ERROR);
      continue;
    }
    SendData(s, w, path.fn(), path.top());
    SetLastError(ERROR_SUCCESS);
    const bool ended = path.fn()->pfnEndDocPort(path.top()) != FALSE;
    const DWORD endError = ended ? ERROR_SUCCESS : GetLastError();
    path.Release();
    std::lock_guard<std::mutex> lock(s.mu);
    Job *j = FindJob(s, w.id);
    if (!j || s.generation != w.generation) {
      continue;
    }
    if (!ended && !(j->rec.status & JOB_STATUS_DELETING) && !j->ejected) {
      /* The port says the job did not get through (an LPR daemon that
       * dropped it, say): it stays, marked, until it is restarted, rather
       * than leaving the queue as printed. */
      j->rec.status = (j->rec.status & ~static_cast<DWORD>(JOB_STATUS_PRINTING)) | JOB_STATUS_ERROR;
      j->rec.statusText = u"The port did not take the job (error " + Num(endError) + u").";
      StoreShadow(*j);
      Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
      continue;
    }
    if ((j->rec.status & JOB_STATUS_DELETING) || !w.via.lm || j->ejected) {
      RemoveJob(s, w.id);
    } else {
      /* Behind a language monitor the job stays until the printer says its
       * last page is out. */
      bool before51 = pl::Profile().major < 5 || (pl::Profile().major == 5 && pl::Profile().minor < 1);
      j->rec.status = (j->rec.status & ~static_cast<DWORD>(JOB_STATUS_PRINTING | JOB_STATUS_ERROR)) |
                      (before51 ? JOB_STATUS_PRINTING : JOB_STATUS_COMPLETE);
      j->rec.pagesPrinted = j->rec.totalPages;
      StoreShadow(*j);
    }
  }
}

/* Decides what goes: holds the jobs no processor takes, then starts a
 * sender on every port that has a ready job and none.  Call with s.mu
 * held. */
void Kick(State &s) {
  HoldUnprocessable(s);
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (!p || !NextJob(s, p->port)) {
      continue;
    }
    std::shared_ptr<PortRun> run = RunOf(s, p->port);
    if (run->sending) {
      continue;
    }
    if (!MonitorsOf(s, *p).pm) {
      continue;
    }
    run->sending = true;
    HANDLE t = CreateThread(nullptr, 0, SenderMain, new std::u16string(p->port), 0, nullptr);
    if (t) {
      CloseHandle(t);
    } else {
      run->sending = false;
    }
  }
}

namespace {

/* GetPrinterDataFromPort at the top of the printer's path, holding the
 * path for the call (port_path.cpp has the rule: ERROR_BUSY when the
 * printer needs another path than the one a send holds).  The buffer
 * comes back as the monitor left it. */
DWORD RouteToPort(const std::u16string &printer, const std::u16string &value, BYTE *buf, DWORD size, DWORD *needed) {
  State &s = S();
  PathMonitors via;
  std::shared_ptr<PortRun> run;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    PrinterRecord *p = FindPrinter(s, printer);
    if (!p) {
      return ERROR_INVALID_HANDLE;
    }
    via = MonitorsOf(s, *p);
    /* Read while the monitor is listed as started: it is loaded. */
    if (!via.pm || !(via.lm ? via.lm : via.pm)->fn->pfnGetPrinterDataFromPort) {
      return ERROR_FILE_NOT_FOUND;
    }
    run = RunOf(s, p->port);
  }
  PathRef path;
  if (DWORD err = run->path->Acquire(via, printer, PathUser::RoutedCall, &path)) {
    return err;
  }
  std::u16string name = value;
  SetLastError(ERROR_SUCCESS);
  DWORD got = 0;
  if (path.fn()->pfnGetPrinterDataFromPort(path.top(), 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(buf),
                                           size, &got)) {
    *needed = got;
    return ERROR_SUCCESS;
  }
  *needed = got;
  DWORD e = GetLastError();
  return e ? e : ERROR_GEN_FAILURE;
}

}  // namespace

/* The port's path is to change: closed now, or when the references on
 * it are gone.  Call with s.mu not held. */
void ClosePortPath(State &s, const std::u16string &port) {
  std::shared_ptr<PortRun> run;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.runs.find(UpperName(port));
    if (it == s.runs.end()) {
      return;
    }
    run = it->second;
  }
  run->path->CloseWhenIdle();
}

bool WaitPortsIdle(DWORD timeoutMs) {
  State &s = S();
  std::unique_lock<std::mutex> lock(s.mu);
  auto idle = [&] {
    for (auto &r : s.runs) {
      if (r.second->sending) {
        return false;
      }
    }
    return true;
  };
  return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

DWORD StartDoc(const HandleRef &h, const std::u16string &doc, const std::u16string *output,
               const std::u16string *datatype, DWORD *jobId) {
  pl::Token token = Caller();
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  if (!(h->granted & PRINTER_ACCESS_USE)) {
    return ERROR_ACCESS_DENIED;
  }
  if (h->job) {
    return ERROR_INVALID_PRINTER_STATE;
  }
  if (output && !output->empty()) {
    return ERROR_NOT_SUPPORTED; /* output files would be written with the spooler's rights */
  }
  if (datatype && !datatype->empty() && !NameEquals(*datatype, u"RAW")) {
    return ERROR_INVALID_DATATYPE;
  }
  MakeDirectories(SpoolDirectory());
  Job j;
  j.rec.id = s.nextJob++;
  if (s.nextJob == 0) {
    s.nextJob = 1;
  }
  RegKey counter;
  if (counter.Open(HKEY_LOCAL_MACHINE, kPrintKey, true) == ERROR_SUCCESS) {
    counter.SetDword(u"NextJobId", s.nextJob);
  }
  j.rec.printer = p->name;
  j.rec.machine = u"\\\\" + pl::AnsiToWide(pl::Profile().computerName);
  pl::Account acct;
  j.rec.user = pl::AccountOfSid(token.user.data(), &acct) ? acct.name : u"";
  j.ownerSid = token.user;
  j.rec.document = doc;
  j.rec.datatype = u"RAW";
  j.rec.status = JOB_STATUS_SPOOLING;
  j.rec.priority = p->defaultPriority ? p->defaultPriority : DEF_PRIORITY;
  GetSystemTime(&j.rec.submitted);
  j.spoolFile = JobFile(j.rec.id, u"SPL");
  j.order = s.order++;
  HANDLE f = CreateFileW(j.spoolFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return GetLastError();
  }
  StoreShadow(j);
  s.jobs.push_back(j);
  Notify(s, j.rec.printer, PRINTER_CHANGE_ADD_JOB);
  h->job = j.rec.id;
  h->jobCancelled = false;
  h->spool = f;
  *jobId = j.rec.id;
  return ERROR_SUCCESS;
}

DWORD WriteDoc(const HandleRef &h, const void *data, DWORD size, DWORD *written) {
  *written = 0;
  State &s = S();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (DWORD e = CheckHandle(s, h, true)) {
      return e;
    }
    if (!h->job) {
      return ERROR_SPL_NO_STARTDOC;
    }
    Job *j = FindJob(s, h->job);
    if (!j || (j->rec.status & JOB_STATUS_DELETING)) {
      return ERROR_PRINT_CANCELLED;
    }
  }
  if (!data && size) {
    return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::mutex> hl(h->mu);
  DWORD done = 0;
  if (size && !WriteFile(h->spool, data, size, &done, nullptr)) {
    return GetLastError();
  }
  std::lock_guard<std::mutex> lock(s.mu);
  if (Job *j = FindJob(s, h->job)) {
    j->rec.size += done;
    Notify(s, j->rec.printer, PRINTER_CHANGE_WRITE_JOB);
  }
  *written = done;
  return ERROR_SUCCESS;
}

DWORD Page(const HandleRef &h, bool start) {
  State &s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  if (DWORD e = CheckHandle(s, h, true)) {
    return e;
  }
  if (!h->job) {
    return ERROR_SPL_NO_STARTDOC;
  }
  Job *j = FindJob(s, h->job);
  if (!j) {
    return ERROR_PRINT_CANCELLED;
  }
  if (!start) {
    ++j->rec.totalPages;
  }
  return ERROR_SUCCESS;
}

DWORD EndDoc(const HandleRef &h, bool abort) {
  State &s = S();
  std::lock_guard<std::mutex> hl(h->mu);
  std::lock_guard<std::mutex> lock(s.mu);
  if (h->generation != s.generation) {
    return ERROR_INVALID_HANDLE;
  }
  if (!h->job) {
    return ERROR_SPL_NO_STARTDOC;
  }
  if (h->spool) {
    CloseHandle(h->spool);
    h->spool = nullptr;
  }
  DWORD id = h->job;
  h->job = 0;
  Job *j = FindJob(s, id);
  if (!j) {
    return abort ? ERROR_SUCCESS : ERROR_PRINT_CANCELLED;
  }
  if (abort || (j->rec.status & JOB_STATUS_DELETING)) {
    RemoveJob(s, id);
    return ERROR_SUCCESS;
  }
  j->rec.status &= ~static_cast<DWORD>(JOB_STATUS_SPOOLING);
  StoreShadow(*j);
  Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  Kick(s);
  return ERROR_SUCCESS;
}

DWORD GetJob(const HandleRef &h, DWORD id, JobRecord *out) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  Job *j = FindJob(s, id);
  if (!j || !NameEquals(j->rec.printer, p->name)) {
    return ERROR_INVALID_PARAMETER;
  }
  FillJobPositions(s);
  *out = j->rec;
  return ERROR_SUCCESS;
}

DWORD EnumJobs(const HandleRef &h, DWORD first, DWORD count, std::vector<JobRecord> *out) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  FillJobPositions(s);
  std::vector<const Job *> mine;
  for (const Job &j : s.jobs) {
    if (NameEquals(j.rec.printer, p->name)) {
      mine.push_back(&j);
    }
  }
  std::sort(mine.begin(), mine.end(), [](const Job *a, const Job *b) { return a->order < b->order; });
  out->clear();
  for (size_t i = first; i < mine.size() && out->size() < count; ++i) {
    out->push_back(mine[i]->rec);
  }
  return ERROR_SUCCESS;
}

DWORD SetJob(const HandleRef &h, DWORD id, DWORD command) {
  pl::Token token = Caller();
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  Job *j = FindJob(s, id);
  if (!j && (command == JOB_CONTROL_LAST_PAGE_EJECTED || command == JOB_CONTROL_SENT_TO_PRINTER) &&
      std::find(s.finished.begin(), s.finished.end(), id) != s.finished.end()) {
    return ERROR_SUCCESS; /* a repeated notice counts once */
  }
  if (!j || !NameEquals(j->rec.printer, p->name)) {
    return ERROR_INVALID_PARAMETER;
  }
  bool owner = !j->ownerSid.empty() && pl::TokenHasSid(token, j->ownerSid.data(), false);
  if (!owner && !IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  DWORD &st = j->rec.status;
  switch (command) {
    case 0:
      break;
    case JOB_CONTROL_PAUSE:
      st |= JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_RESUME:
      st &= ~static_cast<DWORD>(JOB_STATUS_PAUSED);
      break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      if (st & (JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING)) {
        st |= JOB_STATUS_DELETING;
        break;
      }
      RemoveJob(s, id);
      return ERROR_SUCCESS;
    case JOB_CONTROL_RESTART:
      /* A held job is asked of the driver again. */
      st = (st | JOB_STATUS_RESTART) & ~static_cast<DWORD>(JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ);
      j->rec.statusText.clear();
      break;
    case JOB_CONTROL_SENT_TO_PRINTER:
    case JOB_CONTROL_LAST_PAGE_EJECTED:
      /* The job leaves the queue once the printer has it all; before it
       * has been sent, the notice is too early and changes nothing. */
      if (st & (JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED)) {
        RemoveJob(s, id);
        return ERROR_SUCCESS;
      }
      if (st & JOB_STATUS_PRINTING) {
        j->ejected = true; /* during EndDocPort: the job ends when it returns */
      }
      break;
    case JOB_CONTROL_RETAIN:
      st |= JOB_STATUS_RETAINED;
      break;
    case JOB_CONTROL_RELEASE:
      st &= ~static_cast<DWORD>(JOB_STATUS_RETAINED);
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  StoreShadow(*j);
  Notify(s, j->rec.printer, PRINTER_CHANGE_SET_JOB);
  Kick(s);
  return ERROR_SUCCESS;
}

void RestartCore() {
  State &s = S();
  std::vector<std::shared_ptr<PortRun>> runs;
  std::vector<std::shared_ptr<Monitor>> loaded;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    ++s.generation; /* senders still working drop what they hold */
    /* A sender ends the monitor call under way (and EndDocPort) before its
     * path is closed and its monitors unloaded. */
    s.stopping = true;
    s.changed.wait(lock, [&] {
      for (auto &r : s.runs) {
        if (r.second->sending) {
          return false;
        }
      }
      return true;
    });
    s.stopping = false;
    for (auto &r : s.runs) {
      runs.push_back(r.second);
    }
    s.runs.clear();
    s.portStatus.clear();
    ForgetDataKey(nullptr);
    loaded.swap(s.started);
    for (const std::shared_ptr<Watcher> &w : s.watchers) {
      if (!w->dead) {
        w->dead = true;
        SetEvent(w->event);
      }
    }
  }
  for (const std::shared_ptr<PortRun> &r : runs) {
    r->path->Retire(); /* routed calls under way end first */
  }
  for (const std::shared_ptr<Monitor> &m : loaded) {
    UnloadMonitor(*m);
  }
  std::lock_guard<std::mutex> lock(s.mu);
  s.printers.clear();
  s.drivers.clear();
  s.userForms.clear();
  s.monitors.clear();
  s.ports.clear();
  s.jobs.clear();
  s.loaded = false;
  s.nextJob = 1;
  s.order = 0;
  ++s.generation;
}

}  // namespace spool
