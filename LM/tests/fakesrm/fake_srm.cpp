/*
 * fake_srm.cpp - the recording request manager (see fake_srm.h).
 */
#include "fake_srm.h"

#include <cstring>
#include <set>

namespace {

/* One open handle: the printer it was opened for. */
struct FakeHandle {
  std::string printer;
};

FakeSrmState g_state;
std::set<FakeHandle *> g_handles; /* guarded by g_state.mu */

std::string Narrow(const char16_t *s) {
  std::string out;
  for (; s && *s; ++s) out += char(*s < 128 ? *s : '?');
  return out;
}

/* The printer of an open handle ("" when it is not open). */
bool PrinterOf(ManagerHandle h, std::string *printer) {
  auto *f = reinterpret_cast<FakeHandle *>(h);
  if (!g_handles.count(f)) return false;
  *printer = f->printer;
  return true;
}

/* The scripted answer of op on printer's item, or `def`. */
LONG Scripted(const std::string &op, const std::string &printer, const std::string &item, LONG def) {
  for (const std::string &key : {op + "|" + printer + "|" + item, op + "|*|" + item}) {
    auto it = g_state.result.find(key);
    if (it != g_state.result.end()) return it->second;
  }
  return def;
}

/* A read: the stored value, the item's default, or -19. */
LONG Read(const std::string &op, ManagerHandle h, const std::string &item, void *buf, DWORD size, LPDWORD returned) {
  bool gated = false;
  {
    std::lock_guard<std::mutex> g(g_state.mu);
    gated = !item.empty() && item == g_state.gateItem;
  }
  if (gated && WaitForSingleObject(g_state.gate, 0) != WAIT_OBJECT_0) {
    SetEvent(g_state.atGate);
    WaitForSingleObject(g_state.gate, INFINITE);
  }
  std::lock_guard<std::mutex> g(g_state.mu);
  std::string printer;
  if (returned) *returned = 0;
  if (!PrinterOf(h, &printer)) return SRM_E_HANDLE;
  g_state.calls.push_back({op, printer, item, "", 0});
  LONG rc = Scripted(op, printer, item, SRM_OK);
  if (rc != SRM_OK) return rc;
  auto it = g_state.value.find(printer + "|" + item);
  std::string v;
  if (it != g_state.value.end()) {
    v = it->second;
  } else if (item == "Port") {
    v.assign(op == "getw" ? sizeof(PortItemRecordW) : sizeof(PortItemRecordA), '\0');
  } else if (item == "TerminateManager" || item == "JobStatus") {
    v.assign(4, '\0');
  } else if (item == "PrinterName") {
    for (char c : printer) {
      v += c;
      if (op == "getw") v += '\0';
    }
    v.append(op == "getw" ? 2 : 1, '\0');
  } else {
    return SRM_E_ITEM;
  }
  if (returned) *returned = DWORD(v.size());
  if (!buf || size < v.size()) return SRM_E_BUFFER;
  std::memcpy(buf, v.data(), v.size());
  return SRM_OK;
}

}  // namespace

PLAPI FakeSrmState *FakeSrm() { return &g_state; }

PLAPI SrmStatus WINAPI OpenManagerExW(LPCWSTR printer, LPCWSTR user, DWORD kind, ManagerHandle *out) {
  std::lock_guard<std::mutex> g(g_state.mu);
  const std::string p = Narrow(printer);
  g_state.calls.push_back({"open", p, "", Narrow(user), kind});
  auto it = g_state.openResult.find(p);
  if (it != g_state.openResult.end() && it->second != SRM_OK) return it->second;
  auto *h = new FakeHandle{p};
  g_handles.insert(h);
  ++g_state.open;
  *out = reinterpret_cast<ManagerHandle>(h);
  return SRM_OK;
}

