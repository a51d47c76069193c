/*
 * lm_nodes.cpp - the client nodes of a port: one per printer that prints
 * through it, holding that printer's spooler handle and, for a printer of
 * the status suite, the request manager PSTATREQ loaded for it, a handle
 * opened as the language monitor's client kind and the exports bound by
 * name.
 *
 * A node is bound when it has the module, the handle and the five exports
 * the pushes, reads and admission check use (OpenManagerExW, CloseManager,
 * GetPrinterStatusA, GetPrinterStatusW, UpdatePrinterStatusA); the seven
 * notification and request exports may be missing (NULL), and their users
 * check for their own.  A printer outside the suite, or a request manager
 * that will not open, gives an unbound node: jobs still print and are
 * tracked, but no status reaches the suite through it.  A bound node whose
 * request manager shuts down (TerminateManager) or whose Port item names
 * another port is refused.
 *
 * The printer watcher of a bound node, which follows its items and the
 * suite's events, is not started here.
 */
#include <cstring>
#include <type_traits>

#include "lm.h"
#include "pl/le.h"

namespace {

/* The request manager, found by the normal module search. */
const WCHAR kManagerModule[] = u"PSTATREQ.DLL";
/* The user name of the monitor's opens (every right). */
const WCHAR kMonitorUser[] = u"\\\\.\\kjlmon";
/* The suite's printer drivers: subkeys with a "Status Variables" key. */
const WCHAR kSuiteDrivers[] = u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers";
const WCHAR kStatusVariables[] = u"Status Variables";
/* The prefix a suite driver's installed name may carry. */
const WCHAR kDriverPrefix[] = u"QV ";
constexpr DWORD kDriverPrefixChars = 3;
constexpr DWORD kKeyNameChars = 256; /* longest driver key name read */

/* Appends a node to the port's list. */
void Append(LmPortContext *ctx, LmPrinterNode *node) {
  lm_Lock(ctx);
  LmPrinterNode **tail = &ctx->nodes;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = node;
  lm_Unlock(ctx);
}

/* Opens the node's printer and says so on its printer-ready event. */
void OpenNodePrinter(LmPrinterNode *node) {
  if (!OpenPrinterW(node->printerName, &node->printer, nullptr)) {
    node->printer = nullptr;
  }
  SetEvent(node->printerReady);
}

/* Frees a node that is in no list and holds no request-manager handle. */
void FreeNode(LmPrinterNode *node) {
  if (node->printerReady) {
    CloseHandle(node->printerReady);
  }
  if (node->module) {
    FreeLibrary(node->module);
  }
  lm_Free(node->printerName);
  lm_Free(node);
}

}  // namespace

/* lm_NodeBound: the node has the request manager loaded, a manager handle
 * and the five exports every bound node uses. */
bool lm_NodeBound(const LmPrinterNode *node) {
  return node && node->module && node->manager && node->fn.OpenManagerExW && node->fn.CloseManager &&
         node->fn.GetPrinterStatusA && node->fn.GetPrinterStatusW && node->fn.UpdatePrinterStatusA;
}

/* lm_BindManager: loads PSTATREQ.DLL for the node and binds its twelve
 * exports by their exact names (a missing one stays NULL).  False when
 * the module does not load. */
bool lm_BindManager(LmPrinterNode *node) {
  node->module = LoadLibraryW(kManagerModule);
  if (!node->module) {
    return false;
  }
  LmSrmExports &f = node->fn;
  auto bind = [&](auto &entry, const char *name) {
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetProcAddress(node->module, name));
  };
  bind(f.OpenManagerExW, "OpenManagerExW");
  bind(f.CloseManager, "CloseManager");
  bind(f.GetPrinterStatusA, "GetPrinterStatusA");
  bind(f.GetPrinterStatusW, "GetPrinterStatusW");
  bind(f.SetReqPrinterStatusEventA, "SetReqPrinterStatusEventA");
  bind(f.ResSetPrinterStatus, "ResSetPrinterStatus");
  bind(f.UpdatePrinterStatusA, "UpdatePrinterStatusA");
  bind(f.SetNotificationEventA, "SetNotificationEventA");
  bind(f.SetNotificationEventExA, "SetNotificationEventExA");
  bind(f.KillNotificationEvent, "KillNotificationEvent");
  bind(f.SetNotificationCallbackExA, "SetNotificationCallbackExA");
  bind(f.KillNotificationCallback, "KillNotificationCallback");
  return true;
}

