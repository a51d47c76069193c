/*
 * devinstall.cpp - the device installer of setupapi.dll (setupapi.h):
 * what a present USB printer node gets when it is plugged.
 *
 * PlInstallDeviceW, run by devinst.exe for a node, reads the printer's
 * device ID over the node's link, derives its hardware id (devid.h) and
 * selects the driver of the first stored package (store.h) whose models
 * for the native environment list that id.  It then runs the DIF calls
 * in Windows' order, each through CallDif: every co-installer of the
 * driver's INF in order (a failure stops the rest and the class
 * installer), the class installer, then in reverse order the
 * post-processing of each co-installer that answered
 * ERROR_DI_POSTPROCESSING_REQUIRED, with the result so far as
 * InstallResult and its PrivateData kept from its first call; each
 * post-processing answer becomes the result.  DIF_INSTALLDEVICE's class
 * installer installs the driver through the package code and adds the
 * printer on the node's port; DIF_NEWDEVICEWIZARD_FINISHINSTALL follows a
 * successful install, and DIF_FINISHINSTALL_ACTION when a co-installer
 * set DI_FLAGSEX_FINISHINSTALL_ACTION in the node's install parameters.
 *
 * Co-installers are loaded by full path from the native system folder
 * only (their files are copied there from the store first, as
 * DIF_REGISTER_COINSTALLERS does): a name with a separator is refused, and
 * one that cannot be loaded or lacks its entry is passed over.
 *
 * One installation runs at a time on the machine: each holds the named
 * mutex kPendingMutex while it runs, which CMP_WaitNoPendingInstallEvents
 * waits for (an installer that died leaves it abandoned, which counts as
 * done).
 */
#include <cstring>
#include <string>
#include <vector>

#include "devid.h"
#include "devtree.h"
#include "inffiles.h"
#include "kernel32.h"
#include "pl/root.h"
#include "pl/utf.h"
#include "setupapi.h"
#include "spoolcalls.h"
#include "store.h"
#include "usblink.h"
#include "windows.h"
#include "winspool.h"

using devtree::DevInfoSet;
using devtree::DriverChoice;
using devtree::Node;

