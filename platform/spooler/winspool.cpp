/*
 * winspool.cpp - the spooler client calls (wide forms): each checks its
 * arguments, calls the spooler through the process's table (transport.h:
 * the core in process, or the spooler service over RPC) and packs the
 * answer into the caller's buffer with the Windows size protocol.
 */
#include <cstring>
#include <map>
#include <mutex>

#include "core.h"
#include "kernel32.h"
#include "kernel/module.h"
#include "host.h"
#include "pack.h"
#include "pl/spoolhook.h"
#include "pl/access.h"
#include "pl/handles.h"
#include "winspool.h"
#include "transport.h"
#include "winspool_internal.h"

namespace spool {

/* A printer handle of the process: the core's handle behind it. */
class PrinterHandleObject : public pl::KObject {
 public:
  explicit PrinterHandleObject(ClientRef r) : ref(std::move(r)) {}
  pl::ObjKind Kind() const override { return pl::ObjKind::Other; }
  ClientRef ref; /* the core's handle */
};

/* The core handle behind h, or nullptr with ERROR_INVALID_HANDLE. */
ClientRef RefOf(HANDLE h) {
  std::shared_ptr<pl::KObject> o = pl::HandleObject(h);
  auto *p = dynamic_cast<PrinterHandleObject *>(o.get());
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return p->ref;
}

HANDLE NewPrinterHandle(ClientRef r) { return pl::NewHandle(std::make_shared<PrinterHandleObject>(std::move(r))); }

bool IsServerName(const std::u16string &name) {
  ClientRef server;
  if (Core().OpenPrinter(&name, 0, &server) != ERROR_SUCCESS) {
    return false;
  }
  bool is = server->server;
  Core().ClosePrinter(server);
  return is;
}

/* TRUE, or FALSE with e as the last error. */
BOOL Done(DWORD e) {
  if (e != ERROR_SUCCESS) {
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

/* Packs n records of fixed size each into the caller's buffer. */
template <class Rec, class Fill>
BOOL PackList(const std::vector<Rec> &list, size_t each, BYTE *buf, DWORD cb, DWORD *needed, DWORD *returned,
              Fill fill) {
  if (returned) {
    *returned = 0;
  }
  BOOL ok = PackInto(buf, cb, needed, each * list.size(), [&](Packer &p) {
    for (size_t i = 0; i < list.size(); ++i) {
      fill(p, list[i], i * each);
    }
  });
  if (!ok && list.empty()) {
    /* An empty list fits any buffer. */
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (ok && returned) {
    *returned = static_cast<DWORD>(list.size());
  }
  return ok;
}

/* The W bodies, which the A forms call too (winspool_ansi.cpp). */
BOOL OpenPrinterBody(const std::u16string *name, LPHANDLE ph, DWORD desired) {
  if (!ph) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  *ph = nullptr;
  ClientRef r;
  if (DWORD e = Core().OpenPrinter(name, desired, &r)) {
    return Done(e);
  }
  *ph = NewPrinterHandle(r);
  return *ph ? TRUE : FALSE;
}

BOOL GetPrinterBody(HANDLE h, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
  ClientRef r = RefOf(h);
  if (!r) {
    return FALSE;
  }
  if (!needed) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  size_t fixed = PrinterLevelSize(level);
  if (!fixed) {
    return Done(ERROR_INVALID_LEVEL);
  }
  PrinterView v;
  if (DWORD e = Core().GetPrinter(r, &v)) {
    return Done(e);
  }
  return PackInto(buf, cb, needed, fixed, [&](Packer &p) { FillPrinter(p, level, v, 0); });
}

BOOL EnumPrintersBody(DWORD flags, const std::u16string &name, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                      LPDWORD returned) {
  if (!needed || !returned) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  size_t fixed = PrinterLevelSize(level);
  if (!fixed || level == 3 || level >= 6) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::vector<PrinterView> list;
  if (!name.empty()) {
    /* Only this machine's printers are known. */
    if (!IsServerName(name)) {
      return Done(ERROR_INVALID_NAME);
    }
  }
  if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) {
    if (DWORD e = Core().EnumPrinters(&list)) {
      return Done(e);
    }
    if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME))) {
      std::vector<PrinterView> def;
      for (const PrinterView &v : list) {
        if (v.attributes & PRINTER_ATTRIBUTE_DEFAULT) {
          def.push_back(v);
        }
      }
      list = def;
    }
  }
  if (flags & PRINTER_ENUM_CONNECTIONS) {
    AddConnectionViews(&list);
  }
  *needed = 0;
  return PackList(list, fixed, buf, cb, needed, returned,
                  [&](Packer &p, const PrinterView &v, size_t at) { FillPrinter(p, level, v, at); });
}