/* lm_OpenManager: OpenManagerExW(printer, "\\.\kjlmon", 1, &handle); true
 * when it answered 0 and a handle.  A new handle starts with no refused
 * items. */
bool lm_OpenManager(LmPrinterNode *node) {
  if (!node->fn.OpenManagerExW) {
    return false;
  }
  ManagerHandle h = nullptr;
  if (node->fn.OpenManagerExW(node->printerName, kMonitorUser, SRM_KIND_MONITOR, &h) != SRM_OK || !h) {
    return false;
  }
  node->manager = h;
  node->refusedItems = 0;
  return true;
}

/* lm_AdmitNode: the admission check of a freshly opened handle: "Port"
 * (wide) and "TerminateManager" must read; a nonzero TerminateManager
 * sets the port's terminate mark and refuses; a Port item of a kind other
 * than 0 refuses unless it names exactly this port (case aside) with no
 * second name. */
bool lm_AdmitNode(LmPortContext *ctx, LmPrinterNode *node) {
  if (!node->fn.GetPrinterStatusW || !node->fn.GetPrinterStatusA) {
    return false;
  }
  PortItemRecordW port{};
  DWORD got = 0;
  if (node->fn.GetPrinterStatusW(node->manager, u"Port", &port, sizeof port, &got) != SRM_OK) {
    return false;
  }
  DWORD terminate = 0;
  if (node->fn.GetPrinterStatusA(node->manager, "TerminateManager", &terminate, sizeof terminate, &got) != SRM_OK) {
    return false;
  }
  if (terminate) {
    lm_SetFlags(ctx, kLmTerminate);
    return false;
  }
  if (port.portKind == 0) {
    return true;
  }
  const int n = lstrlenW(ctx->portName);
  if (n <= 0 || n >= int(SRM_PORT_NAME_CHARS)) {
    return false;
  }
  WCHAR named[SRM_PORT_NAME_CHARS + 1] = {};
  std::memcpy(named, port.portName, sizeof port.portName);
  return named[n] == 0 && lstrcmpiW(named, ctx->portName) == 0 && port.secondName[0] == 0;
}

/* lm_IsSuitePrinter: 1 when the printer's driver is one of the suite's
 * (a subkey of the suite's Printers key with "Status Variables"), named
 * as it is or with the "QV " prefix in front; 0 otherwise, or when the
 * printer cannot be read. */
