/*
 * winspool_ansi.cpp - the ANSI forms of the client calls: names in and
 * texts out through the ANSI code page, DEVMODEA for DEVMODEW.
 */
#include <algorithm>
#include <cstring>
#include <deque>

#include "advapi32.h"
#include "kernel32.h"
#include "kernel/module.h"
#include "pack.h"
#include "pl/spoolhook.h"
#include "pl/codepage.h"
#include "winspool.h"
#include "winspool_internal.h"

using namespace spool;

namespace {

/* Wide copies of an ANSI structure's strings, kept alive for one call. */
struct WideStrings {
  /* The converted strings; a deque, so that the pointers handed out stay
   * valid as more are added (a vector's growth moves short strings). */
  std::deque<std::u16string> keep;
  LPWSTR operator()(const char *s) {
    if (!s) {
      return nullptr;
    }
    keep.push_back(pl::AnsiToWide(s));
    return keep.back().data();
  }
};

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

PLAPI BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
  if (pl::SpoolerHookFailsWithLastError("OpenPrinterA")) {
    return FALSE;
  }
  std::u16string name = FromA(pPrinterName);
  return OpenPrinterCommon(pPrinterName ? &name : nullptr, phPrinter, pDefault ? pDefault->DesiredAccess : 0);
}

PLAPI BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterA")) {
    return FALSE;
  }
  return GetPrinterCommon(hPrinter, Level, pPrinter, cbBuf, pcbNeeded, true);
}

PLAPI BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPrintersA")) {
    return FALSE;
  }
  return EnumPrintersCommon(Flags, FromA(Name), Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned, true);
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
  const PRINTER_INFO_2A *a = reinterpret_cast<const PRINTER_INFO_2A *>(pPrinter);
  WideStrings w;
  PRINTER_INFO_2W p{};
  p.pPrinterName = w(a->pPrinterName);
  p.pShareName = w(a->pShareName);
  p.pPortName = w(a->pPortName);
  p.pDriverName = w(a->pDriverName);
  p.pComment = w(a->pComment);
  p.pLocation = w(a->pLocation);
  std::vector<BYTE> dm = DevModeAToW(reinterpret_cast<const BYTE *>(a->pDevMode));
  p.pDevMode = dm.empty() ? nullptr : reinterpret_cast<LPDEVMODEW>(dm.data());
  p.pSepFile = w(a->pSepFile);
  p.pPrintProcessor = w(a->pPrintProcessor);
  p.pDatatype = w(a->pDatatype);
  p.pParameters = w(a->pParameters);
  p.pSecurityDescriptor = a->pSecurityDescriptor;
  p.Attributes = a->Attributes;
  p.Priority = a->Priority;
  p.DefaultPriority = a->DefaultPriority;
  p.StartTime = a->StartTime;
  p.UntilTime = a->UntilTime;
  return AddPrinterW(w(pName), 2, reinterpret_cast<LPBYTE>(&p));
}

PLAPI BOOL WINAPI DeletePrinterConnectionA(LPSTR pName) {
  if (pl::SpoolerHookFailsWithLastError("DeletePrinterConnectionA")) {
    return FALSE;
  }
  (void)pName;
  return Done(ERROR_INVALID_PRINTER_NAME);
}

PLAPI BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  if (pl::SpoolerHookFailsWithLastError("AddPrinterDriverExA")) {
    return FALSE;
  }
  if ((Level != 2 && Level != 3) || !pDriverInfo) {
    return Done(Level != 2 && Level != 3 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
  }
  const DRIVER_INFO_3A *a = reinterpret_cast<const DRIVER_INFO_3A *>(pDriverInfo);
  WideStrings w;
  DRIVER_INFO_3W d{};
  d.cVersion = a->cVersion;
  d.pName = w(a->pName);
  d.pEnvironment = w(a->pEnvironment);
  d.pDriverPath = w(a->pDriverPath);
  d.pDataFile = w(a->pDataFile);
  d.pConfigFile = w(a->pConfigFile);
  std::u16string deps;
  if (Level == 3) {
    d.pHelpFile = w(a->pHelpFile);
    for (const char *f = a->pDependentFiles; f && *f; f += std::strlen(f) + 1) {
      deps += pl::AnsiToWide(f);
      deps += u'\0';
    }
    deps += u'\0';
    d.pDependentFiles = a->pDependentFiles ? deps.data() : nullptr;
    d.pMonitorName = w(a->pMonitorName);
    d.pDefaultDataType = w(a->pDefaultDataType);
  }
  return AddPrinterDriverExW(w(pName), Level, reinterpret_cast<LPBYTE>(&d), dwFileCopyFlags);
}