PLAPI SrmStatus WINAPI CloseManager(ManagerHandle h) {
  std::lock_guard<std::mutex> g(g_state.mu);
  std::string printer;
  if (!PrinterOf(h, &printer)) return SRM_E_HANDLE;
  g_state.calls.push_back({"close", printer, "", "", 0});
  g_handles.erase(reinterpret_cast<FakeHandle *>(h));
  delete reinterpret_cast<FakeHandle *>(h);
  --g_state.open;
  return SRM_OK;
}

PLAPI SrmStatus WINAPI GetPrinterStatusA(ManagerHandle h, LPCSTR item, LPVOID buffer, DWORD size, LPDWORD returned) {
  return Read("get", h, item ? item : "", buffer, size, returned);
}

PLAPI SrmStatus WINAPI GetPrinterStatusW(ManagerHandle h, LPCWSTR item, LPVOID buffer, DWORD size, LPDWORD returned) {
  return Read("getw", h, Narrow(item), buffer, size, returned);
}

PLAPI SrmStatus WINAPI UpdatePrinterStatusA(ManagerHandle h, LPCSTR item, LPCVOID data, DWORD length) {
  std::lock_guard<std::mutex> g(g_state.mu);
  std::string printer;
  if (!PrinterOf(h, &printer)) return SRM_E_HANDLE;
  const std::string name = item ? item : "";
  std::string bytes(static_cast<const char *>(data), data ? length : 0);
  g_state.calls.push_back({"update", printer, name, bytes, 0});
  LONG rc = Scripted("update", printer, name, SRM_OK);
  if (rc == SRM_OK) g_state.value[printer + "|" + name] = bytes;
  return rc;
}

/* The exports the monitor binds but the tests here do not call. */
PLAPI SrmStatus WINAPI SetReqPrinterStatusEventA(ManagerHandle, LPCSTR, LPCVOID, DWORD, HANDLE, LPDWORD) { return 0; }
PLAPI SrmStatus WINAPI ResSetPrinterStatus(ManagerHandle, DWORD, LONG *) { return 0; }
PLAPI SrmStatus WINAPI SetNotificationEventA(ManagerHandle, LPCSTR, HANDLE, SrmRegistration *) { return 0; }
/* The registration of `count` items (";"-separated) to their events. */
PLAPI SrmStatus WINAPI SetNotificationEventExA(ManagerHandle h, DWORD count, LPCSTR items, const HANDLE *events,
                                               SrmRegistration *out) {
  std::lock_guard<std::mutex> g(g_state.mu);
  std::string printer;
  if (!PrinterOf(h, &printer)) return SRM_E_HANDLE;
  const std::string list = items ? items : "";
  g_state.calls.push_back({"register", printer, list, "", count});
  LONG rc = Scripted("register", printer, "", SRM_OK);
  if (rc != SRM_OK) return rc;
  SrmRegistration id = g_state.nextRegistration++;
  size_t at = 0;
  for (DWORD i = 0; i < count; ++i) {
    size_t end = list.find(';', at);
    std::string key = printer + "|" + list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    g_state.events[key] = events[i];
    g_state.registrations[id].push_back(key);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  *out = id;
  return SRM_OK;
}

PLAPI SrmStatus WINAPI KillNotificationEvent(ManagerHandle h, SrmRegistration id) {
  std::lock_guard<std::mutex> g(g_state.mu);
  std::string printer;
  if (!PrinterOf(h, &printer)) return SRM_E_HANDLE;
  g_state.calls.push_back({"kill", printer, "", "", 0});
  for (const std::string &key : g_state.registrations[id]) g_state.events.erase(key);
  g_state.registrations.erase(id);
  return SRM_OK;
}
PLAPI SrmStatus WINAPI SetNotificationCallbackExA(ManagerHandle, DWORD, LPCSTR, const SrmNotifyCallback *, const int *,
                                                  SrmRegistration *) {
  return 0;
}
PLAPI SrmStatus WINAPI KillNotificationCallback(ManagerHandle, SrmRegistration) { return 0; }
