/*
 * winspool_internal.h - the W bodies of the client calls, which their A
 * forms call too (winspool_ansi.cpp: inputs converted before, outputs
 * narrowed after, through pl/ansi.h).
 */
#ifndef SPOOL_WINSPOOL_INTERNAL_H
#define SPOOL_WINSPOOL_INTERNAL_H

#include <string>
#include <vector>

#include "transport.h"
#include "winspool.h"

namespace spool {

ClientRef RefOf(HANDLE h);
/* True when name is this machine's server ("\\\\computer"). */
bool IsServerName(const std::u16string &name);
BOOL Done(DWORD e);
BOOL OpenPrinterBody(const std::u16string *name, LPHANDLE ph, DWORD desired);
BOOL GetPrinterBody(HANDLE h, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed);
BOOL EnumPrintersBody(DWORD flags, const std::u16string &name, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                      LPDWORD returned);
BOOL GetPrinterDriverBody(HANDLE h, const std::u16string &env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed);
BOOL DriverDirectoryBody(const std::u16string &env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed);
BOOL EnumPortsBody(DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned);
DWORD GetPrinterDataBody(HANDLE h, const std::u16string &key, const std::u16string &value, LPDWORD type,
                         LPBYTE data, DWORD size, LPDWORD needed);
/* ERROR_INVALID_PARAMETER for no DOC_INFO_1. */
DWORD StartDocBody(HANDLE h, DWORD level, const DOC_INFO_1W *info);
BOOL GetDefaultPrinterBody(std::u16string *name);
/* Printer connections (connections.cpp): this machine's shared printers
 * under "\\\\COMPUTER\\NAME", per user. */
BOOL AddPrinterConnectionBody(const std::u16string &name);
BOOL DeletePrinterConnectionBody(const std::u16string &name);
/* Appends the user's connections as printer records. */
void AddConnectionViews(std::vector<PrinterView> *out);

/* A text answer into a caller's buffer of *cch characters of its width,
 * the terminator counted: TRUE with *cch the characters written, or
 * ERROR_INSUFFICIENT_BUFFER with *cch the room needed. */
template <class C>
BOOL PutText(const std::basic_string<C> &text, C *buf, LPDWORD cch) {
  const DWORD need = static_cast<DWORD>(text.size() + 1);
  if (!buf || *cch < need) {
    *cch = need;
    return Done(ERROR_INSUFFICIENT_BUFFER);
  }
  std::char_traits<C>::copy(buf, text.c_str(), need);
  *cch = need;
  return TRUE;
}

}  // namespace spool

#endif /* SPOOL_WINSPOOL_INTERNAL_H */
