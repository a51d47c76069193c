/*
 * packages.cpp - winspool's driver-package calls, in both widths:
 * InstallPrinterDriverFromPackage, UploadPrinterDriverPackage and
 * DeletePrinterDriverPackage.  Each W form sends its request to the
 * spooler (transport.h: the service over RPC, or the core in process),
 * which checks the caller's right and does the INF work
 * (core_packages.h); the A forms convert and call the W forms.  Only the
 * local server (NULL or "") is served: E_INVALIDARG for another.  An
 * upload's window stays in the caller's process.
 */
#include <cstring>
#include <string>

#include "kernel32.h"
#include "pl/ansi.h"
#include "pl/utf.h"
#include "transport.h"
#include "windows.h"
#include "winspool.h"

namespace {

using spool::PackageRequest;
using spool::PackageWhat;

/* True for the local server (NULL or ""). */
bool LocalServer(LPCWSTR server) { return !server || !*server; }

std::u16string Text(LPCWSTR s) { return s ? std::u16string(pl::U16View(s)) : std::u16string(); }

/* The request with its INF path and environment. */
PackageRequest Request(PackageWhat what, LPCWSTR inf, LPCWSTR env, DWORD flags) {
  PackageRequest r;
  r.what = what;
  r.inf = Text(inf);
  r.hasInf = inf != nullptr;
  r.env = Text(env);
  r.flags = flags;
  return r;
}

}  // namespace

PLAPI HRESULT WINAPI InstallPrinterDriverFromPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszDriverName,
                                                      LPCWSTR pszEnvironment, DWORD dwFlags) {
  if (!LocalServer(pszServer) || !pszDriverName || !*pszDriverName) return E_INVALIDARG;
  PackageRequest r = Request(PackageWhat::Install, pszInfPath, pszEnvironment, dwFlags);
  r.driver = Text(pszDriverName);
  std::u16string answer;
  return spool::Core().DriverPackage(r, &answer);
}

PLAPI HRESULT WINAPI InstallPrinterDriverFromPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszDriverName,
                                                      LPCSTR pszEnvironment, DWORD dwFlags) {
  pl::AnsiArg server(pszServer), inf(pszInfPath), driver(pszDriverName), env(pszEnvironment);
  return InstallPrinterDriverFromPackageW(server.c_str(), inf.c_str(), driver.c_str(), env.c_str(), dwFlags);
}

/* The store path comes back in characters, with the size protocol:
 * ERROR_INSUFFICIENT_BUFFER and the size, the terminator counted, in
 * *pcchDestInfPath. */
PLAPI HRESULT WINAPI UploadPrinterDriverPackageW(LPCWSTR pszServer, LPCWSTR pszInfPath, LPCWSTR pszEnvironment,
                                                 DWORD dwFlags, HWND hwnd, LPWSTR pszDestInfPath,
                                                 PULONG pcchDestInfPath) {
  (void)hwnd;
  if (!LocalServer(pszServer) || !pszInfPath || !*pszInfPath || !pcchDestInfPath) return E_INVALIDARG;
  std::u16string answer;
  const HRESULT hr = spool::Core().DriverPackage(Request(PackageWhat::Upload, pszInfPath, pszEnvironment, dwFlags),
                                                 &answer);
  if (hr != S_OK) return hr;
  const ULONG room = *pcchDestInfPath;
  *pcchDestInfPath = ULONG(answer.size() + 1);
  if (!pszDestInfPath || room < answer.size() + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pszDestInfPath, answer.c_str(), (answer.size() + 1) * sizeof(WCHAR));
  return S_OK;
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
  if (!LocalServer(pszServer) || !pszInfPath || !*pszInfPath) return E_INVALIDARG;
  std::u16string answer;
  return spool::Core().DriverPackage(Request(PackageWhat::Delete, pszInfPath, pszEnvironment, 0), &answer);
}

PLAPI HRESULT WINAPI DeletePrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment) {
  pl::AnsiArg server(pszServer), inf(pszInfPath), env(pszEnvironment);
  return DeletePrinterDriverPackageW(server.c_str(), inf.c_str(), env.c_str());
}
