/*
 * package.cpp - the driver-package work the spooler hands to setupapi
 * (for InstallPrinterDriverFromPackage, UploadPrinterDriverPackage and
 * DeletePrinterDriverPackage it calls PlInstallDriverFromPackageW,
 * PlUploadDriverPackageW and PlDeleteDriverPackageW by name): a driver
 * installed from its package in the driver store, a package staged for
 * an environment, a package removed.
 *
 * The INF is read by setupapi's reader and its file list (inffiles.h:
 * names and destinations checked, an unusable INF refused whole); the
 * files are copied from the package's store folder by their destination
 * ids (66000 the environment's driver folder, 66001 its print processor
 * folder, 11 and 66002 the native system folder, 23 and 66003 the colour
 * folder), the language monitor the install section names is added when
 * the spooler lacks it (its file goes to the system folder), and the
 * driver is added with AddPrinterDriverW level 6, colour files among its
 * dependent files by full path and the first hardware id of the model line
 * that names it as its hardware id.  These bodies run in the spooler (its
 * core_packages.cpp calls them by name once it has checked the caller's
 * right to administer the server): in the spooler service, or in a process
 * that runs the spooler itself.  They reach the spooler through its public
 * calls, which this module binds by name (winspool.drv, loaded for each
 * call) and which in the spooler's process are bound to its core.
 */
#include <cstring>
#include <string>
#include <vector>

#include "inffiles.h"
#include "kernel32.h"
#include "pl/utf.h"
#include "setupapi.h"
#include "spoolcalls.h"
#include "store.h"
#include "windows.h"
#include "winspool.h"

using setupspool::Spooler;
using store::MakeFolders;
using store::NativeEnvironment;
using store::NativeSystemFolder;
using store::WindowsFolder;