BOOL GetPrinterDriverBody(HANDLE h, const std::u16string &env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
  ClientRef r = RefOf(h);
  if (!r) {
    return FALSE;
  }
  if (!needed) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  size_t fixed = DriverLevelSize(level);
  if (!fixed) {
    return Done(ERROR_INVALID_LEVEL);
  }
  DriverRecord d;
  if (DWORD e = Core().GetPrinterDriver(r, env, &d)) {
    return Done(e);
  }
  return PackInto(buf, cb, needed, fixed, [&](Packer &p) { FillDriver(p, level, d, 0); });
}

BOOL DriverDirectoryBody(const std::u16string &env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed) {
  if (!needed) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  if (level != 1) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::u16string dir;
  if (DWORD e = Core().DriverDirectory(env, &dir)) {
    return Done(e);
  }
  return PackInto(buf, cb, needed, 0, [&](Packer &p) { p.Str(dir); });
}

BOOL EnumPortsBody(DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  size_t fixed = PortLevelSize(level);
  if (!fixed) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::vector<PortRecord> list;
  Core().EnumPorts(&list);
  *needed = 0;
  return PackList(list, fixed, buf, cb, needed, returned,
                  [&](Packer &p, const PortRecord &r, size_t at) { FillPort(p, level, r, at); });
}

DWORD GetPrinterDataBody(HANDLE h, const std::u16string &key, const std::u16string &value, LPDWORD type,
                           LPBYTE data, DWORD size, LPDWORD needed) {
  ClientRef r = RefOf(h);
  if (!r) {
    return ERROR_INVALID_HANDLE;
  }
  if (!needed) {
    return RPC_X_NULL_REF_POINTER;
  }
  return Core().GetPrinterData(r, key, value, type, data, size, needed);
}

DWORD StartDocBody(HANDLE h, DWORD level, const DOC_INFO_1W *info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ClientRef r = RefOf(h);
  if (!r) {
    return 0;
  }
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  std::u16string out = FromW(info->pOutputFile), type = FromW(info->pDatatype);
  DWORD id = 0;
  if (DWORD e = Core().StartDoc(r, FromW(info->pDocName), info->pOutputFile ? &out : nullptr,
                                info->pDatatype ? &type : nullptr, &id)) {
    SetLastError(e);
    return 0;
  }
  return id;
}

BOOL GetDefaultPrinterBody(std::u16string *name) {
  if (DWORD e = Core().GetDefaultPrinter(name)) {
    return Done(e);
  }
  return TRUE;
}

}  // namespace spool

using namespace spool;

PLAPI BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  if (pl::SpoolerHookFailsWithLastError("OpenPrinterW")) {
    return FALSE;
  }
  std::u16string name = FromW(pPrinterName);
  return OpenPrinterBody(pPrinterName ? &name : nullptr, phPrinter, pDefault ? pDefault->DesiredAccess : 0);
}

PLAPI BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  if (pl::SpoolerHookFailsWithLastError("ClosePrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  Core().ClosePrinter(r);
  pl::CloseHandleEntry(hPrinter);
  return TRUE;
}

PLAPI BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterW")) {
    return FALSE;
  }
  return GetPrinterBody(hPrinter, Level, pPrinter, cbBuf, pcbNeeded);
}

