/*
 * core.cpp - the spooler core: state loaded from the registry at start and
 * written through, printer data read and written in the registry on every
 * call, jobs spooled into the spool folder, and the access rules.
 *
 * One lock guards the loaded state; it is never held across a call into a
 * driver or monitor module, nor across a file write of a job.
 */
#include "core.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "forms.h"
#include "host.h"
#include "kernel32.h"
#include "pl/access.h"
#include "pl/codepage.h"
#include "pl/identity.h"
#include "pl/root.h"
#include "pl/rpccall.h"
#include "regutil.h"
#include "winspool.h"

namespace spool {

namespace {

/* ---- Identity ---- */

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

/* ---- The default printer descriptor ---- */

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

/* ---- Environments ---- */

/* A driver environment: its name, folder and driver version. */
struct Environment {
  const char16_t *name;   /* "Windows x64" ...              */
  const char16_t *folder; /* folder below spool\drivers     */
  DWORD version;          /* the version folder it uses     */
};
constexpr Environment kEnvironments[] = {
    {u"Windows x64", u"x64", 3},
    {u"Windows NT x86", u"W32X86", 3},
    {u"Windows 4.0", u"WIN40", 0},
};

std::u16string NativeEnvironment() { return pl::Profile().system64 ? u"Windows x64" : u"Windows NT x86"; }

const Environment *FindEnvironment(const std::u16string &name) {
  std::u16string n = name.empty() ? NativeEnvironment() : name;
  for (const Environment &e : kEnvironments) {
    if (NameEquals(n, e.name)) {
      return &e;
    }
  }
  return nullptr;
}

std::u16string SystemDirectory() {
  WCHAR buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return std::u16string(buf, n);
}

std::u16string EnvDirectory(const Environment &e) { return SystemDirectory() + u"\\spool\\drivers\\" + e.folder; }
std::u16string VersionDirectory(const Environment &e) {
  return EnvDirectory(e) + u"\\" + std::u16string(1, static_cast<char16_t>(u'0' + e.version));
}
std::u16string SpoolDirectory() { return SystemDirectory() + u"\\spool\\PRINTERS"; }

std::u16string DriverKey(const Environment &e, const std::u16string &name) {
  return std::u16string(kEnvironmentsKey) + u"\\" + e.name + u"\\Drivers\\Version-" +
         std::u16string(1, static_cast<char16_t>(u'0' + e.version)) + (name.empty() ? u"" : u"\\" + name);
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

void MakeDirectories(const std::u16string &path) {
  for (size_t at = 3; at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

/* ---- Jobs ---- */

struct Job {
  JobRecord rec;              /* what queries answer                     */
  bool ejected = false;       /* LAST_PAGE_EJECTED came while sending    */
  std::vector<BYTE> ownerSid; /* the submitting user's SID               */
  std::u16string spoolFile;   /* the job's data                          */
  ULONGLONG order = 0;        /* submission order                        */
};

/* ---- State ---- */

struct State {
  std::mutex mu;                        /* guards everything below          */
  bool loaded = false;                  /* read from the registry           */
  uint64_t generation = 1;              /* changes at every restart         */
  bool stopping = false;                /* RestartCore waits for the senders */
  std::vector<PrinterRecord> printers;  /* the printers                     */
  std::vector<DriverRecord> drivers;    /* drivers of every environment     */
  std::vector<FormRecord> userForms;    /* added forms                      */
  std::vector<MonitorRecord> monitors;  /* registered monitors              */
  std::vector<PortRecord> ports;        /* every port                       */
  std::vector<Job> jobs;                /* jobs of every printer            */
  DWORD nextJob = 1;                    /* next job id                      */
  ULONGLONG order = 0;                  /* submission counter               */
  std::vector<std::shared_ptr<Monitor>> started; /* monitors started       */
  std::map<std::u16string, std::shared_ptr<struct PortRun>> runs; /* by upper-case port */
  std::condition_variable changed;      /* a port went idle (tests wait)    */
  std::vector<DWORD> finished;          /* ids of the jobs ended last       */
  std::vector<std::shared_ptr<struct Watcher>> watchers; /* change notifications */
  DWORD nextWatcher = 1;                /* next notification id             */
  std::map<std::u16string, DWORD> portStatus; /* PORT_STATUS_* by upper-case port */
};

/* A change notification: what it watches and what it gathered. */
struct Watcher {
  DWORD id = 0;             /* its id                                 */
  bool server = false;      /* watches the server (printers)          */
  std::u16string printer;   /* the printer it watches                 */
  DWORD filter = 0;         /* PRINTER_CHANGE_* asked for             */
  DWORD gathered = 0;       /* changes since the last FindNext        */
  HANDLE event = nullptr;   /* the caller's manual-reset event        */
  bool dead = false;        /* the spooler restarted since            */
};

/* A port's path and sender.  The path is opened on first need and kept
 * while queues use it; one path per port.  Fields are guarded by the
 * state lock except where noted. */
struct PortRun {
  std::u16string port;              /* port name                              */
  bool sending = false;             /* a sender thread works on the port      */
  std::mutex pathMu;                /* serialises opening and closing the path */
  std::shared_ptr<Monitor> pm;      /* the open path's port monitor           */
  std::shared_ptr<Monitor> lm;      /* its language monitor, or null          */
  std::u16string printer;           /* the printer the path was opened for    */
  HANDLE top = nullptr;             /* handle at the top of the path, or NULL */
};

State &S() {
  static State *s = new State;
  return *s;
}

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

void LoadDrivers(State &s) {
  for (const Environment &e : kEnvironments) {
    RegKey root;
    if (root.Open(HKEY_LOCAL_MACHINE, DriverKey(e, u""), false, KEY_READ) != ERROR_SUCCESS) {
      continue;
    }
    std::u16string dir = VersionDirectory(e) + u"\\";
    for (const std::u16string &sub : root.SubKeys()) {
      RegKey k;
      if (k.Open(root.get(), sub, false, KEY_READ) != ERROR_SUCCESS) {
        continue;
      }
      DriverRecord d;
      d.name = sub;
      d.env = e.name;
      d.version = k.Dword(u"Version", e.version);
      auto full = [&](const std::u16string &f) { return f.empty() ? f : dir + f; };
      d.driverPath = full(k.Sz(u"Driver"));
      d.dataFile = full(k.Sz(u"Data File"));
      d.configFile = full(k.Sz(u"Configuration File"));
      d.helpFile = full(k.Sz(u"Help File"));
      for (const std::u16string &f : k.MultiSz(u"Dependent Files")) {
        d.dependents.push_back(full(f));
      }
      d.monitor = k.Sz(u"Monitor");
      d.defaultDatatype = k.Sz(u"Datatype");
      if (d.driverPath.empty() || d.configFile.empty()) {
        LogSkipped(u"driver key " + sub);
        continue;
      }
      s.drivers.push_back(std::move(d));
    }
  }
}

void LoadForms(State &s) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, kFormsKey, false, KEY_READ) != ERROR_SUCCESS) {
    return;
  }
  for (const std::u16string &name : k.ValueNames()) {
    std::vector<BYTE> v = k.Binary(name.c_str());
    if (v.size() < 24) {
      LogSkipped(u"form " + name);
      continue;
    }
    FormRecord f;
    LONG n[6];
    std::memcpy(n, v.data(), sizeof n);
    f.name = name;
    f.cx = n[0];
    f.cy = n[1];
    f.area = RECTL{n[2], n[3], n[4], n[5]};
    f.flags = v.size() >= 32 ? static_cast<DWORD>(v[28] | (v[29] << 8)) : FORM_USER;
    s.userForms.push_back(f);
  }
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
   * ones, then the names of the Ports key. */
  std::vector<PortRecord> local;
  const PortRecord localPort{u"", u"localspl.dll", u"Local Port", PORT_TYPE_WRITE};
  for (const char16_t *n : {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:", u"COM3:", u"COM4:", u"FILE:"}) {
    local.push_back(localPort);
    local.back().name = n;
  }
  RegKey ports;
  if (ports.Open(HKEY_LOCAL_MACHINE, kPortsKey, false, KEY_READ) == ERROR_SUCCESS) {
    for (const std::u16string &n : ports.ValueNames()) {
      local.push_back(localPort);
      local.back().name = n;
    }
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

void LoadJobs(State &s);
void Kick(State &s);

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

/* The loaded state, locked for the length of one call. */
struct Locked {
  Locked() : s(S()), lock(s.mu) { EnsureLoaded(s); }
  State &s;                          /* the state                          */
  std::unique_lock<std::mutex> lock; /* held until the call ends or unlock */
};

void Kick(State &s);
std::shared_ptr<Monitor> LoadedMonitorNamed(State &s, const std::u16string &name);
void ClosePortPath(State &s, const std::u16string &port);
DWORD RouteToPort(const std::u16string &printer, const std::u16string &value, BYTE *buf, DWORD size, DWORD *needed);
void ForgetDataKey(const std::u16string *printer);

PrinterRecord *FindPrinter(State &s, const std::u16string &name) {
  for (PrinterRecord &p : s.printers) {
    if (NameEquals(p.name, name)) {
      return &p;
    }
  }
  return nullptr;
}

const DriverRecord *FindDriver(State &s, const std::u16string &env, const std::u16string &name) {
  for (const DriverRecord &d : s.drivers) {
    if (NameEquals(d.env, env) && NameEquals(d.name, name)) {
      return &d;
    }
  }
  return nullptr;
}

bool PortKnown(State &s, const std::u16string &name) {
  return std::any_of(s.ports.begin(), s.ports.end(), [&](const PortRecord &p) { return NameEquals(p.name, name); });
}

std::u16string PrinterKeyPath(const std::u16string &name) {
  std::u16string sub = name;
  std::replace(sub.begin(), sub.end(), u'\\', u',');
  return std::u16string(kPrintersKey) + u"\\" + sub;
}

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

std::u16string DefaultPrinterName() {
  WCHAR buf[1024];
  DWORD n = GetProfileStringW(u"windows", u"device", u"", buf, 1024);
  std::u16string v(buf, n);
  return v.substr(0, v.find(u','));
}

void WriteDefaultPrinter(const PrinterRecord *p) {
  if (p) {
    std::u16string v = p->name + u",winspool," + p->port;
    WriteProfileStringW(u"windows", u"device", v.c_str());
  } else {
    WriteProfileStringW(u"windows", u"device", nullptr);
  }
}

/* The local machine's "\\computer" prefix, compared without case. */
bool IsLocalServer(const std::u16string &name) {
  std::u16string local = u"\\\\" + pl::AnsiToWide(pl::Profile().computerName);
  return NameEquals(name, local);
}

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

}  // namespace

/* A handle of OpenPrinter or AddPrinter. */
class Handle {
 public:
  bool server = false;           /* the server, not a printer            */
  std::u16string printer;        /* the printer's name                   */
  DWORD granted = 0;             /* rights granted at open               */
  uint64_t generation = 0;       /* the core's generation at open        */
  DWORD job = 0;                 /* the job this handle spools, or 0     */
  bool jobCancelled = false;     /* that job was deleted while spooling  */
  HANDLE spool = nullptr;        /* the job's open spool file            */
  std::shared_ptr<Monitor> xcvMonitor; /* ",XcvMonitor"/",XcvPort": its monitor */
  HANDLE xcv = nullptr;          /* the monitor's Xcv handle             */
  bool admin = false;            /* opened by an administrator           */
  std::mutex mu;                 /* serialises this handle's job writes  */
};

namespace {

/* Checks a handle against the current generation; with printer, also that
 * it is a printer handle whose printer still exists.  Call with s.mu held. */
DWORD CheckHandle(State &s, const HandleRef &h, bool needPrinter, PrinterRecord **p = nullptr) {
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

DWORD JobCount(State &s, const std::u16string &printer) {
  DWORD n = 0;
  for (const Job &j : s.jobs) {
    n += NameEquals(j.rec.printer, printer) ? 1 : 0;
  }
  return n;
}

/* Tells the watchers of a printer, and those of the server for printer
 * changes, what changed.  Call with s.mu held. */
void Notify(State &s, const std::u16string &printer, DWORD flags) {
  for (const std::shared_ptr<Watcher> &w : s.watchers) {
    bool mine = w->server ? (flags & PRINTER_CHANGE_PRINTER) != 0 : NameEquals(w->printer, printer);
    DWORD hit = flags & w->filter;
    if (mine && hit && !w->dead) {
      w->gathered |= hit;
      SetEvent(w->event);
    }
  }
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

/* PORT_STATUS_* (1..12) to the PRINTER_STATUS_* bit a printer shows. */
constexpr DWORD kPortStatusMap[] = {
    0,                                /* 0: clear               */
    PRINTER_STATUS_OFFLINE,           /* PORT_STATUS_OFFLINE    */
    PRINTER_STATUS_PAPER_JAM,         /* PAPER_JAM              */
    PRINTER_STATUS_PAPER_OUT,         /* PAPER_OUT              */
    PRINTER_STATUS_OUTPUT_BIN_FULL,   /* OUTPUT_BIN_FULL        */
    PRINTER_STATUS_PAPER_PROBLEM,     /* PAPER_PROBLEM          */
    PRINTER_STATUS_NO_TONER,          /* NO_TONER               */
    PRINTER_STATUS_DOOR_OPEN,         /* DOOR_OPEN              */
    PRINTER_STATUS_USER_INTERVENTION, /* USER_INTERVENTION      */
    PRINTER_STATUS_OUT_OF_MEMORY,     /* OUT_OF_MEMORY          */
    PRINTER_STATUS_TONER_LOW,         /* TONER_LOW              */
    PRINTER_STATUS_WARMING_UP,        /* WARMING_UP             */
    PRINTER_STATUS_POWER_SAVE,        /* POWER_SAVE             */
};

std::u16string UpperName(std::u16string s) {
  for (char16_t &c : s) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - 32);
    }
  }
  return s;
}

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

/* ---- Handles ---- */

namespace {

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
  h->xcvMonitor = m;
  h->xcv = x;
  *out = h;
  return ERROR_SUCCESS;
}

}  // namespace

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
  return ERROR_SUCCESS;
}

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

/* ---- Printers ---- */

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
  bool pathChanged = portChanged || ((next.attributes ^ p->attributes) & PRINTER_ATTRIBUTE_ENABLE_BIDI);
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

/* ---- Drivers ---- */

namespace {

/* The plain file name of a driver file: a name without separators, or a
 * full path inside the environment's or version's folder.  "" on refusal. */
std::u16string DriverFileName(const std::u16string &given, const Environment &e) {
  size_t slash = given.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? given : given.substr(slash + 1);
  if (slash != std::u16string::npos) {
    std::u16string dir = given.substr(0, slash);
    if (!NameEquals(dir, EnvDirectory(e)) && !NameEquals(dir, VersionDirectory(e))) {
      return u"";
    }
  }
  if (name.empty() || name == u"." || name == u".." || name.find(u':') != std::u16string::npos) {
    return u"";
  }
  return name;
}

/* Brings a driver file into the version folder: from the environment's
 * folder if it is there, else it must already be in the version folder.
 * The copy is written under a name of its own and then renamed over the
 * old file, so a module still loaded from the old file keeps its image
 * (writing into the loaded file would change code under the process). */
DWORD PlaceDriverFile(const std::u16string &name, const Environment &e) {
  std::u16string src = EnvDirectory(e) + u"\\" + name;
  std::u16string dst = VersionDirectory(e) + u"\\" + name;
  if (GetFileAttributesW(src.c_str()) != INVALID_FILE_ATTRIBUTES) {
    const std::u16string part = dst + u".new";
    if (!CopyFileW(src.c_str(), part.c_str(), FALSE)) {
      return GetLastError();
    }
    if (!MoveFileExW(part.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD err = GetLastError();
      DeleteFileW(part.c_str());
      return err;
    }
    return ERROR_SUCCESS;
  }
  return GetFileAttributesW(dst.c_str()) != INVALID_FILE_ATTRIBUTES ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

DWORD AddPrinterDriver(const DriverRecord &in) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  const Environment *e = FindEnvironment(in.env);
  if (!e) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  if (in.name.empty() || in.name.find_first_of(u"\\,") != std::u16string::npos || in.driverPath.empty() ||
      in.dataFile.empty() || in.configFile.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::u16string> given = {in.driverPath, in.dataFile, in.configFile};
  if (!in.helpFile.empty()) {
    given.push_back(in.helpFile);
  }
  given.insert(given.end(), in.dependents.begin(), in.dependents.end());
  std::vector<std::u16string> names;
  for (const std::u16string &g : given) {
    std::u16string n = DriverFileName(g, *e);
    if (n.empty()) {
      return ERROR_INVALID_PARAMETER;
    }
    names.push_back(n);
  }
  {
    Locked l;
    State &s = l.s;
    if (!in.monitor.empty() &&
        !std::any_of(s.monitors.begin(), s.monitors.end(),
                     [&](const MonitorRecord &m) { return NameEquals(m.name, in.monitor); })) {
      return ERROR_UNKNOWN_PRINT_MONITOR;
    }
  }
  MakeDirectories(VersionDirectory(*e));
  for (const std::u16string &n : names) {
    if (DWORD err = PlaceDriverFile(n, *e)) {
      return err;
    }
  }
  RegKey k;
  if (LONG err = k.Open(HKEY_LOCAL_MACHINE, DriverKey(*e, in.name), true)) {
    return static_cast<DWORD>(err);
  }
  size_t at = 0;
  k.SetSz(u"Driver", names[at++]);
  k.SetSz(u"Data File", names[at++]);
  k.SetSz(u"Configuration File", names[at++]);
  k.SetSz(u"Help File", in.helpFile.empty() ? u"" : names[at++]);
  std::vector<std::u16string> deps(names.begin() + static_cast<long>(at), names.end());
  k.SetMultiSz(u"Dependent Files", deps);
  k.SetSz(u"Monitor", in.monitor);
  k.SetSz(u"Datatype", in.defaultDatatype);
  k.SetDword(u"Version", e->version);

  DriverRecord d;
  std::u16string dir = VersionDirectory(*e) + u"\\";
  d.version = e->version;
  d.name = in.name;
  d.env = e->name;
  d.driverPath = dir + names[0];
  d.dataFile = dir + names[1];
  d.configFile = dir + names[2];
  d.helpFile = in.helpFile.empty() ? u"" : dir + names[3];
  for (const std::u16string &n : deps) {
    d.dependents.push_back(dir + n);
  }
  d.monitor = in.monitor;
  d.defaultDatatype = in.defaultDatatype;
  std::vector<std::u16string> users; /* printers of a native driver replaced */
  {
    Locked l;
    State &s = l.s;
    auto old = std::find_if(s.drivers.begin(), s.drivers.end(), [&](const DriverRecord &r) {
      return NameEquals(r.env, d.env) && NameEquals(r.name, d.name);
    });
    if (old == s.drivers.end()) {
      s.drivers.push_back(d);
      return ERROR_SUCCESS;
    }
    *old = d;
    if (NameEquals(d.env, NativeEnvironment())) {
      for (const PrinterRecord &p : s.printers) {
        if (NameEquals(p.driver, d.name)) {
          users.push_back(p.name);
        }
      }
    }
  }
  /* Each printer of the driver is upgraded by the new module, no lock held. */
  DriverModule drv(d.configFile);
  for (const std::u16string &p : users) {
    drv.UpgradePrinter(p, VersionDirectory(*e));
  }
  return ERROR_SUCCESS;
}

DWORD GetPrinterDriver(const HandleRef &h, const std::u16string &env, DriverRecord *out) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, true, &p)) {
    return e;
  }
  const Environment *e = FindEnvironment(env);
  if (!e) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  const DriverRecord *d = FindDriver(s, e->name, p->driver);
  if (!d) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  *out = *d;
  return ERROR_SUCCESS;
}

DWORD EnumPrinterDrivers(const std::u16string &env, std::vector<DriverRecord> *out) {
  Locked l;
  State &s = l.s;
  out->clear();
  bool all = NameEquals(env, u"all");
  const Environment *e = all ? nullptr : FindEnvironment(env);
  if (!all && !e) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  for (const DriverRecord &d : s.drivers) {
    if (all || NameEquals(d.env, e->name)) {
      out->push_back(d);
    }
  }
  return ERROR_SUCCESS;
}

DWORD DeletePrinterDriver(const std::u16string &env, const std::u16string &name) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  const Environment *e = FindEnvironment(env);
  if (!e) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  Locked l;
  State &s = l.s;
  auto it = std::find_if(s.drivers.begin(), s.drivers.end(), [&](const DriverRecord &d) {
    return NameEquals(d.env, e->name) && NameEquals(d.name, name);
  });
  if (it == s.drivers.end()) {
    return ERROR_UNKNOWN_PRINTER_DRIVER;
  }
  if (NameEquals(e->name, NativeEnvironment()) &&
      std::any_of(s.printers.begin(), s.printers.end(),
                  [&](const PrinterRecord &p) { return NameEquals(p.driver, name); })) {
    return ERROR_PRINTER_DRIVER_IN_USE;
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, DriverKey(*e, it->name).c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, DriverKey(*e, it->name).c_str());
  s.drivers.erase(it);
  return ERROR_SUCCESS;
}

DWORD DriverDirectory(const std::u16string &env, std::u16string *out) {
  const Environment *e = FindEnvironment(env);
  if (!e) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  *out = EnvDirectory(*e);
  MakeDirectories(*out);
  return ERROR_SUCCESS;
}

/* ---- Ports and monitors ---- */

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
  if (gone) {
    UnloadMonitor(*gone);
  }
  std::u16string key = std::u16string(kMonitorsKey) + u"\\" + name;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  return ERROR_SUCCESS;
}

