/*
 * packages.cpp - winspool's driver-package calls, in both widths:
 * InstallPrinterDriverFromPackage, UploadPrinterDriverPackage and
 * DeletePrinterDriverPackage.  The INF work is setupapi's (its reader and
 * driver store): each W form calls setupapi.dll's Pl* twin by name; the A
 * forms convert and call the W forms.
 */
#include <cstring>
#include <string>

#include "kernel32.h"
#include "pl/ansi.h"
#include "pl/utf.h"
#include "windows.h"
#include "winspool.h"

namespace {

/* setupapi.dll's entry `name`, bound for one call. */
template <typename F>
class SetupEntry {
 public:
  explicit SetupEntry(const char *name) : mod_(LoadLibraryW(u"setupapi.dll")) {
    fn = mod_ ? reinterpret_cast<F>(GetProcAddress(mod_, name)) : nullptr;
  }
  ~SetupEntry() {
    if (mod_) FreeLibrary(mod_);
  }
  F fn = nullptr;

 private:
  HMODULE mod_;
};

using InstallFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, DWORD);
using UploadFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, HWND, LPWSTR, PULONG);
using DeleteFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR);

const HRESULT kNoSetup = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

}  // namespace

PLAPI HRESULT WINAPI InstallPrinterDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                      LPCWSTR pszEnvironment, DWORD dwFlags) {
  SetupEntry<InstallFn> e("PlInstallDriverFromPackageW");
  return e.fn ? e.fn(pszServer, pszInfPath, pszDriverName, pszEnvironment, dwFlags) : kNoSetup;
}

PLAPI HRESULT WINAPI InstallPrinterDriverFromPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszDriverName,
                                                      LPCSTR pszEnvironment, DWORD dwFlags) {
  pl::AnsiArg server(pszServer), inf(pszInfPath), driver(pszDriverName), env(pszEnvironment);
  return InstallPrinterDriverFromPackageW(server.c_str(), inf.c_str(), driver.c_str(), env.c_str(), dwFlags);
}

PLAPI HRESULT WINAPI UploadPrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                                 DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath,
                                                 PULONG pcchDestInfPath) {
  SetupEntry<UploadFn> e("PlUploadDriverPackageW");
  return e.fn ? e.fn(pszServer, pszInfPath, pszEnvironment, dwFlags, hwnd, pszDestInfPath, pcchDestInfPath) : kNoSetup;
}

/* The A form answers the store path in ANSI characters, with the same
 * size protocol. */
PLAPI HRESULT WINAPI UploadPrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment,
                                                 DWORD dwFlags, HWND hwnd, LPSTR pszDestInfPath,
                                                 PULONG pcchDestInfPath) {
  if (!pcchDestInfPath) return E_INVALIDARG;
  pl::AnsiArg server(pszServer), inf(pszInfPath), env(pszEnvironment);
  WCHAR wide[MAX_PATH];
  ULONG n = MAX_PATH;
  const HRESULT hr = UploadPrinterDriverPackageW(server.c_str(), inf.c_str(), env.c_str(), dwFlags, hwnd, wide, &n);
  if (hr != S_OK) return hr;
  const std::string narrow = pl::WideToAnsi(pl::U16View(wide));
  const ULONG room = *pcchDestInfPath;
  *pcchDestInfPath = ULONG(narrow.size() + 1);
  if (!pszDestInfPath || room < narrow.size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pszDestInfPath, narrow.c_str(), narrow.size() + 1);
  return S_OK;
}

PLAPI HRESULT WINAPI DeletePrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment) {
  SetupEntry<DeleteFn> e("PlDeleteDriverPackageW");
  return e.fn ? e.fn(pszServer, pszInfPath, pszEnvironment) : kNoSetup;
}

PLAPI HRESULT WINAPI DeletePrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment) {
  pl::AnsiArg server(pszServer), inf(pszInfPath), env(pszEnvironment);
  return DeletePrinterDriverPackageW(server.c_str(), inf.c_str(), env.c_str());
}