namespace {

/* The machine-wide mutex an installation holds while it runs. */
const char16_t kPendingMutex[] = u"PlDeviceInstallPending";
/* The co-installer entry an INF's "file" without ",entry" names. */
const char kDefaultEntry[] = "CoDeviceInstall";
/* The most " (Copy N)" names tried for the printer. */
constexpr int kMaxCopies = 99;

bool DriverSize(DWORD cb) { return cb == sizeof(SP_DRVINFO_DATA_V1_W) || cb == sizeof(SP_DRVINFO_DATA_V2_W); }

/* Copies text into a field of `cap` characters, cut to fit. */
void PutField(WCHAR *field, size_t cap, const std::u16string &text) {
  const size_t n = text.size() < cap ? text.size() : cap - 1;
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}

/* The node of an HDEVINFO and SP_DEVINFO_DATA, or nullptr with the error. */
Node *NodeOfCall(HDEVINFO h, PSP_DEVINFO_DATA d) {
  DevInfoSet *s = devtree::SetOf(h);
  return s ? devtree::NodeOf(s, d) : nullptr;
}

/* One co-installer loaded for an installation. */
struct CoInstaller {
  HMODULE module = nullptr;          /* its library                        */
  PCOINSTALLER_ENTRY entry = nullptr; /* its entry                          */
  bool post = false;                 /* asked for post-processing          */
  PVOID privateData = nullptr;       /* its PrivateData from the first call */
};

/* The co-installers of install section `section` ("file,entry" data of
 * CoInstallers32 lines in the AddReg sections of section.CoInstallers),
 * their files first copied from the store folder into the system folder. */
std::vector<CoInstaller> LoadCoInstallers(const inf::Doc &doc, const std::u16string &section,
                                          const std::u16string &storeFolder) {
  std::vector<CoInstaller> out;
  const std::u16string coSection = section + u".CoInstallers";
  const std::u16string system = store::NativeSystemFolder();
  std::vector<inf::InstallFile> files;
  DWORD err = 0;
  if (inf::FilesOf(doc, coSection, &files, &err)) {
    for (const inf::InstallFile &f : files) {
      if (f.dirid == 11 || f.dirid == 66002) inf::CopyNoLink(storeFolder + u"\\" + f.name, system + u"\\" + f.name, &err);
    }
  }
  const inf::Section *co = doc.Find(coSection);
  if (!co) return out;
  for (const inf::Line &l : co->lines) {
    if (!l.hasKey || !inf::NameEquals(l.key, u"AddReg")) continue;
    for (const std::u16string &regName : l.fields) {
      const inf::Section *reg = doc.Find(regName);
      if (!reg) continue;
      for (const inf::Line &r : reg->lines) {
        /* HKR,,CoInstallers32,flags,"file,entry"[,...] */
        if (r.fields.size() < 5 || !inf::NameEquals(r.fields[2], u"CoInstallers32")) continue;
        for (size_t i = 4; i < r.fields.size(); ++i) {
          const std::u16string &v = r.fields[i];
          const size_t comma = v.find(u',');
          std::u16string file = v.substr(0, comma);
          std::string entry = comma == std::u16string::npos ? kDefaultEntry : pl::Utf16ToUtf8(v.substr(comma + 1));
          while (!file.empty() && file.back() == u' ') file.pop_back();
          while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
          if (!inf::SafeName(file) || entry.empty()) continue;
          CoInstaller c;
          c.module = LoadLibraryW((system + u"\\" + file).c_str());
          if (!c.module) continue;
          c.entry = reinterpret_cast<PCOINSTALLER_ENTRY>(GetProcAddress(c.module, entry.c_str()));
          if (!c.entry) {
            FreeLibrary(c.module);
            continue;
          }
          out.push_back(c);
        }
      }
    }
  }
  return out;
}

/* One DIF call around the class installer (see the file's comment). */
template <class ClassInstaller>
DWORD CallDif(DI_FUNCTION dif, HDEVINFO set, PSP_DEVINFO_DATA data, std::vector<CoInstaller> &co,
              ClassInstaller classInstaller) {
  DWORD result = NO_ERROR;
  size_t called = 0;
  for (CoInstaller &c : co) {
    COINSTALLER_CONTEXT_DATA ctx{FALSE, 0, nullptr};
    const DWORD r = c.entry(dif, set, data, &ctx);
    ++called;
    c.post = r == DWORD(ERROR_DI_POSTPROCESSING_REQUIRED);
    c.privateData = ctx.PrivateData;
    if (r != NO_ERROR && !c.post) {
      result = r;
      break;
    }
  }
  if (result == NO_ERROR) {
    result = classInstaller();
    if (result == DWORD(ERROR_DI_DO_DEFAULT)) result = NO_ERROR;
  }
  for (size_t i = called; i-- > 0;) {
    if (!co[i].post) continue;
    COINSTALLER_CONTEXT_DATA ctx{TRUE, result, co[i].privateData};
    result = co[i].entry(dif, set, data, &ctx);
  }
  return result;
}

DWORD FromHresult(HRESULT hr) {
  if (hr == S_OK) return 0;
  return (DWORD(hr) & 0xFFFF0000u) == 0x80070000u ? DWORD(hr) & 0xFFFF : DWORD(ERROR_GEN_FAILURE);
}

/* Writes REG_SZ `name` = `value` into the node's row. */
void NoteInRow(const Node &n, const char16_t *name, const std::u16string &value) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, n.rowKey.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), DWORD((value.size() + 1) * 2));
  RegCloseKey(k);
}

/* The class installer's DIF_INSTALLDEVICE: the driver from its package,
 * then a printer of the model's name on the node's port. */
DWORD InstallDriverAndPrinter(const Node &n, std::u16string *printer) {
  const DriverChoice &d = n.driver;
  setupspool::Spooler sp;
  if (!sp.ok()) return ERROR_PROC_NOT_FOUND;
  /* The spooler does the package's work, with this caller's rights. */
  if (DWORD e = FromHresult(sp.installFromPackage(nullptr, d.infPath.c_str(), d.description.c_str(),
                                                  store::NativeEnvironment().c_str(), 0))) {
    return e;
  }
  std::u16string port = n.instanceId.substr(n.instanceId.find_last_of(u'\\') + 1);
  for (int copy = 0; copy <= kMaxCopies; ++copy) {
    std::u16string name = d.description;
    if (copy) name += u" (Copy " + pl::Utf8ToUtf16(std::to_string(copy)) + u")";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pPortName = port.data();
    pi.pDriverName = const_cast<LPWSTR>(d.description.c_str());
    pi.pPrintProcessor = const_cast<LPWSTR>(u"winprint");
    pi.pDatatype = const_cast<LPWSTR>(u"RAW");
    HANDLE h = sp.addPrinter(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (h) {
      sp.closePrinter(h);
      *printer = name;
      return 0;
    }
    if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) return GetLastError();
  }
  return ERROR_PRINTER_ALREADY_EXISTS;
}