PLAPI BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  if (pl::SpoolerHookFailsWithLastError("SetPrinterW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  PrinterView v;
  SetWhat what = SetWhat::Command;
  if (Level != 0 && !pPrinter) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  switch (Level) {
    case 0:
      if (Command == 0) {
        return Done(ERROR_INVALID_PARAMETER);
      }
      break;
    case 2: {
      const PRINTER_INFO_2W *p = reinterpret_cast<const PRINTER_INFO_2W *>(pPrinter);
      what = SetWhat::Level2;
      v.name = FromW(p->pPrinterName);
      v.share = FromW(p->pShareName);
      v.port = FromW(p->pPortName);
      v.driver = FromW(p->pDriverName);
      v.comment = FromW(p->pComment);
      v.location = FromW(p->pLocation);
      v.devmode = DevModeBytes(p->pDevMode);
      v.sepFile = FromW(p->pSepFile);
      v.datatype = FromW(p->pDatatype);
      v.parameters = FromW(p->pParameters);
      if (p->pSecurityDescriptor && !pl::CopySecurityDescriptor(p->pSecurityDescriptor, &v.security)) {
        return Done(ERROR_INVALID_SECURITY_DESCR);
      }
      v.attributes = p->Attributes;
      v.priority = p->Priority;
      v.defaultPriority = p->DefaultPriority;
      v.startTime = p->StartTime;
      v.untilTime = p->UntilTime;
      v.status = p->Status;
      break;
    }
    case 3: {
      const PRINTER_INFO_3 *p = reinterpret_cast<const PRINTER_INFO_3 *>(pPrinter);
      what = SetWhat::Level3;
      if (!p->pSecurityDescriptor) {
        return Done(ERROR_INVALID_PARAMETER);
      }
      if (!pl::CopySecurityDescriptor(p->pSecurityDescriptor, &v.security)) {
        return Done(ERROR_INVALID_SECURITY_DESCR);
      }
      break;
    }
    case 5: {
      const PRINTER_INFO_5W *p = reinterpret_cast<const PRINTER_INFO_5W *>(pPrinter);
      what = SetWhat::Level5;
      v.port = FromW(p->pPortName);
      v.attributes = p->Attributes;
      v.notSelected = p->DeviceNotSelectedTimeout;
      v.retry = p->TransmissionRetryTimeout;
      break;
    }
    case 8:
    case 9: {
      const PRINTER_INFO_8W *p = reinterpret_cast<const PRINTER_INFO_8W *>(pPrinter);
      what = Level == 8 ? SetWhat::Level8 : SetWhat::Level9;
      (Level == 8 ? v.devmode : v.userDevmode) = DevModeBytes(p->pDevMode);
      break;
    }
    default:
      return Done(ERROR_INVALID_LEVEL);
  }
  return Done(Core().SetPrinter(r, what, v, Command));
}

PLAPI BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPrintersW")) {
    return FALSE;
  }
  return EnumPrintersBody(Flags, FromW(Name), Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

PLAPI HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("AddPrinterW", &hookError)) {
    SetLastError(hookError);
    return nullptr;
  }
  if (pName && *pName) {
    if (!IsServerName(FromW(pName))) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  if (!pPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const PRINTER_INFO_2W *p = reinterpret_cast<const PRINTER_INFO_2W *>(pPrinter);
  PrinterRecord rec;
  rec.name = FromW(p->pPrinterName);
  rec.share = FromW(p->pShareName);
  rec.port = FromW(p->pPortName);
  rec.driver = FromW(p->pDriverName);
  rec.comment = FromW(p->pComment);
  rec.location = FromW(p->pLocation);
  rec.devmode = DevModeBytes(p->pDevMode);
  rec.sepFile = FromW(p->pSepFile);
  rec.processor = FromW(p->pPrintProcessor);
  rec.datatype = FromW(p->pDatatype);
  rec.parameters = FromW(p->pParameters);
  rec.attributes = p->Attributes;
  rec.priority = p->Priority ? p->Priority : 1;
  rec.defaultPriority = p->DefaultPriority;
  rec.startTime = p->StartTime;
  rec.untilTime = p->UntilTime;
  if (p->pSecurityDescriptor && !pl::CopySecurityDescriptor(p->pSecurityDescriptor, &rec.security)) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  ClientRef r;
  if (DWORD e = Core().AddPrinter(rec, &r)) {
    SetLastError(e);
    return nullptr;
  }
  return NewPrinterHandle(r);
}

PLAPI BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Done(Core().DeletePrinter(r)) : FALSE;
}

