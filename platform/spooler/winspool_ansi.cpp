/*
 * winspool_ansi.cpp - the ANSI forms of the client calls.  Each converts
 * its inputs with the profile's ANSI code page, calls the W form's body
 * and narrows what comes back (pl/ansi.h): texts into the ANSI code page,
 * DEVMODEW into DEVMODEA, the sizes of the size protocol counted in ANSI
 * bytes.
 */
#include <algorithm>
#include <cstring>
#include <deque>

#include "advapi32.h"
#include "kernel32.h"
#include "kernel/module.h"
#include "pack.h"
#include "pl/spoolhook.h"
#include "pl/ansi.h"
#include "pl/codepage.h"
#include "winspool.h"
#include "winspool_internal.h"

using namespace spool;

namespace {

/* Wide copies of an ANSI structure's strings, kept alive for one call. */
struct WideStrings {
  /* The converted strings; a deque, so that the pointers handed out stay
   * valid as more are added (a vector's growth moves short strings). */
  std::deque<pl::AnsiArg> keep;
  LPWSTR operator()(const char *s) { return keep.emplace_back(s).data(); }
};

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

/* An A query through its W body `body(buffer, room, needed, returned)`:
 * the W answer (one record, or as many as the body returns) narrowed
 * into the caller's buffer with the A sizes by `layout`.  A NULL needed
 * or returned, or an unknown level (no layout), goes to the body, which
 * refuses it as the W form does. */
template <class Body>
BOOL NarrowedQuery(const pl::AnsiRecord *layout, BYTE *buf, DWORD cb, DWORD *needed, DWORD *returned, Body body) {
  if (!layout || !needed) {
    return body(buf, cb, needed, returned);
  }
  if (returned) {
    *returned = 0;
  }
  DWORD count = 1;
  std::vector<BYTE> wide;
  if (!pl::WideAnswer(static_cast<size_t>(cb) * 2 + 256, &wide,
                      [&](BYTE *b, DWORD room, DWORD *n) { return body(b, room, n, returned ? &count : nullptr); })) {
    return FALSE;
  }
  if (!pl::NarrowRecords(*layout, wide.data(), count, buf, cb, needed)) {
    return FALSE;
  }
  if (returned) {
    *returned = count;
  }
  return TRUE;
}

}  // namespace

PLAPI BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
  if (pl::SpoolerHookFailsWithLastError("OpenPrinterA")) {
    return FALSE;
  }
  pl::AnsiArg name(pPrinterName);
  return OpenPrinterBody(name.null() ? nullptr : &name.text(), phPrinter, pDefault ? pDefault->DesiredAccess : 0);
}

PLAPI BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterA")) {
    return FALSE;
  }
  return NarrowedQuery(PrinterLayout(Level), pPrinter, cbBuf, pcbNeeded, nullptr,
                       [&](BYTE *b, DWORD room, DWORD *n, DWORD *) { return GetPrinterBody(hPrinter, Level, b, room, n); });
}

PLAPI BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPrintersA")) {
    return FALSE;
  }
  pl::AnsiArg name(Name);
  return NarrowedQuery(PrinterLayout(Level), pPrinterEnum, cbBuf, pcbNeeded, pcReturned,
                       [&](BYTE *b, DWORD room, DWORD *n, DWORD *r) {
                         return EnumPrintersBody(Flags, name.text(), Level, b, room, n, r);
                       });
}

PLAPI HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("AddPrinterA", &hookError)) {
    SetLastError(hookError);
    return nullptr;
  }
  if (Level != 2 || !pPrinter) {
    SetLastError(Level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  pl::WideRecord p(*PrinterLayout(2), pPrinter);
  pl::AnsiArg name(pName);
  return AddPrinterW(name.data(), 2, p.data());
}

PLAPI BOOL WINAPI DeletePrinterConnectionA(LPSTR pName) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterConnectionA")) {
    return FALSE;
  }
  return DeletePrinterConnectionBody(pl::AnsiArg(pName).text());
}

PLAPI BOOL WINAPI AddPrinterConnectionA(LPSTR pName) {
  return AddPrinterConnectionBody(pl::AnsiArg(pName).text());
}

/* AddPrinterDriverExA with APD_COPY_NEW_FILES. */
PLAPI BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  return !pl::SpoolerHookFailsWithLastError("AddPrinterDriverA") &&
         AddPrinterDriverExA(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

PLAPI BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  if (pl::SpoolerHookFailsWithLastError("AddPrinterDriverExA")) {
    return FALSE;
  }
  if ((Level != 2 && Level != 3) || !pDriverInfo) {
    return Done(Level != 2 && Level != 3 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
  }
  pl::WideRecord d(*DriverLayout(Level), pDriverInfo);
  pl::AnsiArg name(pName);
  return AddPrinterDriverExW(name.data(), Level, d.data(), dwFileCopyFlags);
}

PLAPI BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                    LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterDriverA")) {
    return FALSE;
  }
  pl::AnsiArg env(pEnvironment);
  return NarrowedQuery(DriverLayout(Level), pDriverInfo, cbBuf, pcbNeeded, nullptr, [&](BYTE *b, DWORD room, DWORD *n, DWORD *) {
    return GetPrinterDriverBody(hPrinter, env.text(), Level, b, room, n);
  });
}