/* ---- Forms ---- */

namespace {

void StoreForm(const FormRecord &f, DWORD index) {
  RegKey k;
  if (k.Open(HKEY_LOCAL_MACHINE, kFormsKey, true) != ERROR_SUCCESS) {
    return;
  }
  LONG n[8] = {f.cx, f.cy, f.area.left, f.area.top, f.area.right, f.area.bottom, static_cast<LONG>(index),
               static_cast<LONG>(f.flags)};
  std::vector<BYTE> v(sizeof n);
  std::memcpy(v.data(), n, sizeof n);
  k.SetBinary(f.name.c_str(), v);
}

DWORD CheckForm(const FormRecord &f) {
  if (f.name.empty() || f.name.size() >= 32) {
    return ERROR_INVALID_FORM_NAME;
  }
  if (f.cx <= 0 || f.cy <= 0 || f.area.left < 0 || f.area.top < 0 || f.area.right > f.cx || f.area.bottom > f.cy ||
      f.area.left >= f.area.right || f.area.top >= f.area.bottom) {
    return ERROR_INVALID_FORM_SIZE;
  }
  return ERROR_SUCCESS;
}

bool IsBuiltinForm(const std::u16string &name) {
  for (const FormRecord &f : BuiltinForms()) {
    if (NameEquals(f.name, name)) {
      return true;
    }
  }
  return false;
}

/* Whether h may change or delete form `name`: a live handle with
 * administer rights, and not a built-in form. */
DWORD CheckFormChange(State &s, const HandleRef &h, const std::u16string &name) {
  if (DWORD e = CheckHandle(s, h, false)) {
    return e;
  }
  if (DWORD e = NeedAdminister(h)) {
    return e;
  }
  return IsBuiltinForm(name) ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

}  // namespace

DWORD EnumForms(const HandleRef &h, std::vector<FormRecord> *out) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckHandle(s, h, false)) {
    return e;
  }
  *out = BuiltinForms();
  out->insert(out->end(), s.userForms.begin(), s.userForms.end());
  return ERROR_SUCCESS;
}