PLAPI BOOL WINAPI DeletePrinterConnectionW(LPWSTR pName) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterConnectionW")) {
    return FALSE;
  }
  return DeletePrinterConnectionBody(FromW(pName));
}

/* ---- Drivers ---- */

PLAPI BOOL WINAPI AddPrinterDriverExW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  if (pl::SpoolerHookFailsWithLastError("AddPrinterDriverExW")) {
    return FALSE;
  }
  (void)dwFileCopyFlags;
  if (pName && *pName) {
    if (!IsServerName(FromW(pName))) {
      return Done(ERROR_INVALID_NAME);
    }
  }
  if (Level != 2 && Level != 3 && Level != 6) {
    return Done(ERROR_INVALID_LEVEL);
  }
  if (!pDriverInfo) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  const DRIVER_INFO_3W *d = reinterpret_cast<const DRIVER_INFO_3W *>(pDriverInfo);
  DriverRecord rec;
  rec.version = d->cVersion;
  rec.name = FromW(d->pName);
  rec.env = FromW(d->pEnvironment);
  rec.driverPath = FromW(d->pDriverPath);
  rec.dataFile = FromW(d->pDataFile);
  rec.configFile = FromW(d->pConfigFile);
  if (Level >= 3) {
    rec.helpFile = FromW(d->pHelpFile);
    for (const WCHAR *f = d->pDependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1) {
      rec.dependents.emplace_back(f);
    }
    rec.monitor = FromW(d->pMonitorName);
    rec.defaultDatatype = FromW(d->pDefaultDataType);
  }
  if (Level == 6) {
    rec.hardwareId = FromW(reinterpret_cast<const DRIVER_INFO_6W *>(pDriverInfo)->pszHardwareID);
  }
  return Done(Core().AddPrinterDriver(rec));
}

/* AddPrinterDriverEx with APD_COPY_NEW_FILES. */
PLAPI BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  return !pl::SpoolerHookFailsWithLastError("AddPrinterDriverW") &&
         AddPrinterDriverExW(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

PLAPI BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                    LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterDriverW")) {
    return FALSE;
  }
  return GetPrinterDriverBody(hPrinter, FromW(pEnvironment), Level, pDriverInfo, cbBuf, pcbNeeded);
}

PLAPI BOOL WINAPI EnumPrinterDriversW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPrinterDriversW")) {
    return FALSE;
  }
  (void)pName;
  if (!pcbNeeded || !pcReturned) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  size_t fixed = DriverLevelSize(Level);
  if (!fixed) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::vector<DriverRecord> list;
  if (DWORD e = Core().EnumPrinterDrivers(FromW(pEnvironment), &list)) {
    return Done(e);
  }
  *pcbNeeded = 0;
  return PackList(list, fixed, pDriverInfo, cbBuf, pcbNeeded, pcReturned,
                  [&](Packer &p, const DriverRecord &d, size_t at) { FillDriver(p, Level, d, at); });
}

/* Every version of the driver in the environment; its files stay
 * (DeletePrinterDriverEx without flags). */
PLAPI BOOL WINAPI DeletePrinterDriverW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterDriverW")) {
    return FALSE;
  }
  (void)pName;
  if (!pDriverName) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  return Done(Core().DeletePrinterDriver(FromW(pEnvironment), FromW(pDriverName), 0, 0));
}

/* Every version or, with DPD_DELETE_SPECIFIC_VERSION, version
 * dwVersionFlag; the files by DPD_DELETE_UNUSED_FILES and
 * DPD_DELETE_ALL_FILES (the core's DeletePrinterDriver, core.h). */
PLAPI BOOL WINAPI DeletePrinterDriverExW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pDriverName, DWORD dwDeleteFlag,
                                         DWORD dwVersionFlag) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterDriverExW")) {
    return FALSE;
  }
  (void)pName;
  if (!pDriverName) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  return Done(Core().DeletePrinterDriver(FromW(pEnvironment), FromW(pDriverName), dwDeleteFlag, dwVersionFlag));
}

PLAPI BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                             DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterDriverDirectoryW")) {
    return FALSE;
  }
  (void)pName;
  return DriverDirectoryBody(FromW(pEnvironment), Level, pDriverDirectory, cbBuf, pcbNeeded);
}

