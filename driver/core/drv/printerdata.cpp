/*
 * printerdata.cpp - the printer's values, name and information
 * structures (printerdata.h): the spooler's calls behind the table the
 * core dispatches through.
 */
#include "printerdata.h"

#include <atomic>

#include "kernel32.h"
#include "winspool.h"

namespace pdrv {
namespace {

/* ---- the spooler's table ---- */

DWORD SpoolerGet(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed) {
  DWORD got = 0;
  const DWORD rc = GetPrinterDataW(printer, const_cast<WCHAR *>(name), type, data, size, &got);
  if (needed) *needed = got;
  return rc;
}

DWORD SpoolerSet(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size) {
  return SetPrinterDataW(printer, const_cast<WCHAR *>(name), type, const_cast<BYTE *>(data), size);
}

DWORD SpoolerRemove(HANDLE printer, const WCHAR *name) {
  return DeletePrinterDataW(printer, const_cast<WCHAR *>(name));
}

BOOL SpoolerName(HANDLE printer, WCHAR *buffer, DWORD units) {
  if (!buffer || !units) return FALSE;
  BYTE *info = util_GetPrinterInfo(printer, 1);
  if (!info) return FALSE;
  const WCHAR *name = reinterpret_cast<const PRINTER_INFO_1W *>(info)->pName;
  BOOL ok = FALSE;
  if (name) {
    DWORD n = 0;
    while (name[n]) ++n;
    if (n < units) {
      for (DWORD i = 0; i <= n; ++i) buffer[i] = name[i];
      ok = TRUE;
    }
  }
  GlobalFree(info);
  return ok;
}

constexpr PrinterDataOps kSpoolerOps = {SpoolerGet, SpoolerSet, SpoolerRemove, SpoolerName};

std::atomic<const PrinterDataOps *> g_ops{&kSpoolerOps}; /* the table in use */

/* One query with the size protocol: `call(buffer, size, &needed)`. */
template <class Call>
BYTE *QueryInfo(Call call) {
  DWORD needed = 0;
  if (call(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
  BYTE *buffer = static_cast<BYTE *>(GlobalAlloc(GPTR, needed));
  if (!buffer) return nullptr;
  DWORD again = 0;
  if (!call(buffer, needed, &again)) {
    GlobalFree(buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace

void store_SetPrinterDataOps(const PrinterDataOps *ops) {
  g_ops.store(ops ? ops : &kSpoolerOps, std::memory_order_release);
}

const PrinterDataOps *store_SpoolerPrinterDataOps() { return &kSpoolerOps; }

DWORD store_GetPrinterData(HANDLE printer, const WCHAR *name, DWORD *type, BYTE *data, DWORD size, DWORD *needed) {
  const PrinterDataOps *ops = g_ops.load(std::memory_order_acquire);
  return ops->get ? ops->get(printer, name, type, data, size, needed) : ERROR_NOT_SUPPORTED;
}

DWORD store_SetPrinterData(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size) {
  const PrinterDataOps *ops = g_ops.load(std::memory_order_acquire);
  return ops->set ? ops->set(printer, name, type, data, size) : ERROR_NOT_SUPPORTED;
}

DWORD store_DeletePrinterData(HANDLE printer, const WCHAR *name) {
  const PrinterDataOps *ops = g_ops.load(std::memory_order_acquire);
  return ops->remove ? ops->remove(printer, name) : ERROR_NOT_SUPPORTED;
}

BOOL store_GetPrinterName(HANDLE printer, WCHAR *buffer, DWORD units) {
  const PrinterDataOps *ops = g_ops.load(std::memory_order_acquire);
  return ops->name ? ops->name(printer, buffer, units) : FALSE;
}

BYTE *util_GetPrinterInfo(HANDLE printer, DWORD level) {
  return QueryInfo([&](BYTE *b, DWORD n, DWORD *needed) { return GetPrinterW(printer, level, b, n, needed); });
}

BYTE *util_GetPrinterDriverInfo(HANDLE printer, DWORD level) {
  return QueryInfo(
      [&](BYTE *b, DWORD n, DWORD *needed) { return GetPrinterDriverW(printer, nullptr, level, b, n, needed); });
}

}  // namespace pdrv