PLAPI BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  if (pl::SpoolerHookFailsWithLastError("AddPrinterDriverA")) {
    return FALSE;
  }
  return AddPrinterDriverExA(pName, Level, pDriverInfo, APD_COPY_NEW_FILES);
}

PLAPI BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                    LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterDriverA")) {
    return FALSE;
  }
  return GetPrinterDriverCommon(hPrinter, FromA(pEnvironment), Level, pDriverInfo, cbBuf, pcbNeeded, true);
}

PLAPI BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                             DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pl::SpoolerHookFailsWithLastError("GetPrinterDriverDirectoryA")) {
    return FALSE;
  }
  (void)pName;
  return DriverDirectoryCommon(FromA(pEnvironment), Level, pDriverDirectory, cbBuf, pcbNeeded, true);
}

PLAPI BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded,
                             LPDWORD pcReturned) {
  if (pl::SpoolerHookFailsWithLastError("EnumPortsA")) {
    return FALSE;
  }
  (void)pName;
  return EnumPortsCommon(Level, pPort, cbBuf, pcbNeeded, pcReturned, true);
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
  std::u16string value = FromA(pValueName);
  /* One call with room for the caller's bytes (twice that, as a text comes
   * back wide), so a value the printer's monitor answers is asked once and
   * its bytes reach the caller's buffer; a size query only when that room
   * is too small.  Bounded, so a huge nSize allocates nothing absurd. */
  constexpr uint64_t kMaxFirstRoom = 64u << 20;
  uint64_t room = static_cast<uint64_t>(nSize) * 2;
  std::vector<BYTE> wide(static_cast<size_t>(room > kMaxFirstRoom ? 0 : room));
  DWORD e = GetPrinterDataCommon(hPrinter, u"", value, &type, wide.empty() ? nullptr : wide.data(),
                                 static_cast<DWORD>(wide.size()), &need);
  if (e == ERROR_MORE_DATA) {
    wide.assign(need, 0);
    e = GetPrinterDataCommon(hPrinter, u"", value, &type, wide.data(), need, &need);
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
  std::u16string value = FromA(pValueName);
  std::vector<BYTE> data(pData, pData + (pData ? cbData : 0));
  if (IsTextType(Type) && pData) {
    std::u16string w = pl::AnsiToWide(std::string_view(reinterpret_cast<const char *>(pData), cbData));
    const BYTE *b = reinterpret_cast<const BYTE *>(w.data());
    data.assign(b, b + w.size() * sizeof(WCHAR));
  }
  return SetPrinterDataW(hPrinter, value.data(), Type, data.data(), static_cast<DWORD>(data.size()));
}

PLAPI DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (DWORD hookError = 0; pl::SpoolerHookFails("StartDocPrinterA", &hookError)) {
    SetLastError(hookError);
    return 0;
  }
  if (!pDocInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DOC_INFO_1A *d = reinterpret_cast<const DOC_INFO_1A *>(pDocInfo);
  std::u16string out = FromA(d->pOutputFile), type = FromA(d->pDatatype);
  return StartDocCommon(hPrinter, Level, FromA(d->pDocName), d->pOutputFile ? &out : nullptr,
                        d->pDatatype ? &type : nullptr);
}

PLAPI BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
  if (pl::SpoolerHookFailsWithLastError("GetDefaultPrinterA")) {
    return FALSE;
  }
  if (!pcchBuffer) {
    return Done(ERROR_INVALID_PARAMETER);
  }
  std::u16string name;
  if (!GetDefaultPrinterCommon(&name)) {
    return FALSE;
  }
  std::string a = pl::WideToAnsi(name);
  DWORD need = static_cast<DWORD>(a.size() + 1);
  if (!pszBuffer || *pcchBuffer < need) {
    *pcchBuffer = need;
    return Done(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(pszBuffer, a.c_str(), need);
  *pcchBuffer = need;
  return TRUE;
}

PLAPI BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter) {
  if (pl::SpoolerHookFailsWithLastError("SetDefaultPrinterA")) {
    return FALSE;
  }
  std::u16string w = FromA(pszPrinter);
  return SetDefaultPrinterW(pszPrinter ? w.c_str() : nullptr);
}

PLAPI BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName) {
  if (pl::SpoolerHookFailsWithLastError("AddPortA")) {
    return FALSE;
  }
  std::u16string name = FromA(pName), monitor = FromA(pMonitorName);
  return AddPortW(pName ? name.data() : nullptr, hWnd, pMonitorName ? monitor.data() : nullptr);
}

/* The installer calls SetDefaultPrinterA by ordinal. */
PL_ORDINALS_BEGIN
PL_ORDINAL(202, SetDefaultPrinterA)
PL_ORDINALS_END