/* Selects the stored driver whose hardware id is `hw`; false for none. */
bool SelectDriver(const std::u16string &hw, DriverChoice *out, std::u16string *storeFolder, inf::Doc *doc) {
  const std::u16string env = store::NativeEnvironment(), arch = store::ArchOf(env);
  for (const std::u16string &oem : store::List()) {
    std::u16string folder, original, model, section, found;
    inf::Doc d;
    DWORD err = 0;
    UINT line = 0;
    if (!store::FolderOf(oem, arch, &folder, &original) || !inf::Load(folder + u"\\" + original, &d, &err, &line) ||
        !inf::FindModel(d, env, &model, hw, &section, &found)) {
      continue;
    }
    DriverChoice c;
    c.selected = true;
    c.description = model;
    c.section = section;
    c.hardwareId = hw;
    c.infPath = store::InfFolder() + u"\\" + oem;
    if (const inf::Section *m = d.Find(u"Manufacturer"); m && !m->lines.empty()) c.mfg = m->lines[0].key;
    if (const std::u16string *p = d.Value(u"Version", u"Provider")) c.provider = *p;
    if (const std::u16string *v = d.Value(u"Version", u"DriverVer")) {
      std::u16string text = *v;
      if (const std::u16string *ver = d.Value(u"Version", u"DriverVer", 2)) text += u"," + *ver;
      if (!devid::DriverVerOf(text, &c.date, &c.version)) c.date = FILETIME{}, c.version = 0;
    }
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    if (GetFileAttributesExW(c.infPath.c_str(), GetFileExInfoStandard, &fa)) c.infDate = fa.ftLastWriteTime;
    *out = c;
    *storeFolder = folder;
    *doc = std::move(d);
    return true;
  }
  return false;
}

/* The install of one node, under the pending mutex. */
DWORD InstallNode(const std::u16string &instanceId, std::u16string *printer) {
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return GetLastError();
  struct Closer {
    HDEVINFO h;
    ~Closer() { SetupDiDestroyDeviceInfoList(h); }
  } closer{set};
  DevInfoSet *s = devtree::SetOf(set);
  SP_DEVINFO_DATA data{sizeof data, {}, 0, 0};
  Node *node = nullptr;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    if (inf::NameEquals(s->nodes[i].instanceId, instanceId) && s->nodes[i].usbPrint) {
      node = &s->nodes[i];
      break;
    }
  }
  if (!node) return DWORD(ERROR_NO_SUCH_DEVINST);
  /* The device ID, from the printer itself (the row names a run-folder file). */
  const std::string socket = pl::Utf16ToUtf8(node->socket);
  if (socket.empty() || socket == "." || socket == ".." || socket.find_first_of("/\\") != std::string::npos) {
    return ERROR_GEN_FAILURE;
  }
  const int fd = usblink::Connect(pl::RootPath("run/" + socket));
  if (fd < 0) return ERROR_GEN_FAILURE;
  std::string id;
  const bool read = usblink::DeviceId(fd, &id, devid::kMaxDeviceId);
  { usblink::Link closeIt(fd); }
  std::u16string hw;
  if (!read || !devid::HardwareIdOf(id, &hw)) return ERROR_GEN_FAILURE;
  NoteInRow(*node, u"HardwareID", hw);

  std::u16string storeFolder;
  inf::Doc doc;
  if (!SelectDriver(hw, &node->driver, &storeFolder, &doc)) return DWORD(ERROR_NO_COMPAT_DRIVERS);
  std::vector<CoInstaller> co = LoadCoInstallers(doc, node->driver.section, storeFolder);
  DWORD result = CallDif(DIF_INSTALLDEVICE, set, &data, co, [&] { return InstallDriverAndPrinter(*node, printer); });
  if (result == NO_ERROR) {
    NoteInRow(*node, u"Driver", node->driver.description);
    NoteInRow(*node, u"DriverInf", node->driver.infPath.substr(node->driver.infPath.find_last_of(u'\\') + 1));
    NoteInRow(*node, u"Printer", *printer);
    CallDif(DIF_NEWDEVICEWIZARD_FINISHINSTALL, set, &data, co, [] { return DWORD(ERROR_DI_DO_DEFAULT); });
    if (node->params.FlagsEx & DI_FLAGSEX_FINISHINSTALL_ACTION) {
      CallDif(DIF_FINISHINSTALL_ACTION, set, &data, co, [] { return DWORD(ERROR_DI_DO_DEFAULT); });
    }
  }
  for (CoInstaller &c : co) FreeLibrary(c.module);
  return result;
}

}  // namespace

