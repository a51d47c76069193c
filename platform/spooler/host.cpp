/*
 * host.cpp - loading and starting monitors, and the registry calls
 * (MONITORREG) over each monitor's own key.
 */
#include "host.h"

#include <algorithm>
#include <mutex>

#include <cstddef>

#include "advapi32.h"
#include "kernel32.h"
#include "kernel/module.h"
#include "regutil.h"
#include "winddiui.h"

namespace spool {

namespace {

HKEY K(HANDLE h) { return reinterpret_cast<HKEY>(h); }

LONG WINAPI RegCreate(HANDLE hcKey, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa, PHANDLE out,
                      PDWORD disposition, HANDLE) {
  HKEY k = nullptr;
  LONG e = RegCreateKeyExW(K(hcKey), sub, 0, nullptr, options, sam, sa, &k, disposition);
  *out = k;
  return e;
}
LONG WINAPI RegOpen(HANDLE hcKey, LPCWSTR sub, REGSAM sam, PHANDLE out, HANDLE) {
  HKEY k = nullptr;
  LONG e = RegOpenKeyExW(K(hcKey), sub, 0, sam, &k);
  *out = k;
  return e;
}
LONG WINAPI RegClose(HANDLE hcKey, HANDLE) { return RegCloseKey(K(hcKey)); }
LONG WINAPI RegDelete(HANDLE hcKey, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(K(hcKey), sub); }
LONG WINAPI RegEnum(HANDLE hcKey, DWORD i, LPWSTR name, PDWORD cch, PFILETIME t, HANDLE) {
  return RegEnumKeyExW(K(hcKey), i, name, cch, nullptr, nullptr, nullptr, t);
}
LONG WINAPI RegInfo(HANDLE hcKey, PDWORD subKeys, PDWORD cbKey, PDWORD values, PDWORD cbValue, PDWORD cbData,
                    PDWORD cbSd, PFILETIME t, HANDLE) {
  return RegQueryInfoKeyW(K(hcKey), nullptr, nullptr, nullptr, subKeys, cbKey, nullptr, values, cbValue, cbData, cbSd,
                          t);
}
LONG WINAPI RegSet(HANDLE hcKey, LPCWSTR value, DWORD type, const BYTE *data, DWORD cb, HANDLE) {
  return RegSetValueExW(K(hcKey), value, 0, type, data, cb);
}
LONG WINAPI RegDelValue(HANDLE hcKey, LPCWSTR value, HANDLE) { return RegDeleteValueW(K(hcKey), value); }
LONG WINAPI RegEnumVal(HANDLE hcKey, DWORD i, LPWSTR value, PDWORD cch, PDWORD type, PBYTE data, PDWORD cb, HANDLE) {
  return RegEnumValueW(K(hcKey), i, value, cch, nullptr, type, data, cb);
}
LONG WINAPI RegQuery(HANDLE hcKey, LPCWSTR value, PDWORD type, PBYTE data, PDWORD cb, HANDLE) {
  return RegQueryValueExW(K(hcKey), value, nullptr, type, data, cb);
}

MONITORREG g_reg = {sizeof(MONITORREG), RegCreate, RegOpen,  RegClose,   RegDelete, RegEnum,
                    RegInfo,            RegSet,    RegDelValue, RegEnumVal, RegQuery};

void Log(const std::u16string &text) {
  std::u16string line = u"spooler: " + text + u"\n";
  OutputDebugStringW(line.c_str());
}

}  // namespace

bool PlainFileName(const std::u16string &name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/:") == std::u16string::npos;
}

std::shared_ptr<Monitor> LoadMonitor(const std::u16string &name, const std::u16string &dll) {
  if (!PlainFileName(dll)) {
    Log(u"monitor " + name + u" names no plain module file");
    return nullptr;
  }
  WCHAR sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  std::u16string path = std::u16string(sys, n) + u"\\" + dll;
  std::shared_ptr<Monitor> m(new Monitor, [](Monitor *gone) {
    UnloadMonitor(*gone);
    delete gone;
  });
  m->name = name;
  m->dll = dll;
  m->module = LoadLibraryW(path.c_str());
  if (!m->module) {
    Log(u"monitor " + name + u": module " + dll + u" not loaded");
    return nullptr;
  }
  auto init = reinterpret_cast<PFN_InitializePrintMonitor2>(GetProcAddress(m->module, "InitializePrintMonitor2"));
  std::u16string keyPath = std::u16string(kMonitorsKey) + u"\\" + name;
  /* A process that may not write the key (a user's, running the spooler
   * in-process) gives the monitor its key to read. */
  LONG keyError = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m->key,
                                  nullptr);
  if (keyError == ERROR_ACCESS_DENIED) {
    keyError = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &m->key);
  }
  if (!init || keyError != ERROR_SUCCESS) {
    Log(u"monitor " + name + u": no InitializePrintMonitor2 or key");
    return nullptr; /* the module and key are freed with m */
  }
  m->init = MONITORINIT{sizeof(MONITORINIT), reinterpret_cast<HANDLE>(m.get()), m->key, &g_reg, TRUE, nullptr};
  m->fn = init(&m->init, &m->handle);
  if (!m->fn || m->fn->cbSize < sizeof(DWORD) + 8 * sizeof(void *)) {
    Log(u"monitor " + name + u": InitializePrintMonitor2 failed");
    m->fn = nullptr; /* not started: no Shutdown */
    return nullptr;
  }
  m->language = m->fn->pfnOpenPortEx && !m->fn->pfnOpenPort;
  return m;
}

