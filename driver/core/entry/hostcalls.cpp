/*
 * hostcalls.cpp - the real entries of the windowing call table
 * (hostcalls.h), each binding its function by name when called.
 */
#include "hostcalls.h"

#include <atomic>
#include <string>

#include "kernel32.h"
#include "winerror.h"

namespace pdrv {
namespace {

/* The module `file` of the system folder, loaded for the call (the
 * caller frees it); null when it cannot be had. */
HMODULE LoadSystemModule(const char16_t *file) {
  WCHAR dir[MAX_PATH + 1];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH)
    return nullptr;
  std::u16string path(dir, n);
  path += u'\\';
  path += file;
  return LoadLibraryW(path.c_str());
}

/* Export `name` of the loaded `module`, or null with ERROR_PROC_NOT_FOUND. */
FARPROC Bind(HMODULE module, const char *name) {
  FARPROC f = module ? GetProcAddress(module, name) : nullptr;
  if (!f)
    SetLastError(ERROR_PROC_NOT_FOUND);
  return f;
}

INT_PTR WINAPI RealDialogBox(HINSTANCE module, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  using Fn = INT_PTR(WINAPI *)(HINSTANCE, LPCWSTR, HWND, DLGPROC, LPARAM);
  auto fn = reinterpret_cast<Fn>(Bind(GetModuleHandleW(u"user32.dll"), "DialogBoxParamW"));
  return fn ? fn(module, name, owner, proc, param) : -1;
}

/* comctl32 for the pages: the one the process has (the sheet host
 * loaded it, and pages must belong to the library that shows them), else
 * the system folder's, loaded for the call.  *loaded tells the caller to
 * free it. */
HMODULE PageLibrary(bool *loaded) {
  HMODULE m = GetModuleHandleW(u"comctl32.dll");
  *loaded = m == nullptr;
  return m ? m : LoadSystemModule(u"comctl32.dll");
}

HPROPSHEETPAGE WINAPI RealCreatePage(LPCPROPSHEETPAGEW page) {
  using Fn = HPROPSHEETPAGE(WINAPI *)(LPCPROPSHEETPAGEW);
  bool loaded = false;
  HMODULE m = PageLibrary(&loaded);
  auto fn = reinterpret_cast<Fn>(Bind(m, "CreatePropertySheetPageW"));
  HPROPSHEETPAGE h = fn ? fn(page) : nullptr;
  if (m && loaded)
    FreeLibrary(m); /* the pages belong to the sheet, which holds the library */
  return h;
}

BOOL WINAPI RealDestroyPage(HPROPSHEETPAGE page) {
  using Fn = BOOL(WINAPI *)(HPROPSHEETPAGE);
  bool loaded = false;
  HMODULE m = PageLibrary(&loaded);
  auto fn = reinterpret_cast<Fn>(Bind(m, "DestroyPropertySheetPage"));
  const BOOL r = fn ? fn(page) : FALSE;
  if (m && loaded)
    FreeLibrary(m);
  return r;
}

LONG WINAPI RealRunSheet(HWND owner, PFNPROPSHEETUI callback, LPARAM parameter, LPDWORD result) {
  using Fn = LONG(WINAPI *)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
  HMODULE m = LoadSystemModule(u"compstui.dll");
  auto fn = reinterpret_cast<Fn>(Bind(m, "CommonPropertySheetUIW"));
  const LONG r = fn ? fn(owner, callback, parameter, result) : ERR_CPSUI_GETLASTERROR;
  if (m)
    FreeLibrary(m);
  return r;
}

const HostCalls kReal = {RealDialogBox, RealCreatePage, RealDestroyPage, RealRunSheet};
std::atomic<const HostCalls *> g_calls{&kReal};

}  // namespace

const HostCalls &ui_HostCalls() {
  return *g_calls.load();
}

const HostCalls *ui_SetHostCalls(const HostCalls *calls) {
  return g_calls.exchange(calls ? calls : &kReal);
}

LONG ui_RunCommonPropertySheet(HWND owner, PFNPROPSHEETUI callback, LPARAM parameter, DWORD *result) {
  const LONG r = ui_HostCalls().runSheet(owner, callback, parameter, result);
  return r == ERR_CPSUI_GETLASTERROR ? -1 : r;
}

}  // namespace pdrv
