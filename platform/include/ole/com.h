/*
 * ole/com.h - the least of COM: a thread joins and leaves COM, and
 * creates objects of in-process classes registered under HKCR
 * "CLSID\{...}\InprocServer32" (the default value names the module),
 * through the module's DllGetClassObject and its IClassFactory.
 * Neither apartments nor marshalling nor out-of-process servers exist.
 */
#ifndef PL_OLE_COM_H
#define PL_OLE_COM_H

#include "../wintypes.h"

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17

typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

/* The base interface of every object. */
struct IUnknown {
  virtual HRESULT WINAPI QueryInterface(REFIID riid, void **ppv) = 0;
  virtual ULONG WINAPI AddRef() = 0;
  virtual ULONG WINAPI Release() = 0;
};
/* The class object of an in-process class. */
struct IClassFactory : IUnknown {
  virtual HRESULT WINAPI CreateInstance(IUnknown *outer, REFIID riid, void **ppv) = 0;
  virtual HRESULT WINAPI LockServer(BOOL lock) = 0;
};
extern "C" __attribute__((visibility("default"))) const IID IID_IUnknown;      /* {00000000-0000-0000-C000-000000000046} */
extern "C" __attribute__((visibility("default"))) const IID IID_IClassFactory; /* {00000001-0000-0000-C000-000000000046} */

/* What an in-process server module exports. */
typedef HRESULT(WINAPI *PL_DLLGETCLASSOBJECT)(REFCLSID, REFIID, void **);

/* Joins COM on this thread: S_OK the first time, S_FALSE again (each
 * success wants one CoUninitialize). */
PLAPI HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
PLAPI HRESULT WINAPI CoInitialize(LPVOID reserved);
PLAPI void WINAPI CoUninitialize(void);
/* Creates an object of an in-process class.  CO_E_NOTINITIALIZED on a
 * thread outside COM, REGDB_E_CLASSNOTREG for a class not registered
 * in-process, CO_E_DLLNOTFOUND when its module does not load,
 * CO_E_ERRORINDLL when it has no DllGetClassObject, else what the class
 * factory answers; *ppv is null on failure. */
PLAPI HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, IUnknown *outer, DWORD clsContext, REFIID riid, void **ppv);
/* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a GUID into `out`
 * (at least 39 units); answers the units with the zero, 0 when short. */
PLAPI int WINAPI StringFromGUID2(REFGUID guid, LPWSTR out, int units);
/* The task allocator: memory one library hands another (the shell's item
 * lists); CoTaskMemFree(NULL) does nothing. */
PLAPI LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
PLAPI void WINAPI CoTaskMemFree(LPVOID pv);

#endif /* PL_OLE_COM_H */