DWORD GetForm(const HandleRef &h, const std::u16string &name, FormRecord *out) {
  std::vector<FormRecord> all;
  if (DWORD e = EnumForms(h, &all)) {
    return e;
  }
  for (const FormRecord &f : all) {
    if (NameEquals(f.name, name)) {
      *out = f;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FORM_NAME;
}

DWORD AddForm(const HandleRef &h, const FormRecord &in) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckHandle(s, h, false)) {
    return e;
  }
  if (DWORD e = NeedAdminister(h)) {
    return e;
  }
  if (DWORD e = CheckForm(in)) {
    return e;
  }
  if (IsBuiltinForm(in.name) ||
      std::any_of(s.userForms.begin(), s.userForms.end(), [&](const FormRecord &f) { return NameEquals(f.name, in.name); })) {
    return ERROR_FILE_EXISTS;
  }
  FormRecord f = in;
  f.flags = in.flags == FORM_PRINTER ? FORM_PRINTER : FORM_USER;
  s.userForms.push_back(f);
  StoreForm(f, static_cast<DWORD>(BuiltinForms().size() + s.userForms.size()));
  return ERROR_SUCCESS;
}

DWORD SetForm(const HandleRef &h, const std::u16string &name, const FormRecord &in) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckFormChange(s, h, name)) {
    return e;
  }
  FormRecord next = in;
  next.name = name;
  if (DWORD e = CheckForm(next)) {
    return e;
  }
  for (size_t i = 0; i < s.userForms.size(); ++i) {
    if (NameEquals(s.userForms[i].name, name)) {
      next.name = s.userForms[i].name;
      next.flags = s.userForms[i].flags;
      s.userForms[i] = next;
      StoreForm(next, static_cast<DWORD>(BuiltinForms().size() + i + 1));
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FORM_NAME;
}

DWORD DeleteForm(const HandleRef &h, const std::u16string &name) {
  Locked l;
  State &s = l.s;
  if (DWORD e = CheckFormChange(s, h, name)) {
    return e;
  }
  for (auto it = s.userForms.begin(); it != s.userForms.end(); ++it) {
    if (NameEquals(it->name, name)) {
      RegKey k;
      if (k.Open(HKEY_LOCAL_MACHINE, kFormsKey, false) == ERROR_SUCCESS) {
        RegDeleteValueW(k.get(), it->name.c_str());
      }
      s.userForms.erase(it);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_FORM_NAME;
}

/* ---- Printer data ---- */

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

}  // namespace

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

/* ---- Jobs ---- */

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

namespace {
/* Removes every file of the spool folder that no loaded job owns: what a
 * killed run left half made (a spool file without its shadow, the
 * temporary file of a shadow rewrite).  Call with s.mu held. */
void SweepSpoolFolder(State &s) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((SpoolDirectory() + u"\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      continue;
    }
    const std::u16string f = SpoolDirectory() + u"\\" + fd.cFileName;
    bool owned = false;
    for (const Job &j : s.jobs) {
      owned = owned || NameEquals(f, j.spoolFile) || NameEquals(f, JobFile(j.rec.id, u"SHD"));
    }
    if (!owned) {
      DeleteFileW(f.c_str());
    }
  } while (FindNextFileW(find, &fd));
  FindClose(find);
}
}  // namespace

/* Queues again the jobs whose shadow files a previous run left: a job that
 * was spooling is dropped (its writer is gone), one that was printing starts
 * again from the first byte, one held by the driver is asked again; then
 * whatever no job owns goes.  Call with s.mu held, after the printers. */
namespace {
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
  SweepSpoolFolder(s);
}
}  // namespace