/* ---- Ports and monitors ---- */

PLAPI BOOL WINAPI EnumPortsW(LPWSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPortsW")) {
    return FALSE;
  }
  (void)pName;
  return EnumPortsBody(Level, pPort, cbBuf, pcbNeeded, pcReturned);
}

PLAPI BOOL WINAPI EnumMonitorsW(LPWSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                                LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumMonitorsW")) {
    return FALSE;
  }
  (void)pName;
  if (!pcbNeeded || !pcReturned) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  size_t fixed = MonitorLevelSize(Level);
  if (!fixed) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::vector<MonitorRecord> list;
  Core().EnumMonitors(&list);
  *pcbNeeded = 0;
  return PackList(list, fixed, pMonitor, cbBuf, pcbNeeded, pcReturned,
                  [&](Packer &p, const MonitorRecord &m, size_t at) { FillMonitor(p, Level, m, at); });
}

PLAPI BOOL WINAPI AddMonitorW(LPWSTR pName, DWORD Level, LPBYTE pMonitors) {
  if (pl::SpoolerHookFailsWithLastError("AddMonitorW")) {
    return FALSE;
  }
  (void)pName;
  if (Level != 2) {
    return Done(ERROR_INVALID_LEVEL);
  }
  if (!pMonitors) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  const MONITOR_INFO_2W *m = reinterpret_cast<const MONITOR_INFO_2W *>(pMonitors);
  return Done(Core().AddMonitor(MonitorRecord{FromW(m->pName), FromW(m->pEnvironment), FromW(m->pDLLName)}));
}

PLAPI BOOL WINAPI DeleteMonitorW(LPWSTR pName, LPWSTR pEnvironment, LPWSTR pMonitorName) {
  if (pl::SpoolerHookFailsWithLastError("DeleteMonitorW")) {
    return FALSE;
  }
  (void)pName;
  (void)pEnvironment;
  return Done(Core().DeleteMonitor(FromW(pMonitorName)));
}

PLAPI BOOL WINAPI SetPortW(LPWSTR pName, LPWSTR pPortName, DWORD dwLevel, LPBYTE pPortInfo) {
  if (pl::SpoolerHookFailsWithLastError("SetPortW")) {
    return FALSE;
  }
  (void)pName;
  if (dwLevel != 3) {
    return Done(ERROR_INVALID_LEVEL);
  }
  if (!pPortName || !pPortInfo) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  const PORT_INFO_3W *p = reinterpret_cast<const PORT_INFO_3W *>(pPortInfo);
  return Done(Core().SetPortStatus(FromW(pPortName), p->dwStatus));
}

