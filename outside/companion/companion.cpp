// Stand-in for the outside companion component: an in-process COM server
// of CompanionClassId whose objects answer CompanionInterfaceId.  The
// driver only probes for it; the object does nothing.
#include <string.h>

#include <atomic>

#include "companion_ids.h"
#include "ole/com.h"
#include "winerror.h"

namespace {

std::atomic<long> g_objects{0}; /* live objects */

bool Same(const GUID &a, const GUID &b) { return memcmp(&a, &b, sizeof a) == 0; }

struct Companion : IUnknown {
  std::atomic<ULONG> refs{1};
  Companion() { ++g_objects; }
  virtual ~Companion() { --g_objects; }
  HRESULT WINAPI QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (Same(riid, IID_IUnknown) || Same(riid, pdrv::CompanionInterfaceId)) {
      AddRef();
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ++refs; }
  ULONG WINAPI Release() override {
    const ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
};

struct Factory : IClassFactory {
  HRESULT WINAPI QueryInterface(REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    if (Same(riid, IID_IUnknown) || Same(riid, IID_IClassFactory)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Companion *c = new Companion;
    const HRESULT hr = c->QueryInterface(riid, ppv);
    c->Release();
    return hr;
  }
  HRESULT WINAPI LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

}  // namespace

PLAPI HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void **ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!Same(clsid, pdrv::CompanionClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

PLAPI long WINAPI CompanionLiveObjects(void) { return g_objects; }