/* ---- The port path and the senders ---- */

namespace {

/* Bytes offered to the port in one WritePort call at most. */
constexpr DWORD kChunk = 1 << 20;
/* Pause after a failed write before the data is offered again (ms). */
constexpr DWORD kRetryPauseMs = 1000;
/* TRUE-with-nothing-taken answers repeated before a pause is taken. */
constexpr int kIdleRepeats = 100;

std::shared_ptr<Monitor> LoadedMonitorNamed(State &s, const std::u16string &name) {
  for (const std::shared_ptr<Monitor> &m : s.started) {
    if (NameEquals(m->name, name)) {
      return m;
    }
  }
  return nullptr;
}

/* The monitors a printer's path goes through: its port's monitor, and with
 * bidi on, its driver's language monitor.  Call with s.mu held. */
void PathMonitors(State &s, const PrinterRecord &p, std::shared_ptr<Monitor> *pm, std::shared_ptr<Monitor> *lm) {
  pm->reset();
  lm->reset();
  for (const PortRecord &r : s.ports) {
    if (NameEquals(r.name, p.port)) {
      *pm = LoadedMonitorNamed(s, r.description);
    }
  }
  if (*pm && (*pm)->language) {
    pm->reset();
  }
  const DriverRecord *d = FindDriver(s, NativeEnvironment(), p.driver);
  if (*pm && (p.attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) && d && !d->monitor.empty()) {
    *lm = LoadedMonitorNamed(s, d->monitor);
    if (*lm && !(*lm)->language) {
      lm->reset();
    }
  }
}

std::shared_ptr<PortRun> RunOf(State &s, const std::u16string &port) {
  std::shared_ptr<PortRun> &r = s.runs[UpperName(port)];
  if (!r) {
    r = std::make_shared<PortRun>();
    r->port = port;
  }
  return r;
}

/* Closes the port's path.  Call with run->pathMu held, s.mu not held. */
void ClosePathLocked(PortRun &run) {
  if (run.top) {
    const MONITOR2 *fn = run.lm ? run.lm->fn : run.pm->fn;
    if (fn->pfnClosePort) {
      fn->pfnClosePort(run.top);
    }
  }
  run.top = nullptr;
  run.pm.reset();
  run.lm.reset();
  run.printer.clear();
}

/* Opens the path the printer needs on its port (closing another path
 * first); answers the handle at its top, or NULL with the error. */
HANDLE OpenPath(PortRun &run, const std::shared_ptr<Monitor> &pm, const std::shared_ptr<Monitor> &lm,
                const std::u16string &printer, DWORD *err) {
  std::lock_guard<std::mutex> pl(run.pathMu);
  bool same = run.top && run.pm == pm && run.lm == lm && (!lm || NameEquals(run.printer, printer));
  if (same) {
    return run.top;
  }
  ClosePathLocked(run);
  std::u16string port = run.port, name = printer;
  HANDLE h = nullptr;
  BOOL ok = FALSE;
  SetLastError(ERROR_SUCCESS);
  if (lm) {
    ok = lm->fn->pfnOpenPortEx(lm->handle, pm->handle, port.data(), name.data(), &h, pm->fn);
  } else if (pm->fn->pfnOpenPort) {
    ok = pm->fn->pfnOpenPort(pm->handle, port.data(), &h);
  }
  if (!ok || !h) {
    *err = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    return nullptr;
  }
  run.top = h;
  run.pm = pm;
  run.lm = lm;
  run.printer = printer;
  return h;
}

/* The next job to send on a port: not spooling, paused, held or sent, of a
 * printer that is neither paused nor offline; by priority, then by
 * submission.  Call with s.mu held. */
Job *NextJob(State &s, const std::u16string &port) {
  Job *best = nullptr;
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    const DWORD skip = JOB_STATUS_SPOOLING | JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_PRINTING |
                       JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_DELETING | JOB_STATUS_RETAINED |
                       JOB_STATUS_BLOCKED_DEVQ;
    if (!p || !NameEquals(p->port, port) || (j.rec.status & skip) || (p->status & PRINTER_STATUS_PAUSED) ||
        (p->attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE)) {
      continue;
    }
    if (!NameEquals(p->processor, u"winprint")) {
      /* Only winprint processes jobs: those of another processor wait,
       * marked. */
      j.rec.status |= JOB_STATUS_ERROR;
      j.rec.statusText = u"print processor not available";
      continue;
    }
    if (!best || j.rec.priority > best->rec.priority ||
        (j.rec.priority == best->rec.priority && j.order < best->order)) {
      best = &j;
    }
  }
  return best;
}