PLAPI BOOL WINAPI XcvDataW(HANDLE hXcv, PCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                           DWORD cbOutputData, PDWORD pcbOutputNeeded, PDWORD pdwStatus) {
  if (pl::SpoolerHookFailsWithLastError("XcvDataW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hXcv);
  if (!r) {
    return FALSE;
  }
  if (!pszDataName || !pcbOutputNeeded || !pdwStatus) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  return Done(Core().XcvData(r, FromW(pszDataName), pInputData, cbInputData, pOutputData, cbOutputData, pcbOutputNeeded,
                      pdwStatus));
}

/* ---- Driver calls in the caller ---- */

namespace {

/* The printer's configuration module path, through the caller's handle. */
bool ConfigModuleOf(HANDLE h, std::u16string *path) {
  ClientRef r = RefOf(h);
  DriverRecord d;
  if (!r) {
    return false;
  }
  if (DWORD e = Core().GetPrinterDriver(r, u"", &d)) {
    SetLastError(e);
    return false;
  }
  *path = d.configFile;
  return true;
}

/* A printer handle for a call given a name or a handle; closes what it opened. */
struct CallPrinter {
  HANDLE h = nullptr;   /* the handle to use          */
  bool owned = false;   /* opened here                */
  CallPrinter(HANDLE given, const WCHAR *name) {
    if (given) {
      h = given;
    } else if (name && OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) {
      owned = true;
    }
  }
  ~CallPrinter() {
    if (owned) {
      ::ClosePrinter(h);
    }
  }
};

}  // namespace

PLAPI LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                      PDEVMODEW pDevModeInput, DWORD fMode) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("DocumentPropertiesW", &hookError)) {
    SetLastError(hookError);
    return -1;
  }
  (void)hWnd;
  if (fMode & DM_IN_PROMPT) {
    SetLastError(ERROR_NOT_SUPPORTED); /* the property sheets are not hosted here */
    return -1;
  }
  CallPrinter cp(hPrinter, pDeviceName);
  std::u16string config;
  if (!cp.h || !ConfigModuleOf(cp.h, &config)) {
    return -1;
  }
  PrinterView v;
  if (DWORD e = Core().GetPrinter(RefOf(cp.h), &v)) {
    SetLastError(e);
    return -1;
  }
  DriverModule drv(config, true);
  DOCUMENTPROPERTYHEADER hdr{};
  hdr.cbSize = sizeof hdr;
  hdr.hPrinter = cp.h;
  hdr.pszPrinterName = v.name.data();
  hdr.pdmIn = (fMode & DM_IN_BUFFER) ? pDevModeInput : nullptr;
  hdr.fMode = 0;
  LONG result = 0;
  /* The size of the driver's DEVMODE (the stored one without a driver). */
  LONG size = static_cast<LONG>(v.devmode.size());
  if (drv.DocumentSheets(&hdr, &result)) {
    if (result <= 0) {
      return -1;
    }
    size = static_cast<LONG>(hdr.cbOut);
  }
  if (!(fMode & DM_OUT_BUFFER)) {
    return size;
  }
  if (!pDevModeOutput) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  hdr.pdmOut = pDevModeOutput;
  hdr.cbOut = static_cast<DWORD>(size);
  hdr.fMode = fMode;
  if (drv.DocumentSheets(&hdr, &result)) {
    return result > 0 ? 1 /* IDOK */ : -1;
  }
  if (v.devmode.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  std::memcpy(pDevModeOutput, v.devmode.data(), v.devmode.size());
  return 1; /* IDOK */
}

PLAPI int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                                     const DEVMODEW *pDevMode) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("DeviceCapabilitiesW", &hookError)) {
    SetLastError(hookError);
    return -1;
  }
  (void)pPort;
  CallPrinter cp(nullptr, pDevice);
  std::u16string config;
  if (!cp.h || !ConfigModuleOf(cp.h, &config)) {
    return -1;
  }
  DWORD result = 0;
  if (!DriverModule(config, true).DeviceCaps(cp.h, FromW(pDevice), fwCapability, pOutput, pDevMode, &result)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  return static_cast<int>(result);
}

/* ---- Forms ---- */

namespace {
BOOL FormFromCaller(DWORD level, LPBYTE pForm, FormRecord *out) {
  if (level != 1) {
    return Done(ERROR_INVALID_LEVEL);
  }
  if (!pForm) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  const FORM_INFO_1W *f = reinterpret_cast<const FORM_INFO_1W *>(pForm);
  out->flags = f->Flags;
  out->name = FromW(f->pName);
  out->cx = f->Size.cx;
  out->cy = f->Size.cy;
  out->area = f->ImageableArea;
  return TRUE;
}
}  // namespace

PLAPI BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumFormsW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  if (Level != 1) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::vector<FormRecord> list;
  if (DWORD e = Core().EnumForms(r, &list)) {
    return Done(e);
  }
  *pcbNeeded = 0;
  return PackList(list, sizeof(FORM_INFO_1W), pForm, cbBuf, pcbNeeded, pcReturned,
                  [&](Packer &p, const FormRecord &f, size_t at) { FillForm(p, f, at); });
}

PLAPI BOOL WINAPI GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf,
                           LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetFormW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  if (!pcbNeeded) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  if (Level != 1) {
    return Done(ERROR_INVALID_LEVEL);
  }
  FormRecord f;
  if (DWORD e = Core().GetForm(r, FromW(pFormName), &f)) {
    return Done(e);
  }
  return PackInto(pForm, cbBuf, pcbNeeded, sizeof(FORM_INFO_1W), [&](Packer &p) { FillForm(p, f, 0); });
}

