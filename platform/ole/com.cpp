/*
 * com.cpp - the least of COM (ole/com.h).
 */
#include "ole/com.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "advapi32.h"
#include "kernel32.h"
#include "winerror.h"

extern "C" __attribute__((visibility("default"))) const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" __attribute__((visibility("default"))) const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

thread_local int t_inits = 0; /* successful CoInitializeEx calls not yet undone */

}  // namespace

PLAPI HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) { return t_inits++ == 0 ? S_OK : S_FALSE; }

PLAPI HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

PLAPI void WINAPI CoUninitialize(void) {
  if (t_inits > 0) --t_inits;
}

PLAPI int WINAPI StringFromGUID2(REFGUID g, LPWSTR out, int units) {
  if (!out || units < 39) return 0;
  char text[40];
  snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
           unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
           g.Data4[5], g.Data4[6], g.Data4[7]);
  for (int i = 0; i < 39; ++i) out[i] = WCHAR(text[i]);
  return 39;
}

PLAPI HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown *outer, DWORD clsContext, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (t_inits == 0) return CO_E_NOTINITIALIZED;
  if (!(clsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  WCHAR guid[39];
  StringFromGUID2(rclsid, guid, 39);
  const std::u16string key = u"CLSID\\" + std::u16string(guid, 38) + u"\\InprocServer32";
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  WCHAR path[MAX_PATH + 1] = {};
  DWORD type = 0, bytes = sizeof path - sizeof(WCHAR);
  const LSTATUS rc = RegQueryValueExW(k, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(path), &bytes);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || !path[0]) return REGDB_E_CLASSNOTREG;
  HMODULE m = LoadLibraryW(path);
  if (!m) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<PL_DLLGETCLASSOBJECT>(GetProcAddress(m, "DllGetClassObject"));
  if (!get) {
    FreeLibrary(m);
    return CO_E_ERRORINDLL;
  }
  IClassFactory *factory = nullptr;
  HRESULT hr = get(rclsid, IID_IClassFactory, reinterpret_cast<void **>(&factory));
  if (FAILED(hr) || !factory) {
    FreeLibrary(m);
    return FAILED(hr) ? hr : CLASS_E_CLASSNOTAVAILABLE;
  }
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  if (FAILED(hr)) *ppv = nullptr;
  // The module stays loaded while objects of it may live (as without
  // CoFreeUnusedLibraries).
  return hr;
}

PLAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) { return malloc(cb ? cb : 1); }

PLAPI void WINAPI CoTaskMemFree(LPVOID pv) { free(pv); }
