/*
 * core_drivers.cpp - the spooler core's printer drivers: the environments
 * and their folders in the spool tree, the drivers' keys, and the driver
 * calls (a driver's files are placed in its version folder, a replaced
 * driver's printers are upgraded by the new module).
 *
 * A driver is known by its environment, version and name: "Windows NT x86"
 * holds versions 3 and 2 side by side (folders W32X86\3 and W32X86\2, keys
 * Version-3 and Version-2), the other environments one version each.  A
 * printer uses the newest version of its driver in the native
 * environment.  Deletion follows DeletePrinterDriverEx: every version, or
 * one with DPD_DELETE_SPECIFIC_VERSION; the files only with
 * DPD_DELETE_UNUSED_FILES (those no other driver lists) or
 * DPD_DELETE_ALL_FILES (all of them, or nothing when another driver lists
 * one), and only files inside the version folder or the colour folder.
 */
#include "core_drivers.h"

#include <algorithm>

#include "kernel32.h"
#include "winspool.h"
#include "regutil.h"
#include "pl/root.h"

namespace spool {

namespace {

constexpr Environment kEnvironments[] = {
    {u"Windows x64", u"x64", {3, 0}, 1},
    {u"Windows NT x86", u"W32X86", {3, 2}, 2},
    {u"Windows 4.0", u"WIN40", {0, 0}, 1},
};

/* The version digit as text ("3"). */
std::u16string VersionText(DWORD version) { return std::u16string(1, static_cast<char16_t>(u'0' + version)); }

/* True when environment e holds driver version v. */
bool HoldsVersion(const Environment &e, DWORD v) {
  for (size_t i = 0; i < e.versionCount; ++i) {
    if (e.versions[i] == v) {
      return true;
    }
  }
  return false;
}

}  // namespace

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

namespace {

/* The Windows path of the system folder. */
std::u16string SystemDirectory() {
  WCHAR buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return std::u16string(buf, n);
}

/* An environment's driver folder, and its version folder below it. */
std::u16string EnvDirectory(const Environment &e) { return SystemDirectory() + u"\\spool\\drivers\\" + e.folder; }

std::u16string VersionDirectory(const Environment &e, DWORD version) {
  return EnvDirectory(e) + u"\\" + VersionText(version);
}

}  // namespace

std::u16string SpoolDirectory() { return SystemDirectory() + u"\\spool\\PRINTERS"; }

std::u16string ColorDirectory() { return SystemDirectory() + u"\\spool\\drivers\\color"; }

namespace {

/* HKLM path of the drivers key of an environment's version, or of one
 * driver's key below it. */
std::u16string DriverKey(const Environment &e, DWORD version, const std::u16string &name) {
  return std::u16string(kEnvironmentsKey) + u"\\" + e.name + u"\\Drivers\\Version-" + VersionText(version) +
         (name.empty() ? u"" : u"\\" + name);
}

}  // namespace

void MakeDirectories(const std::u16string &path) {
  for (size_t at = 3; at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

namespace {

/* Reads the drivers' keys of one version of environment e into s.drivers
 * (a key without a driver or configuration file is skipped and logged). */
void LoadVersion(State &s, const Environment &e, DWORD version) {
  RegKey root;
  if (root.Open(HKEY_LOCAL_MACHINE, DriverKey(e, version, u""), false, KEY_READ) != ERROR_SUCCESS) {
    return;
  }
  std::u16string dir = VersionDirectory(e, version) + u"\\";
  for (const std::u16string &sub : root.SubKeys()) {
    RegKey k;
    if (k.Open(root.get(), sub, false, KEY_READ) != ERROR_SUCCESS) {
      continue;
    }
    DriverRecord d;
    d.name = sub;
    d.env = e.name;
    d.version = version; /* the key decides, whatever its "Version" value says */
    auto full = [&](const std::u16string &f) {
      return f.empty() || f.find(u'\\') != std::u16string::npos ? f : dir + f; /* colour files: full paths */
    };
    d.driverPath = full(k.Sz(u"Driver"));
    d.dataFile = full(k.Sz(u"Data File"));
    d.configFile = full(k.Sz(u"Configuration File"));
    d.helpFile = full(k.Sz(u"Help File"));
    for (const std::u16string &f : k.MultiSz(u"Dependent Files")) {
      d.dependents.push_back(full(f));
    }
    d.monitor = k.Sz(u"Monitor");
    d.defaultDatatype = k.Sz(u"Datatype");
    d.hardwareId = k.Sz(u"HardwareID");
    if (d.driverPath.empty() || d.configFile.empty()) {
      LogSkipped(u"driver key " + sub);
      continue;
    }
    s.drivers.push_back(std::move(d));
  }
}

}  // namespace

void LoadDrivers(State &s) {
  for (const Environment &e : kEnvironments) {
    for (size_t i = 0; i < e.versionCount; ++i) {
      LoadVersion(s, e, e.versions[i]);
    }
  }
}

const DriverRecord *FindDriver(State &s, const std::u16string &env, const std::u16string &name) {
  const DriverRecord *best = nullptr;
  for (const DriverRecord &d : s.drivers) {
    if (NameEquals(d.env, env) && NameEquals(d.name, name) && (!best || d.version > best->version)) {
      best = &d;
    }
  }
  return best;
}

namespace {

/* The plain file name of a driver file: a name without separators, or a
 * full path inside the environment's folder or the version's.  "" on
 * refusal. */
std::u16string DriverFileName(const std::u16string &given, const Environment &e, DWORD version) {
  size_t slash = given.find_last_of(u"\\/");
  std::u16string name = slash == std::u16string::npos ? given : given.substr(slash + 1);
  if (slash != std::u16string::npos) {
    std::u16string dir = given.substr(0, slash);
    if (!NameEquals(dir, EnvDirectory(e)) && !NameEquals(dir, VersionDirectory(e, version))) {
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
DWORD PlaceDriverFile(const std::u16string &name, const Environment &e, DWORD version) {
  std::u16string src = EnvDirectory(e) + u"\\" + name;
  std::u16string dst = VersionDirectory(e, version) + u"\\" + name;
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

/* The width (ELF class: 32 or 64) of the modules the spooler takes as
 * the driver and configuration files of environment e: the native
 * environment's are loaded by the process that runs the spooler, so they
 * are of its width; the others' are of their machine's width.  0 for an
 * environment whose modules are not ours to check (Windows 4.0). */
unsigned ModuleBits(const Environment &e) {
  if (NameEquals(e.name, NativeEnvironment())) {
    return 8 * sizeof(void *);
  }
  if (NameEquals(e.name, u"Windows x64")) {
    return 64;
  }
  if (NameEquals(e.name, u"Windows NT x86")) {
    return 32;
  }
  return 0;
}

/* Checks that the driver file `name` (where PlaceDriverFile takes it
 * from) is a module of the layer of `bits` width: an ELF shared object of
 * that class.  ERROR_BAD_EXE_FORMAT for anything else,
 * ERROR_EXE_MACHINE_TYPE_MISMATCH for a module of the other width; a
 * missing file passes (PlaceDriverFile reports it). */
DWORD CheckModuleFile(const std::u16string &name, const Environment &e, DWORD version, unsigned bits) {
  /* The ELF header's fields read: magic, class, type (ET_DYN). */
  constexpr size_t kHeadBytes = 18;
  constexpr BYTE kClass32 = 1, kClass64 = 2;
  constexpr WORD kSharedObject = 3;
  std::u16string path = EnvDirectory(e) + u"\\" + name;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    path = VersionDirectory(e, version) + u"\\" + name;
  }
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return ERROR_SUCCESS;
  }
  BYTE head[kHeadBytes] = {};
  DWORD got = 0;
  const BOOL read = ReadFile(f, head, sizeof head, &got, nullptr);
  CloseHandle(f);
  if (!read || got < sizeof head || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F' ||
      (head[4] != kClass32 && head[4] != kClass64) || static_cast<WORD>(head[16] | head[17] << 8) != kSharedObject) {
    return ERROR_BAD_EXE_FORMAT;
  }
  return (head[4] == kClass64 ? 64u : 32u) == bits ? ERROR_SUCCESS : ERROR_EXE_MACHINE_TYPE_MISMATCH;
}

/* The version a new driver of environment e takes from its cVersion:
 * itself when e holds it; an environment of one version takes that one
 * whatever is given (callers pass 3 by habit); anything else is refused
 * (false). */
bool VersionOfNewDriver(const Environment &e, DWORD given, DWORD *out) {
  if (HoldsVersion(e, given)) {
    *out = given;
    return true;
  }
  if (e.versionCount == 1) {
    *out = e.versions[0];
    return true;
  }
  return false;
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
  DWORD version = 0;
  if (!VersionOfNewDriver(*e, in.version, &version) || in.name.empty() ||
      in.name.find_first_of(u"\\,") != std::u16string::npos || in.driverPath.empty() || in.dataFile.empty() ||
      in.configFile.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::u16string> given = {in.driverPath, in.dataFile, in.configFile};
  if (!in.helpFile.empty()) {
    given.push_back(in.helpFile);
  }
  /* A dependent file in the colour folder stays there, named by its full
   * path (the colour profile a package installs); it must exist. */
  std::vector<std::u16string> colour;
  for (const std::u16string &g : in.dependents) {
    const size_t slash = g.find_last_of(u'\\');
    if (slash != std::u16string::npos && NameEquals(g.substr(0, slash), ColorDirectory())) {
      const std::u16string name = g.substr(slash + 1);
      if (name.empty() || name == u".." || GetFileAttributesW(g.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return ERROR_FILE_NOT_FOUND;
      }
      colour.push_back(g);
    } else {
      given.push_back(g);
    }
  }
  std::vector<std::u16string> names;
  for (const std::u16string &g : given) {
    std::u16string n = DriverFileName(g, *e, version);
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
  /* The driver and configuration files must be modules the spooler can
   * load for the environment. */
  if (const unsigned bits = ModuleBits(*e)) {
    for (size_t i : {size_t(0), size_t(2)}) {
      if (DWORD err = CheckModuleFile(names[i], *e, version, bits)) {
        return err;
      }
    }
  }
  const std::u16string folder = VersionDirectory(*e, version);
  MakeDirectories(folder);
  for (const std::u16string &n : names) {
    if (DWORD err = PlaceDriverFile(n, *e, version)) {
      return err;
    }
  }
  RegKey k;
  if (LONG err = k.Open(HKEY_LOCAL_MACHINE, DriverKey(*e, version, in.name), true)) {
    return static_cast<DWORD>(err);
  }
  size_t at = 0;
  k.SetSz(u"Driver", names[at++]);
  k.SetSz(u"Data File", names[at++]);
  k.SetSz(u"Configuration File", names[at++]);
  k.SetSz(u"Help File", in.helpFile.empty() ? u"" : names[at++]);
  std::vector<std::u16string> deps(names.begin() + static_cast<long>(at), names.end());
  std::vector<std::u16string> stored = deps;
  stored.insert(stored.end(), colour.begin(), colour.end());
  k.SetMultiSz(u"Dependent Files", stored);
  k.SetSz(u"Monitor", in.monitor);
  k.SetSz(u"Datatype", in.defaultDatatype);
  k.SetDword(u"Version", version);
  /* A package's driver keeps the hardware id of the INF's model line (the
   * removal finds the driver's device by it); a driver added without a
   * package has none, whatever a package had left in the key before. */
  if (in.hardwareId.empty()) {
    RegDeleteValueW(k.get(), u"HardwareID");
  } else {
    k.SetSz(u"HardwareID", in.hardwareId);
  }

  DriverRecord d;
  std::u16string dir = folder + u"\\";
  d.version = version;
  d.name = in.name;
  d.env = e->name;
  d.driverPath = dir + names[0];
  d.dataFile = dir + names[1];
  d.configFile = dir + names[2];
  d.helpFile = in.helpFile.empty() ? u"" : dir + names[3];
  for (const std::u16string &n : deps) {
    d.dependents.push_back(dir + n);
  }
  d.dependents.insert(d.dependents.end(), colour.begin(), colour.end());
  d.monitor = in.monitor;
  d.defaultDatatype = in.defaultDatatype;
  d.hardwareId = in.hardwareId;
  std::vector<std::u16string> users; /* printers of the native driver replaced */
  {
    Locked l;
    State &s = l.s;
    auto old = std::find_if(s.drivers.begin(), s.drivers.end(), [&](const DriverRecord &r) {
      return NameEquals(r.env, d.env) && NameEquals(r.name, d.name) && r.version == d.version;
    });
    if (old == s.drivers.end()) {
      s.drivers.push_back(d);
      return ERROR_SUCCESS;
    }
    *old = d;
    /* Printers use the newest version: only its replacement upgrades them. */
    if (NameEquals(d.env, NativeEnvironment()) && FindDriver(s, d.env, d.name) == &*old) {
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
    drv.UpgradePrinter(p, folder);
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

namespace {

/* True when file `path` lies directly in folder `dir`: a plain name there
 * (no "/", ":" or dot name that could lead elsewhere). */
bool InFolder(const std::u16string &path, const std::u16string &dir) {
  const size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos || !NameEquals(path.substr(0, slash), dir)) {
    return false;
  }
  const std::u16string name = path.substr(slash + 1);
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/:") == std::u16string::npos;
}

/* A driver's files: its main files and its dependent files, full paths. */
std::vector<std::u16string> FilesOf(const DriverRecord &d) {
  std::vector<std::u16string> out = {d.driverPath, d.dataFile, d.configFile, d.helpFile};
  out.insert(out.end(), d.dependents.begin(), d.dependents.end());
  out.erase(std::remove(out.begin(), out.end(), std::u16string()), out.end());
  return out;
}

/* True when a driver of `keep` lists file `path`. */
bool ListedBy(const std::vector<DriverRecord> &keep, const std::u16string &path) {
  return std::any_of(keep.begin(), keep.end(), [&](const DriverRecord &d) {
    const std::vector<std::u16string> files = FilesOf(d);
    return std::any_of(files.begin(), files.end(), [&](const std::u16string &f) { return NameEquals(f, path); });
  });
}

/* Deletes a driver file; a file that cannot go now (in use) goes at the
 * next restart. */
void DeleteDriverFile(const std::u16string &path) {
  if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
}

}  // namespace

DWORD DeletePrinterDriver(const std::u16string &env, const std::u16string &name, DWORD flags, DWORD version) {
  pl::Token token = Caller();
  if (!IsAdmin(token)) {
    return ERROR_ACCESS_DENIED;
  }
  if (flags & ~DWORD(DPD_DELETE_UNUSED_FILES | DPD_DELETE_SPECIFIC_VERSION | DPD_DELETE_ALL_FILES)) {
    return ERROR_INVALID_PARAMETER;
  }
  const Environment *e = FindEnvironment(env);
  if (!e) {
    return ERROR_INVALID_ENVIRONMENT;
  }
  const bool specific = (flags & DPD_DELETE_SPECIFIC_VERSION) != 0;
  std::vector<std::u16string> doomed; /* the files to delete */
  {
    Locked l;
    State &s = l.s;
    auto target = [&](const DriverRecord &d) {
      return NameEquals(d.env, e->name) && NameEquals(d.name, name) && (!specific || d.version == version);
    };
    if (std::none_of(s.drivers.begin(), s.drivers.end(), target)) {
      return ERROR_UNKNOWN_PRINTER_DRIVER;
    }
    /* A native driver that printers use goes with none of its versions
     * (the version they use, when one is named). */
    if (NameEquals(e->name, NativeEnvironment()) &&
        std::any_of(s.printers.begin(), s.printers.end(),
                    [&](const PrinterRecord &p) { return NameEquals(p.driver, name); }) &&
        (!specific || FindDriver(s, e->name, name)->version == version)) {
      return ERROR_PRINTER_DRIVER_IN_USE;
    }
    std::vector<DriverRecord> keep, gone;
    for (const DriverRecord &d : s.drivers) {
      (target(d) ? gone : keep).push_back(d);
    }
    if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
      for (const DriverRecord &d : gone) {
        for (const std::u16string &f : FilesOf(d)) {
          /* Only the spooler's own copies: a stored path elsewhere is
           * never deleted. */
          if (!InFolder(f, VersionDirectory(*e, d.version)) && !InFolder(f, ColorDirectory())) {
            continue;
          }
          if (ListedBy(keep, f)) {
            if (flags & DPD_DELETE_ALL_FILES) {
              return ERROR_PRINTER_DRIVER_IN_USE; /* nothing deleted */
            }
            continue;
          }
          if (std::none_of(doomed.begin(), doomed.end(), [&](const std::u16string &x) { return NameEquals(x, f); })) {
            doomed.push_back(f);
          }
        }
      }
    }
    for (const DriverRecord &d : gone) {
      const std::u16string key = DriverKey(*e, d.version, d.name);
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }
    s.drivers = std::move(keep);
  }
  for (const std::u16string &f : doomed) {
    DeleteDriverFile(f);
  }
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

}  // namespace spool