PLAPI BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  if (pl::SpoolerHookFailsWithLastError("AddFormW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  FormRecord f;
  if (!r || !FormFromCaller(Level, pForm, &f)) {
    return FALSE;
  }
  return Done(Core().AddForm(r, f));
}

PLAPI BOOL WINAPI SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm) {
  if (pl::SpoolerHookFailsWithLastError("SetFormW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  FormRecord f;
  if (!r || !FormFromCaller(Level, pForm, &f)) {
    return FALSE;
  }
  return Done(Core().SetForm(r, FromW(pFormName), f));
}

PLAPI BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPWSTR pFormName) {
  if (pl::SpoolerHookFailsWithLastError("DeleteFormW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Done(Core().DeleteForm(r, FromW(pFormName))) : FALSE;
}

/* ---- Printer data ---- */

PLAPI DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                   LPDWORD pcbNeeded) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("GetPrinterDataW", &hookError)) {
    return hookError;
  }
  return GetPrinterDataBody(hPrinter, u"", FromW(pValueName), pType, pData, nSize, pcbNeeded);
}

PLAPI DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                                     LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("GetPrinterDataExW", &hookError)) {
    return hookError;
  }
  if (!pKeyName) {
    return ERROR_INVALID_PARAMETER;
  }
  return GetPrinterDataBody(hPrinter, FromW(pKeyName), FromW(pValueName), pType, pData, nSize, pcbNeeded);
}

PLAPI DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("SetPrinterDataW", &hookError)) {
    return hookError;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Core().SetPrinterData(r, u"", FromW(pValueName), Type, pData, cbData) : ERROR_INVALID_HANDLE;
}

PLAPI DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                                     DWORD cbData) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("SetPrinterDataExW", &hookError)) {
    return hookError;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return ERROR_INVALID_HANDLE;
  }
  if (!pKeyName || !*pKeyName) {
    return ERROR_INVALID_PARAMETER;
  }
  return Core().SetPrinterData(r, FromW(pKeyName), FromW(pValueName), Type, pData, cbData);
}

PLAPI DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("DeletePrinterDataW", &hookError)) {
    return hookError;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Core().DeletePrinterData(r, u"", FromW(pValueName)) : ERROR_INVALID_HANDLE;
}

PLAPI DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("DeletePrinterDataExW", &hookError)) {
    return hookError;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return ERROR_INVALID_HANDLE;
  }
  if (!pKeyName || !*pKeyName) {
    return ERROR_INVALID_PARAMETER;
  }
  return Core().DeletePrinterData(r, FromW(pKeyName), FromW(pValueName));
}

/* ---- Jobs ---- */

PLAPI DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("StartDocPrinterW", &hookError)) {
    SetLastError(hookError);
    return 0;
  }
  return StartDocBody(hPrinter, Level, reinterpret_cast<const DOC_INFO_1W *>(pDocInfo));
}

PLAPI BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  if (pl::SpoolerHookFailsWithLastError("StartPagePrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Done(Core().Page(r, true)) : FALSE;
}

PLAPI BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  if (pl::SpoolerHookFailsWithLastError("EndPagePrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Done(Core().Page(r, false)) : FALSE;
}

PLAPI BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pl::SpoolerHookFailsWithLastError("WritePrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  if (!pcWritten) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  return Done(Core().WriteDoc(r, pBuf, cbBuf, pcWritten));
}

PLAPI BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  if (pl::SpoolerHookFailsWithLastError("EndDocPrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Done(Core().EndDoc(r, false)) : FALSE;
}

PLAPI BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  if (pl::SpoolerHookFailsWithLastError("AbortPrinter")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  return r ? Done(Core().EndDoc(r, true)) : FALSE;
}

PLAPI BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetJobW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  if (!pcbNeeded) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  if (Level != 1) {
    return Done(ERROR_INVALID_LEVEL);
  }
  JobRecord j;
  if (DWORD e = Core().GetJob(r, JobId, &j)) {
    return Done(e);
  }
  return PackInto(pJob, cbBuf, pcbNeeded, sizeof(JOB_INFO_1W), [&](Packer &p) { FillJob(p, j, 0); });
}

PLAPI BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                            LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumJobsW")) {
    return FALSE;
  }
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    return Done(RPC_X_NULL_REF_POINTER);
  }
  if (Level != 1) {
    return Done(ERROR_INVALID_LEVEL);
  }
  std::vector<JobRecord> list;
  if (DWORD e = Core().EnumJobs(r, FirstJob, NoJobs, &list)) {
    return Done(e);
  }
  *pcbNeeded = 0;
  return PackList(list, sizeof(JOB_INFO_1W), pJob, cbBuf, pcbNeeded, pcReturned,
                  [&](Packer &p, const JobRecord &j, size_t at) { FillJob(p, j, at); });
}

