/*
 * lm_shared.cpp - the printers that share a port: which local printers
 * print through the port with this monitor (lm_ListPortPrinters), the
 * port's client nodes kept in step with them (lm_RefreshClients, which
 * also mutes the nodes of printers whose bidirectional support is off),
 * and whether a printer's driver belongs to the status suite
 * (lm_IsSuitePrinter).
 */
#include <cstring>

#include "lm.h"

namespace {

/* The reference monitor name when the port's printer is not listed. */
const WCHAR kDefaultMonitor[] = u"Statvane Language Monitor for QV Lumava VL620 k";
/* The suite's printer drivers: subkeys with a "Status Variables" key. */
const WCHAR kSuiteDrivers[] = u"SOFTWARE\\Orvanex\\Statvane-JP\\Printers";
const WCHAR kStatusVariables[] = u"Status Variables";
/* The prefix a suite driver's installed name may carry. */
const WCHAR kDriverPrefix[] = u"QV ";
constexpr DWORD kDriverPrefixChars = 3;
constexpr DWORD kKeyNameChars = 256; /* longest driver key name read */

/* One spooler read into a heap block (NULL on failure). */
template <typename F>
BYTE *ReadSpooler(F call) {
  DWORD need = 0;
  call(nullptr, 0, &need);
  auto *buf = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
  if (buf && !call(buf, need, &need)) {
    lm_Free(buf);
    buf = nullptr;
  }
  return buf;
}

/* A printer's PRINTER_INFO_2 and its driver's monitor name (both heap;
 * the monitor NULL when the driver cannot be read). */
struct PrinterRead {
  PRINTER_INFO_2W *info;
  WCHAR *monitor;
};

PrinterRead ReadPrinter(const WCHAR *name) {
  PrinterRead r{nullptr, nullptr};
  HANDLE h = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) {
    return r;
  }
  r.info = reinterpret_cast<PRINTER_INFO_2W *>(
      ReadSpooler([&](BYTE *b, DWORD n, DWORD *need) { return GetPrinterW(h, 2, b, n, need); }));
  BYTE *d = ReadSpooler([&](BYTE *b, DWORD n, DWORD *need) { return GetPrinterDriverW(h, nullptr, 3, b, n, need); });
  if (d) {
    const WCHAR *m = reinterpret_cast<DRIVER_INFO_3W *>(d)->pMonitorName;
    r.monitor = lm_DupW(m ? m : u"");
    lm_Free(d);
  }
  ClosePrinter(h);
  return r;
}

bool Same(const WCHAR *a, const WCHAR *b) { return a && b && lstrcmpW(a, b) == 0; }

/* "\\server\share": another computer's queue. */
bool IsShare(const WCHAR *port) {
  if (!port || port[0] != u'\\' || port[1] != u'\\' || !port[2] || port[2] == u'\\') {
    return false;
  }
  const WCHAR *slash = port + 2;
  while (*slash && *slash != u'\\') {
    ++slash;
  }
  return *slash == u'\\' && slash[1];
}

void Append(LmPortPrinter **tail, PRINTER_INFO_2W *info) {
  auto *e = static_cast<LmPortPrinter *>(lm_Alloc(sizeof(LmPortPrinter)));
  if (!e) {
    lm_Free(info);
    return;
  }
  e->info = info;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = e;
}

}  // namespace

/* lm_FreePortPrinters: frees a list of lm_ListPortPrinters. */
void lm_FreePortPrinters(LmPortPrinter *list) {
  while (list) {
    LmPortPrinter *next = list->next;
    lm_Free(list->info);
    lm_Free(list);
    list = next;
  }
}

/* lm_ListPortPrinters: the local printers on this port whose driver names
 * the same monitor as the port's current printer (or this monitor when
 * that printer is not listed); the current printer first.  FALSE when the
 * enumeration fails (*out stays NULL). */
BOOL lm_ListPortPrinters(LmPortContext *ctx, LmPortPrinter **out) {
  *out = nullptr;
  DWORD need = 0, count = 0;
  BYTE *all = nullptr;
  if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &need, &count)) {
    count = 0; /* no printers */
  } else {
    all = need ? static_cast<BYTE *>(lm_Alloc(need)) : nullptr;
    if (!all || !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, all, need, &need, &count)) {
      lm_Free(all);
      return FALSE;
    }
  }
  auto *printers = reinterpret_cast<PRINTER_INFO_5W *>(all);
  WCHAR *reference = nullptr;
  int current = -1;
  for (DWORD i = 0; i < count; ++i) {
    if (!Same(printers[i].pPrinterName, ctx->printerName)) {
      continue;
    }
    current = int(i);
    PrinterRead r = ReadPrinter(printers[i].pPrinterName);
    reference = r.monitor;
    if (r.info && r.info->pPortName && r.info->pPrintProcessor && Same(r.info->pPortName, ctx->portName)) {
      Append(out, r.info);
    } else {
      lm_Free(r.info);
    }
    break;
  }
  const WCHAR *ref = reference ? reference : kDefaultMonitor;
  for (DWORD i = 0; i < count; ++i) {
    if (int(i) == current || IsShare(printers[i].pPortName)) {
      continue;
    }
    /* A printer on another port is left out before it is opened. */
    if (printers[i].pPortName && !Same(printers[i].pPortName, ctx->portName)) {
      continue;
    }
    PrinterRead r = ReadPrinter(printers[i].pPrinterName);
    const PRINTER_INFO_2W *p = r.info;
    if (p && p->pPortName && p->pPrintProcessor && p->pDriverName && r.monitor && Same(p->pPortName, ctx->portName) &&
        Same(r.monitor, ref)) {
      Append(out, r.info);
    } else {
      lm_Free(r.info);
    }
    lm_Free(r.monitor);
  }
  lm_Free(reference);
  lm_Free(all);
  return TRUE;
}

/* lm_RefreshClients: one node per listed printer (created when missing),
 * muted when the printer's bidirectional support is off; nodes of
 * printers no longer listed are removed.  A failed listing leaves the
 * nodes as they are.  Answers 1 (0 without a port). */
int lm_RefreshClients(LmPortContext *ctx) {
  if (!ctx) {
    return 0;
  }
  LmPortPrinter *list = nullptr;
  if (!lm_ListPortPrinters(ctx, &list)) {
    return 1;
  }
  lm_Lock(ctx);
  for (LmPortPrinter *e = list; e; e = e->next) {
    const bool bidi = (e->info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
    LmPrinterNode *n = lm_FindClientNode(e->info->pPrinterName, ctx);
    if (!n) {
      n = lm_CreateClientNode(e->info->pPrinterName, ctx, bidi);
    }
    if (n) {
      n->flags = bidi ? (n->flags & ~kLmNodeMuted) : (n->flags | kLmNodeMuted);
      n->flags |= kLmNodeSeen;
    }
  }
  for (LmPrinterNode *n = ctx->nodes, *next = nullptr; n; n = next) {
    next = n->next;
    if (n->flags & kLmNodeSeen) {
      n->flags &= ~kLmNodeSeen;
    } else {
      lm_RemoveClientNode(n, ctx);
    }
  }
  if (ctx->nodes && !lm_FindClientNode(ctx->printerName, ctx)) {
    WCHAR *name = lm_DupW(ctx->nodes->printerName);
    if (name) {
      lm_Free(ctx->printerName);
      ctx->printerName = name;
    }
  }
  lm_Unlock(ctx);
  lm_FreePortPrinters(list);
  return 1;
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