void XcvOpened(Monitor &m, HANDLE x) {
  std::lock_guard<std::mutex> lock(m.xcvMu);
  m.xcvOpen.push_back(x);
}

void XcvClose(Monitor &m, HANDLE x) {
  std::lock_guard<std::mutex> lock(m.xcvMu);
  auto it = std::find(m.xcvOpen.begin(), m.xcvOpen.end(), x);
  if (it == m.xcvOpen.end()) {
    return;
  }
  m.xcvOpen.erase(it);
  if (m.fn && m.fn->pfnXcvClosePort) {
    m.fn->pfnXcvClosePort(x);
  }
}

void UnloadMonitor(Monitor &m) {
  {
    std::lock_guard<std::mutex> lock(m.xcvMu);
    for (HANDLE x : m.xcvOpen) {
      if (m.fn && m.fn->pfnXcvClosePort) {
        m.fn->pfnXcvClosePort(x);
      }
    }
    m.xcvOpen.clear();
  }
  if (m.fn && m.fn->pfnShutdown) {
    m.fn->pfnShutdown(m.handle);
  }
  m.fn = nullptr;
  if (m.key) {
    RegCloseKey(m.key);
    m.key = nullptr;
  }
  if (m.module) {
    FreeLibrary(m.module);
    m.module = nullptr;
  }
}

std::vector<PortRecord> MonitorPorts(const Monitor &m) {
  std::vector<PortRecord> out;
  if (m.language || !m.fn || !m.fn->pfnEnumPorts) {
    return out;
  }
  for (DWORD level : {2u, 1u}) {
    DWORD need = 0, count = 0;
    m.fn->pfnEnumPorts(m.handle, nullptr, level, nullptr, 0, &need, &count);
    if (!need) {
      continue;
    }
    std::vector<BYTE> buf(need);
    if (!m.fn->pfnEnumPorts(m.handle, nullptr, level, buf.data(), need, &need, &count) ||
        size_t(count) * (level == 2 ? sizeof(PORT_INFO_2W) : sizeof(PORT_INFO_1W)) > buf.size()) {
      continue;
    }
    for (DWORD i = 0; i < count; ++i) {
      PortRecord r{u"", m.dll, m.name, PORT_TYPE_WRITE | PORT_TYPE_READ};
      if (level == 2) {
        const PORT_INFO_2W &p = reinterpret_cast<const PORT_INFO_2W *>(buf.data())[i];
        r.name = p.pPortName ? p.pPortName : u"";
        if (p.pMonitorName && *p.pMonitorName) {
          r.monitorDll = p.pMonitorName;
        }
        r.type = p.fPortType ? p.fPortType : r.type;
      } else {
        const PORT_INFO_1W &p = reinterpret_cast<const PORT_INFO_1W *>(buf.data())[i];
        r.name = p.pName ? p.pName : u"";
      }
      if (!r.name.empty()) {
        out.push_back(r);
      }
    }
    return out;
  }
  return out;
}

