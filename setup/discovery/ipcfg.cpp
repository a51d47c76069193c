/*
 * ipcfg.cpp - the binding of ipcfglib.dll and the write community
 * (ipcfg.h).
 */
#include "ipcfg.h"

#include <cstring>

#include "list_manager.h"

#ifndef PFINDER_WRITE_COMMUNITY
#define PFINDER_WRITE_COMMUNITY ""
#endif

namespace {

using GetIPInfoFn = int(WINAPI *)(const char *, const char *);
using SetIPFn = int(WINAPI *)(const char *, const char *, IpConfigRecord *, int);

/* The community setting's place. */
const char kSettingsKey[] = "SOFTWARE\\Orvanex\\pfinder";
const char kCommunityValue[] = "WriteCommunity";

/* The library, loaded once and kept (it stays loaded as a delay-loaded
 * library would). */
HMODULE Library() {
  static HMODULE lib = LoadLibraryA("ipcfglib.dll");
  return lib;
}

FARPROC Function(const char *name) {
  HMODULE lib = Library();
  return lib ? GetProcAddress(lib, name) : nullptr;
}

/* Overwrites n bytes in a way the compiler keeps. */
void Wipe(void *p, size_t n) {
  volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
  while (n--) *b++ = 0;
}

/* The write community into out (room n); false when it is empty. */
bool ReadWriteCommunity(char *out, DWORD n) {
  out[0] = 0;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    DWORD type = 0, size = n - 1;
    if (RegQueryValueExA(k, kCommunityValue, nullptr, &type, reinterpret_cast<BYTE *>(out), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      Wipe(out, n);
    }
    out[n - 1] = 0;
    RegCloseKey(k);
    if (out[0]) return true;
  }
  const char *fallback = PFINDER_WRITE_COMMUNITY;
  const size_t len = std::strlen(fallback);
  if (len == 0 || len >= n) return false;
  std::memcpy(out, fallback, len + 1);
  return true;
}

}  // namespace

namespace IpCfg {

int GetIPInfo(const char *address, const char *community) {
  auto fn = reinterpret_cast<GetIPInfoFn>(Function("IpCfg_GetIPInfo"));
  return fn ? fn(address, community) : 0;
}

int SetIP(const char *currentAddress, IpConfigRecord *record) {
  auto fn = reinterpret_cast<SetIPFn>(Function("IpCfg_SetIP"));
  if (!fn) return -1;
  char community[256];
  int rc = -1;
  if (ReadWriteCommunity(community, sizeof community)) rc = fn(currentAddress, community, record, 0);
  Wipe(community, sizeof community);
  return rc;
}

}  // namespace IpCfg
