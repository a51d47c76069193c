/*
 * devbinder.cpp - the binder of the device-communication library
 * (devinfo.h): every call loads the stored library with
 * LoadLibraryExA(LOAD_WITH_ALTERED_SEARCH_PATH), looks its export up,
 * calls it and frees the library again.
 *
 * The stored path and the three loader functions of KERNEL32 are kept
 * under the binder's own lock; a call copies what it needs under the lock
 * and calls the library outside it.
 */
#include <string.h>

#include <mutex>
#include <string>

#include "devinfo.h"
#include "kernel32.h"

namespace pdrv {
namespace {

using LoadFn = HMODULE(WINAPI *)(LPCSTR, HANDLE, DWORD);
using FreeFn = BOOL(WINAPI *)(HMODULE);
using ProcFn = FARPROC(WINAPI *)(HMODULE, LPCSTR);

constexpr size_t kPathMax = 259; /* characters of a stored path */

struct Binder {
  std::mutex mu;            /* path and loaders             */
  std::string path;         /* the library, once stored     */
  LoadFn load = nullptr;    /* LoadLibraryExA               */
  FreeFn release = nullptr; /* FreeLibrary                  */
  ProcFn proc = nullptr;    /* GetProcAddress               */
  bool tried = false;       /* the loaders were looked up   */
};
Binder &TheBinder() {
  static Binder b;
  return b;
}

/* What one call needs, copied under the lock. */
struct Bound {
  std::string path;
  LoadFn load = nullptr;
  FreeFn release = nullptr;
  ProcFn proc = nullptr;
};
bool Snapshot(Bound *out) {
  Binder &b = TheBinder();
  std::lock_guard<std::mutex> lk(b.mu);
  if (!b.tried) {
    b.tried = true;
    HMODULE k = GetModuleHandleA("KERNEL32");
    if (k) {
      b.load = reinterpret_cast<LoadFn>(GetProcAddress(k, "LoadLibraryExA"));
      b.release = reinterpret_cast<FreeFn>(GetProcAddress(k, "FreeLibrary"));
      b.proc = reinterpret_cast<ProcFn>(GetProcAddress(k, "GetProcAddress"));
    }
  }
  if (!b.load || !b.release || !b.proc || b.path.empty()) return false;
  out->path = b.path;
  out->load = b.load;
  out->release = b.release;
  out->proc = b.proc;
  return true;
}

/* Loads the library, calls `fn` with export `name`, frees it; `failed`
 * when it cannot be loaded or lacks the export. */
template <typename F, typename R, typename Call>
R WithExport(const char *name, R failed, Call call) {
  Bound b;
  if (!Snapshot(&b)) return failed;
  HMODULE m = b.load(b.path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!m) return failed;
  F fn = reinterpret_cast<F>(b.proc(m, name));
  const R r = fn ? call(fn) : failed;
  b.release(m);
  return r;
}

using OpenFn = HANDLE(WINAPI *)(const char *, const char *, DWORD);
using AttrFn = DWORD(WINAPI *)(HANDLE, const char *, const void *);
using SelectFn = DWORD(WINAPI *)(HANDLE, HWND, const char *, const char *, const char *);
using NumberFn = DWORD(WINAPI *)(HANDLE, const char *, WORD, DWORD *);
using StringFn = DWORD(WINAPI *)(HANDLE, const char *, WORD, char *);
using CloseFn = DWORD(WINAPI *)(HANDLE);

constexpr DWORD kNotLoadable = 1; /* what a call answers when nothing can be called */

}  // namespace

BOOL devq_SetLibraryPath(const char *path) {
  if (!path || !*path || strlen(path) > kPathMax) return FALSE;
  Binder &b = TheBinder();
  std::lock_guard<std::mutex> lk(b.mu);
  if (b.path.empty()) b.path = path;
  return b.path == path;
}

HANDLE devq_OpenDevice(const char *name7, const char *name8) {
  return WithExport<OpenFn, HANDLE>("QVWOLB_OpenDevice", nullptr, [&](OpenFn f) { return f(name7, name8, 0); });
}

DWORD devq_SetAttribute(HANDLE session, const char *name, const void *value) {
  return WithExport<AttrFn, DWORD>("QVWOLB_SetAttribute", kNotLoadable,
                                   [&](AttrFn f) { return f(session, name, value); });
}

DWORD devq_SelectDevice(HANDLE session, HWND window, const char *port, const char *item259, const char *header37) {
  return WithExport<SelectFn, DWORD>("QVWOLB_SelectDevice", kNotLoadable,
                                     [&](SelectFn f) { return f(session, window, port, item259, header37); });
}

DWORD devq_GetValueNumber(int kind, HANDLE session, const char *key, WORD index, DWORD *out) {
  const char *name = kind == kDevqBoolean   ? "QVWOLB_GetValueBoolean"
                     : kind == kDevqInteger ? "QVWOLB_GetValueInteger"
                     : kind == kDevqUInteger ? "QVWOLB_GetValueUInteger"
                                             : nullptr;
  if (!name) return kNotLoadable;
  return WithExport<NumberFn, DWORD>(name, kNotLoadable, [&](NumberFn f) { return f(session, key, index, out); });
}

DWORD devq_GetValueString(HANDLE session, const char *key, WORD index, char *buffer) {
  return WithExport<StringFn, DWORD>("QVWOLB_GetValueString", kNotLoadable,
                                     [&](StringFn f) { return f(session, key, index, buffer); });
}

DWORD devq_CloseDevice(HANDLE session) {
  return WithExport<CloseFn, DWORD>("QVWOLB_CloseDevice", kNotLoadable, [&](CloseFn f) { return f(session); });
}

void devq_ResetBinderForTest() {
  Binder &b = TheBinder();
  std::lock_guard<std::mutex> lk(b.mu);
  b.path.clear();
  b.tried = false;
  b.load = nullptr;
  b.release = nullptr;
  b.proc = nullptr;
}

}  // namespace pdrv
