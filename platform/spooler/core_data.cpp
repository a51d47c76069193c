/*
 * core_data.cpp - the spooler core's printer data: the server's values,
 * a printer's data keys read and written in the registry on every call,
 * and the names a printer does not hold routed to its port's monitor
 * (GetPrinterDataFromPort, under the port path's rule, port_path.cpp).
 */
#include "core_data.h"

#include <cstring>
#include <unordered_map>

#include "core_drivers.h"
#include "core_ports.h"
#include "core_printers.h"
#include "core_sender.h"
#include "kernel32.h"
#include "port_path.h"
#include "regutil.h"

namespace spool {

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

/* HKLM path of a printer's data key ("" is PrinterDriverData). */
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

}  // namespace spool
