/*
 * winspool_internal.h - what the wide and ANSI client calls share.
 */
#ifndef SPOOL_WINSPOOL_INTERNAL_H
#define SPOOL_WINSPOOL_INTERNAL_H

#include <string>

#include "transport.h"
#include "winspool.h"

namespace spool {

ClientRef RefOf(HANDLE h);
/* True when name is this machine's server ("\\\\computer"). */
bool IsServerName(const std::u16string &name);
BOOL Done(DWORD e);
BOOL OpenPrinterCommon(const std::u16string *name, LPHANDLE ph, DWORD desired);
BOOL GetPrinterCommon(HANDLE h, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, bool ansi);
BOOL EnumPrintersCommon(DWORD flags, const std::u16string &name, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                        LPDWORD returned, bool ansi);
BOOL GetPrinterDriverCommon(HANDLE h, const std::u16string &env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed,
                            bool ansi);
BOOL DriverDirectoryCommon(const std::u16string &env, DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, bool ansi);
BOOL EnumPortsCommon(DWORD level, LPBYTE buf, DWORD cb, LPDWORD needed, LPDWORD returned, bool ansi);
DWORD GetPrinterDataCommon(HANDLE h, const std::u16string &key, const std::u16string &value, LPDWORD type,
                           LPBYTE data, DWORD size, LPDWORD needed);
DWORD StartDocCommon(HANDLE h, DWORD level, const std::u16string &doc, const std::u16string *output,
                     const std::u16string *datatype);
BOOL GetDefaultPrinterCommon(std::u16string *name);

}  // namespace spool

#endif /* SPOOL_WINSPOOL_INTERNAL_H */