namespace {

HRESULT FromWin32(DWORD e) { return e ? HRESULT_FROM_WIN32(e) : S_OK; }

/* The folder of destination id `dirid` for environment `env`. */
bool FolderOfDirid(Spooler &sp, DWORD dirid, const std::u16string &env, std::u16string *out, DWORD *err) {
  if (dirid == 11 || dirid == 66002) {
    *out = NativeSystemFolder();
    return true;
  }
  const std::u16string spool = WindowsFolder() + u"\\System32\\spool"; /* not redirected */
  if (dirid == 23 || dirid == 66003) {
    *out = spool + u"\\drivers\\color";
    return true;
  }
  WCHAR dir[MAX_PATH];
  DWORD need = 0;
  if (!sp.driverDirectory(nullptr, const_cast<LPWSTR>(env.c_str()), 1, reinterpret_cast<LPBYTE>(dir),
                                  sizeof dir, &need)) {
    *err = GetLastError();
    return false;
  }
  *out = std::u16string(pl::U16View(dir));
  if (dirid == 66001) {
    const size_t cut = out->find_last_of(u'\\');
    *out = spool + u"\\prtprocs" + out->substr(cut);
  }
  return true;
}


/* Value `key` of section `section`, else of the data section, else `def`. */
std::u16string DriverValue(const inf::Doc &d, const std::u16string &section, const char16_t *key,
                           const std::u16string &def) {
  if (const std::u16string *v = d.Value(section, key)) return *v;
  if (const std::u16string *data = d.Value(section, u"DataSection")) {
    if (const std::u16string *v = d.Value(*data, key)) return *v;
  }
  return def;
}

/* The stored package for `env` holding `driver`, or the one `infPath`
 * names (staged first when it is not stored); its store folder and INF. */
DWORD FindPackage(const std::u16string &infPath, const std::u16string &driver, const std::u16string &env,
                  std::u16string *oem, std::u16string *folder, inf::Doc *doc) {
  const std::u16string arch = store::ArchOf(env);
  std::u16string original;
  DWORD err = 0;
  UINT line = 0;
  if (infPath.empty()) {
    for (const std::u16string &o : store::List()) {
      inf::Doc d;
      std::u16string model = driver, section;
      if (!store::FolderOf(o, arch, folder, &original) || !inf::Load(*folder + u"\\" + original, &d, &err, &line) ||
          !inf::FindModel(d, env, &model, u"", &section, nullptr)) {
        continue;
      }
      *oem = o;
      *doc = std::move(d);
      return 0;
    }
    return ERROR_FILE_NOT_FOUND;
  }
  *oem = store::PackageOf(infPath);
  if (oem->empty() || !store::FolderOf(*oem, arch, folder, &original)) {
    const size_t cut = infPath.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    /* A stored INF's path (oemN.inf) stages from its store folder. */
    std::u16string media = infPath.substr(0, cut), source = infPath;
    std::u16string nativeFolder;
    if (!oem->empty() && store::FolderOf(*oem, u"", &nativeFolder, &original)) {
      media = nativeFolder;
      source = nativeFolder + u"\\" + original;
    }
    if (!store::Add(source, media, arch, 0, oem, &err)) return err;
    if (!store::FolderOf(*oem, arch, folder, &original)) return ERROR_FILE_NOT_FOUND;
  }
  if (!inf::Load(*folder + u"\\" + original, doc, &err, &line)) return err;
  return 0;
}

/* Adds the monitor `name` (module `file`) unless the spooler has it. */
DWORD EnsureMonitor(Spooler &sp, const std::u16string &name, const std::u16string &file, const std::u16string &env) {
  DWORD need = 0, n = 0;
  sp.enumMonitors(nullptr, 1, nullptr, 0, &need, &n);
  std::vector<BYTE> buf(need ? need : 1);
  if (need && sp.enumMonitors(nullptr, 1, buf.data(), need, &need, &n)) {
    const auto *m = reinterpret_cast<const MONITOR_INFO_1W *>(buf.data());
    for (DWORD i = 0; i < n; ++i)
      if (inf::NameEquals(pl::U16View(m[i].pName), name)) return 0;
  }
  MONITOR_INFO_2W mi{const_cast<LPWSTR>(name.c_str()), const_cast<LPWSTR>(env.c_str()),
                     const_cast<LPWSTR>(file.c_str())};
  return sp.addMonitor(nullptr, 2, reinterpret_cast<LPBYTE>(&mi)) ? 0 : GetLastError();
}

/* Contract: installs `driver` of `env` from its package; 0 or the error. */
DWORD InstallFromPackage(const std::u16string &infPath, const std::u16string &driver, const std::u16string &env) {
  Spooler sp;
  if (!sp.ok()) return ERROR_PROC_NOT_FOUND;
  std::u16string oem, folder;
  inf::Doc doc;
  if (DWORD err = FindPackage(infPath, driver, env, &oem, &folder, &doc)) return err;
  std::u16string model = driver, section, hardwareId;
  if (!inf::FindModel(doc, env, &model, u"", &section, &hardwareId)) return ERROR_UNKNOWN_PRINTER_DRIVER;
  std::vector<inf::InstallFile> files;
  DWORD err = 0;
  if (!inf::FilesOf(doc, section, &files, &err)) return err;
  /* The language monitor: "name,file"; its file goes to the system folder. */
  std::u16string monitor, monitorFile;
  if (const inf::Section *s = doc.Find(section)) {
    for (const inf::Line &l : s->lines) {
      if (!l.hasKey || !inf::NameEquals(l.key, u"LanguageMonitor") || l.fields.empty()) continue;
      monitor = l.fields[0];
      if (l.fields.size() > 1) monitorFile = l.fields.back();
    }
  }
  if (!monitorFile.empty() && !inf::SafeName(monitorFile)) return ERROR_INVALID_NAME;
  const std::u16string driverFile = DriverValue(doc, section, u"DriverFile", section);
  const std::u16string dataFile = DriverValue(doc, section, u"DataFile", section);
  const std::u16string configFile = DriverValue(doc, section, u"ConfigFile", driverFile);
  const std::u16string helpFile = DriverValue(doc, section, u"HelpFile", u"");
  const std::u16string datatype = DriverValue(doc, section, u"DefaultDataType", u"");
  for (const std::u16string *n : {&driverFile, &dataFile, &configFile, &helpFile}) {
    if (!n->empty() && !inf::SafeName(*n)) return ERROR_INVALID_NAME;
  }
  std::u16string dependents;
  for (const inf::InstallFile &f : files) {
    const bool isMonitor = inf::NameEquals(f.name, monitorFile);
    std::u16string dest;
    if (!FolderOfDirid(sp, isMonitor ? 66002 : f.dirid, env, &dest, &err)) return err;
    MakeFolders(dest);
    if (!inf::CopyNoLink(folder + u"\\" + f.name, dest + u"\\" + f.name, &err)) return err;
    if (isMonitor) continue;
    const bool colour = f.dirid == 23 || f.dirid == 66003;
    const bool named = inf::NameEquals(f.name, driverFile) || inf::NameEquals(f.name, dataFile) ||
                       inf::NameEquals(f.name, configFile) || inf::NameEquals(f.name, helpFile);
    if (colour) {
      dependents += dest + u"\\" + f.name + u'\0';
    } else if (f.dirid == 66000 && !named) {
      dependents += f.name + u'\0';
    }
  }
  dependents += u'\0';
  if (!monitor.empty() && !monitorFile.empty()) {
    /* Monitors run in the spooler: the native environment's, whatever
     * environment the driver is for. */
    if (DWORD e = EnsureMonitor(sp, monitor, monitorFile, NativeEnvironment())) return e;
  }
  DRIVER_INFO_6W di{};
  di.cVersion = 3;
  di.pName = const_cast<LPWSTR>(model.c_str());
  di.pEnvironment = const_cast<LPWSTR>(env.c_str());
  di.pDriverPath = const_cast<LPWSTR>(driverFile.c_str());
  di.pDataFile = const_cast<LPWSTR>(dataFile.c_str());
  di.pConfigFile = const_cast<LPWSTR>(configFile.c_str());
  di.pHelpFile = helpFile.empty() ? nullptr : const_cast<LPWSTR>(helpFile.c_str());
  di.pDependentFiles = dependents.size() > 1 ? dependents.data() : nullptr;
  di.pMonitorName = monitor.empty() ? nullptr : const_cast<LPWSTR>(monitor.c_str());
  di.pDefaultDataType = datatype.empty() ? nullptr : const_cast<LPWSTR>(datatype.c_str());
  di.pszHardwareID = hardwareId.empty() ? nullptr : const_cast<LPWSTR>(hardwareId.c_str());
  if (!sp.addDriver(nullptr, 6, reinterpret_cast<LPBYTE>(&di))) return GetLastError();
  store::NoteDriver(oem, env, model);
  return 0;
}

bool LocalServer(LPCWSTR server) { return !server || !*server; }

std::u16string EnvOf(LPCWSTR env) { return env && *env ? std::u16string(pl::U16View(env)) : NativeEnvironment(); }

}  // namespace