/* Contract: the node's install parameters (cbSize must be the record's). */
PLAPI BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W p) {
  Node *n = NodeOfCall(set, data);
  if (!n) return FALSE;
  if (!p || p->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  *p = n->params;
  p->cbSize = sizeof *p;
  return TRUE;
}

/* Contract: keeps Flags, FlagsEx and DriverPath (NUL-terminated within
 * MAX_PATH, else ERROR_INVALID_PARAMETER). */
PLAPI BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DEVINSTALL_PARAMS_W p) {
  Node *n = NodeOfCall(set, data);
  if (!n) return FALSE;
  if (!p || p->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  size_t len = 0;
  while (len < MAX_PATH && p->DriverPath[len]) ++len;
  if (len >= MAX_PATH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  n->params.Flags = p->Flags;
  n->params.FlagsEx = p->FlagsEx;
  std::memcpy(n->params.DriverPath, p->DriverPath, sizeof p->DriverPath);
  return TRUE;
}

/* Contract: the selected driver in the caller's form (V1 or V2 size). */
PLAPI BOOL WINAPI SetupDiGetSelectedDriverW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W d) {
  Node *n = NodeOfCall(set, data);
  if (!n) return FALSE;
  if (!d || !DriverSize(d->cbSize)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (!n->driver.selected) {
    SetLastError(DWORD(ERROR_NO_DRIVER_SELECTED));
    return FALSE;
  }
  const DriverChoice &c = n->driver;
  d->DriverType = SPDIT_COMPATDRIVER;
  d->Reserved = 1;
  PutField(d->Description, LINE_LEN, c.description);
  PutField(d->MfgName, LINE_LEN, c.mfg);
  PutField(d->ProviderName, LINE_LEN, c.provider);
  if (d->cbSize == sizeof(SP_DRVINFO_DATA_V2_W)) {
    d->DriverDate = c.date;
    d->DriverVersion = c.version;
  }
  return TRUE;
}

/* Contract: the selected driver's detail (see setupapi.h). */
PLAPI BOOL WINAPI SetupDiGetDriverInfoDetailW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_W d,
                                              PSP_DRVINFO_DETAIL_DATA_W detail, DWORD size, PDWORD required) {
  Node *n = NodeOfCall(set, data);
  if (!n) return FALSE;
  if ((d && !DriverSize(d->cbSize)) || (detail && (size < sizeof *detail || detail->cbSize != sizeof *detail)) ||
      (!detail && size != 0)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (!n->driver.selected) {
    SetLastError(DWORD(ERROR_NO_DRIVER_SELECTED));
    return FALSE;
  }
  const DriverChoice &c = n->driver;
  /* The ids: the hardware id and its NUL; no compatible ids. */
  const size_t idChars = c.hardwareId.size() + 1;
  const DWORD need = DWORD(offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) + idChars * sizeof(WCHAR));
  if (required) *required = need;
  if (!detail) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  detail->InfDate = c.infDate;
  detail->CompatIDsOffset = DWORD(idChars);
  detail->CompatIDsLength = 0;
  detail->Reserved = 1;
  PutField(detail->SectionName, LINE_LEN, c.section);
  PutField(detail->InfFileName, MAX_PATH, c.infPath);
  PutField(detail->DrvDescription, LINE_LEN, c.description);
  if (size < need) {
    detail->HardwareID[0] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->HardwareID, c.hardwareId.c_str(), idChars * sizeof(WCHAR));
  return TRUE;
}

/* Contract: WAIT_OBJECT_0 once no installation runs (at once when none
 * does), WAIT_TIMEOUT after dwTimeout ms, WAIT_FAILED on a failed wait. */
PLAPI DWORD WINAPI CMP_WaitNoPendingInstallEvents(DWORD dwTimeout) {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kPendingMutex);
  if (!m) return WAIT_OBJECT_0;
  DWORD r = WaitForSingleObject(m, dwTimeout);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
    ReleaseMutex(m);
    r = WAIT_OBJECT_0;
  }
  CloseHandle(m);
  return r;
}

/* Contract: installs node InstanceId (setupapi.h); the printer's name
 * into PrinterName (cut to PrinterNameChars) on success. */
PLAPI DWORD WINAPI PlInstallDeviceW(LPCWSTR InstanceId, LPWSTR PrinterName, DWORD PrinterNameChars) {
  if (!InstanceId || !*InstanceId || (PrinterName && PrinterNameChars == 0)) return ERROR_INVALID_PARAMETER;
  HANDLE m = CreateMutexW(nullptr, FALSE, kPendingMutex);
  if (!m) return GetLastError();
  const DWORD w = WaitForSingleObject(m, INFINITE);
  if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
    const DWORD e = GetLastError();
    CloseHandle(m);
    return e ? e : DWORD(ERROR_GEN_FAILURE);
  }
  std::u16string printer;
  const DWORD r = InstallNode(std::u16string(pl::U16View(InstanceId)), &printer);
  ReleaseMutex(m);
  CloseHandle(m);
  if (r == 0 && PrinterName) PutField(PrinterName, PrinterNameChars, printer);
  return r;
}