void Kick(State &s);

/* What a sender needs of a job while the lock is not held. */
struct Sending {
  DWORD id = 0;                  /* the job                        */
  std::u16string printer, doc;   /* its printer and document       */
  std::u16string spoolFile;      /* its data                       */
  uint64_t generation = 0;       /* the core's generation          */
  std::shared_ptr<Monitor> pm, lm; /* the path it goes through     */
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
        PathMonitors(s, *p, &w.pm, &w.lm);
      }
      if (!p || !w.pm) {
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
    DWORD err = 0;
    HANDLE top = OpenPath(*run, w.pm, w.lm, w.printer, &err);
    const MONITOR2 *fn = w.lm ? w.lm->fn : w.pm->fn;
    bool started = false;
    if (top) {
      DOC_INFO_1W di{w.doc.data(), nullptr, const_cast<LPWSTR>(u"RAW")};
      started = fn->pfnStartDocPort(top, w.printer.data(), w.id, 1, reinterpret_cast<LPBYTE>(&di)) != FALSE;
    }
    if (!started) {
      /* The port refused the job: it waits, marked, for a later try. */
      SetJobBits(s, w, JOB_STATUS_ERROR, JOB_STATUS_PRINTING);
      Sleep(kRetryPauseMs);
      SetJobBits(s, w, 0, JOB_STATUS_ERROR);
      continue;
    }
    SendData(s, w, fn, top);
    SetLastError(ERROR_SUCCESS);
    const bool ended = fn->pfnEndDocPort(top) != FALSE;
    const DWORD endError = ended ? ERROR_SUCCESS : GetLastError();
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
    if ((j->rec.status & JOB_STATUS_DELETING) || !w.lm || j->ejected) {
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

/* Starts a sender on every port that has a ready job and none.  Call with
 * s.mu held. */
void Kick(State &s) {
  for (Job &j : s.jobs) {
    const PrinterRecord *p = FindPrinter(s, j.rec.printer);
    if (!p || !NextJob(s, p->port)) {
      continue;
    }
    std::shared_ptr<PortRun> run = RunOf(s, p->port);
    if (run->sending) {
      continue;
    }
    std::shared_ptr<Monitor> pm, lm;
    PathMonitors(s, *p, &pm, &lm);
    if (!pm) {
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

/* GetPrinterDataFromPort at the top of the printer's path.  The buffer
 * comes back as the monitor left it. */
DWORD RouteToPort(const std::u16string &printer, const std::u16string &value, BYTE *buf, DWORD size, DWORD *needed) {
  State &s = S();
  std::shared_ptr<Monitor> pm, lm;
  std::shared_ptr<PortRun> run;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    PrinterRecord *p = FindPrinter(s, printer);
    if (!p) {
      return ERROR_INVALID_HANDLE;
    }
    PathMonitors(s, *p, &pm, &lm);
    if (!pm) {
      return ERROR_FILE_NOT_FOUND;
    }
    run = RunOf(s, p->port);
  }
  const MONITOR2 *fn = lm ? lm->fn : pm->fn;
  if (!fn->pfnGetPrinterDataFromPort) {
    return ERROR_FILE_NOT_FOUND;
  }
  DWORD err = 0;
  HANDLE top = OpenPath(*run, pm, lm, printer, &err);
  if (!top) {
    return err;
  }
  std::u16string name = value;
  SetLastError(ERROR_SUCCESS);
  DWORD got = 0;
  if (fn->pfnGetPrinterDataFromPort(top, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(buf), size, &got)) {
    *needed = got;
    return ERROR_SUCCESS;
  }
  *needed = got;
  DWORD e = GetLastError();
  return e ? e : ERROR_GEN_FAILURE;
}

/* Closes the path of a port no sender is using. */
void ClosePortPath(State &s, const std::u16string &port) {
  std::shared_ptr<PortRun> run;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.runs.find(UpperName(port));
    if (it == s.runs.end() || it->second->sending) {
      return;
    }
    run = it->second;
  }
  std::lock_guard<std::mutex> pl(run->pathMu);
  ClosePathLocked(*run);
}

}  // namespace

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

/* ---- Change notifications ---- */

DWORD WatchChanges(const HandleRef &h, DWORD filter, HANDLE event, DWORD *id) {
  Locked l;
  State &s = l.s;
  PrinterRecord *p = nullptr;
  if (DWORD e = CheckHandle(s, h, !h || !h->server, &p)) {
    return e;
  }
  if (!(filter & PRINTER_CHANGE_ALL)) {
    return ERROR_INVALID_PARAMETER;
  }
  auto w = std::make_shared<Watcher>();
  w->id = s.nextWatcher++;
  w->server = h->server;
  w->printer = p ? p->name : u"";
  w->filter = filter & PRINTER_CHANGE_ALL;
  w->event = event;
  s.watchers.push_back(w);
  *id = w->id;
  return ERROR_SUCCESS;
}

DWORD NextChanges(DWORD id, DWORD *flags) {
  Locked l;
  for (const std::shared_ptr<Watcher> &w : l.s.watchers) {
    if (w->id == id) {
      if (w->dead) {
        return ERROR_INVALID_HANDLE;
      }
      *flags = w->gathered;
      w->gathered = 0;
      ResetEvent(w->event);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_HANDLE;
}

void CloseWatch(DWORD id) {
  Locked l;
  auto &ws = l.s.watchers;
  ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const std::shared_ptr<Watcher> &w) { return w->id == id; }),
           ws.end());
}

/* ---- Default printer ---- */

DWORD GetDefaultPrinter(std::u16string *out) {
  Locked l;
  std::u16string name = DefaultPrinterName();
  if (name.empty()) {
    return ERROR_FILE_NOT_FOUND;
  }
  *out = name;
  return ERROR_SUCCESS;
}

DWORD SetDefaultPrinter(const std::u16string &name) {
  Locked l;
  State &s = l.s;
  std::u16string local;
  if (!LocalPrinterName(name, &local)) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  if (local.empty()) {
    WriteDefaultPrinter(s.printers.empty() ? nullptr : &s.printers.front());
    return ERROR_SUCCESS;
  }
  PrinterRecord *p = FindPrinter(s, local);
  if (!p) {
    return ERROR_INVALID_PRINTER_NAME;
  }
  WriteDefaultPrinter(p);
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
    std::lock_guard<std::mutex> pl(r->pathMu);
    ClosePathLocked(*r);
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