/* Contract: installs driver pszDriverName of pszEnvironment (NULL: the
 * native one) from the stored package pszInfPath names (its oemN.inf or
 * store path; an INF elsewhere is staged first), or with no INF path from
 * the stored package whose models list the driver.  S_OK or the error as
 * an HRESULT (ERROR_FILE_NOT_FOUND: no package has it). */
PLAPI HRESULT WINAPI PlInstallDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                      LPCWSTR pszEnvironment, DWORD dwFlags) {
  (void)dwFlags;
  if (!LocalServer(pszServer) || !pszDriverName || !*pszDriverName) return E_INVALIDARG;
  const std::u16string env = EnvOf(pszEnvironment);
  if (store::ArchOf(env).empty()) return FromWin32(ERROR_INVALID_ENVIRONMENT);
  return FromWin32(InstallFromPackage(pszInfPath ? std::u16string(pl::U16View(pszInfPath)) : std::u16string(),
                                      std::u16string(pl::U16View(pszDriverName)), env));
}


/* Contract: stages the package of pszInfPath for pszEnvironment and
 * answers its INF's path in the store (characters, with the size protocol:
 * ERROR_INSUFFICIENT_BUFFER and the size in *pcchDestInfPath). */
PLAPI HRESULT WINAPI PlUploadDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                                 DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath,
                                                 PULONG pcchDestInfPath) {
  (void)dwFlags;
  (void)hwnd;
  if (!LocalServer(pszServer) || !pszInfPath || !*pszInfPath || !pcchDestInfPath) return E_INVALIDARG;
  const std::u16string env = EnvOf(pszEnvironment), arch = store::ArchOf(env);
  if (arch.empty()) return FromWin32(ERROR_INVALID_ENVIRONMENT);
  const std::u16string path(pl::U16View(pszInfPath));
  std::u16string oem = store::PackageOf(path), folder, original;
  if (oem.empty() || !store::FolderOf(oem, arch, &folder, &original)) {
    const size_t cut = path.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return E_INVALIDARG;
    DWORD err = 0;
    if (!store::Add(path, path.substr(0, cut), arch, 0, &oem, &err)) return FromWin32(err);
    if (!store::FolderOf(oem, arch, &folder, &original)) return FromWin32(ERROR_FILE_NOT_FOUND);
  }
  const std::u16string answer = folder + u"\\" + original;
  const ULONG room = *pcchDestInfPath;
  *pcchDestInfPath = ULONG(answer.size() + 1);
  if (!pszDestInfPath || room < answer.size() + 1) return FromWin32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pszDestInfPath, answer.c_str(), (answer.size() + 1) * 2);
  return S_OK;
}


/* Contract: removes the stored package pszInfPath names, unless a driver
 * installed from it is still there (ERROR_PRINTER_DRIVER_PACKAGE_IN_USE). */
PLAPI HRESULT WINAPI PlDeleteDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment) {
  (void)pszEnvironment;
  if (!LocalServer(pszServer) || !pszInfPath || !*pszInfPath) return E_INVALIDARG;
  const std::u16string oem = store::PackageOf(pl::U16View(pszInfPath));
  if (oem.empty()) return FromWin32(ERROR_FILE_NOT_FOUND);
  if (SetupUninstallOEMInfW(oem.c_str(), 0, nullptr)) return S_OK;
  const DWORD e = GetLastError();
  return FromWin32(e == DWORD(ERROR_INF_IN_USE_BY_DEVICES) ? DWORD(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE) : e);
}