PLAPI BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                             DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterDriverDirectoryA")) {
    return FALSE;
  }
  (void)pName;
  pl::AnsiArg env(pEnvironment);
  return NarrowedQuery(Level == 1 ? &kTextLayout : nullptr, pDriverDirectory, cbBuf, pcbNeeded, nullptr,
                       [&](BYTE *b, DWORD room, DWORD *n, DWORD *) { return DriverDirectoryBody(env.text(), Level, b, room, n); });
}

PLAPI BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPortsA")) {
    return FALSE;
  }
  (void)pName;
  return NarrowedQuery(PortLayout(Level), pPort, cbBuf, pcbNeeded, pcReturned,
                       [&](BYTE *b, DWORD room, DWORD *n, DWORD *r) { return EnumPortsBody(Level, b, room, n, r); });
}

/* Texts come back in the ANSI code page; the sizes are of what is
 * returned. */
PLAPI DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                   LPDWORD pcbNeeded) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("GetPrinterDataA", &hookError)) {
    return hookError;
  }
  if (!pcbNeeded) {
    return RPC_X_NULL_REF_POINTER;
  }
  DWORD type = 0, need = 0;
  pl::AnsiArg value(pValueName);
  /* One call with room for the caller's bytes (twice that, as a text comes
   * back wide), so a value the printer's monitor answers is asked once and
   * its bytes reach the caller's buffer; a size query only when that room
   * is too small.  Bounded, so a huge nSize allocates nothing absurd. */
  constexpr uint64_t kMaxFirstRoom = 64u << 20;
  uint64_t room = static_cast<uint64_t>(nSize) * 2;
  std::vector<BYTE> wide(static_cast<size_t>(room > kMaxFirstRoom ? 0 : room));
  DWORD e = GetPrinterDataBody(hPrinter, u"", value.text(), &type, wide.empty() ? nullptr : wide.data(),
                                 static_cast<DWORD>(wide.size()), &need);
  if (e == ERROR_MORE_DATA) {
    wide.assign(need, 0);
    e = GetPrinterDataBody(hPrinter, u"", value.text(), &type, wide.data(), need, &need);
  }
  if (e != ERROR_SUCCESS) {
    /* A monitor may answer in the buffer and fail (its result is the
     * value): hand its bytes over as they are. */
    if (pData && nSize && !wide.empty() && !IsTextType(type)) {
      std::memcpy(pData, wide.data(), std::min<size_t>(nSize, wide.size()));
    }
    *pcbNeeded = need;
    if (pType) {
      *pType = type;
    }
    return e;
  }
  wide.resize(std::min<size_t>(wide.size(), need));
  std::vector<BYTE> out = wide;
  if (IsTextType(type)) {
    std::u16string w(reinterpret_cast<const char16_t *>(wide.data()), wide.size() / sizeof(WCHAR));
    std::string a = pl::WideToAnsi(w);
    out.assign(a.begin(), a.end());
  }
  if (pType) {
    *pType = type;
  }
  *pcbNeeded = static_cast<DWORD>(out.size());
  if (out.size() > nSize || (!pData && !out.empty())) {
    return ERROR_MORE_DATA;
  }
  if (!out.empty()) {
    std::memcpy(pData, out.data(), out.size());
  }
  return ERROR_SUCCESS;
}

PLAPI DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("SetPrinterDataA", &hookError)) {
    return hookError;
  }
  pl::AnsiArg value(pValueName);
  std::vector<BYTE> data(pData, pData + (pData ? cbData : 0));
  if (IsTextType(Type) && pData) {
    std::u16string w = pl::AnsiToWide(std::string_view(reinterpret_cast<const char *>(pData), cbData));
    const BYTE *b = reinterpret_cast<const BYTE *>(w.data());
    data.assign(b, b + w.size() * sizeof(WCHAR));
  }
  return SetPrinterDataW(hPrinter, value.data() ? value.data() : const_cast<LPWSTR>(u""), Type, data.data(),
                         static_cast<DWORD>(data.size()));
}

PLAPI DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("StartDocPrinterA", &hookError)) {
    SetLastError(hookError);
    return 0;
  }
  pl::WideRecord d(kDocLayout, pDocInfo);
  return StartDocBody(hPrinter, Level, reinterpret_cast<const DOC_INFO_1W *>(d.data()));
}

PLAPI BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
  if (pl::SpoolerHookFailsWithLastError("GetDefaultPrinterA")) {
    return FALSE;
  }
  std::u16string name;
  return pcchBuffer && GetDefaultPrinterBody(&name) ? PutText(pl::WideToAnsi(name), pszBuffer, pcchBuffer)
                                                    : Done(pcchBuffer ? GetLastError() : ERROR_INVALID_PARAMETER);
}

PLAPI BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter) {
  if (pl::SpoolerHookFailsWithLastError("SetDefaultPrinterA")) {
    return FALSE;
  }
  pl::AnsiArg w(pszPrinter);
  return SetDefaultPrinterW(w.c_str());
}

PLAPI BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName) {
  if (pl::SpoolerHookFailsWithLastError("AddPortA")) {
    return FALSE;
  }
  pl::AnsiArg name(pName), monitor(pMonitorName);
  return AddPortW(name.data(), hWnd, monitor.data());
}

/* The installer calls SetDefaultPrinterA by ordinal. */
PL_ORDINALS_BEGIN
PL_ORDINAL(202, SetDefaultPrinterA)
PL_ORDINALS_END