int lm_IsSuitePrinter(const WCHAR *printer) {
  if (!printer) {
    return 0;
  }
  HKEY drivers = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSuiteDrivers, 0, KEY_READ, &drivers) != ERROR_SUCCESS) {
    return 0;
  }
  HANDLE h = nullptr;
  WCHAR *driver = nullptr;
  if (OpenPrinterW(const_cast<LPWSTR>(printer), &h, nullptr)) {
    DWORD need = 0;
    GetPrinterW(h, 2, nullptr, 0, &need);
    auto *buf = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
    if (buf && GetPrinterW(h, 2, buf, need, &need)) {
      driver = lm_DupW(reinterpret_cast<PRINTER_INFO_2W *>(buf)->pDriverName);
    }
    lm_Free(buf);
    ClosePrinter(h);
  }
  int suite = 0;
  const bool prefixed = driver && std::memcmp(driver, kDriverPrefix, kDriverPrefixChars * sizeof(WCHAR)) == 0;
  for (DWORD i = 0; driver && !suite; ++i) {
    WCHAR name[kKeyNameChars + 1] = {};
    DWORD chars = kKeyNameChars + 1;
    if (RegEnumKeyExW(drivers, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      break;
    }
    HKEY sub = nullptr;
    if (RegOpenKeyExW(drivers, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) {
      continue;
    }
    HKEY vars = nullptr;
    const bool listed = RegOpenKeyExW(sub, kStatusVariables, 0, KEY_READ, &vars) == ERROR_SUCCESS;
    if (vars) {
      RegCloseKey(vars);
    }
    RegCloseKey(sub);
    if (listed && (lstrcmpW(driver, name) == 0 || (prefixed && lstrcmpW(driver + kDriverPrefixChars, name) == 0))) {
      suite = 1;
    }
  }
  lm_Free(driver);
  RegCloseKey(drivers);
  return suite;
}

/* lm_CreateClientNode: a node for `printer` appended to the port's list.
 * NULL on a connection port, while the terminate mark is set, for a
 * printer whose driver is not a supported model, without memory, or when
 * the request manager refused the printer (the handle is closed again).
 * A suite printer's node is bound and, when admitted, gets the catch-up
 * push (with `catchUp`) and the port status; any other node is unbound. */
LmPrinterNode *lm_CreateClientNode(const WCHAR *printer, LmPortContext *ctx, bool catchUp) {
  if (!printer || lm_IsConnection(ctx) || lm_Has(ctx, kLmTerminate)) {
    return nullptr;
  }
  const uint64_t mask = lm_DriverModelMask(printer);
  if (!mask) {
    return nullptr;
  }
  auto *node = static_cast<LmPrinterNode *>(lm_Alloc(sizeof(LmPrinterNode)));
  if (!node) {
    return nullptr;
  }
  node->modelMask = mask;
  node->printerName = lm_DupW(printer);
  node->printerReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!node->printerName || !node->printerReady) {
    FreeNode(node);
    return nullptr;
  }
  if (lm_IsSuitePrinter(node->printerName) && lm_BindManager(node)) {
    lm_OpenManager(node);
  }
  if (!node->manager) {
    Append(ctx, node);
    OpenNodePrinter(node);
    return node;
  }
  if (!lm_AdmitNode(ctx, node)) {
    if (node->fn.CloseManager) {
      node->fn.CloseManager(node->manager);
    }
    node->manager = nullptr;
    FreeNode(node);
    return nullptr;
  }
  Append(ctx, node);
  OpenNodePrinter(node);
  if (catchUp) {
    lm_PushAllToClient(ctx, node);
  }
  node->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  lm_UpdatePortStatus(ctx);
  return node;
}

/* lm_FindClientNode: the node whose printer name is exactly `printer`. */
LmPrinterNode *lm_FindClientNode(const WCHAR *printer, LmPortContext *ctx) {
  for (LmPrinterNode *n = ctx->nodes; n && printer; n = n->next) {
    if (lstrcmpW(n->printerName, printer) == 0) {
      return n;
    }
  }
  return nullptr;
}

/* lm_RemoveClientNode: takes the node out of the port's list, clears the
 * port status written for it, closes its request-manager handle and
 * unloads the module, and frees what else it holds; FALSE when it was not
 * in the list. */
BOOL lm_RemoveClientNode(LmPrinterNode *node, LmPortContext *ctx) {
  lm_Lock(ctx);
  LmPrinterNode **p = &ctx->nodes;
  while (*p && *p != node) {
    p = &(*p)->next;
  }
  if (!*p) {
    lm_Unlock(ctx);
    return FALSE;
  }
  *p = node->next;
  if (ctx->currentNode == node) {
    ctx->currentNode = nullptr;
  }
  for (LmJobRecord *r = ctx->jobHead; r; r = r->next) {
    if (r->node == node) {
      r->node = nullptr;
    }
  }
  lm_Unlock(ctx);
  if (node->stopEvent) {
    SetEvent(node->stopEvent);
  }
  lm_SetPortStatusFor(ctx, node, nullptr);
  for (HANDLE h : {node->statusHandles[0], node->statusHandles[1]}) {
    if (h) {
      CloseHandle(h);
    }
  }
  if (node->printer) {
    ClosePrinter(node->printer);
  }
  if (node->callbackRegistration && node->manager && node->fn.KillNotificationCallback) {
    reinterpret_cast<SrmStatus(WINAPI *)(ManagerHandle, HANDLE)>(node->fn.KillNotificationCallback)(
        node->manager, node->callbackRegistration);
  }
  if (node->manager && node->fn.CloseManager) {
    node->fn.CloseManager(node->manager);
  }
  node->manager = nullptr;
  if (node->stopEvent) {
    CloseHandle(node->stopEvent);
  }
  FreeNode(node);
  return TRUE;
}