PLAPI BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  if (pl::SpoolerHookFailsWithLastError("SetJobW")) {
    return FALSE;
  }
  (void)pJob;
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return FALSE;
  }
  if (Level != 0) {
    return Done(ERROR_INVALID_LEVEL);
  }
  return Done(Core().SetJob(r, JobId, Command));
}

/* ---- Change notifications ---- */

namespace {
std::mutex g_watchMu;                   /* guards g_watches               */
std::map<HANDLE, DWORD> g_watches;      /* event handle -> the core's id  */

bool WatchOf(HANDLE h, DWORD *id) {
  std::lock_guard<std::mutex> lock(g_watchMu);
  auto it = g_watches.find(h);
  if (it == g_watches.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *id = it->second;
  return true;
}
}  // namespace

PLAPI HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                                       LPVOID pPrinterNotifyOptions) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("FindFirstPrinterChangeNotification", &hookError)) {
    SetLastError(hookError);
    return INVALID_HANDLE_VALUE;
  }
  (void)fdwOptions;
  (void)pPrinterNotifyOptions;
  ClientRef r = RefOf(hPrinter);
  if (!r) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ev) {
    return INVALID_HANDLE_VALUE;
  }
  DWORD id = 0;
  if (DWORD e = Core().WatchChanges(r, fdwFilter, ev, &id)) {
    CloseHandle(ev);
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(g_watchMu);
  g_watches[ev] = id;
  return ev;
}

PLAPI BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                                    LPVOID *ppPrinterNotifyInfo) {
  if (pl::SpoolerHookFailsWithLastError("FindNextPrinterChangeNotification")) {
    return FALSE;
  }
  (void)pvReserved;
  if (ppPrinterNotifyInfo) {
    *ppPrinterNotifyInfo = nullptr;
  }
  DWORD id = 0;
  if (!WatchOf(hChange, &id)) {
    return FALSE;
  }
  DWORD flags = 0;
  if (DWORD e = Core().NextChanges(id, &flags)) {
    return Done(e);
  }
  if (pdwChange) {
    *pdwChange = flags;
  }
  return TRUE;
}

PLAPI BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange) {
  if (pl::SpoolerHookFailsWithLastError("FindClosePrinterChangeNotification")) {
    return FALSE;
  }
  DWORD id = 0;
  if (!WatchOf(hChange, &id)) {
    return FALSE;
  }
  Core().CloseWatch(id);
  {
    std::lock_guard<std::mutex> lock(g_watchMu);
    g_watches.erase(hChange);
  }
  CloseHandle(hChange);
  return TRUE;
}

/* ---- Default printer ---- */

PLAPI BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  if (pl::SpoolerHookFailsWithLastError("GetDefaultPrinterW")) {
    return FALSE;
  }
  std::u16string name;
  return pcchBuffer && GetDefaultPrinterBody(&name) ? PutText(name, pszBuffer, pcchBuffer)
                                                    : Done(pcchBuffer ? GetLastError() : ERROR_INVALID_PARAMETER);
}

PLAPI BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter) {
  if (pl::SpoolerHookFailsWithLastError("SetDefaultPrinterW")) {
    return FALSE;
  }
  return Done(Core().SetDefaultPrinter(FromW(pszPrinter)));
}

/* ---- Adding ports ---- */

PLAPI BOOL WINAPI AddPortW(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName) {
  if (pl::SpoolerHookFailsWithLastError("AddPortW")) {
    return FALSE;
  }
  (void)pName;
  if (!pMonitorName || !*pMonitorName) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  return Done(Core().AddPort(FromW(pMonitorName), hWnd));
}