namespace {

/* A configuration module kept loaded, and its file as it was loaded. */
struct KeptModule {
  std::u16string path;   /* as the caller named it         */
  ULONGLONG size = 0;    /* the file's size                */
  FILETIME written{};    /* its last write                 */
  HMODULE module = nullptr;
  ~KeptModule() {
    if (module) {
      FreeLibrary(module);
    }
  }
};

/* Modules a process keeps loaded. */
constexpr size_t kKeptModules = 4;

std::mutex g_keptMu;                                 /* guards g_kept           */
auto *g_kept = new std::vector<std::shared_ptr<KeptModule>>; /* most recent first; kept
                                                                 for the process's life */

bool StampOf(const std::u16string &path, ULONGLONG *size, FILETIME *written) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) {
    return false;
  }
  *size = (ULONGLONG(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  *written = a.ftLastWriteTime;
  return true;
}

}  // namespace

DriverModule::DriverModule(const std::u16string &path, bool keep) {
  if (path.empty()) {
    return;
  }
  if (!keep) {
    if (HMODULE m = LoadLibraryW(path.c_str())) {
      mod_ = m;
      held_ = std::shared_ptr<void>(m, [](void *p) { FreeLibrary(static_cast<HMODULE>(p)); });
    }
    return;
  }
  ULONGLONG size = 0;
  FILETIME written{};
  const bool stamped = StampOf(path, &size, &written);
  std::shared_ptr<KeptModule> stale; /* freed after the lock, once unused */
  {
    std::lock_guard<std::mutex> lock(g_keptMu);
    for (auto it = g_kept->begin(); it != g_kept->end(); ++it) {
      if ((*it)->path != path) {
        continue;
      }
      std::shared_ptr<KeptModule> k = *it;
      g_kept->erase(it);
      if (stamped && k->size == size && k->written.dwLowDateTime == written.dwLowDateTime &&
          k->written.dwHighDateTime == written.dwHighDateTime) {
        g_kept->insert(g_kept->begin(), k);
        held_ = k;
        mod_ = k->module;
        return;
      }
      stale = std::move(k); /* the file changed: that module goes once nobody uses it */
      break;
    }
  }
  HMODULE m = LoadLibraryW(path.c_str());
  if (!m) {
    return;
  }
  auto k = std::make_shared<KeptModule>();
  k->path = path;
  k->module = m;
  mod_ = m;
  held_ = k;
  if (!stamped) {
    return; /* used for this call only */
  }
  k->size = size;
  k->written = written;
  std::shared_ptr<KeptModule> gone;
  std::lock_guard<std::mutex> lock(g_keptMu);
  g_kept->insert(g_kept->begin(), k);
  if (g_kept->size() > kKeptModules) {
    gone = g_kept->back();
    g_kept->pop_back();
  }
}

DriverModule::~DriverModule() = default;

FARPROC DriverModule::Export(const char *name) { return mod_ ? GetProcAddress(mod_, name) : nullptr; }

void DriverModule::PrinterEvent(const std::u16string &printer, INT event) {
  using Fn = BOOL(WINAPI *)(LPWSTR, INT, DWORD, LPARAM);
  if (auto fn = reinterpret_cast<Fn>(Export("DrvPrinterEvent"))) {
    std::u16string name = printer;
    fn(name.data(), event, 0, 0);
  }
}

