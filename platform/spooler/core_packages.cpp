/*
 * core_packages.cpp - the spooler's driver-package work (core_packages.h).
 *
 * The INF work is setupapi's (its reader, its file list with the names
 * and destinations checked, its driver store): each call binds
 * setupapi.dll's Pl* body by name for the length of one call.  Those
 * bodies reach the spooler through winspool's public calls, which in the
 * spooler's own process are bound to this core on the same thread, so the
 * driver and the monitor they add are checked against the same caller.
 * The caller's right to administer the server is checked first, before
 * any INF is read or any file copied.
 */
#include "core_packages.h"

#include <vector>

#include "core.h"
#include "kernel32.h"
#include "winerror.h"
#include "winspool.h"

namespace spool {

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
  SetupEntry(const SetupEntry &) = delete;
  SetupEntry &operator=(const SetupEntry &) = delete;
  F fn = nullptr; /* the entry, or null */

 private:
  HMODULE mod_; /* setupapi.dll */
};

using InstallFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, DWORD);
using UploadFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, HWND, LPWSTR, PULONG);
using DeleteFn = HRESULT(WINAPI *)(LPCWSTR, LPCWSTR, LPCWSTR);

const HRESULT kNoSetup = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
/* Times an upload asks again when its answer did not fit. */
constexpr int kUploadTries = 4;

/* SERVER_ACCESS_ADMINISTER on the local server, as the server's other
 * administrative calls need it. */
DWORD NeedServerAdminister() {
  HandleRef h;
  DWORD e = OpenPrinter(nullptr, SERVER_ACCESS_ADMINISTER, &h);
  if (e == ERROR_SUCCESS) {
    ClosePrinter(h);
  }
  return e;
}

}  // namespace

HRESULT DriverPackage(const PackageRequest &r, std::u16string *answer) {
  if (r.what >= PackageWhat::Count) {
    return E_INVALIDARG;
  }
  if (DWORD e = NeedServerAdminister()) {
    return HRESULT_FROM_WIN32(e);
  }
  const LPCWSTR inf = r.hasInf ? r.inf.c_str() : nullptr;
  const LPCWSTR env = r.env.empty() ? nullptr : r.env.c_str();
  switch (r.what) {
    case PackageWhat::Install: {
      SetupEntry<InstallFn> e("PlInstallDriverFromPackageW");
      return e.fn ? e.fn(nullptr, inf, r.driver.c_str(), env, r.flags) : kNoSetup;
    }
    case PackageWhat::Upload: {
      SetupEntry<UploadFn> e("PlUploadDriverPackageW");
      if (!e.fn) return kNoSetup;
      std::vector<WCHAR> buf(MAX_PATH);
      for (int i = 0; i < kUploadTries; ++i) {
        ULONG n = static_cast<ULONG>(buf.size());
        const HRESULT hr = e.fn(nullptr, inf, env, r.flags, nullptr, buf.data(), &n);
        if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) && n > buf.size()) {
          buf.resize(n);
          continue;
        }
        if (hr == S_OK) {
          answer->assign(buf.data(), n ? n - 1 : 0);
        }
        return hr;
      }
      return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    case PackageWhat::Delete: {
      SetupEntry<DeleteFn> e("PlDeleteDriverPackageW");
      return e.fn ? e.fn(nullptr, inf, env) : kNoSetup;
    }
    default:
      return E_INVALIDARG;
  }
}

}  // namespace spool
