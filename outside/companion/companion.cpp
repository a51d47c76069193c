// Stand-in for the outside companion component: an in-process COM server
// of CompanionClassId whose objects answer CompanionInterfaceId.  The
// driver probes for it, and runs its account prompt: the stand-in
// records every parameter block and prompt in C:\qvcompanion.log of the
// machine root (bytes outside printable ASCII as \xx, a block's zeros as
// "|"), and answers the prompt from its script under
// HKLM\SOFTWARE\PlatformLayer\Companion: "Answer" (REG_BINARY, the
// answer's bytes as they are, at most 1024) and "Fail" (REG_DWORD: the
// prompt fails with E_FAIL).
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "advapi32.h"
#include "companion_ids.h"
#include "kernel32.h"
#include "ole/com.h"
#include "winerror.h"

namespace {

std::atomic<long> g_objects{0}; /* live objects */

bool Same(const GUID &a, const GUID &b) { return memcmp(&a, &b, sizeof a) == 0; }

/* A block of zero-terminated strings (ended by an empty one), or one
 * string, as a log text. */
std::string Show(const char *p, bool block) {
  std::string out;
  for (size_t n = 0; p && n < 4096; ++n, ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) {
      if (!block || p[1] == 0) break;
      out += '|';
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      char hex[5];
      snprintf(hex, sizeof hex, "\\%02x", c);
      out += hex;
    }
  }
  return out;
}

void Log(const std::string &line) {
  HANDLE f = CreateFileW(u"C:\\qvcompanion.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  const std::string l = line + "\n";
  DWORD done = 0;
  WriteFile(f, l.data(), DWORD(l.size()), &done, nullptr);
  CloseHandle(f);
}

/* A value of the script: its bytes into `out` (at most `room`); the count,
 * or -1 when it is missing. */
LONG ScriptValue(const WCHAR *name, BYTE *out, DWORD room) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PlatformLayer\\Companion", 0, KEY_READ, &k) != ERROR_SUCCESS)
    return -1;
  DWORD type = 0, cb = room;
  const LONG r = RegQueryValueExW(k, name, nullptr, &type, out, &cb);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? LONG(cb) : -1;
}

struct Companion : pdrv::ICompanionPrompt {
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
  HRESULT WINAPI SetParameter(const char *name, const char *value) override {
    if (!name || !value) return E_POINTER;
    Log("param " + Show(name, false) + " " + Show(value, true));
    return S_OK;
  }
  HRESULT WINAPI ShowPrompt(HWND owner, const char *names, char *answer) override {
    if (!names || !answer) return E_POINTER;
    char who[24];
    snprintf(who, sizeof who, "%p", static_cast<void *>(owner));
    Log(std::string("prompt ") + (owner ? who : "0") + " " + Show(names, true));
    DWORD fail = 0;
    if (ScriptValue(u"Fail", reinterpret_cast<BYTE *>(&fail), sizeof fail) == 4 && fail) return E_FAIL;
    BYTE bytes[pdrv::kCompanionAnswerBytes];
    const LONG n = ScriptValue(u"Answer", bytes, sizeof bytes);
    if (n < 0) return E_FAIL;
    memcpy(answer, bytes, size_t(n));
    return S_OK;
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