void DriverModule::UpgradePrinter(const std::u16string &printer, const std::u16string &oldDirectory) {
  /* DRIVER_UPGRADE_INFO_1: the printer and the folder of the old files. */
  using Fn = BOOL(WINAPI *)(DWORD, LPBYTE);
  if (auto fn = reinterpret_cast<Fn>(Export("DrvUpgradePrinter"))) {
    std::u16string name = printer, dir = oldDirectory;
    DRIVER_UPGRADE_INFO_1 info{name.data(), dir.data()};
    fn(1, reinterpret_cast<LPBYTE>(&info));
  }
}

std::vector<BYTE> DriverModule::DefaultDevMode(const std::u16string &printer) {
  constexpr DWORD kCdmDriverDefault = 4; /* CDM_DRIVER_DEFAULT */
  using Fn = BOOL(WINAPI *)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD);
  auto fn = reinterpret_cast<Fn>(Export("DrvConvertDevMode"));
  if (!fn) {
    return {};
  }
  std::u16string name = printer;
  LONG need = 0;
  fn(name.data(), nullptr, nullptr, &need, kCdmDriverDefault);
  if (need < static_cast<LONG>(offsetof(DEVMODEW, dmFields)) || need > 0x10000) {
    return {};
  }
  std::vector<BYTE> dm(static_cast<size_t>(need));
  if (!fn(name.data(), nullptr, reinterpret_cast<PDEVMODEW>(dm.data()), &need, kCdmDriverDefault)) {
    return {};
  }
  const DEVMODEW *d = reinterpret_cast<const DEVMODEW *>(dm.data());
  if (static_cast<size_t>(d->dmSize) + d->dmDriverExtra > dm.size()) {
    return {};
  }
  dm.resize(d->dmSize + d->dmDriverExtra);
  return dm;
}

bool DriverModule::DocumentSheets(DOCUMENTPROPERTYHEADER *header, LONG *result) {
  using Fn = LONG(WINAPI *)(void *, LPARAM);
  auto fn = reinterpret_cast<Fn>(Export("DrvDocumentPropertySheets"));
  if (!fn) {
    return false;
  }
  *result = fn(nullptr, reinterpret_cast<LPARAM>(header));
  return true;
}

bool DriverModule::QueryPrint(const std::vector<BYTE> &devmode, std::u16string *why) {
  using Fn = BOOL(WINAPI *)(PDEVQUERYPRINT_INFO);
  auto fn = reinterpret_cast<Fn>(Export("DevQueryPrintEx"));
  if (!fn) {
    return true;
  }
  /* The driver may write into the DEVMODE; it gets a copy. */
  std::vector<BYTE> dm = devmode;
  bool usable = dm.size() >= offsetof(DEVMODEW, dmFields);
  /* A reason longer than the buffer is asked once more with room for it
   * (bounded), else taken as far as it came. */
  DWORD cap = 256;
  for (int round = 0;; ++round) {
    std::u16string text(cap, u'\0');
    DEVQUERYPRINT_INFO info{};
    info.cbSize = sizeof info;
    info.Level = 1;
    info.pDevMode = usable ? reinterpret_cast<PDEVMODEW>(dm.data()) : nullptr;
    info.pszErrorStr = text.data();
    info.cchErrorStr = cap;
    if (fn(&info)) {
      return true;
    }
    if (round == 0 && info.cchNeeded > cap && info.cchNeeded <= 4096) {
      cap = info.cchNeeded;
      continue;
    }
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    *why = text;
    return false;
  }
}

bool DriverModule::DeviceCaps(HANDLE printer, const std::u16string &device, WORD cap, void *out, const DEVMODEW *dm,
                              DWORD *result) {
  using Fn = DWORD(WINAPI *)(HANDLE, LPWSTR, WORD, void *, const DEVMODEW *);
  auto fn = reinterpret_cast<Fn>(Export("DrvDeviceCapabilities"));
  if (!fn) {
    return false;
  }
  std::u16string name = device;
  *result = fn(printer, name.data(), cap, out, dm);
  return true;
}

}  // namespace spool
